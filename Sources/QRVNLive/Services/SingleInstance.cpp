/*
 * Lets one process per user folder run as the first and makes later starts pass it a line of text
 * instead. A file lock decides who is first; the holder then binds a Unix socket beside it, and a
 * start that finds the lock taken connects there and sends its message. Once listening begins, a
 * reader thread polls an eventfd, the listener and the connected peers, and hands each finished
 * message to the callback on that thread. Stopping writes to the eventfd and joins the thread,
 * which has to happen before the descriptors it polls are closed.
 */
#include "QRVNLive/Services/SingleInstance.hpp"

#include "QRVNSupport/OutOfFiles.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace QRVNLive {

namespace {

// Bounds what a peer can make the reader store: one that has sent this much with no newline is
// closed and its text dropped.
constexpr std::size_t messageLimit = 64 * 1024;
// From connecting to the end of its line: a second start sends at once.
constexpr auto handOverDeadline = std::chrono::seconds(2);
// Peers read at once; later ones wait in the listen queue for a place.
constexpr std::size_t maxHandOverPeers = 16;
// Out of descriptors a waiting peer would wake the reader at once, again and again: it is left
// in the listen queue, its line kept there, and looked at again after this pause.
constexpr auto acceptPause = std::chrono::milliseconds(250);

// Has no destructor that closes `fd`, so whatever drops a peer must close it first. An `fd` of -1
// marks one already closed and waiting to be erased.
struct HandOverPeer {
    int fd = -1;
    std::string message;
    std::chrono::steady_clock::time_point deadline;
};

bool makePrivateFolder(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return false;
    }
    struct stat info {};
    // `lstat` doesn't follow a link, so a symbolic link in the folder's place is refused, as is a
    // folder of another user. The `chmod` after it also narrows a folder that existed with wider
    // rights.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    return ::chmod(path.c_str(), 0700) == 0;
}

