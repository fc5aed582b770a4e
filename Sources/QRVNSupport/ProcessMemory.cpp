#include "QRVNSupport/ProcessMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace QRVNSupport {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // glibc raises its trim threshold as large blocks (pictures, pages) are freed, and a worker
    // thread's arena then keeps what it freed at its top: each thread that once held a picture kept
    // megabytes, an arena per thread up to eight per core, so every show with new files grew the
    // process for good. A fixed threshold (which fixes the mmap threshold at its default too) hands
    // freed memory back; frames and decode buffers come from pools, so playing maps nothing per frame.
    ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
}

} // namespace QRVNSupport
