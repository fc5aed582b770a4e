#pragma once

// MCP clients often start the bridge with a bare environment: no display, no runtime folder. The
// user's session manager knows them, and the application needs them to open and to find the same
// socket folder as the bridge.

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_mcp::SessionEnvironment {

// The variables taken from the session when ours lacks them.
inline constexpr std::array<const char*, 4> names{"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"};

inline constexpr const char* noDisplaySentence =
    "Quorvane can't be opened from here because no display was found. Start Quorvane by hand, then try again.";

// NAME=value lines of `systemctl --user show-environment`; values it had to quote ($'…') are left
// out rather than guessed at.
std::map<std::string, std::string> parse(std::string_view text);

// True when one of `names` is unset or empty here.
bool anyMissing();

// Sets each of `names` that is unset or empty here from `session`; returns the names set.
std::vector<std::string> fillMissing(const std::map<std::string, std::string>& session);

// Whether the application can open on the platform it will use: QT_QPA_PLATFORM's (offscreen
// needs no display, xcb an X11 one, wayland a Wayland one), else an X11 or Wayland display.
bool hasDisplay();

// The session manager's environment, or nothing when it doesn't answer within the limit. Runs
// systemctl from its usual folders with a fixed argument list; QRVN_SYSTEMCTL (an absolute path)
// stands in for it.
std::optional<std::string> query(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

} // namespace quorvane_mcp::SessionEnvironment
