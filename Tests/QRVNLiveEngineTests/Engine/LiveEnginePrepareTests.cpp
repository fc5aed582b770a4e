#include "EngineFixture.hpp"

using namespace EngineFixture;
using QRVNLiveModel::EngineCommand;

namespace {

// The 0.8 comes back as the player's volume after GO. The in point is a parameter because each
// test recognises a player by the position it was seeked to.
QRVNLiveModel::VideoCue preparedClip(double inPoint = 0) {
    return QRVNLiveModel::VideoCue(id(70), LayerKind::media, inPoint, std::nullopt, false, false, 0, 0, 0.8,
                                   std::nullopt);
}

// Uses the sound file with id 71. Its 0.5 is the volume expected on the prepared player after GO.
QRVNLiveModel::AudioCue preparedSound(double inPoint = 0) {
    return QRVNLiveModel::AudioCue(id(71), inPoint, std::nullopt, 0, 0, 0.5, false, QRVNLiveModel::AudioBus::house,
                                   QRVNLiveModel::SoundRole::effect);
}

} // namespace

class EnginePrepare : public Engine {
protected:
    // The flag has to be set before the show starts, because the first cue is Next from then on
    // and is prepared in the idle run below. Both files are in the show whatever the cues use, so
    // a test can pass clips, sounds or a mix.
    void startPrepared(std::vector<Cue> cues) {
        media->ahead = true;
        start(show(std::move(cues), {file(70, MediaKind::video, "Video/clip.mp4", "Clip"),
                                     file(71, MediaKind::audio, "Audio/sound.wav", "Sound")}));
        time.runUntilIdle();
    }
    // Looks at what is placed on the stack, which is a later stage than surfaces(): a player that
    // is still opening can be held by the engine without being shown.
    bool showsVideo(const UUID& surfaceID) const {
        return std::ranges::any_of(engine->stack().allEntries(), [&](const auto& placed) {
            const UUID* shown = placed.entry.content.ifVideo();
            return shown && *shown == surfaceID;
        });
    }
};

TEST_F(EnginePrepare, GOOfAPreparedCueUsesItsPlayerAndStartsItAtOnceJustAsAnUnpreparedOne) {
    // The same cue prepared and not: what GO leads to is the same; prepared, it is there at once.
    for (const bool ahead : {false, true}) {
        engine.reset();
        // Players from the earlier pass would spoil the counts below, where at(0) has to be this
        // pass's player.
        media->videos.clear();
        std::filesystem::remove_all(folder / "Test.quorvane");
        media->ahead = ahead;
        start(show({cue(1, "Clip", CueKind::video(preparedClip(12))), cue(2, "After")},
                   {file(70, MediaKind::video, "Video/clip.mp4", "Clip")}));
        time.runUntilIdle();
        ASSERT_EQ(media->videos.size(), ahead ? 1u : 0u) << ahead;
        if (ahead) {
            EXPECT_EQ(media->videos.at(0)->seeks, std::vector<double>{12}) << "primed at the in point";
            EXPECT_FALSE(media->videos.at(0)->isPlaying());
            EXPECT_FALSE(engine->surfaces().contains(media->videos.at(0)->id())) << "not on any output before GO";
        }
        engine->perform(EngineCommand::go());
        // Unprepared, the file is looked up off the main thread first and its player made then.
        ASSERT_EQ(media->videos.size(), ahead ? 1u : 0u) << ahead;
        // The left operand guards the call: in the unprepared pass the list is still empty here,
        // and at(0) would throw.
        EXPECT_EQ(ahead && showsVideo(media->videos.at(0)->id()), ahead) << "shown in the GO itself only when prepared";
        time.runUntilIdle();
        ASSERT_EQ(media->videos.size(), 1u) << ahead;
        const auto video = media->videos.at(0);
        EXPECT_TRUE(showsVideo(video->id())) << ahead;
        EXPECT_TRUE(video->isPlaying()) << ahead;
        // Exactly one seek in both passes, so GO doesn't seek a primed player a second time.
        EXPECT_EQ(video->seeks, std::vector<double>{12}) << ahead;
        EXPECT_DOUBLE_EQ(video->volume(), 0.8) << ahead;
        // Time before the in point isn't counted: 12 skipped and 18 left make a file of 30 s.
        EXPECT_EQ(engine->state().running.at(0).duration, 18) << ahead;
        EXPECT_TRUE(engine->surfaces().contains(video->id())) << ahead;
    }
}

TEST_F(EnginePrepare, APreparedSoundIsCuedAtItsInPointAndGOPlaysThatPlayer) {
    startPrepared({cue(1, "Sound", CueKind::audio(preparedSound(2.5)))});
    ASSERT_EQ(media->sounds.size(), 1u);
    const auto sound = media->sounds.at(0);
    EXPECT_TRUE(sound->prepared);
    EXPECT_DOUBLE_EQ(sound->currentTime(), 2.5);
    EXPECT_EQ(sound->loopIn, 2.5);
    EXPECT_FALSE(sound->isPlaying());
    go();
    EXPECT_EQ(media->sounds.size(), 1u) << "no second player";
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_DOUBLE_EQ(sound->volume(), 0.5);
    // GO uses the preparation up, and with no cue after this one nothing else is prepared in its
    // place.
    EXPECT_EQ(engine->prepared(id(1)), nullptr);
}

