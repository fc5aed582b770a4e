// The built quorvane program, started as the operator starts it: agent control on its socket,
// saving, undo, the quit path, and a second start handing its show over; then an MCP client
// running a show through quorvane-mcp, from launch to quit.

#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "StripDeck.hpp"

#include <gtest/gtest.h>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::ChildProcess;
using QRVNTestSupport::readText;

namespace {

constexpr auto patience = std::chrono::seconds(60);

std::filesystem::path dataFolder() { return QRVNSupport::StandardFolders::dataHome() / "Quorvane"; }

// Whether the socket takes a connection: its file is made a moment before it listens.
bool listening(const std::filesystem::path& socket) {
    const sockaddr_un address = QRVNLiveAgentKit::AgentSocketPath::makeAddress(socket.string());
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) {
        ::close(probe);
    }
    return connected;
}

// Waits for the application's agent socket; the program starts in its own time.
bool waitForSocket(const std::filesystem::path& socket, ChildProcess& application) {
    const auto deadline = ChildProcess::Clock::now() + patience;
    std::string ignored;
    while (ChildProcess::Clock::now() < deadline) {
        if (std::filesystem::exists(socket) && listening(socket)) {
            return true;
        }
        application.read(ignored, ChildProcess::Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return false;
}

std::string preferencesText() {
    return readText(QRVNSupport::StandardFolders::configHome() / "Quorvane" / "preferences.json");
}

std::optional<std::filesystem::path> findOnPath(const std::string& name) {
    std::stringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const auto candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The MCP SDK client at the version the agent kit's client test pins, installed with `npm ci` into
// the build folder when missing or when the lock file changed. What went wrong, or "".
std::string prepareClient(const std::filesystem::path& npm, const std::filesystem::path& work) {
    const std::filesystem::path pinned = QRVN_MCP_CLIENT_PACKAGE;
    std::filesystem::create_directories(work);
    for (const char* file : {"package.json", "package-lock.json"}) {
        std::filesystem::copy_file(pinned / file, work / file, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::copy_file(std::filesystem::path(QRVN_MCP_APPLICATION_SCRIPT), work / "application.mjs",
                               std::filesystem::copy_options::overwrite_existing);
    const auto stamp = work / "node_modules" / ".quorvane-installed-lock.json";
    const std::string lock = readText(pinned / "package-lock.json");
    if (std::filesystem::exists(work / "node_modules" / "@modelcontextprotocol" / "sdk" / "package.json") &&
        readText(stamp) == lock) {
        return "";
    }
    std::string output;
    const int status = QRVNTestSupport::runProgram(
        "/usr/bin/env",
        {"-C", work.string(), "npm_config_cache=" + (work / ".npm-cache").string(), "npm_config_update_notifier=false",
         npm.string(), "ci", "--no-audit", "--no-fund", "--ignore-scripts"},
        240'000, &output);
    if (status != 0) {
        return "npm ci failed:\n" + output;
    }
    std::ofstream(stamp, std::ios::binary) << lock;
    return "";
}

// Every child of this process (the launched applications are adopted by it as their reaper).
std::set<pid_t> children() {
    std::set<pid_t> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        pid_t pid = 0;
        while (in >> pid) {
            found.insert(pid);
        }
    }
    return found;
}

// Waits for every adopted process to end; the exit codes, -1 for one killed at the deadline.
std::vector<int> reapAdopted(ChildProcess::Clock::time_point deadline) {
    std::vector<int> codes;
    for (;;) {
        const auto left = children();
        if (left.empty()) {
            return codes;
        }
        const pid_t pid = *left.begin();
        const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (handle >= 0) {
            pollfd ready{handle, POLLIN, 0};
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now());
            if (::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, wait.count()))) <= 0) {
                ::kill(pid, SIGKILL);
            }
            ::close(handle);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid) {
            codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
    }
}

// Reaps the processes this one adopted as soon as they end, as a session's reaper would: a
// zombie still answers `kill -0`, so the restart shell would wait for it forever. Leaves
// `client`, which its ChildProcess reaps, alone.
class AdoptedReaper {
public:
    explicit AdoptedReaper(pid_t client) : thread_([this, client] { run(client); }) {}
    // Stops looking and gives the exit codes reaped so far.
    std::vector<int> finish() {
        stop_ = true;
        thread_.join();
        return codes_;
    }

private:
    void run(pid_t client) {
        while (!stop_) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid != 0 && info.si_pid != client) {
                int status = 0;
                if (::waitpid(info.si_pid, &status, 0) == info.si_pid) {
                    codes_.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                }
                continue;
            }
            ::poll(nullptr, 0, 20);
        }
    }
    std::atomic<bool> stop_{false};
    std::vector<int> codes_;
    std::thread thread_;
};

} // namespace

