#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Engine/EngineFades.hpp"
#include "QRVNLiveEngine/Engine/EngineLimits.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneScaling;

// A loop keeper crosses from the copy that plays to a fresh copy of the same file shortly
// before the out point. It is one cancellable token in the run's loopTask; every wait checks
// the token, the engine, the run and its current copy again, since a stop, a tick or an edit
// may have changed them meanwhile.

namespace {
constexpr double shortestLoop = 0.6;
constexpr double pausedWait = 0.3;
constexpr double inPointMargin = 0.05;
// A file that answers opens in milliseconds.
constexpr double openCopyAhead = 0.05;
} // namespace

double LiveEngine::loopCrossfade(double length) {
    return std::min(2.0, std::max(0.3, length / 4));
}

bool LiveEngine::keepsLooping(const Run& run, CueKind::Case kind) const {
    if (run.cue.kind.kind() != kind) {
        return false;
    }
    if (const auto* video = run.cue.kind.get<CueKind::Case::video>()) {
        return video->loops && video->crossfadesLoop.value_or(false);
    }
    if (const auto* audio = run.cue.kind.get<CueKind::Case::audio>()) {
        return audio->loops && audio->crossfadesLoop.value_or(false);
    }
    return false;
}

void LiveEngine::armLoopKeeper(const RunPtr& run, const EngineTask& keeper, double seconds,
                               std::function<void(LiveEngine&, const RunPtr&)> body) {
    after(seconds, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), keeper, body = std::move(body)] {
        const RunPtr looping = weakRun.lock();
        if (!self || !looping || keeper.isCancelled() || !self->isRegistered(*looping)) {
            return;
        }
        body(*self, looping);
    });
}

void LiveEngine::waitWhilePaused(const RunPtr& run, const std::filesystem::path& url, const EngineTask& keeper,
                                 void (LiveEngine::*cycle)(std::weak_ptr<Run>, std::filesystem::path, EngineTask)) {
    // While paused the copy's position stands still, so the loop point is worked out afresh
    // once it plays again.
    armLoopKeeper(run, keeper, pausedWait, [url, keeper, cycle](LiveEngine& engine, const RunPtr& paused) {
        (engine.*cycle)(paused, url, keeper);
    });
}

void LiveEngine::crossfadeVideoLoop(const RunPtr& run, const std::filesystem::path& url) {
    if (run->loopTask) {
        run->loopTask->cancel();
    }
    const EngineTask keeper = EngineTask::pending();
    run->loopTask = keeper;
    // The keeper starts on the next turn, reading the run's cue as it stands then.
    armLoopKeeper(run, keeper, 0, [url, keeper](LiveEngine& engine, const RunPtr& looping) {
        engine.videoLoopCycle(looping, url, keeper);
    });
}

void LiveEngine::crossfadeAudioLoop(const RunPtr& run, const std::filesystem::path& url) {
    if (run->loopTask) {
        run->loopTask->cancel();
    }
    const EngineTask keeper = EngineTask::pending();
    run->loopTask = keeper;
    armLoopKeeper(run, keeper, 0, [url, keeper](LiveEngine& engine, const RunPtr& looping) {
        engine.audioLoopCycle(looping, url, keeper);
    });
}

