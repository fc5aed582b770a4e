#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace QRVNShowCore {

// The input phase a momentary binding fires on.
enum class ControlTriggerPhase { began, changed, ended };

template <> struct EnumCases<ControlTriggerPhase> {
    static constexpr std::string_view typeName = "ControlTriggerPhase";
    static constexpr std::array<std::string_view, 3> names = {"began", "changed", "ended"};
};

// How a binding reads its input.
struct ControlBindingBehavior {
    enum class Case { momentary, toggle, velocity, continuous };

    Case behaviorCase = Case::momentary;
    // Meaningful for momentary only.
    ControlTriggerPhase trigger = ControlTriggerPhase::began;
    // Meaningful for velocity only; any byte, no narrower bound.
    std::uint8_t minimum = 0;

    static ControlBindingBehavior momentary(ControlTriggerPhase trigger = ControlTriggerPhase::began) {
        return {Case::momentary, trigger, 0};
    }
    static ControlBindingBehavior toggle() { return {Case::toggle, ControlTriggerPhase::began, 0}; }
    static ControlBindingBehavior velocity(std::uint8_t minimum) {
        return {Case::velocity, ControlTriggerPhase::began, minimum};
    }
    static ControlBindingBehavior continuous() { return {Case::continuous, ControlTriggerPhase::began, 0}; }

    // Same case, and the same payload for momentary and velocity.
    friend bool operator==(const ControlBindingBehavior& a, const ControlBindingBehavior& b);

    void encode(Encoder& encoder) const;
    static ControlBindingBehavior decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
