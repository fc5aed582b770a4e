/*
 * Looks for the NDI runtime in a fixed order of places, loads the first copy that works and
 * remembers that result for the process. status does the search under one lock, and
 * requireAvailable turns a negative answer into an exception for code about to create a sender or
 * receiver. shutdown hands a bounded wait to the bridge.
 */
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"

#include "CNDIBridge/NDIBridge.hpp"
#include "QRVNLiveEngine/NDI/NDIError.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace QRVNLiveEngine {

namespace {

constexpr const char* kLibraryName = "libndi.so.6";

struct LibraryState {
    std::mutex lock;
    std::optional<NDIRuntimeStatus> loaded;
};

// The first call creates the state, which C++ makes thread-safe for a local static. As it is never
// deleted, the mutex stays usable even while other statics are being destroyed.
LibraryState& state()
{
    static LibraryState* instance = new LibraryState; // lives for the whole process
    return *instance;
}

// The caller must hold the state's lock, which is not recursive, so this must not call status().
NDIRuntimeStatus computeStatus()
{
    LibraryState& s = state();
    if (s.loaded) {
        return *s.loaded;
    }
    QString message = QStringLiteral("The NDI runtime is not installed. Local show playback is still available.");
    for (const std::string& path : NDILibrary::runtimePaths()) {
        std::error_code error;
        // The error_code form does not throw; a path that cannot be examined counts as absent.
        if (!std::filesystem::exists(path, error)) {
            continue;
        }
        std::array<char, 2048> buffer{};
        if (qrvn_ndi_load(path.c_str(), buffer.data(), buffer.size())) {
            const char* version = qrvn_ndi_version();
            s.loaded = NDIRuntimeStatus{true,
                                        version != nullptr ? std::optional<QString>(QString::fromUtf8(version))
                                                           : std::nullopt,
                                        QStringLiteral("NDI send and receive are available.")};
            return *s.loaded;
        }
        // Guarantees an end for the text even if the bridge filled the whole buffer.
        buffer.back() = '\0';
        // A later failure replaces an earlier one, so the last file that existed but would not
        // load is reported. "Not installed" remains only if no candidate was found.
        message = QStringLiteral("NDI could not load: ") + QString::fromUtf8(buffer.data());
    }
    return NDIRuntimeStatus{false, std::nullopt, message};
}

} // namespace

NDIRuntimeStatus NDILibrary::status()
{
    std::lock_guard<std::mutex> guard(state().lock);
    return computeStatus();
}

void NDILibrary::requireAvailable()
{
    const NDIRuntimeStatus current = status();
    if (!current.isAvailable) {
        throw NDIError::unavailable(current.message);
    }
}

bool NDILibrary::shutdown(std::chrono::milliseconds limit)
{
    // Clamped before narrowing: -5 ms becomes 0, and a limit above UINT32_MAX stays at that
    // maximum instead of wrapping round to a short wait.
    const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, UINT32_MAX);
    return qrvn_ndi_shutdown(static_cast<uint32_t>(milliseconds));
}

std::vector<std::string> NDILibrary::runtimePaths()
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    // The copy installed beside the program, in its private library folder.
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error && executable.is_absolute()) {
        // Two parents up from the program file: /opt/app/bin/show gives
        // /opt/app/lib/quorvane/libndi.so.6.
        paths.push_back((executable.parent_path().parent_path() / "lib" / "quorvane" / kLibraryName).string());
    }
    // The bridge only opens absolute paths, so a relative folder is taken from the working folder now.
    if (const char* folder = std::getenv("NDI_RUNTIME_DIR_V6"); folder != nullptr && folder[0] != '\0') {
        const fs::path absolute = fs::absolute(fs::path(folder), error);
        if (!error) {
            paths.push_back((absolute / kLibraryName).string());
        }
    }
    paths.push_back(std::string("/usr/local/lib/") + kLibraryName);
#if defined(__x86_64__)
    paths.push_back(std::string("/usr/lib/x86_64-linux-gnu/") + kLibraryName);
#elif defined(__aarch64__)
    paths.push_back(std::string("/usr/lib/aarch64-linux-gnu/") + kLibraryName);
#endif
    paths.push_back(std::string("/usr/lib/") + kLibraryName);
    return paths;
}

} // namespace QRVNLiveEngine
