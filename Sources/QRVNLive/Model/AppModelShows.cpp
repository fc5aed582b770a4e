#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Package/DeckLeftovers.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNLiveModel/Package/ShowSession.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/FileReason.hpp"
#include "QRVNSupport/LeftWorkers.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Silence.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace QRVNLive {

namespace {

// One spelling per place, so "a/./b.quorvane" and "a/b.quorvane" are the same show. Made from the
// text alone: a show may lie on a share where any look waits until the share answers.
std::filesystem::path spelled(const std::filesystem::path& url) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(url, error);
    return (error ? url : absolute).lexically_normal();
}

} // namespace

void AppModel::settleOpenShow(std::function<void(bool settled)> then, bool always, WaitMoved moved) {
    finishRename();
    runPendingEdit();
    noticeFolderDeleted();
    // A save holds every slide edit made so far, drawn: waited for off this thread however long
    // the drawing takes, its progress told as slides get drawn.
    if (slideDrawing_->busy()) {
        settleDrawing(
            [weak = weak_from_this(), then = std::move(then), always, moved]() mutable {
                if (const auto model = weak.lock()) {
                    model->settleOpenShow(std::move(then), always, std::move(moved));
                }
            },
            moved);
        return;
    }
    const bool needsSave = always || saves_->changes() || saveTimer_.has_value();
    if (!show_ || !package_ || !needsSave) {
        cancelAutosave();
        then(true);
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    // The quit's save on a slow disk says how far it came, as the drawing did; counted from here.
    std::function<void(std::uint64_t steps)> saving;
    if (moved) {
        saving = [weak, moved, begun = saveSteps()](std::uint64_t steps) {
            if (const auto model = weak.lock()) {
                model->tellWaitProgress({static_cast<double>(steps - std::min(steps, begun)), std::nullopt,
                                         quitAwaitsSaveSentence(model->unlandedSave()), WaitProgress::Wait::save},
                                        moved);
            }
        };
    }
    waitForSave([this](SaveDone landed) { saveInPlaceAside(std::move(landed)); },
                [then = std::move(then)](std::optional<std::string> failure) { then(!failure); }, {}, {},
                std::move(saving));
}

void AppModel::settleDrawing(std::function<void()> done, WaitMoved moved) {
    auto drawing = [weak = weak_from_this(), moved = std::move(moved)](SlideDrawing::Progress progress) {
        if (const auto model = weak.lock()) {
            model->tellWaitProgress({static_cast<double>(progress.drawn), static_cast<double>(progress.asked),
                                     slidesBeingDrawnSentence(progress.drawn, progress.asked)},
                                    moved);
        }
    };
    drawing(slideDrawing_->progress());
    slideDrawing_->settle(std::move(done), std::move(drawing));
}

void AppModel::tellWaitProgress(const WaitProgress& progress, const WaitMoved& moved) {
    setStatus(progress.sentence);
    if (moved) {
        moved(progress);
    }
}

bool AppModel::afterSettling(std::function<void()> step, std::function<void(bool ran)> done, bool always) {
    struct Turn {
        bool asking = true;
        std::optional<bool> answer;
    };
    auto turn = std::make_shared<Turn>();
    const std::uint64_t request = openRequests_;
    const auto showID = show_ ? std::optional(show_->id) : std::nullopt;
    std::weak_ptr<AppModel> weak = weak_from_this();
    settleOpenShow(
        [weak, turn, request, showID, step = std::move(step), done = std::move(done)](bool settled) {
            const auto model = weak.lock();
            // Another open, new show, close or quit came first: that one decides.
            const bool current = model && model->openRequests_ == request &&
                                 (model->show_ ? std::optional(model->show_->id) : std::nullopt) == showID;
            const bool ran = settled && current;
            if (ran) {
                step();
            }
            if (turn->asking) {
                turn->answer = ran;
            }
            if (done) {
                done(ran);
            }
        },
        always);
    turn->asking = false;
    return turn->answer.value_or(true);
}

bool AppModel::makeNewShow(QRVNLiveModel::ShowTemplate showTemplate, const std::string& title) {
    supersedeOpening();
    auto show = QRVNLiveModel::ShowTemplates::makeShow(showTemplate, title);
    std::optional<ShowPackage> package;
    try {
        package = ShowPackage::scratch(show);
    } catch (const std::exception& error) {
        setStatus(std::string("Couldn't create the show: ") + error.what());
        return false;
    }
    load(std::move(show), std::move(*package));
    setStatus("New show — it saves itself; choose Save As to name and place it");
    return true;
}

bool AppModel::newShow(QRVNLiveModel::ShowTemplate showTemplate, const std::string& title,
                       std::function<void(bool made)> made) {
    auto result = std::make_shared<bool>(false);
    auto pending = std::make_shared<bool>(true);
    std::weak_ptr<AppModel> weak = weak_from_this();
    // A save that fails closes nothing, so a show being read may still open.
    afterSettling(
        [weak, showTemplate, title, result] {
            const auto model = weak.lock();
            if (!model) {
                return;
            }
            *result = model->makeNewShow(showTemplate, title);
        },
        [result, pending, made = std::move(made)](bool ran) {
            *pending = false;
            if (made) {
                made(ran && *result);
            }
        });
    return *pending || *result;
}

void AppModel::openShow(const std::filesystem::path& url) {
    if (package_ && spelled(package_->url) == spelled(url)) {
        return;
    }
    // The asked path alone is looked at, never the open show's.
    const auto place = ShowReading::placeOf(url);
    {
        std::lock_guard lock(openPlace_->mutex);
        if (place && openPlace_->place == place) {
            return;
        }
    }
    supersedeOpening();
    const ShowPackage package(url);
    auto show = package.open();
    // Told at once when the open show's save is refused at once; later, in the status line.
    auto asking = std::make_shared<bool>(true);
    std::optional<std::string> refused;
    landOpenedShow(
        url, std::move(show), false, place,
        [asking, &refused](std::optional<std::string> failure) {
            if (*asking) {
                refused = std::move(failure);
            }
        },
        package);
    *asking = false;
    if (refused) {
        throw AppModelError(*refused);
    }
}

void AppModel::landOpenedShow(const std::filesystem::path& url, Show show, bool organized,
                              std::optional<ShowReading::Place> place,
                              std::function<void(std::optional<std::string>)> done,
                              std::optional<ShowPackage> read) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto opened = std::make_shared<Show>(std::move(show));
    // The package read holds the folder it read: the show is saved into that folder.
    afterSettling(
        [weak, url, organized, place, opened, read] {
            const auto model = weak.lock();
            if (organized) {
                model->install(std::move(*opened), read.value_or(ShowPackage(url)), place);
            } else {
                model->load(std::move(*opened), read.value_or(ShowPackage(url)), place);
            }
            model->remember(url);
            // A show.json a save that never ended left aside was put back by the read: said once.
            if (const auto restored = model->package_->takeRestored(); !restored.empty()) {
                model->setStatus("Opened " + url.stem().string() + ". " + restored);
                if (model->engine_) {
                    model->engine_->warn(restored);
                }
            } else {
                model->setStatus("Opened " + url.stem().string());
            }
            model->mentionKeptCopiesOfOpenShow();
        },
        [weak, done = std::move(done)](bool ran) {
            const auto model = weak.lock();
            if (ran) {
                done(std::nullopt);
            } else if (model && model->saves_->failure() && model->status_ == *model->saves_->failure()) {
                done(model->status_);
            } else {
                done(std::string(openSupersededSentence));
            }
        });
}

