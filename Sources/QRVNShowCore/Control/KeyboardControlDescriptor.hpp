#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <set>
#include <string>
#include <string_view>

namespace QRVNShowCore {

enum class ControlModifier { command, option, control, shift, function };

template <> struct EnumCases<ControlModifier> {
    static constexpr std::string_view typeName = "ControlModifier";
    static constexpr std::array<std::string_view, 5> names = {"command", "option", "control", "shift",
                                                              "function"};
};

// A key of the computer keyboard held with modifier keys.
struct KeyboardControlDescriptor {
    // Trimmed and lower-cased by make() and by reading; never empty once made.
    std::string key;
    std::set<ControlModifier> modifiers;

    // Trims and lower-cases the key; throws ControlModelError::emptyKeyboardKey when nothing is left.
    static KeyboardControlDescriptor make(std::string_view key, std::set<ControlModifier> modifiers);

    friend bool operator==(const KeyboardControlDescriptor& a, const KeyboardControlDescriptor& b);

    void encode(Encoder& encoder) const;
    // Reads every key, then normalises and checks as make() does; a failed check is the
    // ControlModelError itself, not a decoding error.
    static KeyboardControlDescriptor decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
