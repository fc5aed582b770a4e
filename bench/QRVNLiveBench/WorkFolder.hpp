#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace QRVNLiveBench {

// A private folder for the run, removed at exit by a static's destructor (an atexit handler
// registered while the static was being made would run after it was destroyed).
inline const std::filesystem::path& workFolder() {
    struct Folder {
        Folder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "qrvn-bench-XXXXXX").string();
            const char* made = ::mkdtemp(pattern.data());
            path = made ? made : pattern;
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

} // namespace QRVNLiveBench
