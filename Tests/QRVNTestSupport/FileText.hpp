#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace QRVNTestSupport {

// All a file holds, byte for byte; empty when there is none or it can't be read.
inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace QRVNTestSupport
