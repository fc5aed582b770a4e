#pragma once

// What the app model needs of the rest of the application, one small interface per neighbour.
// The application wires the real parts in main; tests put fakes here. Every member has a
// stand-in that keeps its contract, so a model built with defaults works without a screen,
// a sound device, MIDI, a session bus or the network. Main thread only, unless a member says so.

#include "QRVNLiveModel/Control/MIDISettings.hpp"
#include "QRVNLiveModel/Control/MIDISourceInfo.hpp"
#include "QRVNLiveModel/Editing/ShowEdit.hpp"
#include "QRVNLiveModel/Live/EngineCommand.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Live/GoOutcome.hpp"
#include "QRVNLiveModel/Live/ImportResult.hpp"
#include "QRVNLiveModel/Live/ReadyItem.hpp"
#include "QRVNLiveModel/Outputs/DisplayInfo.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Show/TimerCue.hpp"
#include "QRVNLiveModel/Songs/StreamApp.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QRVNLive {

using QRVNSupport::UUID;

class LiveOutputs; // Services/LiveOutputs.hpp
class SoundOutputNames;

// The live engine of one open show, with the output manager it owns.
class ShowEngine {
public:
    virtual ~ShowEngine() = default;
    virtual void perform(const QRVNLiveModel::EngineCommand& command) = 0;
    // The show after an edit; `touched` names the cues whose runs may need to follow it.
    virtual void apply(const QRVNLiveModel::Show& show, const std::set<UUID>& touched) = 0;
    virtual void replacePackage(const QRVNLiveModel::ShowPackage& package) = 0;
    // Stops everything and closes the outputs; the engine is not used again.
    virtual void shutdown() = 0;
    virtual const QRVNLiveModel::EngineState& state() const = 0;
    // Called after every published change of state(); one listener, replaced by the next.
    virtual void setStateListener(std::function<void()> listener) = 0;
    // The ready list for the show as it is now (worked out on the caller's thread while the
    // answer to a change is still out).
    virtual std::vector<QRVNLiveModel::ReadyItem> readyItems() const = 0;
    // The ready list as last worked out, at no cost; readyItems() where nothing is kept.
    virtual std::vector<QRVNLiveModel::ReadyItem> lastReadyItems() const { return readyItems(); }
    // readyItems() lists files not read yet, which the check's answer, still out, will judge.
    virtual bool readyIsChecking() const { return false; }
    // Called after every change of lastReadyItems(); one listener, replaced by the next.
    virtual void setReadyListener(std::function<void()>) {}
    // Reads the computer again for the ready list; the answer comes through the ready listener.
    virtual void recheckReady() {}
    // An agent or MIDI entry, and a warning, in the operator history.
    virtual void note(const std::string& text) = 0;
    virtual void warn(const std::string& text) = 0;
    // The engine's outputs as the operator rail reaches them; none where nothing stands behind.
    virtual LiveOutputs* outputs() { return nullptr; }
    // The operator's selected cue, which GO CUE fires: the engine makes it ready like the Next cue.
    virtual void setSelectedCue(std::optional<UUID> cueID) { (void)cueID; }
    // What the last GO did, or why it did nothing; none before the first GO.
    virtual std::optional<QRVNLiveModel::GoOutcome> lastGoOutcome() const { return std::nullopt; }
};

// Builds the engine and its output manager for a show: outputs configured from the show's setup,
// feed senders hooked up, the music preview handed over when live playback takes an app.
using EngineFactory = std::function<std::shared_ptr<ShowEngine>(
    const QRVNLiveModel::Show& show, const QRVNLiveModel::ShowPackage& package, bool controlsMusicApps)>;

// The displays connected now, whether or not a show is open.
class DisplayList {
public:
    virtual ~DisplayList() = default;
    virtual std::vector<QRVNLiveModel::DisplayInfo> availableDisplays() const = 0;
};

// Whether this computer can send and receive NDI, with the runtime's own sentence.
struct NDIRuntimeState {
    bool isAvailable = false;
    std::string message;
    friend bool operator==(const NDIRuntimeState&, const NDIRuntimeState&) = default;
};
class NDIRuntime {
public:
    virtual ~NDIRuntime() = default;
    // May load the runtime the first time it is asked.
    virtual NDIRuntimeState status() const = 0;
};

