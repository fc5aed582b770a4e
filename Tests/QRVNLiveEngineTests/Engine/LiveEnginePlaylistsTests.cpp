// Playlists of sound files: playing order and shuffles, the crossfade window, songs that cannot
// play, skipping, and the order planned again after an edit.

#include "MusicFixture.hpp"

#include <set>

using namespace MusicFixture;

namespace {

using EnginePlaylists = MusicEngine;

// The number becomes the library id that playlists refer to, and the name becomes the sound file:
// "One" is found later as One.wav. Leaving a number out is how a test makes a song that was
// removed from the library.
std::vector<MediaItem> songs(std::vector<std::pair<int, std::string>> items) {
    std::vector<MediaItem> library;
    for (const auto& [n, name] : items) {
        library.push_back(audioFile(n, name));
    }
    return library;
}

QRVNLiveModel::PlaylistCue listOf(std::vector<int> items, bool shuffle, bool repeats = false) {
    // The list is copied out of the cue kind, which is a temporary and gone after this statement.
    return *playlist(std::move(items), shuffle, repeats).get<CueKind::Case::playlist>();
}

} // namespace

TEST_F(EnginePlaylists, ANewPassNeverOpensWithTheSongJustPlayed) {
    startWithMusic(show({cue(1, "List", playlist({1, 2}))}, songs({{1, "One"}, {2, "Two"}})));
    // The last argument of `playingOrder` is the song just played, here always 1. With two songs
    // that leaves one possible opening; with five it leaves four.
    for (const std::size_t size : {2, 3, 5}) {
        std::vector<int> items;
        for (std::size_t n = 1; n <= size; ++n) {
            items.push_back(static_cast<int>(n));
        }
        const auto list = listOf(items, true);
        std::set<UUID> firsts;
        for (int draw = 0; draw < 300; ++draw) {
            const auto order = LiveEngineTestAccess::playingOrder(*engine, list, id(1));
            // Putting the order in a set drops duplicates, so a full-sized set proves that
            // avoiding the last song neither repeats nor loses one.
            ASSERT_EQ(std::set<UUID>(order.begin(), order.end()).size(), size);
            EXPECT_NE(order.front(), id(1));
            firsts.insert(order.front());
        }
        // Guards against a cheap way to keep the rule, such as always swapping in the same song.
        // With 300 draws, an even shuffle of five songs practically can't miss one of the four
        // openings.
        EXPECT_EQ(firsts.size(), size - 1) << "every other song opens a pass now and then";
    }
    // The rule gives way for a single song, which has to follow itself or the pass would be empty.
    // It doesn't apply without shuffle either, where the list's own order wins even if it opens
    // with the song just played.
    EXPECT_EQ(LiveEngineTestAccess::playingOrder(*engine, listOf({4}, true), id(4)), std::vector<UUID>{id(4)});
    EXPECT_EQ(LiveEngineTestAccess::playingOrder(*engine, listOf({1, 2, 3}, false), id(1)),
              (std::vector<UUID>{id(1), id(2), id(3)}));
}

TEST_F(EnginePlaylists, ARepeatingShuffledPlaylistPlaysOnAcrossPasses) {
    media->soundSeconds = {{"One.wav", 5}, {"Two.wav", 5}};
    startWithMusic(show({cue(1, "List", playlist({1, 2}, true, true))}, songs({{1, "One"}, {2, "Two"}})));
    go();
    time.advance(60);
    ASSERT_NE(runOf("List"), nullptr);
    // Twelve songs of 5 s fill 60 s; asking for eleven leaves room for the small delay before each
    // end is noticed.
    ASSERT_GE(media->sounds.size(), 11u);
    for (std::size_t song = 1; song < media->sounds.size(); ++song) {
        // With two songs to a pass, the even positions 2, 4, 6 and so on open a new one. Only
        // there is a repeat possible, since within a pass the two songs differ anyway.
        if (song % 2 == 0) {
            // Each pass holds both songs; its first is never the last of the pass before.
            EXPECT_NE(media->sounds[song]->file, media->sounds[song - 1]->file) << song;
        }
    }
    // A one-song list plays its song again.
    media->sounds.clear();
    startWithMusic(show({cue(1, "Solo", playlist({1}, true, true))}, songs({{1, "One"}})));
    go();
    time.advance(16);
    // Songs start at about 0, 5, 10 and 15 s, so 16 s gives four players for the one file.
    EXPECT_EQ(media->sounds.size(), 4u);
    EXPECT_NE(runOf("Solo"), nullptr);
}

