/*
 * Fixes the rules by which MusicApplicationRemote turns ramps, starts, stops and readings into
 * player calls. The remote puts its commands on the clock's queue, where MemoryPlayer logs them,
 * and virtual time drives ramp steps and time limits without real waiting. Answers come through
 * callbacks, so a test issues its calls, lets the clock settle or run, and only then compares the
 * log, the levels and the answers. The last test checks the position arithmetic by itself, without
 * a player.
 */
#include "MemoryPlayer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace QRVNLiveEngine;
using QRVNLiveEngineTests::MemoryPlayer;
using QRVNLiveEngineTests::MusicTime;
using QRVNSupport::CancellationSource;

namespace {

// The form in which the remote reports a song, whether it was given a web link or the player named
// it by object path.
const std::string song = "spotify:track:Song1";

class MusicRemoteTest : public ::testing::Test {
protected:
    // The order of these members matters: the remote's initialiser uses the clock and the player,
    // so both must be declared before it. Destruction runs the other way, and the fixture lets go
    // of its remote first.
    MusicTime clock;
    std::shared_ptr<MemoryPlayer> player = std::make_shared<MemoryPlayer>();
    std::shared_ptr<MusicApplicationRemote> remote =
        MusicApplicationRemote::make(clock.time, {player, nullptr}, clock.queue);

    // The outcome of a call: absent until it answers.
    struct Outcome {
        bool answered = false;
        std::optional<StreamError> error;
        // Empty both for success and for a call that hasn't answered, so tests that expect success
        // check `answered` as well.
        std::string sentence() const { return error ? error->what() : ""; }
    };
    // The callback holds its own share of the outcome, so an answer that comes after the test's
    // variables are gone still writes to live memory.
    StreamRemote::Done recordInto(std::shared_ptr<Outcome> outcome) {
        return [outcome](std::optional<StreamError> error) {
            outcome->answered = true;
            outcome->error = std::move(error);
        };
    }
    // Picks the level commands out of the log. Unlike levels(), this also shows a level the player
    // refused, because the call is logged before it can fail.
    std::vector<std::string> levelEntries() {
        std::vector<std::string> result;
        for (const auto& entry : player->log()) {
            if (entry.rfind("volume ", 0) == 0) {
                result.push_back(entry);
            }
        }
        return result;
    }
};

TEST_F(MusicRemoteTest, RampsStepTwentyTimesASecondToExactlyTheTarget) {
    struct Case {
        std::int64_t from, to;
        double seconds;
        std::vector<std::int64_t> levels;
        double took;
    };
    // A step falls every 50 ms, the first one at once, and each level is rounded. From 0 to 7 in
    // 0.5 s makes ten steps of 0.7: 0.7 gives 1, 1.4 gives 1 again, 2.1 gives 2, and repeats are
    // sent too. A zero or negative time sends the target alone, and -20 to 250 ends at 100 because
    // levels are clamped.
    const Case cases[] = {
        {0, 100, 1, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}, 1.0},
        {0, 7, 0.5, {1, 1, 2, 3, 4, 4, 5, 6, 6, 7}, 0.5}, // 3.5 rounds to 4
        {100, 0, 0, {0}, 0},
        {-20, 250, 0.05, {100}, 0.05},
        {40, 40, -3, {40}, 0},
    };
    // The cases share one remote on purpose: the second starts from its own 0 although the first
    // left the level at 100, so a finished ramp has no hold on the next.
    for (const auto& item : cases) {
        player->clearLog();
        std::optional<std::int64_t> last;
        remote->ramp(StreamApp::spotify, item.from, item.to, item.seconds, {}, [&](std::int64_t level) { last = level; });
        clock.run(item.took + 0.1);
        EXPECT_EQ(player->levels(), item.levels) << item.from << " → " << item.to << " over " << item.seconds;
        ASSERT_TRUE(last);
        EXPECT_EQ(*last, item.levels.back());
    }
}

