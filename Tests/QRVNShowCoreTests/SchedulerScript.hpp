/*
 * Scripts the executors behind a CueScheduler so that a test decides when and how each action
 * ends. The handlers made by Script::registry() log a Call, look up the Act for the action's
 * title, and end the call at once, after a sleep on the virtual clock, or when the test says so.
 * Each of these endings goes through Call::end, which answers the scheduler once. The handlers
 * keep a pointer to their Script, so it has to outlive the registry and stay at one address. Acts
 * are read when an action is called, so a test sets them before that moment.
 */
#pragma once

// A scheduler on virtual time with executors that the test scripts: each action (found by its title)
// finishes, fails, or waits for the test, honouring cancellation or not; every call and every
// cancellation notice is recorded.

#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"
#include "QRVNShowCore/Scheduler/CueScheduler.hpp"
#include "QRVNShowCore/Scheduler/SchedulerError.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNShowCoreTests {

using QRVNShowCore::ActionExecutionOutput;
using QRVNShowCore::ActionExecutionSnapshot;
using QRVNShowCore::ActionExecutorRegistry;
using QRVNShowCore::ActionOutcome;
using QRVNShowCore::CueScheduler;
using QRVNShowCore::MonotonicInstant;
using QRVNSupport::UUID;

// An executor's own error; its description is its text.
struct ScriptError : std::exception {
    // Owned by the error, so the pointer what() hands out stays valid as long as the exception
    // does.
    std::string text;
    explicit ScriptError(std::string message) : text(std::move(message)) {}
    const char* what() const noexcept override { return text.c_str(); }
};

// What one scripted executor does when called.
struct Act {
    double seconds = 0;                 // runs this long from its call, then ends
    std::optional<std::string> output;  // its output on success
    std::optional<std::string> failure; // fails with ScriptError(failure) instead
    bool honoursCancellation = true;    // false: runs its time out whatever happens
    bool byHand = false;                // ends only through Script::finish (or its cancellation)
    // Checked before failure, so it wins when both are set.
    bool throwsNonStandard = false;     // fails with an int

    // With zero seconds the action ends inside the handler call itself, before any virtual time
    // passes.
    static Act runs(double seconds, std::optional<std::string> output = std::nullopt) {
        Act act;
        act.seconds = seconds;
        act.output = std::move(output);
        return act;
    }
    static Act fails(double seconds, std::string failure) {
        Act act;
        act.seconds = seconds;
        act.failure = std::move(failure);
        return act;
    }
    static Act stubborn(double seconds) {
        Act act;
        act.seconds = seconds;
        act.honoursCancellation = false;
        return act;
    }
    static Act byHandOnly() {
        Act act;
        act.byHand = true;
        return act;
    }
    static Act nonStandard() {
        Act act;
        act.throwsNonStandard = true;
        return act;
    }
};

// Writes n big-endian into the last eight bytes, then sets the version 4 and variant bits:
// counted(1) is 00000000-0000-4000-8000-000000000001. The variant byte replaces the top byte of n,
// so ids are distinct only for n below 2^56.
inline UUID counted(std::uint64_t n) {
    UUID::Bytes bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    // Has to follow the loop, whose last round (i = 7) also writes bytes[8].
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    return UUID(bytes);
}

struct Script {
    struct Call {
        std::string title;
        double scheduledAt = 0;
        double calledAt = 0;
        QRVNSupport::CancellationToken token;
        ActionExecutorRegistry::Completion done;
        bool ended = false;
        // The first ending wins. If a by-hand call was cancelled, a later finish for it does
        // nothing, so the completion never runs twice.
        void end(ActionOutcome outcome) {
            if (!ended) {
                // Set before done runs, so that an end reached from inside the completion is
                // ignored too.
                ended = true;
                done(std::move(outcome));
            }
        }
    };

    // Declared before clock because members are initialised in this order and the clock is built
    // from it.
    QRVNSupport::VirtualTime time;
    std::shared_ptr<QRVNShowCore::ContinuousMonotonicClock> clock =
        std::make_shared<QRVNShowCore::ContinuousMonotonicClock>(time, time.clock());
    // Keyed by action title. A title without an entry gets a default Act, which succeeds at once
    // with no output.
    std::map<std::string, Act> acts;
    // In the order of the calls. Shared, because pending sleeps hold the same Call while the
    // vector grows.
    std::vector<std::shared_ptr<Call>> calls;
    // The titles of each list the cancellation handler was told, in order.
    std::vector<std::vector<std::string>> cancelled;
    // The verified fallback: its output, none, or a failure.
    std::optional<std::string> fallbackOutput;
    bool fallbackFails = false;
    std::vector<UUID> fallbackCues;
    // Source for counted() ids; drawing every generated id from this one counter keeps them from
    // colliding.
    std::uint64_t nextID = 1;

