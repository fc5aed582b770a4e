// The built quorvane's entry and end: a signal ends it through the quit path without asking (also
// when no thread can be had), and a second start without a show hands over to the first and ends,
// and a show with a FIFO for a picture neither holds opening another show nor the end.

#include "QRVNLive/Services/SingleInstance.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/OutOfFiles.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "QRVNTestSupport/WithoutThreads.hpp"
#include "Rail/RailFixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

using QRVNTestSupport::ChildProcess;

namespace {

constexpr auto patience = std::chrono::seconds(60);

std::string preferencesText() {
    return QRVNTestSupport::readText(QRVNSupport::StandardFolders::configHome() / "Quorvane" /
                                     "preferences.json");
}

// The open-show record is written once the show is open.
bool waitForOpenShowRecord(ChildProcess& application) {
    const auto deadline = ChildProcess::Clock::now() + patience;
    std::string ignored;
    while (ChildProcess::Clock::now() < deadline) {
        if (preferencesText().find("live.session.openShow") != std::string::npos) {
            return true;
        }
        application.read(ignored, ChildProcess::Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return false;
}

// The preferences name the package as the open show.
bool waitForOpenShow(ChildProcess& application, const std::filesystem::path& package) {
    const auto deadline = ChildProcess::Clock::now() + patience;
    std::string ignored;
    while (ChildProcess::Clock::now() < deadline) {
        if (preferencesText().find(package.filename().string()) != std::string::npos) {
            return true;
        }
        application.read(ignored, ChildProcess::Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return false;
}

int connectToInstanceSocket() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = (QRVNLive::SingleInstance::folder() / "instance.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(ShellEndToEnd, TermAndInterruptSaveAndQuitWithoutAsking) {
    for (const int signal : {SIGTERM, SIGINT}) {
        QRVNTestSupport::TemporaryFolder folder;
        const auto url = folder / "Gala.quorvane";
        QRVNLiveModel::ShowPackage::create(
            url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala"));
        ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", url.string()});
        ASSERT_TRUE(application.started());
        ASSERT_TRUE(waitForOpenShowRecord(application)) << signal;
        ::kill(application.pid(), signal);
        EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0) << signal;
        // The quit path ran: the show was settled and its open-show record is gone.
        EXPECT_EQ(preferencesText().find("live.session.openShow"), std::string::npos) << signal;
        EXPECT_TRUE(std::filesystem::exists(url / "show.json"));
    }
}

// Shell completion names a package folder with a slash at its end.
TEST(ShellEndToEnd, AShowNamedWithATrailingSlashOpens) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto url = folder / "My Show.quorvane";
    QRVNLiveModel::ShowPackage::create(
        url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "My Show"));
    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", url.string() + "/"});
    ASSERT_TRUE(application.started());
    EXPECT_TRUE(waitForOpenShow(application, url));
    ::kill(application.pid(), SIGTERM);
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0);
}

TEST(ShellEndToEnd, ASecondStartWithoutAShowHandsOverAndEnds) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto url = folder / "Gala.quorvane";
    QRVNLiveModel::ShowPackage::create(
        url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala"));
    ChildProcess first(QRVN_QUORVANE, {"-platform", "offscreen", url.string()});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitForOpenShowRecord(first));
    ChildProcess second(QRVN_QUORVANE, {"-platform", "offscreen"});
    EXPECT_EQ(second.wait(ChildProcess::Clock::now() + patience), 0);
    // The first one is still there, with its show.
    EXPECT_NE(preferencesText().find("live.session.openShow"), std::string::npos);
    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait(ChildProcess::Clock::now() + patience), 0);
}

