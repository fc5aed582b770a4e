/*
 * Presses panic on a running show and checks what stops, what stays and what the history says. A
 * first press starts a 2 s fade during which the runs are still listed. A second press within it
 * stops everything, and otherwise the fade settles by itself and panic is idle again. Cues,
 * messages and a safe slide that arrive during the fade outlive the settle. The remaining tests
 * cover the safe slide's picture, clearing everything, shutdown, and the screen identification and
 * test patterns that are refused while the safe slide is up.
 */
#include "EngineFixture.hpp"

#include <gmock/gmock.h>

#include <limits>

using namespace EngineFixture;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MessageTarget;
using ::testing::ElementsAre;

namespace {

CueKind sound(int item) {
    return CueKind::audio(QRVNLiveModel::AudioCue(id(item), 0, std::nullopt, 0, 0, 1, false,
                                                  QRVNLiveModel::AudioBus::house, QRVNLiveModel::SoundRole::music));
}

// Without a duration the graphic stays up until something ends it; with one it ends by itself.
CueKind lowerThird(std::optional<double> duration = std::nullopt) {
    return CueKind::graphic(QRVNLiveModel::GraphicCue("Ada", "", duration));
}

} // namespace

class EnginePanic : public Engine {
protected:
    // Leaves a song, a deck and a timer running together and a message on both stage and audience.
    // Cues 4 and 5 are in the show but not fired, so tests can use them later.
    void startShow() {
        start(show({cue(1, "Song", sound(70)), cue(2, "Deck", slides(60)),
                    cue(3, "Timer", CueKind::timer(QRVNLiveModel::TimerCue(QRVNLiveModel::TimerMode::countUp(), 0, true, false, std::nullopt, std::nullopt))),
                    cue(4, "Lower", lowerThird()), cue(5, "After", lowerThird(), QRVNLiveModel::Follow::afterPrevious)},
                   {file(70, MediaKind::audio, "Audio/song.wav"), deck(60, "Talk", 2)}));
        for (int n = 1; n <= 3; ++n) {
            perform(EngineCommand::fire(id(n)));
        }
        perform(EngineCommand::sendMessage("Hello", MessageTarget::stage));
        perform(EngineCommand::sendMessage("Welcome", MessageTarget::audience));
    }
    // Filters by kind, so the lines for fired and stopped cues don't get in the way. The order is
    // that of the history, which lets tests tell a first press from a hard stop.
    std::vector<std::string> panicTexts() const {
        std::vector<std::string> all;
        for (const HistoryEntry& entry : engine->history()) {
            if (entry.kind == HistoryEntry::Kind::panic) {
                all.push_back(entry.text);
            }
        }
        return all;
    }
};

TEST_F(EnginePanic, ASecondPressWithinTheFadeStopsEverythingAtOnce) {
    startShow();
    perform(EngineCommand::panic());
    EXPECT_FALSE(engine->state().panic.isIdle());
    EXPECT_EQ(engine->state().running.size(), 3u) << "the runs show as running during the fade";
    auto song = media->sounds.back();
    ASSERT_EQ(song->fades.size(), 1u);
    // A fade to level 0 over 2 seconds.
    EXPECT_EQ(song->fades[0], (std::pair<double, double>(0, 2.0)));
    // Half of the 2 s fade, so the next press counts as the second.
    advance(1);
    perform(EngineCommand::panic());
    EXPECT_TRUE(engine->state().panic.isIdle());
    EXPECT_TRUE(engine->state().running.empty());
    EXPECT_EQ(engine->state().timer, std::nullopt);
    EXPECT_EQ(engine->state().stageMessage, std::nullopt);
    EXPECT_THAT(panicTexts(), ElementsAre("Panic — fading everything out", "Panic — hard stop"));
    // The first press's settle does nothing when it wakes.
    perform(EngineCommand::fire(id(4)));
    // Goes past the 2.0 s at which the first press would have settled, so a settle still at work
    // would have ended cue 4.
    advance(2);
    EXPECT_NE(runOf("Lower"), nullptr);
}

