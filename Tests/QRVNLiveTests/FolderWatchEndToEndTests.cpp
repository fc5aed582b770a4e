// The built quorvane on a show whose folder is deleted (rm -rf) or moved while it is open, with
// no save, quit, close or open after it: the application learns of it as it happens, from the
// system's word on the folder, not at the next save.

#include "ApplicationFixture.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"

#include <gtest/gtest.h>

#include <csignal>

using namespace ApplicationFixture;
namespace KeptCopies = QRVNLiveModel::KeptCopies;
namespace fs = std::filesystem;

namespace {

// Told as it happens: within seconds on a loaded machine, where nothing else would look before a
// save, a quit, a close or an open.
constexpr auto told = std::chrono::seconds(30);

// The built application on "Gala" in a folder of its own, and its agent.
struct Gala {
    explicit Gala(const fs::path& package) : package(package) {
        using namespace RailTesting;
        const auto show = showOf({namedCue("Welcome")});
        showID = show.id;
        QRVNLiveModel::ShowPackage::create(package, show);
        allowTheAgent();
        application = startApplication(package);
    }
    // Whether it opened the show and its agent answers.
    bool started() {
        if (!opened(*application, package, out)) {
            return false;
        }
        agent = agentOf(*application, out);
        return agent != nullptr;
    }
    ~Gala() {
        if (agent) {
            agent->call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
        }
        application->wait(ChildProcess::Clock::now() + patience, &out);
    }

    fs::path package;
    QRVNSupport::UUID showID;
    std::unique_ptr<ChildProcess> application;
    std::unique_ptr<AgentSocketClient> agent;
    std::string out;
};

} // namespace

// The folder deleted with rm -rf, after a save landed or right after an edit that may not have
// been saved yet, and nothing done afterwards: the show counts as unsaved, the agent hears that
// its changes are kept on this computer, and the kept copy holds the last edit. The folder isn't
// made again.
TEST(FolderWatchApplication, AFolderDeletedWhileOpenIsKeptOnThisComputerAtOnce) {
    for (const bool savedFirst : {true, false}) {
        SCOPED_TRACE(savedFirst ? "after a save landed" : "right after an edit");
        QRVNTestSupport::TemporaryFolder folder;
        fs::remove_all(KeptCopies::folder());
        Gala gala(folder / "Shows" / "Gala.quorvane");
        ASSERT_TRUE(gala.started()) << "the show never opened: " << gala.out;
        const auto edited = gala.agent->call("set_title", JSONValue::object({{"title", "Before the delete"}}), answerSeconds);
        ASSERT_TRUE(edited.ok) << answerText(edited);
        if (savedFirst) {
            const auto saved = gala.agent->call("save_show", JSONValue::object({}), answerSeconds);
            ASSERT_TRUE(savedAnswer(saved)) << answerText(saved);
        }

        ASSERT_EQ(QRVNTestSupport::runProgram("rm", {"-rf", gala.package.string()}, 60'000), 0);
        EXPECT_TRUE(waitFor(*gala.application, gala.out, [&] { return keptTitle(gala.showID) == "Before the delete"; }, told))
            << "the show wasn't kept on this computer: " << keptTitle(gala.showID).value_or("(no kept copy)");
        EXPECT_TRUE(waitFor(*gala.application, gala.out, [&] { return keptSaid(*gala.agent); }, told))
            << "get_state doesn't say the changes are kept on this computer";
        EXPECT_FALSE(fs::exists(gala.package)) << "the show's folder was made again";
    }
}

// The folder moved on its disk (renamed into another folder), nothing done afterwards: the show
// goes on in the moved folder at once (the open show is recorded there), nothing is kept on this
// computer, and a plain quit ends without asking, as the show is saved where it is now.
TEST(FolderWatchApplication, AFolderMovedWhileOpenIsFollowedAtOnce) {
    QRVNTestSupport::TemporaryFolder folder;
    fs::remove_all(KeptCopies::folder());
    Gala gala(folder / "Shows" / "Gala.quorvane");
    ASSERT_TRUE(gala.started()) << "the show never opened: " << gala.out;

    const auto moved = folder / "Archive" / "Gala 2026.quorvane";
    fs::create_directories(moved.parent_path());
    fs::rename(gala.package, moved);
    EXPECT_TRUE(waitFor(*gala.application, gala.out, [&] { return preferencesText().find(moved.string()) != std::string::npos; }, told))
        << "the moved folder wasn't followed: " << preferencesText();
    EXPECT_FALSE(keptSaid(*gala.agent)) << "a moved folder was taken for a deleted one";
    const auto quit = gala.agent->call("quit_app", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(quit.ok) << answerText(quit);
    EXPECT_EQ(gala.application->wait(ChildProcess::Clock::now() + patience, &gala.out), 0);
    gala.agent.reset();
    EXPECT_FALSE(fs::exists(gala.package)) << "a folder was made at the old path";
    EXPECT_FALSE(KeptCopies::find(gala.showID)) << "a moved show was kept on this computer";
}
