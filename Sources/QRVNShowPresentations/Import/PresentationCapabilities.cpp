/*
 * Writes a capability state as its case name, with the payload under the label that fits the kind.
 */
#include "QRVNShowPresentations/Import/PresentationCapabilities.hpp"

namespace QRVNShowPresentations {

std::string PresentationCapabilityState::text() const {
    switch (kind_) {
    case Kind::requiresAutomationPermission:
        return "requiresAutomationPermission(applicationName: \"" + payload_ + "\")";
    case Kind::unavailable:
        return "unavailable(reason: \"" + payload_ + "\")";
    case Kind::ready:
        return "ready";
    }
    // Reached only by a value outside the enum.
    return "ready";
}

} // namespace QRVNShowPresentations
