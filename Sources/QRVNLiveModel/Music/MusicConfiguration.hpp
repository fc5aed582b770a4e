#pragma once

#include "QRVNLiveModel/Show/CueKind.hpp"

#include <optional>
#include <string>

namespace QRVNLiveModel {

// What a music-application cue lacks before it can play, as the operator's sentence; nothing for
// a cue that can play and for every other kind. The ready check and the agent service share it.
std::optional<std::string> musicConfigurationIssue(const CueKind& kind);

inline constexpr std::string_view invalidMusicReferenceSentence =
    "Choose a Music library song. Its saved library ID is missing or invalid.";

} // namespace QRVNLiveModel
