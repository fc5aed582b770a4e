#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNLiveModel/Package/ShowSession.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/FileReason.hpp"
#include "QRVNSupport/FileSteps.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <algorithm>
#include <system_error>

namespace QRVNLive {

namespace {

// A failure the system gave (a refused or failed write, a full disk, a share that went away for a
// moment), as opposed to one of the show or of the place asked for.
bool refusedBySystem(const std::exception& error) {
    if (dynamic_cast<const QRVNSupport::AtomicFileError*>(&error) ||
        dynamic_cast<const std::system_error*>(&error)) {
        return true;
    }
    const auto* package = dynamic_cast<const QRVNLiveModel::ShowPackageError*>(&error);
    return package && (package->kind() == QRVNLiveModel::ShowPackageError::Case::packageFolderMissing ||
                       package->kind() == QRVNLiveModel::ShowPackageError::Case::packageFolderUnreachable ||
                       package->kind() == QRVNLiveModel::ShowPackageError::Case::copyFailed);
}

// The error of a disk erring for a while (QRVNSupport::saysDiskErring) that failed a write; 0
// where the failure is another.
int diskErrorOf(const std::exception& error) {
    int number = 0;
    if (const auto* file = dynamic_cast<const QRVNSupport::AtomicFileError*>(&error)) {
        number = file->errorNumber();
    } else if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category()) {
            number = system->code().value();
        }
    }
    return QRVNSupport::saysDiskErring(number) ? number : 0;
}

// The show's disk itself failed the save (a share gone or not answering, a stick pulled, the
// folder gone), as opposed to a disk that answers and refuses it (permissions, space).
bool refusedByDiskGone(const std::exception& error) {
    if (const auto* package = dynamic_cast<const QRVNLiveModel::ShowPackageError*>(&error)) {
        return package->kind() == QRVNLiveModel::ShowPackageError::Case::packageFolderMissing ||
               package->kind() == QRVNLiveModel::ShowPackageError::Case::packageFolderUnreachable;
    }
    return diskErrorOf(error) != 0;
}

// Why a save failed: a disk erring is the show's folder's, named as the other failures of its
// disk are, whichever of its files the write met.
std::string saveFailureSentence(const std::exception& error, const std::filesystem::path& folder) {
    if (const int number = diskErrorOf(error)) {
        return "The show's folder \u201C" + folder.string() +
               "\u201D couldn't be written: " + QRVNSupport::systemWords(number) + ".";
    }
    return error.what();
}

} // namespace

void AppModel::save() {
    if (!show_ || !package_) {
        return;
    }
    if (isScratch()) {
        saveAs();
        return;
    }
    // What went wrong is said in the status line; a show saved elsewhere meanwhile is asked about.
    saveInPlaceAside([weak = weak_from_this()](std::optional<std::string> failure) {
        if (const auto model = weak.lock(); model && failure && model->saves_->held()) {
            model->askAboutChangeElsewhere();
        }
    });
}

// MARK: a show saved elsewhere meanwhile

void AppModel::holdSavesForChange(const std::string& failed, const std::string& sentence) {
    cancelAutosave();
    const std::string held =
        failed + ": " + sentence + " Autosave waits until you choose Save (Ctrl+S) to decide which to keep.";
    saveFailed(held);
    saves_->hold(held);
}

void AppModel::askAboutChangeElsewhere() {
    if (!show_ || !package_) {
        return;
    }
    const auto showID = show_->id;
    const auto url = package_->url;
    services_.panels->report(
        "\u201C" + std::string(show_->title) + "\u201D was saved elsewhere",
        "Another program or computer saved this show since Quorvane read it. Saving here would replace "
        "what it saved; reopening drops the changes made here.",
        {"Cancel", "Keep Theirs and Reopen", "Save Mine Over It", "Save As\u2026"},
        [weak = weak_from_this(), showID, url](int chosen) {
            const auto model = weak.lock();
            // Answered after the show changed: the question was about another.
            if (!model || !model->show_ || model->show_->id != showID || !model->package_ ||
                !model->package_->holdsSameFolder(ShowPackage(url))) {
                return;
            }
            switch (chosen) {
            case 1:
                model->reopenTheirs();
                break;
            case 2:
                model->saveOverChange();
                break;
            case 3:
                model->saveAs();
                break;
            default:
                break;
            }
        });
}

void AppModel::saveOverChange() {
    if (!show_ || !package_) {
        return;
    }
    saveInPlace(ShowPackage::Over::always, [](std::optional<std::string>) {});
}

