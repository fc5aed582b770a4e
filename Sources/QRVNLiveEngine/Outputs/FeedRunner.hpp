#pragma once

#include "QRVNLiveEngine/NDI/FeedSender.hpp"
#include "QRVNLiveEngine/Outputs/FeedCompositor.hpp"
#include "QRVNLiveEngine/Outputs/FramePacer.hpp"
#include "QRVNLiveModel/Outputs/NetworkFeed.hpp"

#include <functional>
#include <memory>

namespace QRVNLiveEngine {

// One running network feed: the feed value it was started with, its sender and its own
// compositor, and a frame pacer at the feed's rate that composes a picture and sends it. With
// its own pacing thread the feed composes and sends there, from the scene the main thread last
// handed to its compositor, so a stalled main thread never holds a picture back; with executor
// pacing it does so on the executor. Owned by the output manager alone; made, started and
// stopped on the main thread.
class FeedRunner : public std::enable_shared_from_this<FeedRunner> {
public:
    FeedRunner(QRVNLiveModel::NetworkFeed feed, std::shared_ptr<FeedSender> sender,
               QRVNSupport::Executor& executor, FramePacing pacing = FramePacing::executor);
    // Stops the pacer first, so no frame is under way when the rest goes.
    ~FeedRunner();
    FeedRunner(const FeedRunner&) = delete;
    FeedRunner& operator=(const FeedRunner&) = delete;

    const QRVNLiveModel::NetworkFeed& feed() const { return feed_; }
    FeedSender& sender() const { return *sender_; }
    const std::shared_ptr<FeedSender>& sharedSender() const { return sender_; }
    FeedCompositor& compositor() { return compositor_; }
    bool isRunning() const { return pacer_ != nullptr; }
    FramePacing pacing() const { return pacing_; }

    // Starts the frame pacer, its first tick at once.
    void start();
    // Stops the pacer and the compositor, then closes the sender; `completion` may run on any thread.
    void stop(std::function<void()> completion);

    // The time between frames: the rate taken as at least 1 frame per second (1 without a
    // usable denominator), truncated to whole nanoseconds.
    static QRVNSupport::Duration frameInterval(const QRVNLiveModel::VideoFrameRate& rate);

private:
    void tick();

    QRVNLiveModel::NetworkFeed feed_;
    std::shared_ptr<FeedSender> sender_;
    QRVNSupport::Executor& executor_;
    const QRVNSupport::MonotonicClock& clock_;
    FramePacing pacing_;
    FeedCompositor compositor_;
    std::unique_ptr<FramePacer> pacer_;
};

} // namespace QRVNLiveEngine
