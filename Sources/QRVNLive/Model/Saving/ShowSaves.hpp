#pragma once

// Where the open show's saves stand: the one owner of that state. It holds whether the show has
// changes no save carried and what became of the last try (one value, one setter), whether saves
// are held by another's save there, the last landing and the failure said, and the retry of a save
// the system refused on its back-off. Everything it changes it tells as an event; the kept copy
// and the model's properties follow those, never the state behind them.
//
// Everything here runs on the model's thread. One reset (`reset`, a show opened) ends all of it
// without an event for the kept copy; a retry due from before it lands nowhere.

#include "QRVNSupport/Backoff.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/Executor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace QRVNLive {

class ShowSaves : public std::enable_shared_from_this<ShowSaves> {
public:
    enum class State {
        clean,      // every change is in the show's folder
        dirty,      // changes no save carried yet
        refused,    // and the system refused the last try: tried again on the back-off
        folderGone, // and the show's folder was deleted: its saves make it again
    };

    struct Event {
        enum class Kind {
            state,      // state() or held() is another now
            changes,    // changes() is another now
            landed,     // a save landed (`everyEdit`: carrying every edit made)
            refused,    // the system refused a save (`sentence`, `diskGone`): tried again
            held,       // another's save is in the folder: saves wait for the operator
            folderGone, // the show's folder was deleted
            slow,       // a save of changes hasn't landed within the file limit
            discarded,  // the operator let the changes go
            failure,    // failure() is another now
            lastSaved,  // lastSaved() is another now
        } kind;
        bool everyEdit = false;
        std::string sentence;
        bool diskGone = false;
    };
    using Listener = std::function<void(const Event&)>;

    explicit ShowSaves(QRVNSupport::Executor& executor, Listener listener);
    ~ShowSaves();
    ShowSaves(const ShowSaves&) = delete;
    ShowSaves& operator=(const ShowSaves&) = delete;

    State state() const { return state_; }
    // The show has changes no save carried.
    bool changes() const { return state_ != State::clean; }
    // Saves in place wait for the operator's choice: another's save is there.
    bool held() const { return held_; }
    const std::optional<QRVNSupport::WallTime>& lastSaved() const { return lastSaved_; }
    const std::optional<std::string>& failure() const { return failure_; }

    // An edit was made, or changes came in (kept ones opened): dirty, unless a try already stands.
    void edited();
    // The show's folder was deleted: what it held is on no disk now.
    void folderGone();
    // A save landed at `when` carrying the edits up to the one it took; `everyEdit` when no edit
    // came since. Held saves, the retry and the failure are past.
    void landed(bool everyEdit, QRVNSupport::WallTime when);
    // The system refused a save (`diskGone`: the show's disk itself failed it): `retry` runs once
    // the back-off's next wait has passed, which is answered.
    QRVNSupport::Duration refused(const std::string& sentence, bool diskGone, std::function<void()> retry);
    // Another's save is in the folder: the retry ends, and saves wait until the operator chooses.
    void hold(const std::string& sentence);
    // A save of the show in its own folder hasn't landed within the file limit: told while the
    // show has changes.
    void slow();
    // The operator let the changes go (they reopen what the folder holds).
    void discard();
    // A failure to say (the status line says it where the model chooses); none once a save lands.
    void setFailure(std::optional<std::string> sentence);
    // Ends the retry and starts the back-off afresh (a save asked, an edit).
    void cancelRetry();

    bool retries() const { return retry_.has_value(); }
    // How long since the try being retried failed.
    QRVNSupport::Duration retriedFor() const;

    // A show opened: clean, not held, nothing retried or failed, `lastSaved` as given.
    void reset(std::optional<QRVNSupport::WallTime> lastSaved);

private:
    // The one setter of the state and the hold: says so when either changed.
    void set(State state, bool held);
    void tell(Event::Kind kind, bool everyEdit = false, std::string sentence = {}, bool diskGone = false);
    void setLastSaved(std::optional<QRVNSupport::WallTime> when);

    QRVNSupport::Executor& executor_;
    Listener listener_;
    State state_ = State::clean;
    bool held_ = false;
    std::optional<QRVNSupport::WallTime> lastSaved_;
    std::optional<std::string> failure_;
    std::optional<QRVNSupport::Executor::TimerID> retry_;
    QRVNSupport::MonotonicTime retryFrom_{};
    QRVNSupport::Backoff backoff_;
    // Counted up by every reset: a retry due from before it finds another.
    std::uint64_t line_ = 0;
};

} // namespace QRVNLive
