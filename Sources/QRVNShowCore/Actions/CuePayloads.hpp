#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNShowCore {

// Stops another cue, fading it out over `fade` (zero stops at once).
struct StopCuePayload {
    QRVNSupport::UUID targetCueID;
    DurationValue fade;

    friend bool operator==(const StopCuePayload&, const StopCuePayload&) = default;

    void encode(Encoder& encoder) const;
    static StopCuePayload decode(const Decoder& decoder);
};

// The shape of a fade; codes as its case name.
enum class FadeCurve { linear, easeIn, easeOut, sCurve };

template <> struct EnumCases<FadeCurve> {
    static constexpr std::string_view typeName = "FadeCurve";
    static constexpr std::array<std::string_view, 4> names = {"linear", "easeIn", "easeOut", "sCurve"};
};

// Fades another cue to a level.
struct FadeCuePayload {
    QRVNSupport::UUID targetCueID;
    double level = 0;                 // 0 to 1
    DurationValue duration;
    std::optional<FadeCurve> curve;   // none: no curve was chosen

    FadeCuePayload() = default;
    // Clamps the level into 0...1; a level that is not a number becomes 0. Reading JSON keeps the
    // stored level as written.
    FadeCuePayload(const QRVNSupport::UUID& targetCueID, double level, DurationValue duration,
                   std::optional<FadeCurve> curve = std::nullopt);

    friend bool operator==(const FadeCuePayload&, const FadeCuePayload&) = default;

    void encode(Encoder& encoder) const;
    static FadeCuePayload decode(const Decoder& decoder);
};

// One OSC message to send, with an optional numeric argument.
struct OSCOutPayload {
    std::string host;
    std::uint16_t port = 0;
    std::string path;
    std::optional<double> value;

    friend bool operator==(const OSCOutPayload&, const OSCOutPayload&) = default;

    void encode(Encoder& encoder) const;
    // A port outside 0...65535 is refused.
    static OSCOutPayload decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
