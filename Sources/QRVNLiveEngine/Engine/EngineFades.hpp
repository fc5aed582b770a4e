#pragma once

namespace QRVNLiveEngine {

// The shortest fade the engine asks of a player: a cut without a click.
inline constexpr double shortestFade = 0.01;
// How long a music application's song fades when it ends on its own plan.
inline constexpr double endFade = 0.3;

} // namespace QRVNLiveEngine