TEST_F(EnginePlaylists, TheCrossfadeIsAtMostAThirdOfTheSong) {
    struct Case {
        double crossfade;
        double nextStartsAt;
        std::optional<double> overlap; // the fade of both songs; none: the next starts at its level
    };
    // The song lasts 9 s, so a third is 3 s: a crossfade of 10 is cut to 3 and the next song
    // starts at 6, while 2 fits and starts it at 7. At 0.05 the overlap is too short to bother
    // with and is treated like 0: the next song starts at the end, 9.
    const Case cases[] = {{10, 6, 3}, {2, 7, 2}, {0.05, 9, std::nullopt}, {0, 9, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crossfade);
        media->sounds.clear();
        media->soundSeconds = {{"One.wav", 9}, {"Two.wav", 60}};
        startWithMusic(show({cue(1, "List", playlist({1, 2}, false, false, c.crossfade))}, songs({{1, "One"}, {2, "Two"}})));
        // Read before GO, so the start of the next song is measured from the moment the playlist
        // was fired.
        const double fired = music->seconds();
        go();
        stepUntil([&] { return media->sounds.size() == 2; }, fired + 20);
        EXPECT_NEAR(music->seconds() - fired, c.nextStartsAt, 0.1);
        const auto one = media->sounds[0];
        const auto two = media->sounds[1];
        if (c.overlap) {
            // Each recorded fade is a pair of target level and seconds. Both songs must get the
            // same length, or the overlap would leave a dip or a bump.
            EXPECT_EQ(one->fades.back(), std::make_pair(0.0, *c.overlap));
            EXPECT_EQ(two->fades.back(), std::make_pair(1.0, *c.overlap));
        } else {
            EXPECT_TRUE(two->fades.empty());
            EXPECT_EQ(two->volume(), 1);
        }
        // Just past the longest overlap of 3 s, so in each case the outgoing song must have been
        // stopped and dropped from the run's tails, not left playing silently.
        time.advance(3.2);
        EXPECT_TRUE(one->stopped);
        EXPECT_TRUE(runOf("List")->audioTails.empty());
        engine.reset();
    }
}

TEST_F(EnginePlaylists, TheLastSongEndingFinishesTheRunAndFiresItsFollowers) {
    media->soundSeconds = {{"One.wav", 5}, {"Two.wav", 5}};
    Cue after = cue(2, "After", CueKind(), Follow::afterPrevious);
    startWithMusic(show({cue(1, "List", playlist({1, 2})), after}, songs({{1, "One"}, {2, "Two"}})));
    go();
    // Two songs of 5 s end at 10 s. The run must outlive the change of song at 5 s and still be
    // there at 9.9; only the end of the last song finishes it and releases the cue that waits for
    // it.
    time.advance(9.9);
    ASSERT_NE(runOf("List"), nullptr);
    time.advance(0.3);
    EXPECT_EQ(runOf("List"), nullptr);
    EXPECT_TRUE(engine->state().firedCueIDs.contains(id(2)));
}

