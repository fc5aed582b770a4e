#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace QRVNSupport {

// Starts `program` (argv[0] is its path, then `arguments`) by a double fork into a new session, so
// it outlives us and is never our zombie: standard streams on /dev/null, no other descriptor of
// ours, SIGPIPE at its default and no signal blocked (this process blocks its quit signals on every
// thread; the program started takes them as any program does). False when a fork failed; an exec
// that fails in the grandchild is not seen.
bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace QRVNSupport
