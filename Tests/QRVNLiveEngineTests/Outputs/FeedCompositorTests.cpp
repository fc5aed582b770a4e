/*
 * Draws scenes into small in-memory pictures and compares chosen pixels with values worked out by
 * hand. A test builds a scene with the helpers, hands it to the compositor with apply() at a
 * stated time, then asks frame() for the picture at the same or a later time. The times are plain
 * numbers from the test, so dissolves are exact and nothing waits. Other tests read the
 * compositor's counters: layers still leaving, stills scaled, and frame outputs attached to video
 * surfaces.
 */
#include "FeedTestSupport.hpp"

#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/Outputs/FeedCompositor.hpp"

#include <gtest/gtest.h>

namespace QRVNLiveEngine::Testing {
namespace {

// Channels from 0 to 255 with the colour already multiplied by alpha, so red at half opacity is
// {128, 0, 0, 128}, not {255, 0, 0, 128}.
struct Pixel {
    int red, green, blue, alpha;
};

// A pixel of the picture, premultiplied, at x from the left and y from the top.
Pixel pixelAt(const std::shared_ptr<PixelBuffer>& buffer, int x, int y) {
    // A pixel takes four bytes in the order blue, green, red, alpha, hence the swapped indices
    // below.
    const std::uint8_t* p = buffer->row(y) + 4 * x;
    return {p[2], p[1], p[0], p[3]};
}

// The default tolerance of 2 allows for rounding, as when half of 255 comes out as 127 or 128. A
// missing buffer ends this helper but not the calling test, which goes on to its next line.
void expectPixel(const std::shared_ptr<PixelBuffer>& buffer, int x, int y, Pixel expected, int tolerance = 2) {
    ASSERT_TRUE(buffer);
    const Pixel actual = pixelAt(buffer, x, y);
    EXPECT_NEAR(actual.red, expected.red, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(actual.green, expected.green, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance) << "at " << x << "," << y;
}

// What an undrawn place shows when the compositor is made transparent (third argument true); an
// opaque one shows the scene's background there, black by default.
constexpr Pixel clear{0, 0, 0, 0};
constexpr Pixel opaqueBlack{0, 0, 0, 255};
constexpr Pixel opaqueRed{255, 0, 0, 255};
constexpr Pixel opaqueBlue{0, 0, 255, 255};

// The defaults give a layer that fills the picture, is fully opaque and unrotated, and comes and
// goes at once. The dissolve is in the same unit as the times given to apply() and frame().
SceneLayer layer(const UUID& id, SceneContent content, SceneRect frame = SceneRect::full, double opacity = 1,
                 double dissolve = 0, SceneScaling scaling = SceneScaling::stretch, double rotation = 0) {
    return SceneLayer(id, std::move(content), frame, scaling, opacity, dissolve, rotation, std::nullopt);
}

// Each call makes a scene with a new id, so a layer that continues from one scene to the next is
// recognised by its own id, not by its scene's.
OutputScene sceneOf(std::vector<SceneLayer> layers, SceneColor background = SceneColor::black) {
    return OutputScene{UUID::random(), background, std::move(layers)};
}

// A frame is x, y, width and height as fractions of the picture, with y counted up from the lower
// edge, while pixels are read from the top. The blue layer spans 0.6 to 0.9 from below, which is
// rows 10 to 39 from above, and columns 25 to 74. The samples lie just inside and just outside
// these edges.
TEST(FeedCompositor, PlacesLayersFromTheLowerEdgeAsADisplayDoes) {
    FeedCompositor compositor(100, 100, false);
    compositor.apply(sceneOf({layer(UUID::random(), SceneContent::color(red), {0, 0, 1, 0.25}),
                              layer(UUID::random(), SceneContent::color(blue), {0.25, 0.6, 0.5, 0.3})}),
                     {}, 0);
    const auto picture = compositor.frame(0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 100);
    EXPECT_EQ(picture->height(), 100);
    struct Case {
        int x, y;
        Pixel expected;
    };
    const Case cases[] = {
        {50, 90, opaqueRed},   {50, 76, opaqueRed},   {50, 70, opaqueBlack}, // bottom quarter
        {50, 25, opaqueBlue},  {26, 11, opaqueBlue},  {74, 39, opaqueBlue},  // upper part
        {50, 5, opaqueBlack},  {50, 45, opaqueBlack}, {20, 25, opaqueBlack}, {80, 25, opaqueBlack},
    };
    for (const Case& c : cases)
        expectPixel(picture, c.x, c.y, c.expected);
}

TEST(FeedCompositor, BackgroundIsTheScenesColourOrTransparent) {
    const SceneColor teal{0, 0.5, 0.5, 1};
    FeedCompositor opaque(32, 32, false);
    opaque.apply(sceneOf({}, teal), {}, 0);
    // 0.5 of 255 is 127.5, expected as 128 within the tolerance.
    expectPixel(opaque.frame(0), 16, 16, {0, 128, 128, 255});

    FeedCompositor transparent(32, 32, true);
    // The same teal background is given to a transparent compositor, which must ignore it: column
    // 24, right of the red half, stays clear.
    transparent.apply(sceneOf({layer(UUID::random(), SceneContent::color(red), {0, 0, 0.5, 1}, 0.5)}, teal), {}, 0);
    const auto picture = transparent.frame(0);
    expectPixel(picture, 24, 16, clear);
    expectPixel(picture, 8, 16, {128, 0, 0, 128}); // colour and alpha both halved
}

TEST(FeedCompositor, DissolvesLinearlyInAndOutOnTheGivenTimes) {
    FeedCompositor compositor(16, 16, true);
    const UUID id = UUID::random();
    const OutputScene with = sceneOf({layer(id, SceneContent::color(red), SceneRect::full, 1, 2)});
    compositor.apply(with, {}, 10);
    struct Case {
        double now;
        int alpha;
    };
    // Applied at 10 with a dissolve of 2, the layer has opacity (now - 10) / 2: at 11 that is 0.5,
    // or 128 of 255. From 12 on it stays at full opacity.
    for (const Case& c : {Case{10, 0}, Case{11, 128}, Case{12, 255}, Case{15, 255}})
        expectPixel(compositor.frame(c.now), 8, 8, {c.alpha, 0, 0, c.alpha});

    // The layer is gone from the scene, so it fades over its own dissolve of 2, counted from this
    // apply at 20: half is left at 21, and by the frame at 22 it is no longer kept.
    compositor.apply(sceneOf({}), {}, 20);
    EXPECT_EQ(compositor.leavingCount(), 1u);
    expectPixel(compositor.frame(21), 8, 8, {128, 0, 0, 128});
    EXPECT_EQ(compositor.leavingCount(), 1u);
    expectPixel(compositor.frame(22), 8, 8, clear);
    EXPECT_EQ(compositor.leavingCount(), 0u);
}

TEST(FeedCompositor, ALayerThatReturnsWithinItsDissolveIsDrawnTwice) {
    FeedCompositor compositor(16, 16, true);
    const UUID id = UUID::random();
    const OutputScene with = sceneOf({layer(id, SceneContent::color(red), SceneRect::full, 1, 2)});
    compositor.apply(with, {}, 0);
    compositor.apply(sceneOf({}), {}, 20);
    // The layer went at 20 and returns at 21 under the same id. At 21.5 the departing copy has 1 -
    // 1.5 / 2 = 0.25 left and the new one has reached 0.5 / 2 = 0.25. The return neither cancels
    // the fade out nor takes over its opacity.
    compositor.apply(with, {}, 21);
    // The departing copy at 0.25 below, the returning one at 0.25: 0.25 + 0.25 × 0.75.
    const int alpha = static_cast<int>(std::lround(255 * 0.4375));
    expectPixel(compositor.frame(21.5), 8, 8, {alpha, 0, 0, alpha});
    EXPECT_EQ(compositor.leavingCount(), 1u);
}

TEST(FeedCompositor, LeavingLayersAreDrawnBelowPresentOnes) {
    FeedCompositor compositor(16, 16, false);
    const UUID leavingID = UUID::random();
    compositor.apply(sceneOf({layer(leavingID, SceneContent::color(red), SceneRect::full, 1, 4)}), {}, 0);
    // The present layer, first in its scene and so lowest, still covers the departing one.
    compositor.apply(sceneOf({layer(UUID::random(), SceneContent::color(blue))}), {}, 10);
    // Half a second into its dissolve of 4 the red layer still has 0.875 of its opacity, so
    // drawing it on top would turn this pixel mostly red.
    expectPixel(compositor.frame(10.5), 8, 8, opaqueBlue);
}

TEST(FeedCompositor, ALayerWithoutDissolveVanishesAtOnce) {
    FeedCompositor compositor(16, 16, true);
    compositor.apply(sceneOf({layer(UUID::random(), SceneContent::color(red))}), {}, 0);
    expectPixel(compositor.frame(0), 8, 8, opaqueRed);
    compositor.apply(sceneOf({}), {}, 1);
    // With a dissolve of 0 no departing copy is kept at all: the count is zero straight after
    // apply(), before a frame is drawn.
    EXPECT_EQ(compositor.leavingCount(), 0u);
    expectPixel(compositor.frame(1), 8, 8, clear);
}

TEST(FeedCompositor, OpacityThresholdsAndLayersSmallerThanAPixel) {
    struct Case {
        const char* what;
        double opacity;
        SceneRect frame;
        Pixel expected;
    };
    // The lower limit is inclusive: 0.001 itself is not drawn. The two thin frames measure 0.9 /
    // 16 of a 16 pixel side, which is 0.9 of a pixel.
    const Case cases[] = {
        {"nearly opaque is drawn unchanged", 0.9995, SceneRect::full, opaqueRed},
        {"nearly invisible is not drawn", 0.0005, SceneRect::full, clear},
        {"at the invisible limit is not drawn", 0.001, SceneRect::full, clear},
        {"under a pixel high is not drawn", 1, {0, 0, 1, 0.9 / 16}, clear},
        {"under a pixel wide is not drawn", 1, {0.5, 0, 0.9 / 16, 1}, clear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FeedCompositor compositor(16, 16, true);
        compositor.apply(sceneOf({layer(UUID::random(), SceneContent::color(red), c.frame, c.opacity)}), {}, 0);
        const auto picture = compositor.frame(0);
        // Row 15 is where the flat frame would lie and column 8 is where the narrow one would
        // begin, so a faint trace of either would be seen. The tolerance is 0 because even a value
        // of 1 would mean that something was drawn.
        expectPixel(picture, 8, 15, c.expected, 0);
        expectPixel(picture, 8, 0, c.expected, 0);
    }
}

// 1920 × 1080, green, with a blue stripe 200 pixels wide at its left edge.
QRVNShowStage::StillImageRef stripedStill() {
    // The 16:9 shape makes fit and fill differ in the square pictures below, and the stripe shows
    // where the left edge of the still ends up.
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::green);
    QPainter painter(&image);
    painter.fillRect(0, 0, 200, 1080, Qt::blue);
    // Painting has to end before the image is handed on to the still.
    painter.end();
    // A new id on every call, so two stills from this helper count as different pictures although
    // their pixels are equal.
    return QRVNShowStage::StillImage::make(UUID::random(), image);
}

TEST(FeedCompositor, FitLeavesTransparentBandsAndFillCutsTheSides) {
    const auto image = stripedStill();
    {
        SCOPED_TRACE("fit: scaled by 1000/1920, 562.5 pixels high, centred");
        FeedCompositor compositor(1000, 1000, true);
        compositor.apply(sceneOf({layer(UUID::random(), SceneContent::still(image), SceneRect::full, 1, 0, SceneScaling::fit)}),
                         {}, 0);
        const auto picture = compositor.frame(0);
        expectPixel(picture, 500, 200, clear);   // band above (218.75 rows)
        expectPixel(picture, 500, 800, clear);   // band below
        expectPixel(picture, 500, 500, {0, 255, 0, 255});
        // 200 × 1000 / 1920 is about 104, so column 50 is inside the stripe and column 120 beyond
        // it.
        expectPixel(picture, 50, 500, opaqueBlue); // the stripe, 104 pixels wide
        expectPixel(picture, 120, 500, {0, 255, 0, 255});
    }
    {
        SCOPED_TRACE("fill: scaled by 1000/1080, 1777.8 wide, cut left and right");
        FeedCompositor compositor(1000, 1000, true);
        compositor.apply(sceneOf({layer(UUID::random(), SceneContent::still(image), SceneRect::full, 1, 0, SceneScaling::fill)}),
                         {}, 0);
        const auto picture = compositor.frame(0);
        // About 389 columns are cut on either side, more than the scaled stripe's 185, so even the
        // corners are green.
        for (int y : {0, 500, 999})
            for (int x : {0, 500, 999})
                expectPixel(picture, x, y, {0, 255, 0, 255});
    }
}

// Scaling a full-size still for every frame of every feed cost a loaded machine tens of
// milliseconds a frame: a still is scaled once for its place and kept while it stays there.
TEST(FeedCompositor, AStillIsScaledOnceForItsPlaceAndDrawsAsIfScaledEachFrame) {
    const auto image = stripedStill();
    const UUID id = UUID::random();
    const SceneRect lower{0.1, 0.05, 0.7, 0.45};
    FeedCompositor compositor(1000, 1000, true);
    compositor.apply(sceneOf({layer(id, SceneContent::still(image), lower, 1, 1, SceneScaling::fit)}), {}, 0);
    // A dissolve in: three frames at rising opacity, one scaling.
    std::shared_ptr<PixelBuffer> last;
    // The dissolve lasts 1, so the frame at 1.5 is at full opacity and can be compared with a
    // plain drawing of the still.
    for (double now : {0.25, 0.5, 1.5})
        last = compositor.frame(now);
    EXPECT_EQ(compositor.scaledStills(), 1u);

    // The kept picture draws what scaling it into the frame draws, soft edges included.
    QImage expected(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The layer's frame reaches from 0.05 to 0.5 above the lower edge, so its top lies 500
        // rows above the bottom. Its width decides the scale, 700 / 1920, giving a height of
        // 393.75. Centred in 450 rows, the still starts at row 528.125, and this fraction produces
        // the soft edges to be compared.
        const QRectF rect(100, 1000 - 500, 700, 450);
        const double scale = std::min(rect.width() / 1920, rect.height() / 1080);
        const QSizeF size(1920 * scale, 1080 * scale);
        painter.setClipRect(rect);
        painter.drawImage(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size), image->image());
    }
    int worst = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x) {
            const Pixel actual = pixelAt(last, x, y);
            const QRgb want = reinterpret_cast<const QRgb*>(expected.constScanLine(y))[x];
            // Keeps the largest difference of any channel over the whole picture, so a mismatch
            // gives one failure instead of up to a million.
            worst = std::max({worst, std::abs(actual.red - qRed(want)), std::abs(actual.green - qGreen(want)),
                              std::abs(actual.blue - qBlue(want)), std::abs(actual.alpha - qAlpha(want))});
        }
    EXPECT_LE(worst, 2);

