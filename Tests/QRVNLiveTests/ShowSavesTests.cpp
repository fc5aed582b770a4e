// Where the open show's saves stand, on its own and on virtual time: each way into each state and
// the events it tells, the retry on its back-off, and a reset that leaves a retry due from before
// it landing nowhere.

#include "QRVNLive/Model/Saving/ShowSaves.hpp"

#include "QRVNSupport/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using QRVNLive::ShowSaves;
using State = ShowSaves::State;
using Kind = ShowSaves::Event::Kind;
using std::chrono::seconds;

class ShowSavesTest : public testing::Test {
protected:
    ShowSavesTest() {
        saves = std::make_shared<ShowSaves>(time, [this](const ShowSaves::Event& event) {
            std::string said;
            switch (event.kind) {
            case Kind::state:
                said = "state";
                break;
            case Kind::changes:
                said = saves->changes() ? "changes" : "no changes";
                break;
            case Kind::landed:
                said = event.everyEdit ? "landed every edit" : "landed";
                break;
            case Kind::refused:
                said = "refused: " + event.sentence + (event.diskGone ? " (disk gone)" : "");
                break;
            case Kind::held:
                said = "held: " + event.sentence;
                break;
            case Kind::discarded:
                said = "discarded";
                break;
            case Kind::folderGone:
                said = "folder gone";
                break;
            case Kind::slow:
                said = "slow";
                break;
            case Kind::failure:
                said = "failure";
                break;
            case Kind::lastSaved:
                said = "last saved";
                break;
            }
            heard.push_back(said);
        });
    }
    std::vector<std::string> take() { return std::exchange(heard, {}); }