void AppModel::reopenTheirs(OpenDone done) {
    if (!show_ || !package_) {
        if (done) {
            done(OpenOutcome{});
        }
        return;
    }
    // The operator chose to let the changes made here go.
    cancelAutosave();
    saves_->discard();
    const auto url = package_->url;
    {
        // The same folder is read again: the reader must not take it for the show already open.
        std::lock_guard lock(openPlace_->mutex);
        openPlace_->place.reset();
    }
    beginOpenShow(
        url,
        [weak = weak_from_this(), done = std::move(done)](OpenOutcome outcome) {
            if (const auto model = weak.lock(); model && outcome.kind == OpenOutcome::Case::failed) {
                model->setStatus(outcome.sentence);
            }
            if (done) {
                done(outcome);
            }
        },
        {}, true);
}

void AppModel::postShowWrite(std::function<void(AppModel&, const std::optional<WriteFailure>&)> land,
                             bool awaited, ShowPackage::Over over) {
    auto failure = std::make_shared<std::optional<WriteFailure>>();
    auto moved = std::make_shared<std::optional<std::filesystem::path>>();
    publishLatestShow();
    postSaveWork(
        [show = *show_, package = *package_, failure, moved, over] {
            try {
                package.save(show, over);
                *moved = package.movedTo();
            } catch (const QRVNLiveModel::ShowPackageError& error) {
                *failure =
                    WriteFailure{error.what(), refusedBySystem(error),
                                 error.kind() == QRVNLiveModel::ShowPackageError::Case::changedElsewhere,
                                 refusedByDiskGone(error)};
            } catch (const std::exception& error) {
                *failure = WriteFailure{saveFailureSentence(error, package.url), refusedBySystem(error),
                                        false, refusedByDiskGone(error)};
            } catch (...) {
                *failure = WriteFailure{"The show couldn't be written."};
            }
        },
        [failure, moved, from = package_->url, land = std::move(land)](AppModel& model) {
            // Said before the save's own answer, which names where the show now is.
            if (*moved) {
                model.followMovedFolder(from, **moved);
            }
            land(model, *failure);
        },
        saveName(package_->url), package_->url, awaited);
    showWrites_.insert_or_assign(savesPosted_, *show_);
}

std::string AppModel::saveName(const std::filesystem::path& to) const {
    const std::string title = show_ ? std::string(show_->title) : to.stem().string();
    return "the save of \u201C" + title + "\u201D into " + to.string();
}

void AppModel::SavesEnded::end(std::uint64_t number) {
    std::lock_guard lock(mutex);
    std::uint64_t through = upTo.load();
    if (number <= through) {
        return;
    }
    early.insert(number);
    while (!early.empty() && *early.begin() == through + 1) {
        early.erase(early.begin());
        ++through;
    }
    upTo.store(through);
}

bool AppModel::SavesEnded::ended(std::uint64_t number) {
    std::lock_guard lock(mutex);
    return number <= upTo.load() || early.contains(number);
}

void AppModel::postSaveWork(std::function<void()> work, std::function<void(AppModel&)> land, std::string what,
                            std::filesystem::path place, bool awaited, QRVNSupport::SerialQueue* queue) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto& executor = services_.executor;
    if (savesEnded_->load() >= savesPosted_) {
        // The first save in line: its silence counts from now.
        saveQuiet_.restart(saveSteps());
        saveBegan_ = saveQuiet_.lastStep();
    }
    saveNames_[++savesPosted_] = SaveName{std::move(what), place};
    if (!queue) {
        inPlacePending_.insert(savesPosted_);
    }
    (queue ? *queue : *saveQueue_)
        .post([work = std::move(work), land = std::move(land), weak, &executor, ended = savesEnded_,
               disk = saveDisk_, number = savesPosted_, place = std::move(place),
               inFlight = std::make_shared<QRVNSupport::SaveInFlight>(),
               hold = awaited ? QRVNSupport::expectPost(executor) : nullptr]() mutable {
            // Looked up here, as finding the mount may itself wait on the share; until then the
            // place's folder names it.
            const std::string ownDisk = QRVNSupport::fileDisk(place).mountPoint;
            if (!ownDisk.empty()) {
                disk->set(number, ownDisk);
            }
            const std::string home = !ownDisk.empty() ? ownDisk : place.parent_path().string();
            {
                // A copy that turns to a disk mounted inside the show waits on that disk meanwhile.
                const QRVNSupport::FileStepWatch turns(
                    [] {},
                    [&](const std::string& mount) { disk->set(number, mount.empty() ? home : mount); });
                work();
            }
            ended->end(number);
            inFlight.reset();
            executor.post([weak, land = std::move(land), number, disk] {
                disk->erase(number);
                if (const auto model = weak.lock()) {
                    model->inPlacePending_.erase(number);
                    model->showWrites_.erase(number);
                    land(*model);
                    model->savesLanded();
                }
            });
            hold.reset();
        });
    watchSaves();
}

