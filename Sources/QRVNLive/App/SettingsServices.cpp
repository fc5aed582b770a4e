/*
 * Gives the Settings window this computer's sound outputs, a test tone, the music applications and
 * the MIDI control. The tone's path is the longest: the wave's header is checked, a device is
 * picked from the current list, a stream is opened on the shared sound server connection, and the
 * samples are written to it. The returned tone owns that stream, so playback lasts no longer than
 * the tone object. The MIDI part keeps no state of its own and forwards to a center it shares with
 * its other holders.
 */
#include "QRVNLive/App/SettingsServices.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/Audio/SoundServerConnection.hpp"
#include "QRVNLiveEngine/MIDI/MIDIControlCenter.hpp"
#include "QRVNLiveEngine/Music/MusicApplications.hpp"


#include <cstring>

namespace QRVNLive {

namespace {

// The plain PCM layout: 12 bytes of RIFF and WAVE marks, 24 of format chunk and 8 of data chunk
// header make 44, and the samples follow.
constexpr std::size_t waveHeaderBytes = 44;

// The tone on a stream of its own on the sound server connection: it outlives a restart of the
// server (Qt Multimedia's connection does not) and plays beside the engine's mixer.
class ServerTone final : public TestTonePlaying {
public:
    explicit ServerTone(std::unique_ptr<QRVNLiveEngine::SoundServerConnection::Playback> stream)
        : stream_(std::move(stream)) {}
    // Destroys the stream. A second stop, or one on a tone that never started, finds a null
    // pointer and does nothing.
    void stop() override { stream_.reset(); }

private:
    std::unique_ptr<QRVNLiveEngine::SoundServerConnection::Playback> stream_;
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

    // The outcome tells success, not the pointer: a wave in the wrong form returns null, while a
    // device or stream that fails returns a tone without a stream, which can still be stopped. The
    // header's rate, channels and sample size aren't read, so the caller must pass a wave in the
    // form the stream is opened with.
    std::unique_ptr<TestTonePlaying> playTone(const std::vector<std::uint8_t>& wave,
                                              const std::optional<std::string>& outputID, ToneStart& outcome) override {
        // Only the tone's own form: RIFF, 16-bit mono PCM at 44.1 kHz.
        if (wave.size() <= waveHeaderBytes || std::memcmp(wave.data(), "RIFF", 4) != 0 ||
            std::memcmp(wave.data() + 8, "WAVEfmt ", 8) != 0) {
            outcome = ToneStart::couldNotPrepare;
            return nullptr;
        }
        // A missing device (none listed, or not this one) fails the stream, which never moves.
        QByteArray sink;
        const auto outputs = QRVNLiveEngine::AudioDevices::outputs();
        for (const auto& device : outputs) {
            // A named output must match by id; without a name the default one is taken. With
            // outputs A and B, B the default, no name picks B, and the name C leaves the sink
            // empty and ends below.
            if (outputID ? device.id.toStdString() == *outputID : device.isDefault) {
                sink = device.id.toUtf8();
            }
        }
        if (outputs.isEmpty() || (outputID && sink.isEmpty())) {
            outcome = ToneStart::couldNotStart;
            return std::make_unique<ServerTone>(nullptr);
        }
        using Connection = QRVNLiveEngine::SoundServerConnection;
        auto stream = Connection::shared()->play(sink, 0.1, {44100, 1, Connection::Format::Sample::int16});
        if (stream) {
            // The samples go in one write, without the header, which would be heard as noise. One
            // second is 44100 samples of 2 bytes: a wave of 88244 bytes writes 88200.
            stream->write(reinterpret_cast<const char*>(wave.data() + waveHeaderBytes), wave.size() - waveHeaderBytes);
        }
        // Set before the stream is moved into the tone: after the move the pointer is null and
        // each start would read as failed.
        outcome = stream ? ToneStart::started : ToneStart::couldNotStart;
        auto tone = std::make_unique<ServerTone>(std::move(stream));
        return tone;
    }

    bool openMusicApp(QRVNLiveModel::StreamApp app) override { return QRVNLiveEngine::MusicApplications::open(app); }
};

class SettingsMIDIControl final : public MIDIControl {
public:
    explicit SettingsMIDIControl(std::shared_ptr<QRVNLiveEngine::MIDIControlCenter> center) : center_(std::move(center)) {}
    const QRVNLiveModel::MIDISettings& settings() const override { return center_->settings(); }
    const std::vector<QRVNLiveModel::MIDISourceInfo>& sources() const override { return center_->sources(); }
    // Replaces all four hooks together. They sit on the shared center, so a later call, through
    // whichever control, takes the place of the earlier one's.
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
    // The caller must keep the returned token: once its last holder lets go, the callback is no
    // longer called. The callback isn't told which of the values changed, so it has to read again
    // what it shows.
    std::shared_ptr<void> observe(std::function<void()> changed) override {
        // The connections end with the token.
        auto token = std::make_shared<QObject>();
        using Center = QRVNLiveEngine::MIDIControlCenter;
        // The list needs signals of one and the same type; one with other parameters has to be
        // connected apart from it. Each connection keeps its own copy of the callback.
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
