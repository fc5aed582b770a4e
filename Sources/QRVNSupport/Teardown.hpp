#pragma once

#include "QRVNSupport/Clock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace QRVNSupport {

// The process's teardown, shared by every kind of worker (queues, players' and readings' threads
// of their own): the quit waits one limit in all for them, never one per worker in turn, and a
// worker still busy then is left to end on its own and counted, so that main knows whether exit's
// destructors may run. The limit itself is SerialQueue::teardownLimit().

// The quit: from the first call on, the whole teardown waits one limit in all. Every wait for a
// worker (a queue's finish(), teardownWait()) ends by the deadline set here, the teardown limit
// from now; past it a wait gets only a moment (50 ms), in which an idle worker ends.
void beginTeardown();
// Tests only: teardown waits per worker again.
void endTeardown();
// How long a teardown may wait for a worker now: the limit, or what the quit leaves of it.
Duration teardownWait();
// When a wait for a worker of at most `limit`, begun now, ends: by the quit's deadline, or a
// moment after now once that passed.
std::chrono::steady_clock::time_point teardownWaitEnd(Duration limit);
// Whether the quit's teardown has begun: before it, the operator's thread waits for no worker.
bool tearingDown();

// How many workers of the process were left to end on their own so far.
std::uint64_t leftToEnd();
// Counts a worker left to end on its own, and says so on stderr.
void countLeftToEnd(const std::string& name);
// How many workers left to end on their own (at teardown, or given up in a stuck job) are still
// running: queues' and other kinds' (WorkerRelease). Tests wait for 0; at the end of main any
// means exit's destructors must not run.
std::uint64_t leftRunning();

// For the workers' own code. countLeftToEnd() in two parts, for a worker left under a lock
// (counted at once, said once unlocked); and a worker left that still runs (counted in
// leftRunning() until it ends).
void countLeftToEndUnsaid();
void sayLeftToEnd(const std::string& name);
void leftWorkerRuns();
void leftWorkerEnded();

// The user's saves still being written in the whole process: a quit that ends without the main
// thread (which holds the show) ends only once these have landed. Held by each save's posted work,
// so a save counts until its work ran or was dropped.
class SaveInFlight {
public:
    SaveInFlight();
    ~SaveInFlight();
    SaveInFlight(const SaveInFlight&) = delete;
    SaveInFlight& operator=(const SaveInFlight&) = delete;
};
std::uint64_t savesInFlight();

// The process went on without some of the user's changes (and said which on stderr): it then
// ends with a status that says so.
void changesLeftUnsaved();
bool wereChangesLeftUnsaved();
// The status the application ends with then.
inline constexpr int unsavedExitStatus = 3;

// Shared by a worker of another kind than a queue (a thread of its own) and its owner. When the
// owner gives the worker up it calls leave(): the worker is counted as left to end on its own
// (countLeftToEnd) and as still running (leftRunning) until its last holder, the worker, lets go.
// An owner that told its worker to end and doesn't wait for it (a player stopped during the show:
// its thread may be in the close of a file on a share that stopped answering) calls letGo():
// the worker counts as still running until it has let go, without being said or counted as left.
class WorkerRelease {
public:
    WorkerRelease() = default;
    ~WorkerRelease();
    WorkerRelease(const WorkerRelease&) = delete;
    WorkerRelease& operator=(const WorkerRelease&) = delete;
    // Once, by the owner, while it still holds this (either of the two).
    void leave(const std::string& name);
    void letGo();

private:
    std::atomic<bool> left_{false};
};

} // namespace QRVNSupport