TEST_F(EnginePanic, APressAfterTheSettleIsANewFirstPress) {
    startShow();
    perform(EngineCommand::panic());
    advance(2.0);
    EXPECT_TRUE(engine->state().panic.isIdle()) << "settled at 2.0 s";
    EXPECT_TRUE(engine->state().running.empty());
    EXPECT_FALSE(engine->state().holdingOn);
    EXPECT_EQ(engine->state().audienceMessage, std::nullopt);
    advance(0.2);
    // This press comes 2.2 s after the first. Panic is idle by then, so the history shows a second
    // fade and no hard stop.
    perform(EngineCommand::panic());
    EXPECT_FALSE(engine->state().panic.isIdle());
    EXPECT_THAT(panicTexts(), ElementsAre("Panic — fading everything out", "Panic — fading everything out"));
    advance(2.0);
    EXPECT_TRUE(engine->state().panic.isIdle());
}

TEST_F(EnginePanic, WhatHappensDuringTheFadeSurvivesTheSettle) {
    startShow();
    // Raised before the press and again during the fade. The second raising is the one that must
    // survive.
    perform(EngineCommand::setHolding(true));
    // Makes the go() during the fade fire cue 4.
    perform(EngineCommand::setNext(id(4)));
    perform(EngineCommand::panic());
    advance(0.5);
    go();
    perform(EngineCommand::setHolding(true));
    perform(EngineCommand::sendMessage("Stay calm", MessageTarget::audience));
    // Together with the 0.5 s above this makes 2.1 s, just past the settle at 2.0 s.
    advance(1.6);
    ASSERT_TRUE(engine->state().panic.isIdle());
    EXPECT_THAT(runningNames(), ElementsAre("Lower")) << "the cue fired during the fade still runs";
    EXPECT_TRUE(engine->state().holdingOn) << "the safe slide raised during the fade stays";
    EXPECT_EQ(engine->state().audienceMessage, "Stay calm");
    EXPECT_EQ(engine->state().stageMessage, std::nullopt) << "the message present at the press went";
    bool holding = false, banner = false, lower = false;
    // The state could say all is well while a layer is empty, so the stack itself is searched for
    // the safe slide, the message and the graphic.
    for (const auto& placed : engine->stack().allEntries()) {
        holding = holding || placed.kind == LayerKind::holding;
        banner = banner || placed.kind == LayerKind::messages;
        lower = lower || placed.kind == LayerKind::graphics;
    }
    EXPECT_TRUE(holding && banner && lower);
    EXPECT_THAT(texts(), ::testing::Contains("Safe slide up"));
}

TEST_F(EnginePanic, NoFollowerFiresDuringTheFade) {
    // Lower lasts 1 s, so it would end within the 2 s fade and set off the cue that follows it.
    // Waiting 3 s covers both its end and the settle.
    start(show({cue(4, "Lower", lowerThird(1.0)), cue(5, "After", lowerThird(), QRVNLiveModel::Follow::afterPrevious)}));
    go();
    perform(EngineCommand::panic());
    advance(3);
    EXPECT_THAT(fired(), ElementsAre("1 · Lower"));
}

TEST_F(EnginePanic, TheSafeSlideShowsTheHoldingCardOrBlack) {
    start(show({cue(1, "One")}));
    int cards = 0;
    std::pair<std::string, std::string> asked;
    // Counts the calls and keeps the titles asked for, so the test can see that one raising draws
    // one card.
    engine->makeHoldingCard = [&](const std::string& title, const std::string& subtitle) -> std::optional<QImage> {
        ++cards;
        asked = {title, subtitle};
        QImage card(16, 9, QImage::Format_RGB32);
        card.fill(Qt::darkBlue);
        return card;
    };
    perform(EngineCommand::setHolding(true));
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(asked.first, "Evening") << "an empty holding title shows the show's title";
    perform(EngineCommand::setHolding(false));
    // The slide has been raised and lowered by now, and the count is 1, so lowering it clears
    // nothing more.
    EXPECT_EQ(outputs->diagnosticsCleared, 1) << "raising the safe slide ends identifications and tests";

    // A card that can't be drawn must not keep the safe slide down: it still goes up, as plain
    // black, and the history says why.
    engine->makeHoldingCard = [](const std::string&, const std::string&) -> std::optional<QImage> { return std::nullopt; };
    const std::size_t before = texts().size();
    perform(EngineCommand::setHolding(true));
    EXPECT_TRUE(engine->state().holdingOn);
    const auto entries = engine->stack().allEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, LayerKind::holding);
    ASSERT_NE(entries[0].entry.content.ifColor(), nullptr);
    EXPECT_EQ(*entries[0].entry.content.ifColor(), QRVNShowStage::SceneColor::black);
    EXPECT_THAT(textsSince(before),
                ElementsAre("Safe slide up", "Safe slide picture couldn't be drawn — showing black"));
}

