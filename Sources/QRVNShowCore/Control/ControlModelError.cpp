/*
 * Turns the kind of a refused control source into a fixed log name. what() returns string
 * literals, so it allocates nothing, and the refused value or path is not part of the text.
 */
#include "QRVNShowCore/Control/ControlModelError.hpp"

namespace QRVNShowCore {

const char* ControlModelError::what() const noexcept {
    switch (kind_) {
    case Kind::invalidMIDIChannel:
        return "ControlModelError.invalidMIDIChannel";
    case Kind::invalidMIDIData:
        return "ControlModelError.invalidMIDIData";
    case Kind::invalidOSCPath:
        return "ControlModelError.invalidOSCPath";
    case Kind::emptyKeyboardKey:
        return "ControlModelError.emptyKeyboardKey";
    case Kind::emptyPersistentDeviceIdentity:
        return "ControlModelError.emptyPersistentDeviceIdentity";
    }
    return "ControlModelError";
}

} // namespace QRVNShowCore
