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

std::shared_ptr<ImportRun> AppModel::makeImportRun() {
    ImportRun::Listener listener;
    listener.importingChanged = [this] { emit isImportingChanged(); };
    listener.progressChanged = [this] { emit importProgressChanged(); };
    return std::make_shared<ImportRun>(services_.executor, std::move(listener));
}

std::optional<std::string> AppModel::startImport(QRVNLiveModel::ImportRequest asked, ImportRun::Landed landed,
                                                 std::function<void(std::string)> dropped,
                                                 QRVNLiveAgent::AgentPlatform::ImportProgressHandler watch) {
    if (!package_ || !show_) {
        return std::string("No show is open.");
    }
    if (import_->importing()) {
        return std::string(importRunningSentence);
    }
    if (history_.isLocked) {
        return std::string(QRVNLiveModel::ShowEditError::locked().what());
    }
    const auto count = asked.files.size();
    import_->start(ImportRun::Request{std::move(asked),
                                      std::make_shared<ImportRun::Landed>(std::move(landed)),
                                      std::move(dropped), std::move(watch)});
    setStatus("Importing " + fileCount(count) + "…");
    runImport();
    return std::nullopt;
}

void AppModel::runImport() {
    const auto showID = show_->id;
    const auto requestID = *import_->id();
    auto& request = *import_->request();
    // What earlier attempts made counts where the show still is; elsewhere every file goes again.
    if (request.made.package != package_->url) {
        request.made = {};
        request.next = 0;
    }
    const std::vector<std::filesystem::path> files(
        request.asked.files.begin() + static_cast<std::ptrdiff_t>(request.next), request.asked.files.end());
    const auto cancel = import_->beginAttempt(importSteps());
    watchWorkers();

    // Answered once: by this attempt's worker, or as canceled when the model lets it go; an
    // attempt a Save As took off a dead disk answers nothing.
    auto answered = std::make_shared<bool>(false);
    request.answered = answered;
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto progress = [weak, requestID, answered,
                     watch = request.watch](QRVNLiveModel::ImportProgress progress) {
        if (auto model = weak.lock(); model && !*answered && model->ownsImport(requestID)) {
            if (watch) {
                watch(progress);
            }
            model->import_->setProgress(std::move(progress));
        }
    };
    import_->answerOnLetGo([answered, land = request.landed, requestID] {
        if (!std::exchange(*answered, true)) {
            QRVNLiveModel::ImportResult canceled;
            canceled.cancelled = true;
            (*land)(std::move(canceled), requestID);
        }
    });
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
            if (auto& request = *model->import_->request(); request.next > 0) {
                auto made = std::exchange(request.made, {});
                appendAttempt(made, std::move(result));
                result = std::move(made);
            }
            // Until a save carries them, the kept copy takes these files from where they came.
            for (std::size_t index = 0; index < result.items.size() && index < result.sources.size();
                 ++index) {
                model->import_->imported(result.items[index].fileName, result.sources[index]);
            }
            (*landed)(std::move(result), requestID);
        },
        std::move(progress), cancel);
}

void AppModel::holdImportForSaveAs() {
    // The worker stays in its call on the dead disk, cancelled: whatever it answers lands nowhere.
    *import_->request()->answered = true;
    import_->cancel();
    import_->setWaitsForSaveAs(true);
    // The Save As starts it again once its copy ended.
    import_->cancelRetry();
    holdImport();
}

void AppModel::holdImport() {
    auto& request = *import_->request();
    auto answered = std::make_shared<bool>(false);
    request.answered = answered;
    import_->answerOnLetGo([weak = weak_from_this(), answered, land = request.landed,
                            requestID = *import_->id(), made = request.made] {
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
    });
    // Held, it can still be canceled, which ends it at once.
    import_->hold();
}

void AppModel::waitForShowDisk(QRVNLiveModel::ImportResult result) {
    auto& request = *import_->request();
    const auto tried = result.items.size() + result.failures.size();
    const int error = result.showDiskError;
    appendAttempt(request.made, std::move(result));
    request.made.cancelled = false;
    request.next = std::min(request.next + tried, request.asked.files.size());
    request.diskError = error;
    holdImport();
    // Pending with the show, as while a share doesn't answer: kept on this computer meanwhile.
    keepOnThisComputer();
    const auto delay = import_->retry([weak = weak_from_this(), requestID = *import_->id()] {
        const auto model = weak.lock();
        if (model && model->ownsImport(requestID) && model->import_->request() &&
            !model->import_->waitsForSaveAs() && model->show_ && model->package_) {
            model->runImport();
        }
    });
    const auto sentence = showDiskSentence(package_->url, error);
    const auto& files = request.asked.files;
    const auto waiting =
        request.next < files.size() ? files[request.next].filename().string() : std::string();
    QRVNLiveModel::ImportProgress progress{waiting, 0, 0, sentence};
    if (request.watch) {
        request.watch(progress);
    }
    import_->setProgress(std::move(progress));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
    setStatus(sentence + " The import goes on once it answers; trying again in " + std::to_string(seconds) +
              " s.");
}

