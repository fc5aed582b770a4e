#pragma once

#include "QRVNLiveEngine/NDI/FeedSender.hpp"
#include "QRVNLiveEngine/NDI/NDISource.hpp"
#include "QRVNLiveModel/Outputs/NetworkFeed.hpp"

#include <memory>

namespace QRVNSupport {
class Executor;
}

namespace QRVNLiveEngine {

// Publishes one network feed as an NDI source. Pictures and sound are queued from any thread
// and sent on the sender's own queue: only the newest picture waits, and at most 16 sound
// frames or 0.25 s of sound, the oldest dropped first.
class NDIFeedSender final : public FeedSender {
public:
    // Main thread. Throws NDIError. `main` gives the uptime for the measured frame rate; the
    // sender's queue reads it only until the sender is closed.
    NDIFeedSender(const QRVNLiveModel::NetworkFeed& feed, QRVNSupport::Executor& main);
    // Closes; does not wait for the network.
    ~NDIFeedSender() override;
    NDIFeedSender(const NDIFeedSender&) = delete;
    NDIFeedSender& operator=(const NDIFeedSender&) = delete;

    // The name and address under which the runtime publishes the feed.
    const NDISource& source() const { return source_; }
    // Any thread: a copy of the counters.
    QRVNLiveModel::NDISenderStatus status() const;

    std::optional<QRVNLiveModel::NDISenderStatus> diagnostics() const override { return status(); }
    // Any thread.
    void send(std::shared_ptr<const PixelBuffer> picture) override;
    // Any thread. An invalid frame or one longer than 0.25 s is refused and reported.
    void sendAudio(const NDIAudioFrame& frame) override;
    void close() override;
    // The completion runs on the sender's queue once the NDI sender is destroyed.
    void close(std::function<void()> completion) override;

    static constexpr int audioQueueFrames = 16;
    static constexpr double audioQueueSeconds = 0.25;

    // Workers not yet ended, in the whole process (for diagnostics and tests).
    static int liveWorkers();

private:
    class Worker;
    NDISource source_;
    std::shared_ptr<Worker> worker_;
};

} // namespace QRVNLiveEngine
