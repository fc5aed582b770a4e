#include "QRVNLiveAgentKit/AgentSocketServer.hpp"

#include "QRVNLiveAgentKit/AgentSocketError.hpp"
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"
#include "QRVNSupport/Assert.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace QRVNLiveAgentKit {

namespace {

constexpr std::size_t readChunkBytes = 65536;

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
        AgentResponse response;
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

struct AgentSocketServer::Connection {
    int fd = -1;
    std::string buffer;
    // Bytes of buffer already searched for a line feed.
    std::size_t scanned = 0;
    std::string output;
    std::size_t outputOffset = 0;
    std::deque<AgentRequest> pending;
    bool busy = false;
    // The reply token of the request with the handler; a reply carrying another is stale.
    std::uint64_t busyToken = 0;
    bool closeAfterFlush = false;
};

// Everything that runs on the server's thread.
class AgentSocketServer::Worker {
public:
    Worker(AgentSocketServer& server, int listener) : server_(server), listener_(listener) {}

    ~Worker()
    {
        for (auto& entry : connections_) {
            ::close(entry.second.fd);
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
            fds.push_back({mailbox.wakeFD, POLLIN, 0});
            if (listener_ >= 0) {
                fds.push_back({listener_, static_cast<short>(acceptPaused_ ? 0 : POLLIN), 0});
            }
            for (auto& [id, connection] : connections_) {
                short events = 0;
                std::size_t unwritten = connection.output.size() - connection.outputOffset;
                if (!connection.closeAfterFlush && unwritten < outputHighWater) {
                    events |= POLLIN;
                }
                if (unwritten > 0) {
                    events |= POLLOUT;
                }
                fds.push_back({connection.fd, events, 0});
                ids.push_back(id);
            }
            int ready = ::poll(fds.data(), fds.size(), acceptPaused_ ? 100 : -1);
            if (ready < 0 && errno != EINTR) {
                continue;
            }
            acceptPaused_ = false;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto ignored = ::read(mailbox.wakeFD, &count, sizeof count);
            }
            std::size_t first = 1;
            if (listener_ >= 0) {
                if (fds[1].revents & POLLIN) {
                    acceptOne();
                }
                first = 2;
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
                    readFrom(id);
                }
            }
            if (deliverReplies()) {
                stopAll();
                return;
            }
        }
    }

