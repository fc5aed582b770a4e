/*
 * Carries one refusal as a case plus an id, seconds and a phase. The named factories are the way
 * in: each fills the fields its case uses, gives the others neutral values and calls the private
 * constructor, which also renders the text that what() and the stream operator give out. Look at
 * errorCase() before reading a payload, since unused fields hold fillers.
 */
#pragma once

#include "QRVNShowCore/Timers/ShowTimerPhase.hpp"
#include "QRVNSupport/UUID.hpp"

#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace QRVNShowCore {

// The timer runtime's refusals. No sentences of their own: what() is the case name with its payload.
class ShowTimerRuntimeError : public std::exception {
public:
    // The values index the name table in the constructor, so a new case needs a name at the same
    // position and a branch in the switch there.
    enum class Case {
        unknownTimer,
        duplicateTimer,
        invalidAdjustment,
        valueOutOfRange,
        invalidOperation,
        activeDefinitionReplacement,
    };

    static ShowTimerRuntimeError unknownTimer(const QRVNSupport::UUID& timerID) {
        return ShowTimerRuntimeError(Case::unknownTimer, timerID, 0, std::nullopt);
    }
    static ShowTimerRuntimeError duplicateTimer(const QRVNSupport::UUID& timerID) {
        return ShowTimerRuntimeError(Case::duplicateTimer, timerID, 0, std::nullopt);
    }
    // No timer is named here, so timerID() gives a default-constructed UUID.
    static ShowTimerRuntimeError invalidAdjustment(double seconds) {
        return ShowTimerRuntimeError(Case::invalidAdjustment, {}, seconds, std::nullopt);
    }
    static ShowTimerRuntimeError valueOutOfRange(double seconds) {
        return ShowTimerRuntimeError(Case::valueOutOfRange, {}, seconds, std::nullopt);
    }
    static ShowTimerRuntimeError invalidOperation(const QRVNSupport::UUID& timerID, ShowTimerPhase phase) {
        return ShowTimerRuntimeError(Case::invalidOperation, timerID, 0, phase);
    }
    static ShowTimerRuntimeError activeDefinitionReplacement(const QRVNSupport::UUID& timerID, ShowTimerPhase phase) {
        return ShowTimerRuntimeError(Case::activeDefinitionReplacement, timerID, 0, phase);
    }

    Case errorCase() const { return case_; }
    const QRVNSupport::UUID& timerID() const { return timerID_; }
    // Zero for the cases that carry no seconds.
    double seconds() const { return seconds_; }
    const std::optional<ShowTimerPhase>& phase() const { return phase_; }

    // Seconds compare as numbers, except that two NaN payloads count as equal.
    friend bool operator==(const ShowTimerRuntimeError& a, const ShowTimerRuntimeError& b);
    friend std::ostream& operator<<(std::ostream& stream, const ShowTimerRuntimeError& error) {
        return stream << error.what();
    }
    // Points into the error's own string, so the pointer must not be used after this object is
    // gone.
    const char* what() const noexcept override { return rendering_.c_str(); }

private:
    ShowTimerRuntimeError(Case errorCase, QRVNSupport::UUID timerID, double seconds,
                          std::optional<ShowTimerPhase> phase);

    Case case_;
    QRVNSupport::UUID timerID_;
    double seconds_;
    std::optional<ShowTimerPhase> phase_;
    std::string rendering_;
};

} // namespace QRVNShowCore
