#pragma once

#include "QRVNShowCore/Document/Cue.hpp"
#include "QRVNSupport/UUID.hpp"

#include <exception>
#include <optional>
#include <string>

namespace QRVNShowCore {

// The failures the scheduler reports to its callers. No sentences of its own: they travel in
// `detail` and `reason`; what() is the generic rendering, the case name with its payload values.
// Stops are never one of these: they end work with QRVNSupport::CancellationError.
class SchedulerError : public std::exception {
public:
    enum class Case {
        disabledNext,
        blockedNext,
        invalidTiming,
        actionFailed,
        missingNext,
        showHeld,
        allStopConfirmationRequired,
    };

    static SchedulerError disabledNext(const QRVNSupport::UUID& cueID);
    static SchedulerError blockedNext(const QRVNSupport::UUID& cueID, std::string reason);
    static SchedulerError invalidTiming(const QRVNSupport::UUID& cueID, std::optional<QRVNSupport::UUID> actionID,
                                        std::string detail);
    static SchedulerError actionFailed(const QRVNSupport::UUID& cueID, const QRVNSupport::UUID& actionID,
                                       std::string detail);
    static SchedulerError missingNext() { return SchedulerError(Case::missingNext); }
    static SchedulerError showHeld() { return SchedulerError(Case::showHeld); }
    static SchedulerError allStopConfirmationRequired() { return SchedulerError(Case::allStopConfirmationRequired); }

    Case errorCase() const { return case_; }
    // The cue of the first four cases.
    const std::optional<QRVNSupport::UUID>& cueID() const { return cueID_; }
    const std::optional<QRVNSupport::UUID>& actionID() const { return actionID_; }
    // The reason of blockedNext, the detail of invalidTiming and actionFailed; empty otherwise.
    const std::string& text() const { return text_; }

    friend bool operator==(const SchedulerError& a, const SchedulerError& b) {
        return a.case_ == b.case_ && a.cueID_ == b.cueID_ && a.actionID_ == b.actionID_ && a.text_ == b.text_;
    }
    const char* what() const noexcept override { return rendering_.c_str(); }

private:
    explicit SchedulerError(Case errorCase, std::optional<QRVNSupport::UUID> cueID = std::nullopt,
                            std::optional<QRVNSupport::UUID> actionID = std::nullopt, std::string text = {});

    Case case_;
    std::optional<QRVNSupport::UUID> cueID_;
    std::optional<QRVNSupport::UUID> actionID_;
    std::string text_;
    std::string rendering_;
};

// The failures of the built-in executors.
class ActionExecutorError : public std::exception {
public:
    enum class Case { missingExecutor, missingVerifiedFallback };

    // No executor is installed for this kind of action.
    static ActionExecutorError missingExecutor(CueType kind);
    // No verified-fallback executor is installed; carries the fallback cue's id.
    static ActionExecutorError missingVerifiedFallback(const QRVNSupport::UUID& cueID);

    Case errorCase() const { return case_; }
    CueType kind() const { return kind_; }
    const QRVNSupport::UUID& cueID() const { return cueID_; }

    friend bool operator==(const ActionExecutorError& a, const ActionExecutorError& b) {
        return a.case_ == b.case_ && a.kind_ == b.kind_ && a.cueID_ == b.cueID_;
    }
    const char* what() const noexcept override { return rendering_.c_str(); }

private:
    ActionExecutorError(Case errorCase, CueType kind, const QRVNSupport::UUID& cueID);

    Case case_;
    CueType kind_;
    QRVNSupport::UUID cueID_;
    std::string rendering_;
};

// The description of an error for a history entry or a warning: its what(), which for the show
// core's own errors is the case name with its payload (`missingExecutor(localAudio)`); a fixed text
// for anything that is not a std::exception.
std::string describeError(const std::exception_ptr& error);

} // namespace QRVNShowCore
