#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include <QPointer>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneScaling;

namespace {
constexpr double videoPrepareSeconds = EngineLimits::videoFirstPicture;
} // namespace

void LiveEngine::addSurface(const std::shared_ptr<VideoPlayer>& surface) {
    VideoPlayerMap surfaces = surfaces_;
    surfaces[surface->id()] = surface;
    setSurfaces(std::move(surfaces));
}

void LiveEngine::installVideoEnd(const RunPtr& run, const std::shared_ptr<VideoPlayer>& surface) {
    surface->setOnEnd([self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run),
                       weakSurface = std::weak_ptr<VideoPlayer>(surface)] {
        const RunPtr ended = weakRun.lock();
        const auto endedSurface = weakSurface.lock();
        if (!self || !ended || !endedSurface || !self->isRegistered(*ended) || ended->video != endedSurface) {
            return;
        }
        // The cue as it stands now: a live edit may have turned looping on or changed the kind.
        const auto* cue = ended->cue.kind.get<CueKind::Case::video>();
        if (!cue || cue->loops) {
            return;
        }
        self->finish(ended, !cue->holdLastFrame, finiteFade(cue->fadeOut), true);
        self->publish();
    });
}

void LiveEngine::beginVideo(const RunPtr& run, const QRVNLiveModel::VideoCue& video) {
    const QRVNLiveModel::MediaItem* item = show_.media(video.mediaID);
    if (!item) {
        fail(run, "the video is missing");
        return;
    }
    if (item->ndiSource) {
        beginNetworkInput(run, video, *item->ndiSource);
        return;
    }
    const auto path = package_.namedMediaPath(item->fileName);
    if (!path || !media_) {
        fail(run, "the video is missing");
        return;
    }
    const auto device = deviceUID(QRVNLiveModel::AudioBus::house, &run->cue);
    if (const auto prepared = takePrepared(*run, *path, device); prepared && prepared->video) {
        // Looked up ahead, and prepared or still preparing: either way its file is on its way to open.
        playVideo(run, video, *path, device, prepared->video, prepared->videoInfo);
        return;
    }
    // Looked up on the file's thread, then opened on the decode thread.
    EngineTask waiting = EngineTask::pending();
    run->tasks.push_back(waiting);
    startOpening(run, path);
    lookUpMedia(item->fileName, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), waiting, video,
                                 device](const FoundMedia& found) {
        const RunPtr looked = weakRun.lock();
        if (!self || !looked || waiting.isCancelled() || !self->isRegistered(*looked) || self->shutDown_) {
            return;
        }
        if (!found.path || !self->media_) {
            looked->opening = false;
            self->fail(looked, found.failure("the video"));
            return;
        }
        self->playVideo(looked, video, *found.path, device, self->media_->makeVideo(UUID::random(), *found.path),
                        std::nullopt);
        self->publish();
    });
}

void LiveEngine::playVideo(const RunPtr& run, const QRVNLiveModel::VideoCue& video, const std::filesystem::path& path,
                           const std::optional<std::string>& device, std::shared_ptr<VideoPlayer> surface,
                           std::optional<VideoSurfaceInfo> preparedInfo) {
    // A cross-faded loop is the loop keeper's work; the surface then plays once.
    const bool crossfadesLoop = video.loops && video.crossfadesLoop.value_or(false);
    surface->setLoops(video.loops && !crossfadesLoop);
    surface->setAudioOutputDeviceUID(device);
    run->video = surface;
    run->videoFile = path;
    addSurface(surface);
    installVideoEnd(run, surface);

    if (preparedInfo) {
        // Open, with the picture at the in point decoded: GO only shows it and starts the clocks.
        videoLoaded(run, video, *preparedInfo);
        startVideo(run, surface, video, crossfadesLoop);
        return;
    }

    // Nothing is shown or heard until the file is ready. The prepare ends within limits of its
    // own (a file that stops answering, a first picture that doesn't come), which the lookup's
    // no longer counts towards.
    EngineTask waiting = EngineTask::pending();
    run->tasks.push_back(waiting);
    run->opening = true;
    run->openingFile = path;
    ++run->openingStep;
    const auto current = [self = QPointer<LiveEngine>(this), waiting, surface](const std::weak_ptr<Run>& weakRun) -> RunPtr {
        RunPtr ready = weakRun.lock();
        if (!self || !ready || waiting.isCancelled() || !self->isRegistered(*ready) || ready->video != surface) {
            return nullptr;
        }
        return ready;
    };
    surface->prepare(videoPrepareSeconds, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), current,
                                           surface, video, crossfadesLoop](const VideoPlayer::PrepareResult& result) {
        // A run stopped or replaced while it prepared writes nothing, not even its failure.
        const RunPtr ready = current(weakRun);
        if (!ready) {
            return;
        }
        ready->opening = false;
        if (const auto* error = std::get_if<VideoSurfaceError>(&result)) {
            self->fail(ready, error->kind() == VideoSurfaceError::Kind::fileDidNotAnswer ? fileDidNotAnswerReason
                                                                                          : error->reason());
            return;
        }
        self->videoLoaded(ready, video, std::get<VideoSurfaceInfo>(result));
        if (video.inPoint <= 0) {
            self->startVideo(ready, surface, video, crossfadesLoop);
            return;
        }
        surface->seek(video.inPoint, [self, weakRun, current, surface, video, crossfadesLoop] {
            if (const RunPtr sought = current(weakRun)) {
                self->startVideo(sought, surface, video, crossfadesLoop);
            }
        });
    });
}

void LiveEngine::videoLoaded(const RunPtr& run, const QRVNLiveModel::VideoCue& video, const VideoSurfaceInfo& info) {
    run->duration = video.outPoint.value_or(info.durationSeconds) - video.inPoint;
    if (info.hasAudio && video.level > 0) {
        applyMusicRule(run, video);
        handOffVideoSound(run, video.fadeIn);
    }
}

void LiveEngine::startVideo(const RunPtr& run, const std::shared_ptr<VideoPlayer>& surface,
                            const QRVNLiveModel::VideoCue& video, bool crossfadesLoop) {
    const double fadeIn = finiteFade(video.fadeIn);
    surface->setVolume(fadeIn > 0 ? 0 : video.level * houseFactor(), false);
    replacePictures(run, fadeIn, std::nullopt);
    takeLayer(video.layer, run, std::nullopt);
    stack_.show(SceneContent::video(surface->id()), video.layer, run->id, fadeIn, SceneScaling::fit, geometry(*run));
    if (!run->isPaused()) {
        surface->play();
    }
    if (fadeIn > 0) {
        rampVideo(surface, video.level, fadeIn);
    }
    if (crossfadesLoop) {
        crossfadeVideoLoop(run, run->videoFile);
    }
    publish();
}

} // namespace QRVNLiveEngine
