#include "QRVNLiveAgentKit/AgentSocketClient.hpp"

#include "QRVNLiveAgentKit/AgentSocketError.hpp"
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>

#include <poll.h>
#include <sys/eventfd.h>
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

// One call waiting for its answer: what the reader has handed it, and a descriptor that wakes it.
struct AgentSocketClient::Slot {
    int wakeFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::optional<AgentResponse> response;
    std::deque<AgentProgress> progress;
    // The last time anything of this request came.
    Clock::time_point heard = Clock::now();

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot()
    {
        if (wakeFD >= 0) {
            ::close(wakeFD);
        }
    }

    void wake() const
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(wakeFD, &one, sizeof one);
    }

    void drain() const
    {
        std::uint64_t count = 0;
        [[maybe_unused]] auto ignored = ::read(wakeFD, &count, sizeof count);
    }
};

// One connection and the calls waiting on it. The descriptor is closed once nobody holds the link,
// so a call never polls a descriptor that was closed and reused under it.
struct AgentSocketClient::Link {
    int fd = -1;
    // One writer at a time, so that lines never interleave.
    std::mutex writeMutex;
    // One reader at a time; the bytes read and not yet handed on.
    std::mutex readMutex;
    std::string buffer;
    std::size_t scanned = 0;
    // The calls waiting, by request id, and how the connection ended.
    std::mutex mutex;
    std::map<std::int64_t, std::shared_ptr<Slot>> slots;
    std::atomic<bool> dead{false};
    std::optional<std::string> unreadable;
    // The last time bytes of a line not yet whole came: any call's answer may lie behind them.
    Clock::time_point streamMoved = Clock::now();

    explicit Link(int fd) : fd(fd) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() { ::close(fd); }

    // Marks the connection broken and wakes every call on it; the descriptor stays open until the
    // last of them lets go.
    void kill(std::optional<std::string> why = std::nullopt)
    {
        std::lock_guard lock(mutex);
        if (dead.exchange(true)) {
            return;
        }
        unreadable = std::move(why);
        for (const auto& entry : slots) {
            entry.second->wake();
        }
        ::shutdown(fd, SHUT_RDWR);
    }

    void forget(std::int64_t id)
    {
        std::lock_guard lock(mutex);
        slots.erase(id);
    }
};

AgentResponse AgentSocketClient::call(const std::string& tool, const JSONValue& arguments, int timeoutSeconds,
    const Watch* watch)
{
    try {
        return exchange(tool, arguments, timeoutSeconds, watch);
    } catch (const AgentSocketError& error) {
        if (error.errorCase() != AgentSocketError::Case::closed) {
            throw;
        }
    }
    // Writing on the kept connection failed, so nothing was sent: one more try on a new connection.
    return exchange(tool, arguments, timeoutSeconds, watch);
}

void AgentSocketClient::disconnect()
{
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(mutex_);
        link = std::exchange(link_, nullptr);
    }
    if (link) {
        link->kill();
    }
}

bool AgentSocketClient::isConnected() const
{
    std::lock_guard lock(mutex_);
    return link_ && !link_->dead;
}

std::int64_t AgentSocketClient::nextID() const
{
    std::lock_guard lock(mutex_);
    return nextID_;
}

std::uint64_t AgentSocketClient::connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

void AgentSocketClient::drop(const std::shared_ptr<Link>& link)
{
    link->kill();
    std::lock_guard lock(mutex_);
    if (link_ == link) {
        link_.reset();
    }
}

void AgentSocketClient::sendAll(int fd, const std::string& line)
{
    std::size_t offset = 0;
    while (offset < line.size()) {
        ssize_t written = ::send(fd, line.data() + offset, line.size() - offset, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw AgentSocketError::closed();
        }
        offset += static_cast<std::size_t>(written);
    }
}

