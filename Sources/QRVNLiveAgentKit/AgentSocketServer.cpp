#include "QRVNLiveAgentKit/AgentSocketServer.hpp"

#include "QRVNLiveAgentKit/AgentSocketError.hpp"
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"
#include "QRVNSupport/Assert.hpp"
#include "QRVNSupport/OutOfFiles.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace QRVNLiveAgentKit {

namespace {

constexpr std::size_t readChunkBytes = 65536;
// Most room a connection's input grows by beyond what was read, so that a long line is copied only a
// few times on its way in.
constexpr std::size_t growthSlackBytes = 4 * 1024 * 1024;
// Kept free below the cap for what is read once ordinary reading has paused: one connection finishing
// its line, the growth of the read that reached the cap, and every connection's small requests.
constexpr std::size_t reservedBytes = AgentSocketServer::maxLineBytes + 1 + growthSlackBytes
    + AgentSocketServer::maxConnections * 2 * readChunkBytes;
static_assert(AgentSocketServer::maxBufferedBytes > reservedBytes + AgentSocketServer::outputHighWater);
constexpr std::size_t ordinaryLimit = AgentSocketServer::maxBufferedBytes - reservedBytes;
static_assert(AgentSocketServer::maxRequestBytesInHand > AgentSocketServer::maxLineBytes + 1);

// Makes the missing folders of the path's parent, each 0700; existing folders are left as they are.
void makeParentFolders(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos) {
        return;
    }
    std::string parent = path.substr(0, slash);
    std::string::size_type position = 0;
    while (position != std::string::npos) {
        position = parent.find('/', position + 1);
        std::string prefix = parent.substr(0, position);
        if (prefix.empty()) {
            continue;
        }
        struct stat info;
        if (::stat(prefix.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                throw AgentSocketError::system("Couldn't create the control socket's folder", ENOTDIR);
            }
            continue;
        }
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            throw AgentSocketError::system("Couldn't create the control socket's folder", errno);
        }
    }
}

// A socket at the path that refuses connections is left over from a run that ended; one that
// answers belongs to a running instance, which we must not take over.
void clearStaleSocket(const std::string& path, const sockaddr_un& address)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw AgentSocketError::system("Couldn't open the control socket", errno);
    }
    if (!S_ISSOCK(info.st_mode)) {
        throw AgentSocketError::pathOccupied();
    }
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        throw AgentSocketError::system("Couldn't open the control socket", errno);
    }
    int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int error = errno;
    ::close(probe);
    if (result == 0) {
        throw AgentSocketError::alreadyServing();
    }
    if (error != ECONNREFUSED && error != ENOENT) {
        throw AgentSocketError::system("Couldn't open the control socket", error);
    }
    ::unlink(path.c_str());
}

} // namespace

struct AgentSocketServer::Mailbox {
    std::mutex mutex;
    struct Delivery {
        std::uint64_t connection;
        std::uint64_t token;
        std::variant<AgentResponse, AgentProgress> message;
    };
    std::vector<Delivery> delivered;
    bool stopRequested = false;
    // Released without stop(): nobody is told the counts.
    bool silent = false;
    bool open = true;
    int wakeFD = -1;

    void wake() const
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(wakeFD, &one, sizeof one);
    }
};

struct AgentSocketServer::Reply::Channel {
    std::function<void(AgentResponse)> deliver;
    std::function<void(AgentProgress)> report;
    std::mutex mutex;
    bool answered = false;
    bool cancelled = false;
    std::function<void()> stop;

    // Server thread, on the client's cancel line.
    void cancel()
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex);
            if (answered || cancelled) {
                return;
            }
            cancelled = true;
            hook = std::move(stop);
        }
        if (hook) {
            hook();
        }
    }
};

AgentSocketServer::Reply::Reply(std::function<void(AgentResponse)> deliver, std::function<void(AgentProgress)> report)
    : channel_(std::make_shared<Channel>())
{
    channel_->deliver = std::move(deliver);
    channel_->report = std::move(report);
}

void AgentSocketServer::Reply::operator()(AgentResponse response) const
{
    if (!channel_) {
        return;
    }
    {
        std::lock_guard lock(channel_->mutex);
        if (channel_->answered) {
            return;
        }
        channel_->answered = true;
        channel_->stop = nullptr;
    }
    if (channel_->deliver) {
        channel_->deliver(std::move(response));
    }
}

void AgentSocketServer::Reply::progress(double done, std::optional<double> total, std::optional<std::string> message) const
{
    if (!channel_ || !channel_->report) {
        return;
    }
    {
        std::lock_guard lock(channel_->mutex);
        if (channel_->answered) {
            return;
        }
    }
    channel_->report(AgentProgress{0, done, total, std::move(message)});
}

void AgentSocketServer::Reply::onCancel(std::function<void()> stop) const
{
    if (!channel_) {
        return;
    }
    {
        std::lock_guard lock(channel_->mutex);
        if (channel_->answered) {
            return;
        }
        if (!channel_->cancelled) {
            channel_->stop = std::move(stop);
            return;
        }
    }
    stop();
}

struct AgentSocketServer::Connection {
    struct WaitingLine {
        // The line with its line feed.
        std::size_t bytes = 0;
        // Bytes after it already dealt with: empty lines and cancels.
        std::size_t skipAfter = 0;
        // Not a request: answered once the lines before it have gone to the handler.
        enum class Kind : std::uint8_t { request, invalid, hello } kind = Kind::request;
        // A request's id, and whether its client cancelled it before it went to the handler.
        std::int64_t requestID = 0;
        bool cancelled = false;
    };

