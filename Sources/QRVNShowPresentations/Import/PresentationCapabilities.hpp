#pragma once

#include "QRVNShowPresentations/Export/PresentationSourceKind.hpp"

#include <string>

namespace QRVNShowPresentations {

// Whether a kind of deck can be imported here.
class PresentationCapabilityState {
public:
    enum class Kind { requiresAutomationPermission, unavailable, ready };

    // The application is installed; an import drives it.
    static PresentationCapabilityState requiresAutomationPermission(std::string applicationName) {
        return PresentationCapabilityState(Kind::requiresAutomationPermission, std::move(applicationName));
    }
    // The import cannot be tried; the reason is a sentence.
    static PresentationCapabilityState unavailable(std::string reason) {
        return PresentationCapabilityState(Kind::unavailable, std::move(reason));
    }
    static PresentationCapabilityState ready() { return PresentationCapabilityState(Kind::ready, {}); }

    Kind kind() const { return kind_; }
    // The application's name or the reason; empty for ready.
    const std::string& payload() const { return payload_; }

    // ready, requiresAutomationPermission(applicationName: "LibreOffice"), unavailable(reason: "...").
    std::string text() const;

    friend bool operator==(const PresentationCapabilityState&, const PresentationCapabilityState&) = default;

private:
    PresentationCapabilityState(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

struct PresentationCapabilities {
    PresentationCapabilityState pdf = PresentationCapabilityState::ready();
    PresentationCapabilityState keynote = PresentationCapabilityState::ready();
    PresentationCapabilityState powerPoint = PresentationCapabilityState::ready();

    const PresentationCapabilityState& operator[](PresentationSourceKind kind) const {
        return kind == PresentationSourceKind::pdf ? pdf : kind == PresentationSourceKind::keynote ? keynote : powerPoint;
    }

    friend bool operator==(const PresentationCapabilities&, const PresentationCapabilities&) = default;
};

} // namespace QRVNShowPresentations