bool AppModel::importWaitsOnDisk() {
    const auto* request = import_->request();
    return import_->importing() && !import_->waitsForSaveAs() &&
           ((request && request->diskError != 0) || importSilence() >= QRVNSupport::Limits::file);
}

void AppModel::resumeImport(const UUID& requestID) {
    if (!import_->waitsForSaveAs() || !ownsImport(requestID) || !import_->request()) {
        return;
    }
    import_->setWaitsForSaveAs(false);
    if (!show_ || !package_) {
        letImportGo();
        return;
    }
    // Where the show is now: the copy's place once it landed, else its own.
    runImport();
}

void AppModel::importFiles(std::vector<std::filesystem::path> files, bool addCues,
                           std::optional<QRVNLiveModel::CueInsertionPoint> at) {
    importWithCues(QRVNLiveModel::ImportRequest{std::move(files), addCues, std::move(at), std::nullopt});
}

void AppModel::importWithCues(QRVNLiveModel::ImportRequest request) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto landed = [weak, cues = request](QRVNLiveModel::ImportResult result, const UUID& requestID) {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        const auto& at = cues.at;
        // After a cue: each after the one before, where that cue is still in the show.
        std::optional<UUID> after =
            cues.after && model->show_ && model->show_->cue(*cues.after) ? cues.after : std::nullopt;
        std::vector<Cue> pending;
        for (const auto& item : result.items) {
            if (!model->edit(ShowEdit::addMedia(item)) || !cues.addCues) {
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
    const auto refusal = startImport(std::move(request), std::move(landed), [](const std::string&) {});
    // Only Show Mode is said: the other refusals are of a click that offered nothing to import.
    if (refusal && *refusal == QRVNLiveModel::ShowEditError::locked().what()) {
        setStatus(*refusal);
    }
}

std::optional<std::string>
AppModel::importFilesForAgent(QRVNLiveModel::ImportRequest request,
                              QRVNLiveAgent::AgentPlatform::ImportHandler done,
                              QRVNLiveAgent::AgentPlatform::ImportProgressHandler progress) {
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
    return startImport(
        std::move(request), std::move(landed), [done](std::string sentence) { done(std::move(sentence)); },
        std::move(progress));
}

std::optional<std::uint64_t> AppModel::importSteps() const {
    return services_.importer ? services_.importer->steps() : std::nullopt;
}

void AppModel::cancelImport() {
    if (!canCancelImport()) {
        return;
    }
    import_->cancel();
    setStatus("Canceling the import…");
    emit importProgressChanged();
    // Stuck on a disk that stopped answering or errs: the model is done with it now, not when the
    // disk answers; one still moving ends as its worker answers, or once it falls silent (watchWorkers).
    if (import_->waitsForSaveAs() || (import_->request() && import_->request()->diskError != 0) ||
        importSilence() >= QRVNSupport::Limits::work) {
        letImportGo();
    }
}

void AppModel::letImportGo() {
    if (!import_->importing()) {
        return;
    }
    import_->cancel();
    // Its caller hears the import canceled with nothing added; the model is done with it.
    auto answer = import_->takeLetGoAnswer();
    const auto requestID = *import_->id();
    if (answer) {
        answer();
    }
    finishImport(requestID);
}

QRVNSupport::Duration AppModel::importSilence() {
    return import_->silence(importSteps());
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
        if (!model->import_->importing() && !drawing) {
            // Everything landed: a copy kept for the work alone goes, as a save holds the show (one
            // still to land lets it go as it lands).
            if (model->kept_->active() && !model->saves_->changes()) {
                model->letKeptCopyGo();
            }
            return;
        }
        // Work silent on the show's disk for the file limit, though no save fails: a crash would lose
        // it, so it is kept on this computer, and again as it changes.
        const auto drawingSilence = model->drawingSilence();
        const bool drawingWaits =
            drawing && drawingSilence >= QRVNSupport::Limits::file && !model->wordsBeingDrawn().empty();
        const bool importWaits = model->import_->importing() && model->import_->request() &&
                                 model->importSilence() >= QRVNSupport::Limits::file;
        if (drawingWaits || importWaits) {
            model->keepOnThisComputer();
        }
        if (model->import_->importing() && model->importSilence() >= QRVNSupport::Limits::work &&
            model->isCancelingImport()) {
            model->letImportGo();
        }
        model->watchWorkers();
    });
}

void AppModel::abandonImport() {
    if (kept_->restoringImport()) {
        releaseKeptFiles();
    }
    import_->reset(ImportRun::End::abandoned);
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
    import_->reset(ImportRun::End::finished);
}

} // namespace QRVNLive
