/*
 * Defines the values that describe a live command from its arrival to its result. A command and
 * its source go in; the intended target and the disposition join them in a history entry, and a
 * dispatch result pairs that entry with the execution outcome. Most are closed sets of cases with
 * private constructors: a factory picks the case and fills just the payload that belongs to it,
 * and the rest keeps its default. Equality compares case and payload, unused parts included, which
 * works because those defaults are the same for equal cases.
 */
#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Document/ShowSettings.hpp"
#include "QRVNShowCore/Timing/MonotonicInstant.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNShowCore {

// The live command intake's vocabulary: what came in, from where, what it aimed at, why it was
// refused and what it did.

enum class ShowCommandSourceKind { operatorUI, keyboard, clicker, midi, osc, pad, automation };

// The names follow the order of the enumerators, seven for seven. A new kind needs its name at the
// same position and a larger array.
template <> struct EnumCases<ShowCommandSourceKind> {
    static constexpr std::string_view typeName = "ShowCommandSourceKind";
    static constexpr std::array<std::string_view, 7> names = {"operatorUI", "keyboard", "clicker", "midi",
                                                              "osc",        "pad",      "automation"};
};

// The field order matters: operatorUI and decode both fill this aggregate by position.
struct ShowCommandSource {
    ShowCommandSourceKind kind = ShowCommandSourceKind::operatorUI;
    std::optional<std::string> deviceIdentity;
    std::optional<std::string> controlIdentifier;

    // Only the control is named; the device stays empty for the operator's own interface.
    static ShowCommandSource operatorUI(std::string controlIdentifier) {
        return ShowCommandSource{ShowCommandSourceKind::operatorUI, std::nullopt, std::move(controlIdentifier)};
    }

    friend bool operator==(const ShowCommandSource&, const ShowCommandSource&) = default;

    // "kind" always; the texts only when present, and missing or null when read.
    void encode(Encoder& encoder) const;
    // "kind" is required, while either text may be missing.
    static ShowCommandSource decode(const Decoder& decoder);
};

// What is asked for, as a plain value: building one neither checks nor runs anything. Whether the
// id exists or the show is held is decided by the router when the command arrives.
class ShowCommand {
public:
    enum class Case { fireCue, clearDestination, stopExecution, allStop, go, hold, resume, clearCurrentCue };

    static ShowCommand fireCue(const QRVNSupport::UUID& cueID) { return ShowCommand(Case::fireCue, cueID); }
    static ShowCommand clearDestination(const QRVNSupport::UUID& id) { return ShowCommand(Case::clearDestination, id); }
    static ShowCommand stopExecution(const QRVNSupport::UUID& id) { return ShowCommand(Case::stopExecution, id); }
    // allStop(false) is a valid value as well. The router refuses it with
    // allStopConfirmationRequired and records it in the history like other refused commands.
    static ShowCommand allStop(bool confirmed) { return ShowCommand(Case::allStop, {}, confirmed); }
    static ShowCommand go() { return ShowCommand(Case::go); }
    static ShowCommand hold() { return ShowCommand(Case::hold); }
    static ShowCommand resume() { return ShowCommand(Case::resume); }
    static ShowCommand clearCurrentCue() { return ShowCommand(Case::clearCurrentCue); }

    Case commandCase() const { return case_; }
    // The cue, destination or execution of the first three cases.
    const QRVNSupport::UUID& id() const { return id_; }
    // False for commands other than an all-stop, where it has no meaning.
    bool confirmed() const { return confirmed_; }

    friend bool operator==(const ShowCommand&, const ShowCommand&) = default;

private:
    // The defaults let cases without a payload pass just their case, and keep the unused members
    // equal for the defaulted comparison.
    explicit ShowCommand(Case commandCase, QRVNSupport::UUID id = {}, bool confirmed = false)
        : case_(commandCase), id_(id), confirmed_(confirmed) {}
    Case case_;
    QRVNSupport::UUID id_;
    bool confirmed_;
};