TEST(ApplicationEndToEnd, AnAgentBuildsSavesUndoesAndQuitsAndASecondStartHandsOver) {
    const auto config = QRVNSupport::StandardFolders::configHome() / "Quorvane";
    std::filesystem::create_directories(config);
    std::ofstream(config / "preferences.json") << R"({"live.agent.run": true, "live.agent.edit": true})";
    QRVNTestSupport::TemporaryFolder folder;
    const auto socket = dataFolder() / "agent.sock";

    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen"});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(waitForSocket(socket, application));

    AgentSocketClient client(socket.string());
    auto created = client.call("new_show", JSONValue::object({{"title", "Gala"}}), 30);
    ASSERT_TRUE(created.ok) << created.error.value_or("");
    const auto saved = folder / "Gala.quorvane";
    auto save = client.call("save_show", JSONValue::object({{"path", saved.string()}}), 30);
    ASSERT_TRUE(save.ok) << save.error.value_or("");
    EXPECT_EQ(QRVNLiveModel::ShowPackage(saved).open().title, "Gala");
    auto undone = client.call("undo", JSONValue::object({}), 30);
    EXPECT_FALSE(undone.ok) << "Save As of a titled show leaves nothing to undo";
    auto shown = client.call("get_show", JSONValue::object({}), 30);
    ASSERT_TRUE(shown.ok);
    EXPECT_NE(preferencesText().find(saved.string()), std::string::npos) << "the open-show record names the package";

    // A second start hands its show over and ends at once.
    const auto other = folder / "Other.quorvane";
    QRVNLiveModel::ShowPackage::create(other, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::panel, "Other"));
    ChildProcess second(QRVN_QUORVANE, {"-platform", "offscreen", other.string()});
    EXPECT_EQ(second.wait(ChildProcess::Clock::now() + patience), 0);
    bool opened = false;
    for (int attempt = 0; attempt < 600 && !opened; ++attempt) {
        auto state = client.call("get_show", JSONValue::object({}), 30);
        opened = state.ok && state.result && state.result->text().find("Other.quorvane") != std::string::npos;
        if (!opened) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(opened);

    auto quit = client.call("quit_app", JSONValue::object({}), 30);
    EXPECT_TRUE(quit.ok) << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(preferencesText().find("live.session.openShow"), std::string::npos);
}