TEST_F(EnginePrepare, APreparationThatNoLongerFitsIsLetGoAndGOMakesAFreshPlayer) {
    const struct {
        const char* name;
        std::function<void()> change;
        std::size_t videosAtGO; // players made by the time GO has played the clip
    } cases[] = {
        {"Next moved away and back", [this] {
             // Moving Next away drops the first player, and moving it back prepares a second one
             // before GO. The in point is still 12, so only the count tells the players apart.
             perform(EngineCommand::setNext(id(2)));
             perform(EngineCommand::setNext(id(1)));
         }, 2},
        {"in point edited", [this] {
             engine->apply(show({cue(1, "Clip", CueKind::video(preparedClip(4))), cue(2, "After")},
                                     {file(70, MediaKind::video, "Video/clip.mp4", "Clip")}), {});
             time.runUntilIdle();
         }, 2},
        {"edited after the last turn, just before GO", [this] {
             // No idle run follows the edit here, unlike the case above. GO itself meets a player
             // primed at 12 for a cue that now starts at 4 and has to turn it down.
             engine->apply(show({cue(1, "Clip", CueKind::video(preparedClip(4))), cue(2, "After")},
                                     {file(70, MediaKind::video, "Video/clip.mp4", "Clip")}), {});
         }, 2},
    };
    for (const auto& c : cases) {
        engine.reset();
        media->videos.clear();
        std::filesystem::remove_all(folder / "Test.quorvane");
        startPrepared({cue(1, "Clip", CueKind::video(preparedClip(12))), cue(2, "After")});
        ASSERT_EQ(media->videos.size(), 1u) << c.name;
        const auto first = media->videos.at(0);
        c.change();
        go();
        ASSERT_EQ(media->videos.size(), c.videosAtGO) << c.name;
        const auto played = media->videos.back();
        EXPECT_FALSE(first->isPlaying()) << c.name;
        EXPECT_FALSE(engine->surfaces().contains(first->id())) << c.name;
        EXPECT_TRUE(showsVideo(played->id())) << c.name;
        // Reads the expected position from the show as it stands now: 12 after Next was moved, 4
        // after either edit.
        EXPECT_EQ(played->seeks.back(), engine->show().cue(id(1))->kind.get<CueKind::Case::video>()->inPoint) << c.name;
    }
}

TEST_F(EnginePrepare, ACueNotReadyByGOPlaysOnceItsFileIsReadyOnThePlayerAlreadyOpening) {
    // Keeps the player's prepare call unanswered, so GO arrives while the file is still opening.
    media->hangVideos = true;
    startPrepared({cue(1, "Clip", CueKind::video(preparedClip()))});
    ASSERT_EQ(media->videos.size(), 1u);
    const auto video = media->videos.at(0);
    go();
    EXPECT_EQ(media->videos.size(), 1u) << "the opening player is kept";
    EXPECT_FALSE(showsVideo(video->id()));
    QRVNLiveEngine::VideoSurfaceInfo info;
    info.durationSeconds = 30;
    ASSERT_TRUE(video->pendingPrepare);
    // Answers the held call by hand. Only then does the picture reach the stack, with no further
    // command.
    video->pendingPrepare(info); // the GO's own wait
    time.runUntilIdle();
    EXPECT_TRUE(showsVideo(video->id()));
    EXPECT_TRUE(video->isPlaying());
}

TEST_F(EnginePrepare, TheSelectedCueAndTheCuesStartingWithTheNextOneArePreparedToo) {
    // Cue 2 starts together with cue 1, which is Next, so it is prepared as well. Cue 4 is neither
    // Next nor tied to it and stays unprepared until it is selected.
    startPrepared({cue(1, "Intro"), cue(2, "Clip", CueKind::video(preparedClip()), Follow::withPrevious),
                   cue(3, "Later"), cue(4, "Sound", CueKind::audio(preparedSound()))});
    EXPECT_NE(engine->prepared(id(2)), nullptr) << "starts with the Next cue";
    EXPECT_EQ(engine->prepared(id(4)), nullptr);
    engine->setSelectedCue(id(4));
    time.runUntilIdle();
    ASSERT_NE(engine->prepared(id(4)), nullptr);
    EXPECT_EQ(media->sounds.size(), 1u);
    perform(EngineCommand::fire(id(4)));
    ASSERT_TRUE(runOf("Sound"));
    EXPECT_EQ(runOf("Sound")->audio->player, media->sounds.at(0)) << "GO CUE played the prepared player";
    EXPECT_TRUE(media->sounds.at(0)->isPlaying());
    ASSERT_NE(engine->prepared(id(4)), nullptr) << "still selected: prepared again for another GO CUE";
    // The first player belongs to the run now playing, so the second one in the list is the new
    // preparation, which clearing the selection stops.
    EXPECT_EQ(media->sounds.size(), 2u);
    engine->setSelectedCue(std::nullopt);
    time.runUntilIdle();
    EXPECT_EQ(engine->prepared(id(4)), nullptr);
    EXPECT_TRUE(media->sounds.at(1)->stopped) << "let go";
}
