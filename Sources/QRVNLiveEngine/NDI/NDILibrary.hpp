#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

struct NDIRuntimeStatus {
    bool isAvailable = false;
    std::optional<QString> version;
    QString message;

    friend bool operator==(const NDIRuntimeStatus&, const NDIRuntimeStatus&) = default;
};

// Finds and binds the NDI runtime once per process. Only a successful load is remembered, so
// a runtime installed while the program runs is found by the next query.
class NDILibrary {
public:
    NDILibrary() = delete;

    // Any thread; may block while another thread loads.
    static NDIRuntimeStatus status();
    // Throws NDIError::unavailable with the status sentence when NDI cannot be used.
    static void requireAvailable();
    // For quitting, on the main thread once the engine is gone: waits at most `limit` for every
    // NDI sender and receiver to be destroyed and every runtime call to return, then refuses all
    // later ones. False when a call is still inside the runtime.
    static bool shutdown(std::chrono::milliseconds limit);
    // The candidate library files, most private first.
    static std::vector<std::string> runtimePaths();
};

} // namespace QRVNLiveEngine
