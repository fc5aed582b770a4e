#pragma once

// The app model on virtual time with the real MIDI control centre over a stand-in input (no MIDI
// hardware here) and a recording stand-in for the sound outputs, test tone and music launcher.

#include "AppModelFixture.hpp"

#include "QRVNLive/App/SettingsServices.hpp"
#include "QRVNLiveEngine/MIDI/MIDIControlCenter.hpp"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace SettingsTesting {

using namespace AppModelTesting;

class FakeMIDIInput final : public QRVNLiveEngine::MIDIInputting {
public:
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    const std::vector<QRVNLiveModel::MIDISourceInfo>& sources() const override { return list; }
    const std::optional<std::string>& lastError() const override { return error; }

    // The message is credited to the first listed source, or to none when nothing is plugged in.
    void play(const QRVNLiveModel::MIDIMessage& message) { onMessage(message, list.empty() ? std::nullopt : std::optional(list[0])); }
    void plug(std::vector<QRVNLiveModel::MIDISourceInfo> sources) {
        // The list is replaced before the callback, so sources() already agrees with what the
        // listener is told.
        list = std::move(sources);
        onSourcesChange(list);
    }
    void fail(std::string sentence) {
        // The callback carries no text, so the sentence has to be in place for lastError()
        // beforehand.
        error = std::move(sentence);
        onStatusChange();
    }

    bool running = false;
    std::vector<QRVNLiveModel::MIDISourceInfo> list;
    std::optional<std::string> error;
};

class RecordingSetup final : public QRVNLive::SetupServices {
public:
    struct Tone final : QRVNLive::TestTonePlaying {
        // Points at the counter inside the RecordingSetup, which must therefore outlive every tone
        // it gave out.
        explicit Tone(int* stops) : stops(stops) {}
        void stop() override { ++*stops; }
        int* stops;
    };
    std::vector<QRVNLive::SetupSoundOutput> soundOutputs() const override { return outputs; }
    std::unique_ptr<QRVNLive::TestTonePlaying> playTone(const std::vector<std::uint8_t>& wave,
                                                        const std::optional<std::string>& outputID,
                                                        ToneStart& outcome) override {
        played.push_back(outputID);
        bytes = wave.size();
        // A tone is returned whatever the outcome, so set nextOutcome before the call to try a
        // failed start.
        outcome = nextOutcome;
        return std::make_unique<Tone>(&stops);
    }
    bool openMusicApp(QRVNLiveModel::StreamApp app) override {
        opened.push_back(app);
        // Only Spotify reports that it opened, which gives tests both a success and a failure.
        return app == QRVNLiveModel::StreamApp::spotify;
    }

    std::vector<QRVNLive::SetupSoundOutput> outputs{{"House", "House", true}, {"Headphones", "Headphones", false}};
    std::vector<std::optional<std::string>> played;
    std::size_t bytes = 0;
    int stops = 0;
    ToneStart nextOutcome = ToneStart::started;
    std::vector<QRVNLiveModel::StreamApp> opened;
};

class SettingsTest : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        center = std::make_shared<QRVNLiveEngine::MIDIControlCenter>(
            QRVNLive::AppModel::savedMIDISettings(*defaults),
            [this] {
                // The centre calls this when it wants an input; until then `input` is null.
                // Keeping the pointer lets the test drive the same object the centre listens to.
                input = std::make_shared<FakeMIDIInput>();
                return input;
            },
            time.wallClock());
        services.midi = QRVNLive::makeSettingsMIDIControl(center);
        services.setup = setup;
    }
    void TearDown() override {
        // Views go before the model they hold.
        std::vector<QPointer<QWidget>> windows;
        // Collected first as QPointers, since deleting one window can delete others, whose entries
        // then read as null instead of dangling.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            windows.emplace_back(widget);
        }
        for (const auto& widget : windows) {
            if (widget && !widget->parentWidget()) {
                delete widget.data();
            }
        }
        // No event loop runs here, so objects given to deleteLater() are deleted by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<QRVNLiveEngine::MIDIControlCenter> center;
    std::shared_ptr<FakeMIDIInput> input;
    std::shared_ptr<RecordingSetup> setup = std::make_shared<RecordingSetup>();
};

} // namespace SettingsTesting
