#pragma once

#include "QRVNLiveEngine/NDI/NDIAudioFrame.hpp"
#include "QRVNLiveEngine/NDI/PixelBuffer.hpp"
#include "QRVNLiveModel/Outputs/NDISenderStatus.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace QRVNLiveEngine {

// What the output manager needs of a network feed's sender. Held by shared reference; the
// application's implementation is NDIFeedSender. An implementation that overrides only one
// close() brings in the other with `using FeedSender::close;`.
class FeedSender {
public:
    virtual ~FeedSender() = default;

    // Main thread.
    virtual std::optional<QRVNLiveModel::NDISenderStatus> diagnostics() const { return std::nullopt; }
    // One picture of the feed's size, BGRA premultiplied; returns at once. Called on the feed's
    // pacing thread (the main thread when feeds are paced on the executor).
    virtual void send(std::shared_ptr<const PixelBuffer> picture) = 0;
    // One block of sound; returns at once. Called on the feed sound's pacing thread, never after
    // close() began.
    virtual void sendAudio(const NDIAudioFrame&) {}
    // Main thread, once no picture or sound is being sent.
    virtual void close() = 0;
    // As close(), then `completion` once the sender has closed, on any thread.
    virtual void close(std::function<void()> completion)
    {
        close();
        completion();
    }
};

} // namespace QRVNLiveEngine
