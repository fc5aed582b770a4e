#pragma once

#include "QRVNSupport/ThreadSanitizer.hpp"

#include <pulse/thread-mainloop.h>

// libpulse's threaded main loop keeps its lock inside the library, which the race detector does
// not see into, so every holder announces it: the loop's address stands for the lock.
namespace QRVNLiveEngine::PulseLoop {

inline void lock(pa_threaded_mainloop* loop)
{
    pa_threaded_mainloop_lock(loop);
    QRVNSupport::ThreadSanitizer::acquire(loop);
}

inline void unlock(pa_threaded_mainloop* loop)
{
    QRVNSupport::ThreadSanitizer::release(loop);
    pa_threaded_mainloop_unlock(loop);
}

inline void wait(pa_threaded_mainloop* loop)
{
    QRVNSupport::ThreadSanitizer::release(loop);
    pa_threaded_mainloop_wait(loop);
    QRVNSupport::ThreadSanitizer::acquire(loop);
}

// The lock for a scope of a caller's thread.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { lock(loop_); }
    ~Locked() { unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// A callback runs with the lock held, on the loop's thread or inside a call that holds it.
class Held {
public:
    explicit Held(pa_threaded_mainloop* loop) : loop_(loop) { QRVNSupport::ThreadSanitizer::acquire(loop_); }
    ~Held() { QRVNSupport::ThreadSanitizer::release(loop_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

} // namespace QRVNLiveEngine::PulseLoop
