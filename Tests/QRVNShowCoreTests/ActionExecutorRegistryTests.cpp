/*
 * Checks how a registry of action handlers routes a snapshot and how each outcome comes back. Most
 * tests build a Fixture, whose virtual clock moves only when the test moves it, take a registry
 * from the core set or from handlers of their own, and call execute with a snapshot, a scheduled
 * start and a cancellation token. The completion made by recordInto stores the outcome and the
 * clock's reading in an Ended, and errorOf turns a stored exception back into a typed value to
 * compare. Waits need the virtual time to be run before their outcome is looked at; other calls
 * are expected to have completed by the time execute returns.
 */
#include "QRVNShowCore/Actions/ActionExecutorRegistry.hpp"

#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"
#include "QRVNShowCore/Scheduler/SchedulerError.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace QRVNShowCore;
using QRVNShowCoreTests::samplePayloadOfEveryCase;
using QRVNSupport::CancellationError;
using QRVNSupport::CancellationSource;
using QRVNSupport::UUID;
using QRVNSupport::VirtualTime;

namespace {

// Wraps a payload with fresh random ids and default timing, target and failure policy, so that
// only the payload decides where the registry sends it.
ActionExecutionSnapshot snapshotWith(ActionPayload payload) {
    return ActionExecutionSnapshot{UUID::random(), UUID::random(), UUID::random(), "Action", std::move(payload),
                                   CueTiming(), ActionTarget(), ActionConcurrencyPolicy::replace,
                                   ShowFailurePolicy()};
}

// How one handler call ended, and when.
struct Ended {
    // Empty until the completion runs, which is how the tests tell a call still waiting from one
    // that ended.
    std::optional<ActionOutcome> outcome;
    // Starts at -1, which is not one of the times the tests expect, so an end that was never
    // recorded cannot pass for one at time zero.
    double at = -1;
};

// The completion holds references to both arguments, so they must outlive the call it is handed
// to. A second completion would overwrite the first, outcome and time alike.
ActionExecutorRegistry::Completion recordInto(Ended& ended, const MonotonicClock& clock) {
    return [&ended, &clock](ActionOutcome outcome) {
        ended.outcome = std::move(outcome);
        ended.at = clock.now().seconds();
    };
}

// Rethrows the stored exception to find its type. The result is empty both when the outcome
// carries no error and when the error is of another type, so comparing it with an expected error
// fails in either case.
template <class E> std::optional<E> errorOf(const ActionOutcome& outcome) {
    try {
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
    } catch (const E& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// The order of the members matters: the clock is built from the time, so the time must be declared
// first, and it is then also destroyed last.
struct Fixture {
    VirtualTime time;
    std::shared_ptr<ContinuousMonotonicClock> clock = std::make_shared<ContinuousMonotonicClock>(time, time.clock());
};

} // namespace

// With the core set alone, media, text, timer and look payloads fail with a missing executor error
// naming their cue type, while stop, fade and OSC payloads succeed without output.
TEST(ActionExecutorRegistry, CoreSetRoutesEveryPayloadCase) {
    Fixture fixture;
    const ActionExecutorRegistry registry = ActionExecutorRegistry::core(fixture.clock);
    // nullopt: succeeds at once with no output.
    const std::map<ActionPayload::Case, std::optional<CueType>> missing = {
        {ActionPayload::Case::localAudio, CueType::localAudio},
        {ActionPayload::Case::providerAudio, CueType::appleMusicAudio},
        {ActionPayload::Case::video, CueType::video},
        {ActionPayload::Case::text, CueType::text},
        {ActionPayload::Case::image, CueType::image},
        {ActionPayload::Case::presentationSlide, CueType::presentationSlide},
        {ActionPayload::Case::timer, CueType::timer},
        {ActionPayload::Case::look, CueType::look},
        {ActionPayload::Case::stopCue, std::nullopt},
        {ActionPayload::Case::fadeCue, std::nullopt},
        {ActionPayload::Case::oscOut, std::nullopt},
    };
    for (const ActionPayload& payload : samplePayloadOfEveryCase()) {
        const auto expected = missing.find(payload.payloadCase());
        // Cases absent from the table are passed over here; wait and internal command are among
        // them and have tests of their own.
        if (expected == missing.end()) {
            continue;
        }
        SCOPED_TRACE(static_cast<int>(payload.payloadCase()));
        Ended ended;
        registry.execute(snapshotWith(payload), MonotonicInstant(0), {}, recordInto(ended, *fixture.clock));
        // The virtual time is not run in this test, so an outcome can be present only if the
        // completion was called inside execute.
        ASSERT_TRUE(ended.outcome); // never suspends
        if (expected->second) {
            EXPECT_EQ(errorOf<ActionExecutorError>(*ended.outcome), ActionExecutorError::missingExecutor(*expected->second));
        } else {
            EXPECT_FALSE(ended.outcome->error);
            EXPECT_FALSE(ended.outcome->output);
        }
    }
}

TEST(ActionExecutorRegistry, InternalCommandIsLoggedWithItsMessageUnchanged) {
    Fixture fixture;
    const ActionExecutorRegistry registry = ActionExecutorRegistry::core(fixture.clock);
    // The empty message must still give the bare prefix as output, and the third one keeps its
    // outer spaces and its non-ASCII letters.
    for (const std::string message : {"House lights to 40%", "", "  Ünïcode  "}) {
        Ended ended;
        registry.execute(snapshotWith(ActionPayload::internalCommand(message)), MonotonicInstant(0), {},
                         recordInto(ended, *fixture.clock));
        ASSERT_TRUE(ended.outcome);
        EXPECT_EQ(ended.outcome->output, ActionExecutionOutput{"Command logged: " + message});
    }
}

// The deadline counts from the scheduled start and not from the moment of the call, so a late
// start shortens the wait instead of moving its end.
TEST(ActionExecutorRegistry, WaitEndsAtScheduledStartPlusDuration) {
    struct Case {
        double calledAt;
        double scheduledAt;
        double duration;
        double endsAt;
    };
    const Case cases[] = {
        {10, 10, 2, 12},
        {10, 9.5, 2, 11.5}, // started half a second late: waits 1.5 seconds
        {10, 5, 2, 10},     // deadline already past: ends at once
        {10, 10, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scheduledAt << " + " << c.duration);
        Fixture fixture;
        const ActionExecutorRegistry registry = ActionExecutorRegistry::core(fixture.clock);
        // Brings the clock to the moment of the call before execute reads it. In the third case
        // the deadline is 5 + 2 = 7, already behind 10, so the end is recorded at 10.
        fixture.time.advance(c.calledAt);
        Ended ended;
        registry.execute(snapshotWith(ActionPayload::wait(DurationValue(c.duration))), MonotonicInstant(c.scheduledAt),
                         {}, recordInto(ended, *fixture.clock));
        fixture.time.runUntil([&] { return ended.outcome.has_value(); });
        ASSERT_TRUE(ended.outcome);
        EXPECT_FALSE(ended.outcome->error);
        EXPECT_FALSE(ended.outcome->output);
        EXPECT_DOUBLE_EQ(ended.at, c.endsAt);
    }
}

// The start lies 1024 seconds before the timeline's maximum and the wait lasts 2048, so the
// deadline would fall 1024 seconds past it. The error must come from execute itself, as the time
// is never run.
TEST(ActionExecutorRegistry, WaitBeyondTheTimelineFailsBeforeSleeping) {
    Fixture fixture;
    const ActionExecutorRegistry registry = ActionExecutorRegistry::core(fixture.clock);
    Ended ended;
    registry.execute(snapshotWith(ActionPayload::wait(DurationValue(2048))),
                     MonotonicInstant(MonotonicInstant::maximumSupportedSeconds - 1024), {},
                     recordInto(ended, *fixture.clock));
    ASSERT_TRUE(ended.outcome);
    EXPECT_EQ(errorOf<MonotonicTimelineError>(*ended.outcome), MonotonicTimelineError::deadlineOverflow());
    // Nothing was scheduled on the virtual time, which shows that the deadline was checked before
    // any sleep began.
    EXPECT_EQ(fixture.time.scheduledCount(), 0u);
}

TEST(ActionExecutorRegistry, CancelledWaitEndsEarlyWithTheCancellation) {
    Fixture fixture;
    const ActionExecutorRegistry registry = ActionExecutorRegistry::core(fixture.clock);
    CancellationSource source;
    Ended ended;
    registry.execute(snapshotWith(ActionPayload::wait(DurationValue(30))), MonotonicInstant(0), source.token(),
                     recordInto(ended, *fixture.clock));
    fixture.time.advance(3.0);
    source.cancel();
    // Runs whatever is still scheduled. Had the sleep gone on to its deadline at 30, or completed
    // a second time there, the recorded time would no longer be 3.
    fixture.time.runUntilIdle();
    ASSERT_TRUE(ended.outcome);
    EXPECT_TRUE(errorOf<CancellationError>(*ended.outcome));
    EXPECT_DOUBLE_EQ(ended.at, 3.0);
}

TEST(ActionExecutorRegistry, DefaultsAndSuppliedHandlers) {
    Fixture fixture;
    std::vector<std::vector<UUID>> cancelled;
    int localAudioCalls = 0;
    ActionExecutorRegistry::OptionalHandlers others;
    // A cancel handler gets the snapshots in one list and must call done to let the caller go on.
    // This one keeps the ids, one inner vector for each call.
    others.cancel = [&cancelled](const std::vector<ActionExecutionSnapshot>& actions, std::function<void()> done) {
        std::vector<UUID> ids;
        for (const auto& action : actions) {
            ids.push_back(action.id);
        }
        cancelled.push_back(ids);
        done();
    };
    // The required handlers come in the order wait, internal command, local audio; the optional
    // ones follow as a group, here with only cancel set.
    const ActionExecutorRegistry registry(
        [](const ActionExecutionSnapshot&, MonotonicInstant, QRVNSupport::CancellationToken,
           ActionExecutorRegistry::Completion done) { done(ActionOutcome::success()); },
        [](const ActionExecutionSnapshot&, MonotonicInstant, QRVNSupport::CancellationToken,
           ActionExecutorRegistry::Completion done) { done(ActionOutcome::success()); },
        [&localAudioCalls](const ActionExecutionSnapshot&, MonotonicInstant scheduledAt, QRVNSupport::CancellationToken,
                           ActionExecutorRegistry::Completion done) {
            ++localAudioCalls;
            done(ActionOutcome::success(ActionExecutionOutput{"at " + std::to_string(int(scheduledAt.seconds()))}));
        },
        others);

    Ended audio;
    // The test relies on the sample at index 2 being the local audio payload. The handler writes
    // the scheduled start into its output, so "at 7" shows that the instant of 7 seconds reached
    // it unchanged.
    registry.execute(snapshotWith(samplePayloadOfEveryCase()[2]), MonotonicInstant(7), {},
                     recordInto(audio, *fixture.clock));
    EXPECT_EQ(localAudioCalls, 1);
    EXPECT_EQ(audio.outcome->output, ActionExecutionOutput{"at 7"});

    const ActionExecutionSnapshot one = snapshotWith(ActionPayload::wait(DurationValue(1)));
    const ActionExecutionSnapshot two = snapshotWith(ActionPayload::internalCommand("x"));
    bool returned = false;
    registry.cancel({one, two}, [&returned] { returned = true; });
    EXPECT_TRUE(returned);
    // One inner list holding both ids, in the order given, proves a single call for the whole
    // batch rather than one for each action.
    EXPECT_EQ(cancelled, (std::vector<std::vector<UUID>>{{one.id, two.id}}));

    const UUID fallbackCue = UUID::random();
    Ended fallback;
    // No fallback handler was supplied, so the default one answers with an error that carries the
    // id of the requested cue.
    registry.executeVerifiedFallback(fallbackCue, one, MonotonicInstant(0), {}, recordInto(fallback, *fixture.clock));
    ASSERT_TRUE(fallback.outcome);
    EXPECT_EQ(errorOf<ActionExecutorError>(*fallback.outcome), ActionExecutorError::missingVerifiedFallback(fallbackCue));

    // The default cancellation notice returns at once.
    bool coreReturned = false;
    ActionExecutorRegistry::core(fixture.clock).cancel({one}, [&coreReturned] { coreReturned = true; });
    EXPECT_TRUE(coreReturned);
}

TEST(ActionExecutorRegistry, AnEmptyRequiredHandlerIsRefusedWhenTheRegistryIsBuilt) {
    const ActionExecutorRegistry::ActionHandler handler = [](const ActionExecutionSnapshot&, MonotonicInstant,
                                                             QRVNSupport::CancellationToken,
                                                             ActionExecutorRegistry::Completion done) {
        done(ActionOutcome::success());
    };
    struct Case {
        bool wait, internalCommand, localAudio;
        CueType missing;
    };
    // Each of the first three cases leaves out one handler and expects its cue type in the error.
    // The last leaves out all three and expects wait, which fixes the order of the checks: the
    // first gap is the one reported.
    for (const Case c : {Case{false, true, true, CueType::wait}, Case{true, false, true, CueType::internalCommand},
                         Case{true, true, false, CueType::localAudio}, Case{false, false, false, CueType::wait}}) {
        try {
            ActionExecutorRegistry(c.wait ? handler : nullptr, c.internalCommand ? handler : nullptr,
                                   c.localAudio ? handler : nullptr);
            // Reached only when the constructor did not throw; without it a registry built with a
            // gap would pass unnoticed.
            ADD_FAILURE() << "an empty handler was taken";
        } catch (const ActionExecutorError& error) {
            EXPECT_EQ(error, ActionExecutorError::missingExecutor(c.missing)) << error.what();
        }
    }
    EXPECT_NO_THROW(ActionExecutorRegistry(handler, handler, handler));
}