TEST_F(MusicRemoteTest, RampTimesThatAreNotFiniteOrTooLongSendNothing) {
    // 4.7e17 is finite, but at twenty steps a second it would make 9.4e18 steps, more than a
    // signed 64-bit count can hold (about 9.22e18).
    for (const double seconds : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, 4.7e17}) {
        // Stays empty if no answer comes, which the comparison below tells apart from an answer
        // without an error.
        std::optional<std::string> sentence;
        remote->rampReporting(StreamApp::spotify, 0, 100, seconds, {},
                              [&](std::optional<StreamError> error, std::int64_t) { sentence = error ? error->what() : ""; });
        clock.settle();
        EXPECT_EQ(sentence, "Spotify needs a finite fade duration") << seconds;
    }
    EXPECT_TRUE(player->log().empty());
}

TEST_F(MusicRemoteTest, ACancelledRampStopsBeforeItsNextStepAndDoesNotAnswer) {
    CancellationSource source;
    bool answered = false;
    remote->ramp(StreamApp::spotify, 0, 100, 1, source.token(), [&](std::int64_t) { answered = true; });
    clock.run(0.12); // steps at 0, 50 and 100 ms
    source.cancel();
    // Runs past the ramp's full second, so any step that survived the cancellation would show up
    // in the levels.
    clock.run(1.5);
    EXPECT_EQ(player->levels(), (std::vector<std::int64_t>{5, 10, 15}));
    EXPECT_FALSE(answered);
}

TEST_F(MusicRemoteTest, ANewRampStopsTheRunningOneAndGoesOnFromTheLevelLastSent) {
    std::optional<std::int64_t> firstLast, secondLast;
    remote->ramp(StreamApp::spotify, 0, 100, 1, {}, [&](std::int64_t level) { firstLast = level; });
    clock.run(0.22); // 5, 10, 15, 20, 25
    // Takes over at 25, the level last sent, and reaches 0 in four steps of 6.25: 18.75 gives 19,
    // 12.5 gives 13, 6.25 gives 6, then 0.
    remote->ramp(StreamApp::spotify, 90, 0, 0.2, {}, [&](std::int64_t level) { secondLast = level; });
    clock.run(1.5);
    // The second ramp starts where the application is, not at its own 90, and the two never mix.
    EXPECT_EQ(player->levels(), (std::vector<std::int64_t>{5, 10, 15, 20, 25, 19, 13, 6, 0}));
    EXPECT_TRUE(firstLast); // the ramp that was taken over still answers
    EXPECT_EQ(secondLast, 0);
}

TEST_F(MusicRemoteTest, LevelsAreKeptWithinTheApplicationsRange) {
    // 140 and -2 lie outside 0 to 100 and are moved to the nearest end, not refused; 37 passes
    // through as it is.
    for (const std::int64_t level : {140, -2, 37}) {
        remote->setVolume(StreamApp::spotify, level, [](std::optional<StreamError>) {});
    }
    clock.settle();
    EXPECT_EQ(player->levels(), (std::vector<std::int64_t>{100, 0, 37}));
}

TEST_F(MusicRemoteTest, ConfirmedStartSilencesPlaysConfirmsThenFadesIn) {
    auto outcome = std::make_shared<Outcome>();
    // Copied inside the confirmation callback, so it holds exactly what was sent before the
    // fade-in began.
    std::vector<std::string> logAtConfirmation;
    std::optional<StreamStatus> confirmed;
    // The leading space and the "?si=x" query are part of the test: both must be gone from the URI
    // that is opened.
    remote->startTrack(StreamApp::spotify, " https://open.spotify.com/track/Song1?si=x", 30, 0.1, 60, {},
                       [&](const StreamStatus& status) {
                           confirmed = status;
                           logAtConfirmation = player->log();
                       },
                       recordInto(outcome));
    clock.run(1);
    ASSERT_TRUE(outcome->answered);
    EXPECT_EQ(outcome->sentence(), "");
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->reference, song);
    EXPECT_DOUBLE_EQ(confirmed->position, 30);
    // The first reading confirms the song and only then comes the seek; the second reading
    // confirms the position. Volume 0 comes before the open, so nothing is heard until both are
    // right.
    EXPECT_EQ(logAtConfirmation, (std::vector<std::string>{"volume 0", "open " + song, "state", "seek 30.00", "state"}));
    // The 0.1 s fade has two steps, 30 and 60, after the silencing 0.
    EXPECT_EQ(player->levels(), (std::vector<std::int64_t>{0, 30, 60}));
}

