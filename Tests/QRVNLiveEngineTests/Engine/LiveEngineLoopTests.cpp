/*
 * Checks loops that cross from one copy of a sound or video into the next instead of jumping back.
 * The first copy plays without looping by itself. Shortly before its out point a keeper in the
 * engine prepares a second copy at the in point, fades the two across each other and lets the old
 * one go. The tests move a simulated clock to either side of that moment and count the copies
 * made. Pausing, stopping, editing the show and handing off the sound must each be respected by
 * the keeper.
 */
#include "EngineFixture.hpp"

#include <gmock/gmock.h>

using namespace EngineFixture;
using QRVNLiveModel::AudioCue;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::VideoCue;

namespace {

CueKind crossfadedVideo(int item, double inPoint = 0) {
    VideoCue video(id(item), LayerKind::media, inPoint, std::nullopt, true, false, 0, 0, 1, std::nullopt);
    video.crossfadesLoop = true;
    return CueKind::video(video);
}

// The level is 0.5, so a new copy has to fade up to 0.5 and not to 1.
CueKind crossfadedSound(int item, double inPoint = 0) {
    AudioCue audio(id(item), inPoint, std::nullopt, 0, 0, 0.5, true, QRVNLiveModel::AudioBus::house,
                   QRVNLiveModel::SoundRole::effect);
    audio.crossfadesLoop = true;
    return CueKind::audio(audio);
}

} // namespace

class EngineLoops : public Engine {
protected:
    // May be called several times in one test, so it first drops the engine and whatever an
    // earlier call left. It does not touch soundSeconds: a test that needs a certain sound length
    // sets it before this call.
    void startLoop(CueKind kind, double videoSeconds = 10) {
        engine.reset();
        media->videos.clear();
        media->sounds.clear();
        std::filesystem::remove_all(folder / "Test.quorvane");
        media->videoSeconds = videoSeconds;
        start(show({cue(1, "Loop", std::move(kind))},
                   {file(70, MediaKind::video, "Video/loop.mp4"), file(71, MediaKind::audio, "Audio/loop.wav")}));
        go();
    }
    QRVNShowStage::VisualStack::Entry shown() const { return engine->stack().allEntries().back().entry; }
};