// MARK: waiting for saves, however long they take

void AppModel::afterSaves(std::function<void()> then, std::function<void(std::uint64_t steps)> moved,
                          std::function<void(QRVNSupport::Duration silence)> silent) {
    if (savesEnded_->load() >= savesPosted_) {
        then();
        return;
    }
    saveWaiters_.push_back(SaveWaiter{savesPosted_, std::move(then), std::move(moved), std::move(silent)});
    watchSaves();
}

void AppModel::watchSaves() {
    if (saveWatch_ || savesEnded_->load() >= savesPosted_) {
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    saveWatch_ = services_.executor.schedule(saveLook, [weak] {
        if (const auto model = weak.lock()) {
            model->saveWatch_.reset();
            model->lookAtSaves();
        }
    });
}

void AppModel::lookAtSaves() {
    if (savesEnded_->load() >= savesPosted_) {
        savesLanded();
        return;
    }
    lookAtSavesAs();
    if (savesEnded_->load() >= savesPosted_) {
        savesLanded();
        return;
    }
    const auto now = services_.executor.clock().now();
    const std::uint64_t steps = saveSteps();
    const bool moved = saveQuiet_.look(steps);
    const auto silence = saveQuiet_.silence();
    // A save of the show in its own folder that hasn't landed within the file limit: the changes
    // are kept on this computer meanwhile.
    if (!inPlacePending_.empty() && now - saveBegan_ >= QRVNSupport::Limits::file) {
        saves_->slow();
    }
    // Said before the waiters hear of it, so a close's or a quit's own sentence stands over it. A
    // sentence said since (a cue that failed) stands too, until the disk falls silent. Once the
    // quit went on without the saves, what it said of them stands.
    if (now - saveBegan_ >= saveLook && !unlandedSaid_) {
        const bool silent = silence >= saveLook;
        if (savingStatus_.empty() || status_ == savingStatus_ || (silent && !savingWasSilent_)) {
            savingStatus_ = savingSentence(saveDiskName(), silence);
            setStatus(savingStatus_);
        }
        savingWasSilent_ = silent;
    }
    for (const auto& waiter : std::vector<SaveWaiter>(saveWaiters_)) {
        if (moved && waiter.moved) {
            waiter.moved(steps);
        }
        if (waiter.silent) {
            waiter.silent(silence);
        }
    }
    watchSaves();
}

void AppModel::savesLanded() {
    const std::uint64_t ended = savesEnded_->load();
    std::erase_if(saveNames_, [this](const auto& entry) { return savesEnded_->ended(entry.first); });
    // A landing is a step: the next save in line has only begun.
    saveQuiet_.restart(saveSteps());
    saveBegan_ = saveQuiet_.lastStep();
    std::vector<SaveWaiter> landed;
    std::erase_if(saveWaiters_, [&](SaveWaiter& waiter) {
        if (waiter.upTo > ended) {
            return false;
        }
        landed.push_back(std::move(waiter));
        return true;
    });
    for (auto& waiter : landed) {
        waiter.then();
    }
    if (savesEnded_->load() >= savesPosted_) {
        if (saveWatch_) {
            services_.executor.cancel(*saveWatch_);
            saveWatch_.reset();
        }
        // What the saves waited on is past; a sentence said since stands.
        if (!savingStatus_.empty() && status_ == savingStatus_) {
            setStatus("");
        }
        savingStatus_.clear();
        savingWasSilent_ = false;
    }
    watchSaves();
}

QRVNSupport::Duration AppModel::saveSilence() const {
    if (savesEnded_->load() >= savesPosted_ || saveSteps() != saveQuiet_.steps()) {
        return QRVNSupport::Duration::zero();
    }
    return saveQuiet_.silence();
}

std::string AppModel::saveDiskName() const {
    const auto first = saveNames_.upper_bound(savesEnded_->load());
    if (first == saveNames_.end()) {
        return {};
    }
    {
        std::lock_guard lock(saveDisk_->mutex);
        if (const auto found = saveDisk_->names.find(first->first); found != saveDisk_->names.end()) {
            return found->second;
        }
    }
    const auto& place = first->second.place;
    return (place.has_parent_path() ? place.parent_path() : place).string();
}

std::string AppModel::savingSentence(const std::string& disk, QRVNSupport::Duration silence) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
    if (seconds < 1) {
        return "Saving onto \u201C" + disk + "\u201D\u2026";
    }
    return "Saving: \u201C" + disk + "\u201D hasn't answered for " + std::to_string(seconds) + " s";
}

