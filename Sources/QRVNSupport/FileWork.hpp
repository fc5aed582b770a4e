#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace QRVNSupport {

// Work that looks up, opens or reads one file, on a thread of that file's own: work for a file
// whose thread is still busy (a lookup that never returns on a share that stopped answering)
// queues behind it on that thread, so one hung file holds one thread however often it is asked
// for, and holds no other file's work. Nothing waits for these threads: work must hold whatever
// it touches itself, and may outlive everything else up to the process's exit.
//
// The threads are capped across the process: a show of thousands of files on a share that
// stopped answering would otherwise leave a thread hung on each. Past the cap, work for a file
// without a thread is answered at once as if its file didn't answer, and so is work whose thread
// could not be made; a thread comes back to the cap when its file's work is done.
namespace FileWork {

// `work` runs with true on the file's thread; with false on the caller's thread, at once, when
// no thread could be had (it must then answer without touching the file, as for a file that
// didn't answer: nothing is known of the file, which may be fine).
using Work = std::function<void(bool onFileThread)>;

void post(const std::string& file, Work work);

// Within work called with false: whether that is because no thread could be made at all (the
// system has run out of threads) rather than the cap, so the answer can say which.
bool outOfThreads();

// Threads working on files now, across the process: one per file at most.
std::size_t threads();

// At most this many threads at once, across the process (tests lower it).
inline constexpr std::size_t defaultThreadCap = 64;
std::size_t threadCap();
void setThreadCap(std::size_t cap);

} // namespace FileWork

} // namespace QRVNSupport
