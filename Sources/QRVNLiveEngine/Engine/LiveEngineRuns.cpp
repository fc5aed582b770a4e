/*
 * Starts the runs of cues and takes them down again. begin hands a run to the function for its
 * cue's kind, which fills a layer of the stack, sets up a sound, starts a timer or stops other
 * runs. Where a file must be read first, the run is marked as opening, startOpening watches that
 * the reading moves on, and the answer arrives later on the engine's executor. Late answers
 * therefore check that the engine and the run are still there before they touch anything. Runs end
 * in finish, which drops the run from the engine's tables and only then tells its group and its
 * follower.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include "QRVNShowStage/TextCards.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/OutOfFiles.hpp"
#include "QRVNSupport/OutsideWork.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::HistoryEntry;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneScaling;
using QRVNShowStage::StillImage;

namespace {
constexpr double failureFade = 0.3;
constexpr double lowerThirdFade = 0.5;
// The in point stays at least this far before the end of a sound, so there is something left to
// play.
constexpr double inPointMargin = 0.05;

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Whether this process has no descriptor left: the walk to a media file opens each folder on its
// way, so such a file is found nowhere though it is there.
bool outOfDescriptors() {
    // O_PATH takes up a descriptor without needing read permission on the folder, so a failure
    // here points to the process and not to the folder's rights. errno is read below with no other
    // call in between.
    const int probe = ::open("/", O_PATH | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        return false;
    }
    return QRVNSupport::isOutOfFiles(errno);
}
} // namespace

// Finds a media file on that file's own thread and hands the answer to found. A name that gives no
// path is answered at once, inside this call; otherwise found runs later through the executor, and
// not at all if the engine has ended by then. Callers must cope with both.
void LiveEngine::lookUpMedia(const std::string& fileName, std::function<void(FoundMedia)> found) {
    const auto path = package_.namedMediaPath(fileName);
    if (!path) {
        found({});
        return;
    }
    // Work for the same file waits behind a lookup in flight on that file's thread; the work
    // keeps alive only what it holds, so an engine that ends while the lookup hangs leaves
    // nothing of its own behind.
    QRVNSupport::FileWork::post(
        path->string(), [&executor = executor_, alive = std::weak_ptr<bool>(alive_), self = QPointer<LiveEngine>(this),
                         fileName, path = *path, package = package_, found = std::move(found),
                         hold = QRVNSupport::expectPost(executor_)](bool onFileThread) {
            if (alive.expired()) {
                return;
            }
            std::error_code looked;
            // Off the file's thread the first condition stops the check, so no disk is touched.
            // The file counts as found only if its resolved path is the very path the name gave.
            const bool inMedia = onFileThread && package.resolvedMediaPath(fileName, looked) == path;
            std::optional<QRVNSupport::FileRefusal> notLookedAt;
            if (!onFileThread) {
                notLookedAt = QRVNSupport::FileWork::refusal();
            } else if (!inMedia && outOfDescriptors()) {
                // Without descriptors the lookup fails for a file that may well exist, so the
                // answer says it was not looked at instead of calling it missing.
                notLookedAt = QRVNSupport::FileRefusal::noDescriptor();
            }
            // Asked a second time because the lookup above can take long, and the engine may have
            // ended meanwhile.
            if (alive.expired()) {
                return;
            }
            FoundMedia answer{inMedia ? std::optional(path) : std::nullopt, std::move(notLookedAt), inMedia ? 0 : looked.value()};
            executor.post([self, found, fileName, answer = std::move(answer)] {
                if (self) {
                    // A refused lookup says nothing about the file, so the signal goes out only
                    // when the file was really looked for and the error says it can't be read.
                    if (!answer.path && !answer.notLookedAt && QRVNSupport::saysUnreadable(answer.error)) {
                        emit self->mediaFileUnreadable(fileName);
                    }
                    found(answer);
                }
            });
        });
}

// Ends a run that could not play: a warning in the history, then finish with its visuals cleared
// and its follower dropped, so a cue waiting for this run's end is not started by a failure.
void LiveEngine::fail(const RunPtr& run, const std::string& reason) {
    log(HistoryEntry::Kind::warning, run->cue.name + " didn't play — " + reason);
    finish(run, true, failureFade, false);
    publish();
}

// Marks the run as opening and looks at it again and again until the opening ends, a newer call
// takes over, or its file has stood still for openingLimit. Then late is called if there is one;
// otherwise the run fails. Without a file no progress can be seen, and the limit simply counts
// from this call.
void LiveEngine::startOpening(const RunPtr& run, const std::optional<std::filesystem::path>& file,
                              std::function<void(LiveEngine&, const RunPtr&)> late) {
    run->opening = true;
    run->openingFile = file.value_or(std::filesystem::path());
    // Each call takes a new step number, so the looks of an earlier call for the same run find a
    // different number and stop. beginAudio relies on this when it goes from lookup to open.
    const std::uint64_t step = ++run->openingStep;
    // The file's work moves while its count does (a part read, a call answered, a turn taken
    // behind its disk's other files); the run fails only once it has stood still for the limit.
    struct Silence {
        std::string file;
        std::optional<std::uint64_t> seen; // taken at the first look: a work not yet posted is no step
        double quietSince = 0;
    };
    auto silence = std::make_shared<Silence>();
    silence->file = file ? file->string() : std::string();
    silence->quietSince = QRVNSupport::seconds(executor_.clock().now().time_since_epoch());
    // The function refers to itself only weakly. A strong pointer in its own captures would be a
    // cycle and would never be freed.
    auto look = std::make_shared<std::function<void(LiveEngine&, const RunPtr&)>>();
    *look = [step, late = std::move(late), silence, weakLook = std::weak_ptr(look)](LiveEngine& engine,
                                                                                 const RunPtr& waiting) {
        if (!waiting->opening || waiting->openingStep != step || engine.shutDown_) {
            return;
        }
        const double now = QRVNSupport::seconds(engine.executor_.clock().now().time_since_epoch());
        if (!silence->file.empty()) {
            const std::uint64_t steps = QRVNSupport::FileWork::steps(silence->file);
            // A count that went from 4 to 5 since the last look restarts the quiet time; one that
            // stayed at 4 lets it grow. The first look has nothing to compare with and only
            // records the count.
            if (silence->seen && *silence->seen != steps) {
                silence->quietSince = now;
            }
            silence->seen = steps;
        }
        // Time is compared only at a look, so a run can outlast the limit by about one
        // openingLook.
        if (now - silence->quietSince < openingLimit) {
            if (const auto again = weakLook.lock()) {
                // Held by the task itself: the chain ends with the run's opening.
                engine.runTask(waiting, openingLook, [again](LiveEngine& engine, const RunPtr& run) { (*again)(engine, run); });
            }
            return;
        }
        // Whatever answers later finds the run gone, or a newer step, and does nothing.
        ++waiting->openingStep;
        // With late given, the run stays marked as opening and what becomes of it is up to that
        // function.
        if (late) {
            late(engine, waiting);
            return;
        }
        waiting->opening = false;
        engine.fail(waiting, fileDidNotAnswerReason);
    };
    run->tasks.push_back(runTask(run, openingLook, [look](LiveEngine& engine, const RunPtr& waiting) { (*look)(engine, waiting); }));
}

// Sends the run to the function for its cue's kind. It can come here more than once: a picture
// that is still being read makes the slides and image functions return early, and the run begins
// again when the picture is there.
void LiveEngine::begin(const RunPtr& run) {
    // A copy, because the functions below get references into the cue's kind, and these must hold
    // even if the run changes or goes away during the call.
    const QRVNLiveModel::Cue cue = run->cue;
    switch (cue.kind.kind()) {
    case CueKind::Case::slides:
        beginSlides(run, *cue.kind.get<CueKind::Case::slides>());
        break;
    case CueKind::Case::video:
        beginVideo(run, *cue.kind.get<CueKind::Case::video>());
        break;
    case CueKind::Case::image:
        beginImage(run, *cue.kind.get<CueKind::Case::image>());
        break;
    case CueKind::Case::audio:
        beginAudio(run, *cue.kind.get<CueKind::Case::audio>());
        break;
    case CueKind::Case::playlist:
        beginPlaylist(run, *cue.kind.get<CueKind::Case::playlist>());
        break;
    case CueKind::Case::spotifyTrack:
    case CueKind::Case::musicTrack:
    case CueKind::Case::spotifyPlaylist:
        beginStream(run);
        break;
    case CueKind::Case::timer:
        beginTimer(run, *cue.kind.get<CueKind::Case::timer>());
        break;
    case CueKind::Case::message: {
        const auto& message = *cue.kind.get<CueKind::Case::message>();
        // Only a message to the audience takes over the messages layer; other targets leave what
        // is shown there alone.
        if (message.target == QRVNLiveModel::MessageTarget::audience) {
            takeLayer(LayerKind::messages, run, std::nullopt);
        }
        sendMessage(message.text, message.target, message.duration, run->id);
        // The run ends as soon as the message is sent, so its follower goes on at once. The
        // visuals are not cleared, and the message's duration was handed to sendMessage rather
        // than kept by the run.
        finish(run, false, failureFade, true);
        break;
    }
    case CueKind::Case::graphic:
        beginGraphic(run, *cue.kind.get<CueKind::Case::graphic>());
        break;
    case CueKind::Case::clear:
        beginClear(run, *cue.kind.get<CueKind::Case::clear>());
        break;
    }
}

// Nothing on stage is replaced until the opening page is loaded, so a slow or broken page leaves
// the earlier picture standing. A run that is background only skips the page altogether and needs
// no readable slide.
void LiveEngine::beginSlides(const RunPtr& run, const QRVNLiveModel::SlidesCue& slides) {
    const QRVNLiveModel::MediaItem* item = show_.media(slides.deckID);
    if (!item || !item->deck) {
        fail(run, "the deck is missing");
        return;
    }
    const QRVNLiveModel::DeckInfo deckInfo = *item->deck;
    const auto& pages = deckInfo.pages;
    const std::int64_t last = std::max<std::int64_t>(static_cast<std::int64_t>(pages.size()) - 1, 0);
    // Keeps a remembered slide inside the deck as it is now: with 12 pages, last is 11 and a
    // slideIndex of 15 becomes 11. An empty deck gives 0 for both, which is why pages is checked
    // for emptiness before it is indexed.
    const std::int64_t index = std::clamp<std::int64_t>(run->slideIndex, 0, last);
    if (!run->isBackgroundOnly) {
        const PictureLookup opening =
            pages.empty() ? PictureLookup() : lookUpPicture(pages[static_cast<std::size_t>(index)], beginWhenLoaded(run));
        if (opening.pending) {
            startOpening(run, package_.namedMediaPath(pages[static_cast<std::size_t>(index)])); // it may yet fail to play
            return;            // begun again once the page is read
        }
        // An empty deck also ends here, since its lookup holds no image.
        if (!opening.image) {
            fail(run, opening.failure("the opening slide"));
            return;
        }
    }
    replacePictures(run, slideDissolve(slides), std::nullopt);
    // Names this run as the one whose deck is active; finish resets it only if it still names the
    // run that ends, so an older deck ending late does not take it from a newer one.
    activeDeckRunID_ = run->id;
    run->slideCount = deckInfo.slideCount();
    run->slideIndex = index;
    if (deckInfo.background) {
        applyDeckBackground(*deckInfo.background, run);
    }
    if (!run->isBackgroundOnly) {
        showSlide(index, run);
    }
    decodeAhead();
}

void LiveEngine::beginImage(const RunPtr& run, const QRVNLiveModel::ImageCue& image) {
    const QRVNLiveModel::MediaItem* item = show_.media(image.mediaID);
    // A missing media item becomes an empty lookup and ends in the same failure as an unreadable
    // picture. A pending lookup therefore implies that item is set, which the next branch relies
    // on.
    const PictureLookup looked = item ? lookUpPicture(item->fileName, beginWhenLoaded(run)) : PictureLookup();
    if (looked.pending) {
        startOpening(run, package_.namedMediaPath(item->fileName)); // it may yet fail to play
        return;            // begun again once the picture is read
    }
    const std::optional<QImage>& picture = looked.image;
    if (!picture) {
        fail(run, looked.failure("the image"));
        return;
    }
    const double fade = finiteFade(image.fadeIn);
    // Reached only with the picture in hand: the old pictures go and the new one comes with the
    // same fade, so there is no gap while a file is read.
    replacePictures(run, fade, std::nullopt);
    takeLayer(image.layer, run, std::nullopt);
    stack_.show(SceneContent::still(StillImage::make(UUID::random(), *picture)), image.layer, run->id, fade,
                SceneScaling::fit, geometry(*run));
}

// Plays at once if the sound was prepared ahead. Otherwise it goes through two waits, first the
// lookup and then the open, and playSound runs only after both. The run may be stopped or the
// engine shut down during either wait, so each answer starts with current.
void LiveEngine::beginAudio(const RunPtr& run, const QRVNLiveModel::AudioCue& audio) {
    const QRVNLiveModel::MediaItem* item = show_.media(audio.mediaID);
    const auto path = item ? package_.namedMediaPath(item->fileName) : std::nullopt;
    if (!path || !media_) {
        fail(run, "the sound file is missing");
        return;
    }
    const auto device = deviceUID(audio.bus, &run->cue);
    if (const auto prepared = takePrepared(*run, *path, device); prepared && prepared->sound) {
        // Looked up and opened ahead: set up alike, so the same settings again change nothing.
        playSound(run, audio, prepared->sound, *path, device);
        return;
    }
    // Looked up and opened on the file's thread; nothing is heard until it is open.
    EngineTask waiting = EngineTask::pending();
    // This task does no work of its own. It sits in the run's task list so that finish cancels it
    // with the others, and current then turns away an answer that comes too late.
    run->tasks.push_back(waiting);
    startOpening(run, path);
    const auto current = [self = QPointer<LiveEngine>(this), waiting](const std::weak_ptr<Run>& weakRun) -> RunPtr {
        RunPtr ready = weakRun.lock();
        if (!self || !ready || waiting.isCancelled() || !self->isRegistered(*ready) || self->shutDown_) {
            return nullptr;
        }
        return ready;
    };
    // The run is held weakly, so a lookup that hangs does not keep a finished run alive.
    lookUpMedia(item->fileName, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), current, audio,
                                 device, name = item->fileName](const FoundMedia& found) {
        const RunPtr looked = current(weakRun);
        if (!looked) {
            return;
        }
        // media_ was checked before the wait, but it is checked again here because time has passed
        // since.
        if (!found.path || !self->media_) {
            looked->opening = false;
            self->fail(looked, found.failure("the sound file"));
            return;
        }
        self->startOpening(looked, found.path); // the open has a limit of its own
        self->media_->openSoundLater(*found.path, [self, weakRun, current, audio, device, name,
                                                   file = *found.path](MediaFactory::SoundOpening opened) {
            const RunPtr ready = current(weakRun);
            if (!ready) {
                return;
            }
            // Cleared before either outcome, so the watch from startOpening stops and cannot fail
            // a sound that has opened.
            ready->opening = false;
            if (const auto* error = std::get_if<SoundOpenFailure>(&opened)) {
                if (!error->notLookedAt) {
                    emit self->mediaFileUnreadable(name);
                }
                self->fail(ready, error->reason());
                return;
            }
            self->playSound(ready, audio, std::get<std::shared_ptr<SoundPlayer>>(opened), file, device);
            // This runs after beginAudio has returned, so the change has to be published here; the
            // prepared path above leaves that to its caller.
            self->publish();
        });
    });
}

// Takes an opened player, sets it to the cue's stretch and brings it in, while music and video
// sound already playing are handed off with the cue's fade.
void LiveEngine::playSound(const RunPtr& run, const QRVNLiveModel::AudioCue& audio,
                           const std::shared_ptr<SoundPlayer>& player, const std::filesystem::path& path,
                           const std::optional<std::string>& device) {
    const AudioPlayback playback = cueSound(player, audio, path, device);
    // From 10 to 70 the run lasts 60. An out point before the in point gives 0, not a negative
    // duration.
    run->duration = std::max(playback.outPoint - playback.inPoint, 0.0);
    run->audio = playback;
    handOffMusic(run, audio.fadeIn);
    handOffVideoSound(run, audio.fadeIn);
    // The factors multiply: a cue level of 0.8 with a house factor of 0.5 and no dip (1.0) plays
    // at 0.4. The bare cue level is kept apart in cueLevel.
    const double level = audio.level * houseFactor() * dipFactor(*run);
    const double fadeIn = finiteFade(audio.fadeIn);
    if (run->isPaused()) {
        // Opened while its run was paused: it waits for the resume at its level.
        run->audio->isPaused = true;
        player->setVolume(level);
    } else if (fadeIn <= 0) {
        player->setVolume(level);
        player->play();
    } else {
        // Silent before play, so no moment at full level is heard ahead of the fade.
        player->setVolume(0);
        player->play();
        player->fadeVolume(level, fadeIn);
    }
    if (audio.loops && audio.crossfadesLoop.value_or(false)) {
        crossfadeAudioLoop(run, path);
    }
}

// Sets a player up for a cue without starting it and returns the playback that describes it.
// Volume and play are left to the caller.
AudioPlayback LiveEngine::cueSound(const std::shared_ptr<SoundPlayer>& player, const QRVNLiveModel::AudioCue& audio,
                                   const std::filesystem::path& file, const std::optional<std::string>& device) const {
    // -1 repeats without end and 0 plays once. A loop that crossfades also gets 0, because
    // playSound arranges its repeats through crossfadeAudioLoop and the player must not jump back
    // by itself.
    const int loops = audio.loops ? (audio.crossfadesLoop.value_or(false) ? 0 : -1) : 0;
    if (device) {
        player->setDevice(device);
    }
    player->setMeteringEnabled(true);
    player->setNumberOfLoops(loops);
    const double length = player->duration();
    AudioPlayback playback;
    playback.player = player;
    // Held between 0 and just short of the end: for a sound of length 100, an in point of 120
    // becomes 99.95 and one of -3 becomes 0. For a sound shorter than the margin the upper bound
    // is 0 as well.
    playback.inPoint = std::min(std::max(audio.inPoint, 0.0), std::max(length - inPointMargin, 0.0));
    // A missing out point means the end of the sound, and one beyond the end is cut back to it.
    playback.outPoint = std::min(audio.outPoint.value_or(length), length);
    playback.fadeOut = finiteFade(audio.fadeOut);
    playback.cueLevel = audio.level;
    playback.file = file;
    // An endless loop repeats the cue's stretch, not the whole file.
    player->setLoopRange(playback.inPoint, playback.outPoint);
    player->setCurrentTime(playback.inPoint);
    player->prepare();
    return playback;
}

// There is one timer at a time. The run of the timer before is finished first, with its follower
// released, and only then is its TimerRun replaced.
void LiveEngine::beginTimer(const RunPtr& run, const QRVNLiveModel::TimerCue& timerCue) {
    if (timer_) {
        if (const RunPtr previous = this->run(timer_->runID)) {
            finish(previous, true, failureFade, true);
        }
    }
    timer_ = std::make_unique<TimerRun>(run->id, run->cue, timerCue,
                                        TimerRun::Clocks{executor_.clock(), wallClock_, calendar_});
    lastAudienceTimerText_.clear();
    lastAudienceTimerTitle_.clear();
    if (timerCue.showOnAudience) {
        showBackdrop(timerCue.effectiveLook().backdrop, run);
    }
}

void LiveEngine::beginGraphic(const RunPtr& run, const QRVNLiveModel::GraphicCue& graphic) {
    const std::optional<QImage> picture = QRVNShowStage::TextCards::lowerThird(text(graphic.title), text(graphic.subtitle));
    // No picture from the title and subtitle is not treated as a failure: nothing is shown or
    // logged, and the follower goes on as if the graphic had ended.
    if (!picture) {
        finish(run, false, failureFade, true);
        return;
    }
    takeLayer(LayerKind::graphics, run, std::nullopt);
    stack_.show(SceneContent::still(StillImage::make(UUID::random(), *picture)), LayerKind::graphics, run->id,
                lowerThirdFade, SceneScaling::fit, std::nullopt);
    // With no duration the graphic has no end of its own and stays until something else finishes
    // its run.
    if (graphic.duration) {
        run->duration = graphic.duration;
        run->tasks.push_back(runTask(run, *graphic.duration, [](LiveEngine& engine, const RunPtr& ended) {
            engine.finish(ended, true, lowerThirdFade, true);
            engine.publish();
        }));
    }
}

// Clears either a whole target or the runs of one named cue. The clear cue has a run too, which
// must end once and release its follower once, even when the clearing itself stops that run.
void LiveEngine::beginClear(const RunPtr& run, const QRVNLiveModel::ClearCue& clearCue) {
    // Noted before anything is cleared, because finish erases this entry when the run ends,
    // whether or not the follower is released.
    const auto followerEntry = afterFinish_.find(run->id);
    const std::optional<UUID> follower =
        followerEntry == afterFinish_.end() ? std::nullopt : std::optional<UUID>(followerEntry->second);
    const double fade = finiteFade(clearCue.fade);
    if (!clearCue.cueID) {
        // A clear cue that plays inside the group keeps the group going: the step's runs it stops
        // leave the step first, so their ends do not cancel it; the runs it leaves playing stay in
        // the step, to end it and to be stopped at its end.
        const std::shared_ptr<GroupPlayback> playback =
            playbackGroup_ && playbackGroup_->runIDs.contains(run->id) ? playbackGroup_ : nullptr;
        std::set<UUID> stepRuns;
        if (playback) {
            stepRuns = std::exchange(playback->runIDs, {});
        }
        // Kept only if the driver is running now, so finding it unregistered after the clear means
        // that the clear stopped it.
        const RunPtr driver = playback && playback->driver && isRegistered(*playback->driver) ? playback->driver : nullptr;
        clear(clearCue.target, fade, playback != nullptr);
        // The clear may have ended the group or put another in its place; the runs go back only
        // into the same group.
        if (playback && playback == playbackGroup_) {
            // If the step held A, B and C and the clear stopped B, then A and C return. This must
            // come before the clear run's own finish below, which reports to the group.
            for (const UUID& stepRun : stepRuns) {
                if (runs_.contains(stepRun)) {
                    playback->runIDs.insert(stepRun);
                }
            }
            // The step is stuck only if its driver is gone, no group duration moves it on, and the
            // driver's cue had an end to wait for.
            if (driver && !isRegistered(*driver) && !hasGroupDuration(driver->cue) && show_.groupCueHasEnd(driver->cue)) {
                // The end the step waits for can no longer come.
                log(HistoryEntry::Kind::warning, playback->group.name + " won't go on: " + run->cue.name + " stopped " +
                                                     driver->cue.name +
                                                     ", whose end moves its step on. GO takes over after the group.");
                cancelPlaybackGroup();
            }
        }
        if (isRegistered(*run)) {
            finish(run, false, failureFade, true);
        } else if (follower) {
            // The clear stopped this very run, so finish can no longer release its follower. It is
            // released here, or the chain of cues would halt.
            releaseOrHold(*follower);
        }
        return;
    }
    // Collected before the first stop, because stopping changes the set of active runs. The clear
    // run itself is left out and ends at the bottom.
    std::vector<RunPtr> matches;
    for (const RunPtr& each : activeRuns()) {
        if (each->cue.id == *clearCue.cueID && each != run) {
            matches.push_back(each);
        }
    }
    // Nothing to stop is only noted in the history; the clear cue still ends normally and its
    // follower goes on. A cue no longer in the show is logged as "That cue".
    if (matches.empty()) {
        const QRVNLiveModel::Cue* named = show_.cue(*clearCue.cueID);
        log(HistoryEntry::Kind::clear, (named ? named->name : std::string("That cue")) + " wasn't running");
    }
    for (const RunPtr& match : matches) {
        stop(match, fade);
    }
    finish(run, false, failureFade, true);
}

// The common end of a run. clearVisual decides whether its entries leave the stack, and
// fireFollowers whether the cue waiting for it is released or forgotten. A second call for the
// same run does nothing, so callers need not know whether it has already ended.
void LiveEngine::finish(const RunPtr& run, bool clearVisual, double fade, bool fireFollowers) {
    if (!isRegistered(*run)) {
        return;
    }
    fade = finiteFade(fade);
    run->cancelTasks();
    // Outgoing songs still fading lost their stop with the run's tasks: they end with the run.
    for (AudioPlayback& tail : run->audioTails) {
        stopPlayer(tail, fade);
    }
    run->audioTails.clear();
    endNetworkInput(*run, fade);
    if (clearVisual) {
        stack_.clearRun(run->id, fade);
    }
    // The video must outlast the fade, so its surface is only scheduled for release here.
    if (run->video) {
        releaseSurfaceLater(run->video, fade);
    }
    if (activeDeckRunID_ == run->id) {
        activeDeckRunID_.reset();
    }
    // The music comes back up only when the last dipping run ends: with two of them, the first to
    // end changes nothing. A run that never dipped finds nothing to erase and starts no ramp.
    if (dippers_.erase(run->id) > 0 && dippers_.empty()) {
        rampMusic(dipFade);
    }
    // Removed before the group and the follower are told, since both may start or stop other runs
    // and must find this one gone.
    runs_.erase(run->id);
    std::erase(runOrder_, run->id);
    groupRunFinished(*run, fireFollowers);
    const auto followerEntry = afterFinish_.find(run->id);
    if (followerEntry != afterFinish_.end()) {
        const UUID follower = followerEntry->second;
        // The id is copied and the entry erased before the release, which may start cues and
        // change this map.
        afterFinish_.erase(followerEntry);
        if (fireFollowers) {
            releaseOrHold(follower);
        }
    }
}

// Lets go of a video surface a little after its fade: a fade of 0.5 is looked at after 0.7. By
// then the surface may already have been removed, or be in use again, and both are checked.
void LiveEngine::releaseSurfaceLater(const std::shared_ptr<VideoPlayer>& surface, double fade) {
    after(fade + 0.2, [self = QPointer<LiveEngine>(this), surface] {
        if (!self) {
            return;
        }
        if (!self->surfaces_.contains(surface->id())) {
            return;
        }
        if (self->isSurfaceInUse(surface)) {
            // Its frame is still shown: the first publish after nothing shows or holds it releases it.
            self->keptSurfaces_.insert(surface->id());
            return;
        }
        surface->pause();
        self->removeSurface(surface->id());
        self->publish();
    });
}

// A surface is in use while the stack shows it or a registered run holds it. Both are needed, as a
// frame can stay on the stack after its run has ended.
bool LiveEngine::isSurfaceInUse(const std::shared_ptr<VideoPlayer>& surface) const {
    for (const auto& placed : stack_.allEntries()) {
        if (const UUID* shown = placed.entry.content.ifVideo(); shown && *shown == surface->id()) {
            return true;
        }
    }
    return std::ranges::any_of(runs_, [&](const auto& entry) { return entry.second->video == surface; });
}

// Goes through the surfaces that were still in use when their release came due and removes those
// that nothing shows or holds any more. The others stay in the set for the next call.
void LiveEngine::releaseKeptSurfaces() {
    for (auto it = keptSurfaces_.begin(); it != keptSurfaces_.end();) {
        const auto found = surfaces_.find(*it);
        if (found == surfaces_.end()) {
            it = keptSurfaces_.erase(it);
            continue;
        }
        if (isSurfaceInUse(found->second)) {
            ++it;
            continue;
        }
        found->second->pause();
        // Copied first, because the erase below destroys the element that the iterator points to.
        const UUID id = *it;
        it = keptSurfaces_.erase(it);
        removeSurface(id);
    }
}

} // namespace QRVNLiveEngine
