#pragma once

#include "QRVNSupport/Limits.hpp"

// The engine's limits on files and cues that don't answer, in seconds of the engine's executor;
// QRVNSupport::Limits names them all.
namespace QRVNLiveEngine::EngineLimits {

// Silence: a cue's file (its lookup, a sound's open, a picture's or deck page's read, a video's
// load) that has taken no step for this long has stopped answering, and its cue fails; a file
// that answers slowly is waited for however long it takes.
inline constexpr double fileSilence = QRVNSupport::Limits::seconds(QRVNSupport::Limits::file);

// Not a limit: how often an opening cue looks whether its file moved. A file that stopped
// answering fails its cue between `fileSilence` and this much later.
inline constexpr double fileSilenceLook = QRVNSupport::Limits::seconds(QRVNSupport::Limits::fileLook);

// Time: a video whose file has loaded shows its first picture within this from then, or its cue
// fails as not ready in time.
inline constexpr double videoFirstPicture = QRVNSupport::Limits::seconds(QRVNSupport::Limits::videoFirstPicture);

} // namespace QRVNLiveEngine::EngineLimits
