/*
 * Prints an effect as its case name followed by its payload, if it has one.
 */
#include "QRVNShowCore/Timers/ShowTimerCompletionEffect.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

std::ostream& operator<<(std::ostream& stream, const ShowTimerCompletionEffect& effect) {
    switch (effect.case_) {
    case ShowTimerCompletionEffect::Case::changeStyle:
        return stream << "changeStyle(" << effect.timerID_.string() << ", " << effect.id_.string() << ")";
    case ShowTimerCompletionEffect::Case::fireCue:
        return stream << "fireCue(" << effect.timerID_.string() << ", " << effect.id_.string() << ")";
    case ShowTimerCompletionEffect::Case::sendControl:
        // target_ can be dereferenced because sendControl() is the only factory for this case and
        // it fills the target.
        return stream << "sendControl(" << effect.timerID_.string() << ", " << encodeJSON(*effect.target_) << ")";
    case ShowTimerCompletionEffect::Case::none: return stream << "none";
    }
    // Reached only by a value outside the enum, since each case returns above.
    return stream;
}

} // namespace QRVNShowCore
