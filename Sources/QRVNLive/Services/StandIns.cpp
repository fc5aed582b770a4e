/*
 * Supplies service implementations that do no real work, each reached only through a make function
 * that returns it behind its interface, since the classes themselves sit in unnamed namespaces.
 * Requests that take a `done` callback call it before they return, on the caller's thread, with an
 * empty, cancelled or failed result. Calling code must therefore cope with its callback running
 * inside the request itself. Hooks and observers are accepted, but nothing here calls them. The
 * few objects that hold data, the engine and the MIDI control, keep what they were constructed
 * with and hand out references to their own members.
 */
#include "QRVNLive/Services/AppServices.hpp"

#include <utility>

namespace QRVNLive {

namespace {

// Keeps the engine's contract with nothing to play on: commands are taken, the show follows
// edits, notes and warnings are kept.
class StandInEngine final : public ShowEngine {
public:
    // Both arguments are taken by value and moved into place, so the copy is made once, where the
    // caller passes its own objects.
    StandInEngine(QRVNLiveModel::Show show, QRVNLiveModel::ShowPackage package)
        : show_(std::move(show)), package_(std::move(package)) {}

    // A command leaves `state_` as it was constructed, so there is no change to report and the
    // listener isn't called.
    void perform(const QRVNLiveModel::EngineCommand&) override {}
    // The whole show is replaced each time, so the set of ids isn't needed to merge anything.
    void apply(const QRVNLiveModel::Show& show, const std::set<UUID>&) override { show_ = show; }
    void replacePackage(const QRVNLiveModel::ShowPackage& package) override { package_ = package; }
    // Drops the listener and with it whatever it captured. The state can still be read afterwards,
    // and a second call does no harm.
    void shutdown() override { listener_ = nullptr; }
    // Refers to the engine's own member, so the reference is good only while the engine lives.
    const QRVNLiveModel::EngineState& state() const override { return state_; }
    void setStateListener(std::function<void()> listener) override { listener_ = std::move(listener); }
    std::vector<QRVNLiveModel::ReadyItem> readyItems() const override { return {}; }
    void note(const std::string&) override {}
    void warn(const std::string&) override {}

private:
    QRVNLiveModel::Show show_;
    QRVNLiveModel::ShowPackage package_;
    QRVNLiveModel::EngineState state_;
    std::function<void()> listener_;
};

class NoDisplays final : public DisplayList {
public:
    std::vector<QRVNLiveModel::DisplayInfo> availableDisplays() const override { return {}; }
};

// Refuses every file with a sentence, so an import never claims to have copied anything.
class StandInImporter final : public MediaImporting {
public:
    // Gives one failure for each file, in the order received, and names it without its folder:
    // `/a/x.mov` and `/b/y.png` are reported as `x.mov` and `y.png`. An empty list still reaches
    // `done`, with no failures in the result.
    void importFiles(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage,
                     std::function<void(QRVNLiveModel::ImportResult)> done) override {
        QRVNLiveModel::ImportResult result;
        for (const auto& file : files) {
            result.failures.push_back({file.filename().string(), "Importing media isn't available in this build."});
        }
        // Called once, after the loop, so the caller gets all failures together.
        done(std::move(result));
    }
};

class StandInWaveforms final : public WaveformReading {
public:
    // Answers with no value rather than an empty vector, which keeps "no peaks could be read"
    // apart from "read, but there are none".
    void peaks(std::filesystem::path, int, std::function<void(std::optional<std::vector<float>>)> done) override {
        done(std::nullopt);
    }
};

class StandInBackdrops final : public BackdropMaking {
public:
    // The answer carries no value in its first place and the reason as a sentence in its second.
    void make(QRVNLiveModel::BuiltInBackdrop, std::function<void(BackdropMovie)> done) override {
        done({std::nullopt, "Moving backgrounds can't be made in this build."});
    }
};

class NoLinkMetadata final : public LinkMetadata {
public:
    void spotifyTitle(std::string, std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
};

// Holds the settings it was given unchanged for its whole life. The four hooks are dropped on
// arrival, so `start` and `stop` may come in any order, or repeatedly, without a callback.
class StandInMIDI final : public MIDIControl {
public:
    explicit StandInMIDI(QRVNLiveModel::MIDISettings settings) : settings_(std::move(settings)) {}
    const QRVNLiveModel::MIDISettings& settings() const override { return settings_; }
    // The empty list is a member because a reference is returned; a temporary would be gone before
    // the caller could read it.
    const std::vector<QRVNLiveModel::MIDISourceInfo>& sources() const override { return sources_; }
    void setHooks(std::function<void(const QRVNLiveModel::EngineCommand&)>, std::function<bool()>,
                  std::function<void(const QRVNLiveModel::MIDISettings&)>, std::function<void(const std::string&)>) override {}
    void start() override {}
    void stop() override {}

private:
    QRVNLiveModel::MIDISettings settings_;
    std::vector<QRVNLiveModel::MIDISourceInfo> sources_;
};

class NoMusic final : public MusicRemote {
public:
    std::optional<NowPlayingTrack> nowPlaying(QRVNLiveModel::StreamApp) override { return std::nullopt; }
};

// Every query describes the same idle state, also after `start`: no cue, no app, no status and not
// starting. A caller never sees a half-begun test.
class NoMusicTest final : public MusicTesting {
public:
    std::optional<UUID> cueID() const override { return std::nullopt; }
    std::optional<QRVNLiveModel::StreamApp> app() const override { return std::nullopt; }
    std::optional<NowPlayingTrack> status() const override { return std::nullopt; }
    std::string note() const override { return {}; }
    bool isStarting() const override { return false; }
    // The predicate passed last is not consulted, since nothing starts.
    void start(const UUID&, QRVNLiveModel::StreamApp, const QRVNLiveModel::StreamTrackCue&, std::function<bool()>) override {}
    void stop(const std::optional<UUID>&) override {}
    void cancelForLive(QRVNLiveModel::StreamApp) override {}
    // Nothing is registered, so the returned handle is null. Dropping or resetting a null shared
    // pointer does nothing.
    std::shared_ptr<void> observe(std::function<void()>) override { return nullptr; }
};

class NoAuditions final : public Auditions {
public:
    void stopAll() override {}
    void cancelForLive(QRVNLiveModel::StreamApp) override {}
};

// Answers every question as cancelled, so nothing is chosen behind the operator's back.
class CancellingPanels final : public Panels {
public:
    void chooseShowToOpen(std::function<void(std::optional<std::filesystem::path>)> done) override { done(std::nullopt); }
    void chooseSaveDestination(const std::filesystem::path&, const std::string&,
                               std::function<void(std::optional<std::filesystem::path>)> done) override {
        done(std::nullopt);
    }
    void chooseFolder(const std::string&, std::function<void(std::optional<std::filesystem::path>)> done) override {
        done(std::nullopt);
    }
    // Several files may be chosen here, so cancelling is expressed as an empty list instead of a
    // missing value.
    void chooseFiles(const std::string&, std::function<void(std::vector<std::filesystem::path>)> done) override { done({}); }
    void alert(const std::string&) override {}
    // Answers 0 at once, whatever strings are passed, and also when the list is empty.
    void report(const std::string&, const std::string&, const std::vector<std::string>&, std::function<void(int)> done) override {
        done(0);
    }
    // Answering false means that the action asked about is not confirmed.
    void confirm(const std::string&, const std::string&, const std::string&, std::function<void(bool)> done) override {
        done(false);
    }
};

// Visibility doesn't follow `open`: a window just opened is still reported as not visible.
class NoEditorWindows final : public EditorWindows {
public:
    void open(const UUID&) override {}
    void close(const UUID&) override {}
    bool isVisible(const UUID&) const override { return false; }
    void setTitle(const UUID&, const std::string&) override {}
};

class QuietDesktop final : public Desktop {
public:
    void beep() override {}
    void reveal(const std::vector<std::filesystem::path>&) override {}
    // No number is handed out, so there is nothing that `uninhibitSleep` would have to release.
    std::optional<std::uint32_t> inhibitSleep(const std::string&) override { return std::nullopt; }
    void uninhibitSleep(std::uint32_t) override {}
    bool startDetached(const std::filesystem::path&, const std::vector<std::string>&) override { return false; }
    // Returns to the caller with the application still running, so code after the call does
    // execute.
    void quitApplication() override {}
};

} // namespace

// The engine gets its own copies; later changes to the caller's objects reach it only through
// `apply` and `replacePackage`.
std::shared_ptr<ShowEngine> makeStandInEngine(const QRVNLiveModel::Show& show, const QRVNLiveModel::ShowPackage& package) {
    return std::make_shared<StandInEngine>(show, package);
}
std::shared_ptr<DisplayList> makeStandInDisplays() { return std::make_shared<NoDisplays>(); }
std::shared_ptr<NDIRuntime> makeStandInNDIRuntime() {
    // `status` is private in this local class but still callable, because access is checked
    // against the interface through which the object is used.
    class NoRuntime final : public NDIRuntime {
        NDIRuntimeState status() const override {
            return {false, "The NDI runtime is not installed. Local show playback is still available."};
        }
    };
    return std::make_shared<NoRuntime>();
}
std::shared_ptr<MediaImporting> makeStandInImporter() { return std::make_shared<StandInImporter>(); }
std::shared_ptr<WaveformReading> makeStandInWaveforms() { return std::make_shared<StandInWaveforms>(); }
std::shared_ptr<BackdropMaking> makeStandInBackdrops() { return std::make_shared<StandInBackdrops>(); }
std::shared_ptr<LinkMetadata> makeStandInLinkMetadata() { return std::make_shared<NoLinkMetadata>(); }
std::shared_ptr<MIDIControl> makeStandInMIDI(QRVNLiveModel::MIDISettings settings) {
    return std::make_shared<StandInMIDI>(std::move(settings));
}
// The result is empty whatever the settings and sources are, so a list built from it gains no
// rows.
std::vector<QRVNLiveModel::ReadyItem> standInMIDIReadyRows(const QRVNLiveModel::MIDISettings&,
                                                           const std::vector<QRVNLiveModel::MIDISourceInfo>&) {
    return {};
}
std::shared_ptr<MusicRemote> makeStandInMusicRemote() { return std::make_shared<NoMusic>(); }
std::shared_ptr<MusicTesting> makeStandInMusicTesting() { return std::make_shared<NoMusicTest>(); }
std::shared_ptr<Auditions> makeStandInAuditions() { return std::make_shared<NoAuditions>(); }
std::shared_ptr<Panels> makeStandInPanels() { return std::make_shared<CancellingPanels>(); }
std::shared_ptr<EditorWindows> makeStandInEditorWindows() { return std::make_shared<NoEditorWindows>(); }
std::shared_ptr<Desktop> makeStandInDesktop() { return std::make_shared<QuietDesktop>(); }

} // namespace QRVNLive

namespace QRVNLive {

namespace {

// No sound outputs known, a tone that reports it started and makes no sound, no applications.
class SilentSetup final : public SetupServices {
public:
    std::vector<SetupSoundOutput> soundOutputs() const override { return {}; }
    std::unique_ptr<TestTonePlaying> playTone(const std::vector<std::uint8_t>&, const std::optional<std::string>&,
                                              ToneStart& outcome) override {
        // The caller owns the returned object and gets a real one, not null, so it can call `stop`
        // as it would on a sounding tone.
        class Silent final : public TestTonePlaying {
        public:
            void stop() override {}
        };
        // The outcome travels through the reference parameter, beside the returned object; the two
        // have to agree, so success is paired with a non-null player.
        outcome = ToneStart::started;
        return std::make_unique<Silent>();
    }
    bool openMusicApp(QRVNLiveModel::StreamApp) override { return false; }
};

} // namespace

std::shared_ptr<SetupServices> makeStandInSetupServices() { return std::make_shared<SilentSetup>(); }

} // namespace QRVNLive
