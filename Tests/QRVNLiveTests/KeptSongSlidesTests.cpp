// The built quorvane putting a song's words kept on this computer back into its show on a share:
// the slides the put-back couldn't draw while the share erred are drawn once it answers.

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "SongOnTheShare.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <thread>

using namespace ApplicationFixture;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

// The song's new words kept while the share stopped answering go back into the show at the next
// start while the share still errs: the show waits at its own place for its disk, and the slides
// its open couldn't draw are drawn there once the share answers, so the ready check finds the song
// whole and a slide step has a page to show.
TEST(KeptCopyOfASong, SlidesOfWordsPutBackWhileTheShareErrsAreDrawnOnceItAnswers) {
    std::filesystem::remove_all(KeptCopies::folder());
    GalaWithASong gala;
    gala.start();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    gala.mount->hold();
    const auto changed = callAside(
        agentSocket(), "update_song",
        JSONValue::object({{"song", "Harbour Psalm"},
                           {"lyrics", "Title: Harbour Psalm\n[Verse 1]\nLantern light\nOn the water\n"}}));
    ASSERT_TRUE(changed.ok) << answerText(changed);
    ASSERT_EQ(::kill(gala.application->pid(), SIGTERM), 0);
    EXPECT_GE(gala.application->wait(ChildProcess::Clock::now() + patience, &gala.out), 0)
        << "killed, or never ended: " << readText(gala.errors);
    ASSERT_TRUE(songHolds(KeptCopies::read(gala.showID), "Lantern light")) << readText(gala.errors);

    // The next morning the share answers every call with an error.
    gala.mount->refuse(EIO);
    std::unique_ptr<ChildProcess> application;
    std::unique_ptr<AgentSocketClient> agent;
    ASSERT_NO_FATAL_FAILURE(startAgainOnTheKeptCopy(gala.url, gala.errors, gala.out, application, agent));
    EXPECT_THAT(answerText(agent->call("get_show", JSONValue::object({}), answerSeconds)),
                testing::HasSubstr("Lantern light"));

    // The share errs on a while, as the NAS did all morning: the drawing of the pages the open
    // found missing, which starts as the show opens, meets it (were it to start after the share
    // answered, this test couldn't tell the fault, though it would still pass).
    std::this_thread::sleep_for(std::chrono::seconds(3));
    gala.mount->release();
    EXPECT_TRUE(waitFor(
        *application, gala.out, [&] { return songOnDiskWithPages(gala.onTheShare, "Lantern light"); },
        patience))
        << "the kept words' slides were never drawn once the share answered: " << readText(gala.errors);
    const auto ready = agent->call("ready_check", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(ready.ok) << answerText(ready);
    EXPECT_THAT(answerText(ready), testing::Not(testing::HasSubstr("no longer in the show")));
    forceTheQuit(*application, *agent, gala.out);
}
