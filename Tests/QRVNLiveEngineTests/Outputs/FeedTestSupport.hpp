#pragma once

#include "OutputManagerFixture.hpp"

#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/NDI/FeedSender.hpp"
#include "QRVNLiveEngine/Outputs/FeedRunner.hpp"
#include "QRVNLiveModel/Outputs/NetworkFeed.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveEngine::Testing {

using QRVNLiveModel::NetworkFeed;
using QRVNLiveModel::NetworkFeedSource;
using QRVNLiveModel::OutputHealth;
using QRVNLiveModel::VideoFrameRate;

// A sender that keeps what it was given, on virtual time, and finishes closing only when the
// test lets it: the edge where the network would be.
class RecordingSender final : public FeedSender {
public:
    explicit RecordingSender(QRVNSupport::VirtualTime& time, NetworkFeed feed) : time_(time), feed(std::move(feed)) {}

    std::optional<QRVNLiveModel::NDISenderStatus> diagnostics() const override { return status; }
    void send(std::shared_ptr<const PixelBuffer> picture) override { pictures.push_back({time_.now(), std::move(picture)}); }
    void sendAudio(const NDIAudioFrame& frame) override { sound.push_back(frame); }
    void close() override { closed = true; }
    void close(std::function<void()> completion) override {
        closed = true;
        pendingClose = std::move(completion);
    }

    struct Sent {
        QRVNSupport::MonotonicTime at;
        std::shared_ptr<const PixelBuffer> picture;
    };
    QRVNSupport::VirtualTime& time_;
    NetworkFeed feed;
    std::optional<QRVNLiveModel::NDISenderStatus> status;
    std::vector<Sent> pictures;
    std::vector<NDIAudioFrame> sound;
    bool closed = false;
    std::function<void()> pendingClose;
};

// The engine's player of a real surface, as the application's does it.
class SurfacePlayer final : public VideoPlayer {
public:
    explicit SurfacePlayer(std::shared_ptr<VideoSurface> surface) : surface_(std::move(surface)) {}
    const UUID& id() const override { return surface_->id(); }
    void prepare(double, std::function<void(const PrepareResult&)>) override {}
    void play() override {}
    void pause() override {}
    void seek(double, std::function<void()> done) override { done(); }
    double currentSeconds() const override { return 0; }
    bool isPlaying() const override { return false; }
    void setVolume(double, bool) override {}
    double volume() const override { return 1; }
    bool loops() const override { return false; }
    void setLoops(bool) override {}
    void setOnEnd(std::function<void()>) override {}
    void setAudioOutputDeviceUID(std::optional<std::string>) override {}
    QImage currentFrame() const override { return surface_->currentFrame(); }
    std::shared_ptr<VideoSurface> videoSurface() const override { return surface_; }

private:
    std::shared_ptr<VideoSurface> surface_;
};

NetworkFeed feedOf(const UUID& id, const std::string& name, NetworkFeedSource source = NetworkFeedSource::audience(),
                   VideoFrameRate rate = VideoFrameRate(30, 1), int width = 64, int height = 36);

// Output manager tests with feeds: a factory that makes recording senders (or fails as told).
class FeedOutputTest : public OutputManagerTest {
protected:
    void SetUp() override;
    void installRecordingFactory();

    // Every sender the factory made, oldest first.
    std::vector<std::shared_ptr<RecordingSender>> senders;
    std::function<std::shared_ptr<FeedSender>(const NetworkFeed&)> failure; // when set, the factory calls it instead
};

} // namespace QRVNLiveEngine::Testing