TEST_F(MusicRemoteTest, StartsThatCannotBeConfirmedLeaveTheApplicationSilent) {
    struct Case {
        const char* name;
        double startAt;
        std::string otherTrack;
        double positionError;
        bool opensNothing;
        std::string sentence;
        int seeks;
    };
    // The position may be 1.4 s off but not 1.5 s. A wrong position is sought again, eight times
    // in all before the start fails, while a wrong song is never sought in, because seeking waits
    // for the song to be confirmed.
    const Case cases[] = {
        {"another song plays", 30, "spotify:track:Other", 0, false,
         "Spotify did not confirm the selected song. Its volume remains at zero.", 0},
        {"OpenUri is ignored", 30, "", 0, true,
         "Spotify did not confirm the selected song. Its volume remains at zero.", 0},
        {"the position is 2 s off", 30, "", 2, false,
         "Spotify did not confirm the start position at 30.00 seconds. Its volume remains at zero.", 8},
        {"the position is 1.5 s off", 12.5, "", 1.5, false,
         "Spotify did not confirm the start position at 12.50 seconds. Its volume remains at zero.", 8},
        {"1.4 s off confirms", 30, "", 1.4, false, "", 1},
        {"a negative start seeks to 0", -4, "", 0, false, "", 1},
    };
    for (const auto& item : cases) {
        // Every case gets a fresh player and remote, so no level or unfinished start carries over
        // from the case before.
        player = std::make_shared<MemoryPlayer>();
        player->otherTrack = item.otherTrack;
        player->positionError = item.positionError;
        player->opensNothing = item.opensNothing;
        remote = MusicApplicationRemote::make(clock.time, {player, nullptr}, clock.queue);
        auto outcome = std::make_shared<Outcome>();
        bool confirmed = false;
        remote->startTrack(StreamApp::spotify, song, item.startAt, 0, 80, {},
                           [&](const StreamStatus&) { confirmed = true; }, recordInto(outcome));
        // Longer than the 3-second limit, so starts that fail have answered by now.
        clock.run(5);
        ASSERT_TRUE(outcome->answered) << item.name;
        EXPECT_EQ(outcome->sentence(), item.sentence) << item.name;
        EXPECT_EQ(confirmed, item.sentence.empty()) << item.name;
        const auto log = player->log();
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& entry) { return entry.rfind("seek", 0) == 0; }),
                  item.seeks)
            << item.name;
        if (item.startAt < 0) {
            EXPECT_NE(std::find(log.begin(), log.end(), "seek 0.00"), log.end());
        }
        // The fade target of 80 must never be sent after a failed start; the silencing 0 stays the
        // only level.
        if (!item.sentence.empty()) {
            EXPECT_EQ(player->levels(), std::vector<std::int64_t>{0}) << item.name;
        }
        if (item.otherTrack.size() || item.opensNothing) {
            // One reading every 30 ms until the 3-second limit.
            const auto readings = std::count(log.begin(), log.end(), "state");
            // 3 s at 30 ms makes 100 readings; one more or less is allowed for the readings at
            // either end.
            EXPECT_GE(readings, 99) << item.name;
            EXPECT_LE(readings, 101) << item.name;
        }
    }
}

