/*
 * Stores timers, their styles and their completion policies in the show document's coded form and
 * reads them back. A ShowTimer writes its own keys and hands its kind and policy to their own
 * encode and decode, which write a case name with a payload where the case has one. In both case
 * classes a tag sits beside a variant, and the two must agree: accessors and encoders pick the
 * payload by one of them, and decoders rebuild values through the factories or the private
 * constructors, which set both. Key texts and case names must match between each encode and decode
 * pair.
 */
#include "QRVNShowCore/Document/ShowTimer.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

using QRVNSupport::UUID;

namespace {
// Indexed by the numeric value of ShowTimerKind::Case on encoding, and searched for the index on
// decoding, so the order must be that of the enum: Case::stopwatch is 2 and kindNames[2] is
// "stopwatch". Reordering one without the other would store a timer under the wrong kind.
constexpr std::array<std::string_view, 5> kindNames = {"countdown", "countUp", "stopwatch", "timeOfDay",
                                                       "targetTime"};
// Tied to ShowTimerCompletionPolicy::Case by position in the same way; a new case needs its name
// at the matching index and a larger array size.
constexpr std::array<std::string_view, 5> completionNames = {"holdAtZero", "continueNegative", "changeStyle",
                                                             "fireCue", "sendControl"};
} // namespace

// Asks the variant rather than case_: a Countdown value is only ever built together with
// Case::countdown, so the two answers agree.
std::optional<DurationValue> ShowTimerKind::duration() const {
    if (const auto* countdown = std::get_if<Countdown>(&value_)) {
        return countdown->duration;
    }
    return std::nullopt;
}

std::optional<ShowDate> ShowTimerKind::target() const {
    if (const auto* targetTime = std::get_if<TargetTime>(&value_)) {
        return targetTime->target;
    }
    return std::nullopt;
}

void ShowTimerKind::encode(Encoder& encoder) const {
    // The name is written for every kind; the three kinds without data then add no key to the
    // payload.
    KeyedEncoder payload = encoder.encodeCase(kindNames[static_cast<std::size_t>(case_)]);
    if (const auto* countdown = std::get_if<Countdown>(&value_)) {
        payload.encode("duration", countdown->duration);
    } else if (const auto* targetTime = std::get_if<TargetTime>(&value_)) {
        payload.encode("_0", targetTime->target);
    }
}

ShowTimerKind ShowTimerKind::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(kindNames, "ShowTimerKind");
    const auto kindCase = static_cast<Case>(found.index);
    switch (kindCase) {
    case Case::countdown:
        return countdown(found.payload.decode<DurationValue>("duration"));
    case Case::targetTime:
        return targetTime(found.payload.decode<ShowDate>("_0"));
    default:
        // Reached for countUp, stopwatch and timeOfDay, whose variant stays at None. A new kind
        // with data needs its own case above, or its payload would be dropped here.
        return ShowTimerKind(kindCase);
    }
}

std::optional<UUID> ShowTimerCompletionPolicy::styleID() const {
    // Tests case_ and not the variant, because changeStyle and fireCue both hold a plain UUID; the
    // variant alone could not tell a style from a cue.
    return case_ == Case::changeStyle ? std::optional<UUID>(std::get<UUID>(value_)) : std::nullopt;
}

std::optional<UUID> ShowTimerCompletionPolicy::cueID() const {
    return case_ == Case::fireCue ? std::optional<UUID>(std::get<UUID>(value_)) : std::nullopt;
}

void ShowTimerCompletionPolicy::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(completionNames[static_cast<std::size_t>(case_)]);
    // Each std::get relies on the factory having stored the alternative that belongs to the case;
    // a mismatch would throw std::bad_variant_access.
    switch (case_) {
    case Case::changeStyle:
        payload.encode("styleID", std::get<UUID>(value_));
        break;
    case Case::fireCue:
        payload.encode("cueID", std::get<UUID>(value_));
        break;
    case Case::sendControl:
        payload.encode("_0", std::get<ControlTarget>(value_));
        break;
    default:
        break;
    }
}

ShowTimerCompletionPolicy ShowTimerCompletionPolicy::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(completionNames, "ShowTimerCompletionPolicy");
    const auto policyCase = static_cast<Case>(found.index);
    switch (policyCase) {
    case Case::changeStyle:
        return changeStyle(found.payload.decode<UUID>("styleID"));
    case Case::fireCue:
        return fireCue(found.payload.decode<UUID>("cueID"));
    case Case::sendControl:
        return sendControl(found.payload.decode<ControlTarget>("_0"));
    default:
        // Only holdAtZero and continueNegative arrive here, so None is the right value for the
        // tag.
        return ShowTimerCompletionPolicy(policyCase, None{});
    }
}

void ShowTimerStyle::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("name", name);
    object.encode("foregroundHex", foregroundHex);
    object.encode("backgroundHex", backgroundHex);
    object.encode("completionForegroundHex", completionForegroundHex);
}

ShowTimerStyle ShowTimerStyle::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ShowTimerStyle style;
    style.id = object.decode<UUID>("id");
    style.name = object.decode<std::string>("name");
    style.foregroundHex = object.decode<std::string>("foregroundHex");
    style.backgroundHex = object.decode<std::string>("backgroundHex");
    style.completionForegroundHex = object.decode<std::string>("completionForegroundHex");
    return style;
}

void ShowTimer::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("title", title);
    object.encode("kind", kind);
    object.encode("completionPolicy", completionPolicy);
    // Leaves the key out when the timer has no style, which is why decode reads it with
    // decodeIfPresent.
    object.encodeIfPresent("styleID", styleID);
    object.encode("destinationIDs", destinationIDs);
    object.encode("isOperatorOnly", isOperatorOnly);
}

ShowTimer ShowTimer::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    // ShowTimerKind has no default constructor; this line compiles because the member starts as
    // countUp, which the decoded kind then replaces.
    ShowTimer timer;
    timer.id = object.decode<UUID>("id");
    timer.title = object.decode<std::string>("title");
    timer.kind = object.decode<ShowTimerKind>("kind");
    timer.completionPolicy = object.decode<ShowTimerCompletionPolicy>("completionPolicy");
    timer.styleID = object.decodeIfPresent<UUID>("styleID");
    timer.destinationIDs = object.decode<std::vector<UUID>>("destinationIDs");
    timer.isOperatorOnly = object.decode<bool>("isOperatorOnly");
    return timer;
}

} // namespace QRVNShowCore