// A peer that connected to the instance socket and drips a byte now and then never holds the first
// instance's main thread: a second start's show opens meanwhile.
TEST(ShellEndToEnd, ASecondStartsShowOpensWhileOtherPeersHangOnTheInstanceSocket) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto first = folder / "Gala.quorvane";
    const auto late = folder / "Encore.quorvane";
    for (const auto& [url, title] : {std::pair{first, "Gala"}, std::pair{late, "Encore"}}) {
        QRVNLiveModel::ShowPackage::create(
            url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, title));
    }
    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", first.string()});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(waitForOpenShowRecord(application));

    const int silent = connectToInstanceSocket();
    const int dripping = connectToInstanceSocket();
    ASSERT_GE(silent, 0);
    ASSERT_GE(dripping, 0);
    std::atomic<bool> dripOn{true};
    std::thread dripper([&] {
        while (dripOn && ::send(dripping, "x", 1, MSG_NOSIGNAL) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    ChildProcess second(QRVN_QUORVANE, {"-platform", "offscreen", late.string()});
    EXPECT_EQ(second.wait(ChildProcess::Clock::now() + patience), 0);
    EXPECT_TRUE(waitForOpenShow(application, late)) << "the handed-over show opened";
    dripOn = false;
    dripper.join();
    ::close(silent);
    ::close(dripping);
    ::kill(application.pid(), SIGTERM);
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0);
}

// A FIFO named as the first cue's picture holds the engine's decode worker for ever in the Next
// cue's preview: opening another show still goes on, and a signal or the agent's forced quit ends
// the application.
TEST(ShellEndToEnd, AShowWithAFIFOForItsFirstPictureGivesWayToAnotherShowAndQuits) {
    using namespace RailTesting;
    const auto config = QRVNSupport::StandardFolders::configHome() / "Quorvane";
    for (const bool agentQuits : {false, true}) {
        QRVNTestSupport::TemporaryFolder folder;
        const auto first = folder / "Gala.quorvane";
        const auto late = folder / "Encore.quorvane";
        const UUID imageID = UUID::random();
        auto show = showOf({namedCue("Logo", CueKind::image(ImageCue(imageID, LayerKind::media, 0))), namedCue("Welcome")});
        show.library = std::vector<MediaItem>{MediaItem(imageID, MediaKind::image, "Logo", "Images/logo.png",
                                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt)};
        const auto package = QRVNLiveModel::ShowPackage::create(first, show);
        std::filesystem::create_directories(package.mediaFolder() / "Images");
        ASSERT_EQ(::mkfifo((package.mediaFolder() / "Images/logo.png").c_str(), 0600), 0);
        QRVNLiveModel::ShowPackage::create(
            late, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Encore"));
        if (agentQuits) {
            std::filesystem::create_directories(config);
            std::ofstream(config / "preferences.json") << R"({"live.agent.run": true})";
        }

        ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", first.string()});
        ASSERT_TRUE(application.started());
        ASSERT_TRUE(waitForOpenShowRecord(application));
        if (agentQuits) {
            // The show with the FIFO is still open: its engine ends with the quit.
            const auto socket = QRVNSupport::StandardFolders::dataHome() / "Quorvane" / "agent.sock";
            const auto quit = QRVNLiveAgentKit::AgentSocketClient(socket.string())
                                  .call("quit_app", QRVNLiveAgentKit::JSONValue::object({{"force", true}}), 30);
            EXPECT_TRUE(quit.ok) << quit.error.value_or("");
            EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0) << "the forced quit did not end it";
            std::filesystem::remove(config / "preferences.json");
            continue;
        }
        ChildProcess second(QRVN_QUORVANE, {"-platform", "offscreen", late.string()});
        EXPECT_EQ(second.wait(ChildProcess::Clock::now() + patience), 0);
        EXPECT_TRUE(waitForOpenShow(application, late)) << "the other show never opened";
        ::kill(application.pid(), SIGTERM);
        EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0) << "SIGTERM did not end the application";
    }
}

