#pragma once

// The desktop services reached over the session bus: keeping the display awake while a show is
// open (org.freedesktop.ScreenSaver) and showing files in the file manager
// (org.freedesktop.FileManager1). Without a session bus both quietly do nothing. Main thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLive::SessionBus {

// A cookie for uninhibitSleep, or none when there is no bus or no screen saver service.
std::optional<std::uint32_t> inhibitSleep(const std::string& reason);
void uninhibitSleep(std::uint32_t cookie);
// False when no file manager answered.
bool reveal(const std::vector<std::filesystem::path>& paths);

} // namespace QRVNLive::SessionBus
