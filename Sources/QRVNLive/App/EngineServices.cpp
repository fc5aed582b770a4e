/*
 * Puts a LiveEngine, its OutputManager and a ReadyMonitor behind the interfaces the model talks
 * to, a fresh set for each loaded show, over media, network and music parts that the sets share.
 * Commands and edits pass down through the adapter to the engine. The engine's state changes come
 * back up as a signal, which first brings the ready check up to date and then calls the model's
 * listener. Shared parts can outlive an engine, so the music remote's way back to it is held
 * weakly.
 */
#include "QRVNLive/App/EngineServices.hpp"

#include "QRVNLive/App/RailOutputServices.hpp"
#include "QRVNLive/Services/AudienceLayers.hpp"
#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Inputs/NDINetworkInput.hpp"
#include "QRVNLiveEngine/Music/MPRISPlayer.hpp"
#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNLiveEngine/Music/ProviderPreviewSession.hpp"
#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"
#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNLiveEngine/Playback/LocalMediaFactory.hpp"
#include "QRVNLiveEngine/Preview/MediaPreviewPlayer.hpp"
#include "QRVNLiveEngine/Preview/SystemPreviewPlatform.hpp"
#include "QRVNLiveEngine/Ready/ReadyCheck.hpp"
#include "QRVNLiveEngine/Ready/ReadyMachine.hpp"
#include "QRVNLiveEngine/Ready/ReadyMonitor.hpp"

#include <QPointer>

#include <algorithm>

namespace QRVNLive {

namespace {

using namespace QRVNLiveEngine;

// Owns one show's engine and joins its state to the ready list. The rows come from two places: the
// monitor, which follows show, package and output health, and levelItems_, worked out here from
// mute and master level. A change in either calls the same ready listener.
class LiveEngineAdapter final : public ShowEngine, public AudienceLayers {
public:
    LiveEngineAdapter(std::unique_ptr<LiveEngine> engine, std::shared_ptr<OutputManager> outputs,
                      std::unique_ptr<ReadyMonitor> ready)
        : engine_(std::move(engine)), outputs_(std::move(outputs)), rail_(makeRailOutputs(*engine_, *outputs_)),
          ready_(std::move(ready)) {
        // The check follows before the listener runs, so a listener that reads the ready list
        // finds the level row that goes with the new state. The engine is the connection's
        // context, so Qt drops the connection when the engine is destroyed.
        QObject::connect(engine_.get(), &LiveEngine::stateChanged, engine_.get(), [this] {
            followReady();
            if (listener_) {
                listener_();
            }
        });
        QObject::connect(ready_.get(), &ReadyMonitor::changed, ready_.get(), [this] { readyChanged(); });
        // A file a cue couldn't read is looked at again, so the check says why.
        QObject::connect(engine_.get(), &LiveEngine::mediaFileUnreadable, ready_.get(),
                         [this](const std::string& name) { ready_->lookAgain(name); });
        // No listener is set yet: this first pass gives the monitor its show and fills the level
        // row without telling anyone.
        followReady();
    }
    ~LiveEngineAdapter() override { shutdown(); }
    void perform(const QRVNLiveModel::EngineCommand& command) override { engine_->perform(command); }
    // The engine takes the edit first, because followReady reads the show back from the engine,
    // not from the argument here.
    void apply(const QRVNLiveModel::Show& show, const std::set<UUID>& touched) override {
        engine_->apply(show, touched);
        followReady();
    }
    void replacePackage(const QRVNLiveModel::ShowPackage& package) override {
        engine_->replacePackage(package);
        followReady();
    }
    // May be called more than once, and the destructor calls it again; the engine is shut down the
    // first time alone.
    void shutdown() override {
        // Both listeners go before the engine stops, so state changes it signals on the way down
        // don't reach the model.
        listener_ = nullptr;
        readyListener_ = nullptr;
        if (!shutDown_) {
            // Set before the engine is told, so a stateChanged sent from inside its shutdown finds
            // followReady closed and the monitor isn't given a show that is ending.
            shutDown_ = true;
            engine_->shutdown();
        }
    }
    const QRVNLiveModel::EngineState& state() const override { return engine_->state(); }
    void setStateListener(std::function<void()> listener) override { listener_ = std::move(listener); }
    // The show as the engine plays it, the outputs' last health, then the house level's row.
    std::vector<QRVNLiveModel::ReadyItem> readyItems() const override { return withLevel(ready_->items()); }
    // The monitor's part is its last result, while the level row is the one kept current by
    // followReady.
    std::vector<QRVNLiveModel::ReadyItem> lastReadyItems() const override { return withLevel(ready_->lastItems()); }
    bool readyIsChecking() const override { return ready_->isChecking(); }
    void setReadyListener(std::function<void()> listener) override { readyListener_ = std::move(listener); }
    void recheckReady() override { ready_->recheck(); }
    void note(const std::string& text) override { engine_->note(text); }
    void warn(const std::string& text) override { engine_->warn(text); }
    LiveOutputs* outputs() override { return rail_.get(); }
    void setSelectedCue(std::optional<UUID> cueID) override { engine_->setSelectedCue(cueID); }
    std::optional<QRVNLiveModel::GoOutcome> lastGoOutcome() const override { return engine_->lastGoOutcome(); }
    bool showsBackgroundLayer() const override {
        // The kind is the second half of each entry; with no layers the answer is false.
        const auto& kinds = engine_->audienceLayerKinds();
        return std::any_of(kinds.begin(), kinds.end(),
                           [](const auto& entry) { return entry.second == QRVNLiveModel::LayerKind::background; });
    }