void LiveEngine::videoLoopCycle(std::weak_ptr<Run> weakRun, std::filesystem::path url, EngineTask keeper) {
    const RunPtr run = weakRun.lock();
    if (!run || keeper.isCancelled() || !isRegistered(*run) || !run->video || !run->duration ||
        !(*run->duration > shortestLoop) || !keepsLooping(*run, CueKind::Case::video) || run->fadingOut) {
        return;
    }
    if (!run->video->isPlaying()) {
        waitWhilePaused(run, url, keeper, &LiveEngine::videoLoopCycle);
        return;
    }
    const std::shared_ptr<VideoPlayer> old = run->video;
    const auto* cue = run->cue.kind.get<CueKind::Case::video>();
    const double length = *run->duration;
    const double crossfade = loopCrossfade(length);
    const double wait = std::max(0.1, (length - crossfade) - (old->currentSeconds() - cue->inPoint));
    armLoopKeeper(run, keeper, wait, [url, keeper, old](LiveEngine& engine, const RunPtr& looping) {
        if (looping->video != old || !engine.keepsLooping(*looping, CueKind::Case::video)) {
            return;
        }
        if (!old->isPlaying()) {
            engine.waitWhilePaused(looping, url, keeper, &LiveEngine::videoLoopCycle);
            return;
        }
        if (!engine.media_) {
            return;
        }
        const std::shared_ptr<VideoPlayer> next = engine.media_->makeVideo(UUID::random(), url);
        const auto stillWanted = [self = QPointer<LiveEngine>(&engine), keeper, old, next](const std::weak_ptr<Run>& weak) -> RunPtr {
            RunPtr wanted = weak.lock();
            if (!self || !wanted || keeper.isCancelled() || !self->isRegistered(*wanted) || wanted->video != old) {
                // A copy made ready for nothing lets go of its decoder at once.
                next->pause();
                return nullptr;
            }
            return wanted;
        };
        next->prepare(EngineLimits::videoFirstPicture, [self = QPointer<LiveEngine>(&engine), weak = std::weak_ptr<Run>(looping), url,
                                           keeper, old, next, stillWanted](const VideoPlayer::PrepareResult& result) {
            const auto* info = std::get_if<VideoSurfaceInfo>(&result);
            if (!info) {
                return; // the keeper ends; the copy that plays runs to its end
            }
            const RunPtr ready = stillWanted(weak);
            if (!ready) {
                return;
            }
            const double copyDuration = info->durationSeconds;
            const auto swap = [self, weak, url, keeper, old, next, copyDuration, stillWanted] {
                const RunPtr swapping = stillWanted(weak);
                if (!swapping) {
                    return;
                }
                const auto* video = swapping->cue.kind.get<CueKind::Case::video>();
                if (!video) {
                    next->pause();
                    return;
                }
                const double crossfade = loopCrossfade(swapping->duration.value_or(0));
                next->setAudioOutputDeviceUID(self->deviceUID(QRVNLiveModel::AudioBus::house, &swapping->cue));
                self->installVideoEnd(swapping, next);
                next->setVolume(0, false);
                self->addSurface(next);
                self->stack_.show(SceneContent::video(next->id()), video->layer, swapping->id, crossfade,
                                  SceneScaling::fit, self->geometry(*swapping));
                next->play();
                self->rampVideo(next, swapping->soundHandedOff ? 0 : video->level, crossfade);
                self->rampVideo(old, 0, crossfade);
                swapping->video = next;
                swapping->duration = video->outPoint.value_or(copyDuration) - video->inPoint;
                self->publish();
                // The old copy dissolves out, then lets go, whatever became of the run.
                self->after(crossfade + 0.3, [self, old] {
                    old->pause();
                    if (self) {
                        self->removeSurface(old->id());
                    }
                });
                self->videoLoopCycle(swapping, url, keeper);
            };
            const auto* video = ready->cue.kind.get<CueKind::Case::video>();
            if (video && video->inPoint > 0) {
                next->seek(video->inPoint, swap);
            } else {
                swap();
            }
        });
    });
}

