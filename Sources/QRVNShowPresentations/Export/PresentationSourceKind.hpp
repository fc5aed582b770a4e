#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace QRVNShowPresentations {

// What a deck file is: a PDF, read as it is, or a deck that its presentation application first
// exports to a PDF.
enum class PresentationSourceKind { pdf, keynote, powerPoint };

inline constexpr std::array<PresentationSourceKind, 3> allPresentationSourceKinds = {
    PresentationSourceKind::pdf, PresentationSourceKind::keynote, PresentationSourceKind::powerPoint};

// "pdf", "keynote", "powerPoint".
std::string_view rawValue(PresentationSourceKind kind);
// No value for any other text (case counts).
std::optional<PresentationSourceKind> presentationSourceKind(std::string_view rawValue);

} // namespace QRVNShowPresentations
