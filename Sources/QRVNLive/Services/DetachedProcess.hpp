#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLive {

// Starts `program` with exactly these arguments (argv[0] included in none: the program's path
// becomes argv[0]) by a double fork into a new session, standard streams on /dev/null, so it
// outlives us and is never our zombie. False when the first fork failed; an exec that fails in
// the grandchild is not seen.
bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The restart shell: polls every 0.2 s while `pid` lives, then runs `executable` with the package
// path when given. The paths reach the shell as $0 and $1, never inside its text.
struct RestartCommand {
    std::filesystem::path program; // /bin/sh
    std::vector<std::string> arguments;
};
RestartCommand restartCommand(int pid, const std::filesystem::path& executable,
                              const std::optional<std::filesystem::path>& package);

} // namespace QRVNLive