std::string AppModel::saveNotLandedSentence(const std::string& disk, QRVNSupport::Duration silence,
                                            std::string_view opening) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
    return std::string(opening) + ": \u201C" + disk + "\u201D hasn't answered for " +
           std::to_string(seconds) +
           " s. The save goes on and lands once it answers; the history says when it lands or fails.";
}

std::string AppModel::unlandedSave() const {
    const std::uint64_t ended = savesEnded_->load();
    if (const auto first = saveNames_.upper_bound(ended); first != saveNames_.end()) {
        return first->second.what;
    }
    return "the last save";
}

void AppModel::waitForSave(const std::function<void(SaveDone landed)>& start, SaveDone done,
                           std::function<void(SaveUnlanded)> unlanded, SaveDone late,
                           std::function<void(std::uint64_t steps)> moved) {
    struct Answer {
        SaveDone done;
        SaveDone late;
        bool given = false;
    };
    auto answer = std::make_shared<Answer>(Answer{std::move(done), std::move(late)});
    const auto posted = savesPosted_;
    start([answer](std::optional<std::string> failure) {
        if (!answer->given) {
            answer->given = true;
            answer->done(std::move(failure));
        } else if (answer->late) {
            answer->late(std::move(failure));
        }
    });
    if (answer->given || (savesPosted_ == posted && savesEnded_->load() >= savesPosted_)) {
        return;
    }
    std::function<void(QRVNSupport::Duration)> silent;
    if (unlanded) {
        silent = [weak = weak_from_this(), answer,
                  unlanded = std::move(unlanded)](QRVNSupport::Duration silence) {
            const auto model = weak.lock();
            if (!model || answer->given || silence < QRVNSupport::Limits::agentSaveAnswer) {
                return;
            }
            answer->given = true;
            const auto disk = model->saveDiskName();
            unlanded(SaveUnlanded{disk, saveNotLandedSentence(disk, silence)});
        };
    }
    std::function<void(std::uint64_t)> moving = [answer, moved = std::move(moved)](std::uint64_t steps) {
        if (!answer->given && moved) {
            moved(steps);
        }
    };
    // Watched until it is answered: a save that waits for another to land is posted only then.
    auto watch = std::make_shared<std::function<void()>>();
    *watch = [weak = weak_from_this(), answer, moving, silent, again = std::weak_ptr(watch)] {
        const auto model = weak.lock();
        const auto watch = again.lock();
        if (!model || !watch || answer->given || model->savesEnded_->load() >= model->savesPosted_) {
            return;
        }
        model->afterSaves([watch] { (*watch)(); }, moving, silent);
    };
    (*watch)();
}

void AppModel::saveInPlaceAside(SaveDone done) {
    saveInPlace(ShowPackage::Over::ifUnchanged, std::move(done));
}

void AppModel::saveInPlace(ShowPackage::Over over, SaveDone done) {
    saveNote_.reset();
    finishRename();
    runPendingEdit();
    // Slides still being drawn are not waited for: their edit lands later and autosaves.
    cancelAutosave();
    saves_->cancelRetry();
    // A Save As under way goes on beside it: the save lands in the show's folder as it is, and
    // the copy takes the newest show as it lands, so every edit is in one place or the other.
    const auto generation = commitGeneration_;
    const auto showID = show_->id;
    const auto url = *package_;
    postShowWrite(
        [generation, showID, url, done = std::move(done)](AppModel& model,
                                                          const std::optional<WriteFailure>& failure) {
            const bool same = model.show_ && model.show_->id == showID && model.package_ &&
                              model.package_->holdsSameFolder(url);
            if (failure) {
                if (same && failure->changedElsewhere) {
                    model.holdSavesForChange("Couldn't save", failure->sentence);
                } else if (same && failure->fromSystem && model.saves_->changes()) {
                    model.retrySave("Couldn't save", failure->sentence, failure->diskGone);
                } else {
                    model.saveFailed("Couldn't save: " + failure->sentence);
                    // What the save didn't take goes to the autosave.
                    if (same && model.saves_->changes() && !model.saveTimer_) {
                        model.scheduleSave();
                    }
                }
                done(model.status());
                return;
            }
            // Another show opened meanwhile: this save says nothing of it.
            if (same) {
                // The file there is this application's own now. A change committed while the
                // worker wrote is not in it yet.
                model.saveLanded(generation == model.commitGeneration_);
            }
            done(std::nullopt);
        },
        true, over);
}

