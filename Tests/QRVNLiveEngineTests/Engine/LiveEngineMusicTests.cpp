// Music-application cues: starting behind a check that the application runs, confirmation,
// planned stops with their fade-outs, polls, replacement and hand-off, simulated runs, and the
// volume rules the engine keeps through the remote.

#include "MusicFixture.hpp"

#include <limits>

using namespace MusicFixture;

namespace {

using EngineMusicCues = MusicEngine;

constexpr const char* songA = "spotify:track:a";

} // namespace

// The song plays 60 s from 30, so it ends at 90. Confirmed at 31.2, it has 58.8 s left, and a
// fade-out of 5 s is due 53.8 s after the confirmation. The stop is worked out from the reported
// position and not from the time of the start command.
TEST_F(EngineMusicCues, PlannedStopCountsFromTheConfirmedPositionAndFiresFollowers) {
    Cue after = cue(2, "After", CueKind(), Follow::afterPrevious);
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA, 30, 60, 5, 70))), after}));
    music->app(StreamApp::spotify).confirmAfter = 0.5;
    music->app(StreamApp::spotify).confirmedOffset = 1.2;
    std::vector<StreamApp> taken;
    engine->onProviderWillStart = [&](StreamApp app) { taken.push_back(app); };
    go();
    // Asked whether Spotify runs at 0.05 s, started at 0.1 s, confirmed at 0.6 s at 31.2 s.
    advanceTo(0.61);
    ASSERT_TRUE(logged(0, "spotify start spotify:track:a at 30 to 70"));
    EXPECT_EQ(taken, std::vector<StreamApp>{StreamApp::spotify}) << "the preview gives way before the start";
    const double confirmed = 0.6;

    // Matches a ramp of any length, so a fade that starts too early is noticed even if its length
    // differs from the expected one.
    const auto fadeLine = [&] {
        for (const std::string& line : music->log) {
            if (line.starts_with("spotify ramp 70>0")) {
                return true;
            }
        }
        return false;
    };
    advanceTo(confirmed + 53.75);
    EXPECT_FALSE(fadeLine());
    ASSERT_NE(runOf("Walk-in"), nullptr);
    // The stop reads the status (50 ms), then fades over what is left before the deadline.
    advanceTo(confirmed + 53.95);
    EXPECT_TRUE(logged(0, "spotify ramp 70>0 over 4.95"));
    EXPECT_TRUE(runOf("Walk-in")->fadingOut);

    // The run ends 58.8 s after the confirmation. The follower waits for that end and does not
    // fire when the fade begins.
    advanceTo(confirmed + 58.75);
    EXPECT_NE(runOf("Walk-in"), nullptr);
    EXPECT_FALSE(engine->state().firedCueIDs.contains(id(2)));
    advanceTo(confirmed + 58.85);
    EXPECT_EQ(runOf("Walk-in"), nullptr);
    EXPECT_TRUE(engine->state().firedCueIDs.contains(id(2)));

    // Left paused at the cue's level, so the next cue on Spotify starts from a known level.
    advanceTo(70);
    const auto lines = music->log;
    const auto pause = std::ranges::find(lines, "spotify pause");
    ASSERT_NE(pause, lines.end());
    // Searches from the pause onwards, because order matters: raising the volume before the pause
    // would let the faded song be heard again.
    EXPECT_NE(std::find(pause, lines.end(), "spotify volume 70"), lines.end());
}

// A fade-out longer than the song is cut to the play time, and a negative one becomes 0. Either
// way the run ends 60 s after the confirmation. The first ramp is 59.95 s long because reading the
// status takes 0.05 s of the 60.
TEST_F(EngineMusicCues, OddFadeOutsAtThePlannedStop) {
    struct Case {
        const char* what;
        double fadeOut;
        double fadeBegins; // seconds after the confirmation, ±0.1
        const char* rampLine;
    };
    // Fades that are not finite never reach a show: its writer refuses them.
    const Case cases[] = {
        {"longer than the play time: the whole play time, at once", 80, 0, "spotify ramp 70>0 over 59.95"},
        {"negative: no fade", -3, 60, "spotify ramp 70>0 over 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshMusic();
        startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA, 0, 60, c.fadeOut, 70)))}));
        go();
        const double confirmed = 0.6;
        std::optional<double> rampAt;
        std::optional<double> endAt;
        // Steps by 10 ms to catch when the ramp and the end first show. The limit of 70 s ends the
        // loop if one of them does not come, and the assertion after it then fails.
        while ((!rampAt || !endAt) && music->seconds() < 70) {
            time.advance(0.01);
            if (!rampAt && logged(0, c.rampLine)) {
                rampAt = music->seconds();
            }
            if (!endAt && runOf("Walk-in") == nullptr) {
                endAt = music->seconds();
            }
        }
        ASSERT_TRUE(rampAt && endAt);
        // Accepts a ramp from fadeBegins up to 0.2 s after it, which leaves room for the status
        // read that comes first.
        EXPECT_NEAR(*rampAt - confirmed, c.fadeBegins + 0.1, 0.1);
        EXPECT_NEAR(*endAt - confirmed, 60, 0.1);
        advanceTo(*endAt + 70);
        EXPECT_TRUE(logged(0, "spotify pause"));
        EXPECT_TRUE(logged(0, "spotify volume 70"));
        engine.reset();
    }
}

