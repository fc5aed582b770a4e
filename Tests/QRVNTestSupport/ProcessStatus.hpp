#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace QRVNTestSupport {

// A size the kernel gives in a process's /proc status (VmRSS, VmHWM, …), in KiB; this process's
// when `pid` is 0, nothing when the process or the field isn't there.
inline std::optional<double> processStatusKiB(std::string_view field, pid_t pid = 0)
{
    std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':')
            return std::strtod(line.c_str() + field.size() + 1, nullptr);
    }
    return std::nullopt;
}

// Resident memory in MiB (0 when unknown).
inline double residentMiB(pid_t pid = 0)
{
    return processStatusKiB("VmRSS", pid).value_or(0) / 1024;
}

// How many threads of this process bear the name (cut, as the kernel keeps it, to 15 bytes).
inline int threadsNamed(std::string_view name)
{
    const std::string wanted(name.substr(0, 15));
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == wanted)
            ++count;
    }
    return count;
}

} // namespace QRVNTestSupport