std::optional<std::string> AppModel::ownPlaceRefusesSaves() const {
    if (!show_ || !package_) {
        return std::nullopt;
    }
    if (saves_->held()) {
        return std::string(QRVNLiveModel::ShowPackageError::changedElsewhere().what());
    }
    if (package_->folderDeleted()) {
        return std::string(folderDeletedSentence);
    }
    return std::nullopt;
}

void AppModel::noticeFolderDeleted() {
    if (!show_ || !package_ || isScratch() || !package_->folderDeleted()) {
        return;
    }
    // Its last save went with the folder: the show is on no disk now, so it counts as unsaved and
    // its saves are tried (a folder made again at its path takes them), saying why they fail.
    if (!saves_->changes()) {
        setStatus(std::string(folderDeletedSentence));
    }
    // Meanwhile it is kept on this computer.
    saves_->folderGone();
}

void AppModel::retrySave(const std::string& failed, const std::string& reason, bool diskGone) {
    // The system refused the save: the changes are kept on this computer until a try lands.
    const auto delay = saves_->refused(failed + ": " + reason, diskGone, [weak = weak_from_this()] {
        if (const auto model = weak.lock(); model && model->saves_->changes() && !model->saveTimer_) {
            model->autosaveNow();
        }
    });
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
    // Said once the try is due, so whoever hears it finds the save being tried again.
    const std::string again = failed + ": " + reason + " Trying again in " + std::to_string(seconds) + " s.";
    // Kept changes opened at their own place wait for its disk: the status line keeps saying so
    // while the autosave's tries fail (a save asked says how it went).
    if (failed == "Autosave failed" && waitingForDisk()) {
        saves_->setFailure(again);
        return;
    }
    saveFailed(again);
}

bool AppModel::isScratch() const { return !package_ || isScratchPackage(package_->url); }

bool AppModel::isScratchPackage(const std::filesystem::path& url) {
    std::error_code error;
    auto folder = std::filesystem::absolute(url, error).lexically_normal();
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    const auto unsaved = std::filesystem::absolute(ShowPackage::unsavedShowsFolder(), error).lexically_normal();
    return folder.parent_path() == (unsaved.has_filename() ? unsaved : unsaved.parent_path());
}

void AppModel::saveAs() {
    if (!show_ || !package_) {
        return;
    }
    if (import_->importing() && !import_->waitsForSaveAs() && !importWaitsOnDisk()) {
        setStatus(SaveAsError::importInProgress().what());
        return;
    }
    const auto folder = isScratch() ? ShowPackage::showsFolder() : package_->url.parent_path();
    const auto name = ShowPackage::suggestedFolderName(show_->title);
    const auto showID = show_->id;
    const auto packageURL = package_->url;
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.panels->chooseSaveDestination(folder, name, [weak, showID, packageURL](std::optional<std::filesystem::path> to) {
        auto model = weak.lock();
        // The panel did not hold the model: another show may be open by now.
        if (!model || !to || !model->show_ || model->show_->id != showID || !model->package_ ||
            model->package_->url != packageURL) {
            return;
        }
        model->saveAs(*to, [weak](std::optional<std::string> failure) {
            if (const auto model = weak.lock(); model && failure) {
                model->setStatus("Couldn't save: " + *failure);
            }
        });
    });
}

