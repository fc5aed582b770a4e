#include "QRVNLive/App/SettingsServices.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/MIDI/MIDIControlCenter.hpp"
#include "QRVNLiveEngine/Music/MusicApplications.hpp"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <cstring>

namespace QRVNLive {

namespace {

constexpr std::size_t waveHeaderBytes = 44;

class SinkTone final : public TestTonePlaying {
public:
    SinkTone(const QAudioDevice& device, const QAudioFormat& format, QByteArray samples)
        : samples_(std::move(samples)), buffer_(&samples_), sink_(device, format) {
        buffer_.open(QIODevice::ReadOnly);
    }
    ~SinkTone() override { stop(); }
    // False when the sink failed or stopped right away.
    bool start() {
        sink_.start(&buffer_);
        return sink_.error() == QAudio::NoError && sink_.state() != QAudio::StoppedState;
    }
    void stop() override { sink_.stop(); }

private:
    QByteArray samples_;
    QBuffer buffer_;
    QAudioSink sink_;
};

class SystemSetup final : public SetupServices {
public:
    std::vector<SetupSoundOutput> soundOutputs() const override {
        std::vector<SetupSoundOutput> outputs;
        for (const auto& device : QRVNLiveEngine::AudioDevices::outputs()) {
            outputs.push_back({device.id.toStdString(), device.name.toStdString(), device.isDefault});
        }
        return outputs;
    }

    std::unique_ptr<TestTonePlaying> playTone(const std::vector<std::uint8_t>& wave,
                                              const std::optional<std::string>& outputID, ToneStart& outcome) override {
        // Only the tone's own form: RIFF, 16-bit mono PCM at 44.1 kHz.
        if (wave.size() <= waveHeaderBytes || std::memcmp(wave.data(), "RIFF", 4) != 0 ||
            std::memcmp(wave.data() + 8, "WAVEfmt ", 8) != 0) {
            outcome = ToneStart::couldNotPrepare;
            return nullptr;
        }
        QAudioFormat format;
        format.setSampleRate(44100);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (outputID) {
            device = QAudioDevice();
            for (const QAudioDevice& candidate : QMediaDevices::audioOutputs()) {
                if (candidate.id() == QByteArray::fromStdString(*outputID)) {
                    device = candidate;
                }
            }
        }
        QByteArray samples(reinterpret_cast<const char*>(wave.data() + waveHeaderBytes),
                           static_cast<qsizetype>(wave.size() - waveHeaderBytes));
        auto tone = std::make_unique<SinkTone>(device, format, std::move(samples));
        outcome = !device.isNull() && tone->start() ? ToneStart::started : ToneStart::couldNotStart;
        return tone;
    }

    bool openMusicApp(QRVNLiveModel::StreamApp app) override { return QRVNLiveEngine::MusicApplications::open(app); }
};

class SettingsMIDIControl final : public MIDIControl {
public:
    explicit SettingsMIDIControl(std::shared_ptr<QRVNLiveEngine::MIDIControlCenter> center) : center_(std::move(center)) {}
    const QRVNLiveModel::MIDISettings& settings() const override { return center_->settings(); }
    const std::vector<QRVNLiveModel::MIDISourceInfo>& sources() const override { return center_->sources(); }
    void setHooks(std::function<void(const QRVNLiveModel::EngineCommand&)> perform, std::function<bool()> isAnythingPlaying,
                  std::function<void(const QRVNLiveModel::MIDISettings&)> save,
                  std::function<void(const std::string&)> note) override {
        center_->perform = std::move(perform);
        center_->isAnythingPlaying = std::move(isAnythingPlaying);
        center_->save = std::move(save);
        center_->note = std::move(note);
    }
    void start() override { center_->start(); }
    void stop() override { center_->stop(); }
    std::optional<QRVNLiveModel::MIDIAction> learning() const override { return center_->learning(); }
    std::optional<std::string> lastHeard() const override {
        const auto& heard = center_->lastHeard();
        return heard ? std::optional(heard->message) : std::nullopt;
    }
    std::optional<std::string> lastError() const override { return center_->lastError(); }
    void setEnabled(bool enabled) override { center_->setEnabled(enabled); }
    void learn(QRVNLiveModel::MIDIAction action) override { center_->learn(action); }
    void cancelLearning() override { center_->cancelLearning(); }
    void unbind(QRVNLiveModel::MIDIAction action) override { center_->unbind(action); }
    std::shared_ptr<void> observe(std::function<void()> changed) override {
        // The connections end with the token.
        auto token = std::make_shared<QObject>();
        using Center = QRVNLiveEngine::MIDIControlCenter;
        for (auto signal : {&Center::settingsChanged, &Center::learningChanged, &Center::sourcesChanged,
                            &Center::lastHeardChanged, &Center::lastErrorChanged}) {
            QObject::connect(center_.get(), signal, token.get(), changed);
        }
        return token;
    }

private:
    std::shared_ptr<QRVNLiveEngine::MIDIControlCenter> center_;
};

} // namespace

std::shared_ptr<SetupServices> makeSystemSetupServices() { return std::make_shared<SystemSetup>(); }

std::shared_ptr<MIDIControl> makeSettingsMIDIControl(std::shared_ptr<QRVNLiveEngine::MIDIControlCenter> center) {
    return std::make_shared<SettingsMIDIControl>(std::move(center));
}

} // namespace QRVNLive
