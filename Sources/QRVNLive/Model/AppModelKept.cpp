#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <vector>

namespace QRVNLive {

namespace KeptCopies = QRVNLiveModel::KeptCopies;
using QRVNLiveModel::KeptCopy;

namespace {
// An open of kept changes that another running application writes.
constexpr std::string_view liveElsewhereSentence =
    "The changes kept on this computer for that show are open in another Quorvane running here: "
    "open them there, or quit that Quorvane and try again.";
} // namespace

std::shared_ptr<KeptChanges> AppModel::makeKeptChanges() {
    KeptChanges::Listener listener;
    listener.keptChanged = [this](bool kept) { sayKept(kept); };
    listener.warn = [this](const std::string& sentence) {
        if (engine_) {
            engine_->warn(sentence);
        }
    };
    // The status line says it after what the save met: the edits are on no disk.
    listener.failed = [this](const std::string&) {
        emit keptHereChanged();
        composeStatus();
    };
    listener.offeredChanged = [this] {
        emit keptCopiesChanged();
        mentionKeptCopiesOfOpenShow();
    };
    return std::make_shared<KeptChanges>(services_.executor, std::move(listener));
}

bool AppModel::changesKeptHere() const {
    // Said only of the newest copy landed holding every edit: one on its way, or owed, isn't kept.
    return kept_->landed() && keptCopyHoldsEveryEdit();
}

std::optional<std::string> AppModel::keepingHere() const {
    // Said where an older copy landed (and "kept" was said of it) while the one holding the latest
    // edits is owed or on its way; before a line's first copy lands nothing is said yet.
    if (!kept_->active() || kept_->failure() || !kept_->landed() || changesKeptHere() ||
        (!kept_->owing() && !kept_->writing())) {
        return std::nullopt;
    }
    return std::string(keepingSentence);
}

std::optional<std::string> AppModel::unkeptReason() const {
    if (!kept_->failure()) {
        return std::nullopt;
    }
    return "The changes are on no disk: they couldn't be kept on this computer either (" + *kept_->failure() +
           ").";
}

bool AppModel::keptCopyHoldsEveryEdit() const {
    const auto pending = import_->request() ? import_->id() : std::nullopt;
    return kept_->holds(commitGeneration_, wordsBeingDrawn(), pending);
}

void AppModel::keepOnThisComputer() {
    // A show not saved yet is on this computer's disk already.
    if (!show_ || !package_ || isScratch() || services_.captureMode) {
        return;
    }
    // Words whose slides wait on the show's disk are in no generation: they count beside it; so
    // does an import still pending, whose files go into the copy.
    auto drawn = wordsBeingDrawn();
    const auto pending = import_->request() ? import_->id() : std::nullopt;
    if (!kept_->wants(commitGeneration_, drawn, pending)) {
        return;
    }
    auto show = withWordsBeingDrawn(*show_, drawn);
    auto files = keptFilesOf(show);
    const auto keptAt =
        std::chrono::duration_cast<std::chrono::seconds>(services_.wallClock.now().time_since_epoch())
            .count();
    // The show.json these changes were made on: the one this application last read or wrote there.
    QRVNLiveModel::Keeping keeping{.show = std::move(show),
                                   .from = package_->url,
                                   .keptAt = keptAt,
                                   .held = saves_->held(),
                                   .base = package_->knownDigest(),
                                   .baseSize = package_->knownSize().value_or(0),
                                   .media = std::move(files.media),
                                   .import = std::move(files.import),
                                   .sources = std::move(files.sources),
                                   .deleted = !saves_->held() && package_->folderDeleted()};
    for (const auto& [number, written] : showWrites_) {
        keeping.writing.push_back(written);
    }
    KeptChanges::Asked asked{std::move(keeping), std::move(files.files), commitGeneration_, std::move(drawn),
                             pending};
    kept_->keep(std::move(asked));
}

void AppModel::sayKept(bool) {
    emit keptHereChanged();
    composeStatus();
}

void AppModel::letKeptCopyGo() {
    // A song still being drawn or an import still waiting on the show's disk lands later: the copy
    // holding them stays until then (the workers' watch lets it go once both are idle).
    if (show_ && (!wordsBeingDrawn().empty() || import_->request())) {
        return;
    }
    // A save carried every imported file to the show's folder.
    import_->forgetImported();
    kept_->reset(KeptChanges::End::landedElsewhere);
    // A copy on its way when the line ended is said of no more.
    sayKept(false);
}

void AppModel::leaveKeptCopy() {
    const bool left = kept_->slot().has_value();
    kept_->reset(KeptChanges::End::leftForLater);
    sayKept(false);
    import_->forgetImported();
    if (left) {
        lookForKeptCopies();
    }
}

bool AppModel::keepsAtExit() const {
    const auto unlanded = this->unlanded();
    return show_ && package_ && (unlanded.changes || unlanded.words || unlanded.importing) && !isScratch() &&
           !services_.captureMode;
}

bool AppModel::keepAtExit(QRVNSupport::Duration limit) {
    const bool unsaved = keepsAtExit();
    if (unsaved) {
        keepOnThisComputer();
    }
    // The show landed once its show.json did, though the files kept beside it may still be copied.
    const bool landed = kept_->finish(limit);
    if (unsaved && show_) {
        const std::string title = "\u201C" + std::string(show_->title) + "\u201D";
        const std::string sentence =
            landed ? "The changes to " + title +
                         " are kept on this computer; Quorvane offers them when it starts again."
            : kept_->failure()
                ? "The changes to " + title + " are on no disk: they couldn't be kept on this computer (" +
                      *kept_->failure() + ")."
                : "The changes to " + title + " couldn't be kept on this computer in time.";
        std::fprintf(stderr, "quorvane: %s\n", sentence.c_str());
        std::fflush(stderr);
    }
    return unsaved && show_;
}

std::vector<KeptCopy> AppModel::keptCopies() const {
    std::vector<KeptCopy> copies;
    for (const auto& copy : kept_->offered()) {
        // Another running application's is neither offered nor discarded here.
        if (copy.slot != kept_->slot() && !copy.live) {
            copies.push_back(copy);
        }
    }
    return copies;
}

void AppModel::mentionKeptCopiesOfOpenShow() {
    if (!show_ || !package_ || services_.captureMode) {
        return;
    }
    for (const auto& copy : keptCopies()) {
        if (copy.showID != show_->id || !kept_->mention(copy.slot)) {
            continue;
        }
        setStatus("Changes to \u201C" + copy.title +
                  "\u201D kept on this computer aren't in the show as opened: "
                  "open them or discard them.");
        offerKeptCopy(copy.slot);
        return;
    }
}

void AppModel::lookForKeptCopies() {
    if (services_.captureMode) {
        return;
    }
    // Each copy's show folder is looked at on the looks worker of its disk, which may have
    // stopped answering.
    kept_->lookForCopies(
        [weak = weak_from_this()](const std::filesystem::path& folder, std::function<void()> look) {
            if (const auto model = weak.lock()) {
                model->looksQueue_->post(folder, std::move(look));
            }
        });
}

void AppModel::discardKeptCopy(const std::string& slot) {
    if (kept_->slot() == slot) {
        // The open show's own: its changes stay in the show; a copy kept again later copies its
        // files again.
        kept_->reset(KeptChanges::End::landedElsewhere);
        sayKept(false);
        return;
    }
    kept_->discard(slot);
}

void AppModel::discardKeptCopy(const UUID& showID) {
    for (const auto& copy : std::vector(kept_->offered())) {
        if (copy.showID == showID) {
            discardKeptCopy(copy.slot);
        }
    }
}

void AppModel::offerKeptCopy(const UUID& showID) {
    for (const auto& copy : kept_->offered()) {
        if (copy.showID == showID) {
            offerKeptCopy(copy.slot);
            return;
        }
    }
}

void AppModel::offerKeptCopy(const std::string& slot) {
    const auto& offered = kept_->offered();
    const auto found =
        std::find_if(offered.begin(), offered.end(), [&](const KeptCopy& copy) { return copy.slot == slot; });
    if (found == offered.end()) {
        return;
    }
    const std::string when = found->held ? "while another program or computer's save was in the show's folder"
                             : found->deleted ? "when the show's folder was deleted"
                                              : "when the show's disk couldn't take them";
    services_.panels->report(
        "Changes to \u201C" + found->title + "\u201D are kept on this computer",
        "Quorvane kept them " + when + " (" + found->from.string() +
            "). Open the show with them, to save them there or wherever you choose, or discard them.",
        {"Cancel", "Open", "Discard Changes"}, [weak = weak_from_this(), slot](int chosen) {
            const auto model = weak.lock();
            if (!model) {
                return;
            }
            // Cancel, the first, is what Escape answers: nothing goes without being chosen.
            if (chosen == 1) {
                model->openKeptCopy(slot, [weak](std::optional<std::string> failure) {
                    if (const auto model = weak.lock(); model && failure) {
                        model->setStatus(*failure);
                    }
                });
            } else if (chosen == 2) {
                model->discardKeptCopy(slot);
            }
        });
}

void AppModel::openKeptCopy(const UUID& showID, std::function<void(std::optional<std::string>)> done) {
    openKeptFound(
        [showID]() -> std::optional<std::string> {
            const auto found = KeptCopies::find(showID);
            return found ? std::optional(found->slot) : std::nullopt;
        },
        false, std::move(done));
}

void AppModel::openKeptFound(std::function<std::optional<std::string>()> find, bool asAgent,
                             std::function<void(std::optional<std::string>)> done) {
    // Looked for afresh, behind the kept copies being written: one kept in this run is found too.
    auto& executor = services_.executor;
    kept_->queue().post([find = std::move(find), weak = weak_from_this(), &executor, asAgent,
                         done = std::move(done), hold = QRVNSupport::expectPost(executor)]() mutable {
        const auto slot = find();
        executor.post([weak, slot, asAgent, done = std::move(done)]() mutable {
            const auto model = weak.lock();
            if (!model) {
                return;
            }
            if (!slot) {
                done(std::string("There are no changes kept on this computer for that show."));
                return;
            }
            model->openKeptCopy(*slot, std::move(done), asAgent);
        });
        hold.reset();
    });
}

void AppModel::openKeptCopy(const std::string& slot, std::function<void(std::optional<std::string>)> done,
                            bool asAgent) {
    struct Read {
        std::optional<KeptCopy> copy;
        std::optional<Show> show;
        std::string failure;
    };
    auto& executor = services_.executor;
    // The copy being opened is no news to tell of once it is open.
    kept_->mention(slot);
    // Read behind the kept copies being written, on their worker: this computer's own disk.
    kept_->queue().post([slot, weak = weak_from_this(), &executor, done = std::move(done), asAgent,
                         hold = QRVNSupport::expectPost(executor)]() mutable {
        Read read;
        try {
            if (KeptCopies::heldElsewhere(slot)) {
                read.failure = std::string(liveElsewhereSentence);
            } else if ((read.copy = KeptCopies::findSlot(slot))) {
                read.show = KeptCopies::readSlot(slot);
            } else {
                read.failure = "There are no changes kept on this computer for that show.";
            }
        } catch (const std::exception& error) {
            read.failure = error.what();
        }
        executor.post([weak, read = std::move(read), done = std::move(done), asAgent]() mutable {
            const auto model = weak.lock();
            if (!model) {
                return;
            }
            if (!read.show) {
                done(read.failure);
                return;
            }
            model->lookAtKeptFolder(std::move(*read.copy), std::move(*read.show), asAgent, std::move(done));
        });
        hold.reset();
    });
}

void AppModel::lookAtKeptFolder(KeptCopy copy, Show show, bool asAgent,
                                std::function<void(std::optional<std::string>)> done) {
    // What the show's folder holds now, read on its disk's looks worker: a share that stopped
    // answering is answered for after the open's own limit of silence, as a folder that can't be read.
    auto found = std::make_shared<KeptFolderLook>();
    const auto from = copy.from;
    lookAside(
        from,
        [from, found](const LookStep& step) {
            found->restored = QRVNLiveModel::ShowPackage::putBackDocument(from);
            std::string bytes;
            const int failed =
                QRVNSupport::readRegularFile(from / std::string(QRVNLiveModel::ShowPackage::documentName),
                                             QRVNLiveModel::ShowPackage::documentSizeLimit, bytes, step);
            if (failed == 0) {
                found->digest = KeptCopies::digestOf(bytes);
            } else if (failed == ENOENT || failed == ENOTDIR) {
                std::error_code error;
                const bool folder = std::filesystem::is_directory(from, error);
                found->kind = folder ? KeptFolderLook::Case::lost
                              : (error && error.value() != ENOENT && error.value() != ENOTDIR)
                                  ? KeptFolderLook::Case::unreadable
                                  : KeptFolderLook::Case::gone;
                found->reason = std::strerror(error ? error.value() : failed);
            } else {
                found->kind = KeptFolderLook::Case::unreadable;
                found->reason = std::strerror(failed);
            }
        },
        [weak = weak_from_this(), copy, show, asAgent, done = std::move(done),
         found](std::optional<std::string> failure) mutable {
            const auto model = weak.lock();
            if (!model) {
                return;
            }
            auto look = failure ? KeptFolderLook{KeptFolderLook::Case::unreadable, std::nullopt, *failure, {}}
                                : std::move(*found);
            model->openKeptCopyAfterLook(std::move(copy), std::move(show), std::move(look), asAgent,
                                         std::move(done));
        },
        "its disk didn't answer");
}

void AppModel::openKeptCopyAfterLook(KeptCopy copy, Show show, KeptFolderLook look, bool asAgent,
                                     std::function<void(std::optional<std::string>)> done) {
    const std::string title = "\u201C" + std::string(show.title) + "\u201D";
    const auto slot = copy.slot;
    if (!look.restored.empty() && engine_) {
        engine_->warn(look.restored);
    }
    const auto judged = judgeKeptFolder(copy, look, asAgent);
    const bool holdsTheChanges = judged.holdsTheChanges;
    switch (judged.way) {
    case KeptFolderJudgement::Way::ownShow:
        openKeptAsOwnShow(copy, std::move(show), judged.why, std::move(done));
        return;
    case KeptFolderJudgement::Way::waitForItsDisk:
    case KeptFolderJudgement::Way::intoLostFolder: {
        // The same show at its own place: its saves go there and land once the disk answers, and
        // only over the show.json these changes were made on.
        ShowPackage package(copy.from);
        // A save of the run that kept them may have landed since: it is this application's own.
        package.expectDocument(*copy.base, copy.baseSize, copy.landing);
        install(std::move(show), package, std::nullopt);
        // The slot holds the show as opened: kept, and each later edit kept there while the disk
        // can't take it.
        kept_->adoptHolding(slot, commitGeneration_, wordsBeingDrawn(), std::nullopt);
        if (judged.way == KeptFolderJudgement::Way::waitForItsDisk) {
            waitingForDisk_ = WaitingForDisk{show_->id, copy.from};
        }
        remember(copy.from);
        saves_->edited();
        scheduleSave();
        restoreKeptFiles(copy);
        setStatus(judged.way == KeptFolderJudgement::Way::intoLostFolder
                      ? "Opened " + title +
                            " with the changes kept on this computer. Its folder had lost its show.json; "
                            "they are saved there."
                      : "Opened " + title + " with the changes kept on this computer. Its folder can't be read now (" +
                            look.reason + "); they are saved there once its disk answers.");
        done(std::nullopt);
        return;
    }
    case KeptFolderJudgement::Way::ask: {
        const std::string why = judged.why;
        services_.panels->report(
            "\u201C" + std::string(show.title) + "\u201D was saved since these changes were kept",
            "Its folder holds a save made after the changes kept on this computer. Open the kept changes "
            "as a show of their own beside it, open the folder's show as it is, or discard the kept changes.",
            {"Cancel", "Open Kept Changes as a New Show", "Open the Folder's Show", "Discard Changes"},
            [weak = weak_from_this(), copy, show, why, done = std::move(done)](int chosen) mutable {
                const auto model = weak.lock();
                if (!model) {
                    return;
                }
                switch (chosen) {
                case 1:
                    model->openKeptAsOwnShow(copy, std::move(show), why, std::move(done));
                    return;
                case 2:
                    model->beginOpenShow(copy.from, [done = std::move(done)](const OpenOutcome& outcome) {
                        done(outcome.failure());
                    });
                    return;
                case 3:
                    model->discardKeptCopy(copy.slot);
                    done(std::nullopt);
                    return;
                default:
                    done(std::string("The kept changes weren't opened."));
                    return;
                }
            });
        return;
    }
    case KeptFolderJudgement::Way::intoFolder:
        break;
    }
    // The folder still holds what the changes were made on (or holds them already): they go into it.
    beginOpenShow(copy.from, [weak = weak_from_this(), show = std::move(show), copy, holdsTheChanges, title,
                              done = std::move(done)](const OpenOutcome& outcome) mutable {
        const auto model = weak.lock();
        if (!model) {
            return;
        }
        if (outcome.kind == OpenOutcome::Case::superseded) {
            done(outcome.sentence);
            return;
        }
        if (outcome.kind != OpenOutcome::Case::opened || !model->show_ || model->show_->id != show.id) {
            auto reason = outcome.kind == OpenOutcome::Case::failed ? outcome.sentence
                                                                    : std::string("it holds another show");
            if (reason.ends_with('.')) {
                reason.pop_back();
            }
            model->openKeptAsOwnShow(copy, std::move(show),
                                     "as its folder couldn't be opened (" + reason + ")", std::move(done));
            return;
        }
        if (holdsTheChanges && copy.media.empty() && !copy.import) {
            model->discardKeptCopy(copy.slot);
            model->setStatus("Opened " + title + ", which already holds the changes kept on this computer.");
            done(std::nullopt);
            return;
        }
        std::set<UUID> touched;
        for (const auto* cue : show.allCues()) {
            touched.insert(cue->id);
        }
        for (const auto* cue : model->show_->allCues()) {
            touched.insert(cue->id);
        }
        model->kept_->adopt(copy.slot);
        model->commit(std::move(show), touched);
        // Its files go where the show's folder lacks them, and its pending import is done there.
        model->restoreKeptFiles(copy);
        // A song's words kept while their slides were being drawn name pages not drawn yet.
        model->drawMissingPages();
        model->setStatus("Opened " + title +
                         " with the changes kept on this computer; they are saved into its folder.");
        done(std::nullopt);
    });
}

void AppModel::openKeptAsOwnShow(const KeptCopy& copy, Show show, const std::string& why,
                                 std::function<void(std::optional<std::string>)> done) {
    const std::string title = "\u201C" + std::string(show.title) + "\u201D";
    std::optional<ShowPackage> package;
    try {
        // A place of its own, never another unsaved show's (another copy of the same show's
        // included), with where its media are read from stored in it: the show's own folder.
        package = KeptCopies::placeAsOwnShow(show, copy.from);
    } catch (const std::exception& error) {
        done(std::string("The kept changes couldn't be opened: ") + error.what());
        return;
    }
    // Its show.json is on this computer's disk now; the slot goes once its files are put back too
    // and its pending import done (and stays, offered again, when one of its files couldn't be).
    load(show, std::move(*package));
    restoreKeptFiles(copy);
    kept_->discard(copy.slot);
    setStatus("Opened the changes to " + title + " kept on this computer as a show of their own, " + why +
              ". Choose Save As to place it.");
    done(std::nullopt);
}

void AppModel::agentOpenKept(const std::filesystem::path& url, OpenShowDone done) {
    // Told apart by spelling: the show's folder may lie on a share that stopped answering.
    const auto spell = [](const std::filesystem::path& path) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(path, error);
        return (error ? path : absolute).lexically_normal();
    };
    openKeptFound(
        [asked = spell(url), spell]() -> std::optional<std::string> {
            // A copy another running application holds is found too, when no other is: the open
            // then says where the changes are, not that there are none.
            std::optional<std::string> live;
            for (const auto& copy : KeptCopies::list()) {
                if (spell(copy.from) != asked) {
                    continue;
                }
                if (!copy.live) {
                    return copy.slot;
                }
                live = live.value_or(copy.slot);
            }
            return live;
        },
        true,
        [weak = weak_from_this(), done = std::move(done)](std::optional<std::string> failure) {
            // The agent hears where the changes went.
            if (const auto model = weak.lock(); model && !failure) {
                model->agentOpenNote_ = model->status_;
            }
            done(failure);
        });
}

