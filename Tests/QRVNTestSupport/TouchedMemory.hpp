#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace QRVNTestSupport {

// What of this process's memory is read or written from a point on, by the accessed bits the
// kernel keeps for each page: start() clears them (/proc/self/clear_refs), referencedAround() reads
// smaps' Referenced of one mapping. A step that copies, compares or scans a block of tens of MiB
// marks its pages; one that only hands the block on does not. Counts whole mappings: glibc maps a
// block above 32 MiB apart, though the kernel may join neighbouring mappings into one.
class TouchedMemory {
public:
    // False where the kernel keeps no such record.
    static bool start()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "1";
        clear.flush();
        return bool(clear);
    }

    // The bytes of the mapping that holds `address` read or written since start(); absent when no
    // mapping holds it or smaps says nothing of it.
    static std::optional<std::size_t> referencedAround(const void* address)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        std::ifstream smaps("/proc/self/smaps");
        bool inside = false;
        for (std::string line; std::getline(smaps, line);) {
            unsigned long low = 0;
            unsigned long high = 0;
            char dash = 0;
            // A mapping's first line starts with its range, "low-high perms ...".
            if (std::sscanf(line.c_str(), "%lx%c%lx", &low, &dash, &high) == 3 && dash == '-'
                && line.find(' ') < line.find(':')) {
                inside = at >= low && at < high;
                continue;
            }
            if (inside && line.rfind("Referenced:", 0) == 0) {
                return std::size_t(std::stoull(line.substr(11))) * 1024;
            }
        }
        return std::nullopt;
    }
};

} // namespace QRVNTestSupport
