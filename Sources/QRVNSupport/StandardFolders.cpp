/*
 * Works out per-user folders from environment variables first, with the password database or a
 * fixed path behind them. The XDG lookups share one helper that builds its fallback on home(), and
 * nothing is cached, so each call sees the environment as it is then.
 */
#include "QRVNSupport/StandardFolders.hpp"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace QRVNSupport::StandardFolders {

namespace {

std::filesystem::path fromEnvironment(const char* name, const char* fallbackBelowHome) {
    const char* value = std::getenv(name);
    // The base-directory rules ignore a relative value.
    if (value != nullptr && value[0] == '/')
        return value;
    return home() / fallbackBelowHome;
}

} // namespace

std::filesystem::path home() {
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] != '\0')
        return value;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest, and 16384 bytes are used then. The entry's
    // strings live in this buffer, so the folder is copied into the returned path before the
    // buffer goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
}

std::filesystem::path dataHome() {
    return fromEnvironment("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path configHome() {
    return fromEnvironment("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> executableFile() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path;
}

} // namespace QRVNSupport::StandardFolders
