/*
 * One timer and one held slot pace the levels: send delivers at once or overwrites the slot, and
 * deliver stamps the time the next call is measured from.
 */
#include "QRVNLive/Model/LiveVolume.hpp"

#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLive {

LiveVolume::~LiveVolume() {
    if (timer_) {
        executor_.cancel(*timer_);
    }
}

std::int64_t LiveVolume::percent(double level) {
    // Clamping lets NaN through, and casting that to an integer is undefined; infinities give 0
    // here too.
    if (!std::isfinite(level)) {
        return 0;
    }
    return static_cast<std::int64_t>(QRVNSupport::NumberText::roundHalfAwayFromZero(std::clamp(level, 0.0, 1.0) * 100));
}

void LiveVolume::deliver(QRVNLiveModel::StreamApp app, std::int64_t value) {
    lastSent_ = executor_.clock().now();
    if (sink_) {
        sink_(app, value);
    }
}

void LiveVolume::send(QRVNLiveModel::StreamApp app, double level) {
    const auto now = executor_.clock().now();
    if (!lastSent_ || now - *lastSent_ >= window) {
        // A late timer would otherwise send this older level after the newer one.
        held_.reset();
        if (timer_) {
            executor_.cancel(*timer_);
            timer_.reset();
        }
        deliver(app, percent(level));
        return;
    }
    held_ = std::make_pair(app, percent(level));
    if (timer_) {
        return;
    }
    // Sent at 0 ms and called at 30 ms, the timer waits 70 ms; a call at 60 ms only replaces the
    // held level.
    const auto wait = std::chrono::duration_cast<QRVNSupport::Duration>(*lastSent_ + window - now);
    timer_ = executor_.schedule(wait, [this] {
        timer_.reset();
        if (held_) {
            const auto [heldApp, heldPercent] = *held_;
            held_.reset();
            deliver(heldApp, heldPercent);
        }
    });
}

} // namespace QRVNLive
