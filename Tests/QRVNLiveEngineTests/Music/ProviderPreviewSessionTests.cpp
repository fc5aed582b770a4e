/*
 * Follows a cue's test playback in a streaming application from its confirmed start to its fade,
 * pause or early end. The session drives a MemoryPlayer through a MusicApplicationRemote, and both
 * take their time from one MusicTime. Tests move that clock on, change the player or the live flag
 * behind the session's back, and then read the note, the cue and the player's log. Starting and
 * stopping finish only once the clock has settled or run, so checks made before that see the state
 * in between.
 */
#include "MemoryPlayer.hpp"

#include "QRVNLiveEngine/Music/ProviderPreviewSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace QRVNLiveEngine;
using QRVNLiveEngineTests::MemoryPlayer;
using QRVNLiveEngineTests::MusicTime;
using QRVNLiveModel::StreamTrackCue;
using QRVNSupport::UUID;

namespace {

const std::string song = "spotify:track:Song1";

TEST(ProviderPlaybackWindow, LimitsThePlayTimeAndTheFade) {
    struct Case {
        std::optional<double> playFor;
        double fadeOut, elapsed;
        // Empty when the test has no end of its own, which is the case without a play time and for
        // one that is not finite.
        std::optional<ProviderPlaybackWindow> window;
    };
    const double nan = std::nan("");
    // What is left is the play time minus the elapsed time: 30 - 1.2 = 28.8. It stays between 0
    // and the play time, so 12 s elapsed of 10 leaves 0 and -3 leaves 30. The fade never outlasts
    // it, and a NaN fade or elapsed time counts as 0.
    const Case cases[] = {
        {30, 5, 1.2, ProviderPlaybackWindow{28.8, 5}},
        {30, 40, 1.2, ProviderPlaybackWindow{28.8, 28.8}}, // a fade longer than what is left
        {30, 5, -3, ProviderPlaybackWindow{30, 5}},        // a confirmed place before the start
        {30, nan, nan, ProviderPlaybackWindow{30, 0}},
        {10, 5, 12, ProviderPlaybackWindow{0, 0}},
        {std::nullopt, 5, 0, std::nullopt},
        {HUGE_VAL, 5, 0, std::nullopt},
        {nan, 5, 0, std::nullopt},
    };
    for (const auto& item : cases) {
        const auto window = ProviderPlaybackWindow::make(item.playFor, item.fadeOut, item.elapsed);
        ASSERT_EQ(window.has_value(), item.window.has_value());
        if (window) {
            EXPECT_NEAR(window->remaining, item.window->remaining, 1e-9);
            EXPECT_NEAR(window->fadeDuration, item.window->fadeDuration, 1e-9);
        }
    }
}

class PreviewTest : public ::testing::Test {
protected:
    // Declared first because the remote and the session are built from it, and members are
    // destroyed in reverse order, so it also outlives them.
    MusicTime clock;
    std::shared_ptr<MemoryPlayer> player = std::make_shared<MemoryPlayer>();
    // Only Spotify has a player here; the other application gets none, which a later test uses to
    // make a start fail.
    std::shared_ptr<MusicApplicationRemote> remote =
        MusicApplicationRemote::make(clock.time, {player, nullptr}, clock.queue);
    ProviderPreviewSession session{clock.time, remote};
    UUID cue = UUID::random();
    bool live = false;
    std::vector<std::string> notes;