std::shared_ptr<AgentSocketClient::Link> AgentSocketClient::connected(int timeoutSeconds)
{
    std::lock_guard connecting(connectMutex_);
    {
        std::lock_guard lock(mutex_);
        if (link_ && !link_->dead) {
            return link_;
        }
        link_.reset();
    }
    std::string rest;
    const int fd = connectAndGreet(timeoutSeconds, rest);
    auto link = std::make_shared<Link>(fd);
    // Whole lines before any request of ours answer none of them.
    const std::size_t lastFeed = rest.rfind('\n');
    link->buffer = lastFeed == std::string::npos ? std::move(rest) : rest.substr(lastFeed + 1);
    std::lock_guard lock(mutex_);
    link_ = link;
    ++connections_;
    return link;
}

int AgentSocketClient::connectAndGreet(int timeoutSeconds, std::string& rest)
{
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

    // A connect succeeds while the client only waits in the listen queue, or for a place at a full
    // server, where a request could be taken long after we gave up on it. So nothing is sent before
    // the server answers our hello: a connection it never took carried no request. A full server
    // says first that we wait; one that says nothing at all has stopped.
    std::string buffer;
    try {
        try {
            sendAll(fd, std::string(AgentMessage::helloLine) + "\n");
        } catch (const AgentSocketError&) {
            // A server that refused us may have closed before our hello reached it: its reason waits.
            throwRefusal(fd);
            throw;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
        bool waitingForAPlace = false;
        while (true) {
            std::size_t feed = buffer.find('\n');
            if (feed != std::string::npos && std::string_view(buffer.data(), feed) == AgentMessage::queuedLine) {
                waitingForAPlace = true;
                buffer.erase(0, feed + 1);
                continue;
            }
            if (feed != std::string::npos) {
                break;
            }
            pollfd entry{fd, POLLIN, 0};
            int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                throw waitingForAPlace ? AgentSocketError::busy() : AgentSocketError::notAnswering();
            }
            char chunk[4096];
            ssize_t count = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (count <= 0) {
                // Closed before it took anything of ours (it quit, even while we waited for a place):
                // nothing was sent.
                throw AgentSocketError::closed();
            }
            buffer.append(chunk, static_cast<std::size_t>(count));
        }
        // Any first line but a refusal means the server read our hello: the connection is taken.
        if (auto sentence = refusal(std::string_view(buffer.data(), buffer.find('\n')))) {
            throw AgentSocketError::refused(*sentence);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    rest = buffer.substr(buffer.find('\n') + 1);
    return fd;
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

void AgentSocketClient::throwRefusal(int fd)
{
    std::string said;
    char chunk[1024];
    while (said.find('\n') == std::string::npos) {
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        said.append(chunk, static_cast<std::size_t>(count));
    }
    if (auto sentence = refusal(std::string_view(said.data(), said.find('\n')))) {
        throw AgentSocketError::refused(*sentence);
    }
}

void AgentSocketClient::readSome(Link& link)
{
    std::lock_guard reading(link.readMutex);
    if (link.dead) {
        return;
    }
    char chunk[65536];
    const ssize_t count = ::recv(link.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (count < 0) {
        if (errno != EINTR && errno != EAGAIN) {
            link.kill();
        }
        return;
    }
    if (count == 0) {
        link.kill();
        return;
    }
    link.buffer.append(chunk, static_cast<std::size_t>(count));
    std::lock_guard lock(link.mutex);
    const auto now = Clock::now();
    std::size_t start = 0;
    // A long answer is searched once, not once per read.
    std::size_t from = link.scanned;
    std::size_t feed;
    while ((feed = link.buffer.find('\n', from)) != std::string::npos) {
        std::string_view text(link.buffer.data() + start, feed - start);
        start = from = feed + 1;
        AgentMessage::ServerLine message;
        try {
            message = AgentMessage::decodeServerLine(text);
        } catch (const AgentMessageError& error) {
            link.dead = true;
            link.unreadable = error.what();
            for (const auto& entry : link.slots) {
                entry.second->wake();
            }
            ::shutdown(link.fd, SHUT_RDWR);
            return;
        }
        // An answer or report of no call waiting (the server's id-0 answer to a line it couldn't
        // read, or the late answer of a call that gave up) is skipped.
        if (auto* response = std::get_if<AgentResponse>(&message)) {
            if (auto found = link.slots.find(response->id); found != link.slots.end()) {
                found->second->response = std::move(*response);
                found->second->heard = now;
                found->second->wake();
            }
        } else if (auto* progress = std::get_if<AgentProgress>(&message)) {
            if (auto found = link.slots.find(progress->id); found != link.slots.end()) {
                found->second->progress.push_back(std::move(*progress));
                found->second->heard = now;
                found->second->wake();
            }
        }
    }
    link.buffer.erase(0, start);
    link.scanned = link.buffer.size();
    if (!link.buffer.empty()) {
        link.streamMoved = now;
    }
}

AgentResponse AgentSocketClient::exchange(const std::string& tool, const JSONValue& arguments, int timeoutSeconds,
    const Watch* watch)
{
    const std::shared_ptr<Link> link = connected(timeoutSeconds);
    std::int64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
    }
    std::string line = AgentMessage::encode(AgentRequest{id, tool, arguments});
    line.push_back('\n');
    auto slot = std::make_shared<Slot>();
    {
        std::lock_guard lock(link->mutex);
        if (link->dead) {
            throw AgentSocketError::closed();
        }
        link->slots.emplace(id, slot);
    }
    try {
        std::lock_guard writing(link->writeMutex);
        timeval timeout{};
        timeout.tv_sec = std::max(timeoutSeconds, 1);
        ::setsockopt(link->fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sendAll(link->fd, line);
    } catch (...) {
        link->forget(id);
        drop(link);
        throw;
    }
    if (watch != nullptr && watch->sent) {
        watch->sent();
    }

    const auto limit = std::chrono::seconds(std::max(timeoutSeconds, 1));
    int wakeFD = watch != nullptr && watch->woken ? watch->wakeFD : -1;
    while (true) {
        std::deque<AgentProgress> reports;
        std::optional<AgentResponse> answer;
        bool dead = false;
        std::optional<std::string> unreadable;
        Clock::time_point heard;
        {
            std::lock_guard lock(link->mutex);
            reports.swap(slot->progress);
            answer = std::exchange(slot->response, std::nullopt);
            dead = link->dead;
            unreadable = link->unreadable;
            heard = std::max(slot->heard, link->streamMoved);
        }
        if (watch != nullptr && watch->progress) {
            for (const AgentProgress& report : reports) {
                watch->progress(report);
            }
        }
        if (answer) {
            link->forget(id);
            return std::move(*answer);
        }
        if (dead) {
            link->forget(id);
            drop(link);
            if (unreadable) {
                throw AgentMessageError(*unreadable);
            }
            throw AgentSocketError::responseLost();
        }
        pollfd entries[3] = {{slot->wakeFD, POLLIN, 0}, {link->fd, POLLIN, 0}, {wakeFD, POLLIN, 0}};
        int ready = ::poll(entries, wakeFD >= 0 ? 3 : 2, millisecondsUntil(heard + limit));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            link->forget(id);
            drop(link);
            throw AgentSocketError::responseLost();
        }
        if (ready == 0) {
            // Given up: its late answer is skipped. The connection stays for the calls still on it.
            bool others = false;
            {
                std::lock_guard lock(link->mutex);
                link->slots.erase(id);
                others = !link->slots.empty();
            }
            if (!others) {
                drop(link);
            }
            throw AgentSocketError::timedOut();
        }
        if (entries[0].revents != 0) {
            slot->drain();
        }
        if (wakeFD >= 0 && entries[2].revents != 0) {
            switch (watch->woken()) {
            case Watch::Wake::cancel:
                // Said once; the descriptor may stay readable, and is not watched any more.
                wakeFD = -1;
                // A failed write shows as the answer that never comes.
                try {
                    std::lock_guard writing(link->writeMutex);
                    sendAll(link->fd, AgentMessage::encodeCancel(id) + "\n");
                } catch (const AgentSocketError&) {
                }
                break;
            case Watch::Wake::stopWatching:
                wakeFD = -1;
                break;
            case Watch::Wake::nothing:
                break;
            }
        }
        if (entries[1].revents != 0) {
            readSome(*link);
        }
    }
}

} // namespace QRVNLiveAgentKit