// What a command aimed at when it arrived, as kept in the history. It can differ from the
// command's own payload: a GO carries no id, yet its target is the cue that was next at that
// moment.
class ShowCommandTarget {
public:
    enum class Case { cue, execution, destination, showProgression, allActiveCues, unavailable };

    static ShowCommandTarget cue(const QRVNSupport::UUID& id) { return ShowCommandTarget(Case::cue, id); }
    static ShowCommandTarget execution(const QRVNSupport::UUID& id) { return ShowCommandTarget(Case::execution, id); }
    static ShowCommandTarget destination(const QRVNSupport::UUID& id) { return ShowCommandTarget(Case::destination, id); }
    static ShowCommandTarget showProgression() { return ShowCommandTarget(Case::showProgression); }
    static ShowCommandTarget allActiveCues() { return ShowCommandTarget(Case::allActiveCues); }
    // For a GO without a next cue, or a clear without a current cue.
    static ShowCommandTarget unavailable() { return ShowCommandTarget(Case::unavailable); }

    Case targetCase() const { return case_; }
    // Set for cue, execution and destination; a default UUID in the other cases, so look at
    // targetCase() first.
    const QRVNSupport::UUID& id() const { return id_; }

    friend bool operator==(const ShowCommandTarget&, const ShowCommandTarget&) = default;

private:
    explicit ShowCommandTarget(Case targetCase, QRVNSupport::UUID id = {}) : case_(targetCase), id_(id) {}
    Case case_;
    QRVNSupport::UUID id_;
};

// Why a command was refused: a value in the history, and an error where carrying a command out
// finds it no longer possible. what() is the case name with its payload.
class ShowCommandRejection : public std::exception {
public:
    // The order is tied to the table of names in the constructor, which is indexed by these
    // values. Change both together.
    enum class Case {
        goUnavailable,
        repeatLockout,
        cueNotFound,
        cueUnavailable,
        destinationNotFound,
        destinationClearUnavailable,
        executionNotFound,
        missingNext,
        alreadyHeld,
        notHeld,
        noCurrentCue,
        allStopConfirmationRequired,
    };

    static ShowCommandRejection goUnavailable(std::string reason);
    // `until` is the first instant at which the lockout no longer refuses a GO, not the last
    // refused one.
    static ShowCommandRejection repeatLockout(MonotonicInstant until);
    static ShowCommandRejection cueNotFound(const QRVNSupport::UUID& cueID);
    static ShowCommandRejection cueUnavailable(const QRVNSupport::UUID& cueID, std::string reason);
    static ShowCommandRejection destinationNotFound(const QRVNSupport::UUID& id);
    static ShowCommandRejection destinationClearUnavailable(const QRVNSupport::UUID& id);
    static ShowCommandRejection executionNotFound(const QRVNSupport::UUID& id);
    static ShowCommandRejection missingNext() { return ShowCommandRejection(Case::missingNext); }
    static ShowCommandRejection alreadyHeld() { return ShowCommandRejection(Case::alreadyHeld); }
    static ShowCommandRejection notHeld() { return ShowCommandRejection(Case::notHeld); }
    static ShowCommandRejection noCurrentCue() { return ShowCommandRejection(Case::noCurrentCue); }
    static ShowCommandRejection allStopConfirmationRequired() {
        return ShowCommandRejection(Case::allStopConfirmationRequired);
    }

    Case rejectionCase() const { return case_; }
    // Set for the two cue cases, the two destination cases and executionNotFound; a default UUID
    // otherwise.
    const QRVNSupport::UUID& id() const { return id_; }
    // The text given to goUnavailable or cueUnavailable; empty for the other cases.
    const std::string& reason() const { return reason_; }
    // Meaningful for repeatLockout only.
    MonotonicInstant until() const { return until_; }
    // The sentence the operator sees.
    std::string operatorDescription() const;

