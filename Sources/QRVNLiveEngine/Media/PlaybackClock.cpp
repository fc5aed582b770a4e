#include "QRVNLiveEngine/Media/PlaybackClock.hpp"

#include <algorithm>

namespace QRVNLiveEngine {

PlaybackClock::PlaybackClock(HostSeconds hostSeconds)
    : hostSeconds_(std::move(hostSeconds))
{
}

double PlaybackClock::seconds() const
{
    std::lock_guard guard(lock_);
    const double value = running_ ? anchorMedia_ + (hostSeconds_() - anchorHost_) : anchorMedia_;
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
    std::lock_guard guard(lock_);
    anchorMedia_ = std::min(std::max(mediaSeconds, 0.0), limit_);
    anchorHost_ = hostSeconds_();
    running_ = running;
    ++generation_;
}

void PlaybackClock::setLimit(double seconds)
{
    std::lock_guard guard(lock_);
    limit_ = seconds;
}

} // namespace QRVNLiveEngine
