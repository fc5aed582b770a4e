#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

namespace QRVNShowCore {

// Lowers one bus while another is active. Stores what it is given; reading checks no range.
struct AudioDuckingRule {
    static constexpr double maximumReductionDecibels = 60;

    QRVNSupport::UUID id;
    QRVNSupport::UUID triggerBusID;
    QRVNSupport::UUID affectedBusID;
    // A positive amount of decibels.
    double reductionDecibels = 0;
    DurationValue attack;
    DurationValue release;
    bool isEnabled = true;

    // The stored-document rules, each on its own: the two buses differ; the reduction is finite
    // and within 0...60 dB.
    bool hasDistinctBuses() const { return triggerBusID != affectedBusID; }
    bool hasValidReduction() const;

    friend bool operator==(const AudioDuckingRule&, const AudioDuckingRule&) = default;

    void encode(Encoder& encoder) const;
    static AudioDuckingRule decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
