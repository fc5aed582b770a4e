#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <sys/resource.h>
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

// While it lives, this process may map at most `roomBytes` more address space than it had (an
// allocation past it fails rather than take the machine's memory), and its peak resident memory
// counts again from its start (/proc/self/clear_refs). Another thread's memory counts too.
class BoundedMemory {
public:
    explicit BoundedMemory(std::size_t roomBytes)
    {
        ::getrlimit(RLIMIT_AS, &before_);
        const auto mapped = static_cast<rlim_t>(processStatusKiB("VmSize").value_or(0) * 1024);
        const rlimit bounded{std::min(mapped + roomBytes, before_.rlim_cur), before_.rlim_max};
        ::setrlimit(RLIMIT_AS, &bounded);
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = processStatusKiB("VmHWM").value_or(0);
    }
    ~BoundedMemory() { ::setrlimit(RLIMIT_AS, &before_); }
    BoundedMemory(const BoundedMemory&) = delete;
    BoundedMemory& operator=(const BoundedMemory&) = delete;

    // How far the peak of resident memory rose above where it stood at the start, in MiB.
    double peakRiseMiB() const
    {
        const double peak = processStatusKiB("VmHWM").value_or(0);
        return peak > start_ ? (peak - start_) / 1024 : 0;
    }

private:
    rlimit before_{};
    double start_ = 0;
};

} // namespace QRVNTestSupport
