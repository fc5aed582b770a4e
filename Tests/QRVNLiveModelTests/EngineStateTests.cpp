/*
 * Checks that engine commands and the engine's state compare by value, down to a single counter or
 * time, and that the readings derived from the state come out right. The equality tests change one
 * value in a copy and expect a difference; the others run small tables of inputs through one
 * reading each. Fixed ids and a fixed time are shared between the tests and never changed, so
 * results don't depend on when they run.
 */
#include "QRVNLiveModel/Live/EngineCommand.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// The parsed value is taken without a check, so these literals must stay well formed.
const UUID a = *UUID::parse("11111111-1111-4111-8111-111111111111");
const UUID b = *UUID::parse("22222222-2222-4222-8222-222222222222");
// Hour 480012 of the clock, which is 20000 whole days and 12 hours.
const QRVNSupport::WallTime noon = QRVNSupport::WallTime(std::chrono::hours(24 * 20000 + 12));

OutputHealth output(bool connected, bool placeholder) {
    return OutputHealth(OutputHealth::Role::audience, "Main", connected, std::nullopt, std::nullopt, placeholder);
}

} // namespace

TEST(EngineCommand, EqualByCaseAndEveryPayloadValue) {
    EXPECT_EQ(EngineCommand::fire(a), EngineCommand::fire(a));
    EXPECT_NE(EngineCommand::fire(a), EngineCommand::fire(b));
    EXPECT_NE(EngineCommand::fire(a), EngineCommand::setNext(a)) << "same payload, another case";
    EXPECT_NE(EngineCommand::seek(a, 1.0), EngineCommand::seek(a, 1.5));
    EXPECT_EQ(EngineCommand::seek(a, 1.0), EngineCommand::seek(a, 1.0));
    EXPECT_NE(EngineCommand::setNext(std::nullopt), EngineCommand::setNext(a)) << "no Next is a choice of its own";
    EXPECT_EQ(EngineCommand::selectProgramOutput(std::nullopt), EngineCommand::selectProgramOutput(std::nullopt));
    EXPECT_NE(EngineCommand::selectProgramOutput(std::nullopt), EngineCommand::selectProgramOutput("A"));
    EXPECT_NE(EngineCommand::clear(ClearTarget::media, 1), EngineCommand::clear(ClearTarget::slides, 1));
    EXPECT_NE(EngineCommand::sendMessage("Hi", MessageTarget::stage), EngineCommand::sendMessage("Hi", MessageTarget::audience));
    EXPECT_EQ(EngineCommand::go().kind(), EngineCommand::Case::go);
    EXPECT_EQ(EngineCommand::skipTrack().caseName(), "skipTrack");
    // Pins the number itself, so a change that renumbers skipTrack fails here.
    EXPECT_EQ(static_cast<int>(EngineCommand::skipTrack().kind()), 27);
    // get answers with a pointer, null when the command is of another case, so it is checked
    // before the next line reads through it.
    ASSERT_NE(EngineCommand::seek(b, 2).get<EngineCommand::Seek>(), nullptr);
    EXPECT_EQ(EngineCommand::seek(b, 2).get<EngineCommand::Seek>()->seconds, 2);
    EXPECT_EQ(EngineCommand::go().get<EngineCommand::Seek>(), nullptr);
}

TEST(EngineState, EqualityCoversEveryNestedValue) {
    EXPECT_EQ(EngineState(), EngineState());
    EXPECT_EQ(EngineState().programOutputName, "Composition preview — no output");
    EXPECT_TRUE(EngineState().panic.isIdle());

    // Each copy below differs from this one in a single place, so a comparison that skips that
    // value fails on its own line.
    EngineState base;
    base.history.push_back(HistoryEntry(HistoryEntry::Kind::fired, "1 · Walk-in", noon));
    // Given a sender on purpose: the counter changed further down is reached through it without a
    // check.
    base.outputs.push_back(OutputHealth(OutputHealth::Role::feed, "Stream", true, "feed", NDISenderStatus{}));
    EXPECT_EQ(base, EngineState(base));

    EngineState laterEntry = base;
    laterEntry.history[0].time += std::chrono::milliseconds(1);
    EXPECT_NE(laterEntry, base) << "one history entry's time";

    EngineState counted = base;
    counted.outputs[0].sender->videoFrames = 1;
    EXPECT_NE(counted, base) << "one sender counter of one output";

    EngineState confident = base;
    confident.confidence.notes = "Breathe";
    EXPECT_NE(confident, base);

    EngineState fading = base;
    fading.panic = PanicState::fading(noon);
    EXPECT_NE(fading, base);
    EXPECT_EQ(PanicState::fading(noon), PanicState::fading(noon));
    EXPECT_NE(PanicState::fading(noon), PanicState::fading(noon + std::chrono::seconds(1)));
}