TEST_F(MusicRemoteTest, BadStartsAreRefusedBeforeAnyCommand) {
    struct Case {
        StreamApp app;
        std::string reference;
        double startAt;
        std::string sentence;
    };
    // The positions and references are refused for their own sake. The last case fails because the
    // fixture gives the remote no player for Apple Music.
    const Case cases[] = {
        {StreamApp::spotify, song, std::nan(""), "Spotify needs a finite start position"},
        {StreamApp::spotify, song, HUGE_VAL, "Spotify needs a finite start position"},
        {StreamApp::spotify, "spotify:track:ab-c", 0, "Choose a Spotify song or paste a valid Spotify track link."},
        {StreamApp::spotify, "spotify:album:A1", 0, "Choose a Spotify song or paste a valid Spotify track link."},
        {StreamApp::spotify, "\"; rm -rf ~", 0, "Choose a Spotify song or paste a valid Spotify track link."},
        {StreamApp::music, "0123456789ABCDEF", 0, "Apple Music isn't running"},
    };
    for (const auto& item : cases) {
        auto outcome = std::make_shared<Outcome>();
        remote->startTrack(item.app, item.reference, item.startAt, 0, 50, {}, {}, recordInto(outcome));
        clock.run(0.1);
        EXPECT_EQ(outcome->sentence(), item.sentence) << item.reference;
    }
    // Checked once after all the cases: a refused start must not even send the silencing volume 0.
    EXPECT_TRUE(player->log().empty());
}

TEST_F(MusicRemoteTest, LevelsDuringAnUnconfirmedStartOnlyMoveWhereItsFadeInGoes) {
    player->positionError = 0;
    auto outcome = std::make_shared<Outcome>();
    std::vector<std::string> levelsAtConfirmation;
    remote->startTrack(StreamApp::spotify, song, 0, 0.1, 80, {},
                       [&](const StreamStatus&) { levelsAtConfirmation = levelEntries(); }, recordInto(outcome));
    clock.settle(); // silenced, opened, first reading answered; the seek settles next
    // A talk-over dip and a level set while the start is unconfirmed.
    std::optional<std::int64_t> dipLast;
    // Neither call may make the application audible yet. The dip answers with 0, the level really
    // in force, and the later request for 30 replaces the start's target of 80. The 0.1 s fade-in
    // then goes 15, 30.
    remote->ramp(StreamApp::spotify, 80, 20, 1, {}, [&](std::int64_t level) { dipLast = level; });
    remote->setVolume(StreamApp::spotify, 30, [](std::optional<StreamError>) {});
    clock.run(1);
    EXPECT_EQ(dipLast, 0);
    EXPECT_EQ(levelsAtConfirmation, std::vector<std::string>{"volume 0"});
    EXPECT_EQ(player->levels(), (std::vector<std::int64_t>{0, 15, 30}));
    EXPECT_TRUE(outcome->answered);
}

TEST_F(MusicRemoteTest, StoppingDuringAnUnconfirmedStartSendsNoLevelAboveZero) {
    CancellationSource start;
    remote->startTrack(StreamApp::spotify, song, 0, 2, 80, start.token(), {}, [](std::optional<StreamError>) {});
    clock.settle();
    // The engine's stop: the start is cancelled, the music fades, pauses and gets its level back.
    start.cancel();
    std::optional<std::int64_t> fadeLast;
    remote->ramp(StreamApp::spotify, 80, 0, 2, {}, [&](std::int64_t level) { fadeLast = level; });
    // The level is given back from inside the pause callback, so it is asked for only after the
    // pause has been answered.
    remote->pause(StreamApp::spotify, [&](std::optional<StreamError>) {
        remote->setVolume(StreamApp::spotify, 80, [](std::optional<StreamError>) {});
    });
    clock.run(3);
    EXPECT_EQ(fadeLast, 0);
    // Even the 80 asked for after the pause isn't sent, because the start was never confirmed. The
    // fade from 80 sends nothing either, since the application is already at 0.
    EXPECT_EQ(player->levels(), std::vector<std::int64_t>{0});
    // The seek was sent before the cancellation; the reading that would have followed it is
    // missing, which shows that the start really stopped.
    EXPECT_EQ(player->log(), (std::vector<std::string>{"volume 0", "open " + song, "state", "seek 0.00", "pause"}));
}

