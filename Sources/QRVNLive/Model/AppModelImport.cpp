#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLive/Model/SlideDrawing.hpp"
#include "QRVNLiveModel/Editing/ShowEditError.hpp"
#include "QRVNSupport/FileReason.hpp"

#include <algorithm>
#include <chrono>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

namespace {

std::string fileCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

// The status line of an import that ended with `result`.
std::string importEndStatus(const QRVNLiveModel::ImportResult& result) {
    if (result.cancelled) {
        return result.items.empty() ? std::string("Import canceled")
                                    : "Import canceled after " + fileCount(result.items.size());
    }
    if (result.failures.empty() && result.warnings.empty()) {
        return "Imported " + fileCount(result.items.size());
    }
    if (result.failures.empty()) {
        return "Imported " + fileCount(result.items.size()) + "; " + std::to_string(result.warnings.size()) +
               " can't be played";
    }
    return std::to_string(result.failures.size()) + " file(s) couldn't be imported";
}

constexpr const char* importRunningSentence =
    "Another import is running; import these files again once it has finished.";
constexpr const char* lockedDuringImportSentence =
    "Show Mode came on while the files were copied; nothing was added. Return to Edit and import them again.";

// What the show's folder met, named by it: the files being imported were read well.
std::string showDiskSentence(const std::filesystem::path& folder, int error) {
    return "The show's folder \u201C" + folder.string() +
           "\u201D can't be reached: " + QRVNSupport::systemWords(error) + ".";
}

// `into` followed by what a later attempt made of the files after it.
void appendAttempt(QRVNLiveModel::ImportResult& into, QRVNLiveModel::ImportResult later) {
    const auto move = [](auto& to, auto& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    move(into.items, later.items);
    move(into.sources, later.sources);
    move(into.failures, later.failures);
    move(into.warnings, later.warnings);
    into.cancelled = later.cancelled;
    into.package = std::move(later.package);
}

} // namespace

void AppModel::add(const Cue& cue) {
    const auto anchor = show_ ? show_->defaultInsertionAnchor(cue, selectedCueID_) : std::nullopt;
    if (!edit(ShowEdit::insertCue(cue, std::nullopt, anchor))) {
        return;
    }
    setSelectedCueID(cue.id);
    setStatus("Added " + cue.name);
}

Cue AppModel::makeCue(const MediaItem& item) {
    CueKind kind;
    switch (item.kind) {
    case MediaKind::video:
        kind = CueKind::video(QRVNLiveModel::VideoCue(item.id, QRVNLiveModel::LayerKind::media, 0, std::nullopt, false,
                                                      false, 0, 0, 1.0, std::nullopt));
        break;
    case MediaKind::image:
        kind = CueKind::image(QRVNLiveModel::ImageCue(item.id, QRVNLiveModel::LayerKind::media, 0));
        break;
    case MediaKind::audio:
        kind = CueKind::audio(QRVNLiveModel::AudioCue(item.id, 0, std::nullopt, 0, 0, 1.0, false,
                                                      QRVNLiveModel::AudioBus::house, std::nullopt));
        break;
    case MediaKind::deck:
        kind = CueKind::slides(QRVNLiveModel::SlidesCue(item.id, 0, std::nullopt));
        break;
    }
    const auto view = item.song ? std::optional(QRVNLiveModel::CueOperatorView::slides) : std::nullopt;
    return Cue(UUID::random(), item.name, "", std::move(kind), QRVNLiveModel::Follow::manual, 0, true, std::nullopt,
               std::nullopt, std::nullopt, view, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

void AppModel::importPanel() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.panels->chooseFiles("Choose videos, images, sound files, or presentations",
                                  [weak](std::vector<std::filesystem::path> files) {
                                      auto model = weak.lock();
                                      if (model && !files.empty()) {
                                          model->importFiles(std::move(files), false);
                                      }
                                  });
}

std::optional<std::string> AppModel::startImport(
    std::vector<std::filesystem::path> files, std::function<void(QRVNLiveModel::ImportResult, const UUID&)> landed,
    std::function<void(std::string)> dropped, QRVNLiveAgent::AgentPlatform::ImportProgressHandler watch,
    ImportCues cues) {
    if (!package_ || !show_) {
        return std::string("No show is open.");
    }
    if (isImporting_) {
        return std::string(importRunningSentence);
    }
    if (history_.isLocked) {
        return std::string(QRVNLiveModel::ShowEditError::locked().what());
    }
    setImporting(true);
    importRequestID_ = UUID::random();
    setStatus("Importing " + fileCount(files.size()) + "…");
    importRequest_ = ImportRequest{std::move(files),
                                   std::make_shared<std::function<void(QRVNLiveModel::ImportResult, const UUID&)>>(
                                       std::move(landed)),
                                   std::move(dropped), std::move(watch), std::move(cues)};
    runImport();
    return std::nullopt;
}

void AppModel::runImport() {
    const auto showID = show_->id;
    const auto requestID = *importRequestID_;
    auto& request = *importRequest_;
    // What earlier attempts made counts where the show still is; elsewhere every file goes again.
    if (request.made.package != package_->url) {
        request.made = {};
        request.next = 0;
    }
    const std::vector<std::filesystem::path> files(
        request.files.begin() + static_cast<std::ptrdiff_t>(request.next), request.files.end());
    importCancel_.emplace();
    emit importProgressChanged();
    importSilence_ = {};
    importSilence();
    watchWorkers();

    // Answered once: by this attempt's worker, or as canceled when the model lets it go; an
    // attempt a Save As took off a dead disk answers nothing.
    auto answered = std::make_shared<bool>(false);
    request.answered = answered;
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto progress = [weak, requestID, answered, watch = request.watch](QRVNLiveModel::ImportProgress progress) {
        if (auto model = weak.lock(); model && !*answered && model->ownsImport(requestID)) {
            if (watch) {
                watch(progress);
            }
            model->setImportProgress(std::move(progress));
        }
    };
    importLetGoAnswer_ = [answered, land = request.landed, requestID] {
        if (!std::exchange(*answered, true)) {
            QRVNLiveModel::ImportResult canceled;
            canceled.cancelled = true;
            (*land)(std::move(canceled), requestID);
        }
    };
    services_.importer->importFilesWatched(
        files, *package_,
        [weak, showID, requestID, answered, landed = request.landed, dropped = request.dropped,
         into = package_->url](QRVNLiveModel::ImportResult result) {
            if (std::exchange(*answered, true)) {
                return;
            }
            auto model = weak.lock();
            if (!model) {
                dropped("Quorvane isn't ready.");
                return;
            }
            if (!model->stillOpen(showID) || !model->ownsImport(requestID)) {
                model->finishImport(requestID);
                dropped(QRVNLiveAgent::AgentPlatform::showChangedSentence);
                return;
            }
            if (model->history_.isLocked) {
                model->setStatus("Import paused by Show Mode — return to Edit and import again");
                model->finishImport(requestID);
                dropped(lockedDuringImportSentence);
                return;
            }
            result.package = into;
            if (result.showDiskError != 0 && !result.cancelled) {
                model->waitForShowDisk(std::move(result));
                return;
            }
            if (auto& request = *model->importRequest_; request.next > 0) {
                auto made = std::exchange(request.made, {});
                appendAttempt(made, std::move(result));
                result = std::move(made);
            }
            // Until a save carries them, the kept copy takes these files from where they came.
            for (std::size_t index = 0; index < result.items.size() && index < result.sources.size(); ++index) {
                model->importedFrom_[result.items[index].fileName] = result.sources[index];
            }
            (*landed)(std::move(result), requestID);
        },
        std::move(progress), importCancel_->token());
}

void AppModel::holdImportForSaveAs() {
    // The worker stays in its call on the dead disk, cancelled: whatever it answers lands nowhere.
    *importRequest_->answered = true;
    importCancel_->cancel();
    importWaitsForSaveAs_ = true;
    // The Save As starts it again once its copy ended.
    cancelImportRetry();
    holdImport();
}

void AppModel::holdImport() {
    // Held, it can still be canceled, which ends it at once.
    importCancel_.emplace();
    auto answered = std::make_shared<bool>(false);
    importRequest_->answered = answered;
    importLetGoAnswer_ = [weak = weak_from_this(), answered, land = importRequest_->landed,
                          requestID = *importRequestID_, made = importRequest_->made] {
        if (std::exchange(*answered, true)) {
            return;
        }
        // What earlier attempts made is added where the show still is.
        auto canceled = made;
        const auto model = weak.lock();
        if (!model || !model->package_ || model->package_->url != canceled.package) {
            canceled = {};
        }
        canceled.cancelled = true;
        (*land)(std::move(canceled), requestID);
    };
    importProgress_.reset();
    emit importProgressChanged();
}

void AppModel::waitForShowDisk(QRVNLiveModel::ImportResult result) {
    auto& request = *importRequest_;
    const auto tried = result.items.size() + result.failures.size();
    const int error = result.showDiskError;
    appendAttempt(request.made, std::move(result));
    request.made.cancelled = false;
    request.next = std::min(request.next + tried, request.files.size());
    request.diskError = error;
    holdImport();
    // Pending with the show, as while a share doesn't answer: kept on this computer meanwhile.
    keepOnThisComputer();
    cancelImportRetry();
    const auto delay = importRetryDelay_;
    importRetryDelay_ = std::min(delay * 2, saveRetryLongest);
    importRetry_ =
        services_.executor.schedule(delay, [weak = weak_from_this(), requestID = *importRequestID_] {
            const auto model = weak.lock();
            if (!model) {
                return;
            }
            model->importRetry_.reset();
            if (model->ownsImport(requestID) && model->importRequest_ && !model->importWaitsForSaveAs_ &&
                model->show_ && model->package_) {
                model->runImport();
            }
        });
    const auto sentence = showDiskSentence(package_->url, error);
    const auto waiting =
        request.next < request.files.size() ? request.files[request.next].filename().string() : std::string();
    QRVNLiveModel::ImportProgress progress{waiting, 0, 0, sentence};
    if (request.watch) {
        request.watch(progress);
    }
    setImportProgress(std::move(progress));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
    setStatus(sentence + " The import goes on once it answers; trying again in " + std::to_string(seconds) +
              " s.");
}

void AppModel::cancelImportRetry() {
    if (importRetry_) {
        services_.executor.cancel(*importRetry_);
        importRetry_.reset();
    }
}

bool AppModel::importWaitsOnDisk() {
    return isImporting_ && !importWaitsForSaveAs_ &&
           ((importRequest_ && importRequest_->diskError != 0) ||
            importSilence() >= QRVNSupport::Limits::file);
}

void AppModel::resumeImport(const UUID& requestID) {
    if (!importWaitsForSaveAs_ || !ownsImport(requestID) || !importRequest_) {
        return;
    }
    importWaitsForSaveAs_ = false;
    if (!show_ || !package_) {
        letImportGo();
        return;
    }
    // Where the show is now: the copy's place once it landed, else its own.
    runImport();
}

void AppModel::importFiles(std::vector<std::filesystem::path> files, bool addCues,
                           std::optional<QRVNLiveModel::CueInsertionPoint> at) {
    importWithCues(std::move(files), ImportCues{addCues, std::move(at), std::nullopt});
}

void AppModel::importWithCues(std::vector<std::filesystem::path> files, ImportCues cues) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto landed = [weak, cues](QRVNLiveModel::ImportResult result, const UUID& requestID) {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        const auto& at = cues.at;
        // After a cue: each after the one before, where that cue is still in the show.
        std::optional<UUID> after = cues.after && model->show_ && model->show_->cue(*cues.after)
                                        ? cues.after
                                        : std::nullopt;
        std::vector<Cue> pending;
        for (const auto& item : result.items) {
            if (!model->edit(ShowEdit::addMedia(item)) || !cues.add) {
                continue;
            }
            auto cue = makeCue(item);
            if (at) {
                pending.push_back(std::move(cue));
            } else if (after) {
                if (model->edit(ShowEdit::insertCue(cue, std::nullopt, after))) {
                    after = cue.id;
                    model->setSelectedCueID(cue.id);
                }
            } else {
                model->add(cue);
            }
        }
        if (at && !pending.empty()) {
            const auto last = pending.back().id;
            if (!model->edit(ShowEdit::insertCues(std::move(pending), at->sectionID, at->beforeCueID))) {
                model->setStatus("Imported to Library; the original cue drop position is no longer available");
                // The operator still learns which files were left out or can't play.
                if (!result.failures.empty() || !result.warnings.empty()) {
                    model->reportImportProblems(result, requestID);
                    return;
                }
                model->finishImport(requestID);
                return;
            }
            model->setSelectedCueID(last);
        }
        model->setStatus(importEndStatus(result));
        if (result.failures.empty() && result.warnings.empty()) {
            model->finishImport(requestID);
            return;
        }
        model->reportImportProblems(result, requestID);
    };
    const auto refusal = startImport(std::move(files), std::move(landed), [](const std::string&) {}, {}, cues);
    // Only Show Mode is said: the other refusals are of a click that offered nothing to import.
    if (refusal && *refusal == QRVNLiveModel::ShowEditError::locked().what()) {
        setStatus(*refusal);
    }
}

std::optional<std::string> AppModel::importFilesForAgent(std::vector<std::filesystem::path> files,
                                                         QRVNLiveAgent::AgentPlatform::ImportHandler done,
                                                         QRVNLiveAgent::AgentPlatform::ImportProgressHandler progress,
                                                         ImportCues cues) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto landed = [weak, done](QRVNLiveModel::ImportResult result, const UUID& requestID) {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        model->setStatus(importEndStatus(result));
        // The agent adds the items with its own edits, and hears the failures in its answer: no
        // alert waits for the operator. The flag stays taken until they are in.
        done(std::move(result));
        model->finishImport(requestID);
    };
    return startImport(std::move(files), std::move(landed),
                       [done](std::string sentence) { done(std::move(sentence)); }, std::move(progress),
                       std::move(cues));
}

