#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;

namespace {
constexpr std::int64_t defaultStreamLevel = 70;
} // namespace

std::int64_t LiveEngine::currentStreamLevel(const Run& run) const {
    if (run.streamStatus && run.streamStatus->volume > 0) {
        return run.streamStatus->volume;
    }
    if (const auto* track = run.cue.kind.streamTrack()) {
        return track->level;
    }
    if (const auto* playlist = run.cue.kind.get<CueKind::Case::spotifyPlaylist>()) {
        return playlist->level;
    }
    return defaultStreamLevel;
}

void LiveEngine::fadeOutStream(StreamApp app, std::int64_t from, double seconds, std::int64_t restoreTo) {
    if (!streamRemote_) {
        return;
    }
    if (const auto running = streamFades_.find(app); running != streamFades_.end()) {
        running->second.cancel();
        streamFades_.erase(running);
    }
    const EngineTask fade = EngineTask::pending();
    streamFades_[app] = fade;
    // Down, paused, then set back to the level it played at, so the next song starts there; the
    // remote's queue keeps the order, and failures change nothing here.
    std::shared_ptr<StreamRemote> remote = streamRemote_;
    remote->ramp(app, from, 0, finiteFade(seconds), fade.token(), [remote, app, restoreTo, fade](std::int64_t) {
        if (fade.isCancelled()) {
            return;
        }
        remote->pause(app, [remote, app, restoreTo, fade](std::optional<StreamError>) {
            if (!fade.isCancelled()) {
                remote->setVolume(app, restoreTo, [](std::optional<StreamError>) {});
            }
        });
    });
}

void LiveEngine::stopStream(const Run& run, double fade, bool confirmed) {
    if (!run.stream || run.simulated || !streamRemote_) {
        return;
    }
    if (!confirmed) {
        // Its start still waits for the song to show up: a fade would race the start's own
        // levels, so it is paused as it stands.
        streamRemote_->pause(*run.stream, [](std::optional<StreamError>) {});
        return;
    }
    const std::int64_t level = currentStreamLevel(run);
    fadeOutStream(*run.stream, level, fade, level);
}

} // namespace QRVNLiveEngine