TEST(EngineState, DisconnectedOutputIgnoresPlaceholders) {
    struct Case {
        std::vector<OutputHealth> outputs;
        bool disconnected;
    };
    // A disconnected placeholder doesn't count, but it doesn't hide a real output that is
    // disconnected beside it, as the third row shows. No outputs at all means none is
    // disconnected.
    for (const Case& c : std::vector<Case>{
             {{}, false},
             {{output(false, true), output(true, false)}, false},
             {{output(false, true), output(false, false)}, true},
             {{output(true, false)}, false},
         }) {
        EngineState state;
        state.outputs = c.outputs;
        EXPECT_EQ(state.hasDisconnectedOutput(), c.disconnected) << c.outputs.size();
    }
}

TEST(EngineState, SpeakerLayoutPrefersSlidesOverTheTimer) {
    EngineState state;
    EXPECT_EQ(state.speakerLayout(), SpeakerLayout::standby);
    state.timer = TimerState{};
    EXPECT_EQ(state.speakerLayout(), SpeakerLayout::timer);
    // The timer is still set here, so this shows which of the two wins and not merely that slides
    // are recognised.
    state.confidence.slideNumber = 1;
    EXPECT_EQ(state.speakerLayout(), SpeakerLayout::slides);
}

TEST(RunningCue, ProgressWithinZeroAndOne) {
    struct Case {
        double elapsed;
        std::optional<double> duration;
        std::optional<double> progress;
    };
    // Progress is elapsed over duration, held between 0 and 1: 30 of 60 gives 0.5, 90 of 60 would
    // be 1.5 and gives 1, and -3 gives 0. A missing, zero or negative duration gives none, which
    // also avoids a division by zero. NaN has its own row because it compares false with any bound
    // and can slip through a plain clamp.
    for (const Case& c : std::vector<Case>{
             {10, std::nullopt, std::nullopt},
             {10, 0.0, std::nullopt},
             {10, -5.0, std::nullopt},
             {-3, 60.0, 0.0},
             {90, 60.0, 1.0},
             {30, 60.0, 0.5},
             {std::nan(""), 60.0, 0.0},
         }) {
        RunningCue row;
        row.elapsed = c.elapsed;
        row.duration = c.duration;
        EXPECT_EQ(row.progress(), c.progress) << c.elapsed;
    }
}

TEST(OutputHealth, IdentityIsTheDestinationElseRoleAndName) {
    OutputHealth stage(OutputHealth::Role::confidence, "Stage", true);
    EXPECT_EQ(stage.id(), "confidence:Stage");
    // Differs from stage in its connection, which must not enter the identity.
    OutputHealth twin(OutputHealth::Role::confidence, "Stage", false);
    EXPECT_EQ(twin.id(), stage.id()) << "same role and name share one identity";
    OutputHealth routed(OutputHealth::Role::audience, "Left", true, "screen-1");
    EXPECT_EQ(routed.id(), "screen-1");
    // The name would be part of the identity if there were no destination to take its place.
    routed.name = "Right";
    EXPECT_EQ(routed.id(), "screen-1") << "a renamed output keeps its identity";
}

TEST(EngineRecords, RawValuesAreTheCaseNames) {
    EXPECT_EQ(fromRawValue<NowPlayingMusic::Source>("Spotify"), std::nullopt) << "lower case only";
    EXPECT_EQ(fromRawValue<NowPlayingMusic::Source>("spotify"), NowPlayingMusic::Source::spotify);
    EXPECT_EQ(fromRawValue<HistoryEntry::Kind>("warning"), HistoryEntry::Kind::warning);
    EXPECT_EQ(rawValue(HistoryEntry::Kind::agent), "agent");
    EXPECT_EQ(rawValue(OutputHealth::Role::feed), "feed");
    EXPECT_EQ(fromRawValue<OutputHealth::Role>("stage"), std::nullopt);

    // Made from the same three values, so the id is all that can tell them apart. A copied entry
    // keeps its id, which is why copied states still compare equal.
    const HistoryEntry first(HistoryEntry::Kind::mode, "House muted", noon);
    const HistoryEntry second(HistoryEntry::Kind::mode, "House muted", noon);
    EXPECT_NE(first.id, second.id) << "every entry gets its own id";
    EXPECT_NE(first, second);
}