    int fd = -1;
    // Bytes read. [0, consumed) is done with; then come the waiting lines; from checkedEnd, lines not
    // looked at yet (held back while the waiting cap is reached) and the unfinished line.
    std::vector<char> input;
    std::size_t consumed = 0;
    std::size_t checkedEnd = 0;
    // Where the search for the next line feed goes on.
    std::size_t scanned = 0;
    // Waiting requests stay as their text: a parsed value can take many times the bytes of its line.
    std::deque<WaitingLine> waiting;
    // One line to send, followed by a line feed on the wire.
    struct Answer {
        std::string line;
        // The reply token of the request a progress report is about; 0 for anything else.
        std::uint64_t progressOf = 0;
    };
    // Answers as they came, whatever request asked first; frontSent bytes of the first are out.
    // A deque keeps an element in place while others come and go at either end.
    std::deque<Answer> answers;
    std::size_t answerBytes = 0;
    std::size_t frontSent = 0;
    // A request with the handler, by its reply token; a reply carrying a token not here is stale.
    struct InHand {
        // The client's id, and where its cancel goes.
        std::int64_t requestID = 0;
        std::shared_ptr<Reply::Channel> channel;
        // Its line's bytes.
        std::size_t bytes = 0;
        // Its progress report not yet begun on the wire: a newer one replaces it in place.
        Answer* queuedProgress = nullptr;
    };
    std::map<std::uint64_t, InHand> inHand;
    std::size_t inHandBytes = 0;
    // No more requests are taken: the client finished sending, or a line was refused.
    bool finishing = false;
    bool peerFinished = false;
    const char* refusal = nullptr;
    bool closeAfterFlush = false;
    // The last time bytes came in or went out; the connection idle longest gives way at the cap.
    std::chrono::steady_clock::time_point lastActive = std::chrono::steady_clock::now();
    // The last time the client took any of its answers, or an answer came to wait when none did.
    // What it writes does not count: a client that sends and never reads still stalls.
    std::chrono::steady_clock::time_point lastTaken = std::chrono::steady_clock::now();

    // Nothing of the client's is in hand: no request with the handler or waiting, no answer unsent.
    bool idle() const
    {
        return inHand.empty() && waiting.empty() && answers.empty() && !finishing && !closeAfterFlush;
    }

    // The client has taken none of its answers for a while, and nothing is with the handler.
    bool stalled(std::chrono::steady_clock::time_point now) const
    {
        return inHand.empty() && !answers.empty() && now - lastTaken >= stalledAfter;
    }

    std::size_t held() const { return input.capacity() + answerBytes; }
    std::size_t unfinishedBytes() const { return input.size() - checkedEnd; }
};

// Everything that runs on the server's thread.
class AgentSocketServer::Worker {
public:
    Worker(AgentSocketServer& server, int listener) : server_(server), listener_(listener) { holdSpare(); }

    ~Worker()
    {
        if (spare_ >= 0) {
            ::close(spare_);
        }
        for (auto& entry : connections_) {
            ::close(entry.second.fd);
        }
        for (const WaitingClient& waiting : waitingRoom_) {
            ::close(waiting.fd);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }

    void run()
    {
        Mailbox& mailbox = *server_.mailbox_;
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        while (true) {
            fds.clear();
            ids.clear();
            std::size_t total = heldBytes();
            chooseFinisher(total);
            fds.push_back({mailbox.wakeFD, POLLIN, 0});
            if (acceptPaused_) {
                holdSpare();
                acceptPaused_ = spare_ < 0;
            }
            int timeout = acceptPaused_ ? 100 : -1;
            if (!acceptPaused_ && !waitingRoom_.empty()) {
                timeout = untilNextStall();
            }
            // Clients waiting for a place are polled only for a hello to tell and for going away.
            for (const WaitingClient& waiting : waitingRoom_) {
                fds.push_back({waiting.fd, static_cast<short>(waiting.looked ? 0 : POLLIN), 0});
            }
            const std::size_t roomEnd = fds.size();
            if (listener_ >= 0) {
                bool accepting = !acceptPaused_ && waitingRoom_.size() < maxWaitingClients;
                fds.push_back({listener_, static_cast<short>(accepting ? POLLIN : 0), 0});
            }
            for (auto& [id, connection] : connections_) {
                short events = 0;
                if (draining(connection) || readAllowance(id, connection, total) > 0) {
                    events |= POLLIN;
                }
                if (!connection.answers.empty()) {
                    events |= POLLOUT;
                }
                fds.push_back({connection.fd, events, 0});
                ids.push_back(id);
            }
            int ready = ::poll(fds.data(), fds.size(), timeout);
            if (ready < 0 && errno != EINTR) {
                continue;
            }
            acceptPaused_ = false;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto ignored = ::read(mailbox.wakeFD, &count, sizeof count);
            }
            lookAtWaitingRoom(fds, 1);
            std::size_t first = roomEnd;
            if (listener_ >= 0) {
                if (fds[first].revents & POLLIN) {
                    acceptOne();
                }
                ++first;
            }
            for (std::size_t i = first; i < fds.size(); ++i) {
                short revents = fds[i].revents;
                if (revents == 0) {
                    continue;
                }
                std::uint64_t id = ids[i - first];
                if (revents & POLLOUT) {
                    flush(id);
                }
                if (revents & (POLLIN | POLLHUP | POLLERR)) {
                    readFrom(id, revents);
                }
            }
            if (deliverReplies()) {
                stopAll();
                return;
            }
            // Room freed anywhere may let a request that waits for it go on.
            ids.clear();
            for (auto& [id, connection] : connections_) {
                if (!connection.waiting.empty()) {
                    ids.push_back(id);
                }
            }
            for (std::uint64_t id : ids) {
                advance(id);
            }
            admitWaiting();
            publish();
        }
    }

private:
    AgentSocketServer& server_;
    int listener_;
    bool stopping_ = false; // answering what was read; nothing more goes to the handler
    bool acceptPaused_ = false;
    int spare_ = -1;
    std::uint64_t nextConnectionID_ = 1;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, Connection> connections_;
    // The one connection that may read to the end of its line while ordinary reading is paused, so
    // that connections holding unfinished lines never wait on one another for ever. 0: none.
    std::uint64_t finisher_ = 0;

