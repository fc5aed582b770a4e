/*
 * Checks how the output manager shows identification cards, test patterns and the stage picture.
 * The diagnostics tests use two red windows and read a corner pixel, while the count of scheduled
 * tasks shows whether a card's timer is still pending. The stage tests collect the still ids seen
 * in one stage window, so the size of that set counts the drawings. Changes go through `showAfter`
 * where a window or a worker must catch up before the test reads the result.
 */
#include "OutputManagerFixture.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <set>

namespace QRVNLiveEngine::Testing {
namespace {

using QRVNLiveModel::OutputTestPattern;

// Two display windows showing red; an identification card is black at its corner, the white
// test pattern white.
class OutputDiagnosticsTest : public OutputManagerTest {
protected:
    void SetUp() override {
        OutputManagerTest::SetUp();
        showAfter([&] {
            manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B"))),
                                        screenOn("two", ScreenDestination::display(key("C")))}));
            publish(audience({colorLayer(UUID::random(), red)}));
        });
    }
    // A missing window gives an invalid colour, which equals none of the expected ones, so the
    // test fails instead of following a null pointer.
    QColor cornerOf(const std::string& screenID) {
        OutputWindow* window = manager->window(screenID);
        return window ? colorAt(*window, 0.02, 0.02) : QColor();
    }
    // A timer that ends here changes what the windows show, so the advance is wrapped for the new
    // frame to be on screen before a read.
    void advance(double seconds) {
        showAfter([&] { time.advance(seconds); });
    }
};

TEST_F(OutputDiagnosticsTest, IdentificationWithoutAPositiveFiniteDurationChangesNothing) {
    // The values need different checks: infinity is greater than zero, and NaN makes every ordered
    // comparison false. No scheduled task means that no card was started.
    for (double seconds : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        manager->identify("one", seconds);
        EXPECT_EQ(time.scheduledCount(), 0u) << seconds;
    }
    // An unknown screen id must not leave a timer behind either.
    manager->identify("nobody", 5);
    EXPECT_EQ(time.scheduledCount(), 0u);
    EXPECT_EQ(manager->previewScene("one").layers.size(), 1u);
    EXPECT_EQ(manager->previewScene("one").layers[0].content, SceneContent::color(red));
}

TEST_F(OutputDiagnosticsTest, AnIdentificationCardShowsOnItsScreenOnlyForAtMostThirtySeconds) {
    // 60 seconds are asked for but 30 are given: the card is still there at 29.9 and gone at 30.0,
    // with no timer left over.
    showAfter([&] { manager->identify("one", 60); });
    EXPECT_EQ(cornerOf("one"), shownBlack);
    EXPECT_EQ(cornerOf("two"), shownRed);
    advance(29.9);
    EXPECT_EQ(cornerOf("one"), shownBlack);
    advance(0.1);
    EXPECT_EQ(cornerOf("one"), shownRed);
    EXPECT_EQ(time.scheduledCount(), 0u);
}

TEST_F(OutputDiagnosticsTest, ASecondIdentificationRestartsTheTime) {
    // The first card would end at 10 s. The second starts at 6 s and ends at 16 s, so at 12 s the
    // card must still show, and the last advance of 4 s reaches its end.
    manager->identify("one", 10);
    advance(6);
    manager->identify("one", 10);
    advance(6); // the first card's end passes and changes nothing
    EXPECT_EQ(cornerOf("one"), shownBlack);
    advance(4);
    EXPECT_EQ(cornerOf("one"), shownRed);
}

TEST_F(OutputDiagnosticsTest, ACardOverATestPatternGivesWayToThePattern) {
    showAfter([&] { manager->setTestPattern(OutputTestPattern::white, "one"); });
    EXPECT_EQ(cornerOf("one"), shownWhite);
    EXPECT_EQ(cornerOf("two"), shownRed);
    EXPECT_EQ(manager->testPattern("one"), OutputTestPattern::white);
    // The card covers the pattern without replacing it: `testPattern` is what the screen returns
    // to when the five seconds are over.
    showAfter([&] { manager->identify("one", 5); });
    EXPECT_EQ(cornerOf("one"), shownBlack);
    advance(5);
    EXPECT_EQ(cornerOf("one"), shownWhite);
}

