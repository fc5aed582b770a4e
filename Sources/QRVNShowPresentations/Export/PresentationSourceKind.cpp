/*
 * Maps each kind of deck to its text and back; the reverse search goes through rawValue, so the
 * two directions can't disagree.
 */
#include "QRVNShowPresentations/Export/PresentationSourceKind.hpp"

namespace QRVNShowPresentations {

std::string_view rawValue(PresentationSourceKind kind) {
    switch (kind) {
    case PresentationSourceKind::pdf:
        return "pdf";
    case PresentationSourceKind::keynote:
        return "keynote";
    case PresentationSourceKind::powerPoint:
        return "powerPoint";
    }
    // Reached only by a value outside the enum.
    return "pdf";
}

std::optional<PresentationSourceKind> presentationSourceKind(std::string_view text) {
    // A kind absent from allPresentationSourceKinds would never be found here.
    for (const auto kind : allPresentationSourceKinds) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace QRVNShowPresentations