void AppModel::saveAs(const std::filesystem::path& to, SaveDone done) {
    if (!show_ || !package_) {
        done(std::nullopt);
        return;
    }
    // An import silent on a disk that stopped answering, or waiting for one that errs, doesn't hold
    // the show: it is taken off that disk and started again once the copy ended, at the new place
    // (or where the show stays when the copy fails), where its caller is answered. One still
    // moving holds the Save As.
    if (importWaitsOnDisk()) {
        if (import_->request()) {
            holdImportForSaveAs();
            done = [weak = weak_from_this(), requestID = *import_->id(),
                    done = std::move(done)](std::optional<std::string> failure) {
                done(failure);
                if (const auto model = weak.lock()) {
                    model->resumeImport(requestID);
                }
            };
        } else {
            letImportGo();
        }
    }
    if (import_->importing() && !import_->waitsForSaveAs()) {
        done(SaveAsError::importInProgress().what());
        return;
    }
    finishRename();
    runPendingEdit();
    // The copy takes every slide edit made so far, drawn into the package it copies: it starts
    // once they landed, without holding this thread meanwhile.
    // A drawing silent on a disk that stopped answering isn't waited for: its words go with the show.
    if (drawingMoves()) {
        afterDrawing(
            [weak = weak_from_this(), to, showID = show_->id, from = package_->url,
             done = std::move(done)]() mutable {
                const auto model = weak.lock();
                if (!model) {
                    return;
                }
                if (!model->show_ || model->show_->id != showID || !model->package_ ||
                    model->package_->url != from) {
                    done(std::string(saveAsShowChangedSentence));
                    return;
                }
                model->saveAs(to, std::move(done));
            },
            true);
        return;
    }
    if (slideDrawing_->busy()) {
        keepWordsOfSilentDrawings();
        // Their pages are drawn at the new place once the copy landed, beside the drawing that waits.
        done = [weak = weak_from_this(), done = std::move(done)](std::optional<std::string> failure) {
            if (const auto model = weak.lock(); model && !failure && model->show_ && model->package_) {
                model->drawMissingPages();
            }
            done(std::move(failure));
        };
    }
    // A Save As that moves goes on, and this one copies from its copy once it landed, so the show
    // goes on in the place asked last. One that made no call for the file limit doesn't hold it:
    // it is superseded, and this one carries every edit.
    for (auto it = savesAs_.begin(); it != savesAs_.end();) {
        const auto number = (it++)->first;
        if (const auto found = savesAs_.find(number);
            found != savesAs_.end() && found->second.silence.silence() >= QRVNSupport::Limits::file &&
            found->second.queue->steps() == found->second.silence.steps()) {
            supersedeSaveAs(number);
        }
    }
    if (!savesAs_.empty()) {
        saveAsWaiters_.push_back(
            [weak = weak_from_this(), to, showID = show_->id, done = std::move(done)]() mutable {
                const auto model = weak.lock();
                if (!model) {
                    return;
                }
                if (!model->show_ || model->show_->id != showID || !model->package_) {
                    done(std::string(saveAsShowChangedSentence));
                    return;
                }
                model->saveAs(to, std::move(done));
            });
        watchSaves();
        return;
    }
    // A save asked is a fresh start for the tries of one that failed.
    saves_->cancelRetry();
    saveNote_.reset();
    // The destination's folder is recorded while the copy runs, so what a copy killed half-way
    // leaves there is removed at the next start. Spelled without a look at the disk.
    const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    std::error_code error;
    const auto absolute = std::filesystem::absolute(folder, error);
    QRVNLiveModel::ShowSession(*defaults_).copyStarted(error ? folder : absolute);
    struct Outcome {
        std::optional<QRVNLiveModel::ShowPackageSavedAs> copy;
        std::uint64_t generation = 0;
        std::string failure;
    };
    auto outcome = std::make_shared<Outcome>();
    const auto showID = show_->id;
    const auto from = package_->url;
    publishLatestShow();
    auto superseded = std::make_shared<std::atomic<bool>>(false);
    auto answer = std::make_shared<SaveDone>(std::move(done));
    auto queue = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.saveas");
    auto* worker = queue.get();
    // Every look at the destination is made on the worker: it may lie on a share that stopped
    // answering, where even a look waits until the share answers.
    postSaveWork(
        [package = *package_, to, outcome, latest = latestShow_, superseded, origin = mediaOrigin_] {
            try {
                std::error_code error;
                refuseAnythingButAShowAt(to);
                ShowPackage::makeSuggestedFolderFor(to);
                // The show as held when the copy is written, with the edits made while it moved.
                auto copy = package.saveAs(
                    to,
                    [&] {
                        std::lock_guard lock(latest->mutex);
                        outcome->generation = latest->generation;
                        return *latest->show;
                    },
                    [&] { return superseded->load(); }, origin);
                const bool ontoItself = copy.package.url == package.url;
                if (origin && !ontoItself) {
                    // Where its media were read from stays with the show not saved yet.
                    std::filesystem::remove(copy.package.url / QRVNLiveModel::KeptCopies::originName, error);
                }
                outcome->copy = std::move(copy);
                // Told by its spelling: the folder copied from may be on a share that stopped answering.
                if (!ontoItself && isScratchPackage(package.url)) {
                    std::filesystem::remove_all(package.url, error);
                }
            } catch (const std::exception& error) {
                outcome->failure = error.what();
            } catch (...) {
                outcome->failure = "The show couldn't be copied.";
            }
        },
        [outcome, to, showID, from, superseded, answer, number = savesPosted_ + 1](AppModel& model) {
            QRVNLiveModel::ShowSession(*model.defaults_).copyEnded();
            if (const auto run = model.savesAs_.find(number); run != model.savesAs_.end()) {
                model.savesAsStepsEnded_ += run->second.queue->steps();
                // Its worker ends once this landing is posted; it is let go without a wait.
                run->second.queue->endAfterPosted();
                model.savesAsLeft_.push_back(std::move(run->second.queue));
                model.savesAs_.erase(run);
            }
            const auto done = std::exchange(*answer, nullptr);
            if (!superseded->load()) {
                if (!outcome->copy) {
                    if (done) {
                        done(outcome->failure);
                    }
                } else {
                    model.landSaveAs(to, showID, from, outcome->generation, *outcome->copy);
                    if (done) {
                        done(std::nullopt);
                    }
                }
            }
            model.releaseSaveAsWaiters();
        },
        saveName(to), to, true, worker);
    savesAs_.insert_or_assign(savesPosted_, SaveAsRun{std::move(queue), superseded, answer,
                                                      QRVNSupport::Silence(services_.executor.clock(), 0)});
}