void AppModel::beginOpenShow(const std::filesystem::path& url, OpenDone done,
                             std::function<void(std::uint64_t steps)> moved, bool again) {
    supersedeOpening();
    // Another spelling of the same place is told by the worker, which looks at the disk.
    if (!again && package_ && spelled(package_->url) == spelled(url)) {
        if (done) {
            done(OpenOutcome{});
        }
        return;
    }
    const std::uint64_t request = openRequests_;
    pendingOpen_ = PendingOpen{request,
                               std::move(done),
                               std::move(moved),
                               url,
                               services_.executor.clock().now(),
                               QRVNSupport::Silence(services_.executor.clock(), showReading_->steps())};
    std::weak_ptr<AppModel> weak = weak_from_this();
    showReading_->read(url, [weak, request, url](ShowReading::Outcome outcome) {
        if (const auto model = weak.lock()) {
            model->landRead(request, url, std::move(outcome));
        }
    });
    openTakesLong(request);
}

void AppModel::openTakesLong(std::uint64_t request) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.executor.schedule(openStepLook, [weak, request] {
        const auto model = weak.lock();
        if (!model || !model->pendingOpen_ || model->pendingOpen_->request != request) {
            return;
        }
        // A read that still takes steps (a large show.json being parsed, a slow share) is waited
        // for; the limit counts from its last step.
        auto& quiet = *model->pendingOpen_->quiet;
        if (const auto now = model->showReading_->steps(); quiet.look(now)) {
            if (const auto moved = model->pendingOpen_->moved) {
                moved(now);
            }
            model->sayOpenProgress(QRVNSupport::Duration::zero());
            model->openTakesLong(request);
            return;
        }
        if (const auto silence = quiet.silence(); silence < openAnswerLimit) {
            model->sayOpenProgress(silence);
            model->openTakesLong(request);
            return;
        }
        // Answered now, so it never opens later: whatever is open by then stays.
        model->endOpenProgress();
        auto done = std::move(model->pendingOpen_->done);
        model->pendingOpen_.reset();
        model->showReading_->cancel();
        if (done) {
            done(OpenOutcome{OpenOutcome::Case::failed, openNotAnsweredSentence});
        }
    });
}

void AppModel::sayOpenProgress(QRVNSupport::Duration silence) {
    if (!pendingOpen_ || services_.executor.clock().now() - pendingOpen_->begun < saveLook) {
        return;
    }
    // A sentence said since the open's last one (a save's, a cue that failed) stands.
    if (!openingStatus_.empty() && status_ != openingStatus_) {
        return;
    }
    const auto& url = pendingOpen_->url;
    const std::string folder = (url.has_parent_path() ? url.parent_path() : url).string();
    openingStatus_ = openingSentence(url.stem().string(), folder, silence);
    setStatus(openingStatus_, folder);
}

