/*
 * Checks how media files are measured and how still PNG posters are made and cached, using real
 * clips from a shared fixture set. Plain calls cover the file details and the clamping of a
 * requested time; the other tests share a fixture whose decode callback counts its calls before
 * handing on to the real frame grabber. That count tells a poster taken from the cache from a
 * fresh decode. Answers come back through a callback, so the fixture runs the virtual time's queue
 * until one arrives.
 */
#include "QRVNLiveEngine/Inspection/MediaInspection.hpp"
#include "QRVNLiveEngine/Playback/FrameGrabber.hpp"

#include "MediaFixtures.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

namespace fs = std::filesystem;
using QRVNLiveEngine::MediaDetails;
using QRVNLiveEngine::MediaInspection;
using QRVNLiveEngine::MediaInspectionError;
using QRVNLiveEngineTests::MediaFixtures;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(MediaInspection, DetailsOfRealFiles) {
    auto& media = MediaFixtures::shared();
    const MediaDetails sound = MediaInspection::details(media.soundOnly());
    EXPECT_NEAR(sound.duration, 1.0, 0.05);
    EXPECT_FALSE(sound.width || sound.height || sound.framesPerSecond);
    EXPECT_TRUE(sound.hasAudio);
    EXPECT_EQ(sound.fileBytes, static_cast<std::int64_t>(fs::file_size(media.soundOnly())));

    const MediaDetails silent = MediaInspection::details(media.frameNumbered());
    EXPECT_FALSE(silent.hasAudio);
    EXPECT_EQ(silent.width, 160);
    EXPECT_EQ(silent.height, 120);
    EXPECT_FLOAT_EQ(*silent.framesPerSecond, 25.0F);
    EXPECT_NEAR(silent.duration, 2.0, 0.05);

    const MediaDetails portrait = MediaInspection::details(media.rotated());
    EXPECT_EQ(portrait.width, 1080);
    EXPECT_EQ(portrait.height, 1920);

    EXPECT_TRUE(MediaInspection::details(media.tone()).hasAudio);
    EXPECT_THROW(MediaInspection::details(media.garbage()), MediaInspectionError);
    EXPECT_THROW(MediaInspection::details(media.folder() / "missing.mp4"), MediaInspectionError);
}

TEST(MediaInspection, PosterPositionStaysInsideTheFile) {
    struct Case {
        double requested, duration, expected;
    };
    // A request past the end lands 1/30 s before it: 12 of 10 gives 10 - 1/30, about 9.967. For a
    // duration of 0.02 that would be negative, so the result is 0. A zero, NaN or infinite
    // duration sets no upper bound and keeps the request, while a NaN or infinite request becomes
    // 0.
    for (const Case& c : std::vector<Case>{{-3, 10, 0},
                                           {12, 10, 10 - 1.0 / 30},
                                           {5, 0.02, 0},
                                           {5, 0, 5},
                                           {nan, 10, 0},
                                           {infinity, 10, 0},
                                           {4, nan, 4},
                                           {4, infinity, 4},
                                           {2.5, 10, 2.5}}) {
        SCOPED_TRACE(std::to_string(c.requested) + " of " + std::to_string(c.duration));
        EXPECT_DOUBLE_EQ(MediaInspection::posterPosition(c.requested, c.duration), c.expected);
    }
}

class PosterTest : public ::testing::Test {
protected:
    // The inspection is built with the time, and its callback touches the counter, so both must be
    // declared before it: they are then constructed first and destroyed last.
    QRVNSupport::VirtualTime time;
    std::atomic<int> decodes{0};
    MediaInspection inspection{time, [this](const fs::path& file, double seconds, QSize bounds) {
                                   ++decodes;
                                   return QRVNLiveEngine::FrameGrabber::frame(
                                       file, seconds, bounds, QRVNLiveEngine::FrameGrabber::Pick::firstAtOrAfter);
                               }};

    // One of the two is set by a real answer; neither is set when the wait ran out.
    struct Answer {
        std::optional<QByteArray> png;
        std::exception_ptr error;
    };

    // Turns the callback into a return value by running queued work until the answer is there.
    Answer poster(const fs::path& file, double seconds, QRVNSupport::CancellationToken token = {}) {
        std::optional<Answer> answer;
        inspection.posterPNG(file, seconds, token, [&](std::optional<QByteArray> png, std::exception_ptr error) {
            answer = Answer{std::move(png), error};
        });
        // The limit uses the real clock, because a decode takes real time that the virtual clock
        // does not show.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!answer && std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            std::this_thread::yield();
        }
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(Answer{});
    }
};

