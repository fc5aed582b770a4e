#pragma once

#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNShowCore/Scheduler/CueExecutionSnapshot.hpp"
#include "QRVNShowCore/Scheduler/CueExecutionState.hpp"
#include "QRVNShowCore/Scheduler/CueScheduler.hpp"
#include "QRVNShowCore/Scheduler/ExecutionHistoryEntry.hpp"
#include "QRVNShowCore/Session/ShowCueOrder.hpp"
#include "QRVNShowCore/Session/ShowSessionError.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QRVNShowCore {

// The running side of one show-core document (not the live model's ShowSession): selection, the
// next and current cue, per-cue states, preflight verdicts, a mirror of the scheduler's history,
// running executions and hold, and the last error. GO, fire, hold, stops and show replacement go
// through its CueScheduler. Everything here, the scheduler and its callbacks share the executor
// thread; the fire handlers hold the session weakly.
//
// Observation: a listener per field. A whole-value assignment tells the field's listeners only
// when the value changes; an in-place change (history, one state or preflight entry, the running
// list) always tells them.
class ShowSession : public std::enable_shared_from_this<ShowSession> {
public:
    enum class Field {
        show,
        selectedCueID,
        nextCueID,
        currentCueID,
        runningCueIDs,
        activeExecutions,
        executionStates,
        preflightStates,
        history,
        lastError,
        isHeld,
        isGoInFlight,
    };

    // Ends its listener when destroyed.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { cancel(); }
        void cancel();

