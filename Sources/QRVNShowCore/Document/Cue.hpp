#pragma once

#include "QRVNShowCore/Timing/CueTiming.hpp"
#include "QRVNShowCore/Actions/ShowAction.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Actions/ShowFailurePolicy.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNShowCore {

// The kind of a show-core cue; a label that the scheduler names when it has no handler.
enum class CueType {
    wait,
    internalCommand,
    localAudio,
    appleMusicAudio,
    video,
    image,
    presentationSlide,
    text,
    timer,
    look,
    controlCommand,
    group,
};

template <> struct EnumCases<CueType> {
    static constexpr std::string_view typeName = "CueType";
    static constexpr std::array<std::string_view, 12> names = {
        "wait",  "internalCommand", "localAudio", "appleMusicAudio", "video",          "image",
        "presentationSlide", "text", "timer",     "look",            "controlCommand", "group"};
};

// One cue of a scene (not the live model's cue). `id` and `sceneID` are fixed once made.
struct Cue {
    QRVNSupport::UUID id;
    QRVNSupport::UUID sceneID;
    CueType type = CueType::wait;
    std::string title;
    SortRank order;
    bool isEnabled = true;
    std::string notes;
    std::vector<std::string> tags;
    CueTiming timing;
    ShowFailurePolicy failurePolicy;
    std::vector<ShowAction> actions;

    // A given timing is kept as it is and `progression` is then unused; without one the cue waits
    // nothing, has no play duration and runs on the monotonic clock with `progression`.
    static Cue make(QRVNSupport::UUID id, QRVNSupport::UUID sceneID, CueType type, std::string title, SortRank order,
                    bool isEnabled, std::string notes, std::vector<std::string> tags, CueProgression progression,
                    std::optional<CueTiming> timing, ShowFailurePolicy failurePolicy,
                    std::vector<ShowAction> actions);

    // What follows the cue: its timing's progression.
    const CueProgression& progression() const { return timing.progression; }
    void setProgression(CueProgression progression) { timing.progression = std::move(progression); }

    friend bool operator==(const Cue&, const Cue&) = default;

    // The eleven keys, always; "progression" is never written.
    void encode(Encoder& encoder) const;
    // Without "timing", an old "progression" key gives the progression of a zero timing.
    static Cue decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
