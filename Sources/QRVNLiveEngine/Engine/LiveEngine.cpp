/*
 * Builds and tears down the engine, keeps its tick going and holds the small helpers that the rest
 * of the class calls. Construction fills in default backdrop and card makers, picks the first Next
 * cue, hooks up the outputs, publishes once and then starts the tick, which re-arms itself until
 * shutdown or destruction. Delayed work goes through after() and runTask(), which look up engine
 * and run again when the wait ends. The state, surface and package setters emit their signal only
 * when something changed, while log() merely records, so callers refresh to make an entry visible.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include "QRVNLiveEngine/Threads/QueuedCall.hpp"
#include "QRVNShowStage/BackdropLoops.hpp"
#include "QRVNShowStage/TextCards.hpp"

#include <QPointer>

#include <algorithm>

namespace QRVNLiveEngine {

using QRVNLiveModel::HistoryEntry;

namespace {
constexpr double tickSeconds = 0.1;
} // namespace

// Made once per process on first use, so every engine shares the same random ID and it differs
// from one launch to the next.
const QRVNSupport::UUID& LiveEngine::talkOverID() {
    static const UUID id = UUID::random();
    return id;
}

LiveEngine::LiveEngine(QRVNLiveModel::Show show, QRVNLiveModel::ShowPackage package,
                       std::shared_ptr<OutputManaging> outputs, bool controlsMusicApps, LiveEngineServices services)
    : executor_(services.executor), wallClock_(services.wallClock), calendar_(services.calendar),
      media_(std::move(services.media)), streamRemote_(std::move(services.stream)),
      network_(std::move(services.network)), show_(std::move(show)), package_(std::move(package)),
      outputs_(std::move(outputs)), controlsMusicApps_(controlsMusicApps),
      decoder_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.decode")) {
    audienceScene_.destinationID = QRVNShowStage::VisualStack::audienceID();

    backdropReadyURL = [](QRVNLiveModel::BuiltInBackdrop backdrop) -> std::optional<std::filesystem::path> {
        const auto folder = QRVNShowStage::BackdropLoops::folder();
        if (QRVNShowStage::BackdropLoops::isReady(backdrop, folder)) {
            return QRVNShowStage::BackdropLoops::url(backdrop, folder);
        }
        return std::nullopt;
    };
    renderBackdropLoop = [](QRVNLiveModel::BuiltInBackdrop backdrop, const QRVNSupport::CancellationToken& cancel) {
        return QRVNShowStage::BackdropLoops::make(backdrop, QRVNShowStage::BackdropLoops::folder(), 1280, 720, 10, 30,
                                                  cancel);
    };
    // Rendering blocks for seconds: it runs on a worker of the engine's own, which the engine's
    // end cancels (within a frame) and joins.
    prepareBackdropLoop = [this](QRVNLiveModel::BuiltInBackdrop backdrop,
                                 std::function<void(std::optional<std::filesystem::path>)> done) {
        if (!loops_.queue) {
            loops_.queue = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.loops");
        }
        // The job takes copies of the renderer, the token and the return path instead of the
        // engine, because it runs on the worker thread. A renderer replaced later affects only
        // jobs posted after that.
        loops_.queue->post([back = loops_.back.handle(), render = renderBackdropLoop, cancel = loops_.cancel.token(),
                            backdrop, done = std::move(done)]() mutable {
            if (cancel.isCancelled()) {
                return;
            }
            std::optional<std::filesystem::path> made;
            // A render that throws leaves `made` empty, so `done` still runs and learns that there
            // is no loop.
            try {
                made = render(backdrop, cancel);
            } catch (const std::exception&) {
            }
            if (!cancel.isCancelled()) {
                back.post([done = std::move(done), made] { done(made); });
            }
        });
    };

    makeHoldingCard = [](const std::string& title, const std::string& subtitle) {
        return QRVNShowStage::TextCards::holding(QString::fromStdString(title), QString::fromStdString(subtitle));
    };
    state_.nextCueID = firstManualCue(std::nullopt);
    // Kept as read in the file: held to 0 … 1 here, as every level the operator sets is.
    const double houseLevel = show_.audio.houseLevel;
    // NaN needs its own test because std::clamp would hand it back unchanged: 1.4 becomes 1, -0.2
    // becomes 0, and NaN becomes 0.
    state_.masterLevel = std::isnan(houseLevel) ? 0 : std::clamp(houseLevel, 0.0, 1.0);
    // The outputs are shared and may outlive the engine, so the handler holds it weakly. It is set
    // before configure() so that a change reported during that call is heard.
    outputs_->setOnHealthChange([self = QPointer<LiveEngine>(this)](const std::vector<QRVNLiveModel::OutputHealth>& health) {
        if (self) {
            self->healthChanged(health);
        }
    });
    outputs_->configure(show_.outputs);
    publish();
    scheduleTick();
}

LiveEngine::~LiveEngine() {
    *alive_ = false;
    // Whoever copied the flag now reads false, and whoever holds it weakly finds it expired.
    alive_.reset();
    if (tickTask_) {
        tickTask_->cancel();
    }
    if (outputs_) {
        outputs_->setOnHealthChange({});
    }
    // Waits a short time at most: decoding work holds only its own copies, the engine weakly and
    // the application's executor, so a worker stuck in a read is left to end on its own.
    decoder_.reset();
}

// Each tick is a one-shot timer armed after the previous tick has returned, so ticks can't overlap
// and a slow one delays the next instead of piling up.
void LiveEngine::scheduleTick() {
    tickTask_ = EngineTask::after(executor_, tickSeconds, [self = QPointer<LiveEngine>(this)] {
        if (!self || self->shutDown_) {
            return;
        }
        self->tick();
        // Checked a second time because the tick itself may have shut down or destroyed the
        // engine.
        if (self && !self->shutDown_) {
            self->scheduleTick();
        }
    });
}

void LiveEngine::shutdown() {
    if (tickTask_) {
        tickTask_->cancel();
    }
    if (panicTask_) {
        panicTask_->cancel();
    }
    stopEverything(0);
    for (auto& [cueID, prepared] : prepared_) {
        releasePrepared(*prepared);
    }
    prepared_.clear();
    outputs_->closeAll();
    // When shutdown is called from inside a tick, cancelling that already running task has no
    // effect; this flag is what keeps it from re-arming.
    shutDown_ = true;
}

void LiveEngine::replacePackage(QRVNLiveModel::ShowPackage package) {
    if (package == package_) {
        return;
    }
    package_ = std::move(package);
    // Pictures are cached by name, and the same name may mean another picture in the new package.
    // The byte count must be reset together with the cache.
    imageCache_.clear();
    imageCacheBytes_ = 0;
    emit packageChanged();
}

void LiveEngine::log(HistoryEntry::Kind kind, std::string text) {
    history_.emplace_back(kind, std::move(text), wallNow());
    if (history_.size() > historyLimit) {
        // Drops the oldest entries from the front: with a limit of 400, the 401st entry removes
        // one.
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - historyLimit));
    }
}

void LiveEngine::note(const std::string& text) {
    log(HistoryEntry::Kind::agent, text);
    refresh();
}

void LiveEngine::warn(const std::string& text) {
    log(HistoryEntry::Kind::warning, text);
    refresh();
}

void LiveEngine::setState(QRVNLiveModel::EngineState state) {
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    emit stateChanged();
}

void LiveEngine::setSurfaces(VideoPlayerMap surfaces) {
    if (surfaces == surfaces_) {
        return;
    }
    surfaces_ = std::move(surfaces);
    emit surfacesChanged();
}

void LiveEngine::removeSurface(const UUID& surfaceID) {
    if (surfaces_.erase(surfaceID) > 0) {
        emit surfacesChanged();
    }
}

// Compares the object as well as the ID, so a different run stored under the same ID doesn't
// count.
bool LiveEngine::isRegistered(const Run& run) const {
    const auto found = runs_.find(run.id);
    return found != runs_.end() && found->second.get() == &run;
}

EngineTask LiveEngine::after(double seconds, std::function<void()> body) {
    return EngineTask::after(executor_, seconds, std::move(body));
}

// A waiting task doesn't keep its run alive. Once the wait ends, the locked pointer holds the run
// until `body` returns, even if `body` removes it from the table.
EngineTask LiveEngine::runTask(const RunPtr& run, double seconds, std::function<void(LiveEngine&, const RunPtr&)> body) {
    return after(seconds, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), body = std::move(body)] {
        const RunPtr run = weakRun.lock();
        if (!self || !run || !self->isRegistered(*run)) {
            return;
        }
        body(*self, run);
    });
}

// Follows runOrder_ and skips IDs that have left runs_. The result is a copy, so a caller may end
// runs while looping over it.
std::vector<LiveEngine::RunPtr> LiveEngine::activeRuns() const {
    std::vector<RunPtr> active;
    active.reserve(runOrder_.size());
    for (const UUID& id : runOrder_) {
        if (const auto found = runs_.find(id); found != runs_.end()) {
            active.push_back(found->second);
        }
    }
    return active;
}

LiveEngine::RunPtr LiveEngine::run(const UUID& runID) const {
    const auto found = runs_.find(runID);
    return found == runs_.end() ? nullptr : found->second;
}

// Looks past `after` for an enabled manual cue, then settles for any enabled one. With A manual, B
// an enabled follower and C disabled, the answer after A is B. An unknown `after` searches from
// the top; after the last cue there is none.
std::optional<QRVNSupport::UUID> LiveEngine::firstManualCue(std::optional<UUID> after) const {
    const std::vector<const QRVNLiveModel::Cue*> cues = show_.allCues();
    std::size_t start = 0;
    if (after) {
        const auto found = std::ranges::find_if(cues, [&](const QRVNLiveModel::Cue* cue) { return cue->id == *after; });
        if (found != cues.end()) {
            start = static_cast<std::size_t>(found - cues.begin()) + 1;
        }
    }
    for (std::size_t index = start; index < cues.size(); ++index) {
        if (cues[index]->isEnabled && show_.effectiveFollow(*cues[index]) == QRVNLiveModel::Follow::manual) {
            return cues[index]->id;
        }
    }
    for (std::size_t index = start; index < cues.size(); ++index) {
        if (cues[index]->isEnabled) {
            return cues[index]->id;
        }
    }
    return std::nullopt;
}

// Compares with the outputs in the current state, so this must happen before refresh(). Only a
// change from connected to disconnected is logged, matched by name; an output not listed as
// connected before adds no line.
void LiveEngine::healthChanged(const std::vector<QRVNLiveModel::OutputHealth>& health) {
    std::set<std::string> connected;
    for (const auto& output : state_.outputs) {
        if (output.isConnected) {
            connected.insert(output.name);
        }
    }
    for (const auto& output : health) {
        if (!output.isConnected && connected.contains(output.name)) {
            log(HistoryEntry::Kind::warning, output.name + " disconnected");
        }
    }
    refresh();
}

} // namespace QRVNLiveEngine
