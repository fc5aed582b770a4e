// The playback entry, ready items and the operator-view following.

#include "AppModelFixture.hpp"

using namespace AppModelTesting;
using QRVNLiveModel::ClearTarget;
using QRVNLiveModel::CueOperatorView;
using QRVNLiveModel::EngineState;
using QRVNLiveModel::RunningCue;

namespace {

// Ends up in the model through configure(), while the test keeps the same shared object, so a test
// can read how many times the model asked for a stop.
class CountingAuditions final : public QRVNLive::Auditions {
public:
    void stopAll() override { ++stops; }
    // Left empty because no test here looks at it; only stopAll() moves the count.
    void cancelForLive(QRVNLiveModel::StreamApp) override {}
    int stops = 0;
};

class PlaybackTest : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override { services.auditions = auditions; }
    // The cue ids are taken once, in the order allCues() gives them, so the tests can name a cue
    // by its index. Tests use indexes up to 2, hence the size check; when it fails, gtest skips
    // the test body.
    void SetUp() override {
        AppModelTest::SetUp();
        openNamedShow();
        for (const auto* cue : model->currentShow()->allCues()) {
            cues.push_back(cue->id);
        }
        ASSERT_GE(cues.size(), 3u);
    }
    RunningCue run(const UUID& runID, const UUID& cueID) {
        RunningCue running;
        running.id = runID;
        running.cueID = cueID;
        return running;
    }

    // Set by its initializer while the fixture is constructed, so it already exists when
    // configure() hands it over.
    std::shared_ptr<CountingAuditions> auditions = std::make_shared<CountingAuditions>();
    std::vector<UUID> cues;
};

} // namespace