TEST_F(EnginePlaylists, SongsThatCannotPlayAreSkippedWithAWarningEach) {
    // One and Three are in the library; Two was removed from it.
    media->soundSeconds = {{"One.wav", 5}, {"Three.wav", 5}};
    startWithMusic(show({cue(1, "List", playlist({1, 2, 3}))}, songs({{1, "One"}, {3, "Three"}})));
    go();
    // One ends at 5 s, Two is passed over in the same step, and Three is already playing by 5.2 s,
    // so a skipped song costs no silence.
    time.advance(5.2);
    EXPECT_EQ(warnings(), std::vector<std::string>{"List: a song was removed from the library — skipped"});
    EXPECT_EQ(media->sounds.back()->file, "Three.wav");
    // The index is a place in the planned order, and skipped songs keep theirs: Three is at 2, not
    // 1.
    EXPECT_EQ(runOf("List")->playlistIndex, 2);

    // Starting at a position: forward only without repeat; round from the top with it.
    struct Case {
        bool repeats;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {false, {"List: a song was removed from the library — skipped"}},
        {true,
         {"List: a song was removed from the library — skipped", "List: One can't play — skipped",
          "List: a song was removed from the library — skipped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeats);
        startWithMusic(show({cue(1, "List", playlist({1, 2, 3}, false, c.repeats))}, songs({{1, "One"}})));
        go();
        // Removed only after GO, so the run exists with One playing. One is then still in the
        // library but has no file, which is why its warning differs from that of the other two.
        removeFile("Audio/One.wav");
        // GO itself may have given warnings; only those from the direct call below are compared.
        const std::size_t before = warnings().size();
        EXPECT_FALSE(LiveEngineTestAccess::startPlaylistSong(*engine, time, runOf("List"), 2));
        const auto all = warnings();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.warnings);
    }
}

TEST_F(EnginePlaylists, APlaylistThatCannotPlayLeavesTheMusicPlaying) {
    struct Case {
        std::vector<int> items;
        std::string warning;
    };
    const Case cases[] = {
        {{50, 51}, "List didn't play — none of its songs can play"},
        {{}, "List didn't play — it has no songs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        startWithMusic(show({cue(1, "Bed", sound(11)), cue(2, "List", playlist(c.items))}, {audioFile(11, "Bed")}));
        fire(1);
        fire(2);
        EXPECT_EQ(warnings().back(), c.warning);
        EXPECT_NE(runOf("Bed"), nullptr);
        EXPECT_FALSE(hasEntry("Stopped Bed"));
        EXPECT_EQ(runOf("List"), nullptr);
    }
}

TEST_F(EnginePlaylists, APlayingPlaylistTakesOverOlderMusic) {
    startWithMusic(show({cue(1, "Bed", sound(11)), cue(2, "List", playlist({1}, false, false, 0, 1, 2))},
                        {audioFile(11, "Bed"), audioFile(1, "One")}));
    fire(1);
    fire(2);
    EXPECT_TRUE(hasEntry("Stopped Bed"));
    // The 2 s given last to the playlist is its own fade, and it serves both sides: the older
    // sound goes down over it while the first song comes up.
    EXPECT_EQ(soundOf("Bed.wav")->fades.back(), std::make_pair(0.0, 2.0));
    EXPECT_EQ(soundOf("One.wav")->fades.back(), std::make_pair(1.0, 2.0));
}

TEST_F(EnginePlaylists, SkipFadesOverTheCrossfadeHeldBetweenHalfASecondAndThree) {
    struct Case {
        double crossfade;
        double fade;
    };
    // The crossfade is clamped to 0.5 to 3 s: 10 becomes 3, 0 becomes 0.5 so that a skip never
    // cuts hard, and 1.5 passes unchanged.
    for (const Case c : {Case{10, 3}, Case{0, 0.5}, Case{1.5, 1.5}}) {
        SCOPED_TRACE(c.crossfade);
        media->sounds.clear();
        startWithMusic(show({cue(1, "List", playlist({1, 2}, false, false, c.crossfade))}, songs({{1, "One"}, {2, "Two"}})));
        go();
        time.advance(1);
        perform(EngineCommand::skipTrack());
        ASSERT_EQ(media->sounds.size(), 2u);
        EXPECT_EQ(media->sounds[0]->fades.back(), std::make_pair(0.0, c.fade));
        EXPECT_EQ(media->sounds[1]->fades.back(), std::make_pair(1.0, c.fade));
        EXPECT_TRUE(hasEntry("Skipped to the next song"));

        // On the last song the skip stops the playlist instead.
        const std::size_t before = engine->history().size();
        // Two is the last song and the list doesn't repeat. The history must show only the stop,
        // with no "Skipped" line claiming that another song follows.
        perform(EngineCommand::skipTrack());
        EXPECT_EQ(textsSince(before), std::vector<std::string>{"Stopped List"});
        EXPECT_EQ(runOf("List"), nullptr);
        engine.reset();
    }
}

TEST_F(EnginePlaylists, SkipGoesToSpotifyWhenTheNewestSoundIsNotAPlaylist) {
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song("spotify:track:a"))),
                         cue(2, "List", playlist({1, 2}), Follow::withPrevious),
                         cue(3, "Blip", sound(13, 1, SoundRole::effect)), cue(4, "Hymn", musicSong(song("4471")))},
                        songs({{1, "One"}, {2, "Two"}, {13, "Blip"}})));
    go();
    time.advance(1);
    // The effect is now the newest sound. Before it the playlist was, and a skip would have
    // advanced that; with something else on top, the skip goes to Spotify and leaves the playlist
    // where it is.
    fire(3);
    std::size_t before = music->log.size();
    perform(EngineCommand::skipTrack());
    time.advance(0.1);
    EXPECT_EQ(commandsSince(before), std::vector<std::string>{"spotify next"});
    // The two players are the playlist's first song and the effect.
    EXPECT_EQ(media->sounds.size(), 2u) << "the playlist did not advance";
    EXPECT_EQ(runOf("List")->playlistIndex, 0);

    // With only a song in the Music application, a skip does nothing at all.
    startWithMusic(show({cue(4, "Hymn", musicSong(song("4471")))}));
    fire(4);
    time.advance(1);
    // Counted again after the song has started, so the commands that started it aren't taken for
    // commands sent by the skip.
    before = music->log.size();
    const std::size_t entries = engine->history().size();
    perform(EngineCommand::skipTrack());
    time.advance(0.1);
    EXPECT_EQ(commandsSince(before), std::vector<std::string>{});
    EXPECT_EQ(textsSince(entries), std::vector<std::string>{});
}