TEST_F(OutputDiagnosticsTest, RemovingThePatternDuringAnIdentificationRemovesBothAtOnce) {
    manager->setTestPattern(OutputTestPattern::white, "one");
    // Both calls fall within one update. Removing the pattern must also end the card and cancel
    // its timer, so the screen goes straight to red without virtual time moving.
    showAfter([&] {
        manager->identify("one", 5);
        manager->setTestPattern(std::nullopt, "one");
    });
    EXPECT_EQ(cornerOf("one"), shownRed);
    EXPECT_EQ(manager->testPattern("one"), std::nullopt);
    EXPECT_EQ(time.scheduledCount(), 0u);
}

TEST_F(OutputDiagnosticsTest, ClearingDiagnosticsRemovesEveryCardAndPatternAtOnce) {
    showAfter([&] {
        manager->setTestPattern(OutputTestPattern::white, "one");
        manager->identify("two", 20);
        manager->setTestPattern(OutputTestPattern::grid, "elsewhere"); // kept until configure drops it
    });
    // A pattern for an id that is not configured is kept all the same, so clearing has to reach it
    // too and not just the open windows.
    EXPECT_EQ(manager->testPattern("elsewhere"), OutputTestPattern::grid);
    showAfter([&] { manager->clearDiagnostics(); });
    EXPECT_EQ(cornerOf("one"), shownRed);
    EXPECT_EQ(cornerOf("two"), shownRed);
    EXPECT_EQ(manager->testPattern("one"), std::nullopt);
    EXPECT_EQ(manager->testPattern("elsewhere"), std::nullopt);
    EXPECT_EQ(time.scheduledCount(), 0u);
}

TEST_F(OutputDiagnosticsTest, ATestWindowRequestOnADisplayScreenDoesNothing) {
    // The request is not even remembered, so the set of requested ids stays empty as well.
    manager->setTestWindowVisible(true, "one");
    EXPECT_TRUE(manager->requestedTestWindowIDs().empty());
    EXPECT_FALSE(manager->testWindowIsVisible("one"));
}

// The stage picture is redrawn only when what it shows changes: each drawing gives the stage
// layer a new still id.
class StagePictureTest : public OutputManagerTest {
protected:
    void SetUp() override {
        OutputManagerTest::SetUp();
        setup = setupOf({screenOn("stage", ScreenDestination::display(key("B")), ScreenRole::stage)});
        manager->configure(setup);
        // Cut to a whole second so that the offsets given to `update` fall in known clock seconds:
        // 0.2 and 0.7 share one, 1.1 is in the next.
        start = std::chrono::time_point_cast<std::chrono::seconds>(time.wallNow());
    }
    // Publishes stage inputs, waits for the drawing to land and notes the still id of the stage
    // window's single layer. An id that was seen before leaves the set unchanged, so its size
    // grows only with a new drawing.
    void update(double remaining, double secondsIntoShow) {
        QRVNLiveModel::TimerState timer;
        timer.name = "Keynote";
        timer.value = remaining;
        timer.endsAt = time.wallNow() + QRVNSupport::duration(remaining); // moves; never drawn
        showAfter([&] {
            manager->updateStage(confidence, timer, std::string("Band"),
                                 start + std::chrono::duration_cast<QRVNSupport::WallTime::duration>(
                                             QRVNSupport::duration(secondsIntoShow)));
        });
        OutputWindow* window = manager->window("stage");
        ASSERT_NE(window, nullptr);
        const auto& shown = window->renderer().currentScene();
        ASSERT_TRUE(shown && shown->layers.size() == 1u);
        const auto layer = window->renderer().managedLayer(shown->layers[0].id());
        ASSERT_TRUE(layer && layer->stillID);
        stills.insert(*layer->stillID);
    }