void AppModel::publishLatestShow() {
    if (!show_) {
        return;
    }
    std::lock_guard lock(latestShow_->mutex);
    latestShow_->show = *show_;
    latestShow_->generation = commitGeneration_;
}

std::uint64_t AppModel::saveSteps() const {
    std::uint64_t steps = saveQueue_->steps() + savesAsStepsEnded_;
    for (const auto& [number, run] : savesAs_) {
        steps += run.queue->steps();
    }
    return steps;
}

void AppModel::lookAtSavesAs() {
    for (auto& [number, run] : savesAs_) {
        run.silence.look(run.queue->steps());
    }
    if (saveAsWaiters_.empty()) {
        return;
    }
    std::vector<std::uint64_t> silent;
    for (const auto& [number, run] : savesAs_) {
        if (run.silence.silence() >= QRVNSupport::Limits::file) {
            silent.push_back(number);
        }
    }
    for (const auto number : silent) {
        supersedeSaveAs(number);
    }
    releaseSaveAsWaiters();
}

void AppModel::supersedeSaveAs(std::uint64_t number) {
    const auto run = savesAs_.find(number);
    if (run == savesAs_.end()) {
        return;
    }
    // It ends at its disk's next answer, its temporary removed; nothing waits for it meanwhile.
    run->second.superseded->store(true);
    savesAsStepsEnded_ += run->second.queue->steps();
    run->second.queue->endAfterPosted();
    savesAsLeft_.push_back(std::move(run->second.queue));
    const auto answer = run->second.done;
    const auto place = saveNames_.count(number) ? saveNames_[number].place : std::filesystem::path();
    savesAs_.erase(run);
    savesEnded_->end(number);
    if (engine_) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(QRVNSupport::Limits::file).count();
        engine_->warn("The Save As to " + place.string() + " made no call for " + std::to_string(seconds) +
                      " s, so a later save took its place; it is left to end on its own.");
    }
    if (const auto done = std::exchange(*answer, nullptr)) {
        done(QRVNLiveModel::ShowPackageError::copySuperseded().what());
    }
    savesLanded();
}

void AppModel::releaseSaveAsWaiters() {
    if (!savesAs_.empty() || saveAsWaiters_.empty()) {
        return;
    }
    for (auto& waiter : std::exchange(saveAsWaiters_, {})) {
        waiter();
    }
}

std::optional<std::string> AppModel::agentSaveNote() const {
    return saveNote_;
}