    QRVNSupport::VirtualTime time;
    std::shared_ptr<ShowSaves> saves;
    std::vector<std::string> heard;
    int retried = 0;
    const QRVNSupport::WallTime noon = QRVNSupport::WallTime(std::chrono::hours(500'000));
};

// An edit makes the show dirty once; a landing carrying every edit makes it clean and is told as
// such (what lets the kept copy go), one that an edit came after leaves it dirty.
TEST_F(ShowSavesTest, EditsAndLandingsMoveTheStateAndTellTheKeptCopyOnlyOfEveryEdit) {
    EXPECT_EQ(saves->state(), State::clean);
    saves->edited();
    saves->edited();
    EXPECT_EQ(saves->state(), State::dirty);
    EXPECT_EQ(take(), (std::vector<std::string>{"state", "changes"})) << "the second edit changed nothing";

    saves->landed(false, noon);
    EXPECT_EQ(saves->state(), State::dirty);
    EXPECT_EQ(take(), (std::vector<std::string>{"landed", "last saved"}));
    saves->landed(true, noon + seconds(5));
    EXPECT_EQ(saves->state(), State::clean);
    EXPECT_EQ(saves->lastSaved(), noon + seconds(5));
    EXPECT_EQ(take(), (std::vector<std::string>{"state", "no changes", "landed every edit", "last saved"}));
}

// A refused save is tried again after 1 s, then 2, 4 … up to 30 s; a landing, or a save asked
// (cancelRetry), starts the back-off afresh and ends the wait.
TEST_F(ShowSavesTest, ARefusedSaveIsRetriedOnItsBackoffUntilOneLands) {
    saves->edited();
    take();
    std::vector<long> waits;
    for (int failure = 0; failure < 7; ++failure) {
        const auto wait = saves->refused("Autosave failed: no space", failure == 0, [this] { ++retried; });
        waits.push_back(std::chrono::duration_cast<seconds>(wait).count());
        EXPECT_TRUE(saves->retries());
        time.advance(wait - std::chrono::milliseconds(1));
        EXPECT_EQ(retried, failure) << "tried before its wait passed";
        EXPECT_EQ(saves->retriedFor(), wait - std::chrono::milliseconds(1));
        time.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(retried, failure + 1);
        EXPECT_FALSE(saves->retries());
    }
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
    EXPECT_EQ(saves->state(), State::refused);
    const auto told = take();
    EXPECT_EQ(told.front(), "state");
    EXPECT_EQ(told[1], "refused: Autosave failed: no space (disk gone)");
    EXPECT_EQ(told.back(), "refused: Autosave failed: no space");

    saves->refused("Autosave failed: no space", false, [this] { ++retried; });
    saves->landed(true, noon);
    time.advance(60.0);
    EXPECT_EQ(retried, 7) << "a retry ran after a save landed";
    EXPECT_EQ(saves->state(), State::clean);
    EXPECT_EQ(std::chrono::duration_cast<seconds>(saves->refused("again", false, [] {})), seconds(1))
        << "the back-off didn't start afresh after the landing";
    saves->cancelRetry();
    EXPECT_FALSE(saves->retries());
}

// Another's save in the folder holds the saves: the retry ends and the kept copy is told; a landing
// (a save over it chosen) or the operator's discard ends the hold, the discard told as such. A hold
// of a show with no changes leaves it without changes.
TEST_F(ShowSavesTest, AHoldEndsTheRetryAndEndsWithALandingOrADiscard) {
    saves->hold("Couldn't save: theirs");
    EXPECT_TRUE(saves->held());
    EXPECT_FALSE(saves->changes()) << "a save asked of a clean show was held: nothing unsaved";
    EXPECT_EQ(take(), (std::vector<std::string>{"state", "held: Couldn't save: theirs"}));
    saves->landed(true, noon);
    EXPECT_FALSE(saves->held());
    take();

    saves->edited();
    saves->refused("Autosave failed: EIO", true, [this] { ++retried; });
    saves->hold("Autosave failed: theirs");
    EXPECT_FALSE(saves->retries());
    EXPECT_EQ(saves->state(), State::dirty) << "a held save is not one the system refused";
    time.advance(60.0);
    EXPECT_EQ(retried, 0);
    take();
    saves->discard();
    EXPECT_FALSE(saves->held());
    EXPECT_EQ(saves->state(), State::clean);
    EXPECT_EQ(take(), (std::vector<std::string>{"state", "no changes", "discarded"}));
}

// A deleted folder leaves the show on no disk, and a save of changes that hasn't landed within the
// file limit may never: each told when noticed, so the kept copy keeps; the next landing (a folder
// made again) ends it.
TEST_F(ShowSavesTest, AFolderGoneAndASlowSaveAreToldUntilALanding) {
    saves->folderGone();
    EXPECT_EQ(saves->state(), State::folderGone);
    EXPECT_TRUE(saves->changes());
    EXPECT_EQ(take(), (std::vector<std::string>{"state", "changes", "folder gone"}));
    saves->folderGone();
    EXPECT_EQ(take(), (std::vector<std::string>{"folder gone"}));
    saves->edited();
    EXPECT_EQ(saves->state(), State::folderGone) << "an edit hid that the folder is gone";
    saves->slow();
    EXPECT_EQ(take(), (std::vector<std::string>{"slow"})) << "a slow save of changes wasn't told";
    saves->landed(true, noon);
    EXPECT_EQ(saves->state(), State::clean);
    take();
    saves->slow();
    EXPECT_TRUE(take().empty()) << "a slow save with nothing unsaved was told";
}

// A show opened resets everything without a word to the kept copy (the show before keeps its own),
// and a retry due from before the reset never runs.
TEST_F(ShowSavesTest, AResetEndsEverythingAndARetryFromBeforeItLandsNowhere) {
    saves->edited();
    saves->refused("Autosave failed: EIO", true, [this] { ++retried; });
    saves->setFailure("Autosave failed: EIO Trying again in 1 s.");
    take();
    saves->reset(noon);
    EXPECT_EQ(saves->state(), State::clean);
    EXPECT_FALSE(saves->held());
    EXPECT_FALSE(saves->retries());
    EXPECT_EQ(saves->failure(), std::nullopt);
    EXPECT_EQ(saves->lastSaved(), noon);
    const auto told = take();
    for (const std::string& said : told) {
        EXPECT_TRUE(said != "landed every edit" && said != "discarded")
            << "the reset let the kept copy go: " << said;
    }
    time.advance(60.0);
    EXPECT_EQ(retried, 0);
    saves->reset(std::nullopt);
    EXPECT_EQ(saves->lastSaved(), std::nullopt) << "a show not saved yet has no last save";
}

} // namespace
