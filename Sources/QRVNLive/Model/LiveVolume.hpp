#pragma once

// A level slider's moving value sent to a music application as its volume, at most once per
// 0.1 s across the whole application. A level the window holds back is sent when the window ends,
// so the last position of a drag always reaches the room. Main thread only.

#include "QRVNLiveModel/Songs/StreamApp.hpp"
#include "QRVNSupport/Executor.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace QRVNLive {

class LiveVolume {
public:
    static constexpr std::chrono::milliseconds window{100};
    using Sink = std::function<void(QRVNLiveModel::StreamApp app, std::int64_t percent)>;

    LiveVolume(QRVNSupport::Executor& executor, Sink sink) : executor_(executor), sink_(std::move(sink)) {}
    ~LiveVolume();
    LiveVolume(const LiveVolume&) = delete;
    LiveVolume& operator=(const LiveVolume&) = delete;

    // `level` 1 is full volume; sent as a whole percentage, halves away from zero, held to 0...100.
    void send(QRVNLiveModel::StreamApp app, double level);
    static std::int64_t percent(double level);

private:
    void deliver(QRVNLiveModel::StreamApp app, std::int64_t percent);

    QRVNSupport::Executor& executor_;
    Sink sink_;
    std::optional<QRVNSupport::MonotonicTime> lastSent_;
    std::optional<std::pair<QRVNLiveModel::StreamApp, std::int64_t>> held_;
    std::optional<QRVNSupport::Executor::TimerID> timer_;
};

} // namespace QRVNLive