// Copies files into a package and makes library items for them; works off the main thread and
// calls `done` on the main thread, exactly once, never with an exception.
class MediaImporting {
public:
    virtual ~MediaImporting() = default;
    virtual void importFiles(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                             std::function<void(QRVNLiveModel::ImportResult)> done) = 0;
    // The same, telling `progress` on the main thread how far it is, and stopping early once
    // `cancel` is cancelled (`done` then gets a cancelled result). By default nothing is told
    // and the import runs to its end.
    virtual void importFilesWatched(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                                    std::function<void(QRVNLiveModel::ImportResult)> done,
                                    std::function<void(QRVNLiveModel::ImportProgress)> progress,
                                    QRVNSupport::CancellationToken cancel) {
        (void)progress;
        (void)cancel;
        importFiles(std::move(files), std::move(package), std::move(done));
    }
    // The steps of the imports' worker (file-system calls that returned, pages drawn), for whoever
    // counts an import's silence; none where they aren't counted.
    virtual std::optional<std::uint64_t> steps() const { return std::nullopt; }
};

// Peak levels of a file's sound, `count` of them from 0 to 1; `done` on the main thread, with no
// value when the file cannot be read.
class WaveformReading {
public:
    virtual ~WaveformReading() = default;
    virtual void peaks(std::filesystem::path file, int count,
                       std::function<void(std::optional<std::vector<float>>)> done) = 0;
};

// Renders a built-in backdrop's loop movie into the shared backdrop folder, or finds it there
// from an earlier request; off the main thread. `done` runs on the main thread, exactly once,
// with the movie's path or the failure's sentence.
struct BackdropMovie {
    std::optional<std::filesystem::path> movie;
    std::string failure;
};
class BackdropMaking {
public:
    static constexpr int width = 1280;
    static constexpr int height = 720;
    static constexpr int seconds = 10;
    static constexpr int framesPerSecond = 30;

    virtual ~BackdropMaking() = default;
    virtual void make(QRVNLiveModel::BuiltInBackdrop backdrop, std::function<void(BackdropMovie)> done) = 0;
};

// The title the music service's public link metadata gives a "spotify:track:" reference; `done`
// on the main thread, exactly once, with no title for any failure.
class LinkMetadata {
public:
    virtual ~LinkMetadata() = default;
    virtual void spotifyTitle(std::string reference, std::function<void(std::optional<std::string>)> done) = 0;
};

// MIDI remote control as the model uses it. The hooks are called on the main thread.
class MIDIControl {
public:
    virtual ~MIDIControl() = default;
    virtual const QRVNLiveModel::MIDISettings& settings() const = 0;
    virtual const std::vector<QRVNLiveModel::MIDISourceInfo>& sources() const = 0;
    virtual void setHooks(std::function<void(const QRVNLiveModel::EngineCommand&)> perform,
                          std::function<bool()> isAnythingPlaying,
                          std::function<void(const QRVNLiveModel::MIDISettings&)> save,
                          std::function<void(const std::string&)> note) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    // What the MIDI settings page shows and does besides; a control without them reads as idle.
    virtual std::optional<QRVNLiveModel::MIDIAction> learning() const { return std::nullopt; }
    // The last message heard as the operator reads it, with its source when known.
    virtual std::optional<std::string> lastHeard() const { return std::nullopt; }
    virtual std::optional<std::string> lastError() const { return std::nullopt; }
    virtual void setEnabled(bool) {}
    virtual void learn(QRVNLiveModel::MIDIAction) {}
    virtual void cancelLearning() {}
    virtual void unbind(QRVNLiveModel::MIDIAction) {}
    // Calls `changed` after every change of what the page shows, until the token is dropped.
    virtual std::shared_ptr<void> observe(std::function<void()>) { return nullptr; }
};

// The ready-check rows for MIDI control.
using MIDIReadyRows = std::function<std::vector<QRVNLiveModel::ReadyItem>(
    const QRVNLiveModel::MIDISettings& settings, const std::vector<QRVNLiveModel::MIDISourceInfo>& sources)>;

// What the music application is playing now, for capturing a cue from it.
struct NowPlayingTrack {
    std::string trackID;        // the provider's own track id
    std::string title;
    std::string artist;
    double positionSeconds = 0;
    std::string reference;      // as the application reports it ("spotify:track:…")
    double durationSeconds = 0;
    bool isPlaying = false;

    friend bool operator==(const NowPlayingTrack&, const NowPlayingTrack&) = default;
};

// One song of the Music library, as a search finds it.
struct MusicLibrarySong {
    std::string reference; // the library's persistent ID
    std::string title;
    std::string artist;

