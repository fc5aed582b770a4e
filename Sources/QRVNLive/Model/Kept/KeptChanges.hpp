#pragma once

// The open show's changes kept on this computer: the one owner of that line of work. It holds the
// worker that writes the copy, the slot it writes (its own, never another session's), what it last
// posted and whether that landed, why it couldn't, the files copied beside it, a kept copy being
// put back into the show, and the copies offered at the start. The app model hands it what to keep
// and asks it one question: is anything not landed.
//
// Everything here runs on the model's thread; the disk is touched on the owner's workers only,
// which post back through the executor. One reset (`reset`) ends a line of work, whatever it held:
// the slot is let go (left for the next start, or removed when a save carried every edit), and a
// late answer of the line before lands nowhere.

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/UUID.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QRVNLive {

class KeptChanges : public std::enable_shared_from_this<KeptChanges> {
public:
    // What the model is told.
    struct Listener {
        // Whether the open show's changes are in a landed copy now (status line, get_state).
        std::function<void(bool kept)> keptChanged;
        // A sentence for the history.
        std::function<void(const std::string&)> warn;
        // The newest copy couldn't be written: the system's reason.
        std::function<void(const std::string& reason)> failed;
        // The copies offered changed.
        std::function<void()> offeredChanged;
    };

    // What one keep carries, and what tells it from the keep before.
    struct Asked {
        QRVNLiveModel::Keeping keeping;
        std::vector<QRVNLiveModel::KeptFile> files; // tried once each while the slot stays
        std::uint64_t generation = 0;
        std::vector<QRVNLiveModel::MediaItem> drawn;
        std::optional<QRVNSupport::UUID> importID;
    };

    KeptChanges(QRVNSupport::Executor& executor, Listener listener);
    ~KeptChanges();
    KeptChanges(const KeptChanges&) = delete;
    KeptChanges& operator=(const KeptChanges&) = delete;

    static constexpr std::string_view keptSentence =
        "The changes are kept on this computer until the show's disk takes them.";

    // MARK: the line of work

    // The show's own disk can't take its saves now: from here on each change is kept.
    bool active() const { return active_; }
    // Whether this state of the show still needs writing (it wasn't posted yet). Makes the line
    // active: from now on each change is kept.
    bool wants(std::uint64_t generation, const std::vector<QRVNLiveModel::MediaItem>& drawn,
               const std::optional<QRVNSupport::UUID>& importID);
    // Writes the copy, unless the same generation, words and import were posted already.
    // Makes the line active.
    void keep(Asked asked);
    // An edit the line's copy doesn't hold yet: on an active line, the first of a run has
    // `keepNow` run at the latest Limits::keptWithin after it, however many edits follow (the
    // autosave's wait, which each edit starts again, keeps none while they come). A keep posted
    // meanwhile pays it.
    void owe(std::function<void()> keepNow);
    // A keep is owed, not posted yet.
    bool owing() const { return owed_.has_value(); }
    // The last copy posted landed whole, and no later one waits: the changes are kept.
    bool landed() const { return landed_; }
    // A copy is on its way to this computer's disk: posted, not landed nor failed yet.
    bool writing() const { return asked_ != answered_; }
    // `then` runs once the newest copy on its way answers (landed or failed), or the line ends;
    // never while none is on its way (the caller looks again on its own time).
    void whenAnswered(std::function<void()> then);
    // Whether the copy landed holds exactly this state of the show.
    bool holds(std::uint64_t generation, const std::vector<QRVNLiveModel::MediaItem>& drawn,
               const std::optional<QRVNSupport::UUID>& importID) const;
    // Why the last copy couldn't be written (its folder read-only, its disk full): the changes are
    // then on no disk. Nothing once one landed.
    const std::optional<std::string>& failure() const { return failure_; }
    // The slot this line writes, once it wrote one (or took one over).
    const std::optional<std::string>& slot() const { return slot_; }
    // A copy opened into the show: its slot is this line's now, written again as the show changes
    // and removed once a save carries every edit.
    void adopt(const std::string& slot);
    // The same, the slot holding exactly this state of the show (the copy opened as it is): the
    // changes are kept, and the line is active, as the show's own disk can't take them now.
    void adoptHolding(const std::string& slot, std::uint64_t generation,
                      const std::vector<QRVNLiveModel::MediaItem>& drawn,
                      const std::optional<QRVNSupport::UUID>& importID);
    // What the model knows of the files each keep copies beside it: each tried once per slot.
    bool tried(const std::string& name) { return !filesTried_.insert(name).second; }

    // How the line ends. `landedElsewhere`: a save of the show carried every edit, so the slot goes.
    // `leftForLater`: the show goes (another opened, reopened, closed) while its changes landed
    // nowhere else: the slot stays, offered at the next start.
    enum class End { landedElsewhere, leftForLater };
    void reset(End end);

    // At the quit's end: waits for the copy posted last for at most `limit`, never behind the
    // files being copied beside it. True once it landed.
    bool finish(QRVNSupport::Duration limit);

    // MARK: a kept copy put back into the show

    // Its files are put back and its pending import done: the slot stays until then, and goes
    // after when asked meanwhile.
    void restoring(const std::string& slot) {
        restoring_ = slot;
        goWhenRestored_ = false;
        staysWhenRestored_ = false;
    }
    // Some of its files couldn't be put back: the slot stays when the put-back ends, offered again
    // at the next start, whatever asked it to go meanwhile.
    void restoredPartly() {
        goWhenRestored_ = false;
        staysWhenRestored_ = restoring_.has_value();
    }
    bool isRestoring(const std::string& slot) const { return restoring_ == slot; }
    void restoringImport(std::optional<QRVNSupport::UUID> request) { restoringImport_ = request; }
    const std::optional<QRVNSupport::UUID>& restoringImport() const { return restoringImport_; }
    void restored();

    // MARK: the copies offered

    // The copies listed, as last looked for.
    const std::vector<QRVNLiveModel::KeptCopy>& offered() const { return offered_; }
    void setOffered(std::vector<QRVNLiveModel::KeptCopy> copies);
    // Lists the slots on their worker and offers them; each copy whose show's own show.json holds
    // what it holds was saved since, and goes. `lookAt` runs such a look on a worker of that
    // folder's disk (which may not answer). A later look supersedes this one's landing.
    using LookAt = std::function<void(const std::filesystem::path& folder, std::function<void()> look)>;
    void lookForCopies(LookAt lookAt);
    void withdraw(const std::string& slot);
    // True the first time a slot is to be told of while its show is open (each once a session).
    bool mention(const std::string& slot) { return mentioned_.insert(slot).second; }
    // Removes a slot (the operator's Discard, or one found saved since): behind the copies being
    // written, and not while its files are put back.
    void discard(const std::string& slot);

    // The worker that reads and writes the slots' show.json and what names it: this computer's own
    // disk only, so it may be drained. The files copied from a show's folder go on another.
    QRVNSupport::SerialQueue& queue() { return *queue_; }

private:
    void landedCopy(std::uint64_t line, std::uint64_t number, std::optional<std::string> failure);
    void setLanded(bool landed);

    QRVNSupport::Executor& executor_;
    Listener listener_;
    // show.json and what names it; the files beside them copy on a worker of their own, so a
    // copy never waits behind a slow source.
    std::unique_ptr<QRVNSupport::SerialQueue> queue_;
    std::shared_ptr<QRVNSupport::SerialQueue> filesQueue_;
    // Counts resets: what a line before posted lands nowhere.
    std::uint64_t line_ = 0;
    bool active_ = false;
    bool landed_ = false;
    std::optional<std::string> failure_;
    std::optional<std::string> slot_;
    // The slot's lock, taken and let go on the worker.
    std::shared_ptr<QRVNLiveModel::KeptCopies::SlotLock> lock_;
    struct Posted {
        std::uint64_t generation = 0;
        std::vector<QRVNLiveModel::MediaItem> drawn;
        std::optional<QRVNSupport::UUID> importID;
        friend bool operator==(const Posted&, const Posted&) = default;
    };
    std::optional<Posted> posted_;
    std::optional<Posted> landedPosted_;
    std::set<std::string> filesTried_;
    std::uint64_t asked_ = 0;
    // The newest copy whose answer (landed or failed) came back.
    std::uint64_t answered_ = 0;
    // The keep owed (owe), due at the latest then.
    std::optional<QRVNSupport::Executor::TimerID> owed_;
    void payOwed();
    // The last copy whose show.json landed, as its worker stores it: the quit reads it while the
    // model's thread waits.
    std::shared_ptr<std::atomic<std::uint64_t>> written_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<std::string> restoring_;
    bool goWhenRestored_ = false;
    bool staysWhenRestored_ = false;
    std::optional<QRVNSupport::UUID> restoringImport_;
    std::vector<QRVNLiveModel::KeptCopy> offered_;
    std::set<std::string> mentioned_;
    // The last look for copies lands by this handle: an older one, or one that outlives this
    // owner, lands nowhere.
    std::shared_ptr<
        std::function<void(std::vector<QRVNLiveModel::KeptCopy>, std::optional<std::string> gone)>>
        looked_;
    std::vector<std::function<void()>> answerWaiters_;
    void tellAnswered();
};

} // namespace QRVNLive
