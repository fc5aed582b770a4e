/*
 * Writes an action's work as an object keyed by its case name and reads it back. One name table
 * serves both directions: writing picks the name by the variant's index, reading turns the matched
 * name's position into a Case and hands the decoded payload to that case's factory.
 */
#include "QRVNShowCore/Actions/ActionPayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <array>
#include <string_view>
#include <type_traits>

namespace QRVNShowCore {

namespace {

// Must keep the order of Case and of the Value alternatives. A TimerActionPayload is alternative
// 5, so it is written under entry 5, "timer"; reordering one list alone would file payloads under
// the wrong name.
constexpr std::array<std::string_view, 13> payloadCases = {
    "wait",  "internalCommand", "localAudio", "presentationSlide", "providerAudio", "timer", "video",
    "image", "text",            "look",       "stopCue",           "fadeCue",       "oscOut"};

} // namespace

void ActionPayload::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(payloadCases[value_.index()]);
    std::visit(
        [&payload](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // The branch is chosen at compile time from the alternative's type. Only the duration
            // and the string have a key of their own; the payload structs share "_0", and decode
            // must ask for the same keys.
            if constexpr (std::is_same_v<T, DurationValue>) {
                payload.encode("duration", value);
            } else if constexpr (std::is_same_v<T, std::string>) {
                payload.encode("message", value);
            } else {
                payload.encode("_0", value);
            }
        },
        value_);
}

ActionPayload ActionPayload::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(payloadCases, "ActionPayload");
    const KeyedDecoder& payload = found.payload;
    switch (static_cast<Case>(found.index)) {
    case Case::wait:
        return wait(payload.decode<DurationValue>("duration"));
    case Case::internalCommand:
        return internalCommand(payload.decode<std::string>("message"));
    case Case::localAudio:
        return localAudio(payload.decode<LocalAudioPayload>("_0"));
    case Case::presentationSlide:
        return presentationSlide(payload.decode<PresentationSlidePayload>("_0"));
    case Case::providerAudio:
        return providerAudio(payload.decode<ProviderAudioPayload>("_0"));
    case Case::timer:
        return timer(payload.decode<TimerActionPayload>("_0"));
    case Case::video:
        return video(payload.decode<VideoPayload>("_0"));
    case Case::image:
        return image(payload.decode<ImagePayload>("_0"));
    case Case::text:
        return text(payload.decode<TextPayload>("_0"));
    case Case::look:
        return look(payload.decode<LookActionPayload>("_0"));
    case Case::stopCue:
        return stopCue(payload.decode<StopCuePayload>("_0"));
    case Case::fadeCue:
        return fadeCue(payload.decode<FadeCuePayload>("_0"));
    // Leaves the switch so that the function ends in a return. There is no default, so a Case
    // added without a branch here would also be read as oscOut.
    case Case::oscOut:
        break;
    }
    return oscOut(payload.decode<OSCOutPayload>("_0"));
}

} // namespace QRVNShowCore