std::optional<std::uint64_t> AppModel::importSteps() const {
    return services_.importer ? services_.importer->steps() : std::nullopt;
}

void AppModel::cancelImport() {
    if (!canCancelImport()) {
        return;
    }
    importCancel_->cancel();
    setStatus("Canceling the import…");
    emit importProgressChanged();
    // Stuck on a disk that stopped answering or errs: the model is done with it now, not when the
    // disk answers; one still moving ends as its worker answers, or once it falls silent (watchWorkers).
    if (importWaitsForSaveAs_ || (importRequest_ && importRequest_->diskError != 0) ||
        importSilence() >= QRVNSupport::Limits::work) {
        letImportGo();
    }
}

void AppModel::letImportGo() {
    if (!importRequestID_ || !isImporting_) {
        return;
    }
    if (importCancel_) {
        importCancel_->cancel();
    }
    // Its caller hears the import canceled with nothing added; the model is done with it.
    auto answer = std::exchange(importLetGoAnswer_, nullptr);
    const auto requestID = *importRequestID_;
    if (answer) {
        answer();
    }
    finishImport(requestID);
}

QRVNSupport::Duration AppModel::silenceOf(WorkerSilence& silence, std::uint64_t steps) const {
    const auto now = services_.executor.clock().now();
    const auto realNow = std::chrono::steady_clock::now();
    if (steps != silence.steps || silence.at == QRVNSupport::MonotonicTime{}) {
        silence = {steps, now, realNow};
    }
    // Counted in real time too: time that jumps on a test's virtual clock while the worker works
    // is no silence.
    return std::min(now - silence.at, std::chrono::duration_cast<QRVNSupport::Duration>(realNow - silence.realAt));
}

