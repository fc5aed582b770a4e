#pragma once

#include "QRVNLiveAgentKit/AgentSocketPath.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Small blocking helpers over real Unix sockets. Every wait is bounded.
namespace SocketTestSupport {

using namespace std::chrono_literals;

// Polls until the condition holds or the limit passes (real sockets and processes only).
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

class RawClient {
public:
    explicit RawClient(const std::string& path)
    {
        sockaddr_un address = QRVNLiveAgentKit::AgentSocketPath::makeAddress(path);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

    bool send(const std::string& bytes)
    {
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            ssize_t written = ::send(fd_, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (written <= 0) {
                return false;
            }
            offset += static_cast<std::size_t>(written);
        }
        return true;
    }

    // The next line without its line feed; no value on end of file or after the limit.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = 5000ms)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            // Only what arrived since the last look is searched, so long lines cost no more than short ones.
            auto feed = buffer_.find('\n', scanned_);
            if (feed != std::string::npos) {
                std::string line = buffer_.substr(0, feed);
                buffer_.erase(0, feed + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[65536];
            ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count <= 0) {
                eof_ = true;
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // True when the peer closed within the limit (whatever it sent first is dropped).
    bool closedByPeer(std::chrono::milliseconds limit = 5000ms)
    {
        while (readLine(limit)) {
        }
        return eof_;
    }

    // Nothing arrives within the limit.
    bool silentFor(std::chrono::milliseconds limit)
    {
        pollfd entry{fd_, POLLIN, 0};
        return buffer_.empty() && ::poll(&entry, 1, static_cast<int>(limit.count())) == 0;
    }

    int fd() const { return fd_; }
    // The peer closed: a later readLine() finds nothing more.
    bool atEnd() const { return eof_; }

private:
    int fd_ = -1;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool eof_ = false;
};

// Writes one byte to each socket every 100 ms, and reads nothing, for as long as it lives.
class TrickleWriter {
public:
    TrickleWriter(std::vector<int> fds, char byte)
        : thread_([this, fds = std::move(fds), byte] {
              while (writing_) {
                  for (int fd : fds) {
                      [[maybe_unused]] auto ignored = ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                  }
                  std::this_thread::sleep_for(100ms);
              }
          })
    {
    }
    ~TrickleWriter()
    {
        writing_ = false;
        thread_.join();
    }
    TrickleWriter(const TrickleWriter&) = delete;
    TrickleWriter& operator=(const TrickleWriter&) = delete;

private:
    std::atomic<bool> writing_{true};
    std::thread thread_;
};

// Connects without waiting until the listen queue at `path` is full, appending each connection
// (left open) to `fillers`; answers the error of the connect that found it full (EAGAIN).
inline int fillListenQueue(const std::string& path, std::vector<int>& fillers, int most = 1000)
{
    sockaddr_un address = QRVNLiveAgentKit::AgentSocketPath::makeAddress(path);
    for (int i = 0; i < most; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int refusal = errno;
            ::close(fd);
            return refusal;
        }
        fillers.push_back(fd);
    }
    return 0;
}

} // namespace SocketTestSupport