namespace {

// Appends what `fd` gives to `text` until `done` holds of it, the writers all close it, or
// `deadline` passes. True when `done` held or it closed.
bool readUntil(int fd, std::string& text, ChildProcess::Clock::time_point deadline,
               const std::function<bool(const std::string&)>& done) {
    char buffer[4096];
    while (!done(text)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// A home of its own that the application may write as whoever it runs as (nobody, under root).
class HomeForAnyone {
public:
    HomeForAnyone() {
        for (const char* folder : {".config", ".local/share", ".cache", ".local/state", "runtime"}) {
            std::filesystem::create_directories(folder_ / folder);
        }
        std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        folder_.handOver();
    }

    // In the child, before it starts the application.
    void use() const {
        ::setenv("HOME", folder_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ / ".local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_ / ".cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder_ / ".local/state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    }

private:
    QRVNTestSupport::FolderForAnyone folder_;
};

} // namespace

// Started where no thread can be had at all, the application says so and SIGTERM ends it, whether
// start-up got as far as the quit path or is held in a library's wait for a thread that library
// failed to make and took for made (Qt's painter and its D-Bus manager wait so for ever).
TEST(ShellEndToEnd, AStartWithNoThreadToBeHadEndsOnTerm) {
    const HomeForAnyone home;
    QRVNTestSupport::Pipe errors;
    QRVNTestSupport::ForkedChild child([&] {
        ::dup2(errors.write, STDERR_FILENO);
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);
        home.use();
        rlimit before{};
        if (const int code = QRVNTestSupport::takeThreadsAway(before); code != 0) {
            return code;
        }
        std::string program = QRVN_QUORVANE;
        std::string name = "quorvane", platform = "-platform", offscreen = "offscreen";
        char* const arguments[] = {name.data(), platform.data(), offscreen.data(), nullptr};
        ::execv(program.c_str(), arguments);
        return 94;
    });
    errors.closeWrite();
    // Its first worker that can't start says the application is under way.
    const std::string underWay = QRVNSupport::outOfThreads;
    std::string said;
    readUntil(errors.read, said, ChildProcess::Clock::now() + patience,
              [&](const std::string& text) { return text.find(underWay) != std::string::npos; });
    if (said.find(underWay) == std::string::npos) {
        child.kill();
        const int status = child.wait();
        if (WIFEXITED(status) && (WEXITSTATUS(status) == 90 || WEXITSTATUS(status) == 91)) {
            GTEST_SKIP() << "the process limit can't be lowered here";
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 92) {
            GTEST_SKIP() << "a lowered process limit doesn't stop threads here";
        }
        FAIL() << "the application never said it ran out of threads; it said:\n" << said;
    }
    ::kill(child.pid(), SIGTERM);
    const bool ended = readUntil(errors.read, said, ChildProcess::Clock::now() + patience,
                                 [](const std::string&) { return false; });
    if (!ended) {
        child.kill();
    }
    const int status = child.wait();
    EXPECT_TRUE(ended && WIFEXITED(status)) << "SIGTERM did not end the application; it said:\n" << said;
}

// Started with a low limit of open files, the application raises its own limit as far as the system
// lets it and starts, never aborting in GLib ("Creating pipes for GWakeup: Too many open files");
// where even that is too few it says the system ran out of open files and exits with an error,
// never by a signal.
TEST(ShellEndToEnd, AStartWithFewOpenFilesRaisesTheLimitOrSaysWhyItCantStart) {
    struct Case {
        const char* what;
        bool hardLimitToo;
    };
    for (const Case& c : {Case{"soft limit low", false}, Case{"hard limit low", true}}) {
        SCOPED_TRACE(c.what);
        QRVNTestSupport::TemporaryFolder folder;
        const auto url = folder / "Gala.quorvane";
        QRVNLiveModel::ShowPackage::create(
            url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala"));
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
        if (!c.hardLimitToo && before.rlim_max < 1024) {
            GTEST_SKIP() << "the hard limit of open files is low here already";
        }
        QRVNTestSupport::Pipe errors;
        QRVNTestSupport::ForkedChild child([&] {
            ::dup2(errors.write, STDERR_FILENO);
            const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            ::dup2(nothing, STDIN_FILENO);
            ::dup2(nothing, STDOUT_FILENO);
            const rlimit few{24, c.hardLimitToo ? 24 : before.rlim_max};
            if (::setrlimit(RLIMIT_NOFILE, &few) != 0) {
                return 95;
            }
            std::string program = QRVN_QUORVANE;
            std::string name = "quorvane", platform = "-platform", offscreen = "offscreen", show = url.string();
            char* const arguments[] = {name.data(), platform.data(), offscreen.data(), show.data(), nullptr};
            ::execv(program.c_str(), arguments);
            return 94;
        });
        errors.closeWrite();
        std::string said;
        if (c.hardLimitToo) {
            readUntil(errors.read, said, ChildProcess::Clock::now() + patience, [](const std::string&) { return false; });
            const int status = child.wait();
            ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal; it said:\n" << said;
            EXPECT_EQ(WEXITSTATUS(status), 1) << said;
            EXPECT_NE(said.find(QRVNSupport::outOfFiles), std::string::npos) << said;
            continue;
        }
        // Started: the show opened, and SIGTERM ends it through its quit path.
        const auto deadline = ChildProcess::Clock::now() + patience;
        bool open = false;
        const auto running = [&] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == 0;
        };
        while (!open && ChildProcess::Clock::now() < deadline && running()) {
            readUntil(errors.read, said, ChildProcess::Clock::now() + std::chrono::milliseconds(100),
                      [](const std::string&) { return false; });
            open = preferencesText().find("live.session.openShow") != std::string::npos;
        }
        ASSERT_TRUE(open) << "the show never opened; it said:\n" << said;
        ::kill(child.pid(), SIGTERM);
        readUntil(errors.read, said, ChildProcess::Clock::now() + patience, [](const std::string&) { return false; });
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal; it said:\n" << said;
        EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    }
}
