#include "QRVNLiveEngine/Media/PlaybackClock.hpp"

#include <algorithm>

namespace QRVNLiveEngine {

PlaybackClock::PlaybackClock(HostSeconds hostSeconds)
    : hostSeconds_(std::move(hostSeconds))
{
}

double PlaybackClock::seconds() const
{
    // The host clock is read outside the lock: it belongs to someone else and may take locks of
    // its own. A set() in between makes the reading older than the anchor; the anchor wins.
    const double host = hostSeconds_();
    std::lock_guard guard(lock_);
    const double value = running_ ? anchorMedia_ + std::max(host - anchorHost_, 0.0) : anchorMedia_;
    return std::min(std::max(value, 0.0), limit_);
}

bool PlaybackClock::isRunning() const
{
    std::lock_guard guard(lock_);
    return running_;
}

std::uint64_t PlaybackClock::generation() const
{
    std::lock_guard guard(lock_);
    return generation_;
}

double PlaybackClock::limit() const
{
    std::lock_guard guard(lock_);
    return limit_;
}

void PlaybackClock::set(double mediaSeconds, bool running)
{
    const double host = hostSeconds_();
    std::lock_guard guard(lock_);
    anchorMedia_ = std::min(std::max(mediaSeconds, 0.0), limit_);
    anchorHost_ = host;
    running_ = running;
    ++generation_;
}

void PlaybackClock::setLimit(double seconds)
{
    std::lock_guard guard(lock_);
    limit_ = seconds;
}

} // namespace QRVNLiveEngine
