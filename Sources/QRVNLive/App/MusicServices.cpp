/*
 * Translates between the engine's music types and the app's. The remote adapter forwards status,
 * search and volume requests and turns the engine's results into app structs and its errors into
 * text. The testing adapter exposes a preview session's state and merges its change signals into
 * one callback. Both use `track` to convert a status, so a track looks the same from either side.
 */
#include "QRVNLive/App/MusicServices.hpp"

#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNLiveEngine/Music/ProviderPreviewSession.hpp"

#include <QObject>

#include <utility>

namespace QRVNLive {

namespace {

// The ID is what follows the last colon: in "app:track:42" that colon is at index 9, so the ID is
// "42". A reference without a colon is used whole, and one that ends in a colon gives an empty ID.
// The full reference is kept beside it.
NowPlayingTrack track(const QRVNLiveEngine::StreamStatus& status) {
    NowPlayingTrack track;
    const auto colon = status.reference.rfind(':');
    track.trackID = colon == std::string::npos ? status.reference : status.reference.substr(colon + 1);
    track.title = status.title;
    track.artist = status.artist;
    track.positionSeconds = status.position;
    track.reference = status.reference;
    track.durationSeconds = status.duration;
    track.isPlaying = status.isPlaying;
    return track;
}

class StreamMusicRemote final : public MusicRemote {
public:
    // Both pointers share one object. `applications_` is null when the remote isn't a
    // `MusicApplicationRemote`, which the methods below test. The cast reads `remote_`, not the
    // parameter that was just moved from, so `remote_` must stay declared first.
    explicit StreamMusicRemote(std::shared_ptr<QRVNLiveEngine::StreamRemote> remote)
        : remote_(std::move(remote)), applications_(std::dynamic_pointer_cast<QRVNLiveEngine::MusicApplicationRemote>(remote_)) {}

    // Asking an application waits on it, which the main thread never does: only readNowPlaying answers.
    std::optional<NowPlayingTrack> nowPlaying(QRVNLiveModel::StreamApp) override { return std::nullopt; }

    void readNowPlaying(QRVNLiveModel::StreamApp app,
                        std::function<void(std::optional<NowPlayingTrack>)> answer) override {
        // Any reading without a status becomes nullopt here; `readStatus` is the call that can
        // also give a reason.
        remote_->status(app, [answer = std::move(answer)](std::optional<QRVNLiveEngine::StreamStatus> status) {
            answer(status ? std::optional(track(*status)) : std::nullopt);
        });
    }

    void readStatus(QRVNLiveModel::StreamApp app,
                    std::function<void(std::optional<NowPlayingTrack>, std::optional<std::string>)> answer) override {
        if (!applications_) {
            // The qualified call runs the base class's version; an unqualified one would call this
            // override again without end.
            MusicRemote::readStatus(app, std::move(answer));
            return;
        }
        applications_->readStatus(app, [answer = std::move(answer)](std::optional<QRVNLiveEngine::StreamStatus> status,
                                                                    std::optional<QRVNLiveEngine::StreamError> error) {
            // An error is passed on without a track, even if a status came with it. When both
            // values are empty, the reading succeeded but there was no track to report.
            if (error) {
                answer(std::nullopt, std::string(error->what()));
                return;
            }
            answer(status ? std::optional(track(*status)) : std::nullopt, std::nullopt);
        });
    }

    void searchMusicLibrary(const std::string& query,
                            std::function<void(std::vector<MusicLibrarySong>, std::optional<std::string>)> answer) override {
        if (!applications_) {
            MusicRemote::searchMusicLibrary(query, std::move(answer));
            return;
        }
        applications_->searchMusicLibrary(query, [answer = std::move(answer)](std::vector<QRVNLiveEngine::StreamTrackResult> found,
                                                                              std::optional<QRVNLiveEngine::StreamError> error) {
            // An empty list with no text means that nothing matched, while a failed search sends
            // its text beside the empty list.
            if (error) {
                answer({}, std::string(error->what()));
                return;
            }
            std::vector<MusicLibrarySong> songs;
            for (auto& song : found) {
                songs.push_back({std::move(song.reference), std::move(song.title), std::move(song.artist)});
            }
            answer(std::move(songs), std::nullopt);
        });
    }

    void readRunning(QRVNLiveModel::StreamApp app, std::function<void(bool)> answer) override {
        remote_->isRunning(app, std::move(answer));
    }

    // The remote owns the application's volume, so a live change goes through it like the engine's.
    void setVolume(QRVNLiveModel::StreamApp app, std::int64_t level) override {
        // The interface has no way to report a result, so the remote's answer is dropped.
        remote_->setVolume(app, level, [](const auto&) {});
    }

private:
    std::shared_ptr<QRVNLiveEngine::StreamRemote> remote_;
    std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> applications_;
};

class SessionMusicTesting final : public MusicTesting {
public:
    SessionMusicTesting(std::shared_ptr<void> owner, QRVNLiveEngine::ProviderPreviewSession& session)
        : owner_(std::move(owner)), session_(session) {}

    std::optional<UUID> cueID() const override { return session_.cueID(); }
    std::optional<QRVNLiveModel::StreamApp> app() const override { return session_.app(); }
    std::optional<NowPlayingTrack> status() const override {
        // Converted anew on each call, so the caller gets a copy that later session changes don't
        // touch.
        const auto& status = session_.status();
        return status ? std::optional(track(*status)) : std::nullopt;
    }
    std::string note() const override { return session_.note(); }
    bool isStarting() const override { return session_.isStarting(); }
    void start(const UUID& cueID, QRVNLiveModel::StreamApp app, const QRVNLiveModel::StreamTrackCue& track,
               std::function<bool()> isLive) override {
        session_.start(cueID, app, track, std::move(isLive));
    }
    void stop(const std::optional<UUID>& ifOwnedBy) override { session_.stop(ifOwnedBy); }
    void cancelForLive(QRVNLiveModel::StreamApp app) override { session_.cancelForLive(app); }
    // Keep the returned pointer for as long as the callback is wanted. `changed` carries no value
    // and may run several times for one action, since several signals can fire, so a listener
    // should read the state again.
    std::shared_ptr<void> observe(std::function<void()> changed) override {
        // Deleting the context object ends the connections.
        auto context = std::make_shared<QObject>();
        using Session = QRVNLiveEngine::ProviderPreviewSession;
        // The loop works because these signals have the same member-pointer type; one with another
        // signature wouldn't fit in the list.
        for (auto signal : {&Session::cueIDChanged, &Session::appChanged, &Session::statusChanged, &Session::noteChanged,
                            &Session::isStartingChanged}) {
            QObject::connect(&session_, signal, context.get(), [changed] { changed(); });
        }
        return context;
    }

private:
    // Held for its lifetime alone. The session below is a bare reference, so the owner passed in
    // must be what keeps that session alive.
    std::shared_ptr<void> owner_;
    QRVNLiveEngine::ProviderPreviewSession& session_;
};

} // namespace

std::shared_ptr<MusicRemote> makeMusicRemote(std::shared_ptr<QRVNLiveEngine::StreamRemote> remote) {
    return std::make_shared<StreamMusicRemote>(std::move(remote));
}

std::shared_ptr<MusicTesting> makeMusicTesting(std::shared_ptr<void> owner, QRVNLiveEngine::ProviderPreviewSession& session) {
    return std::make_shared<SessionMusicTesting>(std::move(owner), session);
}

} // namespace QRVNLive