TEST_F(EnginePanic, ClearEverythingLeavesNothingButNext) {
    startShow();
    perform(EngineCommand::setHolding(true));
    perform(EngineCommand::setNext(id(4)));
    // The state is read with no time passing, so runs, messages and safe slide go at once in spite
    // of the 1 s given here. The next cue is kept.
    perform(EngineCommand::clear(QRVNLiveModel::ClearTarget::everything, 1.0));
    EXPECT_TRUE(engine->state().running.empty());
    EXPECT_FALSE(engine->state().holdingOn);
    EXPECT_EQ(engine->state().stageMessage, std::nullopt);
    EXPECT_EQ(engine->state().audienceMessage, std::nullopt);
    EXPECT_EQ(engine->state().nextCueID, id(4));
    EXPECT_TRUE(engine->stack().allEntries().empty());
    // The last four lines: the clear comes first, then the runs in the order they were fired.
    EXPECT_THAT(textsSince(texts().size() - 4),
                ElementsAre("Cleared everything", "Stopped Song", "Stopped Deck", "Stopped Timer"));
}

TEST_F(EnginePanic, ShutdownStopsWithoutAFadeAndClosesTheOutputs) {
    startShow();
    const std::size_t before = texts().size();
    engine->shutdown();
    EXPECT_EQ(outputs->closed, 1);
    EXPECT_EQ(texts().size(), before) << "stopping everything writes nothing";
    EXPECT_TRUE(media->sounds.back()->stopped);
    EXPECT_TRUE(engine->activeRuns().empty());
    // Gives anything still waiting from before the shutdown time to wake; the timer must not come
    // back.
    advance(5);
    EXPECT_EQ(engine->timer(), nullptr);
}

TEST_F(EnginePanic, IdentifyAndTestPatternsRefuseDuringSafeSlideOrPanic) {
    start(show({cue(1, "One")}, {}, twoScreens()));
    struct Case {
        double seconds;
        // What the history should say, or nullopt where the request must be ignored without a
        // word.
        std::optional<std::string> text;
    };
    // Times above 30 s are cut to 30, so 45 reads as 30, and the text drops fractions, so 2.9
    // reads as 2. Zero, negative and infinite times do nothing.
    for (const Case& c : {Case{5, "Operator · Identify Centre for 5 seconds"}, Case{45, "Operator · Identify Centre for 30 seconds"},
                          Case{2.9, "Operator · Identify Centre for 2 seconds"}, Case{0, std::nullopt}, Case{-1, std::nullopt},
                          Case{std::numeric_limits<double>::infinity(), std::nullopt}}) {
        const std::size_t before = texts().size();
        engine->identifyOutput("A", c.seconds);
        if (c.text) {
            EXPECT_THAT(textsSince(before), ElementsAre(*c.text));
        } else {
            EXPECT_TRUE(textsSince(before).empty()) << c.seconds;
        }
    }
    // Only the text is rounded down; the output gets the full 2.9.
    EXPECT_EQ(outputs->identified.back(), (std::pair<std::string, double>("A", 2.9)));
    engine->identifyOutput("nowhere", 5);
    // The three are 5, 45 and 2.9 from the loop; an unknown output adds none.
    EXPECT_EQ(outputs->identified.size(), 3u);

    engine->setOutputTestPattern(QRVNLiveModel::OutputTestPattern::grid, "B");
    EXPECT_EQ(texts().back(), "Operator · Alignment grid test on Sides");
    perform(EngineCommand::setHolding(true));
    engine->setOutputTestPattern(QRVNLiveModel::OutputTestPattern::white, "B");
    EXPECT_EQ(texts().back(), "Screen tests are unavailable while Safe Slide or Panic is active.");
    // Taking a pattern away is allowed even while the safe slide is up; only putting one on is
    // refused.
    engine->setOutputTestPattern(std::nullopt, "B");
    EXPECT_EQ(texts().back(), "Operator · Return Sides to live content");
    engine->identifyOutput("A", 5);
    EXPECT_EQ(texts().back(), "Screen identification is unavailable while Safe Slide or Panic is active.");
    // The grid and the return to live content. The refused white pattern never reached the
    // outputs.
    EXPECT_EQ(outputs->patterns.size(), 2u);
}
