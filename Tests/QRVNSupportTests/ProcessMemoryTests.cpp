// Memory the process frees goes back to the system, also what a worker thread freed.

#include "QRVNSupport/ProcessMemory.hpp"
#include "QRVNTestSupport/ForkedChild.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QRVN_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QRVN_OWN_ALLOCATOR 1
#endif
#endif

namespace {

// Holds, touches and frees a block of `size` bytes; the compiler may not leave any of it out.
void holdAndFree(std::size_t size)
{
    auto* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr)
        std::abort();
    std::memset(block, 1, size);
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
}

} // namespace

// What a worker frees after a larger block goes back to the system: a worker that held a large
// picture and then a smaller one doesn't keep the smaller one's memory in its arena for good,
// though malloc raises its threshold as the large one is freed.
TEST(ProcessMemory, WhatAWorkerFreedAfterALargerBlockGoesBackToTheSystem)
{
#if defined(QRVN_OWN_ALLOCATOR)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory on purpose";
#endif
    QRVNTestSupport::ForkedChild child([] {
        QRVNSupport::returnFreedMemory();
        const double before = QRVNTestSupport::residentMiB();
        std::thread worker([] {
            holdAndFree(std::size_t(16) << 20);
            holdAndFree(std::size_t(12) << 20);
        });
        worker.join();
        const double kept = QRVNTestSupport::residentMiB() - before;
        return kept < 6 ? 0 : 1;
    });
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the worker's 12 MiB stayed resident";
}

// Painting a frame takes scratch blocks of a few hundred KiB (a small view's picture, a painter's
// working rows) and frees them again. Such blocks come back from the heap as they are, on the main
// thread and on a worker alike, never mapped and unmapped every frame with all their pages faulted
// in anew (as under malloc's mapping threshold fixed at its 128 KiB: over a thousand page faults a
// second while one video plays).
TEST(ProcessMemory, FrameSizedScratchBlocksAreReusedWithoutFaultingTheirPagesAgain)
{
#if defined(QRVN_OWN_ALLOCATOR)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory on purpose";
#endif
    struct Case {
        std::size_t bytes;
        bool onWorker;
    };
    static constexpr Case cases[] = {
        {188 * 1024, false}, {188 * 1024, true}, {400 * 1024, false}, {400 * 1024, true}, {900 * 1024, true},
    };
    constexpr int rounds = 200;
    QRVNTestSupport::ForkedChild child([] {
        QRVNSupport::returnFreedMemory();
        // The page faults of one thread's rounds, once each block was used the first time.
        const auto faultsPerRound = [](std::size_t bytes) {
            holdAndFree(bytes);
            rusage before{};
            ::getrusage(RUSAGE_THREAD, &before);
            for (int round = 0; round < rounds; ++round)
                holdAndFree(bytes);
            rusage after{};
            ::getrusage(RUSAGE_THREAD, &after);
            return double(after.ru_minflt - before.ru_minflt) / rounds;
        };
        for (std::size_t index = 0; index < std::size(cases); ++index) {
            double faults = 0;
            if (cases[index].onWorker) {
                std::thread worker([&] { faults = faultsPerRound(cases[index].bytes); });
                worker.join();
            } else {
                faults = faultsPerRound(cases[index].bytes);
            }
            // A block mapped anew faults in every one of its pages (a hundred for 400 KiB).
            if (faults >= 1)
                return int(index) + 1;
        }
        return 0;
    });
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    const int failed = WEXITSTATUS(status);
    ASSERT_LE(std::size_t(failed), std::size(cases));
    EXPECT_EQ(failed, 0) << "a block of " << cases[failed - 1].bytes / 1024 << " KiB freed and taken again "
                         << (cases[failed - 1].onWorker ? "on a worker" : "on the main thread")
                         << " faulted its pages in again each time";
}
