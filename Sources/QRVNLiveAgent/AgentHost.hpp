#pragma once

// Everything the agent service reads of the open show, the live engine and this computer, and
// everything it changes, goes through this interface. The application's model implements it;
// tests use a stand-in. Every member is called on the service's executor thread (the main
// thread in the application) and none of them waits.

#include "QRVNLiveAgent/AgentFailure.hpp"
#include "QRVNLiveAgentKit/AgentTools.hpp"
#include "QRVNLiveModel/Editing/ShowEdit.hpp"
#include "QRVNLiveModel/Live/EngineCommand.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Live/GoOutcome.hpp"
#include "QRVNLiveModel/Live/ReadyItem.hpp"
#include "QRVNLiveModel/Outputs/DisplayInfo.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QRVNLiveAgent {

enum class QuitMode { quit, restart };

class AgentHost {
public:
    virtual ~AgentHost() = default;

    // MARK: read-only

    // The open show, read in place (a copy of a show with a huge title or thousands of cues would
    // hold the main thread); null when none is open. Valid until the host's next change: the
    // service reads it again after every change.
    virtual const QRVNLiveModel::Show* show() const = 0;
    // The open show's package; absent when none is open.
    virtual std::optional<QRVNLiveModel::ShowPackage> package() const = 0;
    // True when the open show lives in the unsaved-shows folder (or none is open). A host whose
    // packages may lie on a share that stopped answering tells it without a look at the disk.
    virtual bool packageIsScratch() const
    {
        const auto open = package();
        return !open || open->isScratch();
    }
    // Show Mode: the edit history is locked.
    virtual bool isLocked() const = 0;
    // The engine's latest published state; absent when the open show has no engine.
    virtual std::optional<QRVNLiveModel::EngineState> engineState() const = 0;
    // Always holds observe; run and edit only when the operator switched them on.
    virtual std::set<QRVNLiveAgentKit::AgentTier> allowedTiers() const = 0;
    // While the open show's last save failed: that failure's sentence, as the status line said it.
    virtual std::optional<std::string> saveFailure() const { return std::nullopt; }
    // What the engine's last GO did, or why it did nothing; absent without an engine or before the
    // first GO.
    virtual std::optional<QRVNLiveModel::GoOutcome> lastGoOutcome() const { return std::nullopt; }

    // MARK: operations

