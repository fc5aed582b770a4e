#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace QRVNShowCore {

// How a picture fills its frame.
enum class VisualScalingMode { fit, fill, stretch, original };

template <> struct EnumCases<VisualScalingMode> {
    static constexpr std::string_view typeName = "VisualScalingMode";
    static constexpr std::array<std::string_view, 4> names = {"fit", "fill", "stretch", "original"};
};

// Insets cut from the picture's edges, each a fraction of the picture's size in that direction.
struct VisualCrop {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    static constexpr VisualCrop none() { return VisualCrop{}; }

    friend bool operator==(const VisualCrop&, const VisualCrop&) = default;

    void encode(Encoder& encoder) const;
    static VisualCrop decode(const Decoder& decoder);
};

// A frame normalised to the destination's canvas (1.0 is the canvas's full width or height).
struct VisualPlacement {
    static constexpr double positionLimit = 2;
    static constexpr double sizeLimit = 2;

    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
    VisualScalingMode scaling = VisualScalingMode::fit;
    VisualCrop crop;
    double opacity = 1;
    // Absent means no rotation; no range.
    std::optional<double> rotationDegrees;

    static constexpr VisualPlacement fullFrame() { return VisualPlacement{}; }

    // The stored-document rule: every number but the rotation finite; x and y within -2...2; width
    // and height above 0 and at most 2; each inset within 0...1 and opposite insets summing below 1;
    // opacity within 0...1.
    bool isWithinLimits() const;

    friend bool operator==(const VisualPlacement&, const VisualPlacement&) = default;

    void encode(Encoder& encoder) const;
    static VisualPlacement decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