QRVNSupport::Duration AppModel::importSilence() {
    const auto steps = importSteps();
    // Without a count of its steps an import is never taken for a stuck one.
    return steps ? silenceOf(importSilence_, *steps) : QRVNSupport::Duration::zero();
}

void AppModel::watchWorkers() {
    if (watchingWorkers_) {
        return;
    }
    watchingWorkers_ = true;
    services_.executor.schedule(QRVNSupport::Limits::fileLook, [weak = weak_from_this()] {
        const auto model = weak.lock();
        if (!model) {
            return;
        }
        model->watchingWorkers_ = false;
        const bool drawing = model->slideDrawing_->busy();
        if (!model->isImporting_ && !drawing) {
            // Everything landed: a copy kept for the work alone goes, as a save holds the show (one
            // still to land lets it go with setDirty).
            if (model->kept_->active() && !model->isDirty_) {
                model->letKeptCopyGo();
            }
            return;
        }
        // Work silent on the show's disk for the file limit, though no save fails: a crash would lose
        // it, so it is kept on this computer, and again as it changes.
        const auto drawingSilence = model->drawingSilence();
        const bool drawingWaits =
            drawing && drawingSilence >= QRVNSupport::Limits::file && !model->wordsBeingDrawn().empty();
        const bool importWaits = model->isImporting_ && model->importRequest_ &&
                                 model->importSilence() >= QRVNSupport::Limits::file;
        if (drawingWaits || importWaits) {
            model->keepOnThisComputer();
        }
        if (model->isImporting_ && model->importSilence() >= QRVNSupport::Limits::work &&
            model->isCancelingImport()) {
            model->letImportGo();
        }
        model->watchWorkers();
    });
}

