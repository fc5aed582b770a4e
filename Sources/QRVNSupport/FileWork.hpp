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
namespace FileWork {

// `work` runs with true on the file's thread; with false on the caller's thread, at once, when
// no thread could be had (it must then answer without touching the file).
using Work = std::function<void(bool onFileThread)>;

void post(const std::string& file, Work work);

// Threads working on files now, across the process: one per file at most.
std::size_t threads();

} // namespace FileWork

} // namespace QRVNSupport
