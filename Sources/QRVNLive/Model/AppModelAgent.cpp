#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLive/Model/SlideDrawing.hpp"
#include "QRVNSupport/FileSteps.hpp"

#include "QRVNLive/Services/DetachedProcess.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Silence.hpp"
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
    std::optional<std::string> failure = std::string(AgentHost::couldNotCreateSentence);
    bool answered = false;
    auto asking = std::make_shared<bool>(true);
    agentNewShowAside(title, showTemplate, [asking, &failure, &answered](std::optional<std::string> refused) {
        if (*asking) {
            failure = std::move(refused);
            answered = true;
        }
    });
    *asking = false;
    if (!answered) {
        // Made once the open show's save lands; nobody waits for it here.
        return;
    }
    if (failure) {
        throw AgentFailure(*failure);
    }
}

void AppModel::agentNewShowAside(const std::string& title, QRVNLiveModel::ShowTemplate showTemplate, NewShowDone done) {
    const auto before = show_ ? std::optional(show_->id) : std::nullopt;
    std::weak_ptr<AppModel> weak = weak_from_this();
    struct Made {
        bool ok = false;
        // Answered before the open show's save landed: the new show is never made later.
        bool answered = false;
    };
    auto result = std::make_shared<Made>();
    auto answer = [result, done](std::optional<std::string> failure) {
        if (!std::exchange(result->answered, true)) {
            done(std::move(failure));
        }
    };
    // The open show is saved even when nothing changed: its package may be gone, and then the
    // new show would replace the only copy left. It is written on the save worker, behind the
    // saves before it, and the new show is made once it landed.
    auto made = [weak, before, answer](bool ran) {
        const auto model = weak.lock();
        if (!model) {
            answer(std::string(AgentHost::couldNotCreateSentence));
            return;
        }
        if (!ran || !model->show_ || (before && model->show_->id == *before)) {
            answer(model->status_.empty() ? std::string(AgentHost::couldNotCreateSentence) : model->status_);
            return;
        }
        answer(std::nullopt);
    };
    afterSettling(
        [weak, title, showTemplate, result] {
            const auto model = weak.lock();
            if (model && !result->answered) {
                result->ok = model->makeNewShow(showTemplate, title);
            }
        },
        [made, result](bool ran) { made(ran && result->ok); }, show_ && package_);
    if (result->answered) {
        return;
    }
    // A save that answers no call for the agent's limit is said where it stands; the agent's later
    // requests would otherwise wait behind it.
    afterSaves([] {}, {},
               [weak, answer, result](QRVNSupport::Duration silence) {
                   const auto model = weak.lock();
                   if (!model || result->answered || silence < QRVNSupport::Limits::agentSaveAnswer) {
                       return;
                   }
                   answer(saveNotLandedSentence(model->saveDiskName(), silence,
                                                "No new show was made, as the open show isn't saved yet"));
               });
}

void AppModel::agentOpenShow(const std::filesystem::path& url, OpenShowDone done) {
    agentOpenShowWatched(url, std::move(done), {});
}

