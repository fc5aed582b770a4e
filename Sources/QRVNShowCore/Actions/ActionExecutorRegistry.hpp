#pragma once

#include "QRVNShowCore/Scheduler/CueExecutionSnapshot.hpp"
#include "QRVNShowCore/Timing/MonotonicClock.hpp"
#include "QRVNShowCore/Timing/MonotonicInstant.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/UUID.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNShowCore {

// What an executor reports on success.
struct ActionExecutionOutput {
    std::string detail;

    friend bool operator==(const ActionExecutionOutput&, const ActionExecutionOutput&) = default;
};

// How an executor's work ended: an error, or success with or without output.
struct ActionOutcome {
    std::exception_ptr error;
    std::optional<ActionExecutionOutput> output;

    static ActionOutcome success(std::optional<ActionExecutionOutput> output = std::nullopt) {
        return ActionOutcome{nullptr, std::move(output)};
    }
    static ActionOutcome failure(std::exception_ptr error) { return ActionOutcome{std::move(error), std::nullopt}; }
};

// The executors of actions, one per family of payloads, with the cancellation notice and the
// verified-fallback executor. The host's contract:
// - a handler completes exactly once, on the executor thread (work done elsewhere posts its result
//   back), possibly before it returns;
// - a cancelled token asks it to end early, with QRVNSupport::CancellationError for work that waits;
//   the scheduler waits for a cancelled handler to end, so one that never does holds its stop;
// - the cancellation notice may come twice for the same actions, and while their handlers are still
//   winding down.
// Handlers run on many executions at once, so they keep no state of one run between calls.
class ActionExecutorRegistry {
public:
    using Completion = std::function<void(ActionOutcome)>;
    using ActionHandler = std::function<void(const ActionExecutionSnapshot& action, MonotonicInstant scheduledAt,
                                             QRVNSupport::CancellationToken token, Completion done)>;
    using CancellationHandler =
        std::function<void(const std::vector<ActionExecutionSnapshot>& actions, std::function<void()> done)>;
    using VerifiedFallbackHandler =
        std::function<void(const QRVNSupport::UUID& fallbackCueID, const ActionExecutionSnapshot& failedAction,
                           MonotonicInstant scheduledAt, QRVNSupport::CancellationToken token, Completion done)>;

    // The handlers a host may leave out; an empty one gets the failing (or, for `cancel`, silent)
    // default.
    struct OptionalHandlers {
        ActionHandler presentationSlide;
        ActionHandler providerAudio;
        ActionHandler timer;
        ActionHandler visual;
        ActionHandler look;
        CancellationHandler cancel;
        VerifiedFallbackHandler verifiedFallback;
    };

    // The three required handlers must not be empty: an empty one throws
    // ActionExecutorError::missingExecutor of its kind.
    ActionExecutorRegistry(ActionHandler wait, ActionHandler internalCommand, ActionHandler localAudio,
                           OptionalHandlers others = {});

    // Waits on `clock` and logs internal commands; local audio fails as missing.
    static ActionExecutorRegistry core(std::shared_ptr<MonotonicClock> clock);
    static ActionExecutorRegistry core(std::shared_ptr<MonotonicClock> clock, ActionHandler localAudio);

    // Runs the handler that the payload's case selects, adding nothing.
    void execute(const ActionExecutionSnapshot& action, MonotonicInstant scheduledAt,
                 QRVNSupport::CancellationToken token, Completion done) const;
    void executeVerifiedFallback(const QRVNSupport::UUID& fallbackCueID, const ActionExecutionSnapshot& failedAction,
                                 MonotonicInstant scheduledAt, QRVNSupport::CancellationToken token,
                                 Completion done) const;
    void cancel(const std::vector<ActionExecutionSnapshot>& actions, std::function<void()> done) const;

private:
    ActionHandler waitHandler_;
    ActionHandler internalCommandHandler_;
    ActionHandler localAudioHandler_;
    ActionHandler presentationSlideHandler_;
    ActionHandler providerAudioHandler_;
    ActionHandler timerHandler_;
    ActionHandler visualHandler_;
    ActionHandler lookHandler_;
    CancellationHandler cancellationHandler_;
    VerifiedFallbackHandler verifiedFallbackHandler_;
};

} // namespace QRVNShowCore