    double now() const { return clock->now().seconds(); }

    ActionExecutorRegistry registry() {
        auto handler = [this](const ActionExecutionSnapshot& action, MonotonicInstant scheduledAt,
                              QRVNSupport::CancellationToken token, ActionExecutorRegistry::Completion done) {
            auto call = std::make_shared<Call>(
                Call{action.title, scheduledAt.seconds(), now(), token, std::move(done)});
            // Logged before the act is looked at, so even a call that fails at once can be found
            // afterwards.
            calls.push_back(call);
            // A copy: changing acts later affects later calls, not this one.
            const Act act = acts.count(action.title) ? acts.at(action.title) : Act();
            auto outcome = [act]() {
                if (act.throwsNonStandard) {
                    // An int has no what(), so whoever reports this failure can't rely on
                    // std::exception.
                    return ActionOutcome::failure(std::make_exception_ptr(42));
                }
                if (act.failure) {
                    return ActionOutcome::failure(std::make_exception_ptr(ScriptError(*act.failure)));
                }
                return ActionOutcome::success(
                    act.output ? std::optional<ActionExecutionOutput>(ActionExecutionOutput{*act.output})
                               : std::nullopt);
            };
            // Tested before seconds, so a by-hand act never ends by itself, whatever its time
            // says.
            if (act.byHand) {
                if (act.honoursCancellation) {
                    // Weakly: the call holds the token, so a strong hook would keep both alive.
                    token.onCancel([weak = std::weak_ptr<Call>(call)] {
                        if (const auto call = weak.lock()) {
                            call->end(ActionOutcome::failure(
                                std::make_exception_ptr(QRVNSupport::CancellationError())));
                        }
                    });
                }
                return;
            }
            if (act.seconds == 0) {
                call->end(outcome());
                return;
            }
            // The deadline is absolute: an act of 1 second called at 10 ends at 11. A stubborn act
            // sleeps on a fresh token, so cancelling the action's own token doesn't wake it.
            clock->sleep(clock->now().advanced(QRVNShowCore::DurationValue(act.seconds)),
                         act.honoursCancellation ? token : QRVNSupport::CancellationToken(),
                         [call, outcome](std::exception_ptr error) {
                             // A sleep that ends with an error, such as a cancellation, passes
                             // that error on in place of the scripted outcome.
                             call->end(error ? ActionOutcome::failure(error) : outcome());
                         });
        };
        ActionExecutorRegistry::OptionalHandlers others;
        others.visual = handler;
        // Notes the titles first and confirms at once, so cancelling never waits on this handler.
        others.cancel = [this](const std::vector<ActionExecutionSnapshot>& actions,
                               std::function<void()> done) {
            std::vector<std::string> titles;
            for (const auto& action : actions) {
                titles.push_back(action.title);
            }
            cancelled.push_back(titles);
            done();
        };
        others.verifiedFallback = [this](const UUID& cueID, const ActionExecutionSnapshot&, MonotonicInstant,
                                         QRVNSupport::CancellationToken,
                                         ActionExecutorRegistry::Completion done) {
            fallbackCues.push_back(cueID);
            if (fallbackFails) {
                done(ActionOutcome::failure(std::make_exception_ptr(ScriptError("fallback broke"))));
            } else {
                done(ActionOutcome::success(fallbackOutput ? std::optional<ActionExecutionOutput>(
                                                                 ActionExecutionOutput{*fallbackOutput})
                                                           : std::nullopt));
            }
        };
        // Built on the same clock, so whatever the core registry times also follows virtual time.
        const ActionExecutorRegistry core = ActionExecutorRegistry::core(clock);
        auto wait = [core](const ActionExecutionSnapshot& action, MonotonicInstant at,
                           QRVNSupport::CancellationToken token, ActionExecutorRegistry::Completion done) {
            core.execute(action, at, std::move(token), std::move(done));
        };
        // Waits go to the core registry; the two required handlers after it and the optional
        // visual one share the scripted handler.
        return ActionExecutorRegistry(wait, handler, handler, others);
    }

    // Returns the first call with this title, or null. When an action ran twice, the later call
    // has to be taken from calls.
    std::shared_ptr<Call> call(const std::string& title) const {
        for (const auto& each : calls) {
            if (each->title == title) {
                return each;
            }
        }
        return nullptr;
    }
    void finish(const std::string& title, ActionOutcome outcome = ActionOutcome::success()) {
        auto found = call(title);
        // A fatal assertion leaves only this function: the test is marked failed but goes on after
        // finish returns.
        ASSERT_TRUE(found) << title << " was never called";
        found->end(std::move(outcome));
    }
};

} // namespace QRVNShowCoreTests