    friend bool operator==(const MusicLibrarySong&, const MusicLibrarySong&) = default;
};

class MusicRemote {
public:
    virtual ~MusicRemote() = default;
    virtual std::optional<NowPlayingTrack> nowPlaying(QRVNLiveModel::StreamApp app) = 0;
    // The same without waiting on the main thread: `answer` runs later on the main thread,
    // exactly once, with nothing when the application did not answer.
    virtual void readNowPlaying(QRVNLiveModel::StreamApp app,
                                std::function<void(std::optional<NowPlayingTrack>)> answer) {
        answer(nowPlaying(app));
    }
    // Sets the application's sound volume, 0...100, without waiting; a remote that cannot does nothing.
    virtual void setVolume(QRVNLiveModel::StreamApp, std::int64_t) {}
    // The same reading with the reason it failed (the application not running, its player's
    // error); nothing and no reason when its player is stopped. Answers later on the main thread.
    virtual void readStatus(QRVNLiveModel::StreamApp app,
                            std::function<void(std::optional<NowPlayingTrack>, std::optional<std::string> error)> answer) {
        readNowPlaying(app, [answer = std::move(answer)](std::optional<NowPlayingTrack> track) {
            answer(std::move(track), std::nullopt);
        });
    }
    // At most 25 songs of the Music library; Music never runs here, so a remote answers its sentence.
    virtual void searchMusicLibrary(const std::string& query,
                                    std::function<void(std::vector<MusicLibrarySong>, std::optional<std::string> error)> answer) {
        (void)query;
        answer({}, std::string("Apple Music isn't running"));
    }
    // Whether the application is open, answered later on the main thread.
    virtual void readRunning(QRVNLiveModel::StreamApp, std::function<void(bool)> answer) { answer(false); }
};

// The process's one music-application test of a song cue, as the views see it (the session
// itself lives with the engine). Main thread only.
class MusicTesting {
public:
    virtual ~MusicTesting() = default;
    virtual std::optional<UUID> cueID() const = 0;
    virtual std::optional<QRVNLiveModel::StreamApp> app() const = 0;
    virtual std::optional<NowPlayingTrack> status() const = 0;
    virtual std::string note() const = 0;
    virtual bool isStarting() const = 0;
    // `isLive` answers, whenever the session asks, whether live playback holds the application.
    virtual void start(const UUID& cueID, QRVNLiveModel::StreamApp app, const QRVNLiveModel::StreamTrackCue& track,
                       std::function<bool()> isLive) = 0;
    // Stops the test of that cue, or any test without one.
    virtual void stop(const std::optional<UUID>& ifOwnedBy) = 0;
    virtual void cancelForLive(QRVNLiveModel::StreamApp app) = 0;
    // Calls `changed` after each change of what it reports, until the token is dropped.
    virtual std::shared_ptr<void> observe(std::function<void()> changed) = 0;
};

// Library previews and music-app test previews.
class Auditions {
public:
    virtual ~Auditions() = default;
    // Stops every library preview and audition.
    virtual void stopAll() = 0;
    // Live playback takes the app over from a test preview.
    virtual void cancelForLive(QRVNLiveModel::StreamApp app) = 0;
};

// Panels and alerts. None of them runs an event loop that the model waits in: each answers
// through its callback, later, on the main thread.
class Panels {
public:
    virtual ~Panels() = default;
    virtual void chooseShowToOpen(std::function<void(std::optional<std::filesystem::path>)> done) = 0;
    virtual void chooseSaveDestination(const std::filesystem::path& startFolder, const std::string& suggestedName,
                                       std::function<void(std::optional<std::filesystem::path>)> done) = 0;
    virtual void chooseFolder(const std::string& message,
                              std::function<void(std::optional<std::filesystem::path>)> done) = 0;
    virtual void chooseFiles(const std::string& message,
                             std::function<void(std::vector<std::filesystem::path>)> done) = 0;
    virtual void alert(const std::string& message) = 0;
    // A save panel titled `title` with `message` over its fields (the copy for another computer);
    // by default the plain Save As panel.
    virtual void chooseCopyDestination(const std::filesystem::path& startFolder, const std::string& suggestedName,
                                       const std::string& title, const std::string& message,
                                       std::function<void(std::optional<std::filesystem::path>)> done) {
        (void)title;
        (void)message;
        chooseSaveDestination(startFolder, suggestedName, std::move(done));
    }
    // Like chooseFiles, offering only files whose names end in one of `extensions` (no dot).
    virtual void chooseFilesOfTypes(const std::string& message, const std::vector<std::string>& extensions,
                                    std::function<void(std::vector<std::filesystem::path>)> done) {
        (void)extensions;
        chooseFiles(message, std::move(done));
    }
    // A report with buttons; `done` gets the index of the button chosen. The first leaves things as
    // they are: Escape, or closing the report, answers 0.
    virtual void report(const std::string& message, const std::string& detail, const std::vector<std::string>& buttons,
                        std::function<void(int)> done) = 0;
    // Asks whether to go on; true to go on.
    virtual void confirm(const std::string& message, const std::string& detail, const std::string& confirmTitle,
                         std::function<void(bool)> done) = 0;
};

