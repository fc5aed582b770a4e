// Song tools of the agent service over the app model and the application's platform: the slides
// are drawn on the model's slide worker while the main thread's loop goes on.

#include "AppModelFixture.hpp"

#include "QRVNLive/App/AppAgentPlatform.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <algorithm>
#include <future>

namespace AppModelTesting {
namespace {

using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;

// Each test sends tool calls through the service and reads the replies from `answers`. The tests
// run on the fixture's controlled time, so nothing scheduled there runs until a test advances it
// or runs it until idle. To look at the state between a request and its slides, a test blocks the
// worker with holdDrawing(), makes its checks, keeps the promise and then calls settleAnswers().
class AgentSongDrawingTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        openNamedShow();
        model->setAgentMayEdit(true);
        // The platform gets the model's own slide drawing, so the gate posted by holdDrawing() and
        // the drain in settleAnswers() act on the same worker that the agent's slides wait for.
        platform = std::make_shared<QRVNLive::AppAgentPlatform>(time, model, model->slideDrawing());
        service = QRVNLiveAgent::AgentService::make(model, platform, time);
    }

    // Holds the slide worker until the returned promise is kept, taking a step every few
    // milliseconds: slow work, which is never given up, however long the test takes to let it go.
    std::shared_ptr<std::promise<void>> holdDrawing() {
        auto gate = std::make_shared<std::promise<void>>();
        // The closure holds only the shared future, not the promise. If a test returns early on a
        // failed ASSERT, the last reference to the promise goes, the future becomes ready with a
        // broken promise, and the loop still ends.
        model->slideDrawing()->postOnWorker([opened = gate->get_future().share()] {
            while (opened.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
                QRVNSupport::SerialQueue::advanced();
            }
        });
        return gate;
    }
    void send(const std::string& tool, JSONValue arguments) {
        service->handle(AgentRequest{++lastID, tool, std::move(arguments)},
                        [this](AgentResponse response) { answers.push_back(std::move(response)); });
    }
    // Lets the worker and the executor take turns until `count` answers came (or nothing moves).
    void settleAnswers(std::size_t count) {
        // One request may need several turns, since work finished on the worker can leave a
        // follow-up for the executor, and that may post more drawing. The limit of 20 turns makes
        // a missing answer show up as a failed count in the test instead of an endless loop. Tests
        // that hold the worker open the gate before calling this.
        for (int turn = 0; turn < 20 && answers.size() < count; ++turn) {
            model->slideDrawing()->drain();
            time.runUntilIdle();
        }
    }
    // Returns the first library item that has a song, or null if the current show has none. The
    // pointer goes into the model's current show, so the tests ask again after each change instead
    // of keeping it.
    const QRVNLiveModel::MediaItem* song() const {
        for (const auto& item : model->currentShow()->library) {
            if (item.song) {
                return &item;
            }
        }
        return nullptr;
    }
    // Every page the song's deck names is a file in the package.
    void expectPagesOnDisk() const {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_NE(song(), nullptr);
        ASSERT_FALSE(song()->deck->pages.empty());
        for (const std::string& page : song()->deck->pages) {
            const auto path = model->currentPackage()->resolvedMediaPath(page);
            ASSERT_TRUE(path);
            EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << page;
        }
    }

    std::shared_ptr<QRVNLive::AppAgentPlatform> platform;
    std::shared_ptr<QRVNLiveAgent::AgentService> service;
    // Replies in the order they arrive. Tests clear it before a new round so that the counts start
    // from zero.
    std::vector<AgentResponse> answers;
    std::int64_t lastID = 0;
};

