#pragma once

// Kept from Qt's moc, which can't parse the standard library headers it would follow from here.
#ifndef Q_MOC_RUN

#include "QRVNSupport/Clock.hpp"

#include <chrono>
#include <cstddef>

// Every limit on work that may stop answering, in one place, each with what it measures:
// silence (how long the work made no step: a file-system call that returned, a byte read or
// written, a slide drawn) or time (how long since a moment, however the work moved), and what it
// does: it answers (a request hears the truth, not done yet and what it waits on, or a cue fails)
// or it ends (a worker that holds nothing of the user's is left to end on its own).
// No limit drops a save, a Save As or a slide drawing: those end when they land, on an error from
// the system, or when the user goes on without them (Quit again, `force`, a later quit signal).
namespace QRVNSupport::Limits {

// Silence, ends: a queue's job that holds nothing of the user's (a look, a ready check, a
// thumbnail) and took no step for this long while work waits behind it is left to end on its own,
// and a fresh worker takes the rest; a worker at teardown likewise (SerialQueue::teardownLimit,
// which tests shorten). The whole quit's teardown waits this once, after the saves have landed.
// A lone quit signal, or the display going away, goes on without saves and a slide drawing silent
// this long once the changes kept on this computer hold every edit (they hold nothing of the user's
// then); one that moves is waited for.
// An import canceled while its worker took no step for this long ends for the model at once, its
// caller told it was canceled (the worker holds only its copy into the show's folder).
inline constexpr Duration work = std::chrono::seconds(2);

// Time, goes on: while the show's own disk can't take its saves, a run of edits is kept on this
// computer at the latest this long after its first edit not kept yet, however close together the
// edits come (each one starts the autosave's wait again, which would keep none while they come).
inline constexpr Duration keptWithin = std::chrono::seconds(2);

// Not a limit: this much processor time used by a queue's job counts as a step, so work that
// computes (a page drawn, a picture decoded) moves however loaded the machine, while a job waiting
// on a file that doesn't answer uses none.
inline constexpr Duration workComputes = std::chrono::milliseconds(10);

// Not a limit: the moment a teardown past its deadline still gives each worker, in which one
// that is only idle ends and isn't taken for a stuck one.
inline constexpr Duration idleWorkerEnd = std::chrono::milliseconds(50);

// Silence, answers: an open's read, or the agent's look at a path, that took no step for this long
// is answered that it didn't answer, and never acts later.
inline constexpr Duration openAnswer = std::chrono::seconds(5);
// Not a limit: how often an open's, a look's or an agent's song drawing's steps are counted.
inline constexpr Duration openStepLook = std::chrono::milliseconds(250);

// Silence, answers: a save, or a song's slides, the agent waits for that took no step for this long
// is answered with where it stands (not landed yet, the slides drawn, and what it waits on); the
// save or the song goes on and lands, the song where it was asked.
inline constexpr Duration agentSaveAnswer = std::chrono::seconds(10);

// Time, answers: the agent's go or fire_cue whose cue is still opening its file this long after
// the command is answered at once with what the cue waits on (the file); the cue goes on opening
// and plays once its file answers, or fails at `file`, which the history and the agent's next
// get_state say.
inline constexpr Duration agentGoAnswer = std::chrono::milliseconds(500);

// Silence, answers: a media file at GO (a lookup, a sound's open, a picture's or page's read, a
// video's load) that took no step for this long fails its cue; a disk whose every file thread took
// none for this long has its further files answered as not looked at.
// Silence, ends: a lone quit signal (SIGTERM, SIGINT, SIGHUP), or the display going away, goes
// on without a save that made no file-system call for this long, saying which did not land. A
// Save As reading the show's folder goes on without what that folder didn't give in this long (the
// show itself is written from memory), and a Save As that made no call for this long while a later
// save or Save As waits is superseded by it: the later one carries every edit, and the earlier
// one's thread is left to end on its own, its temporary removed once its disk answers. A Save As
// doesn't wait for slides being drawn, nor for an import, whose worker took no step this long: the
// drawing's words go with the copy (the drawing goes on and lands), and the import is taken off
// that disk and started again where the show is once the copy ended; Collect for Another Computer
// does the same and names what it couldn't read. Silence, answers: a drawing or an import that
// took no step this long has the show kept on this computer (the work goes on), and a file being
// kept there whose source took no step this long is named as not answering and left to end.
inline constexpr Duration file = std::chrono::seconds(10);
// Not a limit: how often an opening cue looks whether its file moved, and how often the model
// counts the steps of the import and the slide drawing while either works.
inline constexpr Duration fileLook = std::chrono::seconds(1);

// Time, goes on: a save on a disk that can't swap two names in one step finds the turn at show.json
// held by another computer's save; it waits while that turn moves, and takes it over once it stood
// still this long (a save there that died).
inline constexpr Duration documentAside = std::chrono::seconds(5);

// Time, answers: a video whose file has loaded shows its first picture within this, or its cue
// fails as not ready in time; a selected cue's video or a loop's next turn prepared ahead waits
// this long for it, and a slower file opens again when it plays.
inline constexpr Duration videoFirstPicture = std::chrono::seconds(10);

// Silence, answers: the sound server's loop that takes no first turn within this has no thread.
inline constexpr Duration soundLoopStart = std::chrono::seconds(2);

// Time, answers: connecting to the sound server to set another program's stream volume gives up
// after this, and the volume is left as it was.
inline constexpr Duration soundServerConnect = std::chrono::seconds(3);

// Time, ends: at the quit, a sound file player waits at most this long for its decode thread,
// which holds only its own copy of the file, and leaves it to end on its own. During the show it
// doesn't wait at all.
inline constexpr Duration soundPlayerEnd = std::chrono::milliseconds(200);

// Silence, ends: a main thread that doesn't take a quit signal within this, and used no processor
// time nor waited for a core meanwhile, is held in a wait it can't leave, and the process ends
// without it: at a first signal once the saves being written have landed, however long they take;
// where the quit already went on without some saves at once. Changes not yet saved are lost.
// Watched by the quit signals' own thread, whatever the main thread does; a later signal that comes
// while the main thread holds an untaken one and hasn't moved since ends the process at once.
inline constexpr Duration mainThreadQuit = std::chrono::seconds(5);

// Not a limit: quit signals that come within this of the quit's first are that quit (a logout
// sends SIGHUP right after SIGTERM, a closed terminal SIGHUP from its shell and again from the
// kernel); a later one goes on at once without what hasn't landed.
inline constexpr Duration quitSignalsTogether = std::chrono::seconds(1);

// Time, answers: with `readsLeftBehindCap` superseded open reads already left on their shares, a
// newer open waits for the read it supersedes until that read has been in hand this long.
inline constexpr Duration supersededRead = std::chrono::seconds(3);

// Counts that keep a dead share from taking threads without end.
inline constexpr int givenUpPerLane = 3;             // given-up threads per lane of a queue
inline constexpr std::size_t fileThreadsPerDisk = 64; // file threads per disk or share
// File threads (FileWork's, which look up, open and read a show's files at GO, its pictures, its
// sounds and previews) on shares, counted from the moment they are made whatever the share
// answered so far, and on this machine's own disks once one stopped answering, in the whole
// process: past it a disk that stopped has its further files answered as not looked at, and a
// share's further files wait for one of its threads to free up (a share with none, for room),
// while this machine's own disks are never held back by it. It doesn't count a queue's given-up
// workers (bounded by `givenUpPerLane` a lane), nor a video's decode thread, which opens and reads
// its file itself once FileWork found it: one is made for each video played or made ready, and
// one stuck on a disk that stopped answering is let go and stays until the disk answers.
inline constexpr std::size_t fileThreadsStuck = 128;
inline constexpr std::size_t readsLeftBehindCap = 3;  // superseded open reads left to end

// In the engine's seconds.
constexpr double seconds(Duration limit) { return std::chrono::duration<double>(limit).count(); }

} // namespace QRVNSupport::Limits

#endif