// Before fading, the planned stop compares the song the application reports with the cue's. If
// another one plays, the run ends there and its follower fires, but no ramp or pause is sent. IDs
// are compared without regard to case, so "ABC1" is still abc1.
TEST_F(EngineMusicCues, AnotherSongAtThePlannedStopEndsTheRunWithoutTouchingTheApplication) {
    struct Case {
        const char* what;
        const char* reported;
        bool faded;
    };
    // Music songs: the poll never stops them, so the planned stop is the one that looks.
    const Case cases[] = {
        {"another song", "4471", false},
        {"the same id in other letters", "ABC1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshMusic();
        Cue after = cue(2, "After", CueKind(), Follow::afterPrevious);
        startWithMusic(show({cue(1, "Hymn", musicSong(song("abc1", 0, 20, 5, 60))), after}));
        const double fired = music->seconds();
        go();
        time.advance(1);
        // Changed after the start was confirmed, so the confirmation itself still sees the cue's
        // own song.
        music->app(StreamApp::music).reportsReference = c.reported;
        const std::size_t before = music->log.size();
        // A song of 20 s with a fade of 5, confirmed at 0.6 s, has its fade due at 15.6 s, and the
        // status answer comes 0.05 s later. By 15.7 s the decision is made, well before the
        // planned end.
        advanceTo(fired + 15.7);
        ASSERT_EQ(runOf("Hymn") == nullptr, !c.faded);
        if (!c.faded) {
            EXPECT_TRUE(engine->state().firedCueIDs.contains(id(2)));
        }
        advanceTo(fired + 40);
        bool ramped = false;
        for (const std::string& line : music->logSince(before)) {
            ramped = ramped || line.starts_with("music ramp 60>0");
        }
        EXPECT_EQ(ramped, c.faded);
        EXPECT_EQ(logged(before, "music pause"), c.faded);
        EXPECT_EQ(runOf("Hymn"), nullptr);
        engine.reset();
    }
}

// The status read may hold the stop up for one second at most. The end stays at 20.6 s, so the
// fade is shortened to the 4 s left instead of pushing the end back.
TEST_F(EngineMusicCues, AHungApplicationAtThePlannedStopStillFadesOnTime) {
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA, 0, 20, 5, 70)))}));
    go();
    time.advance(1);
    music->app(StreamApp::spotify).hung = true;
    // Confirmed at 0.6 s: the fade is due at 15.6 s; the read gives up at 16.6 s.
    advanceTo(16.55);
    EXPECT_FALSE(logged(0, "spotify ramp 70>0 over 4"));
    advanceTo(16.7);
    EXPECT_TRUE(logged(0, "spotify ramp 70>0 over 4"));
    advanceTo(20.55);
    EXPECT_NE(runOf("Walk-in"), nullptr);
    advanceTo(20.65);
    EXPECT_EQ(runOf("Walk-in"), nullptr);
    advanceTo(30);
    EXPECT_TRUE(logged(0, "spotify pause"));
    EXPECT_TRUE(logged(0, "spotify volume 70"));
}