void AppModel::setImportProgress(std::optional<QRVNLiveModel::ImportProgress> progress) {
    assign(importProgress_, std::move(progress), &AppModel::importProgressChanged);
}

void AppModel::abandonImport() {
    if (importCancel_) {
        importCancel_->cancel();
    }
    // A worker still in its call answers its caller that the show changed as it lands; an import
    // held for a Save As, or waiting for its disk to answer, has no worker left to, so its caller
    // hears it now.
    if (importRequest_ && (importWaitsForSaveAs_ || importRetry_) &&
        !std::exchange(*importRequest_->answered, true) && importRequest_->dropped) {
        importRequest_->dropped(QRVNLiveAgent::AgentPlatform::showChangedSentence);
    }
    if (kept_->restoringImport()) {
        releaseKeptFiles();
    }
    importRequest_.reset();
    importWaitsForSaveAs_ = false;
    cancelImportRetry();
    importRetryDelay_ = saveRetryFirst;
    importLetGoAnswer_ = nullptr;
    importRequestID_.reset();
    importCancel_.reset();
    importProgress_.reset();
    emit importProgressChanged();
    setImporting(false);
}

void AppModel::reportImportProblems(const QRVNLiveModel::ImportResult& result, const UUID& requestID) {
    const auto lines = [](const std::vector<QRVNLiveModel::ImportFailure>& files) {
        std::string text;
        for (const auto& file : files) {
            text += (text.empty() ? "" : "\n") + file.fileName + ": " + file.reason;
        }
        return text;
    };
    std::string detail = lines(result.failures);
    if (!result.warnings.empty()) {
        // Imported files that can't be shown or played are in the library, to be replaced.
        detail += detail.empty() ? lines(result.warnings)
                                 : "\n\nImported, but can't be played:\n" + lines(result.warnings);
    }
    const std::string title =
        result.failures.empty() ? "Some imported files can't be played" : "Some files couldn't be imported";
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.panels->report(title, detail, {"OK"}, [weak, requestID](int) {
        if (auto model = weak.lock()) {
            model->finishImport(requestID);
        }
    });
}

void AppModel::finishImport(const UUID& requestID) {
    if (!ownsImport(requestID)) {
        return;
    }
    // The kept copy's pending import is done: its files may go.
    if (kept_->restoringImport() == requestID) {
        releaseKeptFiles();
    }
    importRequestID_.reset();
    importRequest_.reset();
    importWaitsForSaveAs_ = false;
    cancelImportRetry();
    importRetryDelay_ = saveRetryFirst;
    importCancel_.reset();
    importProgress_.reset();
    importLetGoAnswer_ = nullptr;
    emit importProgressChanged();
    setImporting(false);
}

} // namespace QRVNLive