    // Applies one edit through the application's single edit path. Absent when applied; otherwise
    // the sentence that says why it was refused, never empty ("That change was refused." when the
    // application has no better one).
    virtual std::optional<std::string> agentEdit(const QRVNLiveModel::ShowEdit& edit) = 0;
    // One playback command through the application's single command path; its effect shows in
    // the next engineState().
    virtual void agentPerform(const QRVNLiveModel::EngineCommand& command) = 0;
    // Turns Show Mode on.
    virtual void agentLock() = 0;
    // Saves the open show into its package, makes a new show with the title from the template and
    // opens it. When saving the open show fails, throws that failure's sentence and the old show
    // stays open. Success is judged by the new show's id (a new show is open), never by its title.
    // Throws a sentence when making the new show fails.
    virtual void agentNewShow(const std::string& title, QRVNLiveModel::ShowTemplate showTemplate) = 0;
    // agentNewShow where the host saves off this thread: `done` runs on this thread, perhaps before
    // the call returns, with nothing once the new show is open, else the sentence why it isn't.
    using NewShowDone = std::function<void(std::optional<std::string> failure)>;
    virtual void agentNewShowAside(const std::string& title, QRVNLiveModel::ShowTemplate showTemplate, NewShowDone done)
    {
        try {
            agentNewShow(title, showTemplate);
        } catch (const std::exception& error) {
            done(std::string(error.what()));
            return;
        }
        done(std::nullopt);
    }
    // Opens the package at `url`, reading it off this thread where the host can. `done` runs on
    // this thread, perhaps before the call returns, with nothing once the show is open, else the
    // sentence why it isn't (the package's opening error, a failed save of the open show, or a
    // newer open or close that came first).
    using OpenShowDone = std::function<void(std::optional<std::string> failure)>;
    virtual void agentOpenShow(const std::filesystem::path& url, OpenShowDone done) = 0;
    // agentOpenShow that also tells how far a read that takes a while (a slow share) has come:
    // `moved` runs on this thread each time the host sees the read move on, with its steps so far.
    using OpenShowMoved = std::function<void(std::uint64_t steps)>;
    virtual void agentOpenShowWatched(const std::filesystem::path& url, OpenShowDone done, OpenShowMoved) {
        agentOpenShow(url, std::move(done));
    }
    // Opens the show whose package is `url` with the changes kept on this computer for it while
    // its disk couldn't take them; `done` as for agentOpenShow.
    virtual void agentOpenKept(const std::filesystem::path& /*url*/, OpenShowDone done) {
        done(std::string("There are no changes kept on this computer for that show."));
    }
    // While the open show's changes are kept on this computer, its own disk not taking them: the
    // sentence that says so.
    virtual std::optional<std::string> keptOnThisComputer() const { return std::nullopt; }
    // While the latest edits are on their way to that copy, not kept yet: the sentence that says so.
    virtual std::optional<std::string> keepingOnThisComputer() const { return std::nullopt; }
    // Why the open show's changes are on no disk: its own disk can't take them and they couldn't
    // be kept on this computer either.
    virtual std::optional<std::string> changesOnNoDisk() const { return std::nullopt; }
    // What the last open said beside the show it opened (where kept changes went); asked once.
    virtual std::optional<std::string> takeOpenNote() { return std::nullopt; }
    // With a path: writes the show there as a package and goes on working in that copy. Without one:
    // saves in place, or fails with neverSavedSentence for a show never saved to a file. The files
    // are looked at and written off this thread where the host can; `done` runs on this thread,
    // perhaps before the call returns, with nothing once saved, else the sentence why not.
    using SaveShowDone = std::function<void(std::optional<std::string> failure)>;
    virtual void agentSaveShow(const std::optional<std::filesystem::path>& to, SaveShowDone done) = 0;
    // agentSaveShow that also tells how far a save that takes a while has come: `moved` runs on
    // this thread each time the host sees the write move on, with its steps so far. A host whose
    // save answers no call for a while may answer `unlanded` instead of `done`, with where the
    // save stands (what it waits on, in words): the save goes on, and `done` is never called.
    using SaveShowMoved = std::function<void(std::uint64_t steps)>;
    struct SaveUnlanded {
        std::string waitingOn; // the disk or share the save waits on
        std::string sentence;  // the whole truth, for the agent
    };
    using SaveShowUnlanded = std::function<void(SaveUnlanded)>;
    virtual void agentSaveShowWatched(const std::optional<std::filesystem::path>& to, SaveShowDone done,
                                      SaveShowMoved, SaveShowUnlanded) {
        agentSaveShow(to, std::move(done));
    }
    // What the last save that landed left out (a Save As's files it couldn't read), in a
    // sentence; nothing when it took everything.
    virtual std::optional<std::string> agentSaveNote() const { return std::nullopt; }
    // Runs `look` (a look at `place`, which may lie on a share that stopped answering) off this
    // thread where the host can, in turn with its other looks at the same disk or share, never
    // behind another disk's; `done` runs on this thread, perhaps before the call returns, with
    // nothing, or with the sentence of what `look` threw. `look` calls `step` after each call on
    // the file system: a look that takes no step for the host's limit is answered with
    // lookNotAnsweredSentence, and then never acts: what it finds later is dropped.
    using LookDone = std::function<void(std::optional<std::string> failure)>;
    using LookStep = std::function<void()>;
    virtual void agentLookAside(const std::filesystem::path& /*place*/,
                                std::function<void(const LookStep& step)> look, LookDone done)
    {
        try {
            look([] {});
        } catch (const std::exception& error) {
            done(std::string(error.what()));
            return;
        }
        done(std::nullopt);
    }
    // Where the open package at `url` lies with links followed, as the host last looked off this
    // thread; nothing when that look hasn't answered. Callable on any thread, and never looks at
    // the disk itself: a look at another path must not wait on the package's share. Empty where
    // the host keeps no such look, and the package is looked at where it is needed.
    using PackagePlace = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& url)>;
    virtual PackagePlace agentPackagePlace() { return {}; }
    // False when there is nothing to undo (redo) or Show Mode is on; then nothing changes.
    virtual bool agentUndo() = 0;
    virtual bool agentRedo() = 0;
    // The ready check's rows in display order.
    virtual std::vector<QRVNLiveModel::ReadyItem> agentReadyItems() = 0;
    // The rows name files still being read for the check, whose answer is on its way.
    virtual bool agentReadyIsChecking() { return false; }
    // The check looks at this computer and the show's files again, as when the operator asks.
    virtual void agentRecheckReady() {}
    // The displays connected now, main display first; answers with or without a show.
    virtual std::vector<QRVNLiveModel::DisplayInfo> agentDisplays() = 0;
    // One line of kind agent in the operator history; nothing without an engine.
    virtual void agentNote(const std::string& text) = 0;
    // Saves the open show as a quit does, at once, so the answer can say what the application
    // decided: absent when it will quit, else the sentence why it won't; it then keeps running.
    virtual std::optional<std::string> agentPrepareQuit(QuitMode mode) = 0;
    // agentPrepareQuit where the host waits off this thread for its saves while they move: `done`
    // runs on this thread, perhaps before the call returns, with what agentPrepareQuit returns.
    // Until then `moved`, if given, hears on this thread how far what the quit waits for has come
    // (slides drawn of how many, or a save's steps) and the sentence the status line shows.
    // A host whose save answers no call for a while may call `unlanded` first, with where the save
    // stands: the quit still waits for it, and `done` still runs once it is decided.
    using PrepareQuitDone = std::function<void(std::optional<std::string> refusal)>;
    using PrepareQuitMoved = std::function<void(double done, std::optional<double> total, std::string sentence)>;
    using PrepareQuitUnlanded = std::function<void(SaveUnlanded)>;
    virtual void agentPrepareQuitAside(QuitMode mode, PrepareQuitDone done, PrepareQuitMoved /*moved*/,
                                       PrepareQuitUnlanded /*unlanded*/) {
        done(agentPrepareQuit(mode));
    }
    // quit_app with force: what agentPrepareQuitAside still waits for (a save, slides being drawn)
    // is gone on without now, so its `done` runs at once, agentQuitWarning naming what didn't land.
    virtual void agentQuitWithoutWaiting() {}
    // Ends the application without asking; a restart first arranges to start again with the same
    // show. The service calls it only after agentPrepareQuit accepted and its reply has gone.
    // False when the application kept running after all (the show couldn't be saved meanwhile).
    virtual bool agentQuit(QuitMode mode) = 0;
    // After agentPrepareQuit accepted: the sentence the answer carries when the quit goes on with
    // the last changes perhaps unsaved (a save that hangs), else none.
    virtual std::optional<std::string> agentQuitWarning() const { return std::nullopt; }

    static constexpr const char* neverSavedSentence =
        "This show hasn't been saved to a file yet. Give a path, such as ~/Documents/Quorvane Shows/Name.quorvane.";
    static constexpr const char* refusedSentence = "That change was refused.";
    static constexpr const char* couldNotCreateSentence = "Couldn't create the show.";
    static constexpr const char* lookNotAnsweredSentence =
        "That path didn't answer, so nothing was done. The disk or share it is on may have stopped answering.";
};

} // namespace QRVNLiveAgent
