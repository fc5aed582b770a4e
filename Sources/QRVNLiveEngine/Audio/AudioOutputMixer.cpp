#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/Audio/SoundServerConnection.hpp"
#include "QRVNLiveEngine/Threads/QueuedCall.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace QRVNLiveEngine {

namespace {

using Sources = std::vector<std::shared_ptr<AudioMixerSource>>;

QString keyFor(const std::optional<QString>& uid)
{
    return AudioDevices::isSystem(uid) ? QString() : *uid;
}

// The sum of one device's sources, clipped, as bytes for the sink.
class DeviceMix {
public:
    explicit DeviceMix(const Sources* sources) : sources_(sources) {}

    // Frames the sources can give now: the device gets no more than that, so a source that is
    // a moment late is heard late rather than cut by inserted silence.
    std::size_t available()
    {
        std::size_t most = 0;
        for (const auto& source : *sources_) {
            source->skipFlushed();
            most = std::max(most, source->queuedFrames());
        }
        return most;
    }

    const char* render(std::size_t frames)
    {
        mix_.assign(frames * AudioMixerSource::channels, 0.0f);
        for (const auto& source : *sources_)
            source->mixInto(mix_.data(), frames, backlogFrames);
        for (float& sample : mix_)
            sample = std::clamp(sample, -1.0f, 1.0f);
        return reinterpret_cast<const char*>(mix_.data());
    }

    // A source that fell behind (a stalled device) skips ahead rather than staying late.
    static constexpr std::size_t backlogFrames = AudioMixerSource::sampleRate * 3 / 20;

private:
    const Sources* sources_;
    std::vector<float> mix_;
};

struct DeviceOutput {
    Sources sources;
    std::unique_ptr<DeviceMix> mix;
    std::unique_ptr<SoundServerConnection::Playback> sink;
    QByteArray openDeviceID;
    std::chrono::steady_clock::time_point retryAfter{};
    // The server connection the last failure happened on: a new one is tried at once.
    std::uint64_t failedGeneration = 0;
};

} // namespace

// Lives on the mixer thread. Entries are shared pointers looked up afresh, never iterators or
// references held across a sink call.
class AudioOutputMixer::Worker final : public QObject {
public:
    Worker() : server_(SoundServerConnection::shared())
    {
        poll_ = new QTimer(this);
        poll_->setInterval(500);
        QObject::connect(poll_, &QTimer::timeout, this, [this] { refresh(); });
        // The sinks are fed from our own timer (push mode): writes of any size keep the device
        // buffer full, where the pull mode's whole periods can leave a new stream waiting.
        feed_ = new QTimer(this);
        feed_->setTimerType(Qt::PreciseTimer);
        feed_->setInterval(feedIntervalMs);
        QObject::connect(feed_, &QTimer::timeout, this, [this] { feed(); });
    }

    void start()
    {
        poll_->start();
        feed_->start();
    }

    void add(const std::shared_ptr<AudioMixerSource>& source, const QString& key)
    {
        auto& slot = outputs_[key];
        if (!slot)
            slot = std::make_shared<DeviceOutput>();
        const auto output = slot;
        output->sources.push_back(source);
        refreshOutput(key, output, /*force=*/true);
    }

    void remove(const std::shared_ptr<AudioMixerSource>& source)
    {
        std::vector<QString> emptied;
        for (const auto& [key, output] : outputs_) {
            auto& sources = output->sources;
            sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
            if (sources.empty())
                emptied.push_back(key);
        }
        for (const auto& key : emptied) {
            const auto it = outputs_.find(key);
            if (it == outputs_.end() || !it->second->sources.empty())
                continue;
            const auto output = it->second;
            outputs_.erase(it);
            close(*output);
        }
    }

    void closeAll()
    {
        poll_->stop();
        feed_->stop();
        auto outputs = std::move(outputs_);
        outputs_.clear();
        for (const auto& [key, output] : outputs)
            close(*output);
    }

    std::atomic<int> openCount{0};

private:
    static constexpr int feedIntervalMs = 10;

    std::vector<std::pair<QString, std::shared_ptr<DeviceOutput>>> snapshot() const
    {
        return {outputs_.begin(), outputs_.end()};
    }

    void feed()
    {
        constexpr std::size_t frameBytes = AudioMixerSource::channels * sizeof(float);
        for (const auto& [key, output] : snapshot()) {
            if (!output->sink) {
                // Nothing plays: what the sources write meanwhile would only come back late.
                for (const auto& source : output->sources)
                    source->discardQueued();
                continue;
            }
            if (output->sink->hasFailed()) {
                // The device or the whole sound server went away: report it, retry from the poll.
                failed(*output);
                continue;
            }
            const std::size_t frames = std::min(output->sink->writableBytes() / frameBytes, output->mix->available());
            if (frames == 0)
                continue;
            const char* data = output->mix->render(frames);
            output->sink->write(data, frames * frameBytes);
        }
    }

    // The sink to open for a key: the device's own, or the default's; empty for the server's
    // own choice where it marks no default; none while the device is missing.
    std::optional<QByteArray> resolve(const QString& key) const
    {
        const QList<AudioDevice> outputs = server_->outputs();
        if (outputs.isEmpty())
            return std::nullopt;
        for (const AudioDevice& device : outputs)
            if (key.isEmpty() ? device.isDefault : device.id == key)
                return device.id.toUtf8();
        if (key.isEmpty())
            return QByteArray();
        return std::nullopt;
    }

    void close(DeviceOutput& output)
    {
        auto sink = std::move(output.sink);
        output.openDeviceID.clear();
        if (sink) {
            sink.reset();
            openCount.fetch_sub(1);
        }
        output.mix.reset();
    }

