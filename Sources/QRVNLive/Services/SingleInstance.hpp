#pragma once

// One running application per user: the first start holds an exclusive lock for its whole life
// and listens on a private socket beside it; a later start hands its show over there and ends.
//
// The lock is $XDG_RUNTIME_DIR/quorvane/instance.lock (else $XDG_DATA_HOME/Quorvane/instance.lock),
// the socket instance.sock in the same folder (folder 0700, socket 0600, peers of the same user
// only). A handed-over message is one line: the package path, or empty to raise the window.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace QRVNLive {

class SingleInstance {
public:
    enum class Role { first, handedOver, failed };

    // The folder the lock and socket live in.
    static std::filesystem::path folder();

    // Takes the lock, or hands `showPath` (empty: just raise) to the running instance.
    // `reason` tells why it failed.
    static std::unique_ptr<SingleInstance> claim(const std::optional<std::filesystem::path>& showPath, Role& role,
                                                 std::string& reason);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The listening socket; the caller watches it (QSocketNotifier) and calls acceptOne() when
    // readable. Main thread only.
    int listeningSocket() const { return listener_; }
    // Reads one handed-over message; calls `received` with the path (empty to raise). Reads at
    // most 64 KiB and never blocks for long: a peer that does not finish within 2 s is dropped.
    void acceptOne(const std::function<void(const std::string&)>& received);

private:
    SingleInstance(int lockFile, int listener, std::filesystem::path socketPath)
        : lockFile_(lockFile), listener_(listener), socketPath_(std::move(socketPath)) {}

    int lockFile_ = -1;
    int listener_ = -1;
    std::filesystem::path socketPath_;
};

} // namespace QRVNLive