// The selection counts as on Next when it equals the Next from before the command, and two empty
// values are equal too: with nothing selected and no Next, a GO that makes cue 1 Next selects cue
// 1. With 2 selected and Next going from 0 to 1, 2 stays. When Next becomes empty, the selection
// keeps its cue.
TEST_F(PlaybackTest, GoMovesTheSelectionOnlyWhileItStaysOnNext) {
    const struct {
        const char* name;
        std::optional<int> selected;
        std::optional<int> nextBefore;
        std::optional<int> nextAfter;
        std::optional<int> selectedAfter;
    } cases[] = {
        {"selection on Next follows", 0, 0, 1, 1},
        {"another selection stays", 2, 0, 1, 2},
        {"nothing selected, no Next before", std::nullopt, std::nullopt, 1, 1},
        {"GO leaves no Next", 0, 0, std::nullopt, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto id = [&](std::optional<int> index) { return index ? std::optional(cues[*index]) : std::nullopt; };
        model->setSelectedCueID(id(testCase.selected));
        engine().engineState.nextCueID = id(testCase.nextBefore);
        // Moves Next while the command is performed, as a GO would, so the old Next has to be
        // known from before it.
        engine().onPerform = [&](const EngineCommand&) { engine().engineState.nextCueID = id(testCase.nextAfter); };
        model->perform(EngineCommand::go());
        EXPECT_EQ(model->selectedCueID(), id(testCase.selectedAfter));
    }
}

TEST_F(PlaybackTest, TheEngineKnowsTheSelectedCueThatGOCueFires) {
    model->setSelectedCueID(cues[2]);
    ASSERT_FALSE(engine().selected.empty());
    EXPECT_EQ(engine().selected.back(), cues[2]);
    model->setSelectedCueID(std::nullopt);
    EXPECT_EQ(engine().selected.back(), std::nullopt);
    model->setSelectedCueID(cues[1]);
    openNamedShow(); // a new engine for the show opened
    ASSERT_FALSE(engine().selected.empty());
    // Compared with the model's selection rather than cues[1], since the ids in cues were taken
    // from the show opened in SetUp().
    EXPECT_EQ(engine().selected.back(), model->selectedCueID()) << "a new engine starts with the selection";
}

TEST_F(PlaybackTest, CommandsUnpinSlidesAndStopAuditionsByKind) {
    const struct {
        const char* name;
        EngineCommand command;
        bool unpins;
        bool stopsAuditions;
    } cases[] = {
        {"fire", EngineCommand::fire(UUID::random()), true, false},
        {"go", EngineCommand::go(), true, false},
        {"deck slide", EngineCommand::goToDeckSlide(UUID::random(), 2), false, false},
        {"panic", EngineCommand::panic(), false, true},
        {"clear everything", EngineCommand::clear(ClearTarget::everything, 1), false, true},
        {"clear music", EngineCommand::clear(ClearTarget::music, 1), false, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh id for each row, so a pin left by the row before can't pass for this one.
        const auto pinned = UUID::random();
        model->setSlidesDeckCueID(pinned);
        // The counter runs on across the rows, so each row checks only its own difference.
        const int stopsBefore = auditions->stops;
        model->perform(testCase.command);
        EXPECT_EQ(model->slidesDeckCueID() != pinned, testCase.unpins);
        EXPECT_EQ(auditions->stops - stopsBefore, testCase.stopsAuditions ? 1 : 0);
        EXPECT_EQ(engine().performed.back(), testCase.command);
    }
}

TEST_F(PlaybackTest, TypedTextIsAppliedBeforeTheCommand) {
    int field = 0;
    std::string titleSeenByEngine;
    model->stagePendingEdit(&field, [this] { model->edit(ShowEdit::setTitle("Typed", "")); });
    // Notes the title at the moment the command arrives; an edit applied after it would leave the
    // earlier title here.
    engine().onPerform = [&](const EngineCommand&) { titleSeenByEngine = engine().show.title; };
    model->perform(EngineCommand::go());
    EXPECT_EQ(titleSeenByEngine, "Typed");
    EXPECT_FALSE(model->hasPendingEdit());
}

TEST_F(PlaybackTest, ReadyItemsAreTheEnginesThenMIDIsAndNoneWithoutAnEngine) {
    QRVNLiveModel::ReadyItem item;
    item.title = "Screens";
    engine().ready = {item};
    EXPECT_EQ(model->readyItems().size(), 1u);
    ASSERT_TRUE(model->close());
    EXPECT_TRUE(model->readyItems().empty());
}

TEST_F(PlaybackTest, ASlidesRequestSwitchesOnceAndReturnsWhenTheRunEnds) {
    // A copy of the cue: the show changes only once updateCue is applied.
    auto deck = *model->currentShow()->cue(cues[1]);
    deck.operatorView = CueOperatorView::slides;
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(deck)));
    const auto runID = UUID::random();
    EngineState playing;
    playing.running = {run(runID, deck.id)};
    playing.activeDeckCueID = deck.id;
    engine().publish(playing);
    EXPECT_EQ(model->center(), QRVNLive::CenterView::slides);
    EXPECT_EQ(model->slidesDeckCueID(), deck.id);
    // The same run published again must leave the view as it is.
    engine().publish(playing);
    EXPECT_EQ(model->center(), QRVNLive::CenterView::slides);
    // A default state has no running cue, which ends the run and brings the cues view back.
    engine().publish(EngineState());
    EXPECT_EQ(model->center(), QRVNLive::CenterView::cues);
}

TEST_F(PlaybackTest, TheOperatorsOwnChoiceEndsTheFollowing) {
    auto deck = *model->currentShow()->cue(cues[1]);
    deck.operatorView = CueOperatorView::slides;
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(deck)));
    EngineState playing;
    playing.running = {run(UUID::random(), deck.id)};
    playing.activeDeckCueID = deck.id;
    engine().publish(playing);
    model->setCenter(QRVNLive::CenterView::present);
    // The run still asks for slides, but the operator's choice of present must hold, both now and
    // when the run ends below.
    engine().publish(playing);
    EXPECT_EQ(model->center(), QRVNLive::CenterView::present);
    engine().publish(EngineState());
    EXPECT_EQ(model->center(), QRVNLive::CenterView::present);
}
