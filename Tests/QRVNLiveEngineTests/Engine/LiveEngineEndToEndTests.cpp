/*
 * Runs the engine together with real rendering, page decoding and video frame grabbing, and judges
 * the resulting pixels and cache. The scene given to the recording outputs is drawn by a renderer
 * on the test's clock, and standby pictures come from a clip that ffmpeg makes on the spot.
 * Decoding has to be drained, or the clock polled, before a result can be read.
 */
#include "EngineFixture.hpp"
#include "QRVNLiveEngineTests/MediaFixtures.hpp"

#include "QRVNLiveEngine/Playback/FrameGrabber.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"

#include <gmock/gmock.h>

#include <thread>

using namespace EngineFixture;
using QRVNLiveModel::EngineCommand;

namespace {

// Frame N of a 10 fps clip shows r = 16 + 32·(N mod 8), g = 16 + 32·(⌊N/8⌋ mod 8), b = 16 + 32·⌊N/64⌋.
std::filesystem::path numberedClip(const std::filesystem::path& folder) {
    const auto clip = folder / "numbered.mp4";
    // The 13 s at 10 fps give frames 0 to 129. Key frames are at most 30 frames apart, so a grab
    // has to land on the exact frame and not just on a key frame nearby.
    const int status = QRVNLiveEngineTests::runProgram(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "color=c=black:s=160x120:r=10:d=13,format=rgb24,"
                   "geq=r='16+32*mod(N\\,8)':g='16+32*mod(floor(N/8)\\,8)':b='16+32*floor(N/64)'",
                   "-c:v", "libx264", "-preset", "veryfast", "-crf", "8", "-g", "30", "-pix_fmt", "yuv420p", clip.string()},
        120000);
    EXPECT_EQ(status, 0);
    return clip;
}

// Reads the number back from the colour. Rounding to the nearest step of 32 absorbs the small
// shifts of lossy video: a red of 170 gives 4.8 and so 5. Frame 125 is blue 1, green 7, red 5: 64
// + 56 + 5.
int frameNumber(const QImage& image) {
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    const auto digit = [](int value) { return static_cast<int>(std::lround((value - 16) / 32.0)); };
    return digit(centre.blue()) * 64 + digit(centre.green()) * 8 + digit(centre.red());
}

} // namespace

using EngineEndToEnd = Engine;

TEST_F(EngineEndToEnd, GoOfASlidesCuePutsThePageOnTheRenderedAudiencePicture) {
    // The cue's slide index counts from 0 and pageColour from 1, so index 1 is expected in colour
    // 2.
    start(show({cue(1, "Deck", slides(60, 1))}, {deck(60, "Talk", 3)}));
    go();
    // The scene the outputs were given, drawn by the real renderer on the same clock.
    QRVNShowStage::SceneRenderer renderer(time.monotonicClock());
    renderer.apply(outputs->last.scene, {});
    advance(1);
    const QImage picture = renderer.renderImage(QSize(320, 180));
    EXPECT_EQ(picture.pixelColor(160, 90), pageColour(2)) << "the second page, in green";
    // A corner pixel as well as the centre shows that the page fills the picture.
    EXPECT_EQ(picture.pixelColor(5, 5), pageColour(2));

    perform(EngineCommand::nextSlide());
    // The renderer knows only the scene it was last given, so the new one must be applied before
    // drawing.
    renderer.apply(outputs->last.scene, {});
    advance(1);
    EXPECT_EQ(renderer.renderImage(QSize(320, 180)).pixelColor(160, 90), pageColour(3));
}

TEST_F(EngineEndToEnd, TheNextCuesOpeningPageIsDecodedAhead) {
    // Index 2 is the last of three pages. It has a single neighbour, which is why GO adds just one
    // image to the cache.
    start(show({cue(1, "Deck", slides(60, 2))}, {deck(60, "Talk", 3)}));
    // Draining finishes the decoding; running the clock then delivers its results. The cache is
    // counted after both.
    engine->drainDecoding();
    time.runUntilIdle();
    EXPECT_EQ(engine->imageCacheSize(), 1u) << "the Next cue's page is in the cache before GO";
    go();
    engine->drainDecoding();
    time.runUntilIdle();
    EXPECT_EQ(engine->imageCacheSize(), 2u) << "the neighbouring page of the deck on screen";
}

TEST_F(EngineEndToEnd, StandbyFramesComeFromTheVideoAtItsInPoint) {
    QRVNLiveModel::VideoCue fromStart(id(80), LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt);
    QRVNLiveModel::VideoCue later = fromStart;
    later.inPoint = 12.5;
    start(show({cue(1, "From start", CueKind::video(fromStart)), cue(2, "Later", CueKind::video(later)),
                cue(3, "Banner", CueKind::message(QRVNLiveModel::MessageCue("  ", QRVNLiveModel::MessageTarget::audience, std::nullopt)))},
               {file(80, MediaKind::video, "Video/numbered.mp4")}),
          false);
    std::filesystem::create_directories(package->mediaFolder() / "Video");
    std::filesystem::copy_file(numberedClip(folder.path()), package->mediaFolder() / "Video/numbered.mp4");
    QRVNLiveEngine::FrameGrabber grabber(time);
    media->grabber = [&](const std::filesystem::path& file, double seconds, QSize bounds, auto done) {
        grabber.grab(file, seconds, bounds, std::move(done));
    };
    const auto standby = [&](int cueNumber) {
        // The outer optional tells whether the callback has come, the inner one whether there is a
        // picture.
        std::optional<std::optional<QImage>> answer;
        engine->standbyImage(id(cueNumber), [&](std::optional<QImage> image) { answer = std::move(image); });
        // The limit on turns makes a missing answer fail the test and not hang it.
        for (int turn = 0; !answer && turn < 2000000; ++turn) {
            time.runUntilIdle();
            std::this_thread::yield();
        }
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(std::nullopt);
    };
    const auto first = standby(1);
    ASSERT_TRUE(first);
    // 0.1 s at 10 fps is frame 1; likewise the in point of 12.5 s is frame 125.
    EXPECT_EQ(frameNumber(*first), 1) << "an in point of 0 is previewed from 0.1 s";
    EXPECT_EQ(first->size(), QSize(160, 120)) << "never enlarged";
    const auto second = standby(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(frameNumber(*second), 125);
    EXPECT_EQ(standby(3), std::nullopt) << "an audience message of only spaces has none";
    // No cue has this number, and the callback still comes, with no picture.
    EXPECT_EQ(standby(77), std::nullopt);
    const auto small = QRVNLiveEngine::FrameGrabber::frame(package->mediaFolder() / "Video/numbered.mp4", 1, QSize(80, 80));
    ASSERT_TRUE(small);
    // The width allows a factor of 0.5 and the height 0.67; the smaller one keeps the shape, so
    // 160x120 becomes 80x60.
    EXPECT_EQ(small->size(), QSize(80, 60)) << "scaled to fit the bounds";
}
