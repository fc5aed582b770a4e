#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace QRVNSupport {

class AtomicFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a temporary sibling, flushes it to disk and renames it over the destination, so a
// reader sees the old file or the new one, never half of either. Throws AtomicFileError.
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes);

} // namespace QRVNSupport