TEST_F(EnginePlaylists, ASongStartsAtTheDippedMutedOrPausedStateOfItsRun) {
    startWithMusic(show({cue(1, "List", playlist({1, 2, 3}, false, false, 0, 0.8))},
                        songs({{1, "One"}, {2, "Two"}, {3, "Three"}})));
    perform(EngineCommand::setTalkOver(true));
    go();
    // The song must begin at the dipped level; starting at its normal level and dropping
    // afterwards would be heard over the speaker.
    EXPECT_DOUBLE_EQ(media->sounds.back()->volume(), 0.2);
    // Each state is lifted before the next is set, so the three songs test talk-over, mute and
    // pause one at a time.
    perform(EngineCommand::setTalkOver(false));
    perform(EngineCommand::setMuted(true));
    perform(EngineCommand::skipTrack());
    // The incoming song still gets its fade, but towards 0 because the run is muted. The 0.5 s is
    // the shortest skip fade, as this list has no crossfade.
    EXPECT_EQ(media->sounds.back()->fades.back(), std::make_pair(0.0, 0.5));
    perform(EngineCommand::setMuted(false));
    perform(EngineCommand::pause(runOf("List")->id));
    perform(EngineCommand::skipTrack());
    const auto third = media->sounds.back();
    EXPECT_EQ(third->file, "Three.wav");
    // Skipping while paused changes the song without making a sound: the new player is ready but
    // waits, and resuming the run starts that one, not the song left behind.
    EXPECT_FALSE(third->isPlaying());
    EXPECT_TRUE(runOf("List")->audio->isPaused);
    perform(EngineCommand::resume(runOf("List")->id));
    EXPECT_TRUE(third->isPlaying());
}