void AppModel::landSaveAs(const std::filesystem::path& to, const UUID& showID,
                          const std::filesystem::path& from, std::uint64_t generation,
                          const QRVNLiveModel::ShowPackageSavedAs& copy) {
    // Another show opened meanwhile: the copy stays where it was made, and this one goes on.
    if (!show_ || show_->id != showID || !package_ || package_->url != from) {
        return;
    }
    // Media the disk there stored under other names: the show, and every step it can go back or
    // forward to, names them as the copy has them.
    if (!copy.stored.empty()) {
        history_.rewrite([&](const Show& step) { return ShowPackage::withStoredNames(step, copy.stored); });
        setShow(ShowPackage::withStoredNames(*show_, copy.stored));
        if (engine_) {
            engine_->apply(*show_, {});
        }
    }
    setPackage(copy.package);
    if (engine_) {
        engine_->replacePackage(*package_);
    }
    QRVNLiveModel::ShowSession(*defaults_).opened(package_->url);
    // Saves into the folder left behind (one stuck on a share that stopped answering) hold none
    // of the copy's: the copy holds the show they carry, and later saves go on without them.
    if (!inPlacePending_.empty() && !package_->holdsSameFolder(ShowPackage(from))) {
        for (const auto number : std::exchange(inPlacePending_, {})) {
            savesEnded_->end(number);
        }
        savesAsStepsEnded_ += saveQueue_->steps();
        saveQueue_->endAfterPosted();
        savesAsLeft_.push_back(std::move(saveQueue_));
        saveQueue_ = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.autosave");
    }
    const bool everyEdit = generation == commitGeneration_;
    if (everyEdit) {
        cancelAutosave();
    } else {
        // Changes made after the copy's show was taken go to the copy too, and so do the pages
        // of slides drawn meanwhile into the folder it was copied from.
        scheduleSave();
        drawMissingPages();
    }
    saveLanded(everyEdit);
    // A disk that refused the name asked for holds the show under one it takes.
    const bool renamed = copy.package.url.filename() != to.filename();
    remember(renamed ? copy.package.url : to);
    const auto name = to.stem().string();
    if (show_->title == "Untitled show" && !history_.isLocked) {
        edit(ShowEdit::setTitle(name, show_->subtitle));
    }
    const auto savedAs = renamed ? copy.package.url.stem().string() : name;
    if (copy.notCopied.empty()) {
        setStatus("Saved as " + savedAs);
        return;
    }
    // Named as the library names them, each once; they stand as missing there, to be found.
    std::vector<std::string> names;
    for (const auto& item : show_->library) {
        const auto uses = [&](const std::string& path) {
            return std::find(copy.notCopied.begin(), copy.notCopied.end(), path) != copy.notCopied.end();
        };
        const bool left = uses(item.fileName) ||
                          (item.deck && std::any_of(item.deck->pages.begin(), item.deck->pages.end(), uses));
        if (left && std::find(names.begin(), names.end(), item.name) == names.end()) {
            names.push_back(item.name);
        }
    }
    std::string list;
    for (std::size_t index = 0; index < names.size(); ++index) {
        list += (index == 0                  ? ""
                 : index + 1 == names.size() ? " and "
                                             : ", ") +
                ("\u201C" + names[index] + "\u201D");
    }
    const std::string sentence = "Saved as " + savedAs + " without " + list + ", which couldn't be read (" +
                                 copy.reason + ") and show as missing there until found.";
    saveNote_ = sentence;
    setStatus(sentence);
    if (engine_) {
        engine_->warn(sentence);
    }
}

void AppModel::followMovedFolder(const std::filesystem::path& from, const std::filesystem::path& place,
                                 bool saved) {
    if (!package_ || package_->url != from) {
        return;
    }
    setPackage(package_->movedPackage(place));
    if (engine_) {
        engine_->replacePackage(*package_);
    }
    QRVNLiveModel::ShowSession(*defaults_).opened(package_->url);
    remember(place);
    setStatus(saved ? "Saved in \u201C" + place.string() + "\u201D, where the show's folder was moved."
                    : "The show's folder was moved to \u201C" + place.string() +
                          "\u201D; it is saved there from now on.");
}

std::vector<UnsavedShow> AppModel::unsavedShows() const {
    std::vector<UnsavedShow> shows;
    std::error_code error;
    for (const auto& show : unsavedShows_) {
        // Told apart by spelling: the open show may lie on a share that stopped answering.
        if (package_ && show.url.lexically_normal() == std::filesystem::absolute(package_->url, error).lexically_normal()) {
            continue;
        }
        shows.push_back(show);
    }
    return shows;
}

void AppModel::lookForUnsavedShows() {
    // Each look lands by its own handle: an older one given up in a hung read lands nowhere.
    unsavedShowsLooked_ = std::make_shared<std::function<void(std::vector<UnsavedShow>)>>(
        [this](std::vector<UnsavedShow> shows) {
            if (shows != unsavedShows_) {
                unsavedShows_ = std::move(shows);
                emit unsavedShowsChanged();
            }
        });
    // Their folder and titles are read on the looks worker, as a disk that stopped answering
    // would hold any read.
    auto& executor = services_.executor;
    const auto folder = ShowPackage::unsavedShowsFolder();
    looksQueue_->post(folder, [folder, land = std::weak_ptr(unsavedShowsLooked_), &executor,
                       hold = QRVNSupport::expectPost(executor)]() mutable {
        std::error_code error;
        std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> entries;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const auto& path = it->path();
            if (path.extension() != "." + std::string(ShowPackage::fileExtension)) {
                continue;
            }
            std::error_code timeError;
            auto time = std::filesystem::last_write_time(path, timeError);
            entries.emplace_back(path, timeError ? std::filesystem::file_time_type::min() : time);
        }
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        if (entries.size() > 4) {
            entries.resize(4);
        }
        std::vector<UnsavedShow> shows;
        for (const auto& entry : entries) {
            try {
                shows.push_back({entry.first, ShowPackage(entry.first).open().title});
            } catch (const std::exception&) {
            }
        }
        executor.post([land, shows = std::move(shows)]() mutable {
            if (const auto looked = land.lock()) {
                (*looked)(std::move(shows));
            }
        });
        hold.reset();
    });
}

} // namespace QRVNLive