TEST_F(MusicRemoteTest, ReadingsWaitingTogetherShareOneCall) {
    player->setTrack("/com/spotify/track/Song1");
    std::vector<std::optional<StreamStatus>> answers;
    // All three readings are asked for before the clock settles. They share one "state" call, yet
    // each callback gets its own answer.
    for (int reader = 0; reader < 3; ++reader) {
        remote->status(StreamApp::spotify, [&](std::optional<StreamStatus> status) { answers.push_back(status); });
    }
    clock.settle();
    EXPECT_EQ(player->log(), std::vector<std::string>{"state"});
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& status : answers) {
        ASSERT_TRUE(status);
        EXPECT_EQ(status->reference, song);
    }
    // Once answered, the next reading is a call of its own.
    remote->status(StreamApp::spotify, [&](std::optional<StreamStatus>) {});
    clock.settle();
    EXPECT_EQ(player->log().size(), 2u);
}

TEST_F(MusicRemoteTest, CommandsOfEveryRemoteRunInOrderOnTheOneQueue) {
    auto other = MusicApplicationRemote::make(clock.time, {player, nullptr}, clock.queue);
    // Holding the first call keeps the queue blocked until all four commands are waiting.
    // Otherwise a command could finish before the next was issued, and the order would prove
    // nothing.
    player->hold();
    remote->pause(StreamApp::spotify, [](std::optional<StreamError>) {});
    other->play(StreamApp::spotify, [](std::optional<StreamError>) {});
    remote->nextTrack(StreamApp::spotify, [](std::optional<StreamError>) {});
    other->seek(StreamApp::spotify, 65.25, [](std::optional<StreamError>) {});
    // Must come before settle, which drains the queue and would wait for the held call for ever.
    player->release();
    clock.settle();
    EXPECT_EQ(player->log(), (std::vector<std::string>{"pause", "play", "next", "seek 65.25"}));
}

TEST_F(MusicRemoteTest, CancellingWhileQueuedSendsNothingAndWhileRunningDropsTheAnswer) {
    player->hold();
    CancellationSource running;
    CancellationSource queued;
    bool runningAnswered = false;
    bool queuedAnswered = false;
    remote->ramp(StreamApp::spotify, 0, 50, 0, running.token(), [&](std::int64_t) { runningAnswered = true; });
    // Makes sure the first ramp has reached the player, so that cancelling it below hits a running
    // command and not a queued one.
    player->waitForHeldCall();
    remote->ramp(StreamApp::spotify, 0, 90, 0, queued.token(), [&](std::int64_t) { queuedAnswered = true; });
    running.cancel(); // the first is already with the player, which holds it
    queued.cancel();
    player->release();
    clock.settle();
    // The 90 is missing because its ramp was cancelled while still queued.
    EXPECT_EQ(player->levels(), std::vector<std::int64_t>{50}); // delivered although cancelled
    EXPECT_FALSE(runningAnswered);
    EXPECT_FALSE(queuedAnswered);
}

TEST_F(MusicRemoteTest, TheMusicApplicationAndAQuitPlayerAreNotRunning) {
    std::vector<std::string> sentences;
    auto sentence = [&](std::optional<StreamError> error) { sentences.push_back(error ? error->what() : ""); };
    remote->play(StreamApp::music, sentence);
    remote->seek(StreamApp::music, 3, sentence);
    remote->seek(StreamApp::spotify, std::nan(""), sentence);
    // From here on the player reports that it isn't running, so the pause below must fail without
    // reaching it.
    player->quit();
    remote->pause(StreamApp::spotify, sentence);
    std::optional<bool> running;
    remote->isRunning(StreamApp::spotify, [&](bool answer) { running = answer; });
    remote->searchMusicLibrary("Song", [&](std::vector<StreamTrackResult> found, std::optional<StreamError> error) {
        EXPECT_TRUE(found.empty());
        sentence(error);
    });
    clock.settle();
    // Sorted because the order of the answers isn't part of the rule. Of the three Apple Music
    // sentences, two come from play and seek and one from the library search.
    std::sort(sentences.begin(), sentences.end());
    EXPECT_EQ(sentences, (std::vector<std::string>{"Apple Music isn't running", "Apple Music isn't running",
                                                   "Apple Music isn't running", "Spotify isn't running",
                                                   "Spotify needs a finite start position"}));
    EXPECT_EQ(running, false);
    EXPECT_TRUE(player->log().empty());
}