    // Written out because std::exception has no equality, so a defaulted operator would be
    // deleted. rendering_ is left out, as it follows from the four members compared.
    friend bool operator==(const ShowCommandRejection& a, const ShowCommandRejection& b) {
        return a.case_ == b.case_ && a.id_ == b.id_ && a.reason_ == b.reason_ && a.until_ == b.until_;
    }
    friend std::ostream& operator<<(std::ostream& stream, const ShowCommandRejection& rejection) {
        return stream << rejection.what();
    }
    // The pointer belongs to this object's stored string: copy the text if it must outlive the
    // rejection.
    const char* what() const noexcept override { return rendering_.c_str(); }

private:
    explicit ShowCommandRejection(Case rejectionCase, QRVNSupport::UUID id = {}, std::string reason = {},
                                  MonotonicInstant until = {});
    Case case_;
    QRVNSupport::UUID id_;
    std::string reason_;
    MonotonicInstant until_;
    std::string rendering_;
};

// Accepted, or rejected with its reason.
struct ShowCommandDisposition {
    // Empty means accepted. With no separate flag, the answer and its reason can't contradict each
    // other.
    std::optional<ShowCommandRejection> rejection;

    static ShowCommandDisposition accepted() { return {}; }
    static ShowCommandDisposition rejected(ShowCommandRejection reason) { return {std::move(reason)}; }
    bool isAccepted() const { return !rejection; }

    friend bool operator==(const ShowCommandDisposition&, const ShowCommandDisposition&) = default;
};

// One command as it was received and judged. It is complete before the command is carried out and
// holds no outcome, so an accepted entry alone doesn't tell whether the command succeeded.
struct ShowCommandHistoryEntry {
    QRVNSupport::UUID id;
    ShowCommand command;
    ShowCommandSource source;
    // The same clock reading that the lockout check used, so an entry and its repeatLockout end
    // can be compared directly.
    MonotonicInstant receivedAt;
    // Resolved before the command is carried out, so for a GO it names the cue that was next on
    // arrival.
    ShowCommandTarget intendedTarget;
    ShowCommandDisposition disposition;

    friend bool operator==(const ShowCommandHistoryEntry&, const ShowCommandHistoryEntry&) = default;
};

// What a command that was carried out did. Each case uses at most one payload: fired the list of
// cues, stopped the count, and the three single clears and stops the id.
class ShowCommandEffect {
public:
    enum class Case { fired, clearedCurrentCue, clearedDestination, stoppedExecution, stopped, held, resumed };

    // A list because one GO can report several cues; firing a single cue passes a list of one.
    static ShowCommandEffect fired(std::vector<QRVNSupport::UUID> cueIDs) {
        ShowCommandEffect effect(Case::fired);
        effect.cueIDs_ = std::move(cueIDs);
        return effect;
    }
    static ShowCommandEffect clearedCurrentCue(const QRVNSupport::UUID& id) { return ShowCommandEffect(Case::clearedCurrentCue, id); }
    static ShowCommandEffect clearedDestination(const QRVNSupport::UUID& id) { return ShowCommandEffect(Case::clearedDestination, id); }
    static ShowCommandEffect stoppedExecution(const QRVNSupport::UUID& id) { return ShowCommandEffect(Case::stoppedExecution, id); }
    // Set after construction, because the private constructor takes just a case and an id.
    static ShowCommandEffect stopped(std::int64_t count) {
        ShowCommandEffect effect(Case::stopped);
        effect.count_ = count;
        return effect;
    }
    static ShowCommandEffect held() { return ShowCommandEffect(Case::held); }
    static ShowCommandEffect resumed() { return ShowCommandEffect(Case::resumed); }

    Case effectCase() const { return case_; }
    const std::vector<QRVNSupport::UUID>& cueIDs() const { return cueIDs_; }
    const QRVNSupport::UUID& id() const { return id_; }
    std::int64_t count() const { return count_; }

    friend bool operator==(const ShowCommandEffect&, const ShowCommandEffect&) = default;

private:
    explicit ShowCommandEffect(Case effectCase, QRVNSupport::UUID id = {}) : case_(effectCase), id_(id) {}
    Case case_;
    std::vector<QRVNSupport::UUID> cueIDs_;
    QRVNSupport::UUID id_;
    std::int64_t count_ = 0;
};

