#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <string>
#include <string_view>

namespace QRVNShowCore {

enum class NativeTextWeight { regular, medium, semibold, bold };

template <> struct EnumCases<NativeTextWeight> {
    static constexpr std::string_view typeName = "NativeTextWeight";
    static constexpr std::array<std::string_view, 4> names = {"regular", "medium", "semibold", "bold"};
};

enum class NativeTextAlignment { leading, center, trailing };

template <> struct EnumCases<NativeTextAlignment> {
    static constexpr std::string_view typeName = "NativeTextAlignment";
    static constexpr std::array<std::string_view, 3> names = {"leading", "center", "trailing"};
};

enum class NativeTextListStyle { none, bullets, numbered };

template <> struct EnumCases<NativeTextListStyle> {
    static constexpr std::string_view typeName = "NativeTextListStyle";
    static constexpr std::array<std::string_view, 3> names = {"none", "bullets", "numbered"};
};

enum class NativeTextOverflowBehavior { autoFit, warn, clip };

template <> struct EnumCases<NativeTextOverflowBehavior> {
    static constexpr std::string_view typeName = "NativeTextOverflowBehavior";
    static constexpr std::array<std::string_view, 3> names = {"autoFit", "warn", "clip"};
};

// A text box of a native slide, in canvas units with the origin at the top-left corner.
struct NativeSlideText {
    static constexpr double minimumFontSize = 1;
    static constexpr double maximumFontSize = 512;
    static constexpr double minimumLineSpacing = 0.5;
    static constexpr double maximumLineSpacing = 4;

    QRVNSupport::UUID id;
    // Each line feed starts a new line and paragraph.
    std::string text;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string fontName;
    double fontSize = 0;
    std::string foregroundHex;
    NativeTextWeight weight = NativeTextWeight::regular;
    NativeTextAlignment alignment = NativeTextAlignment::leading;
    // A multiple of the font's normal line height.
    double lineSpacing = 1;
    NativeTextListStyle listStyle = NativeTextListStyle::none;
    // A missing key reads as warn, not the first case.
    NativeTextOverflowBehavior overflowBehavior = NativeTextOverflowBehavior::warn;

    // The stored-document rule, checked in order: text and font name not empty (spaces count);
    // font size finite within 1...512; line spacing finite within 0.5...4; the frame finite with a
    // width and height above 0.
    bool hasValidValues() const;

    friend bool operator==(const NativeSlideText&, const NativeSlideText&) = default;

    void encode(Encoder& encoder) const;
    static NativeSlideText decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
