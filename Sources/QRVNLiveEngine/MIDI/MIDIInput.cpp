#include "QRVNLiveEngine/MIDI/MIDIInput.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace QRVNLiveEngine {

using QRVNLiveModel::MIDIMessage;

// Waits on the sequencer's descriptors and a wake-up eventfd. It converts and parses on its own
// thread and touches nothing of the input: what it finds goes to the executor, which checks that
// the input still exists. It never locks the input, so the input is never released here.
class MIDIInput::Reader {
public:
    // Takes the eventfd. Throws std::system_error when the thread cannot start.
    Reader(int wake, std::vector<pollfd> descriptors, std::shared_ptr<MIDISequencer> sequencer,
           QRVNSupport::Executor& executor, std::weak_ptr<MIDIInput> input, std::uint64_t opening)
        : wake_(wake), descriptors_(std::move(descriptors)), sequencer_(std::move(sequencer)), executor_(executor),
          input_(std::move(input)), opening_(opening) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            ::close(wake_);
            throw;
        }
    }

    // Any thread but the reader's: wakes the reader and waits for it to end.
    ~Reader() {
        const std::uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
        ::close(wake_);
    }

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

private:
    void run() {
        std::vector<pollfd> watched = descriptors_;
        watched.push_back({wake_, POLLIN, 0});
        for (;;) {
            for (pollfd& descriptor : watched)
                descriptor.revents = 0;
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                stopped(-errno);
                return;
            }
            if (watched.back().revents != 0)
                return;
            int broken = 0;
            for (std::size_t index = 0; index + 1 < watched.size() && broken == 0; ++index) {
                const short events = watched[index].revents;
                broken = (events & POLLNVAL) ? -EBADF : (events & POLLERR) ? -EIO : (events & POLLHUP) ? -EPIPE : 0;
            }

            MIDISequencer::Received received = sequencer_->read();
            std::vector<MIDIInput::Received> messages;
            for (const MIDISequencer::Event& event : received.events)
                for (const MIDIMessage& message : MIDIMessage::parse(event.bytes))
                    messages.push_back({event.sourceID, message});
            if (!messages.empty())
                executor_.post([input = input_, messages = std::move(messages)] {
                    if (const auto self = input.lock())
                        self->deliver(messages);
                });
            // After the messages, so that those sent before a source left still carry it.
            if (received.setupChanged)
                executor_.post([input = input_] {
                    if (const auto self = input.lock())
                        self->connectAll();
                });
            if (broken != 0) {
                stopped(broken); // nothing more can arrive, and polling again would spin
                return;
            }
        }
    }

    // The input learns that its reader ended, so that it reports it and opens the sequencer again.
    void stopped(int status) {
        executor_.post([input = input_, status, opening = opening_] {
            if (const auto self = input.lock())
                self->readerStopped(status, opening);
        });
    }

    int wake_;
    std::vector<pollfd> descriptors_;
    std::shared_ptr<MIDISequencer> sequencer_;
    QRVNSupport::Executor& executor_;
    std::weak_ptr<MIDIInput> input_;
    std::uint64_t opening_;
    std::thread thread_;
};

std::shared_ptr<MIDIInput> MIDIInput::make(QRVNSupport::Executor& executor, std::shared_ptr<MIDISequencer> sequencer) {
    return std::shared_ptr<MIDIInput>(new MIDIInput(executor, std::move(sequencer)));
}

MIDIInput::MIDIInput(QRVNSupport::Executor& executor, std::shared_ptr<MIDISequencer> sequencer)
    : executor_(executor), sequencer_(std::move(sequencer)) {}

MIDIInput::~MIDIInput() {
    if (retryTimer_)
        executor_.cancel(*retryTimer_);
    closeSequencer();
}

std::string MIDIInput::clientFailure(int status) {
    return "MIDI isn't available yet (error " + std::to_string(status) + "). Trying again…";
}

std::string MIDIInput::portFailure(int status) {
    return "MIDI input couldn't open yet (error " + std::to_string(status) + "). Trying again…";
}