    OutputSetup setup;
    QRVNLiveModel::ConfidenceState confidence;
    QRVNSupport::WallTime start;
    std::set<UUID> stills;
};

TEST_F(StagePictureTest, FractionsOfTheShownSecondDrawOnce) {
    update(59.8, 0.2);
    update(59.3, 0.7); // both show 60 within the same clock second
    EXPECT_EQ(stills.size(), 1u);
    // Each step changes one shown thing. Here 59.3 still shows 60 and only the clock moves; next,
    // 58.9 shows 59 while 1.5 stays in the same clock second as 1.1; last, only the message
    // differs.
    update(59.3, 1.1); // the clock's second changed
    EXPECT_EQ(stills.size(), 2u);
    update(58.9, 1.5); // the shown timer second changed
    EXPECT_EQ(stills.size(), 3u);
    confidence.stageMessage = "Wrap up";
    update(58.9, 1.6);
    EXPECT_EQ(stills.size(), 4u);
}

TEST_F(StagePictureTest, AfterConfigureTheSameInputsAreNotDrawnAgain) {
    update(30, 0);
    // Configuring again with the same setup must keep the drawn picture, so the second update
    // finds the same still id.
    manager->configure(setup);
    update(30, 0);
    EXPECT_EQ(stills.size(), 1u);
}

TEST_F(OutputManagerTest, WithoutAStageOutputTheStagePictureIsDrawnOnlyOnDemand) {
    manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B")))}));
    int drawn = 0;
    QObject::connect(manager.get(), &OutputManager::stageChanged, [&] { ++drawn; });
    EXPECT_TRUE(manager->stagePreviewScene().layers.empty());
    showAfter([&] {
        manager->updateStage(QRVNLiveModel::ConfidenceState{}, std::nullopt, std::nullopt, time.wallNow());
    });
    EXPECT_EQ(drawn, 0) << "drawn with nobody asking";
    // Asked for, it is drawn on the worker: the main thread gets the finished picture later.
    EXPECT_TRUE(manager->stagePreviewScene().layers.empty());
    // An empty change is enough: the wait lets the worker's finished picture reach the main
    // thread.
    showAfter([] {});
    EXPECT_EQ(drawn, 1);
    const OutputScene first = manager->stagePreviewScene();
    ASSERT_EQ(first.layers.size(), 1u);
    showAfter([] {});
    EXPECT_EQ(manager->stagePreviewScene(), first); // not drawn twice
    EXPECT_EQ(drawn, 1);
}

// A stage picture is drawn on the stage worker: the publish that changed it returns with the
// stage still showing the last picture, and the new one lands on a later turn of the event loop.
TEST_F(StagePictureTest, TheStagePictureIsDrawnOffTheMainThread) {
    update(30, 0);
    const OutputScene before = manager->stagePreviewScene();
    ASSERT_EQ(before.layers.size(), 1u);
    int landed = 0;
    // Connected after the first update has landed, so only the drawing caused by the message is
    // counted.
    QObject::connect(manager.get(), &OutputManager::stageChanged, [&] { ++landed; });
    confidence.stageMessage = "Wrap up";
    // Called without `showAfter`, so the event loop does not turn before the next check and the
    // old picture must still be there.
    manager->updateStage(confidence, std::nullopt, std::string("Band"), start);
    EXPECT_EQ(manager->stagePreviewScene(), before) << "drawn before the publish returned";
    showAfter([] {});
    EXPECT_EQ(landed, 1);
    EXPECT_NE(manager->stagePreviewScene(), before);
    // The window and the preview must end up with the same scene, not merely both with a new one.
    EXPECT_EQ(manager->window("stage")->renderer().currentScene(), manager->stagePreviewScene());
}

} // namespace
} // namespace QRVNLiveEngine::Testing
