#pragma once

#include "QRVNShowCore/Control/ControlTarget.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNSupport/UUID.hpp"

#include <string>
#include <vector>

namespace QRVNShowCore {

// One on-screen pad. The show core carries `order` but never sorts by it.
struct ControlPadSlot {
    QRVNSupport::UUID id;
    std::string title;
    SortRank order;
    ControlTarget target;

    friend bool operator==(const ControlPadSlot& a, const ControlPadSlot& b);

    void encode(Encoder& encoder) const;
    static ControlPadSlot decode(const Decoder& decoder);
};

// A page of pads; slots keep the order they were made or read in.
struct ControlPadPage {
    QRVNSupport::UUID id;
    std::string title;
    SortRank order;
    bool isFavoritesEmergency = false;
    std::vector<ControlPadSlot> slots;

    friend bool operator==(const ControlPadPage& a, const ControlPadPage& b);

    void encode(Encoder& encoder) const;
    static ControlPadPage decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
