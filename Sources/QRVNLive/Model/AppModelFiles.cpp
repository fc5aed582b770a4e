/*
 * Copies a whole show for another computer, reveals its folder, and replaces a missing media file
 * with a chosen one. Both copies take the same path: checks on the model, a panel, file work on
 * the save worker through postSaveWork, then a callback that reports or edits. Worker and callback
 * share their results through shared pointers, and the panel callbacks hold the model weakly.
 * Collecting works on a snapshot taken before its panel opens, while findMissing checks show,
 * package, item and lock again after each wait.
 */
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNLiveModel/Editing/ShowEditError.hpp"
#include "QRVNLiveModel/Package/ShowSession.hpp"
#include "QRVNSupport/FileSteps.hpp"
#include "QRVNSupport/Limits.hpp"

#include <QLocale>

#include <algorithm>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace QRVNLive {

// Returns quietly when nothing is there or when a folder holding a show document is, and throws
// for anything else. Called on the save worker, where the throw becomes the failure sentence.
void AppModel::refuseAnythingButAShowAt(const std::filesystem::path& to) {
    std::error_code error;
    // Looked at a part at a time: on a slow share each call is a step of the copy.
    if (!std::filesystem::exists(QRVNSupport::symlinkStatus(to, error))) {
        return;
    }
    // The document is looked for only once the place proves to be a folder. A look that errs gives
    // false, so the place is refused.
    const bool show =
        QRVNSupport::stepped([&] { return std::filesystem::is_directory(to, error); }) &&
        QRVNSupport::stepped([&] {
            return std::filesystem::is_regular_file(to / QRVNLiveModel::ShowPackage::documentName, error);
        });
    if (!show) {
        throw AppModelError("That place already holds something that isn't a Quorvane show.");
    }
}

