#pragma once

#include "QRVNLiveEngine/NDI/FeedSender.hpp"
#include "QRVNLiveEngine/Outputs/FeedCompositor.hpp"
#include "QRVNLiveEngine/Outputs/RepeatingTimer.hpp"
#include "QRVNLiveModel/Outputs/NetworkFeed.hpp"

#include <functional>
#include <memory>

namespace QRVNLiveEngine {

// One running network feed: the feed value it was started with, its sender and its own
// compositor, and a frame timer at the feed's rate that composes a picture and sends it.
// Owned by the output manager alone; the timer holds it weakly. Main thread only.
class FeedRunner : public std::enable_shared_from_this<FeedRunner> {
public:
    FeedRunner(QRVNLiveModel::NetworkFeed feed, std::shared_ptr<FeedSender> sender, QRVNSupport::Executor& executor);
    ~FeedRunner();
    FeedRunner(const FeedRunner&) = delete;
    FeedRunner& operator=(const FeedRunner&) = delete;

    const QRVNLiveModel::NetworkFeed& feed() const { return feed_; }
    FeedSender& sender() const { return *sender_; }
    FeedCompositor& compositor() { return compositor_; }
    bool isRunning() const { return timer_ != nullptr; }

    // Starts the frame timer, its first tick at once.
    void start();
    // Stops the timer and the compositor, then closes the sender; `completion` may run on any thread.
    void stop(std::function<void()> completion);

    // The time between frames: the rate taken as at least 1 frame per second (1 without a
    // usable denominator), truncated to whole nanoseconds.
    static QRVNSupport::Duration frameInterval(const QRVNLiveModel::VideoFrameRate& rate);

private:
    void tick();

    QRVNLiveModel::NetworkFeed feed_;
    std::shared_ptr<FeedSender> sender_;
    QRVNSupport::Executor& executor_;
    FeedCompositor compositor_;
    std::unique_ptr<RepeatingTimer> timer_;
};

} // namespace QRVNLiveEngine
