#pragma once

#include "QRVNLiveEngine/Music/MusicPlayer.hpp"
#include "QRVNLiveEngine/Music/StreamRemote.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

// The music applications as the whole process drives them. The application makes one and hands
// it to the engine, the music preview and the views alike, since it is the one owner of each
// application's volume:
// - one ramp at a time: a new ramp or level stops the running ramp, and a ramp that takes over
//   goes on from the level last sent;
// - a start holds the application silent from its first command until the song plays at the
//   confirmed place; meanwhile levels and ramps only change the level its fade-in aims at, and a
//   fade to silence ends at once. A start that is never confirmed leaves the application silent
//   in the same way until the next start.
// Commands of every remote go one at a time, in order, through one process-wide queue; each is
// one round trip to the player, bounded by the player's time limit. At most one status reading
// per application waits in that queue: later readers share its answer.
// Main thread (the executor's) only; every answer arrives there.
class MusicApplicationRemote final : public StreamRemote,
                                     public std::enable_shared_from_this<MusicApplicationRemote> {
public:
    struct Players {
        std::shared_ptr<MusicPlayer> spotify;
        std::shared_ptr<MusicPlayer> music; // none on Linux: Music never runs here
    };
    using StatusAnswer = std::function<void(std::optional<StreamStatus>, std::optional<StreamError>)>;

    // The queue all music commands of the process share.
    static QRVNSupport::SerialQueue& commandQueue();
    static std::string displayName(StreamApp app);

    // The executor and the queue outlive the remote and the work it queued.
    static std::shared_ptr<MusicApplicationRemote> make(QRVNSupport::Executor& executor, Players players,
                                                        QRVNSupport::SerialQueue& queue = commandQueue());

    void isRunning(StreamApp app, std::function<void(bool)> answer) override;
    void startTrack(StreamApp app, std::string reference, double startAt, double fadeIn, std::int64_t level,
                    QRVNSupport::CancellationToken token, std::function<void(const StreamStatus&)> confirmed,
                    Done done) override;
    void startPlaylist(std::string reference, bool shuffle, double fadeIn, std::int64_t level,
                       QRVNSupport::CancellationToken token, Done done) override;
    void status(StreamApp app, std::function<void(std::optional<StreamStatus>)> answer) override;
    void setVolume(StreamApp app, std::int64_t level, Done done) override;
    void ramp(StreamApp app, std::int64_t from, std::int64_t to, double seconds, QRVNSupport::CancellationToken token,
              std::function<void(std::int64_t lastLevel)> done) override;
    void pause(StreamApp app, Done done) override;
    void play(StreamApp app, Done done) override;
    void nextTrack(StreamApp app, Done done) override;
    void seek(StreamApp app, double position, Done done) override;
    void setNoteHandler(std::function<void(std::string)> handler) override { noteHandler_ = std::move(handler); }

    // The status with the reason a reading failed, which `status` folds into nothing.
    void readStatus(StreamApp app, StatusAnswer answer);
    // A ramp that also tells why it failed (a fade time that is not finite).
    void rampReporting(StreamApp app, std::int64_t from, std::int64_t to, double seconds,
                       QRVNSupport::CancellationToken token,
                       std::function<void(std::optional<StreamError>, std::int64_t lastLevel)> done);

    inline static constexpr double songConfirmationSeconds = 3;
    inline static constexpr double songPollSeconds = 0.03;
    inline static constexpr int songPollLimit = 100;
    inline static constexpr double positionSettleSeconds = 0.12;
    inline static constexpr double positionToleranceSeconds = 1.5;
    inline static constexpr int positionAttempts = 8;
    inline static constexpr double rampStepsPerSecond = 20;
    inline static constexpr double rampStepSeconds = 0.05;

private:
    struct Hold {
        std::uint64_t start = 0;
        std::int64_t wanted = 0;
    };
    struct AppState {
        std::vector<StatusAnswer> statusWaiters;
        std::int64_t lastSent = 0;
        std::uint64_t generation = 0; // every level, ramp and start moves it on
        bool rampRunning = false;
        std::optional<Hold> hold;
    };
    struct Start;
    struct Ramp;

    MusicApplicationRemote(QRVNSupport::Executor& executor, Players players, QRVNSupport::SerialQueue& queue);

    void enqueue(StreamApp app, QRVNSupport::CancellationToken token, std::function<void(MusicPlayer&)> work,
                 std::function<void(std::optional<StreamError>)> done);
    void sendLevel(StreamApp app, std::int64_t level, QRVNSupport::CancellationToken token,
                   std::function<void(std::optional<StreamError>)> done);
    void after(double seconds, std::function<void()> task);
    void stepRamp(const std::shared_ptr<Ramp>& ramp);
    void pollSong(const std::shared_ptr<Start>& start);
    void seekStart(const std::shared_ptr<Start>& start);
    void confirmStart(const std::shared_ptr<Start>& start, const StreamStatus& status);
    bool startIsCurrent(const Start& start);
    AppState& state(StreamApp app) { return apps_[app]; }

    QRVNSupport::Executor& executor_;
    Players players_;
    QRVNSupport::SerialQueue& queue_;
    std::map<StreamApp, AppState> apps_;
    std::uint64_t nextStart_ = 1;
    std::function<void(std::string)> noteHandler_;
};

inline constexpr std::string_view shuffleRefusedSentence =
    "Spotify didn't take the shuffle setting; the playlist plays in Spotify's own order.";

} // namespace QRVNLiveEngine