// Settles open edits, waits for slide drawings that still move, takes a snapshot and asks for a
// destination. The worker then copies and sorts what is absent, and the callback reports it.
void AppModel::collectForAnotherComputer() {
    if (!show_ || !package_) {
        return;
    }
    // Both come before the snapshot, so a rename or typed text still open goes into the copy.
    finishRename();
    runPendingEdit();
    // The copy takes every slide edit made so far, drawn into the package it copies: it starts
    // once they landed, without holding this thread meanwhile. A drawing silent on a disk that
    // stopped answering isn't waited for: its words go with the copy, whose next open draws the
    // pages they name.
    if (drawingMoves()) {
        // Starts the whole method again once the drawing is done, as the show may have changed
        // meanwhile. It does so only if the same show is still open from the same place.
        afterDrawing(
            [weak = weak_from_this(), showID = show_->id, url = package_->url] {
                const auto model = weak.lock();
                if (model && model->show_ && model->show_->id == showID && model->package_ &&
                    model->package_->url == url) {
                    model->collectForAnotherComputer();
                }
            },
            false);
        return;
    }
    // Stays empty when nothing is being drawn. Otherwise these are the silent drawings not waited
    // for, whose words are put into the snapshot.
    std::vector<QRVNLiveModel::MediaItem> drawing;
    if (slideDrawing_->busy()) {
        drawing = wordsBeingDrawn();
    }
    const auto show = withWordsBeingDrawn(*show_, drawing);
    // Remembered by id, so that pages absent from the copy for this reason aren't reported as
    // missing files.
    std::set<UUID> drawnAtOpen;
    for (const auto& item : drawing) {
        drawnAtOpen.insert(item.id);
    }
    const auto package = *package_;
    const auto name = ShowPackage::suggestedFolderName(show.title + " (for another computer)");
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.panels->chooseCopyDestination(
        ShowPackage::showsFolder(), name, "Collect for Another Computer",
        "A copy of the show with every file it uses, ready to move to another computer.",
        [weak, show, package, drawnAtOpen](std::optional<std::filesystem::path> to) {
            auto model = weak.lock();
            // Without a destination it ends here, before copyStarted, so there is nothing to
            // close.
            if (!model || !to) {
                return;
            }
            // A bare name such as "Copy" has no parent, so the current folder stands in. If the
            // absolute path can't be worked out, the folder is passed on as it is.
            const auto folder = to->has_parent_path() ? to->parent_path() : std::filesystem::path(".");
            std::error_code error;
            const auto absolute = std::filesystem::absolute(folder, error);
            // Paired with copyEnded in the landing callback, which calls it whether or not the
            // copy succeeded.
            QRVNLiveModel::ShowSession(*model->defaults_).copyStarted(error ? folder : absolute);
            // Filled on the worker and read by the callback afterwards. When failure holds a
            // sentence, the other fields aren't used.
            struct Outcome {
                std::string failure;
                ShowPackage::UsedFiles used;
                // Absent from the copy for neither of the two reasons below.
                std::vector<QRVNLiveModel::MediaItem> missing;
                // Slides whose words went with the copy before their pages were drawn.
                std::vector<std::string> drawnAtOpen;
                // Files the show's own folder didn't give (its disk erred or stopped answering).
                std::vector<std::string> notCopied;
                std::string notCopiedReason;
                std::filesystem::path savedAs;
            };
            auto outcome = std::make_shared<Outcome>();
            // The destination and the copy's files are looked at on the save worker: they may lie
            // on a share that stopped answering.
            model->postSaveWork(
                [show, package, to = *to, outcome, drawnAtOpen] {
                    try {
                        // Comes before the copying, so a refused place has had nothing written to
                        // it by the copy.
                        refuseAnythingButAShowAt(to);
                        // Each file is read as a Save As reads it: one silent for the file limit
                        // on a disk that stopped answering is left out, not waited on for ever.
                        const auto collected = package.collectCopy(to, show);
                        const auto& copy = collected.package;
                        // The copy may store files under other names, so counting its files and
                        // finding the missing ones must go by the stored names.
                        const auto copied = ShowPackage::withStoredNames(show, collected.stored);
                        outcome->used = copy.usedFiles(copied);
                        // These are file names, unlike the outcome's list of the same name, which
                        // holds the names of media items.
                        const std::set<std::string> notCopied(collected.notCopied.begin(), collected.notCopied.end());
                        // A deck counts as left out as soon as one of its pages is: with 12 pages
                        // and one not copied, the whole item is reported.
                        const auto leftOut = [&](const QRVNLiveModel::MediaItem& item) {
                            if (notCopied.contains(item.fileName)) {
                                return true;
                            }
                            return item.deck && std::ranges::any_of(item.deck->pages, [&](const std::string& page) {
                                       return notCopied.contains(page);
                                   });
                        };
                        // Each absent item goes into exactly one list, tested in this order: words
                        // awaiting drawing, files the folder couldn't give, then the rest.
                        for (auto& item : copy.missingMedia(copied)) {
                            if (drawnAtOpen.contains(item.id)) {
                                outcome->drawnAtOpen.push_back(item.name);
                            } else if (const auto* held = show.media(item.id); held && leftOut(*held)) {
                                // Judged by the item in the snapshot, not the copied one, whose
                                // file names may have been changed to the stored ones.
                                outcome->notCopied.push_back(item.name);
                            } else {
                                outcome->missing.push_back(std::move(item));
                            }
                        }
                        outcome->notCopiedReason = collected.reason;
                        outcome->savedAs = copy.url;
                    } catch (const std::exception& error) {
                        outcome->failure = error.what();
                    } catch (...) {
                        // Catches what isn't a std::exception, so nothing escapes the worker and
                        // the callback still learns of the failure.
                        outcome->failure = "The show couldn't be copied.";
                    }
                },
                [outcome, weak](AppModel& model) {
                    // Done before the failure is looked at, so a failed copy is closed too.
                    QRVNLiveModel::ShowSession(*model.defaults_).copyEnded();
                    if (!outcome->failure.empty()) {
                        model.setStatus("Couldn't make the copy: " + outcome->failure);
                        return;
                    }
                    const auto destination = outcome->savedAs;
                    const auto& used = outcome->used;
                    const auto& missing = outcome->missing;
                    // 12 files of 3,400,000 bytes read "12 files, 3.4 MB, saved as …" in an
                    // English locale; the SI format counts in thousands, not 1024s.
                    std::string detail = std::to_string(used.count) + " files, " +
                                         QLocale().formattedDataSize(used.bytes, 1, QLocale::DataSizeSIFormat).toStdString() +
                                         ", saved as " + destination.filename().string() + ".";
                    if (!missing.empty()) {
                        detail += "\n\nMissing: ";
                        for (std::size_t index = 0; index < missing.size(); ++index) {
                            detail += (index ? ", " : "") + missing[index].name;
                        }
                        detail += ". Use Find it in the Ready check to put them back.";
                    }
                    if (!outcome->notCopied.empty()) {
                        detail += "\n\nNot copied, as the show's own folder couldn't give them";
                        detail += outcome->notCopiedReason.empty() ? "" : " (" + outcome->notCopiedReason + ")";
                        detail += ": ";
                        for (std::size_t index = 0; index < outcome->notCopied.size(); ++index) {
                            detail += (index ? ", " : "") + outcome->notCopied[index];
                        }
                        detail += ". Collect again once its disk answers.";
                    }
                    if (!outcome->drawnAtOpen.empty()) {
                        detail += "\n\nSlides drawn when the copy is opened: ";
                        for (std::size_t index = 0; index < outcome->drawnAtOpen.size(); ++index) {
                            detail += (index ? ", " : "") + outcome->drawnAtOpen[index];
                        }
                        detail += ".";
                    }
                    // Slides to be drawn at opening don't spoil the title, since their words are
                    // in the copy. Missing or uncopied files do.
                    model.services_.panels->report(
                        missing.empty() && outcome->notCopied.empty() ? "Ready for another computer"
                                                                      : "Copied, with files missing",
                        detail,
                        {"Done", "Show in file manager"}, [weak, destination](int button) {
                            // The number is the place in the button list above: 0 is "Done", which
                            // needs nothing, and 1 reveals the copy.
                            if (auto model = weak.lock(); model && button == 1) {
                                model->services_.desktop->reveal({destination});
                            }
                        });
                },
                "the copy of \u201C" + std::string(show.title) + "\u201D into " + to->string(), *to);
        });
}

