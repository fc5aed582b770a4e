#include "QRVNLiveAgentKit/AgentSocketClient.hpp"

#include "QRVNLiveAgentKit/AgentSocketError.hpp"
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace QRVNLiveAgentKit {

AgentResponse AgentSocketClient::call(const std::string& tool, const JSONValue& arguments, int timeoutSeconds)
{
    try {
        return exchange(tool, arguments, timeoutSeconds);
    } catch (const AgentSocketError& error) {
        disconnect();
        if (error.errorCase() != AgentSocketError::Case::closed) {
            throw;
        }
    } catch (...) {
        disconnect();
        throw;
    }
    // Writing on the kept connection failed, so nothing was sent: one more try on a new connection.
    try {
        return exchange(tool, arguments, timeoutSeconds);
    } catch (...) {
        disconnect();
        throw;
    }
}

void AgentSocketClient::disconnect()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    buffer_.clear();
}

void AgentSocketClient::connectIfNeeded(int timeoutSeconds)
{
    if (fd_ >= 0) {
        return;
    }
    const sockaddr_un address = AgentSocketPath::makeAddress(path_);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw AgentSocketError::system("Couldn't open a socket", errno);
    }
    // A connect waits while the server's listen queue is full; the send time-out bounds that wait.
    timeval limit{};
    limit.tv_sec = std::clamp(timeoutSeconds, 1, connectTimeoutSeconds);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == ETIMEDOUT) {
            throw AgentSocketError::busy();
        }
        if (error == ENOENT || error == ECONNREFUSED) {
            throw AgentSocketError::notRunning();
        }
        throw AgentSocketError::system("Couldn't connect to Quorvane's control socket", error);
    }
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    fd_ = fd;
    ++connections_;
    buffer_.clear();
}

AgentResponse AgentSocketClient::exchange(const std::string& tool, const JSONValue& arguments, int timeoutSeconds)
{
    connectIfNeeded(timeoutSeconds);
    timeval timeout{};
    timeout.tv_sec = std::max(timeoutSeconds, 1);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    const std::int64_t id = nextID_++;
    std::string line = AgentMessage::encode(AgentRequest{id, tool, arguments});
    line.push_back('\n');

    std::size_t offset = 0;
    while (offset < line.size()) {
        ssize_t written = ::send(fd_, line.data() + offset, line.size() - offset, MSG_NOSIGNAL);
        if (written <= 0) {
            throw AgentSocketError::closed();
        }
        offset += static_cast<std::size_t>(written);
    }

    while (true) {
        std::size_t feed = buffer_.find('\n');
        if (feed != std::string::npos) {
            std::string responseLine = buffer_.substr(0, feed);
            buffer_.erase(0, feed + 1);
            AgentResponse response = AgentMessage::decodeResponse(responseLine);
            if (response.id == id) {
                return response;
            }
            continue; // a stray answer, such as the server's id-0 answer to a line it couldn't read
        }
        char chunk[65536];
        ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                throw AgentSocketError::timedOut();
            }
            throw AgentSocketError::responseLost();
        }
        if (count == 0) {
            throw AgentSocketError::responseLost();
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

} // namespace QRVNLiveAgentKit
