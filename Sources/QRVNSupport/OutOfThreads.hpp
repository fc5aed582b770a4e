#pragma once

#include <cerrno>
#include <system_error>
#include <thread>

namespace QRVNSupport {

// What every failure for want of a thread says (a video, a sound, a queue's work, the sound
// output): the system's own words for it ("Resource temporarily unavailable") name no cause an
// operator can act on, and a sentence about a share would send them to the wrong place.
inline constexpr const char* outOfThreads = "the system has run out of threads";
inline constexpr const char* outOfThreadsSentence =
    "The system has run out of threads; quit programs you don't need, or restart the computer, and try again.";

// A thread that could not be made fails with EAGAIN (the process or user limit) or ENOMEM.
inline bool isOutOfThreads(const std::error_code& code) {
    return code == std::errc::resource_unavailable_try_again || code == std::errc::not_enough_memory;
}

inline bool isOutOfThreads(int error) { return error == EAGAIN || error == ENOMEM; }

// Whether a thread can be made now: out of threads, its making fails at once. For a library that
// would otherwise wait for a thread it failed to make and took for made.
inline bool threadCanBeMade() {
    try {
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace QRVNSupport
