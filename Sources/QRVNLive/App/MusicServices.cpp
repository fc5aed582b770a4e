#include "QRVNLive/App/MusicServices.hpp"

#include <utility>

namespace QRVNLive {

namespace {

class StreamMusicRemote final : public MusicRemote {
public:
    explicit StreamMusicRemote(std::shared_ptr<QRVNLiveEngine::StreamRemote> remote) : remote_(std::move(remote)) {}

    // Asking an application waits on it, which the main thread never does: only readNowPlaying answers.
    std::optional<NowPlayingTrack> nowPlaying(QRVNLiveModel::StreamApp) override { return std::nullopt; }

    void readNowPlaying(QRVNLiveModel::StreamApp app,
                        std::function<void(std::optional<NowPlayingTrack>)> answer) override {
        remote_->status(app, [answer = std::move(answer)](std::optional<QRVNLiveEngine::StreamStatus> status) {
            if (!status) {
                answer(std::nullopt);
                return;
            }
            NowPlayingTrack track;
            const auto colon = status->reference.rfind(':');
            track.trackID = colon == std::string::npos ? status->reference : status->reference.substr(colon + 1);
            track.title = status->title;
            track.artist = status->artist;
            track.positionSeconds = status->position;
            track.reference = status->reference;
            answer(std::move(track));
        });
    }

    // The remote owns the application's volume, so a live change goes through it like the engine's.
    void setVolume(QRVNLiveModel::StreamApp app, std::int64_t level) override {
        remote_->setVolume(app, level, [](const auto&) {});
    }

private:
    std::shared_ptr<QRVNLiveEngine::StreamRemote> remote_;
};

} // namespace

std::shared_ptr<MusicRemote> makeMusicRemote(std::shared_ptr<QRVNLiveEngine::StreamRemote> remote) {
    return std::make_shared<StreamMusicRemote>(std::move(remote));
}

} // namespace QRVNLive
