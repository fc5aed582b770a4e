/*
 * Routes each action to the handler for its payload's case and hands the completion on to that
 * handler. The constructor fills the optional handlers with defaults that complete at once, so
 * execute, executeVerifiedFallback and cancel can call them without checking for empty ones.
 * `core` builds a registry from a clock, with its own handlers for waits and internal commands.
 * The registry's calls are const and keep no record of running actions; time and cancellation
 * reach a handler only through its arguments.
 */
#include "QRVNShowCore/Actions/ActionExecutorRegistry.hpp"

#include "QRVNShowCore/Scheduler/SchedulerError.hpp"

#include <utility>

namespace QRVNShowCore {

namespace {

using Handler = ActionExecutorRegistry::ActionHandler;

// Completes with the failure before it returns and ignores the token, so an action without an
// executor ends like any failed action instead of throwing.
Handler missing(CueType kind) {
    return [kind](const ActionExecutionSnapshot&, MonotonicInstant, QRVNSupport::CancellationToken,
                  ActionExecutorRegistry::Completion done) {
        done(ActionOutcome::failure(std::make_exception_ptr(ActionExecutorError::missingExecutor(kind))));
    };
}

// One handler serves video, image and text, so the kind to report is known only when an action
// arrives; whatever is neither text nor image is reported as video.
Handler missingVisual() {
    return [](const ActionExecutionSnapshot& action, MonotonicInstant, QRVNSupport::CancellationToken,
              ActionExecutorRegistry::Completion done) {
        const ActionPayload::Case payloadCase = action.payload.payloadCase();
        const CueType kind = payloadCase == ActionPayload::Case::text    ? CueType::text
                             : payloadCase == ActionPayload::Case::image ? CueType::image
                                                                         : CueType::video;
        done(ActionOutcome::failure(std::make_exception_ptr(ActionExecutorError::missingExecutor(kind))));
    };
}

// An empty std::function tests false. Both arguments must have the same type H, which is why the
// calls that pass a lambda as fallback name H explicitly.
template <class H> H orDefault(H handler, H fallback) { return handler ? std::move(handler) : std::move(fallback); }

} // namespace

// Each optional handler is moved out of `others` or replaced by its default. A missing provider
// audio handler is reported as CueType::appleMusicAudio, whichever provider the action names.
ActionExecutorRegistry::ActionExecutorRegistry(ActionHandler wait, ActionHandler internalCommand,
                                               ActionHandler localAudio, OptionalHandlers others)
    : waitHandler_(std::move(wait)), internalCommandHandler_(std::move(internalCommand)),
      localAudioHandler_(std::move(localAudio)),
      presentationSlideHandler_(orDefault(std::move(others.presentationSlide), missing(CueType::presentationSlide))),
      providerAudioHandler_(orDefault(std::move(others.providerAudio), missing(CueType::appleMusicAudio))),
      timerHandler_(orDefault(std::move(others.timer), missing(CueType::timer))),
      visualHandler_(orDefault(std::move(others.visual), missingVisual())),
      lookHandler_(orDefault(std::move(others.look), missing(CueType::look))),
      cancellationHandler_(orDefault<CancellationHandler>(
          std::move(others.cancel), [](const std::vector<ActionExecutionSnapshot>&, std::function<void()> done) {
              // Even with nothing to cancel the notice has to be completed, or a caller waiting
              // for `done` would wait forever.
              done();
          })),
      verifiedFallbackHandler_(orDefault<VerifiedFallbackHandler>(
          std::move(others.verifiedFallback),
          [](const QRVNSupport::UUID& fallbackCueID, const ActionExecutionSnapshot&, MonotonicInstant,
             QRVNSupport::CancellationToken, Completion done) {
              done(ActionOutcome::failure(
                  std::make_exception_ptr(ActionExecutorError::missingVerifiedFallback(fallbackCueID))));
          })) {
    // Refused here, not at the first action, where the empty handler would throw bad_function_call.
    for (const auto& [handler, kind] : {std::pair{&waitHandler_, CueType::wait},
                                        std::pair{&internalCommandHandler_, CueType::internalCommand},
                                        std::pair{&localAudioHandler_, CueType::localAudio}}) {
        // The check reads the members, because the constructor's parameters have already been
        // moved from.
        if (!*handler) {
            throw ActionExecutorError::missingExecutor(kind);
        }
    }
}

// Passes a non-empty handler that fails, so the constructor accepts it and the error appears only
// when a local audio action runs.
ActionExecutorRegistry ActionExecutorRegistry::core(std::shared_ptr<MonotonicClock> clock) {
    return core(std::move(clock), missing(CueType::localAudio));
}

ActionExecutorRegistry ActionExecutorRegistry::core(std::shared_ptr<MonotonicClock> clock, ActionHandler localAudio) {
    // The wait ends at scheduled start plus duration, so a late start shortens it.
    ActionHandler wait = [clock](const ActionExecutionSnapshot& action, MonotonicInstant scheduledAt,
                                 QRVNSupport::CancellationToken token, Completion done) {
        const DurationValue* duration = action.payload.as<DurationValue>();
        // A payload that is no wait, or has no duration, succeeds immediately without touching the
        // clock.
        if (!duration || action.payload.payloadCase() != ActionPayload::Case::wait) {
            done(ActionOutcome::success());
            return;
        }
        MonotonicInstant deadline;
        try {
            // Scheduled at 10 s with a duration of 5 s, the wait ends at 15 s; if it starts at 12
            // s, it sleeps for 3 s.
            deadline = scheduledAt.advanced(*duration);
        } catch (const MonotonicTimelineError&) {
            // A deadline that the timeline cannot express becomes this action's failure. The
            // return matters, as `deadline` has no computed value to sleep until.
            done(ActionOutcome::failure(std::current_exception()));
            return;
        }
        // The lambda holds its own shared pointer to the clock, which keeps the clock alive as
        // long as the handler. An error from the sleep is passed on unchanged as the outcome.
        clock->sleep(deadline, std::move(token), [done = std::move(done)](std::exception_ptr error) {
            done(error ? ActionOutcome::failure(std::move(error)) : ActionOutcome::success());
        });
    };
    ActionHandler internalCommand = [](const ActionExecutionSnapshot& action, MonotonicInstant,
                                       QRVNSupport::CancellationToken, Completion done) {
        // execute also sends stopCue, fadeCue and oscOut here; they succeed without output. The
        // case check comes before the string is dereferenced.
        if (action.payload.payloadCase() == ActionPayload::Case::internalCommand) {
            done(ActionOutcome::success(ActionExecutionOutput{"Command logged: " + *action.payload.as<std::string>()}));
        } else {
            done(ActionOutcome::success());
        }
    };
    return ActionExecutorRegistry(std::move(wait), std::move(internalCommand), std::move(localAudio));
}

void ActionExecutorRegistry::execute(const ActionExecutionSnapshot& action, MonotonicInstant scheduledAt,
                                     QRVNSupport::CancellationToken token, Completion done) const {
    const ActionHandler* handler = nullptr;
    // `handler` starts as null and is called right after the switch, so a new payload case needs
    // an entry here.
    switch (action.payload.payloadCase()) {
    case ActionPayload::Case::wait:
        handler = &waitHandler_;
        break;
    case ActionPayload::Case::internalCommand:
    case ActionPayload::Case::stopCue:
    case ActionPayload::Case::fadeCue:
    case ActionPayload::Case::oscOut:
        handler = &internalCommandHandler_;
        break;
    case ActionPayload::Case::localAudio:
        handler = &localAudioHandler_;
        break;
    case ActionPayload::Case::presentationSlide:
        handler = &presentationSlideHandler_;
        break;
    case ActionPayload::Case::providerAudio:
        handler = &providerAudioHandler_;
        break;
    case ActionPayload::Case::timer:
        handler = &timerHandler_;
        break;
    case ActionPayload::Case::video:
    case ActionPayload::Case::image:
    case ActionPayload::Case::text:
        handler = &visualHandler_;
        break;
    case ActionPayload::Case::look:
        handler = &lookHandler_;
        break;
    }
    (*handler)(action, scheduledAt, std::move(token), std::move(done));
}

// Calls the fallback handler directly; the failed action's payload plays no part in choosing it.
void ActionExecutorRegistry::executeVerifiedFallback(const QRVNSupport::UUID& fallbackCueID,
                                                     const ActionExecutionSnapshot& failedAction,
                                                     MonotonicInstant scheduledAt,
                                                     QRVNSupport::CancellationToken token, Completion done) const {
    verifiedFallbackHandler_(fallbackCueID, failedAction, scheduledAt, std::move(token), std::move(done));
}

// Forwards the list as it is, even when empty, and leaves it to the handler to call `done`.
void ActionExecutorRegistry::cancel(const std::vector<ActionExecutionSnapshot>& actions,
                                    std::function<void()> done) const {
    cancellationHandler_(actions, std::move(done));
}

} // namespace QRVNShowCore
