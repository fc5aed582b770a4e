#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <string>
#include <vector>

namespace QRVNShowCore {

// One destination's adjustment while a look is in force.
struct DestinationLookRule {
    QRVNSupport::UUID id;
    QRVNSupport::UUID destinationID;
    // Colour text, stored unchanged and never checked.
    std::string backgroundHex;
    // Layers of that destination to hide; order kept, repeats allowed.
    std::vector<QRVNSupport::UUID> hiddenLayerIDs;

    friend bool operator==(const DestinationLookRule&, const DestinationLookRule&) = default;

    void encode(Encoder& encoder) const;
    static DestinationLookRule decode(const Decoder& decoder);
};

// A named set of per-destination adjustments; every key is required when read.
struct ShowLook {
    QRVNSupport::UUID id;
    std::string name;
    std::vector<DestinationLookRule> rules;

    friend bool operator==(const ShowLook&, const ShowLook&) = default;

    void encode(Encoder& encoder) const;
    static ShowLook decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