    LiveEngine& engine() { return *engine_; }

private:
    // A publish costs the check only comparisons: the monitor works the list out again when the
    // show, package or outputs' health differ, and the level's row is a function of two values.
    void followReady() {
        if (shutDown_) {
            return;
        }
        const auto& state = engine_->state();
        ready_->follow(engine_->show(), engine_->package(), state.outputs);
        auto level = ReadyCheck::levelItems(state.isMuted, state.masterLevel);
        // The row is stored before the listener is called, so a listener that asks for the list at
        // once gets the new one. If muting changes the row, one notice goes out from here; a cue
        // that starts with mute and level as they were gives equal rows and no notice.
        if (level != levelItems_) {
            levelItems_ = std::move(level);
            readyChanged();
        }
    }
    void readyChanged() {
        if (readyListener_) {
            readyListener_();
        }
    }
    // Takes the list by value, so the level rows are added at the end of a copy and the monitor's
    // own list stays as it was.
    std::vector<QRVNLiveModel::ReadyItem> withLevel(std::vector<QRVNLiveModel::ReadyItem> items) const {
        items.insert(items.end(), levelItems_.begin(), levelItems_.end());
        return items;
    }

    // The order of these members matters: rail_ is built from *engine_ and *outputs_, so both must
    // be declared before it. Destruction runs the other way and takes the monitor and the rail
    // while this object still holds the engine and outputs.
    std::unique_ptr<LiveEngine> engine_;
    std::shared_ptr<OutputManager> outputs_;
    std::unique_ptr<LiveOutputs> rail_;
    std::unique_ptr<ReadyMonitor> ready_;
    std::vector<QRVNLiveModel::ReadyItem> levelItems_;
    std::function<void()> listener_;
    std::function<void()> readyListener_;
    bool shutDown_ = false;
};

} // namespace

// The library player works on *platform_, so platform_ has to be declared before it: built first,
// destroyed last.
AppAuditions::AppAuditions(QRVNSupport::Executor& executor, std::shared_ptr<MusicApplicationRemote> music)
    : platform_(std::make_unique<SystemPreviewPlatform>(executor)),
      library_(std::make_unique<MediaPreviewPlayer>(executor, *platform_)),
      musicTest_(std::make_unique<ProviderPreviewSession>(executor, std::move(music))) {}

// Defined here, where the preview classes are complete; the header declares them by name alone,
// and unique_ptr needs the whole type to delete one.
AppAuditions::~AppAuditions() = default;

void AppAuditions::stopAll() {
    library_->stop();
    musicTest_->stop(std::nullopt);
}

// Reaches the music test alone; a library preview isn't touched.
void AppAuditions::cancelForLive(QRVNLiveModel::StreamApp app) { musicTest_->cancelForLive(app); }

EngineParts makeEngineParts(QRVNSupport::Executor& executor) {
    EngineParts parts;
    parts.media = std::make_shared<LocalMediaFactory>(executor);
    parts.network = std::make_shared<NDINetworkInputFactory>(executor);
    // Music never runs on this computer, so Spotify is the only player.
    parts.music = MusicApplicationRemote::make(executor, {MPRISPlayer::spotify(), nullptr});
    // The auditions get the very remote the engines use, so it must be made before them.
    parts.auditions = std::make_shared<AppAuditions>(executor, parts.music);
    parts.readyMachine = std::make_shared<SystemReadyMachine>();
    parts.readyQueue = std::make_shared<QRVNSupport::SerialQueue>(
        "qrvn.live.ready", QRVNSupport::SerialQueue::StuckWork::givenUp); // a dead show holds no other show's check
    return parts;
}

// The returned factory holds references to the executor, clock and calendar, which must outlive it
// and what it builds. The parts are shared pointers copied into it, so it keeps those alive
// itself.
EngineFactory makeLiveEngineFactory(QRVNSupport::Executor& executor, const QRVNSupport::WallClock& wallClock,
                                    const QRVNSupport::Calendar& calendar, EngineParts parts, OutputWindows windows) {
    return [&executor, &wallClock, &calendar, parts, windows](const QRVNLiveModel::Show& show,
                                                              const QRVNLiveModel::ShowPackage& package,
                                                              bool controlsMusicApps) -> std::shared_ptr<ShowEngine> {
        auto outputs = std::make_shared<OutputManager>(
            executor, windows == OutputWindows::open ? OutputManager::Windows::open : OutputManager::Windows::never);
        // Set before the engine is built, since building it configures the outputs, and a network
        // feed in the show may need its sender then.
        outputs->setMakeFeedSender([&executor](const QRVNLiveModel::NetworkFeed& feed) -> std::shared_ptr<FeedSender> {
            return std::make_shared<NDIFeedSender>(feed, executor);
        });
        LiveEngineServices services{executor, wallClock, calendar, parts.media, parts.music, parts.network};
        // The engine configures the outputs from the show itself.
        auto machine = parts.readyMachine ? parts.readyMachine : std::make_shared<SystemReadyMachine>();
        auto adapter = std::make_shared<LiveEngineAdapter>(
            std::make_unique<LiveEngine>(show, package, outputs, controlsMusicApps, services), outputs,
            std::make_unique<ReadyMonitor>(executor, std::move(machine), parts.readyQueue));
        auto& engine = adapter->engine();
        if (parts.auditions) {
            // Held weakly, so an engine's callback doesn't keep the previews alive; once they are
            // gone there is nothing to cancel.
            engine.onProviderWillStart = [auditions = std::weak_ptr<Auditions>(parts.auditions)](StreamApp app) {
                if (auto held = auditions.lock()) {
                    held->cancelForLive(app);
                }
            };
        }
        // The remote is the process's; its sentences go to the history of the engine that plays now.
        if (parts.music) {
            // Each new engine replaces the handler: after show A and then show B are loaded,
            // sentences go to B. The QPointer turns null when its engine is destroyed, and a
            // sentence that arrives later is dropped.
            parts.music->setNoteHandler([engine = QPointer<LiveEngine>(&engine)](std::string text) {
                if (engine) {
                    engine->warn(text);
                }
            });
        }
        return adapter;
    };
}

// Hands out the check's own function, so the MIDI rows need neither an engine nor a monitor.
MIDIReadyRows makeMIDIReadyRows() { return &ReadyCheck::midiItems; }

std::vector<QRVNLiveModel::DisplayInfo> OutputDisplays::availableDisplays() const {
    return QRVNLiveEngine::OutputManager::availableDisplays();
}

} // namespace QRVNLive