void AppModel::agentOpenShowWatched(const std::filesystem::path& url, OpenShowDone done,
                                    OpenShowMoved moved) {
    // While saves hold for another application's save, the open show's own path is read again, as
    // the operator's Keep Theirs and Reopen does; otherwise the show open is the newest there.
    const auto spelled = [](const std::filesystem::path& path) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(path, error);
        auto normal = (error ? path : absolute).lexically_normal();
        return normal.has_filename() ? normal : normal.parent_path();
    };
    if (show_ && package_ && saves_->held() && spelled(package_->url) == spelled(url)) {
        // The changes held here go to a kept copy first, offered at the next start: read again,
        // the show is what the folder holds, and nothing made here is lost.
        if (saves_->changes() && !keptCopyHoldsEveryEdit()) {
            keepOnThisComputer();
            auto quiet =
                std::make_shared<QRVNSupport::Silence>(services_.executor.clock(), kept_->queue().steps());
            whenKept(std::move(quiet),
                     [weak = weak_from_this(), url, done = std::move(done),
                      moved = std::move(moved)](std::optional<std::string> refusal) mutable {
                         const auto model = weak.lock();
                         if (!model) {
                             return;
                         }
                         if (refusal) {
                             done(std::move(refusal));
                             return;
                         }
                         model->agentOpenShowWatched(url, std::move(done), std::move(moved));
                     });
            return;
        }
        const bool keptHere = saves_->changes();
        const std::string title(show_->title);
        leaveKeptCopy();
        reopenTheirs(
            [weak = weak_from_this(), keptHere, title, done = std::move(done)](const OpenOutcome& outcome) {
                const auto model = weak.lock();
                if (model && keptHere && outcome.kind == OpenOutcome::Case::opened) {
                    model->agentOpenNote_ =
                        "Read again as its folder holds it. The changes made here to \u201C" + title +
                        "\u201D are kept on this computer, offered when Quorvane starts again.";
                }
                done(outcome.failure());
            });
        return;
    }
    // The open show with nothing waiting to be saved is read again where its folder holds another
    // show.json than the one this application last read or wrote (a sync brought another's save);
    // the same bytes leave the show, and what plays, as it is.
    const auto unlanded = this->unlanded();
    if (show_ && package_ && !isScratch() && !unlanded.changes && !unlanded.autosaveDue && !unlanded.saving &&
        !unlanded.words && !unlanded.importing && spelled(package_->url) == spelled(url)) {
        // As any open, it supersedes one still being read.
        supersedeOpening();
        // Answered by the look, or once the folder was silent for the open's own limit.
        auto same = std::make_shared<bool>(false);
        lookAside(
            package_->url,
            [package = *package_, same](const LookStep& step) {
                std::string bytes;
                const int failed =
                    QRVNSupport::readRegularFile(package.url / std::string(ShowPackage::documentName),
                                                 ShowPackage::documentSizeLimit, bytes, step);
                *same = failed == 0 && QRVNLiveModel::KeptCopies::digestOf(bytes) == package.knownDigest();
            },
            [weak = weak_from_this(), same, url, done = std::move(done),
             moved = std::move(moved)](std::optional<std::string> failure) mutable {
                const auto model = weak.lock();
                if (!model) {
                    return;
                }
                if (failure) {
                    done(std::move(failure));
                    return;
                }
                if (*same || model->saves_->changes() || !model->package_) {
                    done(std::nullopt);
                    return;
                }
                {
                    std::lock_guard lock(model->openPlace_->mutex);
                    model->openPlace_->place.reset();
                }
                model->beginOpenShow(
                    url, [done = std::move(done)](const OpenOutcome& outcome) { done(outcome.failure()); },
                    std::move(moved), true);
            },
            openNotAnsweredSentence);
        return;
    }
    beginOpenShow(
        url, [done = std::move(done)](const OpenOutcome& outcome) { done(outcome.failure()); },
        std::move(moved));
}

void AppModel::whenKept(std::shared_ptr<QRVNSupport::Silence> quiet,
                        std::function<void(std::optional<std::string>)> done) {
    if (!show_ || !saves_->changes() || keptCopyHoldsEveryEdit()) {
        done(std::nullopt);
        return;
    }
    if (const auto lost = unkeptReason()) {
        done("The show wasn't read again: " + *lost);
        return;
    }
    // The copy goes to this computer's own disk: it lands while its worker moves, or its failure is told.
    if (quiet->after(kept_->queue().steps()) >= QRVNSupport::Limits::file) {
        done(std::string(
            "The show wasn't read again: the changes made here aren't kept on this computer yet."));
        return;
    }
    keepOnThisComputer();
    // Looked at again once the copy on its way answers, or at the next look for its silence,
    // whichever comes first: the other finds it answered.
    auto waiting = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
    const auto again = [weak = weak_from_this(), quiet, waiting] {
        const auto model = weak.lock();
        if (!model || !*waiting) {
            return;
        }
        model->whenKept(quiet, std::exchange(*waiting, {}));
    };
    kept_->whenAnswered(again);
    services_.executor.schedule(QRVNSupport::Limits::fileLook, again);
}

void AppModel::agentSaveShow(const std::optional<std::filesystem::path>& to, SaveShowDone done) {
    agentSaveShowWatched(to, std::move(done), {}, {});
}

