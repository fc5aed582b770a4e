// Two built applications on one show folder (two volunteers preparing one service from a shared
// folder): the one that saves second is told, and nothing either saved is overwritten unasked.

#include "AnotherSession.hpp"
#include "HungShareApplication.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sys/stat.h>

using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::ChildProcess;
using namespace HungShareApplication;

namespace {

// Passed as the last argument of each agent call below, a limit in seconds.
constexpr int answerSeconds = 120;

// Gives one text for either outcome: the result's text when the call succeeded (empty if it
// carried no result), else the error. The checks below can so look for the same words whether a
// save is refused by an error or by a successful answer.
std::string answerText(const QRVNLiveAgentKit::AgentResponse& answer) {
    return answer.ok ? (answer.result ? answer.result->text() : "") : answer.error.value_or("");
}

} // namespace

TEST(TwoApplications, TheSecondToSaveIsToldAndNothingIsSilentlyOverwritten) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto package = folder / "Service.quorvane";
    QRVNLiveModel::ShowPackage::create(
        package, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Service"));

    allowTheAgent();
    ChildProcess first(QRVN_QUORVANE, {"-platform", "offscreen", package.string()});
    ASSERT_TRUE(first.started());
    std::string firstOut;
    ASSERT_TRUE(waitForPreference(first, "Service.quorvane", firstOut)) << "the first never opened the show";
    AgentSocketClient firstAgent(agentSocket().string());

    // Declared empty out here and filled inside the block, so the second application and its agent
    // outlive the session object they are started under.
    std::optional<ChildProcess> second;
    std::optional<AgentSocketClient> secondAgent;
    std::string secondOut;
    {
        const AnotherSession session(folder / "second");
        allowTheAgent();
        second.emplace(QRVN_QUORVANE, std::vector<std::string>{"-platform", "offscreen", package.string()});
        ASSERT_TRUE(second->started());
        ASSERT_TRUE(waitForPreference(*second, "Service.quorvane", secondOut)) << "the second never opened the show";
        // The socket's path is asked for while the session still stands, as the first agent's was
        // before it began; each client so gets the path of its own application.
        secondAgent.emplace(agentSocket().string());
    }

    // Both applications have the show open by now, so this save makes the second's copy out of
    // date.
    ASSERT_TRUE(firstAgent.call("set_title", JSONValue::object({{"title", "First's order"}}), answerSeconds).ok);
    const auto firstSaved = firstAgent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(firstSaved.ok) << answerText(firstSaved);
    ASSERT_EQ(titleOnDisk(package), "First's order");

    ASSERT_TRUE(secondAgent->call("set_title", JSONValue::object({{"title", "Second's order"}}), answerSeconds).ok);
    const auto secondSaved = secondAgent->call("save_show", JSONValue::object({}), answerSeconds);
    // Passes for a failed call and for a successful one whose "saved" is false or absent; only a
    // success with "saved" true fails. The next check then wants the reason in the answer,
    // whichever form it took.
    EXPECT_FALSE(secondSaved.ok && secondSaved.result && secondSaved.result->member("saved") &&
                 *secondSaved.result->member("saved") == JSONValue(true))
        << answerText(secondSaved);
    EXPECT_NE(answerText(secondSaved).find("saved by another program or computer"), std::string::npos)
        << answerText(secondSaved);
    EXPECT_EQ(titleOnDisk(package), "First's order") << "the first's save was overwritten";

    // The first saves on: its own file is the one it knows.
    ASSERT_TRUE(firstAgent.call("set_title", JSONValue::object({{"title", "First's order, final"}}), answerSeconds).ok);
    const auto firstAgain = firstAgent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(firstAgain.ok) << answerText(firstAgain);
    EXPECT_EQ(titleOnDisk(package), "First's order, final");

    // Forced, since the second still holds a title it couldn't save. The answers aren't checked.
    for (auto* agent : {&firstAgent, &*secondAgent}) {
        agent->call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    }
    // Both must have ended before the title is read for the last time, or a write made while
    // quitting could come after the check.
    first.wait(ChildProcess::Clock::now() + std::chrono::seconds(120), &firstOut);
    second->wait(ChildProcess::Clock::now() + std::chrono::seconds(120), &secondOut);
    EXPECT_EQ(titleOnDisk(package), "First's order, final") << "a quit saved over the other's show";
}