// Slide editor windows, one per library item.
class EditorWindows {
public:
    virtual ~EditorWindows() = default;
    virtual void open(const UUID& itemID) = 0;
    virtual void close(const UUID& itemID) = 0;
    virtual bool isVisible(const UUID& itemID) const = 0;
    virtual void setTitle(const UUID& itemID, const std::string& title) = 0;
};

// The rest of the desktop: sounds, the file manager, the network and other processes.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void beep() = 0;
    virtual void reveal(const std::vector<std::filesystem::path>& paths) = 0;
    // Keeps the display awake while a show is open; a cookie to end it, none when not possible.
    virtual std::optional<std::uint32_t> inhibitSleep(const std::string& reason) = 0;
    virtual void uninhibitSleep(std::uint32_t cookie) = 0;
    // Starts a program detached from us (own session, standard streams on /dev/null); false when
    // it could not be started.
    virtual bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) = 0;
    // Ends the application through its quit path.
    virtual void quitApplication() = 0;
};

// What the Settings window needs of this computer: its sound outputs, a test tone played outside
// the engine, and the music applications' launcher.
struct SetupSoundOutput {
    std::string id; // the sink id a show stores
    std::string name;
    bool isDefault = false;
};
class TestTonePlaying {
public:
    virtual ~TestTonePlaying() = default;
    virtual void stop() = 0;
};
class SetupServices {
public:
    enum class ToneStart { started, couldNotPrepare, couldNotStart };
    virtual ~SetupServices() = default;
    virtual std::vector<SetupSoundOutput> soundOutputs() const = 0;
    // Plays a 16-bit PCM WAVE file once on the output (none: the default output). The player is
    // kept, also when it did not start; dropping it stops the tone.
    virtual std::unique_ptr<TestTonePlaying> playTone(const std::vector<std::uint8_t>& wave,
                                                      const std::optional<std::string>& outputID,
                                                      ToneStart& outcome) = 0;
    // Starts the application through its desktop entry; false when there is none to start.
    virtual bool openMusicApp(QRVNLiveModel::StreamApp app) = 0;
};
std::shared_ptr<SetupServices> makeStandInSetupServices();

// Stand-ins that keep each contract with nothing behind it.
std::shared_ptr<ShowEngine> makeStandInEngine(const QRVNLiveModel::Show& show,
                                              const QRVNLiveModel::ShowPackage& package);
std::shared_ptr<DisplayList> makeStandInDisplays();
// Reports the runtime as not installed, so the show's NDI settings are kept, not sent.
std::shared_ptr<NDIRuntime> makeStandInNDIRuntime();
std::shared_ptr<MediaImporting> makeStandInImporter();
std::shared_ptr<WaveformReading> makeStandInWaveforms();
std::shared_ptr<BackdropMaking> makeStandInBackdrops();
std::shared_ptr<LinkMetadata> makeStandInLinkMetadata();
std::shared_ptr<MIDIControl> makeStandInMIDI(QRVNLiveModel::MIDISettings settings);
std::vector<QRVNLiveModel::ReadyItem> standInMIDIReadyRows(const QRVNLiveModel::MIDISettings& settings,
                                                           const std::vector<QRVNLiveModel::MIDISourceInfo>& sources);
std::shared_ptr<MusicRemote> makeStandInMusicRemote();
// A test that never starts and reports nothing.
std::shared_ptr<MusicTesting> makeStandInMusicTesting();
std::shared_ptr<Auditions> makeStandInAuditions();
std::shared_ptr<Panels> makeStandInPanels();
std::shared_ptr<EditorWindows> makeStandInEditorWindows();
std::shared_ptr<Desktop> makeStandInDesktop();

} // namespace QRVNLive
