// Memory the process frees goes back to the system, also what a worker thread freed.

#include "QRVNSupport/ProcessMemory.hpp"
#include "QRVNTestSupport/ForkedChild.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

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

// A worker that once held a large picture and then a smaller one kept the smaller one's memory in
// its arena for good: malloc raised its threshold when the large one was freed.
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