    struct Change {
        const char* what;
        SceneRect frame;
        bool newStill;
        std::uint64_t scaled;
    };
    // The rows build on each other and on the one scaling above: the layer id stays the same, and
    // each count includes the earlier ones. The third row repeats the second's frame so that the
    // picture alone changes.
    const Change changes[] = {
        {"the same place and picture in a new scene", lower, false, 1},
        {"a new place", SceneRect::full, false, 2},
        {"a new picture in that place", SceneRect::full, true, 3},
    };
    auto shown = image;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        if (change.newStill)
            shown = stripedStill();
        compositor.apply(sceneOf({layer(id, SceneContent::still(shown), change.frame, 1, 0, SceneScaling::fit)}), {}, 2);
        compositor.frame(2);
        // A second frame in the same place must not add to the count.
        compositor.frame(2.1);
        EXPECT_EQ(compositor.scaledStills(), change.scaled);
    }
    expectPixel(compositor.frame(3), 500, 500, {0, 255, 0, 255});
}

TEST(FeedCompositor, RotatesALayerAboutItsCentre) {
    FeedCompositor compositor(100, 100, true);
    // The strip is 100 wide and 10 high across the middle. After a quarter turn it covers columns
    // 45 to 54 over the full height, so the top and bottom are red and the left and right ends are
    // empty.
    compositor.apply(sceneOf({layer(UUID::random(), SceneContent::color(red), {0, 0.45, 1, 0.1}, 1, 0,
                                    SceneScaling::stretch, 90)}),
                     {}, 0);
    const auto picture = compositor.frame(0);
    expectPixel(picture, 50, 5, opaqueRed);
    expectPixel(picture, 50, 95, opaqueRed);
    expectPixel(picture, 5, 50, clear);
    expectPixel(picture, 95, 50, clear);

    // Counter-clockwise as seen: the left half of the picture turns to the bottom.
    QImage halves(100, 100, QImage::Format_ARGB32_Premultiplied);
    halves.fill(Qt::blue);
    // The temporary painter is destroyed at the end of this statement, so the image is finished
    // before it is used below.
    QPainter(&halves).fillRect(0, 0, 50, 100, Qt::red);
    compositor.apply(sceneOf({layer(UUID::random(), SceneContent::still(QRVNShowStage::StillImage::make(UUID::random(), halves)),
                                    SceneRect::full, 1, 0, SceneScaling::stretch, 90)}),
                     {}, 1);
    const auto turned = compositor.frame(1);
    expectPixel(turned, 50, 90, opaqueRed);
    expectPixel(turned, 50, 10, opaqueBlue);
}