void AppModel::endOpenProgress() {
    if (!openingStatus_.empty() && status_ == openingStatus_) {
        setStatus("");
    }
    openingStatus_.clear();
}

std::string AppModel::openingSentence(const std::string& show, const std::string& folder,
                                      QRVNSupport::Duration silence) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
    if (seconds < 1) {
        return "Opening \u201C" + show + "\u201D from \u201C" + folder + "\u201D\u2026";
    }
    return "Opening \u201C" + show + "\u201D: \u201C" + folder + "\u201D hasn't answered for " +
           std::to_string(seconds) + " s";
}

void AppModel::landRead(std::uint64_t request, const std::filesystem::path& url, ShowReading::Outcome outcome) {
    if (!pendingOpen_ || pendingOpen_->request != request) {
        return;
    }
    endOpenProgress();
    auto done = std::move(pendingOpen_->done);
    pendingOpen_.reset();
    OpenOutcome result;
    try {
        if (const auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
            std::rethrow_exception(*failure);
        }
        auto& opened = std::get<ShowReading::Opened>(outcome);
        // Opens once the open show's changes have landed; its asker hears then.
        landOpenedShow(
            url, std::move(opened.show), true, opened.place,
            [done](std::optional<std::string> failure) {
                if (!done) {
                    return;
                }
                if (!failure) {
                    done(OpenOutcome{});
                } else if (*failure == openSupersededSentence) {
                    done(OpenOutcome{OpenOutcome::Case::superseded, *failure});
                } else {
                    done(OpenOutcome{OpenOutcome::Case::failed, *failure});
                }
            },
            opened.package);
        return;
    } catch (const AlreadyOpen&) {
    } catch (const std::exception& error) {
        result = OpenOutcome{OpenOutcome::Case::failed, error.what()};
    } catch (...) {
        result = OpenOutcome{OpenOutcome::Case::failed, "The show couldn't be read."};
    }
    if (done) {
        done(result);
    }
}

void AppModel::supersedeOpening() {
    ++openRequests_;
    showReading_->cancel();
    if (!pendingOpen_) {
        return;
    }
    endOpenProgress();
    auto done = std::move(pendingOpen_->done);
    pendingOpen_.reset();
    if (done) {
        // Told on a turn of its own, never in the middle of the step that superseded it.
        services_.executor.post([done = std::move(done)] {
            done(OpenOutcome{OpenOutcome::Case::superseded, openSupersededSentence});
        });
    }
}

void AppModel::drainOpening() { showReading_->drain(); }

void AppModel::openPanel() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.panels->chooseShowToOpen([weak](std::optional<std::filesystem::path> url) {
        auto model = weak.lock();
        if (!model || !url) {
            return;
        }
        if (url->extension() != "." + std::string(ShowPackage::fileExtension)) {
            const std::string refusal = "Choose a Quorvane show (a .quorvane file).";
            model->setStatus(refusal);
            model->services_.panels->alert(refusal);
            return;
        }
        model->openShowOrAlert(*url);
    });
}

void AppModel::openShowOrAlert(const std::filesystem::path& url) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    beginOpenShow(url, [weak](const OpenOutcome& outcome) {
        const auto model = weak.lock();
        if (!model || outcome.kind != OpenOutcome::Case::failed) {
            return;
        }
        model->setStatus(outcome.sentence);
        model->services_.panels->alert(outcome.sentence);
    });
}

namespace {
// Said when the last show's engine let go of a worker that was still reading (a file on a share
// that stopped answering), rather than holding the operator's thread until it ends.
const std::string workerLeftSentence =
    "A file of the last show was still being read when it closed; Quorvane left that reading to finish on its own.";
} // namespace

void AppModel::sayIfStillReading(QRVNSupport::LeftWorkers::Running left) {
    if (left.empty()) {
        return;
    }
    // A worker left in the middle of a step (a frame being decoded, a read of a local file) ends
    // a moment later; one still running after the teardown limit is in a read that doesn't answer.
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.executor.schedule(QRVNSupport::SerialQueue::teardownLimit(), [weak, left = std::move(left)] {
        const auto model = weak.lock();
        if (!model || !QRVNSupport::LeftWorkers::anyRuns(left)) {
            return;
        }
        if (model->engine_) {
            model->engine_->warn(workerLeftSentence);
        } else {
            model->setStatus(workerLeftSentence);
        }
    });
}

void AppModel::load(Show show, ShowPackage package, std::optional<ShowReading::Place> place) {
    std::string failure;
    auto loaded = organizeFiles(show, package, failure);
    install(std::move(loaded), std::move(package), place);
    if (!failure.empty()) {
        setStatus(std::move(failure));
    }
}

