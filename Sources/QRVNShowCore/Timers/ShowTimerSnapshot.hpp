#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Timers/ShowTimerPhase.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNShowCore {

// What one timer shows now.
struct ShowTimerSnapshot {
    QRVNSupport::UUID timerID;
    ShowTimerPhase phase = ShowTimerPhase::stopped;
    double displaySeconds = 0;
    bool isComplete = false;
    std::optional<QRVNSupport::UUID> styleID;

    friend bool operator==(const ShowTimerSnapshot&, const ShowTimerSnapshot&) = default;
};

// One timer as a host keeps it across a restart of the show.
struct ShowTimerRecoveryState {
    QRVNSupport::UUID timerID;
    ShowTimerPhase phase = ShowTimerPhase::stopped;
    double displaySeconds = 0;
    std::optional<QRVNSupport::UUID> styleID;

    friend bool operator==(const ShowTimerRecoveryState&, const ShowTimerRecoveryState&) = default;

    // "styleID" is left out when absent and may be missing or null when read.
    void encode(Encoder& encoder) const;
    static ShowTimerRecoveryState decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