std::optional<sockaddr_un> address(const std::filesystem::path& path) {
    sockaddr_un result{};
    result.sun_family = AF_UNIX;
    const auto& text = path.native();
    // The terminating zero must fit too: with Linux's 108-byte `sun_path`, a path of 107 bytes
    // passes and one of 108 doesn't.
    if (text.size() >= sizeof(result.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(result.sun_path, text.c_str(), text.size() + 1);
    return result;
}

// Asks the kernel who connected, so nothing the peer sends counts; a failed query is taken as
// another user.
bool sameUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// How long a second start tries to hand over, in all: the first may still be setting up its socket.
constexpr auto handOverPatience = std::chrono::seconds(5);

// Makes one attempt on a fresh connection. True means the kernel took the whole line, not that the
// first instance has read it.
bool handOver(const std::filesystem::path& socketPath, const std::string& message,
              std::chrono::steady_clock::time_point deadline) {
    const auto where = address(socketPath);
    if (!where) {
        return false;
    }
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        return false;
    }
    // A connect waits while the first's listen queue is full, and a send while its socket is full:
    // neither may outlast the deadline.
    const auto left = std::max(std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()),
                               std::chrono::microseconds(100'000));
    // A zero timeout would mean waiting without limit, which the 100 ms floor rules out even past
    // the deadline. With 4.95 s left this gives 4 s and 950000 µs.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
    limit.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    bool sent = ::connect(connection, reinterpret_cast<const sockaddr*>(&*where), sizeof(*where)) == 0;
    const std::string line = message + "\n";
    std::size_t offset = 0;
    while (sent && offset < line.size()) {
        // May take only part of the line, hence the offset. Without MSG_NOSIGNAL a receiver that
        // has closed would raise SIGPIPE here instead of failing the call.
        const auto written = ::send(connection, line.data() + offset, line.size() - offset, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        sent = written > 0;
        offset += sent ? static_cast<std::size_t>(written) : 0;
    }
    ::close(connection);
    return sent;
}

} // namespace

std::filesystem::path SingleInstance::folder() {
    // Both starts must arrive at the same folder to meet. An unset, empty or relative value falls
    // through to the data folder; "/run/user/1000" gives "/run/user/1000/quorvane".
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        return std::filesystem::path(runtime) / "quorvane";
    }
    return QRVNSupport::StandardFolders::dataHome() / "Quorvane";
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& message, Role& role, std::string& reason) {
    // Set first so that each early return below reports a failure unless it says otherwise.
    role = Role::failed;
    const auto where = folder();
    if (!makePrivateFolder(where)) {
        reason = "The folder for the instance lock can't be made: " + where.string();
        return nullptr;
    }
    const auto lockPath = where / "instance.lock";
    const auto socketPath = where / "instance.sock";
    // The lock belongs to the open file, so without O_CLOEXEC a program started from here could
    // keep it held after this process ends.
    const int lockFile = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFile < 0) {
        reason = std::string("The instance lock can't be opened: ") + std::strerror(errno);
        return nullptr;
    }
    // The kernel drops the lock when its holder dies, so a lock file left on disk blocks nobody;
    // only a held lock does.
    if (::flock(lockFile, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFile);
        if (errno != EWOULDBLOCK) {
            reason = std::string("The instance lock can't be taken: ") + std::strerror(errno);
            return nullptr;
        }
        // Another instance holds the lock; it may still be setting up its socket.
        const auto deadline = std::chrono::steady_clock::now() + handOverPatience;
        while (true) {
            if (handOver(socketPath, message, deadline)) {
                role = Role::handedOver;
                return nullptr;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            ::usleep(100 * 1000);
        }
        reason = "Quorvane is already running but didn't answer.";
        return nullptr;
    }
    const auto socketAddress = address(socketPath);
    if (!socketAddress) {
        ::close(lockFile);
        reason = "The instance socket's path is too long.";
        return nullptr;
    }
    ::unlink(socketPath.c_str()); // a socket left by a run that ended without removing it
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Makes `bind` create the socket file with mode 0600 from the start. The mask is shared by the
    // whole process, so it is put back right after.
    const mode_t oldMask = ::umask(0177);
    const bool bound = listener >= 0 &&
                       ::bind(listener, reinterpret_cast<const sockaddr*>(&*socketAddress), sizeof(*socketAddress)) == 0;
    ::umask(oldMask);
    if (!bound || ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener, 8) != 0) {
        reason = std::string("The instance socket can't be opened: ") + std::strerror(errno);
        if (listener >= 0) {
            ::close(listener);
        }
        ::close(lockFile);
        return nullptr;
    }
    // From here connections queue in the kernel, even before `listen` is called, so an early
    // second start can already leave its line.
    role = Role::first;
    return std::unique_ptr<SingleInstance>(new SingleInstance(lockFile, listener, socketPath));
}

// The reader is joined before its listener is closed, and the socket file is removed while the
// lock is still held: released earlier, a new first instance could bind its own socket and have it
// deleted here.
SingleInstance::~SingleInstance() {
    stopListening();
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFile_ >= 0) {
        ::close(lockFile_); // releases the lock
    }
}

// Does nothing while a reader already runs. `received` is called on the reader thread, not on the
// caller's.
void SingleInstance::listen(std::function<void(std::string)> received) {
    if (reader_.joinable() || listener_ < 0) {
        return;
    }
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        return;
    }
    try {
        reader_ = std::thread([this, received = std::move(received)] { serve(received); });
    } catch (const std::system_error& error) {
        // Out of threads: a second start then hears that nobody answered, rather than hand its
        // show to a reader that never comes.
        std::fprintf(stderr, "quorvane: couldn't listen for shows handed over by a second start (%s)\n",
                     error.code().message().c_str());
        ::close(wake_);
        wake_ = -1;
        ::close(listener_);
        listener_ = -1;
    }
}

// Must not be called from `received`, as the reader thread would then join itself. Calling it with
// no reader running is harmless.
void SingleInstance::stopListening() {
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        // The reader never reads the counter back, so the eventfd stays readable and the wake
        // can't be missed, even if it comes while the reader is busy.
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof(one));
        reader_.join();
    }
    if (wake_ >= 0) {
        ::close(wake_);
        wake_ = -1;
    }
}