TEST_F(MusicRemoteTest, PlaylistsStartSilentAndSayWhenShuffleWasNotTaken) {
    std::vector<std::string> notes;
    // A refused shuffle reaches the user as a note, not as an error: the start itself still
    // succeeds with an empty sentence.
    remote->setNoteHandler([&](std::string note) { notes.push_back(std::move(note)); });
    player->takesShuffle = false;
    auto outcome = std::make_shared<Outcome>();
    remote->startPlaylist("https://open.spotify.com/playlist/List1", true, 0.1, 40, {}, recordInto(outcome));
    clock.run(0.5);
    EXPECT_TRUE(outcome->answered);
    EXPECT_EQ(outcome->sentence(), "");
    // Unlike a song, a playlist is faded in without any reading to confirm it, so no "state"
    // stands between the open and the levels. The 0.1 s fade to 40 has two steps.
    EXPECT_EQ(player->log(), (std::vector<std::string>{"volume 0", "shuffle on", "open spotify:playlist:List1",
                                                       "volume 20", "volume 40"}));
    EXPECT_EQ(notes, std::vector<std::string>{"Spotify didn't take the shuffle setting; the playlist plays in Spotify's own order."});

    auto refused = std::make_shared<Outcome>();
    // A valid song is still refused here: this call takes only playlists and albums.
    remote->startPlaylist("spotify:track:Song1", false, 0, 40, {}, recordInto(refused));
    clock.settle();
    EXPECT_EQ(refused->sentence(), "Choose a Spotify playlist or album, or paste its Spotify link.");
}

TEST_F(MusicRemoteTest, AVolumeThePlayerCannotSetFailsTheStartBeforeAnythingPlays) {
    player->failVolumeWith = std::string(volumeUnavailableSentence);
    auto outcome = std::make_shared<Outcome>();
    remote->startTrack(StreamApp::spotify, song, 0, 0, 50, {}, {}, recordInto(outcome));
    clock.run(0.5);
    EXPECT_EQ(outcome->sentence(), "Spotify's volume can't be set on this computer.");
    // The player logs the call before it throws, so the attempt to silence it is visible. No open
    // follows, since a start that can't be silenced must not play.
    EXPECT_EQ(player->log(), std::vector<std::string>{"volume 0"});
}

} // namespace

TEST(StreamRemotePosition, EachPartCountsOnlyWhenFiniteAndNotNegativeAndTheSumStaysFinite) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double largest = std::numeric_limits<double>::max();
    struct Case {
        double cueSeconds;
        double startAt;
        double expected;
    };
    // A part that is negative, infinite or not a number counts as 0, so 10 and -5 give 10, and NaN
    // and 30 give 30. Twice the largest double would overflow to infinity, so that sum is held at
    // the largest double.
    for (const Case c : {Case{10, 30, 40}, Case{10, -5, 10}, Case{nan, 30, 30}, Case{5, infinity, 5},
                         Case{-3, 30, 30}, Case{infinity, 30, 30}, Case{-infinity, 0, 0}, Case{largest, largest, largest}}) {
        const double position = StreamRemote::absolutePosition(c.cueSeconds, c.startAt);
        EXPECT_EQ(position, c.expected) << c.cueSeconds << " into a cue from " << c.startAt;
        EXPECT_TRUE(std::isfinite(position));
    }
}