void AppModel::agentSaveShowWatched(const std::optional<std::filesystem::path>& to, SaveShowDone done,
                                    SaveShowMoved moved, SaveShowUnlanded unlanded) {
    if (!to && show_ && package_ && isScratch()) {
        done(std::string(AgentHost::neverSavedSentence));
        return;
    }
    if (!to && (!show_ || !package_)) {
        done(std::nullopt);
        return;
    }
    // The agent's answer waits for the write while it moves, however long that takes. Once the
    // write answered no call for a while it is told where the save stands, as every later request
    // of that agent would wait behind it; the write goes on, and the history says how it ends.
    auto answer = std::make_shared<SaveShowDone>(std::move(done));
    if (!unlanded) {
        unlanded = [answer](SaveUnlanded where) { (*answer)(std::move(where.sentence)); };
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    SaveDone late = [weak, elsewhere = to.has_value()](std::optional<std::string> failure) {
        const auto model = weak.lock();
        if (!model) {
            return;
        }
        if (failure) {
            const std::string line = failure->starts_with("Couldn't save: ") ? *failure : "Couldn't save: " + *failure;
            // A save in place has said its failure already, with its next try.
            if (elsewhere) {
                model->setStatus(line);
            }
            if (model->engine_) {
                model->engine_->warn("The save the agent was told is still going failed. " + line);
            }
        } else if (model->engine_) {
            model->engine_->note("The save the agent was told is still going has landed.");
        }
    };
    // The agent hears of a failed save; the status line alone would let it think the show is safe.
    waitForSave(
        [this, to](SaveDone landed) {
            if (to) {
                saveAs(*to, std::move(landed));
            } else {
                saveInPlaceAside(std::move(landed));
            }
        },
        [answer](std::optional<std::string> failure) { (*answer)(std::move(failure)); }, std::move(unlanded),
        std::move(late), std::move(moved));
}

namespace {

// A look at a path, shared by the looks worker and the executor's watch over it.
struct AsideLook {
    // Steps of this look once it runs; before that, of the looks ahead of it on its disk.
    std::atomic<std::uint64_t> steps{0};
    std::atomic<bool> started{false};
    // Answered that it didn't answer before it started: it never starts.
    std::atomic<bool> givenUp{false};
};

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

// Reads the look's steps every openStepLook (before it starts, `queued`'s: those of the looks
// ahead of it, called only while the model lives); silent for openAnswerLimit, it is answered.
void watchLook(QRVNSupport::Executor& executor, std::weak_ptr<AppModel> weak,
               std::shared_ptr<LookAnswer> answer, std::shared_ptr<AsideLook> state,
               std::function<std::uint64_t()> queued, std::shared_ptr<QRVNSupport::Silence> silence,
               std::string silentSentence) {
    executor.schedule(AppModel::openStepLook, [&executor, weak, answer, state, queued, silence,
                                               silentSentence = std::move(silentSentence)]() mutable {
        if (answer->given() || !weak.lock()) {
            return;
        }
        const auto steps = state->started.load() ? state->steps.load() : queued();
        if (silence->after(steps) < AppModel::openAnswerLimit) {
            watchLook(executor, weak, answer, state, queued, silence, std::move(silentSentence));
            return;
        }
        state->givenUp.store(true);
        answer->give(std::move(silentSentence));
    });
}

} // namespace

void AppModel::agentLookAside(const std::filesystem::path& place, std::function<void(const LookStep& step)> look,
                              LookDone done) {
    lookAside(place, std::move(look), std::move(done), AgentHost::lookNotAnsweredSentence);
}

void AppModel::lookAside(const std::filesystem::path& place, std::function<void(const LookStep& step)> look,
                         LookDone done, std::string silentSentence) {
    auto answer = std::make_shared<LookAnswer>(LookAnswer{std::move(done)});
    auto state = std::make_shared<AsideLook>();
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto& executor = services_.executor;
    // The place's disk alone: a look at a healthy folder never waits behind a dead share's.
    looksQueue_->post(place, [look = std::move(look), answer, state, weak, &executor,
                              hold = QRVNSupport::expectPost(executor)]() mutable {
        // Already answered that it didn't answer: it must not act now.
        if (state->givenUp.load()) {
            hold.reset();
            return;
        }
        state->started.store(true);
        const LookStep step = [state] {
            ++state->steps;
            // Slow but answering: the queue keeps it, and the looks behind it wait their turn.
            QRVNSupport::SerialQueue::advanced();
        };
        std::optional<std::string> failure;
        try {
            // Every file-system call the look makes that returns is a step, whoever makes it.
            const QRVNSupport::FileStepWatch watch(step);
            look(step);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "That place couldn't be looked at.";
        }
        step();
        // Dropped when the caller was already told that the path didn't answer: a look that lands
        // late never acts, on this show or any other.
        executor.post([weak, answer, failure = std::move(failure)]() mutable {
            if (weak.lock()) {
                answer->give(std::move(failure));
            }
        });
        hold.reset();
    });
    const auto queued = [queues = looksQueue_.get(), place] { return queues->steps(place); };
    watchLook(executor, weak, answer, state, queued,
              std::make_shared<QRVNSupport::Silence>(executor.clock(), queued()), std::move(silentSentence));
}

AgentHost::PackagePlace AppModel::agentPackagePlace() {
    return [open = openPlace_](const std::filesystem::path& url) -> std::optional<std::filesystem::path> {
        std::lock_guard lock(open->mutex);
        return open->url == url ? open->real : std::nullopt;
    };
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

void AppModel::agentRecheckReady() {
    recheckReady();
}

std::vector<QRVNLiveModel::DisplayInfo> AppModel::agentDisplays() { return services_.displays->availableDisplays(); }

void AppModel::agentNote(const std::string& text) {
    if (engine_) {
        engine_->note(text);
    }
}

std::optional<std::string> AppModel::agentPrepareQuit(QRVNLiveAgent::QuitMode mode) {
    // Known at once unless a save is still written; then the quit goes on once it lands.
    auto refusal = std::make_shared<std::optional<std::string>>();
    agentPrepareQuitAside(
        mode, [refusal](std::optional<std::string> refused) { *refusal = std::move(refused); }, {}, {});
    return *refusal;
}

void AppModel::agentPrepareQuitAside(QRVNLiveAgent::QuitMode, PrepareQuitDone done, PrepareQuitMoved moved,
                                     PrepareQuitUnlanded unlanded) {
    agentQuitWarning_.reset();
    std::weak_ptr<AppModel> weak = weak_from_this();
    WaitMoved told;
    if (moved) {
        told = [moved = std::move(moved)](const WaitProgress& progress) {
            moved(progress.done, progress.total, progress.sentence);
        };
    }
    // A save silent for the agent's limit: the agent hears where it stands, and the quit waits on.
    std::function<void(QRVNSupport::Duration)> silent;
    if (unlanded) {
        silent = [weak, unlanded = std::move(unlanded), told = false](QRVNSupport::Duration silence) mutable {
            const auto model = weak.lock();
            if (!model || told || silence < QRVNSupport::Limits::agentSaveAnswer) {
                return;
            }
            told = true;
            const auto disk = model->saveDiskName();
            unlanded(
                SaveUnlanded{disk, saveNotLandedSentence(disk, silence,
                                                         "Quorvane quits once the show is saved, which it "
                                                         "isn't yet") +
                                       " Pass force: true to quit without it."});
        };
    }
    prepareToQuit(
        [weak, done = std::move(done)](QuitPrepared prepared) {
            const auto model = weak.lock();
            if (!model) {
                done(std::string("Quorvane isn't ready."));
                return;
            }
            if (prepared.saved) {
                // Gone on without a save (quit_app with force): the answer says which didn't land.
                model->agentQuitWarning_ = prepared.givenUp;
                done(std::nullopt);
                return;
            }
            model->warnAgentQuitRefused();
            // The save's own sentence may promise another try: the agent hears the quit didn't happen.
            done(model->status().empty() ? std::string("Couldn't save the show, so Quorvane kept running.")
                                         : model->status() + " Quorvane kept running.");
        },
        std::move(told), std::move(silent));
}

void AppModel::agentQuitWithoutWaiting() {
    // Whatever the quit waits for is named in its answer; a quit that waits for nothing goes on.
    if (quitWaits()) {
        quitWithoutWaiting();
    }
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
    // Whatever changed since the answer is saved too; known at once unless a save is written.
    auto asking = std::make_shared<bool>(true);
    bool kept = false;
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto quit = [weak, mode, asking, &kept](QuitPrepared prepared) {
        const auto model = weak.lock();
        if (!model) {
            return;
        }
        if (!prepared.saved) {
            model->warnAgentQuitRefused();
            model->setSkipsQuitQuestion(false);
            if (*asking) {
                kept = true;
            }
            return;
        }
        if (mode == QRVNLiveAgent::QuitMode::restart) {
            if (const auto executable = QRVNSupport::StandardFolders::executableFile()) {
                const auto command = restartCommand(static_cast<int>(::getpid()), *executable,
                                                    model->package_ ? std::optional(model->package_->url) : std::nullopt);
                model->services_.desktop->startDetached(command.program, command.arguments);
            }
        }
        model->services_.desktop->quitApplication();
    };
    if (agentQuitWarning_) {
        // The answer already went on without a save: it isn't waited for or said again.
        quit(QuitPrepared{true, agentQuitWarning_});
    } else {
        prepareToQuit(quit);
    }
    *asking = false;
    return !kept;
}

} // namespace QRVNLive
