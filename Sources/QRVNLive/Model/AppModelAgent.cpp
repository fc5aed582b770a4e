#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNLive/Services/DetachedProcess.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <atomic>
#include <utility>

#include <unistd.h>

namespace QRVNLive {

using QRVNLiveAgent::AgentFailure;
using QRVNLiveAgent::AgentHost;

const QRVNLiveModel::Show* AppModel::show() const { return show_ ? &*show_ : nullptr; }

std::optional<QRVNLiveModel::ShowPackage> AppModel::package() const { return package_; }

std::optional<QRVNLiveModel::EngineState> AppModel::engineState() const {
    return engine_ ? std::optional(engine_->state()) : std::nullopt;
}

std::set<QRVNLiveAgentKit::AgentTier> AppModel::allowedTiers() const {
    std::set<QRVNLiveAgentKit::AgentTier> tiers{QRVNLiveAgentKit::AgentTier::observe};
    if (agentMayRun_) {
        tiers.insert(QRVNLiveAgentKit::AgentTier::run);
    }
    if (agentMayEdit_) {
        tiers.insert(QRVNLiveAgentKit::AgentTier::edit);
    }
    return tiers;
}

std::optional<std::string> AppModel::agentEdit(const ShowEdit& edit) {
    auto refusal = editRefusal(edit);
    if (!refusal) {
        return std::nullopt;
    }
    return refusal->empty() ? std::string(AgentHost::refusedSentence) : *refusal;
}

void AppModel::agentPerform(const EngineCommand& command) { perform(command); }

std::optional<QRVNLiveModel::GoOutcome> AppModel::lastGoOutcome() const {
    return engine_ ? engine_->lastGoOutcome() : std::nullopt;
}

void AppModel::agentLock() { setLocked(true); }

void AppModel::agentNewShow(const std::string& title, QRVNLiveModel::ShowTemplate showTemplate) {
    // The open show is saved even when nothing changed: its package may be gone, and then the
    // new show would replace the only copy left.
    if (show_ && package_) {
        saveInPlaceForAgent();
    }
    const auto before = show_ ? std::optional(show_->id) : std::nullopt;
    const bool made = newShow(showTemplate, title);
    if (!made || !show_ || (before && show_->id == *before)) {
        throw AgentFailure(status_.empty() ? std::string(AgentHost::couldNotCreateSentence) : status_);
    }
}

void AppModel::agentOpenShow(const std::filesystem::path& url, OpenShowDone done) {
    beginOpenShow(url, [done = std::move(done)](const OpenOutcome& outcome) {
        done(outcome.kind == OpenOutcome::Case::opened ? std::nullopt : std::optional(outcome.sentence));
    });
}

void AppModel::agentSaveShow(const std::optional<std::filesystem::path>& to, SaveShowDone done) {
    if (!to && show_ && package_ && isScratch()) {
        done(std::string(AgentHost::neverSavedSentence));
        return;
    }
    if (!to && (!show_ || !package_)) {
        done(std::nullopt);
        return;
    }
    // The agent's answer waits at most the teardown limit for the write: on a share that stopped
    // answering it would never come, and every later request of that agent would wait behind it.
    // The write goes on on the save worker, and the history says how it ends.
    struct Answer {
        SaveShowDone done;
        bool given = false;
        std::optional<QRVNSupport::Executor::TimerID> limit;
    };
    auto answer = std::make_shared<Answer>();
    answer->done = std::move(done);
    std::weak_ptr<AppModel> weak = weak_from_this();
    SaveShowDone landed = [answer, weak](std::optional<std::string> failure) {
        const auto model = weak.lock();
        if (!answer->given) {
            answer->given = true;
            if (model && answer->limit) {
                model->services_.executor.cancel(*answer->limit);
            }
            answer->done(std::move(failure));
            return;
        }
        // The agent was told the save hadn't finished: this is where it is told how it ended.
        if (!model) {
            return;
        }
        if (failure) {
            const std::string line = failure->starts_with("Couldn't save: ") ? *failure : "Couldn't save: " + *failure;
            model->saveFailed(line);
            if (model->engine_) {
                model->engine_->warn("The save that hadn't finished in time failed. " + line);
            }
        } else if (model->engine_) {
            model->engine_->note("The save that hadn't finished in time has landed.");
        }
    };
    const auto posted = savesPosted_;
    // The agent hears of a failed save; the status line alone would let it think the show is safe.
    if (to) {
        saveAs(*to, std::move(landed));
    } else {
        saveInPlaceAside(std::move(landed));
    }
    if (answer->given || savesPosted_ == posted) {
        return;
    }
    const std::uint64_t save = savesPosted_;
    answer->limit = services_.executor.schedule(
        QRVNSupport::SerialQueue::teardownLimit(), [answer, weak, save] {
            const auto model = weak.lock();
            if (answer->given) {
                return;
            }
            answer->given = true;
            answer->limit.reset();
            if (model && model->savesEnded_->load() < save) {
                // Counted as a save that hangs: the next save, close or quit doesn't wait for it again.
                model->hungSave_ = std::max(model->hungSave_, save);
            }
            answer->done(std::string(agentSaveUnfinishedSentence));
        });
}

namespace {

// An agent's look at a path, shared by the looks worker and the executor's watch over it.
struct AgentLook {
    // Steps of this look once it runs; before that, of the agent's looks ahead of it.
    std::atomic<std::uint64_t> steps{0};
    std::atomic<bool> started{false};
};

// Steps of every agent look, so a look waiting its turn behind one that moves is waited for too.
std::atomic<std::uint64_t> agentLookSteps{0};

std::uint64_t stepsOf(const AgentLook& look) {
    return look.started.load() ? look.steps.load() : agentLookSteps.load();
}

// Answered once, by the look or by its silence; the executor's thread alone touches it.
struct LookAnswer {
    AgentHost::LookDone done;
    void give(std::optional<std::string> failure) {
        if (auto answer = std::exchange(done, nullptr)) {
            answer(std::move(failure));
        }
    }
    bool given() const { return !done; }
};

// Counts the look's steps every openStepLook; silent for openAnswerLimit, it is answered.
void watchLook(QRVNSupport::Executor& executor, std::weak_ptr<AppModel> weak, std::shared_ptr<LookAnswer> answer,
               std::shared_ptr<AgentLook> state, std::uint64_t steps, QRVNSupport::Duration quiet) {
    executor.schedule(AppModel::openStepLook, [&executor, weak, answer, state, steps, quiet] {
        if (answer->given() || !weak.lock()) {
            return;
        }
        if (const auto now = stepsOf(*state); now != steps) {
            watchLook(executor, weak, answer, state, now, QRVNSupport::Duration::zero());
            return;
        }
        if (quiet + AppModel::openStepLook < AppModel::openAnswerLimit) {
            watchLook(executor, weak, answer, state, steps, quiet + AppModel::openStepLook);
            return;
        }
        answer->give(std::string(AgentHost::lookNotAnsweredSentence));
    });
}

} // namespace

void AppModel::agentLookAside(std::function<void(const LookStep& step)> look, LookDone done) {
    auto answer = std::make_shared<LookAnswer>(LookAnswer{std::move(done)});
    auto state = std::make_shared<AgentLook>();
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto& executor = services_.executor;
    looksQueue_->post([look = std::move(look), answer, state, weak, &executor,
                       hold = QRVNSupport::expectPost(executor)]() mutable {
        state->started.store(true);
        const LookStep step = [state] {
            ++state->steps;
            ++agentLookSteps;
            // Slow but answering: the queue keeps it, and the looks behind it wait their turn.
            QRVNSupport::SerialQueue::advanced();
        };
        std::optional<std::string> failure;
        try {
            look(step);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "That place couldn't be looked at.";
        }
        step();
        // Dropped when the agent was already told that the path didn't answer: a look that lands
        // late never acts, on this show or any other.
        executor.post([weak, answer, failure = std::move(failure)]() mutable {
            if (weak.lock()) {
                answer->give(std::move(failure));
            }
        });
        hold.reset();
    });
    watchLook(executor, weak, answer, state, stepsOf(*state), QRVNSupport::Duration::zero());
}

void AppModel::saveInPlaceForAgent() {
    // The agent hears of a failed save; the status line alone would let it think the show is safe.
    finishRename();
    runPendingEdit();
    // A save holds every slide edit made so far, drawn.
    slideDrawing_->finish();
    cancelAutosave();
    try {
        saveInPlace();
    } catch (const std::exception& error) {
        saveFailed(std::string("Couldn't save: ") + error.what());
        throw AgentFailure(status_);
    }
    setDirty(false);
    setLastSaved(services_.wallClock.now());
}

bool AppModel::agentUndo() {
    if (!history_.canUndo()) {
        return false;
    }
    undo();
    return true;
}

bool AppModel::agentRedo() {
    if (!history_.canRedo()) {
        return false;
    }
    redo();
    return true;
}

std::vector<QRVNLiveModel::ReadyItem> AppModel::agentReadyItems() { return readyItems(); }

bool AppModel::agentReadyIsChecking() { return engine_ && engine_->readyIsChecking(); }

std::vector<QRVNLiveModel::DisplayInfo> AppModel::agentDisplays() { return services_.displays->availableDisplays(); }

void AppModel::agentNote(const std::string& text) {
    if (engine_) {
        engine_->note(text);
    }
}

std::optional<std::string> AppModel::agentPrepareQuit(QRVNLiveAgent::QuitMode) {
    agentQuitWarning_.reset();
    if (settleOpenShow()) {
        return std::nullopt;
    }
    if (saveHangs()) {
        // A save hangs on a disk that stopped answering: waiting longer saves nothing and nobody is
        // there to ask, so the quit goes on and the answer says what may be lost.
        agentQuitWarning_ = unsavedAtQuitSentence;
        return std::nullopt;
    }
    warnAgentQuitRefused();
    return status_.empty() ? std::string("Couldn't save the show, so Quorvane kept running.") : status_;
}

std::optional<std::string> AppModel::agentQuitWarning() const { return agentQuitWarning_; }

void AppModel::warnAgentQuitRefused() {
    // Nobody is there to answer whether to quit unsaved: the show stays open.
    const std::string warning = "An agent asked to quit, but the show couldn't be saved, so Quorvane kept running. " + status_;
    if (engine_) {
        engine_->warn(warning);
    }
}

bool AppModel::agentQuit(QRVNLiveAgent::QuitMode mode) {
    setSkipsQuitQuestion(true);
    if (!prepareToQuit()) {
        if (!saveHangs()) {
            warnAgentQuitRefused();
            setSkipsQuitQuestion(false);
            return false;
        }
        quitWithoutSaving(); // says that the last changes may not have been saved
    }
    if (mode == QRVNLiveAgent::QuitMode::restart) {
        if (const auto executable = QRVNSupport::StandardFolders::executableFile()) {
            const auto command = restartCommand(static_cast<int>(::getpid()), *executable,
                                                package_ ? std::optional(package_->url) : std::nullopt);
            services_.desktop->startDetached(command.program, command.arguments);
        }
    }
    services_.desktop->quitApplication();
    return true;
}

} // namespace QRVNLive