void SingleInstance::serve(const std::function<void(std::string)>& received) {
    using Clock = std::chrono::steady_clock;
    std::vector<HandOverPeer> peers;
    std::vector<pollfd> watched;
    std::optional<Clock::time_point> acceptPausedUntil;
    while (true) {
        const auto now = Clock::now();
        if (acceptPausedUntil && *acceptPausedUntil <= now) {
            acceptPausedUntil.reset();
        }
        // A peer that ran out of time is dropped without a callback, even if part of its line
        // came.
        std::erase_if(peers, [now](const HandOverPeer& peer) {
            if (peer.deadline > now) {
                return false;
            }
            ::close(peer.fd);
            return true;
        });
        watched.clear();
        watched.push_back({wake_, POLLIN, 0});
        const bool accepting = peers.size() < maxHandOverPeers && !acceptPausedUntil;
        // The listener keeps its place with no events asked for while accepting is off, so the
        // peers start at index 2 in every round.
        watched.push_back({listener_, static_cast<short>(accepting ? POLLIN : 0), 0});
        int timeout =
            acceptPausedUntil
                ? static_cast<int>(
                      std::chrono::ceil<std::chrono::milliseconds>(*acceptPausedUntil - now).count())
                : -1;
        for (const auto& peer : peers) {
            watched.push_back({peer.fd, POLLIN, 0});
            // Rounded up so that `poll` doesn't return just before a deadline and spin. The
            // nearest one wins: a 250 ms accept pause and a peer with 1200 ms left give 250.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(peer.deadline - now).count();
            timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
            break;
        }
        if (watched[0].revents != 0) {
            break;
        }
        // Reads what each peer sent; a peer is done once its line ended, it closed, or it failed.
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            // The index matches only because `peers` isn't changed between filling `watched` and
            // the end of this loop; finished ones are just marked and erased afterwards.
            auto& peer = peers[i - 2];
            bool done = false;
            bool complete = false;
            char buffer[4096];
            while (!done) {
                const auto count = ::recv(peer.fd, buffer, sizeof(buffer), 0);
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                if (count < 0) {
                    // An empty socket isn't a failure: the peer stays, with what it sent so far,
                    // for a later round.
                    done = errno != EAGAIN && errno != EWOULDBLOCK;
                    break;
                }
                if (count == 0) {
                    done = complete = true; // the peer closed: what came is the message
                    break;
                }
                peer.message.append(buffer, static_cast<std::size_t>(count));
                // Looked for before the size is tested, so a line whose end comes in the chunk
                // that crosses the limit is still delivered. Whatever follows the newline is cut
                // off.
                if (const auto end = peer.message.find('\n'); end != std::string::npos) {
                    peer.message.resize(end);
                    done = complete = true;
                } else if (peer.message.size() >= messageLimit) {
                    done = true;
                }
            }
            if (done) {
                ::close(peer.fd);
                peer.fd = -1;
                if (complete) {
                    received(std::move(peer.message));
                }
            }
        }
        std::erase_if(peers, [](const HandOverPeer& peer) { return peer.fd < 0; });
        if (watched[1].revents & POLLIN) {
            // The listener doesn't block, so this empties the queue until `accept4` finds nothing
            // or the places are full.
            while (peers.size() < maxHandOverPeers) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (connection < 0) {
                    if (QRVNSupport::isOutOfFiles(errno) || errno == ENOBUFS || errno == ENOMEM) {
                        acceptPausedUntil = Clock::now() + acceptPause;
                    }
                    break;
                }
                if (!sameUser(connection)) {
                    ::close(connection);
                    continue;
                }
                // The time runs from the accept, so waiting in the listen queue doesn't use it up.
                peers.push_back({connection, {}, Clock::now() + handOverDeadline});
            }
        }
    }
    // Unfinished peers are closed undelivered; the listener and the eventfd stay open for the
    // owning object to close.
    for (const auto& peer : peers) {
        ::close(peer.fd);
    }
}

} // namespace QRVNLive