TEST_F(PosterTest, ThePosterOfAFrameNumberedClipShowsItsFrame) {
    // At 25 frames per second 0.41 s is frame 10.25, and the first frame at or after it is 11. 99
    // s is clamped to about 1.967 s, which is past the start of the last frame, 49, at 1.96 s;
    // that frame is still the answer.
    for (const auto& [seconds, frame] : std::vector<std::pair<double, int>>{{1.0, 25}, {0.41, 11}, {0, 0}, {99, 49}}) {
        SCOPED_TRACE(seconds);
        const Answer answer = poster(MediaFixtures::shared().frameNumbered(), seconds);
        ASSERT_TRUE(answer.png);
        // Four bytes per pixel in this format, which the offset to the centre pixel below relies
        // on.
        QImage image = QImage::fromData(*answer.png, "PNG").convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        EXPECT_LE(image.width(), 640);
        EXPECT_LE(image.height(), 360);
        EXPECT_EQ(QRVNLiveEngineTests::frameIndex(image.constScanLine(image.height() / 2) + (image.width() / 2) * 4), frame);
    }
}

TEST_F(PosterTest, PostersComeFromTheCacheUntilTheFileChanges) {
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path clip = folder / "clip.mp4";
    // Works on a copy, because the clip is deleted and replaced below and other tests share the
    // original.
    fs::copy_file(MediaFixtures::shared().frameNumbered(), clip);
    const Answer first = poster(clip, 0.5);
    const Answer second = poster(clip, 0.5);
    ASSERT_TRUE(first.png && second.png);
    EXPECT_EQ(*first.png, *second.png);
    EXPECT_EQ(decodes, 1);
    EXPECT_TRUE(poster(clip, 12).png); // clamped to the same end time as 13 s
    EXPECT_TRUE(poster(clip, 13).png);
    EXPECT_EQ(decodes, 2);

    fs::remove(clip);
    fs::copy_file(MediaFixtures::shared().rotated(), clip); // another size
    // Path and time are the same as for the first poster, so a cache keyed by those two alone
    // would return the old picture.
    const Answer replaced = poster(clip, 0.5);
    ASSERT_TRUE(replaced.png);
    EXPECT_NE(*replaced.png, *first.png);
    EXPECT_EQ(decodes, 3);
}

TEST_F(PosterTest, AFullCacheIsEmptiedWholeForTheNextPoster) {
    const fs::path clip = MediaFixtures::shared().frameNumbered();
    // The times run from 0 to 1.90 s, all below the clamp, so they fill the cache with 96 entries
    // even where two neighbours show the same frame.
    for (int i = 0; i < static_cast<int>(MediaInspection::posterCacheLimit); ++i) {
        ASSERT_TRUE(poster(clip, i * 0.02).png);
    }
    EXPECT_EQ(decodes, 96);
    ASSERT_TRUE(poster(clip, 1.95).png); // the 97th empties the cache and stays alone in it
    ASSERT_TRUE(poster(clip, 1.95).png);
    EXPECT_EQ(decodes, 97);
    // Time 0 was cached earlier, so decoding it again shows that it went out with the rest.
    ASSERT_TRUE(poster(clip, 0).png);
    EXPECT_EQ(decodes, 98);
}

TEST_F(PosterTest, FailuresAndCancellationStoreNothing) {
    EXPECT_TRUE(poster(MediaFixtures::shared().folder() / "missing.mp4", 0).error);
    EXPECT_TRUE(poster(MediaFixtures::shared().garbage(), 0).error);
    EXPECT_TRUE(poster(MediaFixtures::shared().soundOnly(), 0).error); // no picture to make

    QRVNSupport::CancellationSource cancelled;
    cancelled.cancel();
    const Answer answer = poster(MediaFixtures::shared().frameNumbered(), 0.2, cancelled.token());
    ASSERT_TRUE(answer.error);
    EXPECT_THROW(std::rethrow_exception(answer.error), QRVNSupport::CancellationError);
    // Read after the cancelled request, so the check holds whether or not that request reached the
    // decoder.
    const int before = decodes;
    EXPECT_TRUE(poster(MediaFixtures::shared().frameNumbered(), 0.2).png);
    EXPECT_EQ(decodes, before + 1);
}

} // namespace
