/*
 * Plays a network video source as a live input. A self-rescheduling poll reads the receiver's
 * status, newest picture and queued sound, and passes them to the layer stack, the sound player
 * and the log. The run holds the receiver and the player until endNetworkInput moves them out,
 * either closing both at once or handing them to a tail. A tail goes on feeding received sound
 * into the player until its fade ends, and is kept by run id in ndiAudioTails_ so that a panic can
 * shorten or stop it.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include <QPointer>

#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::HistoryEntry;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneScaling;
using QRVNShowStage::StillImage;

// The feeding task is cancelled before the player and the receiver go, so a pass still scheduled
// returns at its first check instead of draining a closed receiver.
void LiveEngine::NetworkSoundTail::stop() {
    if (task) {
        task->cancel();
        task.reset();
    }
    playback->stop();
    receiver->close();
}

void LiveEngine::beginNetworkInput(const RunPtr& run, const QRVNLiveModel::VideoCue& video,
                                   const QRVNLiveModel::NDISourceReference& source) {
    if (!network_) {
        fail(run, "This NDI input could not start. Check the source and Local Network access.");
        return;
    }
    QRVNLiveModel::NDISourceReference reference = source;
    if (reference.url && reference.url->empty()) {
        reference.url.reset();
    }
    std::shared_ptr<NetworkReceiver> receiver;
    // A receiver can fail to come in two ways, by an exception or by a null pointer. Both fail the
    // run before its network fields are set.
    try {
        receiver = network_->receiver(reference, "Quorvane");
    } catch (const std::exception& error) {
        fail(run, error.what());
        return;
    }
    if (!receiver) {
        fail(run, "This NDI input could not start. Check the source and Local Network access.");
        return;
    }
    run->ndi = receiver;
    // The starting volume is the cue's level times the house factor: 0.8 and 0.5 give 0.4. The
    // player may be null, and then the picture runs without sound; later uses test for it.
    run->ndiAudio = network_->soundPlayer(deviceUID(QRVNLiveModel::AudioBus::house, &run->cue), video.level * houseFactor());

    // The poll's token goes on the run's task list, so cancelling the run's tasks also ends the
    // polling.
    const EngineTask polling = EngineTask::pending();
    run->tasks.push_back(polling);
    // The function captures itself weakly, because a strong pointer in its own captures would be a
    // cycle that is never freed. The run is weak too, so a poll doesn't keep an ended run alive.
    auto pass = std::make_shared<std::function<void()>>();
    *pass = [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), receiver, video, polling,
             weakPass = std::weak_ptr<std::function<void()>>(pass)] {
        const RunPtr input = weakRun.lock();
        if (!self || !input || polling.isCancelled() || !self->isRegistered(*input)) {
            return;
        }
        self->networkInputPass(input, receiver, video);
        // The next pass is scheduled after this one's work, so passes don't overlap, and a run
        // ended during the pass is noticed at the start of the next.
        if (const auto next = weakPass.lock()) {
            self->after(networkPollSeconds, [next] { (*next)(); });
        }
    };
    // The pass function lives as long as a pass is scheduled.
    after(0, [pass] { (*pass)(); });
}

void LiveEngine::networkInputPass(const RunPtr& run, const std::shared_ptr<NetworkReceiver>& receiver,
                                  const QRVNLiveModel::VideoCue& video) {
    const NetworkInputStatus status = receiver->status();
    // Only a change of phase is logged, so a source that stays lost for many polls leaves one
    // entry.
    if (status.phase != run->ndiPhase) {
        run->ndiPhase = status.phase;
        log(status.phase == NetworkInputPhase::connected ? HistoryEntry::Kind::fired : HistoryEntry::Kind::warning,
            run->cue.name + ": " + status.message);
    }
    const std::vector<NetworkAudioFrame> frames = receiver->drainAudio(networkFramesPerPass);
    // While paused the picture freezes and sound is dropped, so resuming plays no backlog.
    if (!run->isPaused()) {
        const std::optional<NetworkVideoFrame> frame = receiver->latestVideo();
        // The newest picture may be the one already shown, and the sequence number tells them
        // apart. An ndiSequence of 0 means that no picture has been shown yet.
        if (frame && frame->sequence != run->ndiSequence) {
            // One deep copy per new picture; a copy that fails shows nothing and is tried again.
            const QImage picture = frame->picture.copy();
            if (!picture.isNull()) {
                const double fadeIn = finiteFade(video.fadeIn);
                const SceneContent content = SceneContent::still(StillImage::make(UUID::random(), picture));
                // The first picture clears older ones and takes the layer with the cue's fade.
                // Later ones replace the content in place, and only while the run still has its
                // entry there, so a picture retired by another cue doesn't come back.
                if (run->ndiSequence == 0) {
                    replacePictures(run, fadeIn, std::nullopt);
                    takeLayer(video.layer, run, std::nullopt);
                    stack_.show(content, video.layer, run->id, fadeIn, SceneScaling::fit, geometry(*run));
                } else if (stack_.entry(run->id, video.layer)) {
                    stack_.update(content, video.layer, run->id);
                }
                run->ndiSequence = frame->sequence;
            }
        }
        for (const NetworkAudioFrame& sound : frames) {
            if (run->ndiAudio && run->ndiAudio->append(sound)) {
                // Accepted sound forgets the last error, so the same error is logged again if it
                // returns after a recovery.
                run->ndiAudioError.reset();
                if (!run->ndiAudioStarted) {
                    run->ndiAudioStarted = true;
                    // Its sound is heard from now on, as a video file's is once it is ready.
                    if (video.level > 0) {
                        applyMusicRule(run, video);
                        handOffVideoSound(run, video.fadeIn);
                    }
                }
            }
        }
        if (run->ndiAudio) {
            const std::optional<std::string> error = run->ndiAudio->lastError();
            if (error && error != run->ndiAudioError) {
                run->ndiAudioError = error;
                log(HistoryEntry::Kind::warning, run->cue.name + " sound: " + *error);
            }
        }
    }
    publish();
}

// Takes the receiver and player away from the run first, so a second call finds neither and does
// nothing.
void LiveEngine::endNetworkInput(Run& run, double fade) {
    const std::shared_ptr<NetworkReceiver> receiver = std::move(run.ndi);
    const std::shared_ptr<NetworkSoundPlayer> playback = std::move(run.ndiAudio);
    run.ndi.reset();
    run.ndiAudio.reset();
    if (!receiver) {
        if (playback) {
            playback->stop();
        }
        return;
    }
    const auto* video = run.cue.kind.get<CueKind::Case::video>();
    // A tail is worth keeping only for sound that is being heard. With a fade of 0 or NaN, a
    // paused run, or sound that never started, both are closed at once.
    if (!playback || !(std::isfinite(fade) && fade > 0) || run.isPaused() || !run.ndiAudioStarted || !video) {
        receiver->close();
        if (playback) {
            playback->stop();
        }
        return;
    }
    // One tail is kept per run id. An earlier one is stopped here, because overwriting its map
    // entry would leave it feeding out of reach of a panic.
    if (const auto earlier = ndiAudioTails_.find(run.id); earlier != ndiAudioTails_.end()) {
        const std::shared_ptr<NetworkSoundTail> old = earlier->second;
        ndiAudioTails_.erase(earlier);
        old->stop();
    }
    auto tail = std::make_shared<NetworkSoundTail>();
    tail->receiver = receiver;
    tail->playback = playback;
    // A sound already handed off to later cues stays silent while it fades.
    tail->cueLevel = run.soundHandedOff ? 0 : video->level;
    ndiAudioTails_[run.id] = tail;
    playback->setVolume(tail->cueLevel * houseFactor());
    playback->fadeOutAndStop(fade);
    feedNetworkTail(run.id, tail);
}

void LiveEngine::feedNetworkTail(const UUID& runID, const std::shared_ptr<NetworkSoundTail>& tail) {
    // Received sound keeps flowing into the playback while it fades.
    const EngineTask feeding = EngineTask::pending();
    tail->task = feeding;
    auto pass = std::make_shared<std::function<void()>>();
    *pass = [self = QPointer<LiveEngine>(this), runID, tail, feeding, weakPass = std::weak_ptr<std::function<void()>>(pass)] {
        if (feeding.isCancelled()) {
            return;
        }
        // When the fade is over the tail stops itself, and leaves the map only if the entry is
        // still this tail: a newer one for the same run must stay.
        if (!tail->playback->isFadingOut()) {
            tail->stop();
            if (self) {
                if (const auto found = self->ndiAudioTails_.find(runID); found != self->ndiAudioTails_.end() && found->second == tail) {
                    self->ndiAudioTails_.erase(found);
                }
            }
            return;
        }
        for (const NetworkAudioFrame& sound : tail->receiver->drainAudio(networkFramesPerPass)) {
            tail->playback->append(sound);
        }
        if (const auto next = weakPass.lock(); next && self) {
            self->after(networkTailSeconds, [next] { (*next)(); });
        }
    };
    (*pass)();
}

void LiveEngine::stopNetworkTails() {
    std::map<UUID, std::shared_ptr<NetworkSoundTail>> tails = std::move(ndiAudioTails_);
    ndiAudioTails_.clear();
    for (const auto& [id, tail] : tails) {
        tail->stop();
    }
}

void LiveEngine::fadeNetworkTails(double fade) {
    // A tail may be fading far slower than a panic: it ends with the panic's fade instead.
    for (auto it = ndiAudioTails_.begin(); it != ndiAudioTails_.end();) {
        const std::shared_ptr<NetworkSoundTail> tail = it->second;
        // A tail that has finished or is paused gets no new fade and is stopped at once. The local
        // pointer keeps it alive after the erase.
        if (!tail->playback->isFadingOut() || tail->playback->paused()) {
            it = ndiAudioTails_.erase(it);
            tail->stop();
            continue;
        }
        tail->playback->fadeOutAndStop(fade);
        ++it;
    }
}

} // namespace QRVNLiveEngine