AppModel::KeptFiles AppModel::keptFilesOf(const Show& show) {
    KeptFiles kept;
    // Media imported since the last save that carried every edit, by their names under Media.
    for (const auto& item : show.library) {
        const auto& importedFrom = import_->importedFrom();
        const auto from = importedFrom.find(item.fileName);
        if (from == importedFrom.end()) {
            continue;
        }
        kept.media.push_back(item.fileName);
        const auto name = "Media/" + item.fileName;
        kept.sources.emplace(name, from->second);
        if (!kept_->tried(name)) {
            kept.files.push_back({from->second, name});
        }
    }
    if (const auto* request = import_->request()) {
        // The same request, its files named by their copies in the slot.
        auto import = request->asked;
        import.files.clear();
        for (std::size_t index = 0; index < request->asked.files.size(); ++index) {
            const auto& source = request->asked.files[index];
            const auto name = "Import/" + std::to_string(index) + "/" + source.filename().string();
            import.files.emplace_back(name);
            kept.sources.emplace(name, source);
            if (!kept_->tried(name)) {
                kept.files.push_back({source, name});
            }
        }
        kept.import = std::move(import);
    }
    return kept;
}

void AppModel::releaseKeptFiles() {
    kept_->restored();
}

void AppModel::restoreKeptFiles(const KeptCopy& copy) {
    if (!show_ || !package_ || show_->id != copy.showID || (copy.media.empty() && !copy.import)) {
        return;
    }
    if (!kept_->isRestoring(copy.slot)) {
        kept_->restoring(copy.slot);
    }
    const auto place = KeptCopies::placeOf(copy.slot);
    // Copied on the save worker, as a found file is: the show's folder may be on a share. Each
    // goes where the folder lacks it, under the name the disk gives it there.
    auto stored = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    auto failures = std::make_shared<std::vector<std::string>>();
    auto importFiles = std::make_shared<std::vector<std::filesystem::path>>();
    // A file the slot lacks (its session ended before it was copied) is taken from where it was
    // imported from.
    // Only a regular file reached without a link is taken out of the slot: a link there (its
    // Media, a file) would lead to files outside it. Nothing when neither gives one.
    const auto keptFile = [place, slot = copy.slot,
                           sources = copy.sources](const std::string& name) -> std::optional<std::filesystem::path> {
        if (KeptCopies::holdsFile(slot, name)) {
            return place / name;
        }
        const auto source = sources.find(name);
        return source == sources.end() ? std::nullopt : std::optional(source->second);
    };
    postSaveWork(
        [package = *package_, media = copy.media, import = copy.import, keptFile, stored, failures,
         importFiles] {
            if (import) {
                for (const auto& name : import->files) {
                    if (auto file = keptFile(name.string())) {
                        importFiles->push_back(std::move(*file));
                    }
                }
            }
            for (const auto& name : media) {
                try {
                    if (package.hasMediaFile(name)) {
                        continue;
                    }
                    const auto file = keptFile("Media/" + name);
                    if (!file) {
                        failures->push_back(std::filesystem::path(name).filename().string() +
                                            ": the kept copy holds no such file.");
                        continue;
                    }
                    const auto folder = std::filesystem::path(name).parent_path().string();
                    auto landed =
                        package.importFile(*file, folder.empty() ? std::nullopt : std::optional(folder));
                    stored->emplace_back(name, std::move(landed));
                } catch (const std::exception& error) {
                    failures->push_back(std::filesystem::path(name).filename().string() + ": " +
                                        error.what());
                }
            }
        },
        [showID = copy.showID, stored, failures, import = copy.import, importFiles](AppModel& model) {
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
            if (!failures->empty()) {
                std::string named;
                for (const auto& sentence : *failures) {
                    named += (named.empty() ? "" : " ") + sentence;
                }
                if (model.engine_) {
                    model.engine_->warn("Some files kept on this computer couldn't be put back into the show: " +
                                        named);
                }
                // What they are kept in stays, offered again at the next start.
                model.kept_->restoredPartly();
            }
            if (!import || import->files.empty()) {
                model.releaseKeptFiles();
                return;
            }
            // The import pending when the changes were kept is done here, its cues where they were to go.
            auto request = *import;
            request.files = *importFiles;
            if (model.import_->importing() || model.history_.isLocked) {
                if (model.engine_) {
                    model.engine_->warn("The import pending when the changes were kept couldn't be done: " +
                                        std::string(model.import_->importing() ? "another import is running."
                                                                               : "Show Mode is on."));
                }
                model.releaseKeptFiles();
                return;
            }
            model.importWithCues(std::move(request));
            if (!model.import_->importing()) {
                model.releaseKeptFiles();
                return;
            }
            model.kept_->restoringImport(model.import_->id());
        },
        "the files kept on this computer into " + package_->url.string(), package_->url);
}

} // namespace QRVNLive