TEST(FeedCompositor, AttachesOneFrameOutputPerShownSurfaceAndStopDetachesEvery) {
    // No file exists at these paths, so no picture ever arrives; the test is about how many
    // outputs are attached.
    auto first = VideoSurface::make(UUID::random(), "/nonexistent/first.mov");
    auto second = VideoSurface::make(UUID::random(), "/nonexistent/second.mov");
    const VideoPlayerMap surfaces{{first->id(), std::make_shared<SurfacePlayer>(first)},
                                  {second->id(), std::make_shared<SurfacePlayer>(second)}};
    FeedCompositor compositor(64, 36, false);
    const UUID leavingID = UUID::random();
    // Two layers show the first video, yet one output serves both.
    compositor.apply(sceneOf({layer(leavingID, SceneContent::video(first->id()), SceneRect::full, 1, 2),
                              layer(UUID::random(), SceneContent::video(first->id()))}),
                     surfaces, 0);
    EXPECT_EQ(first->frameOutputCount(), 1u);
    EXPECT_EQ(second->frameOutputCount(), 0u);

    // The departing layer keeps its surface's reader; the new surface gets one.
    compositor.apply(sceneOf({layer(UUID::random(), SceneContent::video(second->id()))}), surfaces, 1);
    EXPECT_EQ(first->frameOutputCount(), 1u);
    EXPECT_EQ(second->frameOutputCount(), 1u);
    // A video without a picture yet is simply not drawn.
    expectPixel(compositor.frame(1.5), 32, 18, opaqueBlack);

    // The first video's layer is still leaving at this point, since its dissolve runs from 1 to 3;
    // stop() detaches its output all the same.
    compositor.stop();
    EXPECT_EQ(first->frameOutputCount(), 0u);
    EXPECT_EQ(second->frameOutputCount(), 0u);
    EXPECT_EQ(compositor.attachedOutputCount(), 0u);
}

TEST(FeedCompositor, DetachesAReaderNoLayerNeedsAtTheNextApply) {
    auto surface = VideoSurface::make(UUID::random(), "/nonexistent/clip.mov");
    const VideoPlayerMap surfaces{{surface->id(), std::make_shared<SurfacePlayer>(surface)}};
    FeedCompositor compositor(64, 36, false);
    compositor.apply(sceneOf({layer(UUID::random(), SceneContent::video(surface->id()))}), surfaces, 0);
    EXPECT_EQ(surface->frameOutputCount(), 1u);
    // The layer has no dissolve, so nothing is leaving and the output goes within apply() itself,
    // without waiting for a frame.
    compositor.apply(sceneOf({}), surfaces, 1);
    EXPECT_EQ(surface->frameOutputCount(), 0u);
}

} // namespace
} // namespace QRVNLiveEngine::Testing
