#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLive {

// The restart shell: polls every 0.2 s while `pid` lives, then runs `executable` with the package
// path when given. The paths reach the shell as $0 and $1, never inside its text.
struct RestartCommand {
    std::filesystem::path program; // /bin/sh
    std::vector<std::string> arguments;
};
RestartCommand restartCommand(int pid, const std::filesystem::path& executable,
                              const std::optional<std::filesystem::path>& package);

} // namespace QRVNLive
