#pragma once

// Hand-overs between threads that ThreadSanitizer cannot see by itself: those made through a
// library that is not instrumented, such as Qt's event queue (its locks are futexes of its own).
// The sending thread releases on a channel just before the hand-over; the receiving thread
// acquires on the same channel before it touches anything handed over. Free in other builds.

#if defined(__SANITIZE_THREAD__)
#define QRVN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QRVN_THREAD_SANITIZER 1
#endif
#endif

#if defined(QRVN_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace QRVNSupport::ThreadSanitizer {

inline void release([[maybe_unused]] const void* channel)
{
#if defined(QRVN_THREAD_SANITIZER)
    __tsan_release(const_cast<void*>(channel));
#endif
}

inline void acquire([[maybe_unused]] const void* channel)
{
#if defined(QRVN_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void*>(channel));
#endif
}

} // namespace QRVNSupport::ThreadSanitizer