TEST_F(EnginePlaylists, AnEditPlansTheOrderAgain) {
    startWithMusic(show({cue(1, "List", playlist({1, 2, 3}, true, true))},
                        songs({{1, "One"}, {2, "Two"}, {3, "Three"}, {4, "Four"}, {5, "Five"}})));
    go();
    const auto run = runOf("List");
    // A copy, because the run's own order is rewritten in place by the edits below.
    const std::vector<UUID> first = run->playlistOrder;
    const UUID playing = first[static_cast<std::size_t>(run->playlistIndex)];

    // New songs come after every song already in the pass, in a shuffled order of their own.
    std::vector<int> grown = {1, 2, 3, 4, 5};
    LiveEngineTestAccess::reorderPlaylist(*engine, run, listOf(grown, true, true));
    ASSERT_EQ(run->playlistOrder.size(), 5u);
    EXPECT_EQ(std::vector<UUID>(run->playlistOrder.begin(), run->playlistOrder.begin() + 3), first);
    // Compared as a set, since the order of the two added songs is random; only their place after
    // the first three is fixed.
    EXPECT_EQ(std::set<UUID>(run->playlistOrder.begin() + 3, run->playlistOrder.end()), (std::set<UUID>{id(4), id(5)}));
    EXPECT_EQ(run->playlistOrder[static_cast<std::size_t>(run->playlistIndex)], playing);

    // Removing the song that plays leaves it playing; the next one is the first of the new order.
    std::vector<int> without;
    for (int n : grown) {
        if (id(n) != playing) {
            without.push_back(n);
        }
    }
    LiveEngineTestAccess::reorderPlaylist(*engine, run, listOf(without, true, true));
    // Moving on adds one to the index, so -1 makes place 0 the next song. Any other value would
    // skip the start of the new order or point at a song that isn't playing.
    EXPECT_EQ(run->playlistIndex, -1);
    EXPECT_TRUE(run->audio->player->isPlaying());
    const UUID nextUp = run->playlistOrder.front();
    perform(EngineCommand::skipTrack());
    EXPECT_EQ(run->playlistOrder[static_cast<std::size_t>(run->playlistIndex)], nextUp);

    // Without shuffle the order is the list as it stands.
    LiveEngineTestAccess::reorderPlaylist(*engine, run, listOf({5, 4, 3}, false, true));
    EXPECT_EQ(run->playlistOrder, (std::vector<UUID>{id(5), id(4), id(3)}));
}

TEST_F(EnginePlaylists, ARepeatingPlaylistEmptiedByAnEditEndsWithItsSong) {
    media->soundSeconds = {{"One.wav", 5}};
    Cue after = cue(2, "After", CueKind(), Follow::afterPrevious);
    startWithMusic(show({cue(1, "List", playlist({1}, false, true)), after}, songs({{1, "One"}})));
    go();
    // An empty list that repeats has nowhere to go round to. The song that is playing is allowed
    // to finish at 5 s, then the run ends as if the list didn't repeat and its follower fires.
    LiveEngineTestAccess::reorderPlaylist(*engine, runOf("List"), listOf({}, false, true));
    time.advance(4.9);
    ASSERT_NE(runOf("List"), nullptr);
    time.advance(0.3);
    EXPECT_EQ(runOf("List"), nullptr);
    EXPECT_TRUE(engine->state().firedCueIDs.contains(id(2)));
    // One player in all: the removed song wasn't started again for a new pass.
    EXPECT_EQ(media->sounds.size(), 1u);
}