    bool silent_ = false;

    // Clients accepted while every place is taken, in the order they came; each is read only once
    // it has a place. Accepting them at once, rather than leaving them in the listen queue, lets a
    // client tell a full server, which says so, from one that isn't running at all.
    struct WaitingClient {
        int fd = -1;
        // Its first bytes were looked at for a hello.
        bool looked = false;
    };
    std::deque<WaitingClient> waitingRoom_;

    Connection* find(std::uint64_t id)
    {
        auto found = connections_.find(id);
        return found == connections_.end() ? nullptr : &found->second;
    }

    std::size_t heldBytes() const
    {
        std::size_t total = 0;
        for (const auto& entry : connections_) {
            total += entry.second.held();
        }
        return total;
    }

    void notePeak()
    {
        std::size_t total = heldBytes();
        if (total > server_.peakBufferedBytes_.load(std::memory_order_relaxed)) {
            server_.peakBufferedBytes_.store(total, std::memory_order_relaxed);
        }
    }

    void publish() { server_.bufferedBytes_.store(heldBytes(), std::memory_order_relaxed); }

    void reportCount(std::size_t count)
    {
        if (!silent_ && server_.onConnectionCount_) {
            server_.onConnectionCount_(count);
        }
    }

    void acceptOne()
    {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && QRVNSupport::isOutOfFiles(errno) && spare_ >= 0) {
            // Out of descriptors the client would wait for ever: the one held in reserve takes it,
            // so that it hears why and goes.
            ::close(spare_);
            spare_ = -1;
            const int taken = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (taken >= 0) {
                refuseForWantOfFiles(taken);
            }
            holdSpare();
            // With none in reserve again, the next client waits until one is.
            acceptPaused_ = spare_ < 0;
            return;
        }
        if (fd < 0) {
            // Out of descriptors (or of memory) with none in reserve: pause instead of spinning.
            if (QRVNSupport::isOutOfFiles(errno) || errno == ENOBUFS || errno == ENOMEM) {
                acceptPaused_ = true;
            }
            return;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            return;
        }
        waitingRoom_.push_back({fd, false});
    }

    // A descriptor kept for taking a client when the process has none left.
    void holdSpare()
    {
        if (spare_ < 0) {
            spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
    }

    // The client hears why it can't be served, in place of any answer, and its connection closes.
    static void refuseForWantOfFiles(int fd)
    {
        std::string line = AgentMessage::encode(AgentResponse::failure(0, outOfFilesSentence)) + "\n";
        [[maybe_unused]] ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Closed with its hello unread, the connection would be reset under the client before it
        // read the answer.
        char unread[256];
        while (::recv(fd, unread, sizeof unread, MSG_DONTWAIT) > 0) {
        }
        ::close(fd);
    }

    // A waiting client that said hello hears that it waits for a place; one that went away leaves.
    void lookAtWaitingRoom(const std::vector<pollfd>& fds, std::size_t first)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < waitingRoom_.size(); ++i) {
            WaitingClient waiting = waitingRoom_[i];
            short revents = fds[first + i].revents;
            bool gone = (revents & (POLLHUP | POLLERR)) != 0;
            if (!gone && (revents & POLLIN) && !waiting.looked) {
                // Only peeked: the hello is read and answered in turn once the client has a place.
                waiting.looked = true;
                std::string hello = std::string(AgentMessage::helloLine) + "\n";
                std::string opening(hello.size(), '\0');
                ssize_t count = ::recv(waiting.fd, opening.data(), opening.size(), MSG_PEEK | MSG_DONTWAIT);
                if (count == static_cast<ssize_t>(hello.size()) && opening == hello) {
                    std::string notice = std::string(AgentMessage::queuedLine) + "\n";
                    gone = ::send(waiting.fd, notice.data(), notice.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                        != static_cast<ssize_t>(notice.size());
                }
            }
            if (gone) {
                ::close(waiting.fd);
                continue;
            }
            waitingRoom_[kept++] = waiting;
        }
        waitingRoom_.resize(kept);
    }

    // Waiting clients take the places free, and those of idle or stalled connections, in turn.
    void admitWaiting()
    {
        while (!waitingRoom_.empty() && (connections_.size() < maxConnections || giveWay(heldBytes()))) {
            Connection connection;
            connection.fd = waitingRoom_.front().fd;
            waitingRoom_.pop_front();
            connections_.emplace(nextConnectionID_++, std::move(connection));
            reportCount(connections_.size());
        }
    }

    // Idle, and read: a connection held back at the cap is waiting on the server, not on its client.
    // Or stalled: its client stopped taking its answers.
    bool mayGiveWay(std::uint64_t id, const Connection& connection, std::size_t total,
        std::chrono::steady_clock::time_point now) const
    {
        return (connection.idle() && (connection.unfinishedBytes() == 0 || readAllowance(id, connection, total) > 0))
            || connection.stalled(now);
    }

    // Milliseconds of poll until the first connection with unsent answers counts as stalled; -1
    // when none can.
    int untilNextStall() const
    {
        std::optional<std::chrono::steady_clock::time_point> first;
        for (const auto& entry : connections_) {
            const Connection& connection = entry.second;
            if (connection.inHand.empty() && !connection.answers.empty()) {
                auto at = connection.lastTaken + stalledAfter;
                first = first ? std::min(*first, at) : at;
            }
        }
        if (!first) {
            return -1;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*first - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(wait.count() + 1, 1, stalledAfter.count() + 1));
    }

    // At the cap, a client waiting to connect takes the place of the connection idle longest, one
    // without an unfinished line first, so that idle clients can never lock a new one out. True
    // when one gave way.
    bool giveWay(std::size_t total)
    {
        std::vector<std::pair<std::pair<bool, std::chrono::steady_clock::time_point>, std::uint64_t>> candidates;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [id, connection] : connections_) {
            if (mayGiveWay(id, connection, total, now)) {
                candidates.push_back({{connection.unfinishedBytes() != 0, connection.lastActive}, id});
            }
        }
        std::sort(candidates.begin(), candidates.end());
        for (const auto& candidate : candidates) {
            // Bytes not read yet may be a request: that client is not idle after all. A stalled
            // one does not read what it asked for, so it gives way all the same.
            char byte = 0;
            Connection& connection = connections_.at(candidate.second);
            if (!connection.stalled(now) && ::recv(connection.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
                continue;
            }
            close(candidate.second);
            return true;
        }
        return false;
    }

    void close(std::uint64_t id)
    {
        auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        ::close(found->second.fd);
        connections_.erase(found);
        if (finisher_ == id) {
            finisher_ = 0;
        }
        reportCount(connections_.size());
    }

    // A refused connection still reads, and drops, what its client sends, so that a client blocked
    // writing the rest of a long line gets to read the answer.
    static bool draining(const Connection& connection)
    {
        return connection.finishing && connection.refusal != nullptr && !connection.peerFinished;
    }

    // How many bytes may be read from the connection now.
    std::size_t readAllowance(std::uint64_t id, const Connection& connection, std::size_t total) const
    {
        if (connection.finishing || connection.waiting.size() >= maxPendingRequests
            || connection.answerBytes >= outputHighWater || connection.unfinishedBytes() > maxLineBytes) {
            return 0;
        }
        std::size_t lineRoom = maxLineBytes + 1 - connection.unfinishedBytes();
        std::size_t room = total < ordinaryLimit ? ordinaryLimit - total : 0;
        std::size_t own = connection.input.size() - connection.consumed;
        if (own < readChunkBytes) {
            room = std::max(room, readChunkBytes - own);
        }
        if (id == finisher_) {
            room = std::max(room, lineRoom);
        }
        return std::min({room, lineRoom, readChunkBytes});
    }

    void chooseFinisher(std::size_t total)
    {
        if (finisher_ != 0) {
            const Connection* connection = find(finisher_);
            if (connection == nullptr || connection->finishing || connection->unfinishedBytes() == 0) {
                finisher_ = 0;
            }
        }
        if (finisher_ != 0 || total < ordinaryLimit) {
            return;
        }
        // The longest unfinished line is nearest its end.
        std::size_t longest = 0;
        for (const auto& [id, connection] : connections_) {
            if (!connection.finishing && connection.waiting.empty() && connection.answerBytes < outputHighWater
                && connection.unfinishedBytes() > longest) {
                longest = connection.unfinishedBytes();
                finisher_ = id;
            }
        }
    }

    void enqueueResponse(Connection& connection, const AgentResponse& response)
    {
        std::string line;
        try {
            line = AgentMessage::encode(response);
        } catch (const AgentMessageError&) {
            // Never drop an answer: the client would wait for it until its time-out.
            line = AgentMessage::encode(AgentResponse::failure(response.id, notFiniteSentence));
        }
        // Encoding leaves up to twice the room a long answer needs; it may wait a while.
        if (line.size() >= readChunkBytes && line.capacity() > line.size() + line.size() / 4) {
            line.shrink_to_fit();
        }
        noteAnswerWaits(connection);
        connection.answerBytes += line.size() + 1;
        connection.answers.push_back({std::move(line), 0});
        notePeak();
    }

    // An answer that comes to wait when none did starts the time its client has to take it.
    static void noteAnswerWaits(Connection& connection)
    {
        if (connection.answers.empty()) {
            connection.lastTaken = std::chrono::steady_clock::now();
        }
    }

    // A report that has not begun to go out is replaced by a newer one of the same request, so a
    // client that reads slowly holds one report a request, not all of them.
    void enqueueProgress(Connection& connection, std::uint64_t token, AgentProgress progress, bool replaces = true)
    {
        auto found = connection.inHand.find(token);
        if (found == connection.inHand.end()) {
            return;
        }
        Connection::InHand& request = found->second;
        progress.id = request.requestID;
        std::string line;
        try {
            line = AgentMessage::encode(progress);
        } catch (const AgentMessageError&) {
            return;
        }
        if (request.queuedProgress != nullptr && replaces) {
            connection.answerBytes -= request.queuedProgress->line.size();
            connection.answerBytes += line.size();
            request.queuedProgress->line = std::move(line);
            notePeak();
            return;
        }
        noteAnswerWaits(connection);
        connection.answerBytes += line.size() + 1;
        connection.answers.push_back({std::move(line), token});
        request.queuedProgress = &connection.answers.back();
        notePeak();
    }

    // A progress report that begins to go out, or has gone, can no longer be replaced.
    static void progressLeaves(Connection& connection, const Connection::Answer& answer)
    {
        if (answer.progressOf == 0) {
            return;
        }
        auto found = connection.inHand.find(answer.progressOf);
        if (found != connection.inHand.end() && found->second.queuedProgress == &answer) {
            found->second.queuedProgress = nullptr;
        }
    }

    void readFrom(std::uint64_t id, short revents)
    {
        Connection* connection = find(id);
        if (connection == nullptr) {
            return;
        }
        bool gone = (revents & (POLLHUP | POLLERR)) != 0;
        if (draining(*connection)) {
            char ignored[4096];
            ssize_t count = ::recv(connection->fd, ignored, sizeof ignored, 0);
            if (count == 0 && !gone) {
                connection->peerFinished = true;
            } else if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
                close(id);
            }
            return;
        }
        std::size_t allowance = readAllowance(id, *connection, heldBytes());
        if (allowance == 0) {
            // Only a client that went away is of interest now; nobody would read its answers.
            if (gone) {
                close(id);
            }
            return;
        }
        char chunk[readChunkBytes];
        ssize_t count = ::recv(connection->fd, chunk, allowance, 0);
        if (count < 0) {
            if (errno != EINTR && errno != EAGAIN) {
                close(id);
            }
            return;
        }
        if (count == 0) {
            if (gone) {
                close(id);
                return;
            }
            // The client only shut its sending side: it still reads what it asked for.
            // Lines held back at the waiting cap stay; an unfinished one can never end.
            connection->finishing = true;
            connection->peerFinished = true;
            std::vector<char>& input = connection->input;
            std::size_t keep = connection->checkedEnd;
            const void* last = keep < input.size() ? ::memrchr(input.data() + keep, '\n', input.size() - keep) : nullptr;
            if (last != nullptr) {
                keep = static_cast<std::size_t>(static_cast<const char*>(last) - input.data()) + 1;
            }
            input.resize(keep);
            releaseInput(*connection);
            advance(id);
            return;
        }
        append(*connection, chunk, static_cast<std::size_t>(count));
        connection->lastActive = std::chrono::steady_clock::now();
        notePeak();
        advance(id);
    }

    // Drops what is done with; gives memory back once a long line has gone.
    static void releaseInput(Connection& connection)
    {
        std::vector<char>& input = connection.input;
        if (connection.consumed == input.size()) {
            std::vector<char>().swap(input);
            connection.consumed = connection.checkedEnd = connection.scanned = 0;
            return;
        }
        if (connection.consumed * 2 < input.size()) {
            return;
        }
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(connection.consumed));
        connection.checkedEnd -= connection.consumed;
        connection.scanned -= connection.consumed;
        connection.consumed = 0;
        if (input.capacity() > 2 * readChunkBytes && input.capacity() > 4 * input.size()) {
            input.shrink_to_fit();
        }
    }

    static void append(Connection& connection, const char* bytes, std::size_t count)
    {
        std::vector<char>& input = connection.input;
        std::size_t needed = input.size() + count;
        if (needed > input.capacity() && connection.consumed > 0) {
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(connection.consumed));
            connection.checkedEnd -= connection.consumed;
            connection.scanned -= connection.consumed;
            connection.consumed = 0;
            needed = input.size() + count;
        }
        if (needed > input.capacity()) {
            // A single line never needs more than the line limit.
            std::size_t grown = std::min({2 * input.capacity(), needed + growthSlackBytes, maxLineBytes + 1});
            input.reserve(std::max(needed, grown));
        }
        input.insert(input.end(), bytes, bytes + count);
    }

    // The next line may be dealt with: not while this connection's answers pile up, nor, once it
    // has answers waiting, while the server is at its cap.
    bool mayAnswer(const Connection& connection) const
    {
        return !stopping_ && connection.answerBytes < outputHighWater
            && (connection.answers.empty() || heldBytes() < ordinaryLimit);
    }

    // The next request, of `bytes` with its line feed, may go to the handler beside those in hand.
    bool mayStart(const Connection& connection, std::size_t bytes) const
    {
        return mayAnswer(connection)
            && (connection.inHand.empty()
                || (connection.inHand.size() < maxRequestsInHand
                    && connection.inHandBytes + bytes <= maxRequestBytesInHand));
    }

    bool mayTakeNext(const Connection& connection) const
    {
        if (connection.waiting.empty()) {
            return false;
        }
        const Connection::WaitingLine& next = connection.waiting.front();
        return next.kind == Connection::WaitingLine::Kind::request && !next.cancelled
            ? mayStart(connection, next.bytes)
            : mayAnswer(connection);
    }

    // Takes in the lines read so far, hands on what may go, sends what is ready, and closes a finished
    // connection.
    void advance(std::uint64_t id)
    {
        takeLines(id);
        while (true) {
            if (startNext(id)) {
                takeLines(id);
            }
            Connection* connection = find(id);
            if (connection == nullptr || connection->answers.empty()) {
                break;
            }
            flush(id);
            // The answers sent may be the room the next request waited for. Once all are out, nothing
            // wakes the loop for this connection, so that request goes now.
            connection = find(id);
            if (connection == nullptr || !mayTakeNext(*connection)) {
                break;
            }
        }
        finishIfDone(id);
    }

    // Checks the complete lines after the waiting ones, until the waiting cap; invalid lines are
    // answered at once, a valid one goes straight to the handler when the connection is free.
    void takeLines(std::uint64_t id)
    {
        Connection* connection = find(id);
        if (connection == nullptr || connection->refusal != nullptr) {
            return;
        }
        std::vector<char>& input = connection->input;
        while (connection->waiting.size() < maxPendingRequests) {
            std::size_t from = std::max(connection->scanned, connection->checkedEnd);
            const void* found = from < input.size() ? std::memchr(input.data() + from, '\n', input.size() - from) : nullptr;
            if (found == nullptr) {
                connection->scanned = input.size();
                break;
            }
            std::size_t feed = static_cast<std::size_t>(static_cast<const char*>(found) - input.data());
            std::size_t begin = connection->checkedEnd;
            std::string_view line(input.data() + begin, feed - begin);
            connection->scanned = feed + 1;
            if (line.size() > maxLineBytes) {
                refuse(id, tooLongSentence);
                return;
            }
            std::optional<AgentRequest> request;
            using Kind = Connection::WaitingLine::Kind;
            std::optional<Kind> answered;
            if (!line.empty()) {
                request = AgentMessage::decodeRequest(line);
                if (!request) {
                    if (auto cancelled = AgentMessage::decodeCancel(line)) {
                        // At once, not in turn: it is about a request in hand. Skipped as an empty line.
                        cancel(*connection, *cancelled);
                    } else {
                        answered = AgentMessage::isHello(line) ? Kind::hello : Kind::invalid;
                    }
                }
            }
            connection->checkedEnd = feed + 1;
            if (answered && connection->waiting.empty()) {
                // Every line before it has gone to the handler: its answer may go now.
                answerInTurn(*connection, *answered);
                answered.reset();
            }
            if (request && connection->waiting.empty() && mayStart(*connection, line.size() + 1)) {
                const std::size_t bytes = line.size() + 1;
                connection->consumed = connection->checkedEnd;
                releaseInput(*connection);
                dispatch(id, *connection, std::move(*request), bytes);
                // The handler may not touch the connection, so the reference holds.
                continue;
            }
            if (request || answered) {
                connection->waiting.push_back(
                    {line.size() + 1, 0, answered.value_or(Kind::request), request ? request->id : 0, false});
            } else if (connection->waiting.empty()) {
                connection->consumed = connection->checkedEnd;
            } else {
                connection->waiting.back().skipAfter += line.size() + 1;
            }
        }
        if (connection->consumed == input.size()) {
            releaseInput(*connection);
        }
        if (connection->waiting.size() < maxPendingRequests && connection->unfinishedBytes() > maxLineBytes) {
            refuse(id, tooLongSentence);
        }
    }

    // Stops taking requests: those read before are still answered, then the refusal, then it closes.
    void refuse(std::uint64_t id, const char* sentence)
    {
        Connection* connection = find(id);
        if (connection == nullptr) {
            return;
        }
        connection->finishing = true;
        connection->refusal = sentence;
        connection->input.resize(connection->checkedEnd);
        connection->scanned = connection->checkedEnd;
        releaseInput(*connection);
        finishIfDone(id);
    }

    // Answers the lines that are next and hands the waiting requests on, as far as there is room;
    // true when anything went.
    bool startNext(std::uint64_t id)
    {
        Connection* connection = find(id);
        if (connection == nullptr) {
            return false;
        }
        bool went = false;
        while (mayTakeNext(*connection)) {
            Connection::WaitingLine next = connection->waiting.front();
            connection->waiting.pop_front();
            if (next.kind != Connection::WaitingLine::Kind::request || next.cancelled) {
                connection->consumed += next.bytes + next.skipAfter;
                releaseInput(*connection);
                if (next.cancelled) {
                    enqueueResponse(*connection, AgentResponse::failure(next.requestID, cancelledSentence));
                } else {
                    answerInTurn(*connection, next.kind);
                }
                went = true;
                continue;
            }
            std::string_view line(connection->input.data() + connection->consumed, next.bytes - 1);
            auto request = AgentMessage::decodeRequest(line);
            connection->consumed += next.bytes + next.skipAfter;
            releaseInput(*connection);
            went = true;
            QRVN_VERIFY_OR(request, {
                enqueueResponse(*connection, AgentResponse::failure(0, invalidRequestSentence));
                continue;
            });
            dispatch(id, *connection, std::move(*request), next.bytes);
        }
        return went;
    }

    void answerInTurn(Connection& connection, Connection::WaitingLine::Kind kind)
    {
        if (kind == Connection::WaitingLine::Kind::hello) {
            noteAnswerWaits(connection);
            connection.answerBytes += AgentMessage::helloLine.size() + 1;
            connection.answers.push_back({std::string(AgentMessage::helloLine), 0});
            return;
        }
        enqueueResponse(connection, AgentResponse::failure(0, invalidRequestSentence));
    }

    // The client no longer wants the request with that id: one in hand hears it through its reply,
    // one still waiting never goes to the handler and is answered as cancelled in its turn. A cancel
    // of any other is too late. Every other request goes on.
    static void cancel(Connection& connection, std::int64_t requestID)
    {
        std::vector<std::shared_ptr<Reply::Channel>> channels;
        for (const auto& entry : connection.inHand) {
            if (entry.second.requestID == requestID && entry.second.channel) {
                channels.push_back(entry.second.channel);
            }
        }
        for (const auto& channel : channels) {
            channel->cancel();
        }
        for (Connection::WaitingLine& line : connection.waiting) {
            if (line.kind == Connection::WaitingLine::Kind::request && line.requestID == requestID) {
                line.cancelled = true;
            }
        }
    }

    void dispatch(std::uint64_t id, Connection& connection, AgentRequest request, std::size_t bytes)
    {
        const std::uint64_t token = nextToken_++;
        std::int64_t requestID = request.id;
        std::weak_ptr<Mailbox> weakMailbox = server_.mailbox_;
        auto post = [weakMailbox, id, token](std::variant<AgentResponse, AgentProgress> message) {
            auto mailbox = weakMailbox.lock();
            if (!mailbox) {
                return;
            }
            std::lock_guard lock(mailbox->mutex);
            if (!mailbox->open) {
                return;
            }
            mailbox->delivered.push_back({id, token, std::move(message)});
            mailbox->wake();
        };
        Reply reply([post](AgentResponse response) { post(std::move(response)); },
            [post](AgentProgress progress) { post(std::move(progress)); });
        connection.inHand.emplace(token, Connection::InHand{requestID, reply.channel_, bytes, nullptr});
        connection.inHandBytes += bytes;
        try {
            server_.handler_(std::move(request), reply);
        } catch (...) {
            reply(AgentResponse::failure(requestID, handlerFailedSentence));
        }
        // What the handler answered at once takes its place before the next request is looked at,
        // so a burst of requests answered at once is held back by its answers as one at a time was.
        std::vector<Mailbox::Delivery> answeredAtOnce;
        {
            Mailbox& mailbox = *server_.mailbox_;
            std::lock_guard lock(mailbox.mutex);
            auto mine = std::stable_partition(mailbox.delivered.begin(), mailbox.delivered.end(),
                [&](const Mailbox::Delivery& delivery) { return delivery.connection != id || delivery.token != token; });
            std::move(mine, mailbox.delivered.end(), std::back_inserter(answeredAtOnce));
            mailbox.delivered.erase(mine, mailbox.delivered.end());
        }
        for (auto& delivery : answeredAtOnce) {
            take(connection, delivery.token, std::move(delivery.message), true);
        }
    }

    // A message from the handler for a request in hand; false when it is stale. Reports made while
    // the handler ran, before anything went out, are all kept.
    bool take(Connection& connection, std::uint64_t token, std::variant<AgentResponse, AgentProgress> message,
        bool atOnce = false)
    {
        auto found = connection.inHand.find(token);
        if (found == connection.inHand.end()) {
            return false;
        }
        if (auto* progress = std::get_if<AgentProgress>(&message)) {
            enqueueProgress(connection, token, std::move(*progress), !atOnce);
            return true;
        }
        enqueueResponse(connection, std::get<AgentResponse>(message));
        connection.inHandBytes -= found->second.bytes;
        connection.inHand.erase(found);
        return true;
    }

    // A finishing connection closes once every request it sent is answered and the answers are out.
    void finishIfDone(std::uint64_t id)
    {
        Connection* connection = find(id);
        if (connection == nullptr || !connection->finishing || connection->closeAfterFlush || !connection->inHand.empty()
            || !connection->waiting.empty() || connection->unfinishedBytes() != 0) {
            return;
        }
        if (connection->refusal != nullptr) {
            enqueueResponse(*connection, AgentResponse::failure(0, connection->refusal));
        }
        connection->closeAfterFlush = true;
        flush(id);
    }

    // Hands finished responses to their connections; true when the thread is to end.
    bool deliverReplies()
    {
        Mailbox& mailbox = *server_.mailbox_;
        std::vector<Mailbox::Delivery> delivered;
        bool stopping = false;
        {
            std::lock_guard lock(mailbox.mutex);
            delivered.swap(mailbox.delivered);
            stopping = mailbox.stopRequested;
            silent_ = mailbox.silent;
        }
        for (auto& [id, token, message] : delivered) {
            Connection* connection = find(id);
            if (connection == nullptr) {
                continue; // the connection closed while its request ran
            }
            const bool answer = std::holds_alternative<AgentResponse>(message);
            if (!take(*connection, token, std::move(message))) {
                continue;
            }
            if (answer) {
                advance(id);
            } else {
                flush(id);
            }
        }
        return stopping;
    }

    void flush(std::uint64_t id)
    {
        Connection* connection = find(id);
        if (connection == nullptr) {
            return;
        }
        static const char lineFeed = '\n';
        constexpr std::size_t maxVectors = 64;
        while (!connection->answers.empty()) {
            iovec vectors[maxVectors];
            std::size_t count = 0;
            for (std::size_t i = 0; i < connection->answers.size() && count + 2 <= maxVectors; ++i) {
                std::string& answer = connection->answers[i].line;
                std::size_t sent = i == 0 ? connection->frontSent : 0;
                if (sent < answer.size()) {
                    vectors[count++] = {answer.data() + sent, answer.size() - sent};
                }
                vectors[count++] = {const_cast<char*>(&lineFeed), 1};
            }
            msghdr message{};
            message.msg_iov = vectors;
            message.msg_iovlen = count;
            ssize_t written = ::sendmsg(connection->fd, &message, MSG_NOSIGNAL);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0 && errno == EAGAIN) {
                return; // poll waits for room
            }
            if (written <= 0) {
                close(id);
                return;
            }
            connection->lastActive = connection->lastTaken = std::chrono::steady_clock::now();
            // Sent answers go at once, so a slow reader holds only what it has not read.
            auto left = static_cast<std::size_t>(written);
            while (left > 0) {
                Connection::Answer& front = connection->answers.front();
                progressLeaves(*connection, front);
                std::size_t rest = front.line.size() + 1 - connection->frontSent;
                if (left < rest) {
                    connection->frontSent += left;
                    break;
                }
                left -= rest;
                connection->answerBytes -= front.line.size() + 1;
                connection->answers.pop_front();
                connection->frontSent = 0;
            }
        }
        if (connection->closeAfterFlush) {
            ::shutdown(connection->fd, SHUT_WR);
            close(id);
        }
    }

    // Every request read is answered once, the one in hand and those waiting alike, and what fits
    // in the socket goes out; nothing waits for the client to read.
    void answerAtStop(std::uint64_t id)
    {
        Connection* connection = find(id);
        if (connection == nullptr) {
            return;
        }
        // In the order they went to the handler.
        for (const auto& entry : connection->inHand) {
            enqueueResponse(*connection, AgentResponse::failure(entry.second.requestID, quitSentence));
        }
        connection->inHand.clear();
        connection->inHandBytes = 0;
        // Lines past the waiting cap are taken in turn as the waiting ones are answered.
        while (!connection->waiting.empty()) {
            while (!connection->waiting.empty()) {
                Connection::WaitingLine line = connection->waiting.front();
                connection->waiting.pop_front();
                if (line.kind != Connection::WaitingLine::Kind::request) {
                    answerInTurn(*connection, line.kind);
                } else {
                    enqueueResponse(*connection, AgentResponse::failure(line.requestID,
                                                     line.cancelled ? cancelledSentence : quitBeforeStartSentence));
                }
            }
            takeLines(id);
            connection = find(id);
            if (connection == nullptr) {
                return;
            }
        }
        connection->closeAfterFlush = false;
        flush(id);
    }

    void stopAll()
    {
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        for (const WaitingClient& waiting : waitingRoom_) {
            ::close(waiting.fd);
        }
        waitingRoom_.clear();
        stopping_ = true;
        std::vector<std::uint64_t> open;
        for (const auto& entry : connections_) {
            open.push_back(entry.first);
        }
        for (std::uint64_t id : open) {
            answerAtStop(id);
        }
        while (!connections_.empty()) {
            close(connections_.begin()->first);
        }
        reportCount(0);
        publish();
    }
};