// Fired at 0.15 s, the run sees the poll answer at 4.05 s after 3.9 s of play and ignores it.
// Fired at 0.45 s, it sees the answer at 4.55 s after 4.1 s and ends. The early answers are passed
// over because Spotify may still report an older song.
TEST_F(EngineMusicCues, SpotifyMovingOnIsNoticedOnlyAfterFourSecondsOfPlay) {
    struct Case {
        double firedAt;
        double firstLookAt; // the poll answer that first sees the other song, as play time
        bool stopsThere;
    };
    // Polls go out every fifth tick (0.5 s) and answer 50 ms later.
    const Case cases[] = {
        {0.15, 3.9, false},
        {0.45, 4.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLookAt);
        freshMusic();
        Cue after = cue(2, "After", CueKind(), Follow::afterPrevious);
        startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA))), after}));
        // The poll ticks count from the start of the engine, so the times are measured from here
        // and not from the firing of the cue.
        const double origin = music->seconds();
        time.advance(c.firedAt);
        go();
        time.advance(0.61);
        music->app(StreamApp::spotify).reportsReference = "spotify:track:b";
        advanceTo(origin + c.firedAt + c.firstLookAt - 0.01);
        EXPECT_NE(runOf("Walk-in"), nullptr);
        advanceTo(origin + c.firedAt + c.firstLookAt + 0.01);
        EXPECT_EQ(runOf("Walk-in") == nullptr, c.stopsThere);
        if (c.stopsThere) {
            EXPECT_TRUE(engine->state().firedCueIDs.contains(id(2)));
        }
        // One more poll interval. The run of the first case, spared at 3.9 s, is ended by the next
        // answer at 4.4 s.
        advanceTo(origin + c.firedAt + c.firstLookAt + 0.6);
        EXPECT_EQ(runOf("Walk-in"), nullptr);
        EXPECT_TRUE(logged(0, "spotify pause"));
        engine.reset();
    }
}

// Five seconds is beyond the four after which a different song ends a run. The run survives
// because its start is not confirmed yet, not because it is too young.
TEST_F(EngineMusicCues, ASongStillBeingConfirmedIsNotEndedByThePoll) {
    // Spotify still reports the song before while the start is confirmed for five seconds.
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA)))}));
    music->app(StreamApp::spotify).confirmAfter = 5;
    music->app(StreamApp::spotify).reportsReference = "spotify:track:before";
    go();
    time.advance(5.05);
    music->app(StreamApp::spotify).reportsReference.reset();
    time.advance(5);
    EXPECT_NE(runOf("Walk-in"), nullptr);
    EXPECT_FALSE(logged(0, "spotify pause"));
}

// With the Music application a different song only shows up in the run's status and does not end
// the run. When the application no longer runs, the old status is dropped, so it is not shown as
// current, but the run goes on.
TEST_F(EngineMusicCues, AMusicSongIsOnlyReadByThePollAndAFailedReadClearsItsStatus) {
    startWithMusic(show({cue(1, "Hymn", musicSong(song("4471")))}));
    go();
    time.advance(1);
    music->app(StreamApp::music).reportsReference = "9999";
    time.advance(10);
    ASSERT_NE(runOf("Hymn"), nullptr);
    ASSERT_TRUE(runOf("Hymn")->streamStatus);
    EXPECT_EQ(runOf("Hymn")->streamStatus->reference, "9999");
    music->app(StreamApp::music).running = false;
    time.advance(1);
    EXPECT_FALSE(runOf("Hymn")->streamStatus);
}

// An application plays one song at a time, so a second cue on it replaces the first run without a
// fade. A cue on the other application goes through the normal hand-off instead, with a fade of
// one second.
TEST_F(EngineMusicCues, ASecondSongOnTheSameApplicationReplacesTheFirst) {
    startWithMusic(show({cue(1, "A", spotifySong(song(songA))), cue(2, "B", spotifySong(song("spotify:track:b"))),
                         cue(4, "Hymn", musicSong(song("4471")))}));
    fire(1);
    time.advance(1);
    const std::size_t before = music->log.size();
    fire(2);
    time.advance(1);
    EXPECT_TRUE(hasEntry("A replaced by B"));
    EXPECT_EQ(runOf("A"), nullptr);
    EXPECT_NE(runOf("B"), nullptr);
    // Nothing is sent for the replaced song: the new start silences Spotify first.
    EXPECT_EQ(commandsSince(before), (std::vector<std::string>{"spotify start spotify:track:b at 0 to 70"}));

    // A song in the other application is music like any other: the hand-off stops it.
    fire(4);
    time.advance(1);
    EXPECT_TRUE(hasEntry("Stopped B"));
    EXPECT_FALSE(hasEntry("B replaced by Hymn"));
    EXPECT_TRUE(logged(before, "spotify ramp 70>0 over 1"));
}

