#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace QRVNSupport {

// Reading a file named by a show: only a regular file (a link to one counts) is ever opened for
// reading, since a FIFO blocks its reader for ever and a device such as /dev/zero never ends.

// Whether `path` is a regular file or a link to one; for readers that open by name themselves.
bool isRegularFile(const std::filesystem::path& path) noexcept;

// Checks that `path` is a regular file before opening it (nothing else is ever opened), opens it
// without blocking, checks the open file again and hands back the descriptor in blocking mode
// (close it yourself), or -errno: EISDIR for a folder, EINVAL for a FIFO, device or socket.
int openRegularFile(const std::filesystem::path& path) noexcept;
// The same for a file already looked up and held (an O_PATH descriptor, which stays the caller's),
// so its path isn't looked up again.
int openHeldRegularFile(int held) noexcept;

// Reads the whole regular file into `bytes`, refusing one of more than `limit` bytes with EFBIG
// (also one that grows past it while read). 0 on success, else the errno of the failure (then
// `bytes` may hold part of the file).
int readRegularFile(const std::filesystem::path& path, std::uint64_t limit, std::string& bytes);
// The same, calling `step` after the open and after each read: a file on a slow share still
// moves, and whoever waits for it can tell that from one that stopped answering.
int readRegularFile(const std::filesystem::path& path, std::uint64_t limit, std::string& bytes,
                    const std::function<void()>& step);

// Copies the bytes of the open file `from` into the open, empty file `to`, a piece at a time with
// each call a step (FileSteps.hpp), and gives it the source's permissions. The system's own reason
// on failure ("No space left on device", "File too large"), where the library's copy would say
// "Input/output error" for any short copy.
std::error_code copyContents(int from, int to);

} // namespace QRVNSupport