std::string MIDIInput::readerFailure(int status) {
    return "MIDI input stopped (error " + std::to_string(status) + "). Trying again…";
}

std::string MIDIInput::givenUpText() {
    return "MIDI isn't available on this computer right now. Restart Quorvane to try again.";
}

void MIDIInput::start() {
    if (clientOpen_)
        return;
    int status = sequencer_->openClient(clientName);
    if (status != 0) {
        fail(clientFailure(status));
        return;
    }
    clientOpen_ = true;
    status = sequencer_->openPort(portName);
    if (status == 0) {
        portOpen_ = true;
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            status = -errno;
        } else {
            try {
                reader_ = std::make_unique<Reader>(wake, sequencer_->pollDescriptors(), sequencer_, executor_,
                                                   weak_from_this(), ++opening_);
            } catch (const std::system_error& error) {
                status = -error.code().value();
            }
        }
    }
    if (status != 0) {
        closeSequencer();
        fail(portFailure(status));
        return;
    }
    lastError_.reset();
    retries_ = 0;
    connectAll();
}

void MIDIInput::stop() {
    if (retryTimer_) {
        executor_.cancel(*retryTimer_);
        retryTimer_.reset();
    }
    closeSequencer();
    sources_.clear();
    if (const SourcesHandler handler = onSourcesChange)
        handler(sources_);
}

void MIDIInput::readerStopped(int status, std::uint64_t opening) {
    // A reader of an earlier opening has been stopped or replaced already.
    if (!reader_ || opening != opening_)
        return;
    closeSequencer();
    sources_.clear();
    if (const SourcesHandler handler = onSourcesChange)
        handler(sources_);
    fail(readerFailure(status));
}

void MIDIInput::fail(std::string text) {
    lastError_ = std::move(text);
    scheduleRetry();
}

// The reader ends before the sequencer closes: it may be reading from it.
void MIDIInput::closeSequencer() {
    reader_.reset();
    for (const std::int32_t id : connected_)
        sequencer_->disconnect(id);
    connected_.clear();
    if (portOpen_)
        sequencer_->closePort();
    if (clientOpen_)
        sequencer_->closeClient();
    portOpen_ = false;
    clientOpen_ = false;
}

void MIDIInput::connectAll() {
    if (!portOpen_)
        return;
    for (const std::int32_t id : connected_)
        sequencer_->disconnect(id);
    connected_.clear();
    std::vector<MIDISourceInfo> listed;
    for (MIDISequencer::Port& port : sequencer_->readablePorts()) {
        if (sequencer_->connect(port.id) != 0)
            continue; // a refused source is left out, never reported
        connected_.push_back(port.id);
        listed.push_back({port.id, port.name.empty() ? std::string(unnamedSource) : std::move(port.name)});
    }
    if (listed == sources_)
        return;
    sources_ = std::move(listed);
    if (const SourcesHandler handler = onSourcesChange)
        handler(sources_);
}

void MIDIInput::scheduleRetry() {
    notifyStatus();
    if (retries_ >= maximumRetries) {
        lastError_ = givenUpText();
        notifyStatus();
        return;
    }
    ++retries_;
    // One retry at a time, also when an explicit start() failed while one was waiting.
    if (retryTimer_)
        executor_.cancel(*retryTimer_);
    retryTimer_ = executor_.schedule(retryDelay, [input = weak_from_this()] {
        const auto self = input.lock();
        if (!self)
            return;
        self->retryTimer_.reset();
        if (self->clientOpen_)
            return;
        self->start();
        self->notifyStatus();
    });
}

void MIDIInput::deliver(const std::vector<Received>& messages) {
    const MessageHandler handler = onMessage;
    if (!handler)
        return;
    for (const Received& received : messages) {
        std::optional<MIDISourceInfo> source;
        if (received.sourceID != 0)
            for (const MIDISourceInfo& listed : sources_)
                if (listed.id == received.sourceID) {
                    source = listed;
                    break;
                }
        handler(received.message, source);
    }
}

void MIDIInput::notifyStatus() {
    if (const StatusHandler handler = onStatusChange)
        handler();
}

} // namespace QRVNLiveEngine