TEST(ApplicationEndToEnd, AnMCPClientRunsAShowFromLaunchToQuitThroughTheBridge) {
    const auto node = findOnPath("node");
    if (!node) {
        GTEST_SKIP() << "node is not installed, so Quorvane was NOT run through the MCP SDK client";
    }
    const auto npm = findOnPath("npm");
    ASSERT_TRUE(npm) << "node is installed but npm is not; npm installs the MCP SDK client";
    const std::filesystem::path work = QRVN_MCP_APPLICATION_WORK;
    ASSERT_EQ(prepareClient(*npm, work), "");
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "start the test sound server: eval \"$(scripts/sound-server)\"";

    QRVNTestSupport::TemporaryFolder folder;
    const auto clip = folder / "Opener clip.mp4";
    ASSERT_EQ(QRVNTestSupport::runProgram(
                  "/usr/bin/ffmpeg",
                  {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=4", "-f",
                   "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   "-shortest", clip.string()},
                  60'000),
              0);
    const auto other = folder / "Other.quorvane";
    QRVNLiveModel::ShowPackage::create(other, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::panel, "Other"));
    const auto config = QRVNSupport::StandardFolders::configHome() / "Quorvane";
    std::filesystem::create_directories(config);
    std::ofstream(config / "preferences.json") << R"({"live.agent.run": true, "live.agent.edit": true})";
    // Decks the agent imports with progress, and cancels part-way.
    const auto handout = stripDeck(folder / "Handout.pdf", 40);
    const auto longDeck = stripDeck(folder / "Long talk.pdf", 1000);

    // A display for launch_app to find (Qt draws offscreen all the same), and no user session to
    // read one from.
    ::setenv("DISPLAY", ":0", 1);
    ::setenv("QRVN_SYSTEMCTL", "/bin/false", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // NDI discovery runs on the stand-in runtime.
    ::setenv("NDI_RUNTIME_DIR_V6", std::filesystem::path(QRVN_NDI_STANDIN).parent_path().c_str(), 1);
    // The application is started detached, so only a reaper of our own sees how it ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    const auto bridge = std::filesystem::path(QRVN_QUORVANE).parent_path() / "quorvane-mcp";
    ChildProcess client("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", node->string(), (work / "application.mjs").string(),
                                    bridge.string(), QRVN_QUORVANE, clip.string(), folder.path().string(), other.string(),
                                    handout.string(), longDeck.string()});
    ASSERT_TRUE(client.started());
    const auto started = children();
    ASSERT_EQ(started.size(), 1u);
    std::string output;
    std::vector<int> codes;
    int status = -1;
    {
        AdoptedReaper reaper(*started.begin());
        status = client.wait(ChildProcess::Clock::now() + std::chrono::minutes(4), &output);
        codes = reaper.finish();
    }
    const auto socket = dataFolder() / "agent.sock";
    if (status != 0 && std::filesystem::exists(socket)) {
        // Leave no application behind a failed run.
        try {
            AgentSocketClient(socket.string()).call("quit_app", JSONValue::object({{"force", true}}), 30);
        } catch (const std::exception&) {
            // Nothing answers there any more: nothing to quit, and the client's output says why.
        }
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("application: every check passed"), std::string::npos) << output;

    // The first Quorvane quit for the restart, the second for quit_app; the hand-over ended itself.
    const auto later = reapAdopted(ChildProcess::Clock::now() + patience);
    codes.insert(codes.end(), later.begin(), later.end());
    EXPECT_EQ(codes, std::vector<int>(codes.size(), 0));
    EXPECT_GE(codes.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(preferencesText().find("live.session.openShow"), std::string::npos) << "the open-show record is gone";
    EXPECT_EQ(QRVNLiveModel::ShowPackage(folder / "Gala.quorvane").open().title, "Gala");
}

// Quitting while a network feed's picture is inside the NDI runtime (the stand-in holds the first
// one): the feed's queue makes its last runtime call before main returns and none after, whether
// the send comes back while the quit runs or only once exit has begun. In the second case the quit
// waits its limit for it and then ends the process without exit's destructors, which a call still
// inside the runtime would race with.
TEST(ApplicationEndToEnd, AQuitWithAFeedSendingMakesNoNDICallAfterMainReturns) {
    const auto config = QRVNSupport::StandardFolders::configHome() / "Quorvane";
    std::filesystem::create_directories(config);
    std::ofstream(config / "preferences.json") << R"({"live.agent.run": true, "live.agent.edit": true})";
    QRVNTestSupport::TemporaryFolder folder;
    const auto clip = folder / "Clip.mp4";
    ASSERT_EQ(QRVNTestSupport::runProgram(
                  "/usr/bin/ffmpeg",
                  {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30:duration=4", "-f",
                   "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   "-shortest", clip.string()},
                  60'000),
              0);
    const auto socket = dataFolder() / "agent.sock";
    ::setenv("NDI_RUNTIME_DIR_V6", std::filesystem::path(QRVN_NDI_STANDIN).parent_path().c_str(), 1);

    struct Case {
        const char* what;
        bool releasedDuringQuit;
    };
    for (const Case& c : {Case{"the send comes back while the quit runs", true},
                          Case{"the send is held until exit has begun", false}}) {
        const auto log = folder / (std::string(c.releasedDuringQuit ? "during" : "exit") + ".log");
        ::setenv("QRVN_NDI_STANDIN_QUIT_LOG", log.c_str(), 1);
        ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen"});
        ::unsetenv("QRVN_NDI_STANDIN_QUIT_LOG");
        ASSERT_TRUE(application.started()) << c.what;
        ASSERT_TRUE(waitForSocket(socket, application)) << c.what;

        AgentSocketClient client(socket.string());
        ASSERT_TRUE(client.call("new_show", JSONValue::object({{"title", "Feeds"}}), 30).ok) << c.what;
        auto imported = client.call("import_media", JSONValue::object({{"paths", JSONValue::array({clip.string()})}}), 60);
        ASSERT_TRUE(imported.ok) << imported.error.value_or("");
        const auto* items = imported.result->member("imported");
        ASSERT_TRUE(items && items->arrayValue() && items->arrayValue()->size() == 1) << imported.result->text();
        const std::string media = (*items->arrayValue())[0].member("id")->stringValue().value_or("");
        auto added = client.call("add_cue", JSONValue::object({{"type", "video"}, {"media", media}, {"loops", true}}), 30);
        ASSERT_TRUE(added.ok) << added.error.value_or("");
        auto feeds = client.call("set_network_feeds",
                                 JSONValue::object({{"feeds", JSONValue::array({JSONValue::object(
                                                                   {{"name", "Stream"}, {"width", 160}, {"height", 90},
                                                                    {"fps", 30}, {"sound", true}})})}}),
                                 30);
        ASSERT_TRUE(feeds.ok) << feeds.error.value_or("");
        ASSERT_TRUE(client.call("go", JSONValue::object({}), 30).ok) << c.what;

        const auto deadline = ChildProcess::Clock::now() + patience;
        std::string ignored;
        while (readText(log).find("held\n") == std::string::npos && ChildProcess::Clock::now() < deadline) {
            application.read(ignored, ChildProcess::Clock::now() + std::chrono::milliseconds(50), 0);
        }
        ASSERT_NE(readText(log).find("held\n"), std::string::npos)
            << c.what << ": no picture reached the runtime";

        ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
        if (c.releasedDuringQuit) {
            std::ofstream(log.string() + ".release") << "go\n";
        }
        EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0) << c.what << "\n"
                                                                              << readText(log);
        const std::string lines = readText(log);
        EXPECT_EQ(lines.find("after exit:"), std::string::npos) << c.what << ": the runtime was called after main returned\n"
                                                                << lines;
        if (c.releasedDuringQuit) {
            const auto destroyed = lines.find("destroyed\n");
            EXPECT_NE(lines.find("exit\n"), std::string::npos) << c.what << ": exit's own work never ran\n" << lines;
            EXPECT_NE(destroyed, std::string::npos) << c.what << ": the feed's sender was never destroyed\n" << lines;
            EXPECT_LT(destroyed, lines.find("exit\n")) << c.what << ": the sender was destroyed after main returned\n"
                                                       << lines;
        }
        EXPECT_FALSE(std::filesystem::exists(socket)) << c.what;
    }
    ::unsetenv("NDI_RUNTIME_DIR_V6");
}