void AppModel::install(Show loaded, ShowPackage package, std::optional<ShowReading::Place> place) {
    supersedeOpening();
    operatorViewFollow_ = {};
    abandonImport();
    QRVNSupport::LeftWorkers left;
    if (engine_) {
        engine_->shutdown();
    }
    closeEditors();
    setCopiedSlide(std::nullopt);
    setShow(loaded);
    setPackage(package, place);
    // A show not saved yet keeps where its media are read from with it: a restart, or another
    // show opened in between, keeps it. Only a show in Unsaved, on this computer's disk, is
    // looked at.
    mediaOrigin_ = QRVNLiveModel::KeptCopies::mediaOriginOf(package.url);
    // The show before keeps its kept copy, offered at the next start.
    leaveKeptCopy();
    history_ = QRVNLiveModel::EditHistory(QRVNLiveModel::EditHistory::applicationLimit);
    historyMutated();
    saveFailurePast();
    saves_->reset(isScratchPackage(package.url) ? std::nullopt : std::optional(services_.wallClock.now()));
    const auto cues = show_->allCues();
    setSelectedCueID(cues.empty() ? std::nullopt : std::optional(cues.front()->id));
    setSelectedMediaID(std::nullopt);
    clearPictureCaches();
    assign(waveforms_, {}, &AppModel::waveformsChanged);
    services_.auditions->stopAll();
    setEngine(services_.makeEngine(*show_, *package_, controlsMusicApps_));
    sayIfStillReading(left.take());
    drawMissingPages();
    if (!services_.captureMode) {
        QRVNLiveModel::ShowSession(*defaults_).opened(package_->url);
        if (!awakeCookie_) {
            awakeCookie_ = services_.desktop->inhibitSleep(awakeReason);
        }
    }
}

AppModel::Show AppModel::organizeFiles(const Show& show, const ShowPackage& package, std::string& failure,
                                       const std::function<bool()>& stop,
                                       const QRVNSupport::FolderTree* files) {
    auto result = organized(show, package, failure);
    const std::vector<QRVNLiveModel::MediaItem> library(result.library.begin(), result.library.end());
    try {
        QRVNShowStage::SlideMaker::prunePages(package, library, stop, files);
        // A deck import the last run ended in the middle of left its pages drawn so far, which
        // every later save would keep.
        QRVNLiveModel::DeckLeftovers::prune(package, library, stop, files);
    } catch (const std::exception&) {
        // Left-over pages cost only disk space.
    }
    return result;
}

AppModel::Show AppModel::organized(const Show& show, const ShowPackage& package, std::string& failure) {
    std::optional<ShowPackage::Tidied> tidied;
    try {
        tidied = package.tidy(show);
    } catch (const std::exception&) {
        return show;
    }
    auto result = tidied->show;
    for (std::size_t index = 0; index < result.library.size(); ++index) {
        const auto& item = result.library[index];
        if (!item.deck) {
            continue;
        }
        const bool made = item.deck->made && !item.deck->made->empty() && item.deck->pages.empty();
        if (!item.deck->hasLegacyNativePages() && !made) {
            continue;
        }
        // Named now, drawn on a worker once the show is open: a page's name is its content.
        result.library.edit(index) = QRVNShowStage::SlideMaker::withPageNames(item);
    }
    result.nameMachineNamedMedia();
    if (result == show) {
        return show;
    }
    try {
        package.save(result);
    } catch (const std::exception& error) {
        failure = std::string("Couldn't organize the show's files: ") + error.what();
        return show;
    }
    package.removeOldFiles(tidied->oldFiles);
    return result;
}

void AppModel::drawMissingPages() {
    pagesCancelled_->store(true);
    pagesCancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<QRVNLiveModel::MediaItem> library(show_->library.begin(), show_->library.end());
    const bool anyMade = std::any_of(library.begin(), library.end(), [](const auto& item) {
        return item.deck && item.deck->made && !item.deck->made->empty();
    });
    if (!anyMade) {
        return;
    }
    // Slide by slide, so that closing or opening another show waits for one page at most.
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto& executor = services_.executor;
    pagesQueue_->post([library = std::move(library), package = *package_, cancelled = pagesCancelled_, weak, &executor] {
        // Decks whose pages the disk refused: owed, and drawn again until it takes them.
        std::vector<QRVNLiveModel::SlidesUnwritten> refused;
        for (const auto& item : library) {
            if (!item.deck || !item.deck->made) {
                continue;
            }
            for (const auto& slide : *item.deck->made) {
                if (cancelled->load()) {
                    return;
                }
                auto one = item;
                one.deck->made = std::vector<QRVNLiveModel::MadeSlide>{slide};
                try {
                    QRVNShowStage::SlideMaker::update(one, package, library);
                } catch (const std::filesystem::filesystem_error& error) {
                    refused.push_back({item, error.code().message(), error.code().value()});
                    break;
                } catch (const QRVNSupport::AtomicFileError& error) {
                    const int number = error.errorNumber();
                    refused.push_back({item, number != 0 ? QRVNSupport::systemWords(number) : "the disk refused them",
                                       number});
                    break;
                } catch (const std::exception&) {
                    // Drawn again when its deck is edited.
                }
            }
        }
        // Views that found a page missing ask again now that it is there.
        executor.post([weak, cancelled, refused = std::move(refused)] {
            if (const auto model = weak.lock(); model && !cancelled->load()) {
                for (const auto& each : refused) {
                    model->slidesUnwritten(each, true);
                }
                model->lookForMissingPicturesAgain();
                emit model->thumbnailsChanged();
                emit model->slideImagesChanged();
            }
        });
    });
}

