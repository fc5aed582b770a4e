#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <string_view>

namespace QRVNShowCore {

// Where one timer of the timer runtime stands. Coded as the case name.
enum class ShowTimerPhase { stopped, running, paused, completed };

template <> struct EnumCases<ShowTimerPhase> {
    static constexpr std::string_view typeName = "ShowTimerPhase";
    static constexpr std::array<std::string_view, 4> names = {"stopped", "running", "paused", "completed"};
};

} // namespace QRVNShowCore
