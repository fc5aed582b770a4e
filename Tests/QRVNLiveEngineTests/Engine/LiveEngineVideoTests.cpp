#include "EngineFixture.hpp"

#include <gmock/gmock.h>

#include <limits>

using namespace EngineFixture;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::VideoCue;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// Neither loops nor holds its last frame, and has no fade-out; tests that need these set them on
// the returned cue.
VideoCue clip(int item, double inPoint = 0, std::optional<double> outPoint = std::nullopt, double fadeIn = 0,
              double level = 1) {
    return VideoCue(id(item), LayerKind::media, inPoint, outPoint, false, false, fadeIn, 0, level, std::nullopt);
}

} // namespace

class EngineVideo : public Engine {
protected:
    // Starts afresh, so a table's cases each get a new engine.
    void startWith(std::vector<Cue> cues) {
        // The engine goes before the surfaces and the package folder it was using. The folder must
        // go too, because every case creates its package under the same name.
        engine.reset();
        media->videos.clear();
        std::filesystem::remove_all(folder / "Test.quorvane");
        start(show(std::move(cues), {file(70, MediaKind::video, "Video/clip.mp4", "Clip")}));
    }
    // Surfaces are numbered in the order the factory made them; at() throws if there is none at
    // that index.
    std::shared_ptr<EngineStandIns::ClockVideo> surface(std::size_t index = 0) const { return media->videos.at(index); }
    // Looks in the picture stack and not in the engine's surfaces, because a surface is registered
    // before it is shown and may outlive its picture.
    bool shows(const std::shared_ptr<EngineStandIns::ClockVideo>& video) const {
        for (const auto& placed : engine->stack().allEntries()) {
            // ifVideo() gives null for content that is not a video, so the pointer is tested
            // before the ids are compared.
            if (const UUID* shown = placed.entry.content.ifVideo(); shown && *shown == video->id()) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(EngineVideo, TheInPointIsSoughtBeforeAnythingIsShownAndTheDurationIsOutLessIn) {
    const struct {
        double inPoint;
        std::optional<double> outPoint;
        std::vector<double> seeks;
        double duration;
    } cases[] = {
        {0, std::nullopt, {}, 30},
        {12, std::nullopt, {12}, 18},
        {12, 20, {12}, 8},
        {12, 5, {12}, -7}, // an out point before the in point is kept as it is
    };
    for (const auto& c : cases) {
        startWith({cue(1, "Clip", CueKind::video(clip(70, c.inPoint, c.outPoint)))});
        // Cleared after the show has started, so that the single surface counted below is the one
        // made by go().
        media->videos.clear();
        go();
        ASSERT_EQ(media->videos.size(), 1u);
        EXPECT_EQ(surface()->seeks, c.seeks) << c.inPoint;
        EXPECT_EQ(engine->state().running.at(0).duration, c.duration) << c.inPoint;
        EXPECT_TRUE(shows(surface()));
        EXPECT_TRUE(surface()->isPlaying());
    }
}

TEST_F(EngineVideo, NothingIsShownOrHeardUntilTheFileIsReady) {
    // Preparation now stays open until a test answers it, which holds the cue in the state before
    // the file is ready.
    media->hangVideos = true;
    startWith({cue(1, "Clip", CueKind::video(clip(70)))});
    go();
    EXPECT_FALSE(shows(surface()));
    EXPECT_FALSE(surface()->isPlaying());
    EXPECT_FALSE(engine->state().running.at(0).duration);
    EXPECT_TRUE(engine->surfaces().contains(surface()->id())) << "registered at once, so outputs can attach";
}

TEST_F(EngineVideo, StartLevelIsTheCueLevelTimesTheHouseLevelOrSilenceWithAFadeIn) {
    const struct {
        double fadeIn;
        double master;
        bool muted;
        double startVolume;
        double endVolume;
    } cases[] = {
        {0, 0.5, false, 0.4, 0.4},
        {0, 1, true, 0, 0},
        {1, 0.5, false, 0, 0.4},
        {1, 1, true, 0, 0},
    };
    // The cue's level is 0.8, so a house level of 0.5 gives 0.4, and muting gives 0. With a
    // fade-in the surface starts silent and reaches the same level in the end.
    for (const auto& c : cases) {
        startWith({cue(1, "Clip", CueKind::video(clip(70, 0, std::nullopt, c.fadeIn, 0.8)))});
        media->videos.clear();
        perform(EngineCommand::setMasterLevel(c.master));
        perform(EngineCommand::setMuted(c.muted));
        go();
        EXPECT_DOUBLE_EQ(surface()->volume(), c.startVolume) << c.fadeIn << " " << c.master << " " << c.muted;
        EXPECT_EQ(engine->stack().allEntries().at(0).entry.dissolveSeconds, c.fadeIn) << "the picture dissolves in alike";
        // Longer than the 1 s fade, so the ramp has taken its last step.
        advance(1.1);
        EXPECT_NEAR(surface()->volume(), c.endVolume, 1e-9) << c.fadeIn << " " << c.master << " " << c.muted;
    }
}

TEST_F(EngineVideo, LoopingWithCrossfadeLeavesTheSurfaceToTheKeeperAndPlainLoopingNeverEnds) {
    VideoCue crossfaded = clip(70);
    crossfaded.loops = true;
    crossfaded.crossfadesLoop = true;
    VideoCue plain = clip(70);
    plain.loops = true;
    startWith({cue(1, "Crossfaded", CueKind::video(crossfaded)), cue(2, "Plain", CueKind::video(plain))});
    go();
    // The surface must not loop by itself here, or it would jump back to the start instead of
    // crossfading.
    EXPECT_FALSE(surface(0)->loops());
    advance(0.3);
    go();
    EXPECT_TRUE(surface(1)->loops());
    // Even if the surface reports an end, the run of a plainly looping cue has to go on.
    surface(1)->onEnd();
    time.runUntilIdle();
    EXPECT_TRUE(runOf("Plain")) << "a looping video has no end";
}

TEST_F(EngineVideo, AVideoHoldingItsLastFrameFinishesWithItsFadeKeepsThePictureAndFiresItsFollower) {
    VideoCue held = clip(70);
    held.holdLastFrame = true;
    held.fadeOut = 1.5;
    // The show lists only file 70, so the follower's image has no file; what counts is that the
    // follower is fired.
    startWith({cue(1, "Clip", CueKind::video(held)), cue(2, "After", image(71), Follow::afterPrevious)});
    go();
    const auto clipSurface = surface();
    clipSurface->onEnd();
    time.runUntilIdle();
    EXPECT_THAT(fired(), Contains("2 · After"));
    EXPECT_FALSE(runOf("Clip"));
    EXPECT_TRUE(shows(clipSurface)) << "the last frame stays";
    // Past the 1.5 s fade-out and the 0.2 s after which a surface is otherwise released.
    advance(2);
    EXPECT_TRUE(engine->surfaces().contains(clipSurface->id())) << "kept while its frame is shown";
}

TEST_F(EngineVideo, AVideoThatEndsClearsItsPictureWithItsFadeOutAndReleasesTheSurfaceAfterwards) {
    VideoCue ending = clip(70);
    ending.fadeOut = 1;
    startWith({cue(1, "Clip", CueKind::video(ending))});
    go();
    const auto clipSurface = surface();
    clipSurface->onEnd();
    time.runUntilIdle();
    EXPECT_TRUE(runningNames().empty());
    // The dissolve ends at 1 s and the release is due at 1.2 s, so the surface is still there at
    // 1.1 s and gone at 1.25 s.
    advance(1.1);
    EXPECT_TRUE(engine->surfaces().contains(clipSurface->id()));
    advance(0.15);
    EXPECT_FALSE(engine->surfaces().contains(clipSurface->id())) << "released 0.2 s after its dissolve";
}

TEST_F(EngineVideo, AFailedPreparationIsReportedUnlessTheRunWasStoppedFirst) {
    media->hangVideos = true;
    startWith({cue(1, "Clip", CueKind::video(clip(70))), cue(2, "Again", CueKind::video(clip(70)))});
    go();
    const auto failing = surface(0);
    // Answers the held preparation with an error, as a file that never became ready would.
    failing->pendingPrepare(QRVNLiveEngine::VideoSurfaceError::notReadyInTime());
    time.runUntilIdle();
    EXPECT_THAT(texts(), Contains(::testing::StartsWith("Clip didn't play — ")));
    EXPECT_TRUE(runningNames().empty());

    advance(0.3);
    go();
    const auto stopped = surface(1);
    perform(EngineCommand::stop(runOf("Again")->id));
    // Counted after the stop, whose own entry must not be taken for one from the late failure.
    const auto entries = engine->history().size();
    stopped->pendingPrepare(QRVNLiveEngine::VideoSurfaceError::notReadyInTime());
    time.runUntilIdle();
    EXPECT_EQ(engine->history().size(), entries) << "a stopped run's late failure writes nothing";
}

TEST_F(EngineVideo, VideoRampsStepEvery33MillisecondsThirtyTimesASecond) {
    const struct {
        double seconds;
        int steps;
    } cases[] = {{1, 30}, {0.5, 15}, {0.02, 1}};
    for (const auto& c : cases) {
        startWith({cue(1, "Clip", CueKind::video(clip(70, 0, std::nullopt, c.seconds, 1)))});
        media->videos.clear();
        go();
        const auto clipSurface = surface();
        // The last step is left to the checks below, which want the exact final level and the ramp
        // gone.
        for (int step = 1; step < c.steps; ++step) {
            advance(0.033);
            EXPECT_NEAR(clipSurface->volume(), static_cast<double>(step) / c.steps, 1e-9) << c.seconds << " step " << step;
        }
        EXPECT_TRUE(engine->isRampingVideo(clipSurface->id()));
        advance(0.033);
        EXPECT_DOUBLE_EQ(clipSurface->volume(), 1) << c.seconds;
        EXPECT_FALSE(engine->isRampingVideo(clipSurface->id())) << "a finished ramp leaves its entries";
    }
}

TEST_F(EngineVideo, ANewerRampTakesOverFromWhereTheOlderOneStood) {
    VideoCue slow = clip(70, 0, std::nullopt, 1, 1);
    startWith({cue(1, "Clip", CueKind::video(slow))});
    go();
    const auto clipSurface = surface();
    // 15 of the 30 steps, so the level stands at half.
    advance(0.033 * 15);
    ASSERT_NEAR(clipSurface->volume(), 0.5, 1e-9);
    // The stop ramps to 0 over its 0.5 s fade from the level reached.
    perform(EngineCommand::stop(runOf("Clip")->id));
    // The stop's 0.5 s make 15 steps from 0.5 to 0, each 0.5 / 15. The first leaves about 0.467; a
    // ramp that began again from the cue's full level would be higher.
    advance(0.033);
    EXPECT_NEAR(clipSurface->volume(), 0.5 - 0.5 / 15, 1e-9);
    advance(0.033 * 14);
    EXPECT_DOUBLE_EQ(clipSurface->volume(), 0);
}

// A show never holds a fade that is not finite; a huge one is held to 10⁷ s before it is
// counted in steps.
TEST_F(EngineVideo, HugeFadeTimesAreHeldBeforeTheyBecomeAStepCount) {
    // 10⁷ s at 30 steps a second make 3e8 steps, so the first raises the volume by 1 / 3e8.
    const struct {
        double fadeIn;
        double firstStepVolume;
    } cases[] = {
        {1e300, 1.0 / 3e8},
        {std::numeric_limits<double>::max(), 1.0 / 3e8},
        {2e7, 1.0 / 3e8},
    };
    for (const auto& c : cases) {
        VideoCue video = clip(70);
        video.fadeIn = c.fadeIn;
        startWith({cue(1, "Clip", CueKind::video(video))});
        go();
        advance(0.033);
        // The tolerance has to be this small: without the limit, 2e7 s would give 1 / 6e8, only
        // about 1.7e-9 away.
        EXPECT_NEAR(surface()->volume(), c.firstStepVolume, 1e-12) << c.fadeIn;
    }
}
