#pragma once

// What the end-to-end tests of the built application share beyond the agent's set-up: how long
// they wait, the application's start, reading its output while they wait, what they read on disk,
// a show on a share of the tests' own file system with the application started on it, a title
// saved through the agent and whether it says the show is kept on this computer, starting it again
// on a kept copy, and a forced quit. A namespace of its own, so a file that keeps a `patience`
// of its own beside HungShareApplication meets no second one; `using namespace ApplicationFixture`
// brings both.

#include "HungShareApplication.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ApplicationFixture {

using namespace HungShareApplication;
using namespace std::chrono_literals;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::ChildProcess;
using QRVNTestSupport::readText;

// Generous, for a loaded machine: only a process that never ends meets `patience`, and only an
// application that is held meets `answerSeconds` (a call's wait starts again at each progress report).
inline constexpr auto patience = std::chrono::seconds(120);
inline constexpr int answerSeconds = 120;

// The title of the newest copy kept on this computer for `showID`, once one reads whole.
inline std::optional<std::string> keptTitle(const QRVNSupport::UUID& showID) {
    try {
        const auto found = QRVNLiveModel::KeptCopies::find(showID);
        return found ? std::optional(QRVNLiveModel::KeptCopies::readSlot(found->slot).title) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An agent's answer as a line of a failure message: its result, or why it failed.
inline std::string answerText(const AgentResponse& answer) {
    return answer.ok ? (answer.result ? answer.result->text() : "") : answer.error.value_or("(no answer)");
}

// Whether the agent's answer says the save landed.
inline bool savedAnswer(const AgentResponse& answer) {
    return answer.ok && answer.result->member("saved") && *answer.result->member("saved") == JSONValue(true);
}

// The show's title set to `title` through `agent`, and the show saved; fails the test where the
// save didn't land.
inline void saveTitled(AgentSocketClient& agent, const std::string& title) {
    const auto edited = agent.call("set_title", JSONValue::object({{"title", title}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << answerText(edited);
    const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(savedAnswer(saved)) << "the save titled " << title << ": " << answerText(saved);
}

// Whether the agent's get_state says the show's changes are kept on this computer.
inline bool keptSaid(AgentSocketClient& agent) {
    const auto state = agent.call("get_state", JSONValue::object({}), answerSeconds);
    return state.ok && state.result && state.result->member("kept_on_this_computer");
}

// The same through a connection of its own, for a test that holds no agent.
inline bool keptSaid() {
    const auto state = callAside(agentSocket(), "get_state", JSONValue::object({}));
    return state.ok && state.result && state.result->member("kept_on_this_computer");
}

// Reads the application's output for `span`, so it never blocks on a full pipe: true when the
// output closed, as the process ended.
inline bool readFor(ChildProcess& application, std::chrono::milliseconds span, std::string& out) {
    return application.read(out, ChildProcess::Clock::now() + span);
}

// Until `holds()` is true, for at most `limit`; the application's output is read into `out`
// meanwhile, 50 ms a turn, so it never blocks on a full pipe.
template <typename Condition>
bool waitFor(ChildProcess& application, std::string& out, Condition holds,
             ChildProcess::Clock::duration limit = std::chrono::seconds(60)) {
    const auto deadline = ChildProcess::Clock::now() + limit;
    while (ChildProcess::Clock::now() < deadline) {
        if (holds()) {
            return true;
        }
        application.read(out, ChildProcess::Clock::now() + 50ms, 0);
    }
    return holds();
}

// The built application on `show`, on the offscreen platform or, given a display, on it through
// X11; its standard error kept in `errors` when one is named (a child's is dropped).
inline std::unique_ptr<ChildProcess> startApplication(const std::filesystem::path& show,
                                                      const std::filesystem::path& errors = {},
                                                      const std::string& display = {}) {
    if (errors.empty() && display.empty()) {
        return std::make_unique<ChildProcess>(
            QRVN_QUORVANE, std::vector<std::string>{"-platform", "offscreen", show.string()});
    }
    const std::string onDisplay = display.empty() ? "" : "DISPLAY=\"$3\" ";
    const std::string platform = display.empty() ? "offscreen" : "xcb";
    const std::string keptErrors = errors.empty() ? "" : " 2>\"$2\"";
    return std::make_unique<ChildProcess>(
        "sh", std::vector<std::string>{
                  "-c", onDisplay + "exec \"$0\" -platform " + platform + " \"$1\"" + keptErrors,
                  QRVN_QUORVANE, show.string(), errors.string(), display});
}

// The built application on the offscreen platform, on `show` when one is given, its standard error
// added to `errors`: a test that starts it again keeps what each start said.
inline std::unique_ptr<ChildProcess> startAppending(const std::optional<std::filesystem::path>& show,
                                                    const std::filesystem::path& errors) {
    if (!show) {
        return std::make_unique<ChildProcess>(
            "sh", std::vector<std::string>{"-c", "exec \"$0\" -platform offscreen 2>>\"$1\"", QRVN_QUORVANE,
                                           errors.string()});
    }
    return std::make_unique<ChildProcess>(
        "sh", std::vector<std::string>{"-c", "exec \"$0\" -platform offscreen \"$1\" 2>>\"$2\"",
                                       QRVN_QUORVANE, show->string(), errors.string()});
}

// The agent of a started application, once it answers a call that needs no show (within a
// minute, its output read into `out` meanwhile); none when it never did.
inline std::unique_ptr<AgentSocketClient> agentOf(ChildProcess& application, std::string& out) {
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(60);
    while (ChildProcess::Clock::now() < deadline) {
        try {
            auto agent = std::make_unique<AgentSocketClient>(agentSocket().string());
            agent->call("list_displays", JSONValue::object({}), answerSeconds);
            return agent;
        } catch (const std::exception&) {
        }
        application.read(out, ChildProcess::Clock::now() + 100ms, 0);
    }
    return nullptr;
}

// The application started again with no show, its standard error added to `errors`, and the kept
// copy of the show at `url` opened through its agent; fails the test where it never started, its
// agent never answered or the kept copy didn't open.
inline void startAgainOnTheKeptCopy(const std::filesystem::path& url, const std::filesystem::path& errors,
                                    std::string& out, std::unique_ptr<ChildProcess>& application,
                                    std::unique_ptr<AgentSocketClient>& agent) {
    application = startAppending(std::nullopt, errors);
    ASSERT_TRUE(application->started());
    agent = agentOf(*application, out);
    ASSERT_TRUE(agent) << "the agent never answered: " << readText(errors);
    const auto opened =
        agent->call("open_show", JSONValue::object({{"path", url.string()}, {"kept", true}}), answerSeconds);
    ASSERT_TRUE(opened.ok) << answerText(opened);
}

// The application forced to quit through `agent`, and waited for, its output read into `out`.
inline void forceTheQuit(ChildProcess& application, AgentSocketClient& agent, std::string& out) {
    const auto quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    EXPECT_TRUE(quit.ok) << answerText(quit);
    application.wait(ChildProcess::Clock::now() + patience, &out);
}

// The same through a connection of its own, for a test that holds no agent.
inline void forceTheQuit(ChildProcess& application, std::string& out) {
    const auto quit = callAside(agentSocket(), "quit_app", JSONValue::object({{"force", true}}));
    EXPECT_TRUE(quit.ok) << answerText(quit);
    application.wait(ChildProcess::Clock::now() + patience, &out);
}

// Whether the application started and opened `show` (its file named among the recent shows)
// within a minute, its output read into `out` meanwhile.
inline bool opened(ChildProcess& application, const std::filesystem::path& show, std::string& out) {
    return application.started() && waitForPreference(application, show.filename().string(), out);
}

// The size of a regular file named `name` somewhere below `folder`, once there is one.
inline std::optional<std::uintmax_t> sizeOfFileNamed(const std::filesystem::path& folder,
                                                     const std::string& name) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        if (it->path().filename() == name && it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            return sizeError ? 0 : size;
        }
    }
    return std::nullopt;
}

// Whether a save's temporary file is left somewhere below `folder`.
inline bool leftoversIn(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (QRVNSupport::isTemporaryName(it->path().filename().string())) {
            return true;
        }
    }
    return false;
}

// "Gala.quorvane", a show of one cue, on this computer's disk in `folder`, its video walk-in.bin
// `mediaBytes` long, beside a share (folder/share, seen at folder/mounted) whose `calls` on names
// ending in one of `suffixes` are held. Skips the test where this machine has no FUSE: the caller
// returns then.
inline void galaBesideAShare(const QRVNTestSupport::TemporaryFolder& folder, std::size_t mediaBytes,
                             const std::string& suffixes, unsigned calls,
                             std::optional<QRVNTestSupport::BlockingMount>& mount) {
    using namespace RailTesting;
    const auto package =
        QRVNLiveModel::ShowPackage::create(folder / "Gala.quorvane", showOf({namedCue("Welcome")}));
    writeMedia(package.mediaFolder() / "Video" / "walk-in.bin", mediaBytes);
    std::filesystem::create_directories(folder / "share");
    mount.emplace(folder / "share", folder / "mounted", suffixes, calls);
    if (!mount->unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
}

// The same, the share's every lookup, open, listing and change of those names taking 0.3 to 0.4 s,
// as over a VPN; the agent allowed.
inline void galaBesideASlowShare(const QRVNTestSupport::TemporaryFolder& folder, std::size_t mediaBytes,
                                 const std::string& suffixes,
                                 std::optional<QRVNTestSupport::BlockingMount>& mount) {
    using QRVNTestSupport::BlockingMount;
    galaBesideAShare(folder, mediaBytes, suffixes,
                     BlockingMount::lookups | BlockingMount::opens | BlockingMount::listings |
                         BlockingMount::writes,
                     mount);
    if (testing::Test::IsSkipped()) {
        return;
    }
    mount->slow(300ms, 400ms);
    allowTheAgent();
}

// "Gala.quorvane", a show of one cue, on a share (folder/share) seen through the tests' file system
// at folder/mounted, and the built application started on it with the agent allowed, its standard
// error kept in `errors`. A test's own, or mixed into its fixture class to use the names directly.
struct GalaOnTheShare {
    // Makes the show, unless the test made a show of its own at `onTheShare`, and mounts the share,
    // `calls` on names ending in one of `suffixes` to be held (the empty suffix ends every name),
    // every call let go for now. Skips the test where this machine has no FUSE.
    void mountTheShare(const std::string& suffixes, unsigned calls) {
        using namespace RailTesting;
        if (!std::filesystem::exists(onTheShare)) {
            QRVNLiveModel::ShowPackage::create(onTheShare, showOf({namedCue("Welcome")}));
        }
        mount.emplace(folder / "share", folder / "mounted", suffixes, calls);
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        mount->release();
    }

    // The built application on the show through the mount, on X `display` when one is given; fails
    // the test where the show never opened.
    void startTheApplication(const std::string& display = {}) {
        allowTheAgent();
        application = startApplication(url, errors, display);
        ASSERT_TRUE(opened(*application, url, out))
            << "the show on the share never opened: " << readText(errors);
    }

    // Both of the above: the caller returns where the test is skipped or has failed.
    void start(const std::string& suffixes, unsigned calls) {
        mountTheShare(suffixes, calls);
        if (!testing::Test::IsSkipped()) {
            startTheApplication();
        }
    }

    QRVNTestSupport::TemporaryFolder folder;
    // The show as the share holds it, read past the mount, and as the application opens it.
    const std::filesystem::path onTheShare = folder / "share" / "Gala.quorvane";
    const std::filesystem::path url = folder / "mounted" / "Gala.quorvane";
    const std::filesystem::path errors = folder / "stderr.txt";
    std::optional<QRVNTestSupport::BlockingMount> mount;
    std::unique_ptr<ChildProcess> application;
    std::string out;
};

} // namespace ApplicationFixture
