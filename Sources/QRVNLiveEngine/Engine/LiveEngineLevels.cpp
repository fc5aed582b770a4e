#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;

// Sound the program plays itself plays at cue level × house level × dip. Hand-offs, video
// music rules and the music applications' levels come with the cue-kind work.

bool LiveEngine::isMusic(const Run& run) const {
    return show_.soundRole(run.cue) == QRVNLiveModel::SoundRole::music;
}

double LiveEngine::houseFactor() const {
    return state_.isMuted ? 0 : state_.masterLevel;
}

double LiveEngine::dipFactor(const Run& run) const {
    return isMusic(run) && !dippers_.empty() ? dipLevel : 1.0;
}

void LiveEngine::applyLevels() {
    for (const RunPtr& run : activeRuns()) {
        for (AudioPlayback* playback : run->allAudio()) {
            if (!playback->isFadingOut) {
                playback->player->setVolume(playback->cueLevel * houseFactor() * dipFactor(*run));
            }
        }
        if (run->video) {
            if (const auto* video = run->cue.kind.get<CueKind::Case::video>()) {
                if (const auto ramp = videoRamps_.find(run->video->id()); ramp != videoRamps_.end()) {
                    ramp->second.cancel();
                    videoRamps_.erase(ramp);
                }
                run->video->setVolume(video->level * houseFactor() * dipFactor(*run), false);
            }
        }
    }
}

void LiveEngine::rampMusic(double seconds) {
    const double fade = finiteFade(seconds);
    for (const RunPtr& run : activeRuns()) {
        if (!isMusic(*run) || run->fadingOut) {
            continue;
        }
        for (AudioPlayback* playback : run->allAudio()) {
            if (!playback->isFadingOut) {
                playback->player->fadeVolume(playback->cueLevel * houseFactor() * dipFactor(*run), fade);
            }
        }
    }
}

void LiveEngine::rampVideo(const std::shared_ptr<VideoPlayer>& surface, double level, double seconds) {
    const UUID id = surface->id();
    if (const auto running = videoRamps_.find(id); running != videoRamps_.end()) {
        running->second.cancel();
        videoRamps_.erase(running);
    }
    const double fade = finiteFade(seconds);
    if (fade <= 0) {
        surface->setVolume(level * houseFactor(), false);
        return;
    }
    // Steps of 33 ms; the step count is bounded since the fade is.
    const UUID token = UUID::random();
    videoRampTokens_[id] = token;
    const double start = surface->volume();
    const double target = level * houseFactor();
    // Steps every 33 ms, as many as 30 a second: the fade is bounded, so the count fits.
    const auto steps = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(fade * 30)));
    auto step = std::make_shared<std::function<void(std::int64_t)>>();
    *step = [self = QPointer<LiveEngine>(this), weakSurface = std::weak_ptr<VideoPlayer>(surface), start, target, steps,
             token, id, weakStep = std::weak_ptr<std::function<void(std::int64_t)>>(step)](std::int64_t k) {
        const auto surface = weakSurface.lock();
        if (!self || !surface) {
            return;
        }
        const auto currentToken = self->videoRampTokens_.find(id);
        if (currentToken == self->videoRampTokens_.end() || currentToken->second != token) {
            return;
        }
        surface->setVolume(k >= steps ? target : start + (target - start) * static_cast<double>(k) / static_cast<double>(steps), false);
        if (k >= steps) {
            self->videoRamps_.erase(id);
            self->videoRampTokens_.erase(id);
            return;
        }
        if (const auto next = weakStep.lock()) {
            self->videoRamps_[id] = self->after(0.033, [next, k] { (*next)(k + 1); });
        }
    };
    videoRamps_[id] = after(0.033, [step] { (*step)(1); });
}

std::optional<std::string> LiveEngine::deviceUID(QRVNLiveModel::AudioBus bus, const QRVNLiveModel::Cue* cue) const {
    if (cue && cue->audioDeviceID) {
        return *cue->audioDeviceID == "system" ? std::nullopt : cue->audioDeviceID;
    }
    return bus == QRVNLiveModel::AudioBus::house ? show_.audio.houseDeviceID : show_.audio.headphonesDeviceID;
}

} // namespace QRVNLiveEngine