    void SetUp() override {
        QObject::connect(&session, &ProviderPreviewSession::noteChanged, [&] { notes.push_back(session.note()); });
    }
    std::function<bool()> isLive() {
        // Reads the flag at each call, so a test can set `live` while the session is running and
        // the session sees the new value.
        return [this] { return live; };
    }
    StreamTrackCue track(double startAt, std::optional<double> playFor, double fadeOut) {
        // The last argument, 80, is the level the player is expected to reach once the song is
        // confirmed.
        return StreamTrackCue(song, "Song", "Artist", startAt, 0, playFor, fadeOut, 80);
    }
    bool idle() const { return !session.app() && !session.cueID() && !session.isStarting(); }
};

TEST_F(PreviewTest, PlaysForTheCuesTimeThenFadesOutAndPauses) {
    // The player lands 1.2 s past the requested place, and the session has to count that as time
    // already played.
    player->positionError = 1.2;
    session.start(cue, StreamApp::spotify, track(60, 30, 5), isLive());
    EXPECT_TRUE(session.isStarting());
    clock.settle();
    clock.run(0.2); // the seek settles; the start is confirmed at 61.2
    ASSERT_TRUE(session.status());
    // The second note; another was set before it. The start at 60 s is shown as 1:00.
    EXPECT_EQ(notes.at(1), "Testing from 1:00; applying the cue\u2019s fade in.");
    EXPECT_EQ(session.note(), "Testing in Spotify. Audio uses that app\u2019s output.");
    EXPECT_FALSE(session.isStarting());

    // Of the 30 s, 28.8 remain after the confirmed start and the last 5 are the fade, so it begins
    // 23.8 s after confirmation. This run ends just before that point and the next 0.2 s crosses
    // it.
    clock.run(23.7);
    EXPECT_EQ(session.note(), "Testing in Spotify. Audio uses that app\u2019s output.");
    EXPECT_EQ(player->levels().back(), 80);
    clock.run(0.2);
    EXPECT_EQ(session.note(), "Finishing provider test with the cue\u2019s fade out\u2026");
    clock.run(6);
    // The note gives the cue's play time, not the 28.8 s left after confirmation.
    EXPECT_EQ(session.note(), "Provider test finished after 0:30.");
    EXPECT_TRUE(idle());
    EXPECT_EQ(player->levels().back(), 0);
    EXPECT_EQ(player->log().back(), "pause");
    // The fade stepped down from the cue's level and never went up meanwhile.
    const auto levels = player->levels();
    // Starting at the first 80 leaves out the levels of the fade in, which rise. Equal neighbours
    // still pass as sorted.
    const auto top = std::find(levels.begin(), levels.end(), 80);
    EXPECT_TRUE(std::is_sorted(top, levels.end(), std::greater<>()));
    // Ninety levels over 5 s means a step about every 0.06 s on average, so a fade made of a few
    // large jumps fails.
    EXPECT_GE(std::count_if(top, levels.end(), [](std::int64_t level) { return level < 80; }), 90);
}

TEST_F(PreviewTest, EndsWhenTheApplicationMovesOnOrStops) {
    struct Case {
        const char* name;
        std::string track;
        bool playing;
        bool quits;
        std::string note;
    };
    // An empty note marks the case in which the test must go on: the same track in other letter
    // case is still the same song. An empty track counts as a change of song, even while the
    // player says it is playing.
    const Case cases[] = {
        {"another song", "spotify:track:Other", true, false, "The provider changed songs; this test has ended."},
        {"paused by someone else", song, false, false, "Provider test stopped."},
        {"the same song in other letters", "SPOTIFY:TRACK:SONG1", true, false, ""},
        {"stopped", "", true, false, "The provider changed songs; this test has ended."},
        {"quit", song, true, true, "Spotify isn't running"},
    };
    for (const auto& item : cases) {
        // Each case gets its own player and session, hiding the fixture's, so that a player that
        // quit or a test that ended does not carry over.
        auto player = std::make_shared<MemoryPlayer>();
        ProviderPreviewSession session(clock.time, MusicApplicationRemote::make(clock.time, {player, nullptr}, clock.queue));
        session.start(cue, StreamApp::spotify, track(0, std::nullopt, 0), isLive());
        clock.run(0.3);
        ASSERT_EQ(session.note(), "Testing in Spotify. Audio uses that app\u2019s output.") << item.name;
        player->setTrack(item.track, item.playing);
        if (item.quits) {
            player->quit();
        }
        clock.run(0.8); // one watch step
        if (item.note.empty()) {
            EXPECT_EQ(session.note(), "Testing in Spotify. Audio uses that app\u2019s output.") << item.name;
        } else {
            EXPECT_EQ(session.note(), item.note) << item.name;
            EXPECT_FALSE(session.app()) << item.name;
            EXPECT_FALSE(session.cueID()) << item.name;
        }
    }
}

TEST_F(PreviewTest, StopsOnlyItsOwnCueAndPausesOnlyTheTestedSong) {
    session.start(cue, StreamApp::spotify, track(0, std::nullopt, 0), isLive());
    clock.run(0.3);
    // Stopping some other cue must leave this test running.
    session.stop(UUID::random());
    clock.settle();
    EXPECT_EQ(session.cueID(), cue);

    player->setTrack("spotify:track:Other");
    player->clearLog();
    session.stop(cue);
    // The note changes at once, but the session becomes idle only after the player's state has
    // been read, which needs the clock to settle.
    EXPECT_EQ(session.note(), "Stopping provider test\u2026");
    clock.settle();
    EXPECT_EQ(session.note(), "Provider test stopped.");
    EXPECT_EQ(player->log(), std::vector<std::string>{"state"}); // another song plays: no pause
    EXPECT_TRUE(idle());

    session.start(cue, StreamApp::spotify, track(0, std::nullopt, 0), isLive());
    clock.run(0.3);
    player->clearLog();
    // Without a cue, stop ends whichever test is running. The tested song is still loaded this
    // time, so the state check is followed by a pause.
    session.stop(std::nullopt);
    clock.settle();
    EXPECT_EQ(player->log(), (std::vector<std::string>{"state", "pause"}));
    EXPECT_EQ(session.note(), "Provider test stopped.");
}

TEST_F(PreviewTest, LiveplaybackAlwaysWins) {
    live = true;
    session.start(cue, StreamApp::spotify, track(0, std::nullopt, 0), isLive());
    // While live playback holds the application, start does nothing, not even set a note.
    EXPECT_TRUE(idle());
    EXPECT_TRUE(notes.empty());

    live = false;
    session.start(cue, StreamApp::spotify, track(0, std::nullopt, 0), isLive());
    clock.run(0.3);
    session.cancelForLive(StreamApp::music); // not the application under test
    EXPECT_EQ(session.app(), StreamApp::spotify);
    player->clearLog();
    session.cancelForLive(StreamApp::spotify);
    EXPECT_EQ(session.note(), "Live playback has taken control of Spotify.");
    EXPECT_TRUE(idle());
    EXPECT_FALSE(session.status());
    // Long enough for further watch steps, which must not reach the player after the test was
    // cancelled.
    clock.run(2);
    EXPECT_TRUE(player->log().empty()); // the application is left to live playback

    // The test notices by itself at its next watch step.
    session.start(cue, StreamApp::spotify, track(0, std::nullopt, 0), isLive());
    clock.run(0.3);
    live = true;
    clock.run(0.8);
    EXPECT_EQ(session.note(), "Live playback has taken control of Spotify.");
}

TEST_F(PreviewTest, ATestOfTheOtherApplicationIsRefusedAndFailuresBecomeTheNote) {
    session.start(cue, StreamApp::spotify, track(0, std::nullopt, 0), isLive());
    clock.run(0.3);
    session.start(UUID::random(), StreamApp::music, track(0, std::nullopt, 0), isLive());
    // The refused request only replaces the note; the running test keeps its cue.
    EXPECT_EQ(session.note(), "Stop the current provider test before testing another app.");
    EXPECT_EQ(session.cueID(), cue);
    session.stop(std::nullopt);
    clock.settle();

    session.start(cue, StreamApp::music, track(0, std::nullopt, 0), isLive());
    clock.settle();
    EXPECT_EQ(session.note(), "Apple Music isn't running");
    EXPECT_TRUE(idle());

    // The player now reports a song other than the one asked for, so the start is never confirmed
    // and the session gives up within the 3.5 s.
    player->otherTrack = "spotify:track:Other";
    session.start(cue, StreamApp::spotify, track(0, 10, 2), isLive());
    clock.run(3.5);
    EXPECT_EQ(session.note(), "Spotify did not confirm the selected song. Its volume remains at zero.");
    EXPECT_TRUE(idle());
}

TEST_F(PreviewTest, SignalsOnlyChanges) {
    int cueChanges = 0;
    int statusChanges = 0;
    QObject::connect(&session, &ProviderPreviewSession::cueIDChanged, [&] { ++cueChanges; });
    QObject::connect(&session, &ProviderPreviewSession::statusChanged, [&] { ++statusChanges; });
    session.start(cue, StreamApp::spotify, track(0, std::nullopt, 0), isLive());
    clock.run(5); // several watch steps read the same status
    // Listeners would otherwise be called again at every watch step, though nothing had changed.
    EXPECT_EQ(cueChanges, 1);
    EXPECT_EQ(statusChanges, 2); // the confirmed reading, then the song at the cue's level
}

} // namespace