// A stop would end with a pause and the volume put back. B starts 0.1 s into the fade of 0.5 s, so
// both of those must be dropped, or they would pause B and disturb its fade-in.
TEST_F(EngineMusicCues, ANewCueOnTheApplicationCancelsAFadeOutStillRunning) {
    startWithMusic(show({cue(1, "A", spotifySong(song(songA))), cue(2, "B", spotifySong(song("spotify:track:b")))}));
    fire(1);
    time.advance(1);
    const std::size_t before = music->log.size();
    stopRun("A");
    time.advance(0.1);
    fire(2);
    time.advance(3);
    const auto lines = music->logSince(before);
    EXPECT_TRUE(logged(before, "spotify ramp 70>0 over 0.5"));
    EXPECT_FALSE(logged(before, "spotify pause"));
    EXPECT_FALSE(logged(before, "spotify volume 70"));
    EXPECT_EQ(music->app(StreamApp::spotify).volume, 70);
    EXPECT_EQ(music->app(StreamApp::spotify).reference, "spotify:track:b");
}

// Without the real applications there is no confirmation to wait for, so the 20 s count from the
// firing. The playlist has no length and is still running after 600 s. Even a skip leaves the log
// empty.
TEST_F(EngineMusicCues, SimulatedSongsEndOnScheduleAndSendNothing) {
    Cue after = cue(2, "After", CueKind(), Follow::afterPrevious);
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA, 0, 20, 4))), after,
                         cue(3, "Mix", spotifyList("spotify:playlist:x"))}),
                   false);
    fire(1);
    advanceTo(19.95);
    EXPECT_NE(runOf("Walk-in"), nullptr);
    ASSERT_TRUE(engine->state().music);
    EXPECT_TRUE(engine->state().music->isSimulated);
    advanceTo(20.05);
    EXPECT_EQ(runOf("Walk-in"), nullptr);
    EXPECT_TRUE(engine->state().firedCueIDs.contains(id(2)));

    fire(3);
    time.advance(600);
    EXPECT_NE(runOf("Mix"), nullptr);
    perform(EngineCommand::skipTrack());
    EXPECT_TRUE(music->log.empty());
}

// A seek counts from the start point of the cue: 30 in a song that starts at 45 is sent as 75. A
// skip during a Music song sends nothing and leaves no history entry.
TEST_F(EngineMusicCues, SkipAndSeekReachSpotify) {
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA, 45))), cue(2, "Hymn", musicSong(song("4471")))}));
    fire(2);
    time.advance(1);
    std::size_t before = music->log.size();
    const std::size_t entries = engine->history().size();
    perform(EngineCommand::skipTrack());
    time.advance(1);
    EXPECT_FALSE(logged(before, "music next"));
    EXPECT_EQ(textsSince(entries), std::vector<std::string>{});

    fire(1);
    time.advance(1);
    before = music->log.size();
    perform(EngineCommand::seek(runOf("Walk-in")->id, 30));
    perform(EngineCommand::skipTrack());
    time.advance(0.1);
    EXPECT_TRUE(logged(before, "spotify seek 75"));
    EXPECT_TRUE(logged(before, "spotify next"));
    EXPECT_TRUE(hasEntry("Skipped to the next song"));
}

// The check whether Spotify runs comes before the hand-off and before onProviderWillStart. If it
// came later, a cue that cannot play would already have stopped the Bed and a preview.
TEST_F(EngineMusicCues, AnApplicationThatDoesNotRunLeavesTheMusicPlaying) {
    startWithMusic(show({cue(1, "Bed", sound(11)), cue(2, "Walk-in", spotifySong(song(songA)))},
                        {audioFile(11, "Bed")}));
    music->app(StreamApp::spotify).running = false;
    int previewsEnded = 0;
    engine->onProviderWillStart = [&](StreamApp) { ++previewsEnded; };
    fire(1);
    fire(2);
    time.advance(1);
    EXPECT_EQ(warnings(), std::vector<std::string>{"Walk-in didn't play — Spotify isn't running"});
    EXPECT_NE(runOf("Bed"), nullptr);
    EXPECT_FALSE(hasEntry("Stopped Bed"));
    EXPECT_EQ(runOf("Walk-in"), nullptr);
    EXPECT_EQ(previewsEnded, 0);
    EXPECT_TRUE(music->log.empty());
}

