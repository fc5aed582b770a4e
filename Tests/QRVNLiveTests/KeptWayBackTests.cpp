// The built quorvane putting changes kept on this computer back: never over a newer save in the
// show's folder (another computer's, or a later one of this computer), never over another kept
// copy, never said kept when the copy couldn't be written, and a reopen while saves are held keeps
// what was held.

#include "../QRVNLiveAgentKitTests/ChildProcess.hpp"

#include "ApplicationFixture.hpp"
#include "BridgeCalls.hpp"

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "Rail/RailFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace ApplicationFixture;
using QRVNTestSupport::BlockingMount;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

namespace {

// Another program or computer saves the show at `url` under `title`.
void saveElsewhere(const std::filesystem::path& url, const std::string& title) {
    auto theirs = QRVNLiveModel::ShowPackage(url).read();
    theirs.title = title;
    QRVNSupport::writeFileAtomically(url / "show.json", QRVNLiveModel::ShowJSON::encode(theirs));
}

std::vector<std::string> keptTitles() {
    std::vector<std::string> titles;
    for (const auto& copy : KeptCopies::list()) {
        titles.push_back(copy.title);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

// One show in a local folder and the application on it, session after session.
struct Gala {
    QRVNTestSupport::TemporaryFolder folder;
    std::filesystem::path url = folder / "Gala.quorvane";
    std::filesystem::path errors = folder / "stderr.txt";
    std::string out;
    QRVNSupport::UUID showID;
    std::unique_ptr<QRVNTestSupport::ChildProcess> application;
    std::unique_ptr<AgentSocketClient> agent;

    Gala() {
        std::filesystem::remove_all(KeptCopies::folder());
        const auto show = RailTesting::showOf({RailTesting::namedCue("Welcome")});
        showID = show.id;
        QRVNLiveModel::ShowPackage::create(url, show);
        allowTheAgent();
    }
    ~Gala() {
        if (application) {
            ::kill(application->pid(), SIGKILL);
            application->wait(QRVNTestSupport::ChildProcess::Clock::now() + patience, &out);
        }
    }
    void start(std::optional<std::filesystem::path> show) {
        application = startAppending(show, errors);
        ASSERT_TRUE(application->started());
        if (show) {
            ASSERT_TRUE(waitForPreference(*application, show->filename().string(), out))
                << "the show never opened: " << readText(errors);
        }
        agent = agentOf(*application, out);
        ASSERT_TRUE(agent) << "the agent never answered: " << readText(errors);
        // The preferences may name the show from an earlier session: open is when the agent reads it.
        if (show) {
            ASSERT_TRUE(waitFor(*application, out, [&] { return call("get_show").ok; }))
                << "the show never opened: " << readText(errors);
        }
    }
    AgentResponse call(const std::string& tool, JSONValue arguments = JSONValue::object({})) {
        return agent->call(tool, std::move(arguments), answerSeconds);
    }
    void title(const std::string& title) {
        const auto edited = call("set_title", JSONValue::object({{"title", title}}));
        ASSERT_TRUE(edited.ok) << answerText(edited) << "\n" << readText(errors);
    }
    bool stateHas(const char* field) {
        const auto state = call("get_state");
        return state.ok && state.result->member(field);
    }
    // Edits held by another's save: the copy landed on this computer.
    void holdAndKeep(const std::string& theirs, const std::string& mine) {
        saveElsewhere(url, theirs);
        title(mine);
        EXPECT_FALSE(savedAnswer(call("save_show"))) << "saved over another's save";
        ASSERT_TRUE(waitFor(*application, out, [&] { return stateHas("kept_on_this_computer"); }))
            << "get_state never said the changes are kept: " << readText(errors);
    }
    void end(int signal) {
        ASSERT_EQ(::kill(application->pid(), signal), 0);
        EXPECT_GE(application->wait(QRVNTestSupport::ChildProcess::Clock::now() + patience, &out), 0)
            << readText(errors);
        application.reset();
        agent.reset();
    }
    void quit() {
        const auto quit = call("quit_app", JSONValue::object({{"force", true}}));
        EXPECT_TRUE(quit.ok) << answerText(quit);
        application->wait(QRVNTestSupport::ChildProcess::Clock::now() + patience, &out);
        application.reset();
        agent.reset();
    }
};

enum class Newer { anotherComputersSave, thisComputersLaterSave };

struct NewerCase {
    const char* name;
    Newer newer;
};

void PrintTo(const NewerCase& row, std::ostream* out) { *out << row.name; }

} // namespace

class KeptChangesBesideNewerWork : public testing::TestWithParam<NewerCase> {};

INSTANTIATE_TEST_SUITE_P(
    Folder, KeptChangesBesideNewerWork,
    testing::Values(NewerCase{"AnotherComputersSave", Newer::anotherComputersSave},
                    NewerCase{"ThisComputersLaterSave", Newer::thisComputersLaterSave}),
    [](const testing::TestParamInfo<NewerCase>& info) { return std::string(info.param.name); });

// Kept changes never go over a newer save in the show's folder: the folder's show stays as it is
// and the agent's open takes the changes as a show of their own, saying so.
TEST_P(KeptChangesBesideNewerWork, OpenAsAShowOfTheirOwnAndTheFoldersShowStays) {
    Gala gala;
    ASSERT_NO_FATAL_FAILURE(gala.start(gala.url));
    gala.title("Saved here");
    ASSERT_TRUE(savedAnswer(gala.call("save_show")));
    ASSERT_NO_FATAL_FAILURE(gala.holdAndKeep("Theirs", "Kept here"));
    gala.end(SIGTERM);

    std::string newer;
    if (GetParam().newer == Newer::anotherComputersSave) {
        newer = "The office's edit";
        saveElsewhere(gala.url, newer);
    } else {
        // The show opened again from its folder, edited and saved: a later save of this computer.
        newer = "Later here";
        ASSERT_NO_FATAL_FAILURE(gala.start(gala.url));
        gala.title(newer);
        const auto saved = gala.call("save_show");
        ASSERT_TRUE(savedAnswer(saved)) << answerText(saved);
        gala.quit();
    }
    ASSERT_EQ(titleOnDisk(gala.url), newer);
    ASSERT_EQ(keptTitles(), std::vector<std::string>{"Kept here"}) << "the earlier kept copy went";

    ASSERT_NO_FATAL_FAILURE(gala.start(std::nullopt));
    const auto opened =
        gala.call("open_show", JSONValue::object({{"path", gala.url.string()}, {"kept", true}}));
    ASSERT_TRUE(opened.ok) << answerText(opened);
    EXPECT_THAT(answerText(opened), testing::HasSubstr("as a show of their own"))
        << "the agent isn't told where they went";
    const auto show = gala.call("get_show");
    EXPECT_THAT(answerText(show), testing::HasSubstr("Kept here"));
    gala.quit();
    EXPECT_EQ(titleOnDisk(gala.url), newer) << "the newer save was written over";
}

// Kept changes of a show on a share whose every call takes 1.5 s: the look at its folder makes
// several calls, each well within the open's limit though together past it, so it reads the newer
// save there and the agent's open, through the MCP bridge, takes the changes as a show of their
// own, never the folder as one that didn't answer.
TEST(KeptChangesOnASlowShare, TheLookAtTheFolderReadsTheNewerSaveThere) {
    Gala gala;
    const auto shared = gala.folder / "share" / "Gala.quorvane";
    std::filesystem::create_directories(shared.parent_path());
    std::filesystem::rename(gala.url, shared);
    // Every name on the share: the empty suffix ends them all. Fast until the last session.
    BlockingMount mount(gala.folder / "share", gala.folder / "mounted", "",
                        BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads |
                            BlockingMount::writable);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    gala.url = gala.folder / "mounted" / "Gala.quorvane";
    ASSERT_NO_FATAL_FAILURE(gala.start(gala.url));
    ASSERT_NO_FATAL_FAILURE(gala.holdAndKeep("Theirs", "Kept here"));
    gala.end(SIGTERM);
    const std::string newer = "The office's edit";
    saveElsewhere(gala.url, newer);
    ASSERT_EQ(keptTitles(), std::vector<std::string>{"Kept here"});

    ASSERT_NO_FATAL_FAILURE(gala.start(std::nullopt));
    mount.slow(std::chrono::milliseconds(1500));
    mount.settle();
    ::ChildProcess bridge(std::vector<std::string>{QRVN_MCP_BRIDGE}, {});
    const auto asked = JSONValue::object({{"path", gala.url.string()}, {"kept", true}});
    bridge.writeLine(BridgeCalls::callLine(1, "open_show", asked));
    const auto opened = BridgeCalls::toolReply(bridge.readLine(std::chrono::seconds(answerSeconds)));
    ASSERT_TRUE(opened.answered && !opened.isError) << opened.text;
    EXPECT_THAT(opened.text, testing::HasSubstr("as a show of their own"))
        << "the slow folder was taken for one that didn't answer";
    bridge.writeLine(BridgeCalls::callLine(2, "get_show"));
    EXPECT_THAT(BridgeCalls::toolReply(bridge.readLine(std::chrono::seconds(answerSeconds))).text,
                testing::HasSubstr("Kept here"));
    bridge.closeInput();
    EXPECT_EQ(bridge.waitForExit(std::chrono::seconds(60)), std::optional<int>(0));
    mount.release();
    gala.quit();
    EXPECT_EQ(titleOnDisk(gala.url), newer) << "the newer save was written over";
}

// A second session's keep of the same show never writes over the first's kept changes: each stays.
TEST(KeptChangesOfOneShow, EachSessionsKeepStaysBesideTheOthers) {
    Gala gala;
    ASSERT_NO_FATAL_FAILURE(gala.start(gala.url));
    ASSERT_NO_FATAL_FAILURE(gala.holdAndKeep("Theirs", "First session's"));
    gala.end(SIGTERM);
    ASSERT_EQ(keptTitles(), std::vector<std::string>{"First session's"});

    // Opened from its folder, not from the kept copy: its saves are held again.
    ASSERT_NO_FATAL_FAILURE(gala.start(gala.url));
    ASSERT_NO_FATAL_FAILURE(gala.holdAndKeep("Theirs again", "Second session's"));
    gala.end(SIGTERM);
    EXPECT_EQ(keptTitles(), (std::vector<std::string>{"First session's", "Second session's"}));
}

// Where the kept copies' folder can't be written, the changes are never said kept: get_state says
// they are on no disk and why, the agent's plain quit is refused, and a forced one says so.
TEST(KeptChangesNowhere, AKeptCopyThatCantBeWrittenIsSaidToBeOnNoDisk) {
    Gala gala;
    std::filesystem::create_directories(KeptCopies::folder().parent_path());
    std::ofstream(KeptCopies::folder()) << "a file where the kept copies go";
    ASSERT_NO_FATAL_FAILURE(gala.start(gala.url));
    saveElsewhere(gala.url, "Theirs");
    gala.title("On no disk");
    EXPECT_FALSE(savedAnswer(gala.call("save_show")));
    EXPECT_TRUE(waitFor(*gala.application, gala.out, [&] { return gala.stateHas("on_no_disk"); }))
        << "get_state never said the changes are on no disk";
    EXPECT_FALSE(gala.stateHas("kept_on_this_computer"));
    const auto quit = gala.call("quit_app");
    EXPECT_FALSE(quit.ok) << "quit though the changes are on no disk: " << answerText(quit);
    gala.quit();
    EXPECT_THAT(readText(gala.errors), testing::HasSubstr("are on no disk"));
    EXPECT_THAT(readText(gala.errors), testing::Not(testing::HasSubstr("are kept on this computer")));
    std::filesystem::remove(KeptCopies::folder());
}

// The agent's open of the open show while its saves are held keeps the held edit: it stays kept,
// offered at the next start, and the answer says so.
TEST(KeptChangesAtAReopen, TheHeldEditIsKeptAndTheShowIsReadAsItsFolderHoldsIt) {
    Gala gala;
    ASSERT_NO_FATAL_FAILURE(gala.start(gala.url));
    ASSERT_NO_FATAL_FAILURE(gala.holdAndKeep("Theirs", "Held here"));
    const auto reopened = gala.call("open_show", JSONValue::object({{"path", gala.url.string()}}));
    ASSERT_TRUE(reopened.ok) << answerText(reopened);
    EXPECT_THAT(answerText(reopened), testing::HasSubstr("kept on this computer"));
    EXPECT_THAT(answerText(gala.call("get_show")), testing::HasSubstr("Theirs"));
    gala.quit();
    EXPECT_EQ(keptTitles(), std::vector<std::string>{"Held here"}) << "the held edit is on no disk";
    EXPECT_EQ(titleOnDisk(gala.url), "Theirs");
}

// With nothing held, the agent's open of the open show reads what the folder holds now: a sync
// that brought another's save is seen, not the show as first opened.
TEST(KeptChangesAtAReopen, TheOpenOfTheCleanOpenShowReadsWhatItsFolderHolds) {
    Gala gala;
    ASSERT_NO_FATAL_FAILURE(gala.start(gala.url));
    saveElsewhere(gala.url, "Synced from the office");
    const auto reopened = gala.call("open_show", JSONValue::object({{"path", gala.url.string()}}));
    ASSERT_TRUE(reopened.ok) << answerText(reopened);
    EXPECT_THAT(answerText(gala.call("get_show")), testing::HasSubstr("Synced from the office"));
    // The next edit is saved over what it read, not held.
    gala.title("After the sync");
    EXPECT_TRUE(savedAnswer(gala.call("save_show")));
    EXPECT_EQ(titleOnDisk(gala.url), "After the sync");
    gala.quit();
}
