#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Actions/CuePayloads.hpp"
#include "QRVNShowCore/Actions/LocalAudioPayload.hpp"
#include "QRVNShowCore/Actions/ImagePayload.hpp"
#include "QRVNShowCore/Actions/LookActionPayload.hpp"
#include "QRVNShowCore/Actions/PresentationSlidePayload.hpp"
#include "QRVNShowCore/Actions/ProviderAudioPayload.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Actions/TimerActionPayload.hpp"
#include "QRVNShowCore/Actions/TextPayload.hpp"
#include "QRVNShowCore/Actions/VideoPayload.hpp"

#include <string>
#include <utility>
#include <variant>

namespace QRVNShowCore {

// The work of one action: one of thirteen kinds, each with its own payload. Codes as
// {"wait": {"duration": D}}, {"internalCommand": {"message": T}} or {"<case>": {"_0": P}}.
class ActionPayload {
public:
    enum class Case {
        wait,
        internalCommand,
        localAudio,
        presentationSlide,
        providerAudio,
        timer,
        video,
        image,
        text,
        look,
        stopCue,
        fadeCue,
        oscOut,
    };

    static ActionPayload wait(DurationValue duration) { return ActionPayload(Value(std::in_place_index<0>, duration)); }
    static ActionPayload internalCommand(std::string message) {
        return ActionPayload(Value(std::in_place_index<1>, std::move(message)));
    }
    static ActionPayload localAudio(LocalAudioPayload payload) { return ActionPayload(Value(std::move(payload))); }
    static ActionPayload presentationSlide(PresentationSlidePayload payload) {
        return ActionPayload(Value(std::move(payload)));
    }
    static ActionPayload providerAudio(ProviderAudioPayload payload) { return ActionPayload(Value(std::move(payload))); }
    static ActionPayload timer(TimerActionPayload payload) { return ActionPayload(Value(std::move(payload))); }
    static ActionPayload video(VideoPayload payload) { return ActionPayload(Value(std::move(payload))); }
    static ActionPayload image(ImagePayload payload) { return ActionPayload(Value(std::move(payload))); }
    static ActionPayload text(TextPayload payload) { return ActionPayload(Value(std::move(payload))); }
    static ActionPayload look(LookActionPayload payload) { return ActionPayload(Value(std::move(payload))); }
    static ActionPayload stopCue(StopCuePayload payload) { return ActionPayload(Value(std::move(payload))); }
    static ActionPayload fadeCue(FadeCuePayload payload) { return ActionPayload(Value(std::move(payload))); }
    static ActionPayload oscOut(OSCOutPayload payload) { return ActionPayload(Value(std::move(payload))); }

    Case payloadCase() const { return static_cast<Case>(value_.index()); }

    // The payload of the given kind, or null for another kind: `as<DurationValue>()` for a wait,
    // `as<std::string>()` for an internal command's message, `as<VideoPayload>()` and so on.
    template <class T> const T* as() const { return std::get_if<T>(&value_); }

    friend bool operator==(const ActionPayload&, const ActionPayload&) = default;

    void encode(Encoder& encoder) const;
    // Exactly one key of the object must be a case name ("Invalid number of keys found, expected one.").
    static ActionPayload decode(const Decoder& decoder);

private:
    // Alternatives in case order, so that the index is the case.
    using Value = std::variant<DurationValue, std::string, LocalAudioPayload, PresentationSlidePayload,
                               ProviderAudioPayload, TimerActionPayload, VideoPayload, ImagePayload, TextPayload,
                               LookActionPayload, StopCuePayload, FadeCuePayload, OSCOutPayload>;

    explicit ActionPayload(Value value) : value_(std::move(value)) {}

    Value value_;
};

} // namespace QRVNShowCore
