#pragma once

#include "QRVNShowCore/Document/Cue.hpp"
#include "QRVNShowCore/Document/SharedList.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Actions/ShowFailurePolicy.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <string>
#include <string_view>

namespace QRVNShowCore {

// How a scene is triggered; stored with the scene for the session to give meaning.
enum class SceneTriggerMode { together, sequential, explicitTiming };

template <> struct EnumCases<SceneTriggerMode> {
    static constexpr std::string_view typeName = "SceneTriggerMode";
    static constexpr std::array<std::string_view, 3> names = {"together", "sequential", "explicitTiming"};
};

// One scene of an act. `id` and `actID` are fixed once made. Its cues are shared between copies.
struct Scene {
    QRVNSupport::UUID id;
    QRVNSupport::UUID actID;
    std::string title;
    SortRank order;
    bool isEnabled = true;
    std::string notes;
    SceneTriggerMode triggerMode = SceneTriggerMode::sequential;
    ShowFailurePolicy failurePolicy;
    SharedList<Cue> cues;

    friend bool operator==(const Scene&, const Scene&) = default;

    void encode(Encoder& encoder) const;
    // "triggerMode" (sequential) and "failurePolicy" (hold) default when missing or null.
    static Scene decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
