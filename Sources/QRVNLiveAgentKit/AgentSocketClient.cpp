#include "QRVNLiveAgentKit/AgentSocketClient.hpp"

#include "QRVNLiveAgentKit/AgentSocketError.hpp"
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace QRVNLiveAgentKit {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll; 0 once it has passed.
int millisecondsUntil(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 24 * 3600 * 1000));
}

} // namespace

AgentResponse AgentSocketClient::call(const std::string& tool, const JSONValue& arguments, int timeoutSeconds,
    const Watch* watch)
{
    try {
        return exchange(tool, arguments, timeoutSeconds, watch);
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
        return exchange(tool, arguments, timeoutSeconds, watch);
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

void AgentSocketClient::sendAll(const std::string& line)
{
    std::size_t offset = 0;
    while (offset < line.size()) {
        ssize_t written = ::send(fd_, line.data() + offset, line.size() - offset, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw AgentSocketError::closed();
        }
        offset += static_cast<std::size_t>(written);
    }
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
    const int limitSeconds = std::clamp(timeoutSeconds, 1, connectTimeoutSeconds);
    timeval limit{};
    limit.tv_sec = limitSeconds;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && (errno == EAGAIN || errno == ETIMEDOUT)) {
        // The listen queue stayed full. A running server that is only momentarily full (more clients
        // than its waiting room and queue hold) drains it and takes us a moment later, to say it is
        // full; a stopped one never does. One more bounded try tells them apart.
        timeval grace{};
        grace.tv_sec = fullQueueGraceSeconds;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &grace, sizeof grace);
        do {
            result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (result != 0 && errno == EINTR);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    if (result != 0) {
        int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == ETIMEDOUT) {
            throw AgentSocketError::notAnswering();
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

    // A connect succeeds while the client only waits in the listen queue, or for a place at a full
    // server, where a request could be taken long after we gave up on it. So nothing is sent before
    // the server answers our hello: a connection it never took carried no request. A full server
    // says first that we wait; one that says nothing at all has stopped.
    try {
        sendAll(std::string(AgentMessage::helloLine) + "\n");
    } catch (const AgentSocketError&) {
        // A server that refused us may have closed before our hello reached it: its reason waits.
        throwRefusal();
        throw;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    bool waitingForAPlace = false;
    while (true) {
        std::size_t feed = buffer_.find('\n');
        if (feed != std::string::npos && std::string_view(buffer_.data(), feed) == AgentMessage::queuedLine) {
            waitingForAPlace = true;
            buffer_.erase(0, feed + 1);
            continue;
        }
        if (feed != std::string::npos) {
            break;
        }
        pollfd entry{fd_, POLLIN, 0};
        int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            disconnect();
            throw waitingForAPlace ? AgentSocketError::busy() : AgentSocketError::notAnswering();
        }
        char chunk[4096];
        ssize_t count = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            // Closed before it took anything of ours (it quit, even while we waited for a place):
            // nothing was sent.
            throw AgentSocketError::closed();
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
    // Any first line but a refusal means the server read our hello: the connection is taken.
    if (auto sentence = refusal(std::string_view(buffer_.data(), buffer_.find('\n')))) {
        disconnect();
        throw AgentSocketError::refused(*sentence);
    }
    buffer_.erase(0, buffer_.find('\n') + 1);
}

std::optional<std::string> AgentSocketClient::refusal(std::string_view line)
{
    if (line == AgentMessage::helloLine) {
        return std::nullopt;
    }
    try {
        const AgentMessage::ServerLine message = AgentMessage::decodeServerLine(line);
        const auto* response = std::get_if<AgentResponse>(&message);
        if (response != nullptr && response->id == 0 && !response->ok && response->error) {
            return response->error;
        }
    } catch (const AgentMessageError&) {
    }
    return std::nullopt;
}

void AgentSocketClient::throwRefusal()
{
    std::string said;
    char chunk[1024];
    while (said.find('\n') == std::string::npos) {
        const ssize_t count = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        said.append(chunk, static_cast<std::size_t>(count));
    }
    if (auto sentence = refusal(std::string_view(said.data(), said.find('\n')))) {
        disconnect();
        throw AgentSocketError::refused(*sentence);
    }
}

AgentResponse AgentSocketClient::exchange(const std::string& tool, const JSONValue& arguments, int timeoutSeconds,
    const Watch* watch)
{
    connectIfNeeded(timeoutSeconds);
    timeval timeout{};
    timeout.tv_sec = std::max(timeoutSeconds, 1);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    const std::int64_t id = nextID_++;
    std::string line = AgentMessage::encode(AgentRequest{id, tool, arguments});
    line.push_back('\n');
    sendAll(line);

    const auto limit = std::chrono::seconds(std::max(timeoutSeconds, 1));
    auto deadline = Clock::now() + limit;
    int wakeFD = watch != nullptr && watch->woken ? watch->wakeFD : -1;
    bool cancelSent = false;
    // Where the search for a line feed goes on: a long answer is searched once, not once per read.
    std::size_t scanned = 0;
    while (true) {
        std::size_t feed = buffer_.find('\n', scanned);
        if (feed != std::string::npos) {
            std::string_view text(buffer_.data(), feed);
            AgentMessage::ServerLine message = AgentMessage::decodeServerLine(text);
            buffer_.erase(0, feed + 1);
            scanned = 0;
            if (auto* response = std::get_if<AgentResponse>(&message); response != nullptr && response->id == id) {
                return std::move(*response);
            }
            if (auto* progress = std::get_if<AgentProgress>(&message);
                progress != nullptr && progress->id == id && watch != nullptr && watch->progress) {
                watch->progress(*progress);
            }
            continue; // a stray answer, such as the server's id-0 answer to a line it couldn't read
        }
        scanned = buffer_.size();
        pollfd entries[2] = {{fd_, POLLIN, 0}, {wakeFD, POLLIN, 0}};
        int ready = ::poll(entries, wakeFD >= 0 ? 2 : 1, millisecondsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw AgentSocketError::responseLost();
        }
        if (ready == 0) {
            throw AgentSocketError::timedOut();
        }
        if (wakeFD >= 0 && entries[1].revents != 0) {
            switch (watch->woken()) {
            case Watch::Wake::cancel:
                if (!cancelSent) {
                    cancelSent = true;
                    // A failed write shows as the answer that never comes.
                    try {
                        sendAll(AgentMessage::encodeCancel(id) + "\n");
                    } catch (const AgentSocketError&) {
                    }
                }
                break;
            case Watch::Wake::stopWatching:
                wakeFD = -1;
                break;
            case Watch::Wake::nothing:
                break;
            }
        }
        if (entries[0].revents == 0) {
            continue;
        }
        char chunk[65536];
        ssize_t count = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            throw AgentSocketError::responseLost();
        }
        if (count == 0) {
            throw AgentSocketError::responseLost();
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
        deadline = Clock::now() + limit;
    }
}

} // namespace QRVNLiveAgentKit