void LiveEngine::audioLoopCycle(std::weak_ptr<Run> weakRun, std::filesystem::path url, EngineTask keeper) {
    const RunPtr run = weakRun.lock();
    if (!run || keeper.isCancelled() || !isRegistered(*run) || !run->audio || !keepsLooping(*run, CueKind::Case::audio) ||
        run->fadingOut) {
        return;
    }
    const AudioPlayback& playing = *run->audio;
    const double length = playing.outPoint - playing.inPoint;
    if (!(length > shortestLoop)) {
        return;
    }
    if (run->isPaused()) {
        waitWhilePaused(run, url, keeper, &LiveEngine::audioLoopCycle);
        return;
    }
    const double crossfade = loopCrossfade(length);
    const double elapsed = playing.player->currentTime() - playing.inPoint;
    double untilCrossfade = elapsed < 0 ? length - crossfade : length - crossfade - elapsed;
    if (untilCrossfade < 0.1 && playing.player->numberOfLoops() < 0) {
        untilCrossfade += length; // this round's point went by while the copy went round by itself
    }
    const double wait = std::max(0.1, untilCrossfade);
    const std::shared_ptr<SoundPlayer> old = playing.player;
    // The next copy is opened on its file's thread just ahead of the crossfade, so nothing on
    // this thread waits for the file.
    armLoopKeeper(run, keeper, std::max(0.0, wait - openCopyAhead), [url](LiveEngine& engine, const RunPtr& looping) {
        if (!looping->isPaused()) { // else opened once the pause ends and the point is worked out again
            engine.openSoundLoopCopy(looping, url);
        }
    });
    armLoopKeeper(run, keeper, wait, [url, keeper, old, length](LiveEngine& engine, const RunPtr& looping) {
        if (!looping->audio || looping->audio->player != old || !engine.keepsLooping(*looping, CueKind::Case::audio)) {
            return;
        }
        if (looping->isPaused()) {
            engine.waitWhilePaused(looping, url, keeper, &LiveEngine::audioLoopCycle);
            return;
        }
        if (!engine.media_) {
            return;
        }
        const std::shared_ptr<SoundPlayer> player = std::exchange(looping->loopCopy, nullptr);
        if (!player) {
            if (looping->loopCopyOpening) {
                // Its file hasn't answered yet: this copy goes round by itself as an uncrossfaded
                // loop does, and the copy crosses over at a later loop point once it is open.
                old->setNumberOfLoops(-1);
                engine.audioLoopCycle(looping, url, keeper);
            }
            return; // the copy couldn't be opened: the copy that plays runs to its out point, and the run ends there
        }
        const auto* cue = looping->cue.kind.get<CueKind::Case::audio>();
        if (const auto device = engine.deviceUID(cue->bus, &looping->cue)) {
            player->setDevice(device);
        }
        player->setMeteringEnabled(true);
        player->setNumberOfLoops(0);
        const double fileLength = player->duration();
        AudioPlayback copy;
        copy.player = player;
        copy.inPoint = std::min(std::max(fileLength - inPointMargin, 0.0), std::max(cue->inPoint, 0.0));
        copy.outPoint = std::min(fileLength, cue->outPoint.value_or(fileLength));
        copy.fadeOut = finiteFade(cue->fadeOut);
        copy.cueLevel = cue->level;
        copy.file = url;
        // The stretch it goes round by itself should its own next copy be late.
        player->setLoopRange(copy.inPoint, copy.outPoint);
        player->setCurrentTime(copy.inPoint);
        player->prepare();
        const double target = engine.houseFactor() * engine.dipFactor(*looping) * copy.cueLevel;
        const double crossfade = loopCrossfade(length);
        player->setVolume(0);
        player->play();
        player->fadeVolume(target, crossfade);

        AudioPlayback outgoing = *looping->audio;
        outgoing.isFadingOut = true;
        outgoing.player->fadeVolume(0, std::max(crossfade, shortestFade));
        looping->audioTails.push_back(outgoing);
        looping->tasks.push_back(engine.runTask(looping, crossfade + 0.1, [old](LiveEngine&, const RunPtr& owner) {
            old->stop();
            std::erase_if(owner->audioTails, [&](const AudioPlayback& tail) { return tail.player == old; });
        }));
        looping->audio = copy;
        looping->duration = std::max(copy.outPoint - copy.inPoint, 0.0);
        engine.publish();
        engine.audioLoopCycle(looping, url, keeper);
    });
}

void LiveEngine::openSoundLoopCopy(const RunPtr& run, const std::filesystem::path& url) {
    if (run->loopCopy || run->loopCopyOpening || !media_) {
        return; // one copy at a time, however long its file takes to answer
    }
    run->loopCopyOpening = true;
    media_->openSoundLater(url, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run)](
                                    MediaFactory::SoundOpening opened) {
        const RunPtr looping = weakRun.lock();
        if (!self || !looping || !self->isRegistered(*looping) || self->shutDown_) {
            return;
        }
        looping->loopCopyOpening = false;
        auto* player = std::get_if<std::shared_ptr<SoundPlayer>>(&opened);
        if (!player || !looping->loopTask || looping->loopTask->isCancelled() || !looping->audio ||
            !self->keepsLooping(*looping, CueKind::Case::audio)) {
            return;
        }
        looping->loopCopy = std::move(*player);
    });
}

} // namespace QRVNLiveEngine