TEST_F(AgentSongDrawingTest, AddAndUpdateSongLeaveTheMainLoopRunningWhileSlidesAreDrawn) {
    struct Case {
        const char* tool;
        const char* lyrics;
    };
    // The order matters: the update finds its song by the title that the first pass stored.
    for (const Case c : {Case{"add_song", "Title: Morning Light\n[Verse 1]\nFirst light\nOn the hill\n"},
                         Case{"update_song", "Title: Morning Light\n[Verse 1]\nEvening falls\nOn the sea\n"}}) {
        SCOPED_TRACE(c.tool);
        answers.clear();
        // A copy, not a reference, so that the later comparison can notice a change made in place.
        const auto before = *model->currentShow();
        auto gate = holdDrawing();
        JSONValue arguments = JSONValue::object({{"lyrics", c.lyrics}});
        if (std::string(c.tool) == "update_song") {
            arguments = JSONValue::object({{"song", "Morning Light"}, {"lyrics", c.lyrics}});
        }
        send(c.tool, arguments);

        int ticks = 0;
        time.schedule(QRVNSupport::duration(0.1), [&] { ++ticks; });
        // The timer is due at 0.1 and time moves by 0.5, so it fires once. The gate is still shut
        // here, so a send() that waited for the drawing would never have reached this line.
        time.advance(0.5);
        EXPECT_EQ(ticks, 1) << "the main loop ran a timer while the slides waited for the worker";
        EXPECT_TRUE(answers.empty()) << "the answer waits for the slides";
        EXPECT_EQ(*model->currentShow(), before) << "nothing changes before the slides are drawn";

        gate->set_value();
        settleAnswers(1);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers[0].ok) << answers[0].error.value_or("");
        expectPagesOnDisk();
    }
    EXPECT_NE(song()->song->sections.at(0).text.find("Evening falls"), std::string::npos);
}

TEST_F(AgentSongDrawingTest, TwoQuickUpdatesEndWithTheLaterText) {
    send("add_song", JSONValue::object({{"lyrics", "Title: Hymn\n[Verse 1]\nOne\n"}}));
    settleAnswers(1);
    ASSERT_TRUE(answers.at(0).ok);
    answers.clear();

    // With the worker held, all three updates are sent before any of their slides can be drawn.
    // The second changes only the look and the third only the lyrics, so "Later words" together
    // with onBlack can come out only if the third builds on the second's result. Had it started
    // from the show as it stood when sent, the look would be lost.
    auto gate = holdDrawing();
    send("update_song", JSONValue::object({{"song", "Hymn"}, {"lyrics", "Title: Hymn\n[Verse 1]\nEarlier words\n"}}));
    send("update_song", JSONValue::object({{"song", "Hymn"}, {"look", "on_black"}}));
    send("update_song", JSONValue::object({{"song", "Hymn"}, {"lyrics", "Title: Hymn\n[Verse 1]\nLater words\n"}}));
    gate->set_value();
    settleAnswers(3);

    ASSERT_EQ(answers.size(), 3u);
    for (const auto& answer : answers) {
        EXPECT_TRUE(answer.ok) << answer.error.value_or("");
    }
    ASSERT_NE(song(), nullptr);
    EXPECT_EQ(song()->song->sections.at(0).text, "Later words");
    EXPECT_EQ(song()->song->look, QRVNLiveModel::LyricLook::onBlack) << "each update starts from the one before it";
    expectPagesOnDisk();
    // The pages are the later text's: drawn again from the stored slides, nothing is missing.
    const auto redrawn = QRVNShowStage::SlideMaker::update(*song(), *model->currentPackage(),
                                                           {model->currentShow()->library.begin(),
                                                            model->currentShow()->library.end()});
    EXPECT_EQ(redrawn.deck->pages, song()->deck->pages);
}

TEST_F(AgentSongDrawingTest, ASongAskedForJustBeforeAnotherShowOpensGoesIntoItsOwnShow) {
    // Copied before the other show opens, because currentPackage() then names the new one.
    const auto first = model->currentPackage()->url;
    send("add_song", JSONValue::object({{"lyrics", "Title: Hymn\n[Verse 1]\nOne\n"}}));
    // There is no settleAnswers() in between, so the one answer expected next must come from
    // opening the show itself.
    const auto other = openNamedShow("Other", "Other night");
    ASSERT_EQ(answers.size(), 1u) << "opening a show waits for the slides and stores them first";
    EXPECT_TRUE(answers[0].ok) << answers[0].error.value_or("");
    const auto saved = savedShow(first);
    EXPECT_TRUE(std::any_of(saved.library.begin(), saved.library.end(), [](const auto& item) { return item.song.has_value(); }));
    // song() searches the show now open, so null means the hymn did not land in the other show.
    EXPECT_EQ(song(), nullptr);
    EXPECT_EQ(model->currentPackage()->url, other);
}

} // namespace
} // namespace AppModelTesting
