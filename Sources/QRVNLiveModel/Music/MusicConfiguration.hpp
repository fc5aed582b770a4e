#pragma once

#include "QRVNLiveModel/Show/CueKind.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

inline constexpr std::string_view invalidMusicTrackSentence =
    "Choose a Music library song. Its saved library ID is missing or invalid.";

// What a music-application cue still lacks, as the operator's sentence; nothing when the cue is
// complete or plays no music application. The ready check and the agent service both ask it.
std::optional<std::string> musicConfigurationIssue(const CueKind& kind);

// A Music library id: exactly 16 ASCII hexadecimal digits once white space around is trimmed.
bool validMusicLibraryID(std::string_view reference);

} // namespace QRVNLiveModel