AgentSocketServer::AgentSocketServer(std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler))
{
}

AgentSocketServer::~AgentSocketServer()
{
    if (started_ && !stopped_) {
        // Released without stop(): end the thread quietly; the socket file stays.
        {
            std::lock_guard lock(mailbox_->mutex);
            mailbox_->stopRequested = true;
            mailbox_->silent = true;
        }
        mailbox_->wake();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    if (mailbox_) {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->open = false;
    }
    worker_.reset();
    if (mailbox_ && mailbox_->wakeFD >= 0) {
        ::close(mailbox_->wakeFD);
    }
}

void AgentSocketServer::start()
{
    QRVN_VERIFY_OR(!started_, throw AgentSocketError::system("The control socket was already started."));
    const sockaddr_un address = AgentSocketPath::makeAddress(path_);
    makeParentFolders(path_);
    clearStaleSocket(path_, address);

    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throw AgentSocketError::system("Couldn't open the control socket", errno);
    }
    // The socket file is created by bind: under umask 077 it never exists with wider rights.
    mode_t previousMask = ::umask(077);
    int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int bindError = errno;
    ::umask(previousMask);
    if (bound != 0) {
        ::close(listener);
        throw AgentSocketError::system("Couldn't create the control socket", bindError);
    }
    struct stat info;
    if (::chmod(path_.c_str(), 0600) != 0 || ::lstat(path_.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)
        || (info.st_mode & 07777) != 0600 || info.st_uid != ::geteuid()) {
        int error = errno != 0 ? errno : EPERM;
        ::close(listener);
        ::unlink(path_.c_str());
        throw AgentSocketError::system("Couldn't make the control socket private", error);
    }
    socketDevice_ = info.st_dev;
    socketInode_ = info.st_ino;
    if (::listen(listener, 8) != 0) {
        int error = errno;
        ::close(listener);
        ::unlink(path_.c_str());
        throw AgentSocketError::system("Couldn't listen on the control socket", error);
    }
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);

    int wakeFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFD < 0) {
        int error = errno;
        ::close(listener);
        ::unlink(path_.c_str());
        throw AgentSocketError::system("Couldn't listen on the control socket", error);
    }
    mailbox_ = std::make_shared<Mailbox>();
    mailbox_->wakeFD = wakeFD;
    worker_ = std::make_unique<Worker>(*this, listener);
    try {
        thread_ = std::thread([this] { worker_->run(); });
    } catch (const std::system_error& error) {
        worker_.reset(); // closes the listener
        ::unlink(path_.c_str());
        throw AgentSocketError::system("Couldn't start the control socket", error.code().value());
    }
    started_ = true;
}

void AgentSocketServer::stop()
{
    if (!started_ || stopped_) {
        stopped_ = true;
        return;
    }
    QRVN_VERIFY_OR(std::this_thread::get_id() != thread_.get_id(), return);
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->stopRequested = true;
    }
    mailbox_->wake();
    thread_.join();
    stopped_ = true;
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->open = false;
        mailbox_->delivered.clear();
    }
    struct stat info;
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == socketDevice_ && info.st_ino == socketInode_) {
        ::unlink(path_.c_str());
    }
}

} // namespace QRVNLiveAgentKit