void AppModel::drainPageDrawing() { pagesQueue_->drain(); }

void AppModel::postOnPageWorker(std::function<void()> work) { pagesQueue_->post(std::move(work)); }

void AppModel::remember(const std::filesystem::path& url) {
    const auto key = spelled(url);
    std::vector<std::filesystem::path> recents{url};
    for (const auto& entry : recents_) {
        if (spelled(entry) != key) {
            recents.push_back(entry);
        }
    }
    if (recents.size() > recentsLimit) {
        recents.resize(recentsLimit);
    }
    auto paths = nlohmann::json::array();
    for (const auto& entry : recents) {
        paths.push_back(entry.string());
    }
    setRecents(std::move(recents));
    try {
        defaults_->setValue("live.recents", paths.dump());
    } catch (const std::exception&) {
    }
}

void AppModel::closeEditors() {
    for (const auto& itemID : slideEditors_) {
        services_.editors->close(itemID);
    }
    slideEditors_.clear();
    assign(slideEditorSelection_, {}, &AppModel::slideEditorSelectionChanged);
}

void AppModel::endAwakeActivity() {
    if (awakeCookie_) {
        services_.desktop->uninhibitSleep(*awakeCookie_);
        awakeCookie_.reset();
    }
}

bool AppModel::close() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    if (closeWaits_ != 0 && show_) {
        if (const auto what = unlandedWork()) {
            // The operator may always go on without what the close waits for.
            services_.panels->confirm("Close without saving?",
                                      "The show closes once " + *what +
                                          " has landed. Close now, and it is kept as it was last saved.",
                                      "Close", [weak, showID = show_->id](bool close) {
                                          const auto model = weak.lock();
                                          if (!close || !model || !model->show_ || model->show_->id != showID) {
                                              return;
                                          }
                                          const auto lost = model->unlandedWork();
                                          model->closeWaits_ = 0;
                                          model->cancelAutosave();
                                          model->closeWithoutSaving();
                                          if (lost) {
                                              model->setStatus(unsavedAtClose(*lost));
                                          }
                                      });
            return false;
        }
    }
    const auto asked = ++closeWaits_;
    // A save that fails closes nothing, so a show being read may still open.
    return afterSettling(
        [weak] {
            if (const auto model = weak.lock()) {
                model->supersedeOpening();
                model->closeWithoutSaving();
            }
        },
        [weak, asked](bool) {
            if (const auto model = weak.lock(); model && model->closeWaits_ == asked) {
                model->closeWaits_ = 0;
            }
        });
}

std::string AppModel::unsavedAtClose(const std::string& what) {
    return "The last changes may not have been saved: " + what +
           " hadn't landed when the show closed, so it is kept as it was last saved.";
}

void AppModel::closeWithoutSaving() {
    supersedeOpening();
    QRVNLiveModel::ShowSession(*defaults_).closed();
    endAwakeActivity();
    operatorViewFollow_ = {};
    abandonImport();
    QRVNSupport::LeftWorkers left;
    if (engine_) {
        engine_->shutdown();
    }
    setEngine(nullptr);
    leaveKeptCopy();
    setShow(std::nullopt);
    setPackage(std::nullopt);
    // The start screen lists the show just closed if it was unsaved, under its latest title.
    lookForUnsavedShows();
    lookForKeptCopies();
    setStatus(std::string());
    sayIfStillReading(left.take());
    history_ = QRVNLiveModel::EditHistory(QRVNLiveModel::EditHistory::applicationLimit);
    historyMutated();
    setSelectedCueID(std::nullopt);
    setSelectedMediaID(std::nullopt);
    clearPictureCaches();
    // The Stage Display preview goes with the show; the model keeps it for the next opening.
    if (speakerWindow_) {
        QMetaObject::invokeMethod(speakerWindow_.data(), "close");
    }
    closeEditors();
    setCopiedSlide(std::nullopt);
}

