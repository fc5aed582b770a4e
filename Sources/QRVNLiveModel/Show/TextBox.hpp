#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

// One block of text on a made slide. Geometry is in fractions of a 1920 by 1080 slide from its
// top-left corner; the font size is in points of that slide.
struct TextBox {
    enum class Align { left, center, right };

    QRVNSupport::UUID id;
    std::string text;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::optional<std::string> font; // absent: the system font
    double size = 8;
    bool bold = false;
    std::optional<std::int64_t> color; // 0xRRGGBB; absent: the slide maker's default ink
    Align align = Align::left;
    bool bullets = false;

    TextBox() = default;
    // Stores the font size limited to 8…400 and every other field as given, except that a position
    // that is not finite becomes 0 and an extent that is not finite the smallest that clamped() allows.
    TextBox(QRVNSupport::UUID id, std::string text, double x, double y, double width, double height,
            std::optional<std::string> font, double size, bool bold, std::optional<std::int64_t> color,
            Align align, bool bullets);

    static constexpr double minimumSize = 8;
    static constexpr double maximumSize = 400;

    // A copy inside the editor's limits; never yields a number that is not finite.
    TextBox clamped() const;
    // Each field still at the old baseline's value takes the new baseline's value.
    TextBox mergingDefaults(const TextBox& oldBaseline, const TextBox& newBaseline) const;

    // Read as stored: no clamping.
    static TextBox readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;

    friend bool operator==(const TextBox&, const TextBox&) = default;
};

template <> struct RawEnum<TextBox::Align> {
    static constexpr std::string_view typeName = "TextBox.Align";
    static constexpr std::array<std::string_view, 3> rawValues{"left", "center", "right"};
};

} // namespace QRVNLiveModel
