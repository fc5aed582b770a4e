// The built quorvane keeping a show's changes on this computer while the show's own disk can't
// take them (saves held for another application's save, a share that refuses every call or stopped
// answering, a stick pulled), through each way a session ends: SIGTERM, SIGHUP, the agent's forced
// quit, and SIGKILL once the copy landed. The edit is in the kept copy, no file of the show changed,
// and the next start opens the show with it.

#include "HungShareApplication.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>

using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::ChildProcess;
using namespace HungShareApplication;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

namespace {

// Generous, for a loaded machine; only a process that never ends meets it.
constexpr auto patience = std::chrono::seconds(120);
constexpr int answerSeconds = 120;

enum class Disk { heldForAnotherSave, folderDeleted, shareRefuses, shareStopsAnswering, stickPulled };
enum class Ending { terminate, hangUp, forcedQuit, killOnceKept };

struct KeptCase {
    const char* name;
    Disk disk;
    Ending ending;
    // The show's own folder answers again at the next start: the kept edit is saved there (unless
    // it holds another computer's save, which it never replaces unasked).
    bool answersAtNextStart;
};

void PrintTo(const KeptCase& row, std::ostream* out) { *out << row.name; }

std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string answerText(const QRVNLiveAgentKit::AgentResponse& answer) {
    return answer.ok ? (answer.result ? answer.result->text() : "") : answer.error.value_or("(no answer)");
}

std::optional<std::string> keptTitle(const QRVNSupport::UUID& showID) {
    try {
        return KeptCopies::find(showID) ? std::optional(KeptCopies::read(showID).title) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Until `holds`, for at most a minute, the application's output read meanwhile.
template <typename Condition> bool waitFor(ChildProcess& application, std::string& out, Condition holds) {
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(60);
    while (ChildProcess::Clock::now() < deadline) {
        if (holds()) {
            return true;
        }
        application.read(out, ChildProcess::Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return holds();
}

// The built application, on `show` when one is given; its standard error kept in `errors`.
std::unique_ptr<ChildProcess> startApplication(const std::optional<std::filesystem::path>& show,
                                               const std::filesystem::path& errors) {
    std::vector<std::string> arguments{"-c", "exec \"$0\" -platform offscreen 2>>\"$1\"", QRVN_QUORVANE, errors.string()};
    if (show) {
        arguments = {"-c", "exec \"$0\" -platform offscreen \"$1\" 2>>\"$2\"", QRVN_QUORVANE, show->string(),
                     errors.string()};
    }
    return std::make_unique<ChildProcess>("sh", arguments);
}

// The agent of a started application, once it listens.
std::unique_ptr<AgentSocketClient> agentOf(ChildProcess& application, std::string& out) {
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(60);
    while (ChildProcess::Clock::now() < deadline) {
        try {
            // Connected once it answers a call that needs no show.
            auto agent = std::make_unique<AgentSocketClient>(agentSocket().string());
            agent->call("list_displays", JSONValue::object({}), answerSeconds);
            return agent;
        } catch (const std::exception&) {
        }
        application.read(out, ChildProcess::Clock::now() + std::chrono::milliseconds(100), 0);
    }
    return nullptr;
}

} // namespace

class KeptCopy : public testing::TestWithParam<KeptCase> {};

INSTANTIATE_TEST_SUITE_P(
    Session, KeptCopy,
    testing::Values(KeptCase{"HeldForAnotherSaveThenTerminate", Disk::heldForAnotherSave, Ending::terminate, true},
                    KeptCase{"HeldForAnotherSaveThenKill", Disk::heldForAnotherSave, Ending::killOnceKept, true},
                    KeptCase{"FolderDeletedThenForcedQuit", Disk::folderDeleted, Ending::forcedQuit, false},
                    KeptCase{"ShareRefusesThenHangUp", Disk::shareRefuses, Ending::hangUp, true},
                    KeptCase{"ShareRefusesThenForcedQuit", Disk::shareRefuses, Ending::forcedQuit, false},
                    KeptCase{"ShareStopsAnsweringThenTerminate", Disk::shareStopsAnswering, Ending::terminate, true},
                    KeptCase{"ShareStopsAnsweringThenKill", Disk::shareStopsAnswering, Ending::killOnceKept, true},
                    KeptCase{"StickPulledThenForcedQuit", Disk::stickPulled, Ending::forcedQuit, false},
                    KeptCase{"StickPulledThenHangUp", Disk::stickPulled, Ending::hangUp, true}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST_P(KeptCopy, TheEditIsKeptOnThisComputerAndTheNextStartOpensItWithTheEdit) {
    using namespace RailTesting;
    const auto& row = GetParam();
    QRVNTestSupport::TemporaryFolder folder;
    std::filesystem::remove_all(KeptCopies::folder());
    const bool onShare = row.disk != Disk::heldForAnotherSave && row.disk != Disk::folderDeleted;
    // Where the show is stored, and the path the application opens it by.
    const auto stored = (onShare ? folder / "share" : folder.path()) / "Gala.quorvane";
    const auto url = onShare ? folder / "mounted" / "Gala.quorvane" : stored;
    const auto show = showOf({namedCue("Welcome")});
    QRVNLiveModel::ShowPackage::create(stored, show);
    std::unique_ptr<BlockingMount> mount;
    if (onShare) {
        // Every call on the share (the empty suffix ends every name).
        mount = std::make_unique<BlockingMount>(folder / "share", folder / "mounted", "",
                                                BlockingMount::lookups | BlockingMount::opens |
                                                    BlockingMount::listings | BlockingMount::reads |
                                                    BlockingMount::writes);
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        mount->release();
    }
    allowTheAgent();
    const auto errors = folder / "stderr.txt";
    std::string out;
    {
        const auto application = startApplication(url, errors);
        ASSERT_TRUE(application->started());
        ASSERT_TRUE(waitForPreference(*application, "Gala.quorvane", out)) << "the show never opened: " << textOf(errors);
        const auto connected = agentOf(*application, out);
        ASSERT_TRUE(connected) << "the agent never answered: " << textOf(errors);
        auto& agent = *connected;
        ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", "Saved on its disk"}}), answerSeconds).ok);
        const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
        ASSERT_TRUE(saved.ok) << answerText(saved);

        switch (row.disk) {
        case Disk::heldForAnotherSave: {
            auto theirs = QRVNLiveModel::ShowPackage(stored).read();
            theirs.title = "Saved by another computer";
            QRVNSupport::writeFileAtomically(stored / "show.json", QRVNLiveModel::ShowJSON::encode(theirs));
            break;
        }
        // Moved to another disk (a copy, then a delete), as far as this computer sees.
        case Disk::folderDeleted: std::filesystem::remove_all(stored); break;
        case Disk::shareRefuses: mount->refuse(ENOTCONN); break;
        case Disk::shareStopsAnswering: mount->hold(); break;
        // exfat-fuse's answer once the stick is gone.
        case Disk::stickPulled: mount->refuse(EIO); break;
        }
        const auto edited = agent.call("set_title", JSONValue::object({{"title", "Kept on this computer"}}), answerSeconds);
        ASSERT_TRUE(edited.ok) << answerText(edited);

        switch (row.ending) {
        case Ending::terminate: ASSERT_EQ(::kill(application->pid(), SIGTERM), 0); break;
        case Ending::hangUp: ASSERT_EQ(::kill(application->pid(), SIGHUP), 0); break;
        case Ending::forcedQuit: {
            const auto quit = callAside(agentSocket(), "quit_app", JSONValue::object({{"force", true}}));
            EXPECT_TRUE(quit.ok) << answerText(quit);
            break;
        }
        case Ending::killOnceKept:
            ASSERT_TRUE(waitFor(*application, out, [&] { return keptTitle(show.id) == "Kept on this computer"; }))
                << "the edit was never kept on this computer: " << textOf(errors);
            // The agent hears it where it looks at the show's state, once the copy's landing is told.
            EXPECT_TRUE(waitFor(*application, out, [&] {
                const auto state = agent.call("get_state", JSONValue::object({}), answerSeconds);
                return state.ok && state.result->member("kept_on_this_computer");
            })) << "get_state doesn't say the changes are kept on this computer";
            ASSERT_EQ(::kill(application->pid(), SIGKILL), 0);
            break;
        }
        const int status = application->wait(ChildProcess::Clock::now() + patience, &out);
        if (row.ending != Ending::killOnceKept) {
            EXPECT_GE(status, 0) << "killed, or never ended: " << textOf(errors);
            EXPECT_THAT(textOf(errors), testing::HasSubstr("are kept on this computer"));
        }
    }
    EXPECT_EQ(keptTitle(show.id), "Kept on this computer") << textOf(errors);
    if (row.disk == Disk::folderDeleted) {
        EXPECT_FALSE(std::filesystem::exists(stored)) << "the show's folder was made again";
    } else {
        EXPECT_EQ(titleOnDisk(stored),
                  row.disk == Disk::heldForAnotherSave ? "Saved by another computer" : "Saved on its disk")
            << "the show's own file was changed";
    }

    // The next start: the show's disk back, or still away.
    if (mount && row.answersAtNextStart) {
        mount->release();
    }
    const auto application = startApplication(std::nullopt, errors);
    ASSERT_TRUE(application->started());
    const auto agent = agentOf(*application, out);
    ASSERT_TRUE(agent) << "the agent never answered: " << textOf(errors);
    const auto opened = agent->call("open_show", JSONValue::object({{"path", url.string()}, {"kept", true}}), answerSeconds);
    ASSERT_TRUE(opened.ok) << answerText(opened);
    const auto state = agent->call("get_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(state.ok) << answerText(state);
    EXPECT_THAT(answerText(state), testing::HasSubstr("Kept on this computer"));
    if (row.disk == Disk::heldForAnotherSave) {
        EXPECT_EQ(titleOnDisk(stored), "Saved by another computer") << "another computer's save was replaced unasked";
    } else if (row.answersAtNextStart) {
        EXPECT_TRUE(waitFor(*application, out, [&] { return titleOnDisk(stored) == "Kept on this computer"; }))
            << "the kept edit never landed in the show's own folder";
    }
    EXPECT_TRUE(waitFor(*application, out, [&] { return !keptTitle(show.id); }))
        << "the kept copy stayed once the show held its changes";
    const auto quit = agent->call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    EXPECT_TRUE(quit.ok) << answerText(quit);
    application->wait(ChildProcess::Clock::now() + patience, &out);
    if (mount) {
        mount->release();
    }
}
