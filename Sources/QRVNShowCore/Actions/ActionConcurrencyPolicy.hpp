#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <string_view>

namespace QRVNShowCore {

// How a new action meets one still running on the same target; codes as its case name.
enum class ActionConcurrencyPolicy { replace, mix, queue, ignoreIfRunning, restart, toggle, allowMultipleInstances };

template <> struct EnumCases<ActionConcurrencyPolicy> {
    static constexpr std::string_view typeName = "ActionConcurrencyPolicy";
    static constexpr std::array<std::string_view, 7> names = {
        "replace", "mix", "queue", "ignoreIfRunning", "restart", "toggle", "allowMultipleInstances"};
};

} // namespace QRVNShowCore
