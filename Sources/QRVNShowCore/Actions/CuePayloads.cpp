/*
 * Codes the payloads that stop a cue, fade a cue or send an OSC message, each as a flat object
 * with one key per field. Reading fills a default-built payload field by field, so a fade read
 * from a file does not pass through the clamping constructor.
 */
#include "QRVNShowCore/Actions/CuePayloads.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

void StopCuePayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("targetCueID", targetCueID);
    object.encode("fade", fade);
}

StopCuePayload StopCuePayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    StopCuePayload payload;
    payload.targetCueID = object.decode<QRVNSupport::UUID>("targetCueID");
    payload.fade = object.decode<DurationValue>("fade");
    return payload;
}

// The limits are applied from the inside out: 1.4 passes fmax and is cut to 1.0 by fmin, while
// -0.2 is raised to 0.0. A NaN kept here would also make the payload unequal to itself.
FadeCuePayload::FadeCuePayload(const QRVNSupport::UUID& targetCueID, double level, DurationValue duration,
                               std::optional<FadeCurve> curve)
    : targetCueID(targetCueID), level(std::isnan(level) ? 0.0 : std::fmin(std::fmax(level, 0.0), 1.0)),
      duration(duration), curve(curve) {}

void FadeCuePayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("targetCueID", targetCueID);
    object.encode("level", level);
    object.encode("duration", duration);
    object.encodeIfPresent("curve", curve);
}

FadeCuePayload FadeCuePayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    FadeCuePayload payload;
    payload.targetCueID = object.decode<QRVNSupport::UUID>("targetCueID");
    // Not clamped: a stored 1.5 stays 1.5 and is written back as 1.5, so code using the level
    // can't assume 0 to 1.
    payload.level = object.decode<double>("level");
    payload.duration = object.decode<DurationValue>("duration");
    // A missing curve stays empty instead of becoming linear, so writing the payload again adds no
    // key.
    payload.curve = object.decodeIfPresent<FadeCurve>("curve");
    return payload;
}

void OSCOutPayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("host", host);
    object.encode("port", port);
    object.encode("path", path);
    object.encodeIfPresent("value", value);
}

OSCOutPayload OSCOutPayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    OSCOutPayload payload;
    payload.host = object.decode<std::string>("host");
    // The requested type sets the port's range; there is no separate check, so a wider type would
    // need one.
    payload.port = object.decode<std::uint16_t>("port");
    payload.path = object.decode<std::string>("path");
    payload.value = object.decodeIfPresent<double>("value");
    return payload;
}

} // namespace QRVNShowCore
