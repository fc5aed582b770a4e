#pragma once

// Kept from Qt's moc, which can't parse the standard library headers it would follow from here.
#ifndef Q_MOC_RUN

#include "QRVNSupport/Clock.hpp"

#include <chrono>
#include <cstddef>

// Every limit on work that may stop answering, in one place, each with what it measures:
// silence (how long the work made no step: no byte read or written, no call answered, no slide
// drawn) or time (how long since a moment, however the work moved). A limit on silence never
// ends work that moves, however long it takes.
namespace QRVNSupport::Limits {

// Silence: a queue's job, a save, the slide drawing or a worker at teardown that took no step
// for this long has stopped answering (SerialQueue::teardownLimit, which tests shorten). The whole
// quit's teardown waits this once, after every save that still moves has landed.
inline constexpr Duration work = std::chrono::seconds(2);

// Not a limit: this much processor time used by a queue's job counts as a step, so work that
// computes (a page drawn, a picture decoded) moves however loaded the machine, while a job waiting
// on a file that doesn't answer uses none.
inline constexpr Duration workComputes = std::chrono::milliseconds(10);

// Not a limit: the moment a teardown past its deadline still gives each worker, in which one
// that is only idle ends and isn't taken for a stuck one.
inline constexpr Duration idleWorkerEnd = std::chrono::milliseconds(50);

// Silence: an open's read, or the agent's look at a path, that took no step for this long is
// answered that it didn't answer, and never acts later.
inline constexpr Duration openAnswer = std::chrono::seconds(5);
// Not a limit: how often an open's or a look's steps are counted.
inline constexpr Duration openStepLook = std::chrono::milliseconds(250);

// Silence: a save the agent waits for that took no step for this long is answered with where it
// stands (not landed yet, and what it waits on); the save goes on and lands.
inline constexpr Duration agentSaveAnswer = std::chrono::seconds(10);

// Silence: a media file at GO (a lookup, a sound's open, a picture's or page's read, a video's
// load) that took no step for this long fails its cue; and a disk whose every file thread took
// none for this long has its further files answered as not looked at.
inline constexpr Duration file = std::chrono::seconds(10);
// Not a limit: how often an opening cue looks whether its file moved.
inline constexpr Duration fileLook = std::chrono::seconds(1);

// Time: a video whose file has loaded shows its first picture within this, or its cue fails as
// not ready in time.
inline constexpr Duration videoFirstPicture = std::chrono::seconds(10);

// Silence: the sound server's loop that takes no first turn within this has no thread.
inline constexpr Duration soundLoopStart = std::chrono::seconds(2);

// Silence: a main thread that doesn't take a quit signal within this is held in a wait it can't
// leave, and the process ends without it.
inline constexpr Duration mainThreadQuit = std::chrono::seconds(5);

// Time: with `readsLeftBehindCap` superseded open reads already left on their shares, a newer
// open waits for the read it supersedes until that read has been in hand this long.
inline constexpr Duration supersededRead = std::chrono::seconds(3);

// Counts that keep a dead share from taking threads without end.
inline constexpr int givenUpPerLane = 3;             // given-up threads per lane of a queue
inline constexpr std::size_t fileThreadsPerDisk = 64; // file threads per disk or share
inline constexpr std::size_t readsLeftBehindCap = 3;  // superseded open reads left to end

// In the engine's seconds.
constexpr double seconds(Duration limit) { return std::chrono::duration<double>(limit).count(); }

} // namespace QRVNSupport::Limits

#endif
