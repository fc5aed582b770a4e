#include "QRVNSupport/ProcessMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace QRVNSupport {

#if defined(__GLIBC__)
namespace {
constexpr int mappedFrom = 1 << 20;
}
#endif

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // glibc raises its trim threshold as large blocks (pictures, pages) are freed, and a worker
    // thread's arena then keeps what it freed at its top: each thread that once held a picture kept
    // megabytes, an arena per thread up to eight per core, so every show with new files grew the
    // process for good. A fixed trim threshold hands freed memory back.
    //
    // Fixing it also fixes the mapping threshold, at 128 KiB unless set too: a small view's picture
    // or a painter's working rows (a few hundred KiB, taken and freed every frame) were then mapped
    // and unmapped each time, their pages faulted in anew. Blocks up to 1 MiB come from the heap,
    // and the heap's free top is handed back only past twice that, so such a block freed at the top
    // is taken again as it is; larger ones (frames, which come from pools, and pictures) are mapped
    // and unmapped as before.
    ::mallopt(M_MMAP_THRESHOLD, mappedFrom);
    ::mallopt(M_TRIM_THRESHOLD, 2 * mappedFrom);
#endif
}

} // namespace QRVNSupport