    private:
        friend class ShowSession;
        struct Registry;
        Subscription(std::weak_ptr<Registry> registry, Field field, std::uint64_t id)
            : registry_(std::move(registry)), field_(field), id_(id) {}
        std::weak_ptr<Registry> registry_;
        Field field_ = Field::show;
        std::uint64_t id_ = 0;
    };

    using ResultsCompletion = std::function<void(std::vector<CueExecutionResult> results, std::exception_ptr error)>;
    using ResultCompletion = std::function<void(std::optional<CueExecutionResult> result, std::exception_ptr error)>;

    // The first runnable cue becomes selected and next.
    static std::shared_ptr<ShowSession> make(ShowDocument show, std::shared_ptr<CueScheduler> scheduler);

    // Every cue in running order, disabled ones included; and the runnable ones (cue, scene and act
    // enabled) in the same order. Each call sorts the document: the session keeps its own.
    static std::vector<Cue> allCues(const ShowDocument& show) { return ShowCueOrder(show).allCues(); }
    static std::vector<Cue> orderedRunnableCues(const ShowDocument& show) { return ShowCueOrder(show).runnableCues(); }
    static bool shouldNotifyObservers(const std::optional<QRVNSupport::UUID>& stored,
                                      const std::optional<QRVNSupport::UUID>& value) {
        return stored != value;
    }

    [[nodiscard]] Subscription observe(Field field, std::function<void()> listener);

    const ShowDocument& show() const { return show_; }
    const std::optional<QRVNSupport::UUID>& selectedCueID() const { return selectedCueID_; }
    const std::optional<QRVNSupport::UUID>& nextCueID() const { return nextCueID_; }
    const std::optional<QRVNSupport::UUID>& currentCueID() const { return currentCueID_; }
    const std::vector<QRVNSupport::UUID>& runningCueIDs() const { return runningCueIDs_; }
    const std::vector<ActiveCueExecution>& activeExecutions() const { return activeExecutions_; }
    const std::map<QRVNSupport::UUID, CueExecutionState>& executionStates() const { return executionStates_; }
    const std::map<QRVNSupport::UUID, CuePreflightState>& preflightStates() const { return preflightStates_; }
    const std::vector<ExecutionHistoryEntry>& history() const { return history_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    bool isHeld() const { return isHeld_; }
    bool isGoInFlight() const { return isGoInFlight_; }
    // GOs prepared so far, wrapping: a GO compares it with its own to learn whether it is the latest.
    std::uint64_t goSequence() const { return goSequence_; }
    // Lets tests reach the wrap without 2^64 GOs.
    void setGoSequenceForTesting(std::uint64_t value) { goSequence_ = value; }
    const CueScheduler& scheduler() const { return *scheduler_; }

    const std::vector<Cue>& orderedCues() const { return order_.allCues(); }
    std::optional<Cue> cue(const std::optional<QRVNSupport::UUID>& id) const;
    std::optional<Cue> selectedCue() const { return cue(selectedCueID_); }
    std::optional<Cue> nextCue() const { return cue(nextCueID_); }
    std::optional<Cue> currentCue() const { return cue(currentCueID_); }
    std::vector<Cue> runningCues() const;
    bool isCueRunnable(const QRVNSupport::UUID& id) const { return order_.isRunnable(id); }
    std::optional<Cue> nextRunnableCue(const QRVNSupport::UUID& after) const { return order_.nextRunnableCue(after); }

    // Why GO cannot run now; none when it can.
    std::optional<std::string> goUnavailableReason() const;
    bool canGo() const { return !goUnavailableReason(); }

    void selectCue(std::optional<QRVNSupport::UUID> id);
    void setNext(std::optional<QRVNSupport::UUID> id);
    void setPreflight(CuePreflightState state, const QRVNSupport::UUID& cueID);

    // Fires the next cue with its automatic follower, moving the marks before anything runs.
    // Fails with goAlreadyInProgress, SchedulerError, an execution's error or a CancellationError.
    void go(QRVNSupport::CancellationToken token, ResultsCompletion done);
    // Fires one runnable cue out of sequence (cueNotFound, cueNotRunnable, missingExecutionResult).
    void fireCue(const QRVNSupport::UUID& id, QRVNSupport::CancellationToken token, ResultCompletion done);

    void holdProgression();
    void resumeProgression();
    // Gives the cue that was current; throws noCurrentCue. Stops nothing.
    QRVNSupport::UUID clearCurrentCue();
    void stopExecution(const QRVNSupport::UUID& executionID, std::function<void(bool found)> done);
    void allStop(bool confirmed, std::function<void(std::size_t stopped, std::exception_ptr error)> done);
    void refreshActiveExecutions();
    // Takes a new version of the document while cues may run; throws its ShowValidationError.
    void replaceShow(ShowDocument show);

    // The text a failure leaves in lastError: what() of the error, "Execution cancelled" for a stop.
    static std::string renderError(const std::exception_ptr& error);

    ~ShowSession();
    ShowSession(const ShowSession&) = delete;
    ShowSession& operator=(const ShowSession&) = delete;

private:
    struct GoRun;

    // Only through make(), which wires the scheduler's listener the session depends on.
    ShowSession(ShowDocument show, std::shared_ptr<CueScheduler> scheduler);

    void notify(Field field);
    template <class T> void assign(Field field, T& stored, T value) {
        if (stored == value) {
            stored = std::move(value);
            return;
        }
        stored = std::move(value);
        notify(field);
    }
    void setState(const QRVNSupport::UUID& cueID, CueExecutionState state);
    void setLastError(std::optional<std::string> text) { assign(Field::lastError, lastError_, std::move(text)); }
    // The scheduler may hold by itself (a required action failed): the session shows its hold.
    void mirrorHold() { assign(Field::isHeld, isHeld_, scheduler_->isProgressionHeld()); }
    CuePreflightState preflightOf(const QRVNSupport::UUID& cueID) const;
    CueScheduler::EventHandler eventHandler();
    void consume(const ExecutionHistoryEntry& entry);
    void finishExecution(const ExecutionHistoryEntry& entry, CueExecutionState terminalState);
    void markActive(const ExecutionHistoryEntry& entry);
    void reconcileFailedProgression(const Cue& target, const std::optional<Cue>& follow, bool followTakenAlong,
                                    std::size_t firstNewEntry, std::uint64_t commandSequence,
                                    const std::optional<QRVNSupport::UUID>& previousCurrentCueID);

    ShowDocument show_;
    ShowCueOrder order_;
    std::optional<QRVNSupport::UUID> selectedCueID_;
    std::optional<QRVNSupport::UUID> nextCueID_;
    std::optional<QRVNSupport::UUID> currentCueID_;
    std::vector<QRVNSupport::UUID> runningCueIDs_;
    std::vector<ActiveCueExecution> activeExecutions_;
    std::map<QRVNSupport::UUID, CueExecutionState> executionStates_;
    std::map<QRVNSupport::UUID, CuePreflightState> preflightStates_;
    std::vector<ExecutionHistoryEntry> history_;
    std::optional<std::string> lastError_;
    bool isHeld_ = false;
    bool isGoInFlight_ = false;
    std::shared_ptr<CueScheduler> scheduler_;
    std::map<QRVNSupport::UUID, std::set<QRVNSupport::UUID>> activeExecutionIDsByCue_;
    std::uint64_t goSequence_ = 0;
    std::shared_ptr<Subscription::Registry> registry_;
    std::optional<std::uint64_t> activeExecutionsListener_;
};

} // namespace QRVNShowCore