void AppModel::showInFileManager() {
    if (package_) {
        services_.desktop->reveal({package_->url});
    }
}

// Copies a chosen file into the package and points the item at it through edit, so the change can
// be undone. The checks are repeated after the panel and after the copy, as the show stays open to
// change during both.
void AppModel::findMissing(const UUID& itemID) {
    if (!package_ || !show_) {
        return;
    }
    const auto* item = show_->media(itemID);
    // A deck consists of pages and an NDI source has no file, so one chosen file can't restore
    // either.
    if (!item || item->deck || item->ndiSource) {
        return;
    }
    if (history_.isLocked) {
        setStatus(QRVNLiveModel::ShowEditError::locked().what());
        return;
    }
    const auto showID = show_->id;
    // Kept besides the id, because the same show can be open from another folder.
    const auto packageURL = package_->url;
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.panels->chooseFiles("Find “" + item->name + "”", [weak, itemID, showID, packageURL](
                                                                     std::vector<std::filesystem::path> files) {
        auto model = weak.lock();
        if (!model || files.empty() || !model->show_ || model->show_->id != showID || !model->package_ ||
            model->package_->url != packageURL) {
            return;
        }
        // Looked up afresh instead of capturing the earlier pointer, which may no longer be valid
        // once the panel answers.
        const auto* current = model->show_->media(itemID);
        if (!current) {
            return;
        }
        if (model->history_.isLocked) {
            // Nothing is copied into a package whose show cannot take the change.
            model->setStatus(QRVNLiveModel::ShowEditError::locked().what());
            return;
        }
        // The chosen file may lie on a share that stopped answering: it is copied on the save
        // worker, and the item points at the copy once it has landed.
        auto fileName = std::make_shared<std::string>();
        // Optional rather than a plain string, so an error with an empty message still counts as a
        // failure.
        auto failure = std::make_shared<std::optional<std::string>>();
        model->postSaveWork(
            [package = *model->package_, source = files.front(),
             folder = std::string(ShowPackage::folder(current->kind)), fileName, failure] {
                try {
                    *fileName = package.importFile(source, folder);
                } catch (const std::exception& error) {
                    *failure = error.what();
                } catch (...) {
                    *failure = "The file couldn't be copied.";
                }
            },
            [itemID, showID, packageURL, fileName, failure](AppModel& model) {
                if (*failure) {
                    model.setStatus("Couldn't use that file: " + **failure);
                    return;
                }
                // Another show opened meanwhile, or the item went: the copy says nothing of it.
                if (!model.show_ || model.show_->id != showID || !model.package_ || model.package_->url != packageURL) {
                    return;
                }
                // The item may have been removed while the file was copied, so it is looked up
                // once more.
                const auto* landed = model.show_->media(itemID);
                if (!landed) {
                    return;
                }
                if (model.history_.isLocked) {
                    model.setStatus(QRVNLiveModel::ShowEditError::locked().what());
                    return;
                }
                // Starts from the item as it is now, so other changes made to it during the copy
                // are kept and just the file name is replaced.
                auto item = *landed;
                item.fileName = *fileName;
                // A refused edit has already set its own status sentence, which must not be
                // covered by this one.
                if (model.edit(ShowEdit::updateMedia(item))) {
                    model.setStatus("Found " + item.name);
                }
            },
            "the copy of " + files.front().filename().string() + " into " + packageURL.string(), packageURL);
    });
}

} // namespace QRVNLive
