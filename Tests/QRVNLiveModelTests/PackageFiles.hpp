#pragma once

// What the package tests read of a folder on disk, to show what a save or a copy left there.

#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace QRVNLiveModelTests {

// Every file and folder below `folder` with its bytes ("folder" for a folder, "-> target" for a
// link), to show nothing changed.
inline std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (std::filesystem::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const std::string name = it->path().lexically_relative(folder).generic_string();
        if (it->is_symlink()) {
            files[name] = "-> " + std::filesystem::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            files[name] = QRVNTestSupport::readText(it->path());
        } else {
            files[name] = "folder";
        }
    }
    return files;
}

// The temporary files a save or a copy left below `folder`, by their paths within it.
inline std::vector<std::string> temporariesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (std::filesystem::recursive_directory_iterator it(folder), end; it != end; ++it) {
        if (QRVNSupport::isTemporaryName(it->path().filename().string())) {
            found.push_back(it->path().lexically_relative(folder).generic_string());
        }
    }
    return found;
}

} // namespace QRVNLiveModelTests