void AppModel::recoverAfterUnexpectedQuit() {
    const auto copyFolder = QRVNLiveModel::ShowSession(*defaults_).takeInterruptedCopy();
    const auto url = show_ ? std::nullopt : QRVNLiveModel::ShowSession(*defaults_).takeRecordedShow();
    if (!copyFolder && !url) {
        return;
    }
    // Either may lie on a share that stopped answering: each is looked at on the looks worker of
    // its own disk, so a dead share that held the copy never keeps the show from reopening.
    auto& executor = services_.executor;
    if (copyFolder) {
        looksQueue_->post(*copyFolder, [copyFolder = *copyFolder, hold = QRVNSupport::expectPost(executor)]() mutable {
            QRVNSupport::removeStaleTemporaries(copyFolder, QRVNSupport::TemporarySearch::folderOnly);
            hold.reset();
        });
    }
    if (!url) {
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    looksQueue_->post(*url, [url = *url, weak, &executor,
                             hold = QRVNSupport::expectPost(executor)]() mutable {
        // A show whose changes were kept on this computer is offered with them instead.
        const auto kept = QRVNLiveModel::KeptCopies::list();
        const bool offered =
            std::any_of(kept.begin(), kept.end(), [&](const auto& copy) { return copy.from == url; });
        std::error_code error;
        const bool there = !offered && std::filesystem::exists(url, error);
        executor.post([weak, url, there] {
            // A show the operator opened meanwhile stays.
            if (const auto model = weak.lock(); model && there && !model->show_) {
                model->reopenAfterUnexpectedQuit(url);
            }
        });
        hold.reset();
    });
}

void AppModel::reopenAfterUnexpectedQuit(const std::filesystem::path& url) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    beginOpenShow(url, [weak](const OpenOutcome& outcome) {
        const auto model = weak.lock();
        if (!model) {
            return;
        }
        if (outcome.kind == OpenOutcome::Case::failed) {
            model->setStatus("Couldn't reopen the last show: " + outcome.sentence);
            return;
        }
        if (outcome.kind == OpenOutcome::Case::superseded) {
            return;
        }
        const std::string warning =
            "Quorvane quit unexpectedly and reopened this show. Nothing is playing — check the screens, then GO from Next.";
        if (model->engine_) {
            model->engine_->warn(warning);
        }
        model->setStatus(warning);
    });
}

void AppModel::prepareToQuit(std::function<void(QuitPrepared)> done, WaitMoved moved,
                             std::function<void(QRVNSupport::Duration)> silent,
                             std::function<void()> refused) {
    if (moved) {
        moved = [moved = std::move(moved), count = std::make_shared<RunningWaitCount>()](const WaitProgress& progress) {
            moved(count->counted(progress));
        };
    }
    auto waiter = std::make_shared<QuitWaiter>(
        QuitWaiter{std::move(done), false, std::nullopt, std::move(silent), std::move(refused)});
    quitWaiters_.push_back(waiter);
    if (quitWaiters_.size() == 1) {
        emit quitWaitChanged();
    }
    // A save that fails closes nothing, so a show being read may still open; once the quit goes
    // on, quitWithoutSaving stops it.
    prepareToQuitRound(waiter, std::move(moved));
    if (!waiter->answered && !quitPastKeptWork()) {
        watchQuitWait();
    }
}

AppModel::WaitProgress AppModel::RunningWaitCount::counted(WaitProgress progress) {
    if (wait_ && (*wait_ != progress.wait || progress.done < last_)) {
        before_ += last_;
        last_ = 0;
    }
    wait_ = progress.wait;
    last_ = std::max(last_, progress.done);
    progress.done += before_;
    if (progress.total) {
        *progress.total += before_;
    }
    return progress;
}

std::string AppModel::quitAwaitsSaveSentence(const std::string& save) {
    return "Quitting once the save lands: " + save + " is still being written.";
}

std::string AppModel::quitAwaitsSilentSaveSentence(const std::string& save, long long seconds) {
    return "Quitting once the save lands: " + save + " has had no answer for " + std::to_string(seconds) +
           " s.";
}

void AppModel::answerQuit(const std::shared_ptr<QuitWaiter>& waiter, QuitPrepared prepared) {
    if (waiter->answered) {
        return;
    }
    waiter->answered = true;
    std::erase(quitWaiters_, waiter);
    if (quitWaiters_.empty()) {
        if (quitWatch_) {
            services_.executor.cancel(*quitWatch_);
            quitWatch_.reset();
        }
        emit quitWaitChanged();
    }
    waiter->done(std::move(prepared));
}

void AppModel::prepareToQuitRound(std::shared_ptr<QuitWaiter> waiter, WaitMoved moved) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    settleOpenShow(
        [weak, waiter, moved](bool settled) {
            const auto model = weak.lock();
            if (!model || waiter->answered) {
                return;
            }
            // A save that failed with an error: the caller asks the operator, or tells the agent.
            // A save the system refused is tried again first, the quit waiting for its tries: where
            // nobody can be asked (a signal) it goes on without it only once they fall silent for
            // the limit, or at once when the kept copy holds every edit; the operator, asked at
            // once, may go on without it meanwhile.
            if (!settled) {
                if ((model->quitAfterSilence_ || waiter->refused) && model->saves_->retries()) {
                    waiter->afterRetry = moved;
                    if (waiter->refused) {
                        waiter->refused();
                    }
                    model->quitPastKeptWork();
                    return;
                }
                model->answerQuit(waiter, QuitPrepared{});
                return;
            }
            // Every save asked so far (a Save As, a copy) is waited for, moving or not, its progress
            // in the status line; the window and GO answer meanwhile.
            model->afterSaves(
                [weak, waiter, moved] {
                    const auto model = weak.lock();
                    if (!model || waiter->answered) {
                        return;
                    }
                    // Changes made meanwhile, or left for its copy by a Save As that landed, are
                    // saved in another round, as is a save that waited for those to land.
                    const auto unlanded = model->unlanded();
                    if ((model->show_ && model->package_ && (unlanded.changes || unlanded.autosaveDue)) ||
                        unlanded.saving) {
                        model->prepareToQuitRound(waiter, moved);
                        return;
                    }
                    model->quitWithoutSaving();
                    model->answerQuit(waiter, QuitPrepared{true, std::nullopt});
                },
                [weak, moved, begun = model->saveSteps()](std::uint64_t steps) {
                    if (const auto model = weak.lock()) {
                        model->tellWaitProgress({static_cast<double>(steps - std::min(steps, begun)),
                                                 std::nullopt, quitAwaitsSaveSentence(model->unlandedSave()),
                                                 WaitProgress::Wait::save},
                                                moved);
                    }
                });
        },
        false, moved);
}

