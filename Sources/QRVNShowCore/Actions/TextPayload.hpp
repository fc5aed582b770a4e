#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Media/VisualPlacement.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNShowCore {

enum class TextAlignment { leading, center, trailing };

template <> struct EnumCases<TextAlignment> {
    static constexpr std::string_view typeName = "TextAlignment";
    static constexpr std::array<std::string_view, 3> names = {"leading", "center", "trailing"};
};

// A line of text put on a destination. Colours and the font name are stored unchanged, never checked.
struct TextPayload {
    static constexpr double minimumFontSize = 1;
    static constexpr double maximumFontSize = 512;

    std::string text;
    std::string fontName;
    double fontSize = 0;
    std::string foregroundHex;
    std::optional<std::string> backgroundHex;
    TextAlignment alignment = TextAlignment::leading;
    VisualPlacement placement;
    std::optional<QRVNSupport::UUID> transitionID;

    // The stored-document rule: the text is not empty (spaces count), then the font size is finite
    // and within 1...512.
    bool hasValidContent() const;

    friend bool operator==(const TextPayload&, const TextPayload&) = default;

    void encode(Encoder& encoder) const;
    static TextPayload decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
