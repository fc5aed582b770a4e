#pragma once

#include "QRVNShowCore/Timing/MonotonicInstant.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNShowCore {

// What a history entry records; codes as its case name.
enum class ExecutionPhase { accepted, held, running, completed, stopped, failed };

template <> struct EnumCases<ExecutionPhase> {
    static constexpr std::string_view typeName = "ExecutionPhase";
    static constexpr std::array<std::string_view, 6> names = {"accepted",  "held",    "running",
                                                              "completed", "stopped", "failed"};
};

// One line of the scheduler's history, stamped on the scheduler's clock.
struct ExecutionHistoryEntry {
    QRVNSupport::UUID id;
    QRVNSupport::UUID executionID;
    QRVNSupport::UUID cueID;
    std::string cueTitle;
    ExecutionPhase phase = ExecutionPhase::accepted;
    MonotonicInstant timestamp;
    std::optional<std::string> detail;

    friend bool operator==(const ExecutionHistoryEntry&, const ExecutionHistoryEntry&) = default;
};

} // namespace QRVNShowCore