// The failure arrives about a second after the start. If the run was stopped before that, the late
// answer must not produce a warning about a cue that was ended on purpose.
TEST_F(EngineMusicCues, AStartFailureIsReportedOnlyForARunStillPlaying) {
    const std::string sentence = "Spotify did not confirm the selected song. Its volume remains at zero.";
    for (const bool stoppedFirst : {false, true}) {
        SCOPED_TRACE(stoppedFirst);
        freshMusic();
        startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA)))}));
        music->app(StreamApp::spotify).startError = sentence;
        music->app(StreamApp::spotify).confirmAfter = 1.0;
        go();
        time.advance(0.5);
        if (stoppedFirst) {
            stopRun("Walk-in");
        }
        time.advance(2);
        EXPECT_EQ(warnings(), stoppedFirst ? std::vector<std::string>{}
                                           : std::vector<std::string>{"Walk-in didn't play — " + sentence});
        EXPECT_EQ(runOf("Walk-in"), nullptr);
        engine.reset();
    }
}

// A quarter of the level is rounded with halves going up: 50 gives 12.5 and so 13, 2 gives 0.5 and
// so 1. Rounding halves to the even number would give 12 and 0. A level of 1 gives 0.25 and starts
// silent.
TEST_F(EngineMusicCues, TheDippedStartLevelRoundsHalvesAwayFromZero) {
    struct Case {
        std::int64_t level;
        std::int64_t dipped;
    };
    for (const Case c : {Case{70, 18}, Case{50, 13}, Case{1, 0}, Case{2, 1}, Case{10, 3}, Case{100, 25}, Case{0, 0}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(LiveEngineTestAccess::dippedStreamLevel(c.level), c.dipped);
    }
    for (const Case c : {Case{70, 18}, Case{50, 13}, Case{1, 0}}) {
        SCOPED_TRACE(c.level);
        freshMusic();
        startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA, 0, std::nullopt, 0, c.level)))}));
        perform(EngineCommand::setTalkOver(true));
        go();
        time.advance(1);
        EXPECT_TRUE(logged(0, "spotify start spotify:track:a at 0 to " + std::to_string(c.dipped)));
        EXPECT_EQ(music->app(StreamApp::spotify).volume, c.dipped);
        engine.reset();
    }
}

// The start was sent with 70 as its goal. The talk-over ramp appears in the log before the
// confirmation at 2.1 s, yet the volume is still 0 at 2.05 s. Only afterwards does it rise, and
// then to 18.
TEST_F(EngineMusicCues, TheVolumeOwnerKeepsAStartSilentUntilItIsConfirmed) {
    // A talk-over while the song is being confirmed only changes where its fade-in ends.
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA)))}));
    music->app(StreamApp::spotify).confirmAfter = 2.0;
    go();
    time.advance(0.5);
    perform(EngineCommand::setTalkOver(true));
    advanceTo(2.05);
    EXPECT_TRUE(logged(0, "spotify ramp 70>18 over 1"));
    EXPECT_EQ(music->loudestSince(StreamApp::spotify, 0), 0);
    advanceTo(3);
    EXPECT_EQ(music->app(StreamApp::spotify).volume, 18);
}

// The fade-in of 10 s is under way when the dip arrives, and the dip has to take its place. At 15
// s the fade-in would be over, so one still running beside the dip would have reached 70.
TEST_F(EngineMusicCues, ATalkOverDuringALongFadeInEndsDipped) {
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA, 0, std::nullopt, 0, 70, 10)))}));
    go();
    advanceTo(3);
    const std::int64_t rising = music->app(StreamApp::spotify).volume;
    EXPECT_GT(rising, 0);
    EXPECT_LT(rising, 70);
    perform(EngineCommand::setTalkOver(true));
    advanceTo(15);
    EXPECT_EQ(music->app(StreamApp::spotify).volume, 18);
    // The volume may finish the step it was on, hence the margin of 3, but must not go on climbing
    // towards 70.
    EXPECT_LE(music->loudestSince(StreamApp::spotify, 3.1), std::max<std::int64_t>(rising, 18) + 3);
}

// The start is still silent, so there is nothing to fade. A ramp from 70, or the usual return to
// the cue's level, would make an unconfirmed song heard; the stop sends just the pause.
TEST_F(EngineMusicCues, AStopWhileConfirmingPausesWithoutRaisingTheVolume) {
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA)))}));
    music->app(StreamApp::spotify).confirmAfter = 2.0;
    fire(1);
    time.advance(0.5);
    stopRun("Walk-in");
    advanceTo(10);
    EXPECT_TRUE(logged(0, "spotify pause"));
    for (const std::string& line : music->log) {
        EXPECT_FALSE(line.starts_with("spotify ramp")) << line;
        EXPECT_FALSE(line.starts_with("spotify volume")) << line;
    }
    EXPECT_EQ(music->loudestSince(StreamApp::spotify, 0), 0);
    EXPECT_TRUE(warnings().empty());
}

