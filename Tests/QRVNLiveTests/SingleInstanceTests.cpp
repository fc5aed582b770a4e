// One instance per user: the lock, the private socket and the hand-over of a show.

#include "QRVNLive/Services/DetachedProcess.hpp"
#include "QRVNLive/Services/SingleInstance.hpp"
#include "QRVNTestSupport/WithoutFiles.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <time.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using QRVNLive::SingleInstance;

namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// What the reading thread handed on, for the test's thread to wait on.
class HandOversReceived {
public:
    std::function<void(std::string)> callback() {
        return [this](std::string message) {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
        };
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Real peers and processes only: bounded far above what the hand-over needs.
    bool waitForCount(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (messages().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return messages().size() >= count;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

// A raw peer on the instance socket.
class InstancePeer {
public:
    InstancePeer() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = (SingleInstance::folder() / "instance.sock").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~InstancePeer() { ::close(fd_); }
    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The instance closed its end within the limit.
    bool closedByInstance(std::chrono::seconds limit = std::chrono::seconds(30)) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) <= 0) {
            return false;
        }
        char byte = 0;
        return ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

} // namespace

TEST(SingleInstance, ASecondStartHandsItsShowToTheFirst) {
    HandOversReceived received; // outlives the instance's reading thread
    SingleInstance::Role role{};
    std::string reason;
    auto first = SingleInstance::claim({}, role, reason);
    ASSERT_TRUE(first) << reason;
    EXPECT_EQ(role, SingleInstance::Role::first);
    EXPECT_EQ(modeOf(SingleInstance::folder()), 0700u);
    EXPECT_EQ(modeOf(SingleInstance::folder() / "instance.sock"), 0600u);

    const struct {
        std::string sent;
        std::string received;
    } cases[] = {
        {"/shows/Gala night.quorvane", "/shows/Gala night.quorvane"},
        {"", ""},
    };
    first->listen(received.callback());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto second = SingleInstance::claim(cases[i].sent, role, reason);
        EXPECT_FALSE(second);
        EXPECT_EQ(role, SingleInstance::Role::handedOver) << reason;
        ASSERT_TRUE(received.waitForCount(i + 1));
        EXPECT_EQ(received.messages().back(), cases[i].received);
    }

    first.reset();
    EXPECT_FALSE(std::filesystem::exists(SingleInstance::folder() / "instance.sock"));
    auto again = SingleInstance::claim({}, role, reason);
    EXPECT_TRUE(again);
    EXPECT_EQ(role, SingleInstance::Role::first);
}

// The first instance reads each hand-over off its main thread: a peer that connected and stays
// silent, or one that drips a byte now and then, holds up no other hand-over, and is dropped.
TEST(SingleInstance, SilentAndDrippingPeersNeverHoldUpAHandOver) {
    HandOversReceived received;
    SingleInstance::Role role{};
    std::string reason;
    auto first = SingleInstance::claim({}, role, reason);
    ASSERT_TRUE(first) << reason;
    first->listen(received.callback());

    InstancePeer silent;
    InstancePeer dripping;
    InstancePeer flooding;
    ASSERT_TRUE(silent.connected() && dripping.connected() && flooding.connected());
    std::atomic<bool> dripOn{true};
    std::thread dripper([&] {
        while (dripOn && dripping.send("x")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    flooding.send(std::string(70 * 1024, 'f'));

    // A second start hands over while those peers hang on.
    auto second = SingleInstance::claim("/shows/Late.quorvane", role, reason);
    EXPECT_EQ(role, SingleInstance::Role::handedOver) << reason;
    ASSERT_TRUE(received.waitForCount(1));
    EXPECT_EQ(received.messages(), std::vector<std::string>{"/shows/Late.quorvane"});

    // Each is dropped, nothing of theirs handed on.
    EXPECT_TRUE(flooding.closedByInstance());
    EXPECT_TRUE(silent.closedByInstance());
    EXPECT_TRUE(dripping.closedByInstance());
    dripOn = false;
    dripper.join();
    EXPECT_EQ(received.messages().size(), 1u);

    // Released while a peer is half way: the reading thread ends and nothing more is handed on.
    InstancePeer halfWay;
    halfWay.send("/shows/Half");
    first.reset();
    EXPECT_EQ(received.messages().size(), 1u);
}

// Out of descriptors, the first instance's reader waits without waking again and again for the
// waiting peer, the peer's line kept in the listen queue, and hands it on once a descriptor is free
// again.
TEST(SingleInstance, AHandOverWhileTheFirstHasNoDescriptorsArrivesOnceItHasOne) {
    HandOversReceived received;
    SingleInstance::Role role{};
    std::string reason;
    auto first = SingleInstance::claim({}, role, reason);
    ASSERT_TRUE(first) << reason;
    first->listen(received.callback());

    std::optional<QRVNTestSupport::DescriptorsTaken> taken(std::in_place, 1);
    InstancePeer peer; // the one free descriptor: the reader has none to accept it with
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send("/shows/Gala.quorvane\n"));
    timespec cpuBefore{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    timespec cpuAfter{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
    const auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) +
                       static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e9;
    EXPECT_TRUE(received.messages().empty()) << "handed on without a descriptor to read it with";
    taken.reset();

    EXPECT_LT(cpu, wall / 2) << "the reader kept a core busy while it had no descriptor";
    ASSERT_TRUE(received.waitForCount(1)) << "the hand-over never arrived once a descriptor was free";
    EXPECT_EQ(received.messages(), std::vector<std::string>{"/shows/Gala.quorvane"});
}

// A second start's connect to a first instance whose listen queue is full gives up at its limit.
TEST(SingleInstance, ASecondStartGivesUpOnAFirstThatNeverAccepts) {
    // The first holds the lock and has its socket, but takes nobody in.
    std::filesystem::create_directories(SingleInstance::folder());
    const int lock = ::open((SingleInstance::folder() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const auto socketPath = (SingleInstance::folder() / "instance.sock").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    std::filesystem::remove(socketPath);
    const int stuck = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(stuck, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(stuck, 0), 0);
    InstancePeer queued; // fills the queue
    ASSERT_TRUE(queued.connected());

    SingleInstance::Role role{};
    std::string reason;
    auto second = SingleInstance::claim("/shows/Gala.quorvane", role, reason);
    EXPECT_FALSE(second);
    EXPECT_EQ(role, SingleInstance::Role::failed);
    EXPECT_EQ(reason, "Quorvane is already running but didn't answer.");
    ::close(stuck);
    std::filesystem::remove(socketPath);
    ::close(lock);
}

TEST(RestartCommand, PassesThePathsAsParametersNeverInTheText) {
    const auto withShow = QRVNLive::restartCommand(4242, "/opt/q $(rm -rf ~)/quorvane",
                                                   std::filesystem::path("/shows/\"Gala\".quorvane"));
    EXPECT_EQ(withShow.program, "/bin/sh");
    ASSERT_EQ(withShow.arguments.size(), 4u);
    EXPECT_EQ(withShow.arguments[0], "-c");
    EXPECT_EQ(withShow.arguments[1],
              "while /bin/kill -0 4242 2>/dev/null; do sleep 0.2; done; exec \"$0\" \"$1\"");
    EXPECT_EQ(withShow.arguments[2], "/opt/q $(rm -rf ~)/quorvane");
    EXPECT_EQ(withShow.arguments[3], "/shows/\"Gala\".quorvane");

    const auto withoutShow = QRVNLive::restartCommand(7, "/usr/bin/quorvane", std::nullopt);
    ASSERT_EQ(withoutShow.arguments.size(), 3u);
    EXPECT_EQ(withoutShow.arguments[1], "while /bin/kill -0 7 2>/dev/null; do sleep 0.2; done; exec \"$0\"");
}
