#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <system_error>
#include <vector>

namespace QRVNLive {

namespace KeptCopies = QRVNLiveModel::KeptCopies;
using QRVNLiveModel::KeptCopy;

void AppModel::keepOnThisComputer() {
    // A show not saved yet is on this computer's disk already.
    if (!show_ || !package_ || isScratch() || services_.captureMode) {
        return;
    }
    keepsOnThisComputer_ = true;
    // Words whose slides wait on the show's disk are in no generation: they count beside it.
    auto drawn = wordsBeingDrawn();
    // So does an import still pending, whose files go into the copy.
    const auto pending = importRequest_ ? importRequestID_ : std::nullopt;
    if (keptPosted_ == commitGeneration_ && drawn == keptDrawn_ && pending == keptImportPosted_) {
        return;
    }
    keptPosted_ = commitGeneration_;
    keptDrawn_ = drawn;
    keptImportPosted_ = pending;
    auto show = withWordsBeingDrawn(*show_, drawn);
    auto files = keptFilesOf(show);
    keptCopyMayExist_ = true;
    auto& executor = services_.executor;
    const auto keptAt =
        std::chrono::duration_cast<std::chrono::seconds>(services_.wallClock.now().time_since_epoch()).count();
    // Written on a worker of its own, never behind a save that waits on the show's disk; the
    // main thread only takes the copy-on-write snapshot. Counted as a save in flight, so a process
    // ending without its main thread waits for it.
    keptQueue_->post([show = std::move(show), from = package_->url, keptAt, held = savesHeldByChange_, weak = weak_from_this(), &executor,
                      files = std::move(files), number = ++keptAsked_, written = keptWritten_,
                      inFlight = std::make_shared<QRVNSupport::SaveInFlight>(),
                      hold = QRVNSupport::expectPost(executor)]() mutable {
        std::optional<std::string> failure;
        try {
            KeptCopies::keep(show, from, keptAt, held, files.media, files.import);
            written->store(number);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        inFlight.reset();
        // Then the files the show's folder may not give back, each from where it was imported from.
        const auto notKept = failure ? std::vector<std::string>() : KeptCopies::keepFiles(show.id, files.files);
        executor.post([weak, showID = show.id, failure, notKept] {
            const auto model = weak.lock();
            if (!model || !model->show_ || model->show_->id != showID || !model->keepsOnThisComputer_) {
                return;
            }
            if (!notKept.empty() && model->engine_) {
                std::string named;
                for (const auto& sentence : notKept) {
                    named += (named.empty() ? "" : " ") + sentence;
                }
                model->engine_->warn("Some files couldn't be kept on this computer with the changes: " + named);
            }
            if (failure) {
                // Told in the history: the status line keeps what the save met.
                if (model->engine_) {
                    model->engine_->warn("The changes couldn't be kept on this computer either: " + *failure);
                }
                return;
            }
            model->setKeptHere(true);
        });
        hold.reset();
    });
}

void AppModel::setKeptHere(bool kept) {
    if (kept == keptHere_) {
        return;
    }
    keptHere_ = kept;
    emit keptHereChanged();
    const std::string said(keptSentence);
    const bool saying = !savingStatus_.empty() && status_ == savingStatus_;
    if (kept) {
        // Said after what the save meets, which stays in the status line; a sentence said since
        // stands, and so does what a quit that went on without the save said of it.
        if (unlandedSaid_) {
            return;
        }
        if (saying) {
            savingStatus_ += (savingStatus_.ends_with("\u2026") ? " " : ". ") + said;
            setStatus(savingStatus_);
        } else if (saveFailure_ && status_ == *saveFailure_) {
            setStatus(*saveFailure_ + " " + said);
        } else if (status_.empty()) {
            setStatus(said);
        }
        return;
    }
    // The show's disk took the changes: the sentence goes from what the status line says.
    // A save being written had the sentence put after it as one of its own; a failure keeps its
    // own full stop, and the sentence follows it after a space.
    const auto without = [&](const std::string& text, bool saving) {
        if (text == said) {
            return std::string();
        }
        for (const auto& joint : saving ? std::vector<std::string>{". ", " "} : std::vector<std::string>{" ", ". "}) {
            if (text.ends_with(joint + said)) {
                return text.substr(0, text.size() - joint.size() - said.size());
            }
        }
        return text;
    };
    savingStatus_ = without(savingStatus_, true);
    const auto shown = saying ? savingStatus_ : without(status_, false);
    if (saveFailure_) {
        assign(saveFailure_, std::optional<std::string>(without(*saveFailure_, false)), &AppModel::saveFailureChanged);
    }
    if (shown != status_) {
        setStatus(shown);
    }
}

void AppModel::letKeptCopyGo() {
    keepsOnThisComputer_ = false;
    keptPosted_.reset();
    keptDrawn_.clear();
    keptImportPosted_.reset();
    keptFilesTried_.clear();
    // A save carried every imported file to the show's folder.
    importedFrom_.clear();
    setKeptHere(false);
    if (!keptCopyMayExist_ || !show_) {
        return;
    }
    keptCopyMayExist_ = false;
    discardKeptFiles(show_->id);
}

void AppModel::keepAtExit(QRVNSupport::Duration limit) {
    const bool unsaved = show_ && package_ && (isDirty_ || !wordsBeingDrawn().empty() || importRequest_) &&
                         !isScratch() && !services_.captureMode;
    if (unsaved) {
        keepOnThisComputer();
    }
    // The show landed once its show.json did, though the files kept beside it may still be copied.
    const bool landed = keptQueue_->drainFor(limit) || keptWritten_->load() == keptAsked_;
    if (unsaved && show_) {
        const std::string sentence =
            landed ? "The changes to \u201C" + std::string(show_->title) +
                         "\u201D are kept on this computer; Quorvane offers them when it starts again."
                   : "The changes to \u201C" + std::string(show_->title) +
                         "\u201D couldn't be kept on this computer in time.";
        std::fprintf(stderr, "quorvane: %s\n", sentence.c_str());
        std::fflush(stderr);
    }
}

std::vector<KeptCopy> AppModel::keptCopies() const {
    std::vector<KeptCopy> copies;
    for (const auto& copy : keptCopies_) {
        if (!show_ || show_->id != copy.showID) {
            copies.push_back(copy);
        }
    }
    return copies;
}

void AppModel::lookForKeptCopies() {
    if (services_.captureMode) {
        return;
    }
    // Each look lands by its own handle, which the model owns: an older one, or one that outlives
    // the model, lands nowhere. A copy whose show's own show.json holds what it holds was saved
    // since: it goes. Each such look runs on the looks worker of the show's disk, which may have
    // stopped answering, and lands as a copy gone.
    auto& executor = services_.executor;
    auto handle = std::make_shared<std::function<void(std::vector<KeptCopy>, std::optional<UUID>)>>();
    *handle = [this, &executor, land = std::weak_ptr(handle)](std::vector<KeptCopy> copies, std::optional<UUID> gone) {
        if (gone) {
            if (std::erase_if(keptCopies_, [&](const KeptCopy& kept) { return kept.showID == *gone; }) != 0) {
                emit keptCopiesChanged();
            }
            return;
        }
        if (copies != keptCopies_) {
            keptCopies_ = copies;
            emit keptCopiesChanged();
        }
        for (const auto& copy : copies) {
            looksQueue_->post(copy.from, [copy, land, &executor, hold = QRVNSupport::expectPost(executor)]() mutable {
                std::string bytes;
                const int failed = QRVNSupport::readRegularFile(
                    copy.from / std::string(QRVNLiveModel::ShowPackage::documentName),
                    QRVNLiveModel::ShowPackage::documentSizeLimit, bytes);
                // One that holds an import still pending holds more than its show.json.
                if (failed == 0 && !bytes.empty() && !copy.import && KeptCopies::holdsSame(copy.showID, bytes)) {
                    KeptCopies::discard(copy.showID);
                    executor.post([land, showID = copy.showID] {
                        if (const auto looked = land.lock()) {
                            (*looked)({}, showID);
                        }
                    });
                }
                hold.reset();
            });
        }
    };
    keptCopiesLooked_ = handle;
    looksQueue_->post(KeptCopies::folder(), [land = std::weak_ptr(handle), &executor,
                                             hold = QRVNSupport::expectPost(executor)]() mutable {
        auto copies = KeptCopies::list();
        executor.post([land, copies = std::move(copies)] {
            if (const auto looked = land.lock()) {
                (*looked)(copies, std::nullopt);
            }
        });
        hold.reset();
    });
}

void AppModel::discardKeptCopy(const UUID& showID) {
    if (show_ && show_->id == showID) {
        keptCopyMayExist_ = false;
        keptPosted_.reset();
        // A copy kept again later copies its files again.
        keptImportPosted_.reset();
        keptFilesTried_.clear();
        setKeptHere(false);
    }
    keptQueue_->post([showID] { KeptCopies::discard(showID); });
    if (std::erase_if(keptCopies_, [&](const KeptCopy& copy) { return copy.showID == showID; }) != 0) {
        emit keptCopiesChanged();
    }
}

void AppModel::offerKeptCopy(const UUID& showID) {
    const auto found = std::find_if(keptCopies_.begin(), keptCopies_.end(),
                                    [&](const KeptCopy& copy) { return copy.showID == showID; });
    if (found == keptCopies_.end()) {
        return;
    }
    services_.panels->report(
        "Changes to \u201C" + found->title + "\u201D are kept on this computer",
        "Quorvane kept them when the show's disk couldn't take them (" + found->from.string() +
            "). Open the show with them, to save them there or wherever you choose, or discard them.",
        {"Cancel", "Open", "Discard Changes"}, [weak = weak_from_this(), showID](int chosen) {
            const auto model = weak.lock();
            if (!model) {
                return;
            }
            // Cancel, the first, is what Escape answers: nothing goes without being chosen.
            if (chosen == 1) {
                model->openKeptCopy(showID, [weak](std::optional<std::string> failure) {
                    if (const auto model = weak.lock(); model && failure) {
                        model->setStatus(*failure);
                    }
                });
            } else if (chosen == 2) {
                model->discardKeptCopy(showID);
            }
        });
}

void AppModel::openKeptCopy(const UUID& showID, std::function<void(std::optional<std::string>)> done) {
    struct Read {
        std::optional<KeptCopy> copy;
        std::optional<Show> show;
        std::string failure;
    };
    auto& executor = services_.executor;
    // Read behind the kept copies being written, on their worker: this computer's own disk.
    keptQueue_->post([showID, weak = weak_from_this(), &executor, done = std::move(done),
                      hold = QRVNSupport::expectPost(executor)]() mutable {
        Read read;
        try {
            read.copy = KeptCopies::find(showID);
            if (read.copy) {
                read.show = KeptCopies::read(showID);
            } else {
                read.failure = "There are no changes kept on this computer for that show.";
            }
        } catch (const std::exception& error) {
            read.failure = error.what();
        }
        executor.post([weak, read = std::move(read), done = std::move(done)]() mutable {
            const auto model = weak.lock();
            if (!model) {
                return;
            }
            if (!read.show) {
                done(read.failure);
                return;
            }
            // The show is opened from its own folder, and the kept changes go onto it there, to be
            // saved where they belong; a folder that can't be opened, or that holds what another
            // program or computer saved over the show these changes were made to, leaves them as a
            // show not saved yet, for a Save As: nothing there is saved over unasked.
            const bool held = read.copy->held;
            const auto from = read.copy->from;
            auto opened = [weak, show = *read.show, held, kept = *read.copy,
                           done = std::move(done)](const OpenOutcome& outcome) mutable {
                const auto model = weak.lock();
                if (!model) {
                    return;
                }
                if (outcome.kind == OpenOutcome::Case::superseded) {
                    done(outcome.sentence);
                    return;
                }
                const std::string title = "\u201C" + std::string(show.title) + "\u201D";
                if (outcome.kind == OpenOutcome::Case::opened && model->show_ && model->show_->id == show.id) {
                    std::set<UUID> touched;
                    for (const auto* cue : show.allCues()) {
                        touched.insert(cue->id);
                    }
                    for (const auto* cue : model->show_->allCues()) {
                        touched.insert(cue->id);
                    }
                    model->keptCopyMayExist_ = true;
                    model->commit(std::move(show), touched);
                    // Its files go where the show's folder lacks them, and its pending import is done there.
                    model->restoreKeptFiles(kept);
                    // A song's words kept while their slides were being drawn name pages not drawn yet.
                    model->drawMissingPages();
                    model->setStatus("Opened " + title +
                                     " with the changes kept on this computer; they are saved into its folder.");
                    done(std::nullopt);
                    return;
                }
                std::optional<ShowPackage> package;
                try {
                    package = ShowPackage::scratch(show);
                } catch (const std::exception& error) {
                    done(std::string("The kept changes couldn't be opened: ") + error.what());
                    return;
                }
                model->load(show, std::move(*package));
                // The show not saved yet holds them now, on this computer's disk, once its files
                // were put back and its pending import done.
                model->restoreKeptFiles(kept);
                model->discardKeptFiles(show.id);
                std::erase_if(model->keptCopies_, [&](const KeptCopy& kept) { return kept.showID == show.id; });
                emit model->keptCopiesChanged();
                std::string reason = outcome.kind == OpenOutcome::Case::failed ? outcome.sentence
                                                                               : std::string("it holds another show");
                if (reason.ends_with('.')) {
                    reason.pop_back();
                }
                model->setStatus(held ? "Opened the changes to " + title + " kept on this computer while another "
                                        "program or computer's save was in its folder. Choose Save As to place it."
                                      : "Opened the changes to " + title + " kept on this computer, as its folder "
                                        "couldn't be opened (" + reason + "). Choose Save As to place it.");
                done(std::nullopt);
            };
            if (held) {
                opened(OpenOutcome{OpenOutcome::Case::failed, {}});
                return;
            }
            model->beginOpenShow(from, std::move(opened));
        });
        hold.reset();
    });
}

void AppModel::agentOpenKept(const std::filesystem::path& url, OpenShowDone done) {
    // Told apart by spelling: the show's folder may lie on a share that stopped answering.
    const auto spell = [](const std::filesystem::path& path) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(path, error);
        return (error ? path : absolute).lexically_normal();
    };
    // Looked for afresh, behind the kept copies being written: one kept in this run is offered too.
    auto& executor = services_.executor;
    keptQueue_->post([asked = spell(url), spell, weak = weak_from_this(), &executor, done = std::move(done),
                      hold = QRVNSupport::expectPost(executor)]() mutable {
        std::optional<UUID> found;
        for (const auto& copy : KeptCopies::list()) {
            if (spell(copy.from) == asked) {
                found = copy.showID;
                break;
            }
        }
        executor.post([weak, found, done = std::move(done)]() mutable {
            const auto model = weak.lock();
            if (!model) {
                return;
            }
            if (!found) {
                done(std::string("There are no changes kept on this computer for that show."));
                return;
            }
            model->openKeptCopy(*found, std::move(done));
        });
        hold.reset();
    });
}

AppModel::KeptFiles AppModel::keptFilesOf(const Show& show) {
    KeptFiles kept;
    // Media imported since the last save that carried every edit, by their names under Media.
    for (const auto& item : show.library) {
        const auto from = importedFrom_.find(item.fileName);
        if (from == importedFrom_.end()) {
            continue;
        }
        kept.media.push_back(item.fileName);
        const auto name = "Media/" + item.fileName;
        if (keptFilesTried_.insert(name).second) {
            kept.files.push_back({from->second, name});
        }
    }
    if (importRequest_) {
        QRVNLiveModel::KeptImport import;
        const auto& cues = importRequest_->cues;
        import.addCues = cues.add;
        import.atPoint = cues.at.has_value();
        if (cues.at) {
            import.section = cues.at->sectionID;
            import.before = cues.at->beforeCueID;
        }
        import.after = cues.after;
        for (std::size_t index = 0; index < importRequest_->files.size(); ++index) {
            const auto& source = importRequest_->files[index];
            const auto name = "Import/" + std::to_string(index) + "/" + source.filename().string();
            import.files.push_back(name);
            if (keptFilesTried_.insert(name).second) {
                kept.files.push_back({source, name});
            }
        }
        kept.import = std::move(import);
    }
    return kept;
}

void AppModel::discardKeptFiles(const UUID& showID) {
    // Files of the copy still being put back go once that is done.
    if (keptInUse_ == showID) {
        keptGoWaits_ = true;
        return;
    }
    keptQueue_->post([showID] { KeptCopies::discard(showID); });
}

void AppModel::releaseKeptFiles() {
    const auto showID = std::exchange(keptInUse_, std::nullopt);
    keptImportRequest_.reset();
    if (showID && std::exchange(keptGoWaits_, false)) {
        keptQueue_->post([showID = *showID] { KeptCopies::discard(showID); });
    }
}

void AppModel::restoreKeptFiles(const KeptCopy& copy) {
    if (!show_ || !package_ || show_->id != copy.showID || (copy.media.empty() && !copy.import)) {
        return;
    }
    keptInUse_ = copy.showID;
    keptGoWaits_ = false;
    const auto place = KeptCopies::place(copy.showID);
    // Copied on the save worker, as a found file is: the show's folder may be on a share. Each
    // goes where the folder lacks it, under the name the disk gives it there.
    auto stored = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    auto failures = std::make_shared<std::vector<std::string>>();
    postSaveWork(
        [package = *package_, media = copy.media, place, stored, failures] {
            for (const auto& name : media) {
                try {
                    if (package.hasMediaFile(name)) {
                        continue;
                    }
                    const auto folder = std::filesystem::path(name).parent_path().string();
                    auto landed = package.importFile(place / "Media" / name,
                                                     folder.empty() ? std::nullopt : std::optional(folder));
                    stored->emplace_back(name, std::move(landed));
                } catch (const std::exception& error) {
                    failures->push_back(std::filesystem::path(name).filename().string() + ": " + error.what());
                }
            }
        },
        [showID = copy.showID, stored, failures, import = copy.import, place](AppModel& model) {
            if (!model.show_ || model.show_->id != showID || !model.package_) {
                model.releaseKeptFiles();
                return;
            }
            for (const auto& [name, landed] : *stored) {
                if (landed == name) {
                    continue;
                }
                // Each edit replaces the show: the library is read from a copy.
                const auto library = model.show_->library;
                for (auto item : library) {
                    if (item.fileName == name) {
                        item.fileName = landed;
                        model.edit(ShowEdit::updateMedia(item));
                    }
                }
            }
            if (!stored->empty() && model.engine_) {
                // The files are there now: what was missing is looked for again.
                model.engine_->replacePackage(*model.package_);
            }
            if (!failures->empty() && model.engine_) {
                std::string named;
                for (const auto& sentence : *failures) {
                    named += (named.empty() ? "" : " ") + sentence;
                }
                model.engine_->warn("Some files kept on this computer couldn't be put back into the show: " + named);
            }
            if (!import || import->files.empty()) {
                model.releaseKeptFiles();
                return;
            }
            // The import pending when the changes were kept is done here, its cues where they were to go.
            std::vector<std::filesystem::path> files;
            for (const auto& name : import->files) {
                files.push_back(place / name);
            }
            ImportCues cues{import->addCues, std::nullopt, import->after};
            if (import->atPoint) {
                cues.at = QRVNLiveModel::CueInsertionPoint{import->section, import->before};
            }
            if (model.isImporting_ || model.history_.isLocked) {
                if (model.engine_) {
                    model.engine_->warn("The import pending when the changes were kept couldn't be done: " +
                                        std::string(model.isImporting_ ? "another import is running."
                                                                       : "Show Mode is on."));
                }
                model.releaseKeptFiles();
                return;
            }
            model.importWithCues(std::move(files), std::move(cues));
            if (!model.isImporting_) {
                model.releaseKeptFiles();
                return;
            }
            model.keptImportRequest_ = model.importRequestID_;
        },
        "the files kept on this computer into " + package_->url.string(), package_->url);
}

} // namespace QRVNLive
