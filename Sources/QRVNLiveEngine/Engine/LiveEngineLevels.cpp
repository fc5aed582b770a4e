/*
 * Works out how loud each running cue should be and moves sound players, video surfaces, network
 * audio and the stream remote to that level. A non-empty dippers_ set is what makes music count as
 * dipped. The factors are read at the moment of use, so after state_ or dippers_ changes,
 * applyLevels (at once) or rampMusic (with a fade) carries the change to what already plays. The
 * hand-off methods quiet other groups when a cue takes over. Video fades are chains of timers held
 * per surface in videoRamps_, with a token in videoRampTokens_ that tells a superseded chain to
 * end.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include "QRVNSupport/NumberText.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::HistoryEntry;

// Sound the program plays itself plays at cue level × house level × dip. The music applications
// keep their own volume (the cue's level, a quarter of it while dipped): house level and mute
// never reach them, and their levels go only through the stream remote, which owns them.

bool LiveEngine::isMusic(const Run& run) const {
    return show_.soundRole(run.cue) == QRVNLiveModel::SoundRole::music;
}

// Mute gives a factor of 0 and leaves masterLevel untouched, so unmuting returns to the same house
// level.
double LiveEngine::houseFactor() const {
    return state_.isMuted ? 0 : state_.masterLevel;
}

// The dip counts once however many cues are in dippers_; it ends only when the last of them has
// left the set.
double LiveEngine::dipFactor(const Run& run) const {
    return isMusic(run) && !dippers_.empty() ? dipLevel : 1.0;
}

// At a dip of a quarter, level 70 gives 17.5, which rounds to 18.
std::int64_t LiveEngine::dippedStreamLevel(std::int64_t level) {
    const double dipped = QRVNSupport::NumberText::roundHalfAwayFromZero(static_cast<double>(level) * dipLevel);
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(dipped), 0, 100);
}

// Gives the cue's own level before any dip, held to 0 to 100, so a stored 130 counts as 100. Empty
// means the cue doesn't play through a music application.
std::optional<std::int64_t> LiveEngine::streamCueLevel(const QRVNLiveModel::Cue& cue) {
    if (const auto* track = cue.kind.streamTrack()) {
        return std::clamp<std::int64_t>(track->level, 0, 100);
    }
    if (const auto* playlist = cue.kind.get<CueKind::Case::spotifyPlaylist>()) {
        return std::clamp<std::int64_t>(playlist->level, 0, 100);
    }
    return std::nullopt;
}

// An undipped level passes through unchanged, so callers clamp it to 0 to 100 first.
std::int64_t LiveEngine::wantedStreamLevel(std::int64_t level) const {
    return dippers_.empty() ? level : dippedStreamLevel(level);
}

// Time the old sound gets to fade when this cue takes over. Unless the cue cuts, it is at least
// one second: a fadeIn of 0 still gives 1.
double LiveEngine::handOffFade(const QRVNLiveModel::Cue& cue, double fadeIn) {
    if (cue.musicHandoff == QRVNLiveModel::MusicHandoff::cut) {
        return 0;
    }
    return std::max(1.0, finiteFade(fadeIn));
}

// Sets levels at once, without a fade. Whatever is fading out is passed over in the loop, since
// setting its level would lift it back up in the middle of its fade.
void LiveEngine::applyLevels() {
    const double house = houseFactor();
    for (const RunPtr& run : activeRuns()) {
        const auto* video = run->cue.kind.get<CueKind::Case::video>();
        // A video whose sound was handed off stays at 0 here, or the next change of house level
        // would bring its sound back over the newer cue.
        const double videoLevel = video && !run->soundHandedOff ? video->level : 0;
        if (video && run->ndiAudio) {
            run->ndiAudio->setVolume(videoLevel * house);
        }
        for (AudioPlayback* playback : run->allAudio()) {
            if (!playback->isFadingOut) {
                playback->player->setVolume(house * dipFactor(*run) * playback->cueLevel);
            }
        }
        if (video && run->video && !run->fadingOut) {
            // A ramp aims at a target worked out from the house level at its start, so its next
            // step would overwrite the level set here.
            if (const auto ramp = videoRamps_.find(run->video->id()); ramp != videoRamps_.end()) {
                ramp->second.cancel();
                videoRamps_.erase(ramp);
            }
            run->video->setVolume(videoLevel * house, false);
        }
    }
    // Ended network inputs still fading out follow the house level and mute too.
    for (const auto& [id, tail] : ndiAudioTails_) {
        tail->playback->setVolume(tail->cueLevel * house);
    }
    // Silence reaches every surface, also those no running cue owns any more.
    if (state_.isMuted || state_.masterLevel == 0) {
        // Surfaces fading out were skipped above, and a ramp left running would make them audible
        // again at its next step. Dropping the tokens as well makes a step that still runs return
        // before it touches the volume.
        for (const auto& [id, ramp] : videoRamps_) {
            ramp.cancel();
        }
        videoRamps_.clear();
        videoRampTokens_.clear();
        for (const auto& [id, surface] : surfaces_) {
            surface->setVolume(0, false);
        }
    }
}

// Expects dippers_ to be changed already: it moves running music to the level that the set now
// calls for.
void LiveEngine::rampMusic(double seconds) {
    const double fade = finiteFade(seconds);
    for (const RunPtr& run : activeRuns()) {
        if (!isMusic(*run) || run->fadingOut) {
            continue;
        }
        for (AudioPlayback* playback : run->allAudio()) {
            if (playback->isFadingOut) {
                continue;
            }
            const double level = houseFactor() * dipFactor(*run) * playback->cueLevel;
            if (fade > 0) {
                playback->player->fadeVolume(level, fade);
            } else {
                playback->player->setVolume(level);
            }
        }
        const std::optional<std::int64_t> cueLevel = streamCueLevel(run->cue);
        if (run->stream && !run->simulated && streamRemote_ && cueLevel) {
            const std::int64_t target = wantedStreamLevel(*cueLevel);
            // Without a status the start is taken as the level of the opposite state, since the
            // dip has just changed. For a cue at 80 with a dip of a quarter, an ending dip ramps
            // from 20 to 80 and a beginning one from 80 to 20.
            const std::int64_t start = run->streamStatus ? run->streamStatus->volume
                                       : dippers_.empty() ? dippedStreamLevel(*cueLevel)
                                                          : *cueLevel;
            // A start still holding its silence only takes the new level as the one its fade-in aims at.
            streamRemote_->ramp(*run->stream, start, target, fade, {}, [](std::int64_t) {});
        }
    }
}

// Takes the undipped level and applies the dip itself. A run fading out is refused, as a new level
// would break into its fade.
void LiveEngine::setStreamLevel(std::int64_t level, const RunPtr& run) {
    if (!run->stream || run->simulated || run->fadingOut || !streamRemote_) {
        return;
    }
    streamRemote_->setVolume(*run->stream, wantedStreamLevel(std::clamp<std::int64_t>(level, 0, 100)),
                             [](std::optional<StreamError>) {});
}

void LiveEngine::applyMusicRule(const RunPtr& run, const QRVNLiveModel::VideoCue& video) {
    switch (video.effectiveMusicRule()) {
    case QRVNLiveModel::VideoMusicRule::leave:
        return;
    case QRVNLiveModel::VideoMusicRule::dip: {
        // Read before the insert, so only the first dipper starts the ramp; a second one joins
        // music that is already down.
        const bool wasDipped = !dippers_.empty();
        dippers_.insert(run->id);
        if (!wasDipped) {
            rampMusic(dipFade);
        }
        return;
    }
    case QRVNLiveModel::VideoMusicRule::fadeOut: {
        const double fade = handOffFade(run->cue, video.fadeIn);
        for (const RunPtr& other : activeRuns()) {
            // Registration is checked at each run's own turn, so one that left during an earlier
            // stop is passed over.
            if (other->group != run->group && isMusic(*other) && isRegistered(*other)) {
                stop(other, fade);
            }
        }
        return;
    }
    }
}

void LiveEngine::handOffMusic(const RunPtr& run, double fadeIn) {
    if (!isMusic(*run)) {
        return;
    }
    // Whatever the show's fade setting, new music ends the music of other groups.
    const double fade = handOffFade(run->cue, fadeIn);
    for (const RunPtr& other : activeRuns()) {
        if (other != run && other->group != run->group && isMusic(*other) && isRegistered(*other)) {
            stop(other, fade);
        }
    }
}

// Takes only the sound from older videos of other groups; their pictures go on.
void LiveEngine::handOffVideoSound(const RunPtr& run, double fadeIn) {
    if (!show_.audio.fadesOldSound()) {
        return;
    }
    if (run->cue.kind.kind() == CueKind::Case::audio && !isMusic(*run)) {
        return; // a sound effect plays over a video's sound
    }
    const double fade = handOffFade(run->cue, fadeIn);
    for (const RunPtr& other : activeRuns()) {
        const auto* video = other->cue.kind.get<CueKind::Case::video>();
        // Only a video started strictly earlier gives way, so a newer one is never silenced by an
        // older cue. Writing the level test as a negated comparison also skips a level that isn't
        // a number.
        if (other == run || other->group == run->group || !(other->started < run->started) || other->fadingOut ||
            other->soundHandedOff || !video || !(video->level > 0)) {
            continue;
        }
        // applyLevels and the video loop's crossfade read this flag, which keeps the sound down
        // after the ramp is over.
        other->soundHandedOff = true;
        if (other->video) {
            rampVideo(other->video, 0, fade);
        }
        if (other->ndiAudio) {
            other->ndiAudio->setVolume(0);
        }
        log(HistoryEntry::Kind::stopped, other->cue.name + " sound faded for " + run->cue.name);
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
    // Each ramp has its own token, so a step left over from an earlier ramp on this surface finds
    // a different one and stops.
    videoRampTokens_[id] = token;
    // Starting from the volume as it stands lets a new ramp take over halfway through another
    // without a jump.
    const double start = surface->volume();
    const double target = level * houseFactor();
    // Steps every 33 ms, as many as 30 a second: the fade is bounded, so the count fits.
    const auto steps = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(fade * 30)));
    // The function holds itself only weakly, since a strong reference would be a cycle that never
    // frees it. The waiting timer holds the strong one, so the chain lives exactly as long as a
    // step is due.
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

// The cue's own device goes before the bus device of the show. The word "system" gives an empty
// result even when the show names a device for the bus.
std::optional<std::string> LiveEngine::deviceUID(QRVNLiveModel::AudioBus bus, const QRVNLiveModel::Cue* cue) const {
    if (cue && cue->audioDeviceID) {
        return *cue->audioDeviceID == "system" ? std::nullopt : cue->audioDeviceID;
    }
    return bus == QRVNLiveModel::AudioBus::house ? show_.audio.houseDeviceID : show_.audio.headphonesDeviceID;
}

} // namespace QRVNLiveEngine
