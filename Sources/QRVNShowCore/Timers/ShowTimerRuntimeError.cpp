/*
 * Turns a case and its payload into the error's text once, at construction, and compares two
 * errors by case and payload. The text is the case name followed by the id, the seconds, or the id
 * with the phase, whichever that case carries.
 */
#include "QRVNShowCore/Timers/ShowTimerRuntimeError.hpp"

#include "QRVNSupport/NumberText.hpp"

#include <cmath>

namespace QRVNShowCore {

ShowTimerRuntimeError::ShowTimerRuntimeError(Case errorCase, QRVNSupport::UUID timerID, double seconds,
                                             std::optional<ShowTimerPhase> phase)
    : case_(errorCase), timerID_(timerID), seconds_(seconds), phase_(phase) {
    // Indexed by the enum value, so the names keep the order of Case.
    static constexpr const char* names[] = {"unknownTimer",    "duplicateTimer",   "invalidAdjustment",
                                            "valueOutOfRange", "invalidOperation", "activeDefinitionReplacement"};
    rendering_ = names[static_cast<int>(case_)];
    switch (case_) {
    case Case::unknownTimer:
    case Case::duplicateTimer: rendering_ += "(" + timerID_.string() + ")"; break;
    case Case::invalidAdjustment:
    case Case::valueOutOfRange: rendering_ += "(" + QRVNSupport::NumberText::shortest(seconds_) + ")"; break;
    case Case::invalidOperation:
    case Case::activeDefinitionReplacement:
        // The phase is dereferenced unchecked; the two factories for these cases both pass one.
        rendering_ += "(timerID: " + timerID_.string() + ", phase: " + std::string(rawValue(*phase_)) + ")";
        break;
    }
}

bool operator==(const ShowTimerRuntimeError& a, const ShowTimerRuntimeError& b) {
    const bool sameSeconds = a.seconds_ == b.seconds_ || (std::isnan(a.seconds_) && std::isnan(b.seconds_));
    return a.case_ == b.case_ && a.timerID_ == b.timerID_ && sameSeconds && a.phase_ == b.phase_;
}

} // namespace QRVNShowCore