TEST_F(EnginePlaylists, ALiveEditOfItsSongsPlaysTheNewOrderNext) {
    startWithMusic(show({cue(1, "List", playlist({1, 2, 3}))}, songs({{1, "One"}, {2, "Two"}, {3, "Three"}})));
    go();
    const auto run = runOf("List");
    ASSERT_EQ(run->playlistOrder[static_cast<std::size_t>(run->playlistIndex)], id(1));
    // The edit comes in through `apply`, the way a changed show reaches the engine, so this also
    // covers the step that notices a changed song list and plans the order again.
    engine->apply(show({cue(1, "List", playlist({1, 3, 2}))}, songs({{1, "One"}, {2, "Two"}, {3, "Three"}})), {id(1)});
    EXPECT_EQ(run->playlistOrder, (std::vector<UUID>{id(1), id(3), id(2)}));
    EXPECT_EQ(run->playlistIndex, 0) << "the song that plays keeps its place";
    perform(EngineCommand::skipTrack());
    EXPECT_EQ(run->playlistOrder[static_cast<std::size_t>(run->playlistIndex)], id(3));
}

TEST_F(EnginePlaylists, APausedSongNeverEndsButAPlayerThatStoppedByItselfEndsItsSongAtOnce) {
    media->soundSeconds = {{"One.wav", 60}, {"Two.wav", 60}};
    startWithMusic(show({cue(1, "List", playlist({1, 2}, false, false, 3))}, songs({{1, "One"}, {2, "Two"}})));
    go();
    time.advance(10);
    perform(EngineCommand::pause(runOf("List")->id));
    // With a 3 s crossfade the next song would be due at 57 s and the end at 60 s. The wait goes
    // far beyond both, so a clock that kept counting during the pause would be caught.
    time.advance(120);
    EXPECT_EQ(media->sounds.size(), 1u) << "no crossfade and no end while paused";
    ASSERT_NE(runOf("List"), nullptr);

    perform(EngineCommand::resume(runOf("List")->id));
    time.advance(1);
    // Pausing the player directly bypasses the engine, so the run isn't marked as paused. That
    // mark is what tells a held song from one that has died and must be replaced.
    media->sounds[0]->pause(); // the player stopped by itself, long before its end
    time.advance(0.2);
    ASSERT_EQ(media->sounds.size(), 2u);
    EXPECT_TRUE(media->sounds[1]->fades.empty()) << "the next song starts at once, without a fade";
    EXPECT_EQ(media->sounds[1]->volume(), 1);
    EXPECT_TRUE(media->sounds[1]->isPlaying());
}

TEST_F(EnginePlaylists, AnOutgoingSongFadesOnWithItsRunsStopOrPanicAfterItsOwnFadeWasDue) {
    struct Case {
        const char* what;
        EngineCommand command;
        double stoppedBy; // seconds after the command
    };
    // The crossfade starts 27 s in; the outgoing song's own stop would be due 30.1 s in.
    const Case cases[] = {{"a clear of the music fading over 10 s", EngineCommand::clear(QRVNLiveModel::ClearTarget::music, 10), 10.1},
                          {"a panic fading over 2 s", EngineCommand::panic(), 2.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        media->sounds.clear();
        media->soundSeconds = {{"One.wav", 30}, {"Two.wav", 60}};
        startWithMusic(show({cue(1, "List", playlist({1, 2}, false, false, 3))}, songs({{1, "One"}, {2, "Two"}})));
        const double fired = music->seconds();
        go();
        // By now the outgoing song is 2.5 s into its crossfade and 0.6 s from its own stop, so the
        // command arrives while that stop is still pending.
        advanceTo(fired + 29.5);
        ASSERT_EQ(media->sounds.size(), 2u);
        const auto one = media->sounds[0];
        ASSERT_FALSE(one->stopped);
        perform(c.command);
        // For the clear this is 39.4 s and for the panic 31.4 s, both later than 30.1. The song
        // can only still be sounding if the command's longer fade replaced the stop already
        // planned, which would have cut it off midway.
        advanceTo(fired + 29.5 + c.stoppedBy - 0.2);
        EXPECT_FALSE(one->stopped) << "it fades with the command";
        advanceTo(fired + 29.5 + c.stoppedBy + 0.1);
        EXPECT_TRUE(one->stopped);
        engine.reset();
    }
}
