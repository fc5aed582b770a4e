#pragma once

#include "QRVNLiveEngine/NDI/NDIAudioFrame.hpp"
#include "QRVNLiveEngine/NDI/NDISource.hpp"
#include "QRVNLiveEngine/NDI/PixelBuffer.hpp"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace QRVNSupport {
class Executor;
}

namespace QRVNLiveEngine {

enum class NDIConnectionPhase { connecting, connected, disconnected, stopped, failed };
// "connecting", "connected", "disconnected", "stopped", "failed".
QString rawValue(NDIConnectionPhase phase);

struct NDIReceiverStatus {
    NDIConnectionPhase phase = NDIConnectionPhase::connecting;
    std::uint64_t videoFrames = 0;
    std::uint64_t audioFrames = 0;
    std::int64_t droppedVideoFrames = 0; // the runtime's count
    std::uint64_t droppedAudioFrames = 0;
    int width = 0;
    int height = 0;
    double framesPerSecond = 0; // as the source declares it
    int audioChannels = 0;
    int audioSampleRate = 0;
    QString message = QStringLiteral("Connecting to the NDI source…");

    friend bool operator==(const NDIReceiverStatus&, const NDIReceiverStatus&) = default;
};

struct NDIReceivedVideo {
    std::shared_ptr<const PixelBuffer> pixelBuffer; // BGRA, premultiplied
    std::uint64_t sequence = 0;                     // rises by one per picture
    std::int64_t timecode = 0;

    int width() const { return pixelBuffer ? pixelBuffer->width() : 0; }
    int height() const { return pixelBuffer ? pixelBuffer->height() : 0; }
};

// Receives one NDI source on a capture loop of its own: keeps the newest picture, premultiplied,
// and a short queue of sound (16 frames, 0.25 s), and says in a sentence what is happening.
class NDIReceiver {
public:
    // Throws NDIError. `name` is how this program shows up on the network. `main` gives the
    // uptime for the health checks; the receiver's queue reads it only until it is closed.
    NDIReceiver(const NDISource& source, const QString& name, QRVNSupport::Executor& main);
    // Closes; the capture loop ends after its current capture.
    ~NDIReceiver();
    NDIReceiver(const NDIReceiver&) = delete;
    NDIReceiver& operator=(const NDIReceiver&) = delete;

    const NDISource& source() const { return source_; }

    // Any thread.
    NDIReceiverStatus status() const;
    // The newest picture; it stays until a newer one arrives.
    std::optional<NDIReceivedVideo> latestVideo() const;
    // The oldest min(queued, maxFrames) sound frames, oldest first.
    std::vector<NDIAudioFrame> drainAudio(int maxFrames);
    void close();

    static constexpr uint32_t captureTimeoutMs = 50;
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