// Polls to an application that does not answer must not pile up: in 10 s one read stays open and
// no second joins it. Commands to Music do not wait for Spotify either.
TEST_F(EngineMusicCues, AHungSpotifyHoldsOnePollAndDelaysNoPanicToMusic) {
    // Fired together, so neither hands the other off.
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA))),
                         cue(2, "Hymn", musicSong(song("4471")), Follow::withPrevious)}));
    go();
    time.advance(1);
    music->app(StreamApp::spotify).hung = true;
    time.advance(10);
    EXPECT_EQ(music->app(StreamApp::spotify).mostPendingReads, 1);
    ASSERT_NE(runOf("Hymn"), nullptr);

    std::size_t before = music->log.size();
    // The first panic fades over 2 s. The second, given during that fade, pauses at once. Each is
    // checked after 0.06 s, too soon for a command that had waited for Spotify's read to give up.
    perform(EngineCommand::panic());
    time.advance(0.06);
    EXPECT_TRUE(logged(before, "music ramp 70>0 over 2"));
    before = music->log.size();
    perform(EngineCommand::panic());
    time.advance(0.06);
    EXPECT_TRUE(logged(before, "music pause"));
}

// The playlist gets its level of 60 through a fade-in of 2 s after a silent start, which is over
// by 3 s. Its run has no duration, so no planned stop can be worked out for it.
TEST_F(EngineMusicCues, APlaylistStartsSilentShuffledAndRampsToItsLevel) {
    startWithMusic(show({cue(1, "Mix", spotifyList("spotify:playlist:x", 60, true, 2))}));
    go();
    advanceTo(3);
    EXPECT_TRUE(logged(0, "spotify playlist spotify:playlist:x shuffled to 60"));
    EXPECT_EQ(music->app(StreamApp::spotify).volume, 60);
    ASSERT_NE(runOf("Mix"), nullptr);
    EXPECT_EQ(runOf("Mix")->streamPhase, QRVNLiveEngine::Run::StreamPhase::playing);
    EXPECT_FALSE(runOf("Mix")->duration);
}

// The link, the plain form and the form with spaces around it must all compare equal to the
// reported song. Both the poll after four seconds and the look before the planned stop depend on
// this: a mismatch would end the run early or leave out its fade.
TEST_F(EngineMusicCues, ASongStoredAsAWebLinkIsTheSongSpotifyReports) {
    // Spotify reports the song in its "spotify:" form, whatever form the cue holds.
    for (const char* stored : {"https://open.spotify.com/track/a?si=1f2e", "spotify:track:a", " spotify:track:a "}) {
        SCOPED_TRACE(stored);
        freshMusic();
        startWithMusic(show({cue(1, "Walk-in", spotifySong(song(stored, 0, 20, 5, 70)))}));
        music->app(StreamApp::spotify).reportsReference = "spotify:track:a";
        go();
        advanceTo(music->seconds() + 10);
        ASSERT_NE(runOf("Walk-in"), nullptr) << "the poll keeps the song playing";
        EXPECT_FALSE(logged(0, "spotify pause"));
        advanceTo(music->seconds() + 20);
        EXPECT_TRUE(logged(0, "spotify ramp 70>0 over 4.95")) << "the planned stop fades it";
        EXPECT_EQ(runOf("Walk-in"), nullptr);
        engine.reset();
    }
}

// At 2 s the start is unconfirmed and the run still in its starting phase, but the state already
// shows the reported title and a running time instead of staying empty until the confirmation.
TEST_F(EngineMusicCues, ASongStillBeingConfirmedShowsWhatSpotifyReportsOfIt) {
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song(songA, 30)))}));
    music->app(StreamApp::spotify).confirmAfter = 5;
    go();
    time.advance(2);
    ASSERT_NE(runOf("Walk-in"), nullptr);
    ASSERT_EQ(runOf("Walk-in")->streamPhase, QRVNLiveEngine::Run::StreamPhase::starting);
    ASSERT_EQ(engine->state().running.size(), 1u);
    EXPECT_EQ(engine->state().running[0].detail, "Song");
    EXPECT_GT(engine->state().running[0].elapsed, 1.0);
}
