#pragma once

// One running application per user: the first start holds an exclusive lock for its whole life
// and listens on a private socket beside it; a later start hands its show over there and ends.
//
// The lock is $XDG_RUNTIME_DIR/quorvane/instance.lock (else $XDG_DATA_HOME/Quorvane/instance.lock),
// the socket instance.sock in the same folder (folder 0700, socket 0600, peers of the same user
// only). A handed-over message is one line (the package path, or empty to raise the window; see
// `handOverMessage`).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace QRVNLive {

class SingleInstance {
public:
    enum class Role { first, handedOver, failed };

    // The folder the lock and socket live in.
    static std::filesystem::path folder();

    // Takes the lock, or hands `message` (one line; empty: just raise) to the running instance.
    // `reason` tells why it failed.
    static std::unique_ptr<SingleInstance> claim(const std::string& message, Role& role, std::string& reason);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Reads hand-overs on a thread of its own and calls `received` there with each message, so
    // that no peer ever holds up the caller's thread. Every peer is read side
    // by side with the others: one that has not sent its line (at most 64 KiB) within 2 s of
    // connecting is dropped. At most once.
    void listen(std::function<void(std::string)> received);
    // Ends the reading thread: `received` is not called after this returns. Also done on release.
    void stopListening();

private:
    SingleInstance(int lockFile, int listener, std::filesystem::path socketPath)
        : lockFile_(lockFile), listener_(listener), socketPath_(std::move(socketPath)) {}

    void serve(const std::function<void(std::string)>& received);

    int lockFile_ = -1;
    int listener_ = -1;
    std::filesystem::path socketPath_;
    // Wakes the reading thread to end.
    int wake_ = -1;
    std::thread reader_;
};

} // namespace QRVNLive