    void failed(DeviceOutput& output)
    {
        close(output);
        output.retryAfter = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        output.failedGeneration = server_->generation();
        setAvailable(output, false);
    }

    static void setAvailable(DeviceOutput& output, bool available)
    {
        for (const auto& source : output.sources) {
            source->setOutputAvailable(available);
            if (!available)
                source->discardQueued();
        }
    }

    void refresh()
    {
        for (const auto& [key, output] : snapshot())
            refreshOutput(key, output, /*force=*/false);
    }

    void refreshOutput(const QString& key, const std::shared_ptr<DeviceOutput>& output, bool force)
    {
        const std::optional<QByteArray> device = resolve(key);
        if (!device) {
            close(*output);
            setAvailable(*output, false);
            return;
        }
        if (output->sink && !output->sink->hasFailed() && output->openDeviceID == *device)
            return;
        // A different default device, a failed sink, or none open yet.
        close(*output);
        if (!force && std::chrono::steady_clock::now() < output->retryAfter
            && server_->generation() == output->failedGeneration) {
            setAvailable(*output, false);
            return;
        }
        open(output, *device);
    }

    void open(const std::shared_ptr<DeviceOutput>& output, const QByteArray& device)
    {
        auto sink = server_->play(device, outputLatencySeconds);
        if (!sink) {
            failed(*output);
            return;
        }
        output->mix = std::make_unique<DeviceMix>(&output->sources);
        output->sink = std::move(sink);
        output->openDeviceID = device;
        openCount.fetch_add(1);
        setAvailable(*output, true);
        feed();
    }

    std::shared_ptr<SoundServerConnection> server_;
    std::map<QString, std::shared_ptr<DeviceOutput>> outputs_;
    QTimer* poll_ = nullptr;
    QTimer* feed_ = nullptr;
};

AudioOutputMixer::AudioOutputMixer()
    : thread_(std::make_unique<QThread>())
{
    thread_->setObjectName(QStringLiteral("Quorvane sound output"));
    worker_ = new Worker;
    worker_->moveToThread(thread_.get());

    // Waits until the thread runs with its event loop made, so that every later call only
    // queues work (and ThreadSanitizer sees the loop made before the first wake-up).
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    const auto connection = QObject::connect(thread_.get(), &QThread::started, [&] {
        std::lock_guard guard(lock);
        running = true;
        changed.notify_all();
    });
    thread_->start(QThread::TimeCriticalPriority);
    if (!thread_->isRunning()) {
        // Out of threads: nothing is heard from this mixer, and the next ask for the shared one
        // tries again, rather than wait for a thread that never comes.
        QObject::disconnect(connection);
        std::fprintf(stderr, "quorvane: couldn't start the sound output (no thread could be had); nothing is heard "
                             "until it can be started\n");
        return;
    }
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return running; });
    }
    QObject::disconnect(connection);
    postQueued(worker_, [worker = worker_] { worker->start(); });
    started_ = true;
}

AudioOutputMixer::~AudioOutputMixer()
{
    if (!started_) {
        delete worker_; // its thread never ran: nothing of it runs anywhere
        return;
    }
    // The thread's last act waits until quit() has returned here: Qt orders the two with locks
    // ThreadSanitizer cannot see, and the thread's end closes what quit() wrote to. Connected
    // before the call below, which hands it over to the thread.
    std::mutex lock;
    std::condition_variable changed;
    bool quitReturned = false;
    const auto connection = QObject::connect(thread_.get(), &QThread::finished, [&] {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return quitReturned; });
    });

    // This call may run nested inside a sink's stop() within another call to the worker, so the
    // worker is not deleted here but when its thread ends, outside every call.
    callBlocking(worker_, [worker = worker_] {
        worker->closeAll();
        worker->deleteLater();
    });
    thread_->quit();
    {
        std::lock_guard guard(lock);
        quitReturned = true;
    }
    changed.notify_all();
    thread_->wait();
    std::lock_guard guard(lock); // and the thread's last act is over before its call is freed
    QObject::disconnect(connection);
}

std::shared_ptr<AudioOutputMixer> AudioOutputMixer::shared()
{
    static std::mutex lock;
    static std::shared_ptr<AudioOutputMixer> instance;
    static bool closesWithTheApplication = false;
    std::lock_guard guard(lock);
    if (!instance || !instance->started_)
        instance = std::make_shared<AudioOutputMixer>();
    if (!std::exchange(closesWithTheApplication, true)) {
        qAddPostRoutine([] {
            std::shared_ptr<AudioOutputMixer> closing;
            {
                std::lock_guard inner(lock);
                closing = std::move(instance);
            }
        });
    }
    return instance;
}

std::shared_ptr<AudioMixerSource> AudioOutputMixer::addSource(const std::optional<QString>& deviceUID)
{
    auto source = std::make_shared<AudioMixerSource>();
    postQueued(worker_, [worker = worker_, source, key = keyFor(deviceUID)] { worker->add(source, key); });
    return source;
}

void AudioOutputMixer::setDevice(const std::shared_ptr<AudioMixerSource>& source, const std::optional<QString>& deviceUID)
{
    if (!source)
        return;
    postQueued(worker_, [worker = worker_, source, key = keyFor(deviceUID)] {
        worker->remove(source);
        worker->add(source, key);
    });
}

void AudioOutputMixer::removeSource(const std::shared_ptr<AudioMixerSource>& source)
{
    if (!source)
        return;
    postQueued(worker_, [worker = worker_, source] { worker->remove(source); });
}

int AudioOutputMixer::openOutputCount() const
{
    return worker_->openCount.load();
}

} // namespace QRVNLiveEngine
