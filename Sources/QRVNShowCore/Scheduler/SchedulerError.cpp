/*
 * Builds the error values of the scheduler and the executors, and turns a caught exception into
 * text. The named factories pass a case and its payload to a private constructor, which composes
 * the rendering once and stores it, so what() can hand out a pointer without building a string.
 * describeError reads that text back through what() once the error has been rethrown as a
 * std::exception.
 */
#include "QRVNShowCore/Scheduler/SchedulerError.hpp"

#include <utility>

namespace QRVNShowCore {

namespace {

// Keeps an empty reason or detail visible in the rendering, as a pair of quotes.
std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

} // namespace

SchedulerError SchedulerError::disabledNext(const QRVNSupport::UUID& cueID) {
    return SchedulerError(Case::disabledNext, cueID);
}

SchedulerError SchedulerError::blockedNext(const QRVNSupport::UUID& cueID, std::string reason) {
    return SchedulerError(Case::blockedNext, cueID, std::nullopt, std::move(reason));
}

SchedulerError SchedulerError::invalidTiming(const QRVNSupport::UUID& cueID, std::optional<QRVNSupport::UUID> actionID,
                                             std::string detail) {
    return SchedulerError(Case::invalidTiming, cueID, actionID, std::move(detail));
}

SchedulerError SchedulerError::actionFailed(const QRVNSupport::UUID& cueID, const QRVNSupport::UUID& actionID,
                                            std::string detail) {
    return SchedulerError(Case::actionFailed, cueID, actionID, std::move(detail));
}

SchedulerError::SchedulerError(Case errorCase, std::optional<QRVNSupport::UUID> cueID,
                               std::optional<QRVNSupport::UUID> actionID, std::string text)
    : case_(errorCase), cueID_(cueID), actionID_(actionID), text_(std::move(text)) {
    // Reads the members, since the text parameter has already been moved from. The cases that
    // dereference cueID_ and actionID_ rely on their factories having filled them; a new case that
    // uses an id needs a factory that supplies it.
    switch (case_) {
    case Case::disabledNext:
        rendering_ = "disabledNext(" + cueID_->string() + ")";
        break;
    case Case::blockedNext:
        rendering_ = "blockedNext(" + cueID_->string() + ", reason: " + inQuotes(text_) + ")";
        break;
    case Case::invalidTiming:
        // The action is optional here: without one the rendering reads "actionID: nil" after the
        // cue's id.
        rendering_ = "invalidTiming(cueID: " + cueID_->string() +
                     ", actionID: " + (actionID_ ? actionID_->string() : std::string("nil")) +
                     ", detail: " + inQuotes(text_) + ")";
        break;
    case Case::actionFailed:
        rendering_ = "actionFailed(cueID: " + cueID_->string() + ", actionID: " + actionID_->string() +
                     ", detail: " + inQuotes(text_) + ")";
        break;
    case Case::missingNext:
        rendering_ = "missingNext";
        break;
    case Case::showHeld:
        rendering_ = "showHeld";
        break;
    case Case::allStopConfirmationRequired:
        rendering_ = "allStopConfirmationRequired";
        break;
    }
}

std::string describeError(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so no error gives empty text first.
    if (!error) {
        return {};
    }
    // An exception_ptr can't be inspected directly, so it is rethrown and caught by type. The
    // returned string copies what() while the exception is still alive.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        return known.what();
    } catch (...) {
        return "An error that is not a standard exception";
    }
}

ActionExecutorError ActionExecutorError::missingExecutor(CueType kind) {
    return ActionExecutorError(Case::missingExecutor, kind, {});
}

ActionExecutorError ActionExecutorError::missingVerifiedFallback(const QRVNSupport::UUID& cueID) {
    // This case has no kind of its own, so CueType::wait fills the field. The rendering leaves it
    // out, but operator== compares it, so it has to stay the same for all errors of this case.
    return ActionExecutorError(Case::missingVerifiedFallback, CueType::wait, cueID);
}

ActionExecutorError::ActionExecutorError(Case errorCase, CueType kind, const QRVNSupport::UUID& cueID)
    : case_(errorCase), kind_(kind), cueID_(cueID) {
    rendering_ = case_ == Case::missingExecutor
                     ? "missingExecutor(" + std::string(rawValue(kind_)) + ")"
                     : "missingVerifiedFallback(" + cueID_.string() + ")";
}

} // namespace QRVNShowCore