void AppModel::watchQuitWait() {
    if (quitWatch_ || quitWaiters_.empty()) {
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    quitWatch_ = services_.executor.schedule(std::chrono::seconds(1), [weak] {
        const auto model = weak.lock();
        if (!model) {
            return;
        }
        model->quitWatch_.reset();
        if (model->quitWaiters_.empty()) {
            return;
        }
        const auto silent = model->unlandedSilence();
        if (model->quitAfterSilence_ && silent >= *model->quitAfterSilence_) {
            model->quitWithoutWaiting();
            return;
        }
        if (model->quitPastKeptWork()) {
            return;
        }
        // The refused save's tries ended, landed or not: the quit's next round saves what is left.
        if (const auto unlanded = model->unlanded();
            !unlanded.retrying && !unlanded.drawing && !unlanded.saving) {
            for (const auto& waiter : std::vector(model->quitWaiters_)) {
                if (auto moved = std::exchange(waiter->afterRetry, std::nullopt)) {
                    model->prepareToQuitRound(waiter, std::move(*moved));
                }
            }
        }
        if (model->savesEnded_->load() < model->savesPosted_) {
            for (const auto& waiter : std::vector(model->quitWaiters_)) {
                if (waiter->silent) {
                    waiter->silent(silent);
                }
            }
        }
        const auto silence = std::chrono::duration_cast<std::chrono::seconds>(silent);
        // The drawing tells its own progress; a save that moves says so at each step.
        if (!model->slideDrawing_->busy() && model->savesEnded_->load() < model->savesPosted_ &&
            silence >= std::chrono::seconds(1)) {
            // The save's name gives way in a narrow window, never how long it has waited.
            const std::string save = model->unlandedSave();
            model->setStatus(quitAwaitsSilentSaveSentence(save, silence.count()), save);
        }
        model->watchQuitWait();
    });
}

AppModel::Unlanded AppModel::unlanded() const {
    return Unlanded{.changes = saves_->changes(),
                    .autosaveDue = saveTimer_.has_value(),
                    .saving = savesEnded_->load() < savesPosted_,
                    .retrying = saves_->retries(),
                    .drawing = slideDrawing_->busy(),
                    .words = !wordsBeingDrawn().empty(),
                    .importing = import_->request() != nullptr};
}

std::optional<std::string> AppModel::unlandedWork() const {
    const auto unlanded = this->unlanded();
    std::vector<std::string> parts;
    if (unlanded.drawing) {
        const auto progress = slideDrawing_->progress();
        parts.push_back("the slides being drawn (" + std::to_string(progress.drawn) + " of " +
                        std::to_string(progress.asked) + ")");
    }
    if (unlanded.saving) {
        parts.push_back(unlandedSave());
    } else if (show_ && package_ && (unlanded.changes || unlanded.autosaveDue)) {
        parts.push_back("the changes to \u201C" + std::string(show_->title) + "\u201D since its last save");
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    return parts.size() == 1 ? parts.front() : parts.front() + " and " + parts.back();
}

QRVNSupport::Duration AppModel::unlandedSilence() {
    if (const auto unlanded = this->unlanded(); !unlanded.drawing && !unlanded.saving) {
        unlandedQuiet_.reset();
        return saves_->retriedFor();
    }
    const auto progress = slideDrawing_->progress();
    const UnlandedSteps steps{saveSteps(), savesEnded_->load(), slideDrawing_->steps(), progress.drawn,
                              progress.asked};
    if (!unlandedQuiet_) {
        unlandedQuiet_.emplace(services_.executor.clock(), steps);
    }
    return unlandedQuiet_->after(steps);
}

void AppModel::quitAfterSilence(QRVNSupport::Duration silence) {
    quitAfterSilence_ = silence;
    if (!quitPastKeptWork()) {
        watchQuitWait();
    }
}

bool AppModel::quitPastKeptWork() {
    if (!quitAfterSilence_ || quitWaiters_.empty() || !keptCopyHoldsEveryEdit()) {
        return false;
    }
    // A save or a drawing that moves may yet land, and is waited for. The tries of a save the
    // show's folder refused (EPERM, EROFS, ENOSPC, EIO, a share gone or hung) aren't: the kept copy
    // holds every edit, and a try is only due after a back-off that may outlast any limit.
    const bool saving = savesEnded_->load() < savesPosted_;
    if ((saving && saveSilence() < QRVNSupport::Limits::work) ||
        (slideDrawing_->busy() && drawingSilence() < QRVNSupport::Limits::work)) {
        return false;
    }
    quitWithoutWaiting();
    return true;
}

std::optional<std::string> AppModel::quitWithoutWaiting(bool toldAtTheEnd) {
    std::optional<std::string> sentence;
    // Saves being written, and no change besides: they may yet land in the teardown.
    const auto unlanded = this->unlanded();
    const bool savesAlone =
        toldAtTheEnd && unlanded.saving && !unlanded.drawing && !unlanded.autosaveDue && !unlanded.retrying;
    if (const auto what = savesAlone ? std::nullopt : unlandedWork()) {
        sentence = unsavedAtQuit(*what);
        sayUnsavedAtQuit(*what);
        // The changes kept at the quit's end are said where they are then (keepAtExit).
        const std::string said = unsavedAtQuitOnStderr(*what, keepsAtExit());
        std::fprintf(stderr, "quorvane: %s\n", said.c_str());
        std::fflush(stderr);
        unlandedSaid_ = true;
        composeStatus();
        QRVNSupport::changesLeftUnsaved();
    }
    quitWithoutSaving();
    for (const auto& waiter : std::vector(quitWaiters_)) {
        answerQuit(waiter, QuitPrepared{true, sentence});
    }
    return sentence;
}

std::optional<std::string> AppModel::saveBeforeExit(QRVNSupport::Duration silence) {
    finishRename();
    runPendingEdit();
    cancelAutosave();
    // Saves whose every edit the kept copy holds are waited for only while they move, their
    // silence counted from their last step.
    const bool kept = keptCopyHoldsEveryEdit();
    const QRVNSupport::Duration quietBefore = saveSilence();
    auto refused = std::make_shared<std::atomic<bool>>(false);
    if (show_ && package_ && saves_->changes()) {
        // Nothing lands on the executor any more: the work itself tells whether it was written.
        postSaveWork(
            [show = *show_, package = *package_, refused] {
                try {
                    package.save(show);
                } catch (...) {
                    refused->store(true);
                }
            },
            [](AppModel&) {}, saveName(package_->url), package_->url, false);
        showWrites_.insert_or_assign(savesPosted_, *show_);
    }
    const auto posted = savesPosted_;
    // A call of the save worker or a save landed is a step.
    const auto steps = [this] { return saveQueue_->steps() + savesEnded_->load(); };
    const auto stepsBefore = steps();
    QRVNSupport::waitWhileMoving(
        [&] { return savesEnded_->load() >= posted; }, steps,
        {QRVNSupport::steadyClock(), silence, std::chrono::milliseconds(20)},
        [&](const QRVNSupport::Silence& quiet) {
            // The silence before the wait counts until the first step in it.
            const auto before = quiet.steps() == stepsBefore ? quietBefore : QRVNSupport::Duration::zero();
            const auto quietFor = quiet.silence();
            return quietFor >= silence || (kept && quietFor + before >= QRVNSupport::Limits::work);
        });
    // What no save carried to the show's disk is kept on this computer, whose disk answers.
    bool keptSaid = false;
    if (show_ && package_ && saves_->changes() && (refused->load() || savesEnded_->load() < posted)) {
        keptSaid = keepAtExit(silence);
    }
    std::vector<std::string> parts;
    if (slideDrawing_->busy()) {
        const auto progress = slideDrawing_->progress();
        parts.push_back("the slides being drawn (" + std::to_string(progress.drawn) + " of " +
                        std::to_string(progress.asked) + ")");
    }
    if (savesEnded_->load() < posted) {
        parts.push_back(unlandedSave());
    } else if (refused->load() && show_) {
        parts.push_back("the changes to \u201C" + std::string(show_->title) + "\u201D since its last save");
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    const std::string what = parts.size() == 1 ? parts.front() : parts.front() + " and " + parts.back();
    const std::string sentence = unsavedAtQuit(what);
    std::fprintf(stderr, "quorvane: %s\n", unsavedAtQuitOnStderr(what, keptSaid).c_str());
    std::fflush(stderr);
    unlandedSaid_ = true;
    composeStatus();
    QRVNSupport::changesLeftUnsaved();
    return sentence;
}

void AppModel::quitWithoutSaving() {
    // A show still being read would open after the quit and leave its record behind.
    supersedeOpening();
    cancelAutosave();
    QRVNLiveModel::ShowSession(*defaults_).closed();
    endAwakeActivity();
}

// MARK: rename

bool AppModel::isRenaming(const UUID& id) const { return renaming_ && renaming_->id == id; }

void AppModel::beginRename(const UUID& id, const std::string& current, std::function<void(const std::string&)> apply) {
    if (history_.isLocked || isRenaming(id)) {
        return;
    }
    finishRename();
    setRenameText(current);
    renaming_ = Rename{id, std::move(apply)};
    emit renamingChanged();
}

void AppModel::finishRename() {
    if (!renaming_) {
        return;
    }
    auto rename = std::move(*renaming_);
    renaming_.reset();
    emit renamingChanged();
    const auto name = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(renameText_);
    if (!name.empty() && rename.apply) {
        rename.apply(name);
    }
}

} // namespace QRVNLive
