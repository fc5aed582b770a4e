#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <string_view>

namespace QRVNShowCore {

// The operator commands that a control target names and that an OSC command path addresses.
enum class ControlCommandKind { go, hold, resume, toggleHold, clearCurrentCue, clearMain, allStop };

template <> struct EnumCases<ControlCommandKind> {
    static constexpr std::string_view typeName = "ControlCommandKind";
    static constexpr std::array<std::string_view, 7> names = {
        "go", "hold", "resume", "toggleHold", "clearCurrentCue", "clearMain", "allStop"};
};

} // namespace QRVNShowCore