private:
    AgentSocketServer& server_;
    int listener_;
    bool acceptPaused_ = false;
    std::uint64_t nextConnectionID_ = 1;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, Connection> connections_;

    bool silent_ = false;

    void reportCount(std::size_t count)
    {
        if (!silent_ && server_.onConnectionCount_) {
            server_.onConnectionCount_(count);
        }
    }

    void acceptOne()
    {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the client keeps waiting, so pause instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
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
        Connection connection;
        connection.fd = fd;
        connections_.emplace(nextConnectionID_++, std::move(connection));
        reportCount(connections_.size());
    }

    void close(std::uint64_t id)
    {
        auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        ::close(found->second.fd);
        connections_.erase(found);
        reportCount(connections_.size());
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
        connection.output += line;
        connection.output.push_back('\n');
    }

    void refuseAndClose(std::uint64_t id, Connection& connection, std::int64_t requestID, const char* sentence)
    {
        enqueueResponse(connection, AgentResponse::failure(requestID, sentence));
        connection.closeAfterFlush = true;
        connection.pending.clear();
        connection.buffer.clear();
        connection.scanned = 0;
        flush(id);
    }

    void readFrom(std::uint64_t id)
    {
        auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        Connection& connection = found->second;
        if (connection.closeAfterFlush) {
            // Only a closing peer is of interest now; what it sends is not read.
            char ignored[256];
            ssize_t count = ::recv(connection.fd, ignored, sizeof ignored, 0);
            if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
                close(id);
            }
            return;
        }
        char chunk[readChunkBytes];
        ssize_t count = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (count < 0) {
            if (errno != EINTR && errno != EAGAIN) {
                close(id);
            }
            return;
        }
        if (count == 0) {
            close(id);
            return;
        }
        connection.buffer.append(chunk, static_cast<std::size_t>(count));
        std::size_t lineStart = 0;
        while (true) {
            std::size_t feed = connection.buffer.find('\n', std::max(lineStart, connection.scanned));
            if (feed == std::string::npos) {
                break;
            }
            std::string_view line(connection.buffer.data() + lineStart, feed - lineStart);
            lineStart = feed + 1;
            connection.scanned = lineStart;
            if (line.empty()) {
                continue;
            }
            if (line.size() > maxLineBytes) {
                refuseAndClose(id, connection, 0, tooLongSentence);
                return;
            }
            auto request = AgentMessage::decodeRequest(line);
            if (!request) {
                enqueueResponse(connection, AgentResponse::failure(0, invalidRequestSentence));
                continue;
            }
            if (connection.pending.size() >= maxPendingRequests) {
                refuseAndClose(id, connection, request->id, tooManySentence);
                return;
            }
            connection.pending.push_back(std::move(*request));
            // Hand it on at once when the connection is idle, so the cap counts only waiting requests.
            startNext(id);
        }
        connection.buffer.erase(0, lineStart);
        connection.scanned = connection.buffer.size();
        if (connection.buffer.size() > maxLineBytes) {
            refuseAndClose(id, connection, 0, tooLongSentence);
            return;
        }
        if (!connection.output.empty()) {
            flush(id);
        }
        startNext(id);
    }

    void startNext(std::uint64_t id)
    {
        auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        Connection& connection = found->second;
        if (connection.busy || connection.pending.empty() || connection.closeAfterFlush) {
            return;
        }
        connection.busy = true;
        connection.busyToken = nextToken_++;
        AgentRequest request = std::move(connection.pending.front());
        connection.pending.pop_front();
        std::int64_t requestID = request.id;
        std::weak_ptr<Mailbox> weakMailbox = server_.mailbox_;
        std::uint64_t token = connection.busyToken;
        auto used = std::make_shared<std::atomic<bool>>(false);
        Reply reply = [weakMailbox, id, token, used](AgentResponse response) {
            if (used->exchange(true)) {
                return;
            }
            auto mailbox = weakMailbox.lock();
            if (!mailbox) {
                return;
            }
            std::lock_guard lock(mailbox->mutex);
            if (!mailbox->open) {
                return;
            }
            mailbox->delivered.push_back({id, token, std::move(response)});
            mailbox->wake();
        };
        try {
            server_.handler_(std::move(request), reply);
        } catch (...) {
            reply(AgentResponse::failure(requestID, handlerFailedSentence));
        }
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
        for (auto& [id, token, response] : delivered) {
            auto found = connections_.find(id);
            if (found == connections_.end() || !found->second.busy || found->second.busyToken != token) {
                continue; // the connection closed while its request ran
            }
            Connection& connection = found->second;
            enqueueResponse(connection, response);
            connection.busy = false;
            flush(id);
            startNext(id);
        }
        return stopping;
    }

    void flush(std::uint64_t id)
    {
        auto found = connections_.find(id);
        if (found == connections_.end()) {
            return;
        }
        Connection& connection = found->second;
        while (connection.outputOffset < connection.output.size()) {
            ssize_t written = ::send(connection.fd, connection.output.data() + connection.outputOffset,
                connection.output.size() - connection.outputOffset, MSG_NOSIGNAL);
            if (written > 0) {
                connection.outputOffset += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0 && errno == EAGAIN) {
                return; // poll waits for room
            }
            close(id);
            return;
        }
        connection.output.clear();
        connection.outputOffset = 0;
        if (connection.closeAfterFlush) {
            ::shutdown(connection.fd, SHUT_WR);
            close(id);
        }
    }

    void stopAll()
    {
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        while (!connections_.empty()) {
            close(connections_.begin()->first);
        }
        reportCount(0);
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
    started_ = true;
    thread_ = std::thread([this] { worker_->run(); });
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