// How carrying out ended: completed has an effect, failed has a text, and notExecuted has neither
// and stands for a rejected command.
class ShowCommandExecutionOutcome {
public:
    enum class Case { completed, failed, notExecuted };

    static ShowCommandExecutionOutcome completed(ShowCommandEffect effect) {
        return ShowCommandExecutionOutcome(Case::completed, std::move(effect), {});
    }
    static ShowCommandExecutionOutcome failed(std::string text) {
        return ShowCommandExecutionOutcome(Case::failed, std::nullopt, std::move(text));
    }
    static ShowCommandExecutionOutcome notExecuted() { return ShowCommandExecutionOutcome(Case::notExecuted, std::nullopt, {}); }

    Case outcomeCase() const { return case_; }
    // Present for completed only, so check it before dereferencing.
    const std::optional<ShowCommandEffect>& effect() const { return effect_; }
    // The rendered error of a failed command; empty otherwise.
    const std::string& text() const { return text_; }

    friend bool operator==(const ShowCommandExecutionOutcome&, const ShowCommandExecutionOutcome&) = default;

private:
    ShowCommandExecutionOutcome(Case outcomeCase, std::optional<ShowCommandEffect> effect, std::string text)
        : case_(outcomeCase), effect_(std::move(effect)), text_(std::move(text)) {}
    Case case_;
    std::optional<ShowCommandEffect> effect_;
    std::string text_;
};

// The two parts answer different questions. A rejected entry comes with notExecuted; an accepted
// one comes with completed or failed, because a command can pass the checks and still fail while
// it runs.
struct ShowCommandDispatchResult {
    ShowCommandHistoryEntry historyEntry;
    ShowCommandExecutionOutcome executionOutcome;

    friend bool operator==(const ShowCommandDispatchResult&, const ShowCommandDispatchResult&) = default;
};

// Thrown by GoRepeatLockout for a value out of range, with the refused number kept: 50 renders as
// "invalidGoRepeatLockout(50)".
class ShowCommandRouterConfigurationError : public std::exception {
public:
    static ShowCommandRouterConfigurationError invalidGoRepeatLockout(std::int64_t milliseconds) {
        return ShowCommandRouterConfigurationError(milliseconds);
    }
    std::int64_t milliseconds() const { return milliseconds_; }
    friend bool operator==(const ShowCommandRouterConfigurationError& a, const ShowCommandRouterConfigurationError& b) {
        return a.milliseconds_ == b.milliseconds_;
    }
    const char* what() const noexcept override { return rendering_.c_str(); }

private:
    explicit ShowCommandRouterConfigurationError(std::int64_t milliseconds)
        : milliseconds_(milliseconds), rendering_("invalidGoRepeatLockout(" + std::to_string(milliseconds) + ")") {}
    std::int64_t milliseconds_;
    std::string rendering_;
};

// How long after an accepted GO a further GO is refused: 100 to 1000 ms, however it is made, so no
// router holds a negative or runaway lockout.
class GoRepeatLockout {
public:
    static constexpr std::int64_t minimumMilliseconds = 100;
    static constexpr std::int64_t maximumMilliseconds = 1000;

    // Throws invalidGoRepeatLockout outside the range.
    explicit GoRepeatLockout(std::int64_t milliseconds);
    // The settings' value under the same check (a value assigned to the field is not checked there).
    explicit GoRepeatLockout(const ShowSettings& settings) : GoRepeatLockout(settings.goRepeatLockoutMilliseconds()) {}
    // 250 lies inside the range, so this doesn't throw.
    static GoRepeatLockout standard() { return GoRepeatLockout(250); }

    std::int64_t milliseconds() const { return milliseconds_; }
    friend bool operator==(const GoRepeatLockout&, const GoRepeatLockout&) = default;

private:
    // No setter exists: a lockout changes only by assignment from another one, which has passed
    // the same check.
    std::int64_t milliseconds_;
};

} // namespace QRVNShowCore