// The crossfades of 2, 0.5 and 0.3 s fit a quarter of the length held between 0.3 and 2 s. For 10
// s the second copy is due at 8 s, so the clock stops at 7.99 and then at 8.01.
TEST_F(EngineLoops, TheNextVideoCopyDissolvesInACrossfadeBeforeTheOutPoint) {
    const struct {
        double length;
        double crossfade;
    } cases[] = {{10, 2.0}, {2, 0.5}, {1, 0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        startLoop(crossfadedVideo(70), c.length);
        const auto first = media->videos.at(0);
        EXPECT_FALSE(first->loops());
        advance(c.length - c.crossfade - 0.01);
        EXPECT_EQ(media->videos.size(), 1u);
        advance(0.02);
        ASSERT_EQ(media->videos.size(), 2u);
        const auto second = media->videos.at(1);
        EXPECT_EQ(*shown().content.ifVideo(), second->id());
        EXPECT_EQ(shown().dissolveSeconds, c.crossfade);
        EXPECT_EQ(runOf("Loop")->video, second);
        EXPECT_EQ(second->volume(), 0) << "the new copy's sound ramps in";
        advance(c.crossfade);
        EXPECT_DOUBLE_EQ(second->volume(), 1);
        EXPECT_DOUBLE_EQ(first->volume(), 0);
        EXPECT_TRUE(engine->surfaces().contains(first->id()));
        // The old surface outlives the dissolve by a moment and is gone about 0.3 s later, so the
        // picture is not taken away while it still shows.
        advance(0.31);
        EXPECT_FALSE(engine->surfaces().contains(first->id())) << "the old copy lets go after the dissolve";
        EXPECT_GE(first->pauses, 1);
        EXPECT_EQ(runningNames(), (std::vector<std::string>{"Loop"}));
    }
}

// From 5 to 20 s leaves 15 s of play. With a crossfade of 2 s the next copy is due at 13 s, and it
// must seek to 5 as well.
TEST_F(EngineLoops, EveryVideoCopyStartsAtTheInPoint) {
    startLoop(crossfadedVideo(70, 5), 20);
    EXPECT_EQ(engine->state().running.at(0).duration, 15);
    advance(13.01);
    ASSERT_EQ(media->videos.size(), 2u);
    EXPECT_EQ(media->videos.at(1)->seeks, std::vector<double>{5});
}

// Media this short gets no second copy. The two kinds then end differently: the video's run stays,
// while the sound's run finishes.
TEST_F(EngineLoops, MediaOfSixTenthsOfASecondOrLessDoesNotLoop) {
    startLoop(crossfadedVideo(70), 0.6);
    advance(5);
    EXPECT_EQ(media->videos.size(), 1u);
    EXPECT_EQ(runningNames(), (std::vector<std::string>{"Loop"})) << "the video holds its last frame";

    media->soundSeconds["loop.wav"] = 0.6;
    startLoop(crossfadedSound(71));
    advance(5);
    EXPECT_EQ(media->sounds.size(), 1u);
    EXPECT_TRUE(runningNames().empty()) << "the sound played once and its run ended";
}

// A file of 20 s entered at 5 plays for 15 s, so the crossover begins at 13 s. The old player
// moves to the run's audioTails while it fades for 2 s, then is stopped and removed.
TEST_F(EngineLoops, TheNextSoundCopyCrossesOverAndTheOldOneStopsAfterItsFade) {
    media->soundSeconds["loop.wav"] = 20;
    startLoop(crossfadedSound(71, 5));
    const auto first = media->sounds.at(0);
    EXPECT_EQ(first->numberOfLoops(), 0) << "the keeper loops it, not the player";
    advance(12.9);
    EXPECT_EQ(media->sounds.size(), 1u);
    advance(0.2);
    ASSERT_EQ(media->sounds.size(), 2u);
    const auto second = media->sounds.at(1);
    // The clock is about 0.1 s past the crossover, so the new copy is that far beyond its in point
    // of 5.
    EXPECT_NEAR(second->currentTime(), 5.1, 0.11);
    EXPECT_EQ(second->fades.back(), (std::pair<double, double>(0.5, 2.0)));
    EXPECT_EQ(first->fades.back(), (std::pair<double, double>(0, 2.0)));
    EXPECT_EQ(runOf("Loop")->audioTails.size(), 1u);
    advance(2.1);
    EXPECT_TRUE(first->stopped);
    EXPECT_TRUE(runOf("Loop")->audioTails.empty());
    advance(13);
    EXPECT_EQ(media->sounds.size(), 3u) << "and again at the next loop point";
}

// The loop point is 18 s of play. After 12 s and a pause of 10 s the clock is past it but the
// sound is not: 5.5 s more make 17.5, and another 0.9 make 18.4.
TEST_F(EngineLoops, APauseBeforeTheLoopPointDelaysTheCrossfade) {
    media->soundSeconds["loop.wav"] = 20;
    startLoop(crossfadedSound(71));
    advance(12);
    perform(EngineCommand::pause(runOf("Loop")->id));
    advance(10);
    EXPECT_EQ(media->sounds.size(), 1u);
    perform(EngineCommand::resume(runOf("Loop")->id));
    advance(5.5);
    EXPECT_EQ(media->sounds.size(), 1u);
    advance(0.9);
    EXPECT_EQ(media->sounds.size(), 2u) << "the same copy's next loop point, counted in play time";
}

TEST_F(EngineLoops, ACopyPreparedForARunThatEndedMeanwhileIsReleasedAtOnce) {
    startLoop(crossfadedVideo(70), 10);
    // Switched on after the first copy has started, so only the second one is left waiting in its
    // preparation.
    media->hangVideos = true;
    advance(8.01);
    ASSERT_EQ(media->videos.size(), 2u);
    const auto unused = media->videos.at(1);
    perform(EngineCommand::stop(runOf("Loop")->id));
    QRVNLiveEngine::VideoSurfaceInfo info;
    info.durationSeconds = 10;
    // The preparation completes after the run was stopped. The engine must release the copy and
    // not play it, as no run is left to own it.
    unused->pendingPrepare(info);
    time.runUntilIdle();
    EXPECT_EQ(unused->pauses, 1);
    EXPECT_FALSE(engine->surfaces().contains(unused->id()));
    EXPECT_FALSE(unused->isPlaying());
}

TEST_F(EngineLoops, TurningTheCrossfadeOffEndsTheKeeper) {
    startLoop(crossfadedVideo(70), 10);
    QRVNLiveModel::Show edited = engine->show();
    VideoCue plain(id(70), LayerKind::media, 0, std::nullopt, true, false, 0, 0, 1, std::nullopt);
    edited.sections.edit(0).cues.edit(0).kind = CueKind::video(plain);
    engine->apply(edited, {});
    // Goes well past the 8 s at which the keeper would have made its next copy.
    advance(20);
    EXPECT_EQ(media->videos.size(), 1u);
    EXPECT_TRUE(media->videos.at(0)->loops()) << "the surface loops by itself again";
}

TEST_F(EngineLoops, AVideoWhoseSoundWasHandedOffKeepsItsNewCopiesSilent) {
    startLoop(crossfadedVideo(70), 10);
    // Set by hand, in place of a newer sound taking over. The 2.5 s at the end outlast the
    // crossfade of 2 s, by which time a copy with sound would be at full level.
    runOf("Loop")->soundHandedOff = true;
    advance(8.01);
    ASSERT_EQ(media->videos.size(), 2u);
    advance(2.5);
    EXPECT_EQ(media->videos.at(1)->volume(), 0);
}

// The in point of 25 is moved to 0.05 s before the end of the 20 s file, so the player still has
// something to play.
TEST_F(EngineLoops, ASoundInPointBeyondTheFileIsHeldJustBeforeItsEnd) {
    media->soundSeconds["loop.wav"] = 20;
    startLoop(crossfadedSound(71, 25));
    ASSERT_EQ(media->sounds.size(), 1u);
    EXPECT_NEAR(media->sounds.at(0)->currentTime(), 19.95, 1e-9);
}
