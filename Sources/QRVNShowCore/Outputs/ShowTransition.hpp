#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <string>
#include <string_view>

namespace QRVNShowCore {

enum class TransitionStyle { cut, dissolve, fadeThroughBlack, slide, push, wipe };

template <> struct EnumCases<TransitionStyle> {
    static constexpr std::string_view typeName = "TransitionStyle";
    static constexpr std::array<std::string_view, 6> names = {"cut",   "dissolve", "fadeThroughBlack",
                                                              "slide", "push",     "wipe"};
};

enum class TransitionDirection { left, right, up, down };

template <> struct EnumCases<TransitionDirection> {
    static constexpr std::string_view typeName = "TransitionDirection";
    static constexpr std::array<std::string_view, 4> names = {"left", "right", "up", "down"};
};

// A named visual transition. Stores what it is given; reading checks no range.
struct ShowTransition {
    static constexpr double maximumDurationSeconds = 10;

    QRVNSupport::UUID id;
    std::string name;
    TransitionStyle style = TransitionStyle::cut;
    DurationValue duration;
    // Stored for every style, including those that do not move.
    TransitionDirection direction = TransitionDirection::left;

    // The stored-document rule: at most 10 seconds, and exactly 0 for a cut.
    bool hasValidDuration() const;

    friend bool operator==(const ShowTransition&, const ShowTransition&) = default;

    void encode(Encoder& encoder) const;
    static ShowTransition decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
