#pragma once

#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/FileRefusal.hpp"
#include "QRVNSupport/Limits.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace QRVNSupport {

// Work that looks up, opens or reads one file, on a thread of that file's own: work for a file
// whose thread is still busy (a lookup that never returns on a share that stopped answering)
// queues behind it on that thread, so one hung file holds one thread however often it is asked
// for, and holds no other file's work. Nothing waits for these threads: work must hold whatever
// it touches itself, and may outlive everything else up to the process's exit.
//
// Threads are capped per disk or share (told from the mount table and the links on the way,
// never by a look inside a share: fileDisk), and in all on disks that stopped answering: a show
// of thousands of files on a share that stopped answering would otherwise leave a thread hung on
// each, and one disk's stuck files must never hold another disk's. Past its disk's cap a new file
// waits for one of that disk's threads, which takes it once its own file's work is done, so files
// that are merely slow all get their turn. Only when every thread of the disk has stopped
// answering (no step for `silenceLimit`) is a file of that disk answered as not looked at, at
// once or, if it was waiting, once that is so.
namespace FileWork {

// `work` runs with true on a file thread; with false on another thread when no thread could be
// had (it must then answer without touching the file, as for a file that didn't answer: nothing
// is known of the file, which may be fine; refusal() says why).
using Work = std::function<void(bool onFileThread)>;

void post(const std::string& file, Work work);

// On a file thread: the work in hand took a step (a part of the file read, a file opened), so
// it is slow at worst, not stuck. Elsewhere, nothing. The end of each work is a step too.
void advanced();

// A count that moves while the file's work moves: its thread's steps, or, while it waits for a
// thread, its disk's (those it waits behind). For limits that measure a file's silence; only
// whether it changed means anything.
std::uint64_t steps(const std::string& file);

// Inside work called with false: why, to be carried to whoever answers the user. Either the disk
// or share whose threads all stopped answering (named by its mount point), or no thread could be
// made at all (the system has run out of threads).
const FileRefusal& refusal();

// Threads working on files now, across the process: one per file at most.
std::size_t threads();

// At most this many threads at once per disk or share (tests lower it).
inline constexpr std::size_t defaultThreadCap = Limits::fileThreadsPerDisk;
std::size_t threadCap();
void setThreadCap(std::size_t cap);

// At most this many threads in all on disks in doubt (tests lower it): shares, counted from the
// moment their threads are made however well they answered so far (a share may stop with them in
// hand), and this machine's own disks once every thread of one stopped answering. Past it, such a
// disk gets no more threads though its own cap isn't reached: a file of one that stopped answering
// is answered as not looked at, and any other's waits for one of its disk's threads to free up (a
// share with none, for room under the bound). This machine's own disks are never held back by it
// until they are seen to stop.
inline constexpr std::size_t defaultStuckCap = Limits::fileThreadsStuck;
std::size_t stuckCap();
void setStuckCap(std::size_t cap);
// Threads held now on disks whose every thread stopped answering.
std::size_t stuckThreads();

// Silence: a file's thread that has taken no step for this long has stopped answering.
inline constexpr Duration silenceLimit = Limits::file;
// Tests: another limit (zero: every busy thread counts as stopped); Duration::max() puts the
// default back.
void setSilenceLimitForTesting(Duration limit);

} // namespace FileWork

} // namespace QRVNSupport
