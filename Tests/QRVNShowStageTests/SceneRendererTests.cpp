/*
 * Drives the renderer from scene to pixels: a test applies a scene, moves a virtual clock by hand,
 * renders an image and reads single pixels, or asks about the sublayers behind them. Time stands
 * still unless a test advances it, so fades are sampled at exact moments. Layers are placed with y
 * growing upward while images count rows downward, which is why pixelUp flips the row. The later
 * tests compare whole frames with a plain QPainter drawing of the same scene, so that kept
 * pictures and combined blending cannot change what is shown.
 */
#include "QRVNShowStage/SceneRenderer.hpp"

#include "QRVNSupport/VirtualTime.hpp"

#include "QtPrinters.hpp"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace QRVNShowStage;
using QRVNSupport::VirtualTime;

namespace {

const SceneColor white(1, 1, 1, 1);
const SceneColor red(1, 0, 0, 1);

// Puts the arguments the tests vary most first and gives the others neutral defaults, so a call
// names only what matters to its test. Note the order of the numbers: opacity, dissolve in
// seconds, then rotation in degrees.
SceneLayer layer(UUID id, SceneContent content, SceneRect frame = SceneRect::full, double opacity = 1,
                 double dissolve = 0, double rotation = 0, std::optional<SceneCornerPin> pin = std::nullopt,
                 SceneScaling scaling = SceneScaling::fit) {
    return SceneLayer(id, std::move(content), frame, scaling, opacity, dissolve, rotation, pin);
}

// Each call draws a new destination id, so even scenes with the same layers differ as a whole.
// What carries over from one scene to the next rests on the layer ids.
OutputScene scene(std::vector<SceneLayer> layers) {
    return OutputScene{UUID::random(), SceneColor::black, std::move(layers)};
}

// Reads a pixel with y measured upward from the bottom row, as scenes place layers.
QColor pixelUp(const QImage& image, int x, int yUp) {
    return image.pixelColor(x, image.height() - 1 - yUp);
}

// An image whose upper half is red and lower half blue (as it is meant to be seen).
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 2, Qt::red);
    // The lower part takes the odd row, so no row is left unpainted: a height of 5 splits into 2
    // and 3.
    painter.fillRect(0, height / 2, width, height - height / 2, Qt::blue);
    return image;
}

// A video source whose picture the test sets by hand. Until then the frame is a null image, which
// plays the part of a surface that has no picture yet.
class StubVideo final : public VideoFrameSource {
public:
    QImage frame;
    QImage currentFrame() const override { return frame; }
};

class SceneRendererTest : public ::testing::Test {
protected:
    // Must stay above the renderer: members are built in order of declaration, and the renderer
    // takes its clock from this one. Destruction runs the other way, so the renderer goes first.
    VirtualTime time;
    SceneRenderer renderer{time.monotonicClock()};
};

} // namespace

TEST_F(SceneRendererTest, PaintsExactExtentsWithYGrowingUpward) {
    const UUID bottom = UUID::random();
    const UUID middle = UUID::random();
    renderer.apply(scene({layer(bottom, SceneContent::color(red), {0, 0, 1, 0.25}),
                          layer(middle, SceneContent::color(white), {0.25, 0.5, 0.5, 0.25})}),
                   {});
    // This size turns the fractions into whole pixels (0.25 of 100 is 25), so edges fall between
    // pixels and the colours on both sides can be compared exactly.
    const QImage image = renderer.renderImage(QSize(200, 100));
    // Bottom quarter: rows 0 … 24 counted upward.
    EXPECT_EQ(pixelUp(image, 0, 0), QColor(Qt::red));
    EXPECT_EQ(pixelUp(image, 199, 24), QColor(Qt::red));
    // Row 25 is the first one above the strip: a frame's far edge is not part of it.
    EXPECT_EQ(pixelUp(image, 100, 25), QColor(Qt::black));
    // x 50 … 149, y 50 … 74 upward.
    EXPECT_EQ(pixelUp(image, 50, 50), QColor(Qt::white));
    EXPECT_EQ(pixelUp(image, 149, 74), QColor(Qt::white));
    EXPECT_EQ(pixelUp(image, 49, 60), QColor(Qt::black));
    EXPECT_EQ(pixelUp(image, 150, 60), QColor(Qt::black));
    EXPECT_EQ(pixelUp(image, 100, 75), QColor(Qt::black));
    EXPECT_EQ(pixelUp(image, 100, 49), QColor(Qt::black));
}

TEST_F(SceneRendererTest, PlacementFollowsTheRootSize) {
    const SceneLayer quarter = layer(UUID::random(), SceneContent::color(red), {0.25, 0.25, 0.5, 0.5});
    // place needs only a layer and a size, so placement is checked without painting. The position
    // is the layer's centre: 0.25 + 0.5 / 2 = 0.5 of the root, which is 960 by 540. That it equals
    // the bounds here is a coincidence of the numbers chosen.
    auto placement = SceneRenderer::place(quarter, QSizeF(1920, 1080));
    EXPECT_EQ(placement.bounds, QSizeF(960, 540));
    EXPECT_EQ(placement.position, QPointF(960, 540));
    // Twice the root gives twice the bounds and position, so nothing in the placement is fixed in
    // pixels.
    placement = SceneRenderer::place(quarter, QSizeF(3840, 2160));
    EXPECT_EQ(placement.bounds, QSizeF(1920, 1080));
    EXPECT_EQ(placement.position, QPointF(1920, 1080));
}

TEST_F(SceneRendererTest, HalfOpacityBlendsHalfway) {
    renderer.apply(scene({layer(UUID::random(), SceneContent::color(white), SceneRect::full, 0.5)}), {});
    const QImage image = renderer.renderImage(QSize(40, 40));
    // White at half opacity over black is 127.5; the tolerance leaves room for rounding.
    EXPECT_NEAR(image.pixelColor(20, 20).red(), 128, 2);
    // The background is opaque, so a see-through layer must not make the output see-through.
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 255);
}

TEST_F(SceneRendererTest, DissolveInAndOutAlongTheTimeline) {
    const UUID id = UUID::random();
    const SceneLayer fading = layer(id, SceneContent::color(white), SceneRect::full, 1, 1);
    renderer.apply(scene({fading}), {});
    struct Sample {
        double at;
        int level;
    };
    double elapsed = 0;
    for (const Sample& sample : {Sample{0, 0}, Sample{0.25, 64}, Sample{0.5, 128}, Sample{0.75, 191}, Sample{1, 255}}) {
        // The clock is moved by steps, not set to a time, so the time already passed is taken off:
        // from 0.25 to 0.5 it advances by 0.25.
        time.advance(sample.at - elapsed);
        elapsed = sample.at;
        // The fade is linear over its one second: at 0.25 the level is 255 * 0.25, about 64.
        EXPECT_NEAR(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4).red(), sample.level, 2) << sample.at;
    }
    // At exactly the length of the dissolve the fade already counts as finished.
    EXPECT_FALSE(renderer.frame().dissolving);

    // Present in the next scene as well: no second fade-in.
    renderer.apply(scene({fading}), {});
    EXPECT_FALSE(renderer.frame().dissolving);
    EXPECT_EQ(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4).red(), 255);

    // Dropped: fades out over the dissolve of its last description, then leaves the tree.
    renderer.apply(scene({}), {});
    EXPECT_TRUE(renderer.frame().dissolving);
    // The scene no longer names the layer, yet its sublayer has to stay until the fade is over, or
    // there would be nothing left to draw.
    EXPECT_EQ(renderer.sublayerCount(), 1u);
    time.advance(0.5);
    EXPECT_NEAR(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4).red(), 128, 2);
    time.advance(0.5);
    EXPECT_EQ(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4).red(), 0);
    EXPECT_EQ(renderer.sublayerCount(), 0u);
    EXPECT_FALSE(renderer.frame().dissolving);
}

TEST_F(SceneRendererTest, DissolveZeroShowsAndVanishesAtOnce) {
    const UUID id = UUID::random();
    renderer.apply(scene({layer(id, SceneContent::color(white))}), {});
    // The clock is not moved anywhere in this test, so neither showing nor removing the layer may
    // need time to pass.
    EXPECT_FALSE(renderer.frame().dissolving);
    EXPECT_EQ(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4).red(), 255);
    renderer.apply(scene({}), {});
    EXPECT_EQ(renderer.sublayerCount(), 0u);
    EXPECT_EQ(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4).red(), 0);
}

TEST_F(SceneRendererTest, FadeOutStartsFromTheSetOpacityNotTheFadeInValue) {
    const UUID id = UUID::random();
    renderer.apply(scene({layer(id, SceneContent::color(white), SceneRect::full, 1, 2)}), {});
    time.advance(0.5); // a quarter into the fade-in
    // After 0.5 of 2 seconds the layer shows at a quarter, about 64. Dropping it makes it jump to
    // its set opacity and fade from there, so the next level is 255 and one second later, halfway
    // through the two, 128.
    renderer.apply(scene({}), {});
    EXPECT_NEAR(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4).red(), 255, 2);
    time.advance(1);
    EXPECT_NEAR(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4).red(), 128, 2);
}

TEST_F(SceneRendererTest, ReturningLayerGetsANewSublayerWhileTheOldOneFades) {
    const UUID id = UUID::random();
    const SceneLayer fading = layer(id, SceneContent::color(white), SceneRect::full, 1, 1);
    renderer.apply(scene({fading}), {});
    const auto first = renderer.managedLayer(id);
    renderer.apply(scene({}), {});
    // The id comes back while its old sublayer is still fading. The old one is not revived: its
    // fade runs on, and the id now leads to a new sublayer with its own serial, so two are
    // counted.
    renderer.apply(scene({fading}), {});
    // Ends the test here if the id is not managed, since the next line dereferences the result.
    ASSERT_TRUE(renderer.managedLayer(id));
    EXPECT_NE(renderer.managedLayer(id)->serial, first->serial);
    EXPECT_EQ(renderer.sublayerCount(), 2u);
    time.advance(1);
    // No frame is drawn in between, so the count itself has to take the passed time into account.
    // The old sublayer is gone and the new one stays.
    EXPECT_EQ(renderer.sublayerCount(), 1u);
}

TEST_F(SceneRendererTest, ReorderingSwapsZPositionsWithoutNewSublayers) {
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    const SceneLayer redLayer = layer(a, SceneContent::color(red));
    const SceneLayer whiteLayer = layer(b, SceneContent::color(white));
    renderer.apply(scene({redLayer, whiteLayer}), {});
    // The serial tells one sublayer from another. If it is unchanged after the swap, the existing
    // sublayers were moved and not made anew.
    const auto serialA = renderer.managedLayer(a)->serial;
    const auto serialB = renderer.managedLayer(b)->serial;
    // Layers are painted in list order, so the last one lies on top and decides the pixel.
    EXPECT_EQ(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4), QColor(Qt::white));
    renderer.apply(scene({whiteLayer, redLayer}), {});
    // The z position follows the index in the list: red moves from 0 to 1 and white from 1 to 0.
    EXPECT_EQ(renderer.managedLayer(a)->zPosition, 1);
    EXPECT_EQ(renderer.managedLayer(b)->zPosition, 0);
    EXPECT_EQ(renderer.managedLayer(a)->serial, serialA);
    EXPECT_EQ(renderer.managedLayer(b)->serial, serialB);
    EXPECT_EQ(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4), QColor(Qt::red));
}

TEST_F(SceneRendererTest, StillIsPutOnScreenAgainOnlyForANewPictureId) {
    QImage redImage(4, 4, QImage::Format_ARGB32_Premultiplied);
    redImage.fill(Qt::red);
    QImage blueImage(4, 4, QImage::Format_ARGB32_Premultiplied);
    blueImage.fill(Qt::blue);
    const UUID layerID = UUID::random();
    const UUID pictureID = UUID::random();
    // Shows a still in the same layer each time, so each call after the first is an update and not
    // a new layer. Stretching makes the 4 by 4 picture cover the pixel that is read.
    const auto show = [&](StillImageRef still) {
        renderer.apply(scene({layer(layerID, SceneContent::still(still), SceneRect::full, 1, 0, 0, std::nullopt,
                                    SceneScaling::stretch)}),
                       {});
        return renderer.renderImage(QSize(8, 8)).pixelColor(4, 4);
    };
    EXPECT_EQ(show(StillImage::make(pictureID, redImage)), QColor(Qt::red));
    // The pixels are blue now but the picture id is the old one. The renderer goes by the id, so
    // red stays on screen.
    EXPECT_EQ(show(StillImage::make(pictureID, blueImage)), QColor(Qt::red));
    const UUID newID = UUID::random();
    EXPECT_EQ(show(StillImage::make(newID, blueImage)), QColor(Qt::blue));
    EXPECT_EQ(renderer.managedLayer(layerID)->stillID, newID);
}

TEST_F(SceneRendererTest, PositiveRotationTurnsCounterClockwise) {
    const QImage image = halves(100, 100);
    // The layer takes up the middle 100 by 100 pixels of the output, from 50 to 149, so the points
    // read below lie inside it on either side of its centre.
    renderer.apply(scene({layer(UUID::random(), SceneContent::still(StillImage::make(UUID::random(), image)),
                                {0.25, 0.25, 0.5, 0.5}, 1, 0, 90, std::nullopt, SceneScaling::stretch)}),
                   {});
    const QImage out = renderer.renderImage(QSize(200, 200));
    // The red top now points left, the blue bottom right.
    EXPECT_EQ(pixelUp(out, 70, 100), QColor(Qt::red));
    EXPECT_EQ(pixelUp(out, 130, 100), QColor(Qt::blue));
    // Both points share a column and lie below and above the centre. With the halves stacked, one
    // would have a red value of 255 and the other 0.
    EXPECT_EQ(pixelUp(out, 100, 60).red(), pixelUp(out, 100, 140).red()) << "halves side by side, not stacked";
}

TEST(SceneRendererPin, PerspectiveMapsTheCentreToFourNinths) {
    const SceneCornerPin pin{{0.1, 0}, {0.9, 0}, {0, 1}, {1, 1}};
    const double w = 300;
    const double h = 200;
    const QTransform t = SceneRenderer::pinTransform(pin, w, h);
    // Centred coordinates, y up: the origin corner is (−w/2, −h/2).
    const QPointF origin = t.map(QPointF(-w / 2, -h / 2));
    // Pin corners are fractions measured from the lower left, so half the width is taken off to
    // get centred coordinates: 0.1 * 300 - 150 = -120.
    EXPECT_NEAR(origin.x(), 0.1 * w - w / 2, 1e-9);
    EXPECT_NEAR(origin.y(), -h / 2, 1e-9);
    const QPointF right = t.map(QPointF(w / 2, -h / 2));
    EXPECT_NEAR(right.x(), 0.9 * w - w / 2, 1e-9);
    const QPointF topLeft = t.map(QPointF(-w / 2, h / 2));
    EXPECT_NEAR(topLeft.x(), -w / 2, 1e-9);
    EXPECT_NEAR(topLeft.y(), h / 2, 1e-9);
    const QPointF topRight = t.map(QPointF(w / 2, h / 2));
    EXPECT_NEAR(topRight.x(), w / 2, 1e-9);
    // Perspective keeps straight lines straight, so the centre lands where the pinned diagonals
    // cross. The one from (0.1, 0) to (1, 1) reaches x = 0.5 after 0.4 / 0.9 = 4/9 of its way, and
    // so at 4/9 of the height. Averaging the four corners would give one half instead.
    const QPointF centre = t.map(QPointF(0, 0));
    EXPECT_NEAR(centre.x(), 0, 1e-9);
    // Adding h / 2 measures from the lower edge again: 4/9 of 200 is about 88.9, which is about
    // -11.1 in centred coordinates.
    EXPECT_NEAR(centre.y() + h / 2, 4.0 / 9.0 * h, 1e-9);
}

TEST(SceneRendererPin, IdentityAndDegeneratePinsLeaveOnlyTheRotation) {
    QTransform rotation;
    // In coordinates with y upward, a positive QTransform rotation turns counter-clockwise, which
    // matches the layer's own sense of rotation.
    rotation.rotate(30);
    // The first two corners coincide and all four lie on one line, so the shape has no area and no
    // perspective mapping onto it can be undone. Such a pin is expected to count as none.
    const SceneCornerPin collinear{{0, 0}, {0, 0}, {1, 1}, {2, 2}};
    for (const auto& pin : {SceneCornerPin::identity, collinear}) {
        const SceneLayer pinned(UUID::random(), SceneContent::color(SceneColor::black), SceneRect::full,
                                SceneScaling::fit, 1, 0, 30, pin);
        // Compared exactly, so an ignored pin may not leave even a small rounding difference in
        // the matrix.
        EXPECT_EQ(SceneRenderer::place(pinned, QSizeF(100, 100)).transform, rotation);
    }
    EXPECT_TRUE(SceneRenderer::pinTransform(collinear, 100, 100).isIdentity());
}

TEST_F(SceneRendererTest, CornerPinDrawsAPerspectiveQuadrilateral) {
    const SceneCornerPin pin{{0.1, 0}, {0.9, 0}, {0, 1}, {1, 1}};
    renderer.apply(scene({layer(UUID::random(), SceneContent::still(StillImage::make(UUID::random(), halves(300, 300))),
                                SceneRect::full, 1, 0, 0, pin, SceneScaling::stretch)}),
                   {});
    // Near the lower edge the picture reaches from about x = 30 to 270, so columns 10 and 289 show
    // the background and column 60 the picture.
    const QImage out = renderer.renderImage(QSize(300, 300));
    // The lower corners moved in by 10 % of the width.
    EXPECT_EQ(pixelUp(out, 10, 1), QColor(Qt::black));
    EXPECT_EQ(pixelUp(out, 289, 1), QColor(Qt::black));
    EXPECT_EQ(pixelUp(out, 60, 1), QColor(Qt::blue));
    // The picture's centre line lies at 4/9 of the height, not at the half.
    EXPECT_EQ(pixelUp(out, 150, 128), QColor(Qt::blue));
    // 4/9 of 300 is 133.3, so row 128 still belongs to the blue half and row 140 already to the
    // red. Without perspective the border would be at 150 and both rows would be blue.
    EXPECT_EQ(pixelUp(out, 150, 140), QColor(Qt::red));
    EXPECT_EQ(pixelUp(out, 150, 290), QColor(Qt::red));
}

TEST_F(SceneRendererTest, FitLeavesBandsAndFillCoversWithTheOverflowCut) {
    QImage wide(200, 100, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&wide);
        painter.fillRect(0, 0, 100, 100, Qt::red);
        painter.fillRect(100, 0, 100, 100, Qt::blue);
    }
    const auto still = StillImage::make(UUID::random(), wide);
    const UUID id = UUID::random();
    // Uses one layer id and one still throughout, so each call changes the scaling or frame of a
    // layer that is already there.
    const auto render = [&](SceneScaling scaling, SceneRect frame) {
        renderer.apply(scene({layer(id, SceneContent::still(still), frame, 1, 0, 0, std::nullopt, scaling)}), {});
        return renderer.renderImage(QSize(100, 100));
    };

    // Fit takes the smaller scale, min(100 / 200, 100 / 100) = 0.5. The picture becomes 100 by 50
    // and leaves 25 rows free below and above.
    QImage out = render(SceneScaling::fit, SceneRect::full);
    EXPECT_EQ(pixelUp(out, 10, 10), QColor(Qt::black)) << "lower band";
    EXPECT_EQ(pixelUp(out, 10, 90), QColor(Qt::black)) << "upper band";
    EXPECT_EQ(pixelUp(out, 10, 30), QColor(Qt::red));
    EXPECT_EQ(pixelUp(out, 90, 70), QColor(Qt::blue));

    // Fill takes the larger scale, here 1, so the picture keeps its 200 by 100 pixels and loses 50
    // columns on each side. The border between red and blue stays in the middle.
    out = render(SceneScaling::fill, SceneRect::full);
    EXPECT_EQ(pixelUp(out, 10, 2), QColor(Qt::red));
    EXPECT_EQ(pixelUp(out, 10, 97), QColor(Qt::red));
    EXPECT_EQ(pixelUp(out, 90, 50), QColor(Qt::blue));

    // The frame is 50 by 50 and the picture is scaled by 0.5 to 100 by 50. Without the cut it
    // would run from x = 0 to 100 instead of 25 to 75.
    out = render(SceneScaling::fill, {0.25, 0.25, 0.5, 0.5});
    EXPECT_EQ(pixelUp(out, 20, 50), QColor(Qt::black)) << "overflow left of the frame is cut";
    EXPECT_EQ(pixelUp(out, 80, 50), QColor(Qt::black)) << "overflow right of the frame is cut";
    EXPECT_EQ(pixelUp(out, 30, 50), QColor(Qt::red));
    EXPECT_EQ(pixelUp(out, 70, 50), QColor(Qt::blue));

    // Stretch scales width and height apart, by 0.5 and 1 here, so the whole picture fills the
    // frame with neither bands nor a cut.
    out = render(SceneScaling::stretch, SceneRect::full);
    EXPECT_EQ(pixelUp(out, 10, 2), QColor(Qt::red));
    EXPECT_EQ(pixelUp(out, 90, 97), QColor(Qt::blue));
}

TEST_F(SceneRendererTest, VideoLayerShowsItsSurfaceAndNothingWhenMissing) {
    const UUID surfaceID = UUID::random();
    const UUID videoLayer = UUID::random();
    const UUID colorLayer = UUID::random();
    const auto video = std::make_shared<StubVideo>();
    const SceneLayer videoDescription = layer(videoLayer, SceneContent::video(surfaceID), SceneRect::full, 1, 0, 0,
                                              std::nullopt, SceneScaling::stretch);
    // The empty map has no source for the surface id. The layer is still accepted and simply draws
    // nothing.
    renderer.apply(scene({videoDescription, layer(colorLayer, SceneContent::color(red), {0, 0, 0.1, 0.1})}), {});
    EXPECT_FALSE(renderer.isReadyForDisplay(videoLayer)) << "no surface in the map";
    EXPECT_EQ(renderer.renderImage(QSize(50, 50)).pixelColor(25, 25), QColor(Qt::black));

    // Now the source is known, but its frame is still null, which must count as not ready too.
    renderer.apply(scene({videoDescription}), {{surfaceID, video}});
    EXPECT_FALSE(renderer.isReadyForDisplay(videoLayer)) << "no frame yet";
    video->frame = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
    video->frame.fill(Qt::green);
    // No new apply comes before this: the renderer asks the source for its frame when it is
    // needed, so a picture that arrives later shows up by itself.
    EXPECT_TRUE(renderer.isReadyForDisplay(videoLayer));
    EXPECT_EQ(renderer.renderImage(QSize(50, 50)).pixelColor(25, 25), QColor(Qt::green));
    // colorLayer left with the second scene, and the random id was never in one. Asking about such
    // ids gives false and not an error.
    EXPECT_FALSE(renderer.isReadyForDisplay(colorLayer));
    EXPECT_FALSE(renderer.isReadyForDisplay(UUID::random()));
}

TEST_F(SceneRendererTest, ContentCaseChangeKeepsTheFirstKindOfSublayer) {
    const UUID id = UUID::random();
    const UUID surfaceID = UUID::random();
    const auto video = std::make_shared<StubVideo>();
    video->frame = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
    video->frame.fill(Qt::green);
    renderer.apply(scene({layer(id, SceneContent::color(red))}), {});
    // The id is the same, so the sublayer made for the colour is kept. Its kind was settled when
    // it was made, and neither the video content nor a source with a ready frame changes that.
    renderer.apply(scene({layer(id, SceneContent::video(surfaceID))}), {{surfaceID, video}});
    EXPECT_FALSE(renderer.managedLayer(id)->isVideo);
    EXPECT_EQ(renderer.renderImage(QSize(8, 8)).pixelColor(4, 4), QColor(Qt::red)) << "a plain layer never shows video";
}

TEST_F(SceneRendererTest, ColourUnderAPictureFadesAsOneLayer) {
    QImage blue(20, 10, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    const UUID id = UUID::random();
    // Leaves red on the sublayer. The still applied next brings no colour of its own, so the red
    // stays beneath it.
    renderer.apply(scene({layer(id, SceneContent::color(red))}), {});
    renderer.apply(scene({layer(id, SceneContent::still(StillImage::make(UUID::random(), blue)), SceneRect::full, 0.5)}), {});
    // The 20 by 10 picture fits at twice its size, 40 by 20, and covers rows 10 to 29. Row 20 is
    // therefore inside the picture and row 2 in the band above it.
    const QImage out = renderer.renderImage(QSize(40, 40));
    // The picture (fit: a band across the middle) over the colour the sublayer kept, at half opacity.
    EXPECT_NEAR(out.pixelColor(20, 20).blue(), 128, 2);
    // Drawing the colour and then the picture, each at half opacity, would leave 255 * 0.5 * 0.5,
    // about 64, of red here. Both must be put together first and faded as one.
    EXPECT_NEAR(out.pixelColor(20, 20).red(), 0, 2) << "the colour does not show through the picture";
    EXPECT_NEAR(out.pixelColor(20, 2).red(), 128, 2) << "the colour alone in the band above";
}

TEST_F(SceneRendererTest, NothingIsDrawnOutsideTheTarget) {
    renderer.apply(scene({layer(UUID::random(), SceneContent::color(white), {-0.5, 0, 2, 1})}), {});
    QImage canvas(100, 50, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::blue);
    QPainter painter(&canvas);
    // Half a target width to the left of 25 is 0, and twice its width is 100, so without a clip
    // this layer would cover the entire canvas.
    renderer.render(painter, QRectF(25, 0, 50, 50));
    // The painter has to be finished before the canvas is read.
    painter.end();
    EXPECT_EQ(canvas.pixelColor(10, 25), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(50, 25), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(90, 25), QColor(Qt::blue));
}

namespace {

// The scene drawn straight onto the target with one QPainter call per layer, without any kept
// picture: what the renderer must show, pixel for pixel.
QImage drawnDirectly(const OutputScene& shown, const QSize& size, const QRectF& target, const SurfaceMap& surfaces = {}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Smoothing decides the colours along edges and inside scaled pictures, so a comparison
    // without tolerance depends on these two hints.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setClipRect(target);
    // Source replaces pixels instead of blending them, so a see-through background keeps its own
    // alpha. The layers need SourceOver again, hence the switch back below.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const SceneColor& b = shown.background;
    painter.fillRect(target, QColor::fromRgbF(float(b.red), float(b.green), float(b.blue), float(b.alpha)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const SceneLayer& item : shown.layers) {
        // The placement comes from the renderer itself, so a comparison with this drawing tests
        // the painting only. Placement has its own tests above.
        const auto placement = SceneRenderer::place(item, target.size());
        const double w = placement.bounds.width();
        const double h = placement.bounds.height();
        painter.save();
        // Applied from left to right: flip the layer so that its y points up, turn or pin it about
        // its centre, move the centre into place, then flip into the target's downward rows. The
        // two flips cancel, so pictures stay upright, while a position of y = 0 lands on the
        // target's lower edge. Changing the order would turn the layer about the wrong point.
        painter.setTransform(QTransform::fromScale(1, -1) * placement.transform *
                                 QTransform::fromTranslate(placement.position.x(), placement.position.y()) *
                                 QTransform(1, 0, 0, -1, target.left(), target.top() + target.height()),
                             true);
        painter.setOpacity(item.opacity);
        // Centred on the origin, because the rotation and the pin work about the layer's middle.
        const QRectF rect(-w / 2, -h / 2, w, h);
        if (const SceneColor* c = item.content.ifColor())
            painter.fillRect(rect, QColor::fromRgbF(float(c->red), float(c->green), float(c->blue), float(c->alpha)));
        QImage picture;
        if (const StillImageRef* still = item.content.ifStill())
            picture = (*still)->image();
        // Needs an entry in the map for each video layer of the scene; a missing surface is not
        // handled here as the renderer handles it.
        if (const UUID* surface = item.content.ifVideo())
            picture = surfaces.at(*surface)->currentFrame();
        // A null picture draws nothing. That is the case for a colour layer, already painted
        // above, and for a video without a frame.
        if (!picture.isNull()) {
            QRectF destination = rect;
            if (item.scaling != SceneScaling::stretch) {
                const double sx = w / picture.width();
                const double sy = h / picture.height();
                // The smaller scale shows the whole picture, the larger leaves no gap. The picture
                // is then centred, so bands or cuts are equal on opposite sides.
                const double scale = item.scaling == SceneScaling::fit ? std::min(sx, sy) : std::max(sx, sy);
                const QSizeF scaled(picture.width() * scale, picture.height() * scale);
                destination = QRectF(rect.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
            }
            // Only fill can reach past the frame. Intersecting keeps the clip to the target in
            // force, and the restore below lifts this cut again before the next layer.
            if (item.scaling == SceneScaling::fill)
                painter.setClipRect(rect, Qt::IntersectClip);
            painter.drawImage(destination, picture);
        }
        painter.restore();
    }
    return image;
}

// A picture with soft alpha: a diagonal gradient, see-through at one corner, and a hard edge.
QImage gradientCard(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the two boxes below do not cover the whole card, so
    // it has to be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(255, 0, 0, 0));
    gradient.setColorAt(1, QColor(20, 200, 90, 255));
    painter.fillRect(QRectF(width * 0.1, height * 0.6, width * 0.8, height * 0.3), gradient);
    painter.fillRect(QRectF(0, 0, width / 3.0, height / 4.0), QColor(250, 250, 240));
    return image;
}

// Returns the largest gap in any one channel, alpha included; 0 means the pictures are identical.
// It compares the stored values, so both images need the same 32-bit format, and b must be at
// least as large as a, whose size the loops follow.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                                std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))});
        }
    }
    return largest;
}

} // namespace

TEST_F(SceneRendererTest, KeptPicturesShowTheSamePixelsAsDrawingEachFrameAnew) {
    const StillImageRef photo = StillImage::make(UUID::random(), halves(640, 360));
    const StillImageRef card = StillImage::make(UUID::random(), gradientCard(320, 180));
    const StillImageRef tall = StillImage::make(UUID::random(), gradientCard(90, 160));
    struct Case {
        const char* name;
        std::vector<SceneLayer> layers;
        QSize size;
        QRectF target;
        int tolerance; // translucent pictures on fractional edges round twice
    };
    const auto still = [](const StillImageRef& picture, SceneScaling scaling, SceneRect frame = SceneRect::full,
                          double opacity = 1, double rotation = 0) {
        return layer(UUID::random(), SceneContent::still(picture), frame, opacity, 0, rotation, std::nullopt, scaling);
    };
    // Odd sizes and fractional offsets put edges inside pixels, where a kept picture could be
    // shifted or rounded unlike one drawn anew. Only the case with translucent pictures may
    // differ, and only by 1.
    const Case cases[] = {
        {"photo, card, colour at 1080p", {still(photo, SceneScaling::fill), still(card, SceneScaling::fit),
             layer(UUID::random(), SceneContent::color(SceneColor(0, 0, 0, 1)), SceneRect::full, 0.25)},
         {1920, 1080}, {0, 0, 1920, 1080}, 0},
        {"scaled down into an odd target", {still(photo, SceneScaling::stretch), still(card, SceneScaling::fit)},
         {333, 187}, {0, 0, 333, 187}, 0},
        {"fill cut at fractional edges", {still(tall, SceneScaling::fill, {0.13, 0.21, 0.377, 0.411}),
             still(photo, SceneScaling::fit, {0.5, 0.05, 0.45, 0.3})},
         {801, 451}, {0, 0, 801, 451}, 0},
        {"target offset by fractions", {still(photo, SceneScaling::fill), still(card, SceneScaling::fit, SceneRect::full, 1)},
         {400, 300}, {10.5, 20.25, 370.5, 208.4}, 0},
        {"translucent layers", {still(photo, SceneScaling::fit, {0.1, 0.1, 0.7, 0.7}, 0.6),
             still(tall, SceneScaling::stretch, {0.33, 0.05, 0.31, 0.77}, 0.35)},
         {640, 360}, {0, 0, 640, 360}, 1},
        {"see-through colours", {still(photo, SceneScaling::fill),
             layer(UUID::random(), SceneContent::color(SceneColor(0.2, 0.6, 0.9, 0.5)), {0, 0, 0.5, 1}, 0.7),
             layer(UUID::random(), SceneContent::color(red), SceneRect::full, 0.33),
             layer(UUID::random(), SceneContent::color(white), {0.101, 0.2, 0.3, 0.3}, 0.5)},
         {640, 360}, {0, 0, 640, 360}, 0},
        {"turned layer drawn as before", {still(photo, SceneScaling::fill), still(card, SceneScaling::fit, {0.2, 0.2, 0.5, 0.5}, 1, 17)},
         {640, 360}, {0, 0, 640, 360}, 0},
    };
    // A video frame scaled into place each frame, as a surface gives it.
    const auto video = std::make_shared<StubVideo>();
    video->frame = gradientCard(1280, 720);
    const UUID surfaceID = UUID::random();
    const SurfaceMap surfaces{{surfaceID, video}};
    // The frame is 900 by 450.4 pixels, so the 1280 by 720 video is scaled by 0.626, the smaller
    // ratio, to about 801 by 450. The colour crosses its middle and reaches past it above and
    // below.
    const Case withVideo{"video scaled over a colour fading", {layer(UUID::random(), SceneContent::video(surfaceID),
        {0.05, 0.1, 0.9, 0.8}, 1, 0, 0, std::nullopt, SceneScaling::fit),
        layer(UUID::random(), SceneContent::color(SceneColor(0.1, 0.2, 0.9, 0.8)), {0.25, 0, 0.5, 1}, 0.4)},
        {1000, 563}, {0, 0, 1000, 563}, 0};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(withVideo);
    for (const Case& c : all) {
        // A new renderer for each case, so that no picture kept by an earlier case can be used.
        SceneRenderer fresh(time.monotonicClock());
        const OutputScene shown = scene(c.layers);
        fresh.apply(shown, surfaces);
        QImage out(c.size, QImage::Format_ARGB32_Premultiplied);
        for (int frame = 0; frame < 2; ++frame) { // the second frame draws from what the first kept
            // Cleared before each frame, so pixels left from the first cannot hide a layer that
            // the second fails to draw.
            out.fill(Qt::transparent);
            QPainter painter(&out);
            fresh.render(painter, c.target);
        }
        EXPECT_LE(largestDifference(out, drawnDirectly(shown, c.size, c.target, surfaces)), c.tolerance) << c.name;
    }
}

TEST_F(SceneRendererTest, KeptPictureIsRemadeExactlyWhenPictureScalingPlaceOrSizeChanges) {
    const UUID id = UUID::random();
    const StillImageRef wide = StillImage::make(UUID::random(), halves(200, 100));
    const StillImageRef other = StillImage::make(UUID::random(), gradientCard(200, 100));
    // The layer id stays the same in all steps, so each one offers the renderer the chance to
    // reuse what it holds for that layer.
    const auto show = [&](const StillImageRef& picture, SceneScaling scaling, SceneRect frame = SceneRect::full,
                          double opacity = 1) {
        renderer.apply(scene({layer(id, SceneContent::still(picture), frame, opacity, 0, 0, std::nullopt, scaling)}), {});
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        QSize size;
        std::uint64_t made; // pictures prepared so far
    };
    // The counts are running totals. Going back to 200 by 200 counts again, so the picture for the
    // earlier size was not kept beside the later one. Lower opacity leaves the total at 6, so a
    // fade does not prepare a new picture for each frame. The two steps with an empty change rely
    // on the renderer remembering its scene.
    const Step steps[] = {
        {"first frame", [&] { show(wide, SceneScaling::fit); }, {200, 200}, 1},
        {"same scene again", [&] { show(wide, SceneScaling::fit); }, {200, 200}, 1},
        {"another size", [] {}, {300, 200}, 2},
        {"back to the first size", [] {}, {200, 200}, 3},
        {"stretched", [&] { show(wide, SceneScaling::stretch); }, {200, 200}, 4},
        {"a new picture", [&] { show(other, SceneScaling::stretch); }, {200, 200}, 5},
        {"moved", [&] { show(other, SceneScaling::stretch, {0.25, 0, 0.5, 1}); }, {200, 200}, 6},
        {"only fainter", [&] { show(other, SceneScaling::stretch, {0.25, 0, 0.5, 1}, 0.5); }, {200, 200}, 6},
    };
    for (const Step& step : steps) {
        step.change();
        const QImage out = renderer.renderImage(step.size);
        EXPECT_EQ(renderer.preparedPictures(), step.made) << step.name;
        // The count shows that nothing is made too often, this comparison that nothing outdated is
        // shown. The first step applies a scene, so there is one to dereference.
        EXPECT_EQ(largestDifference(out, drawnDirectly(*renderer.currentScene(), step.size, QRectF(QPointF(), step.size))), 0)
            << step.name << ": a stale picture";
    }
}

// A colour dissolving over a whole picture is blended while the picture is copied, row by row
// around the layers between them: every pixel must still be Qt's own blend of the layers.
TEST_F(SceneRendererTest, AColourOverAWholePictureShowsQtsOwnBlendInEveryRow) {
    // Every channel value under every colour, so each rounding shows.
    QImage shades(256, 256, QImage::Format_ARGB32_Premultiplied);
    // Red follows x and green follows y, so each pair of the two occurs once, and blue mixes both.
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x)
            shades.setPixel(x, y, qRgb(x, y, (x * 7 + y * 3) % 256));
    }
    const StillImageRef photo = StillImage::make(UUID::random(), shades);
    const StillImageRef card = StillImage::make(UUID::random(), gradientCard(320, 180));
    // The lowest layer of the cases below: an opaque picture that fill spreads over the whole
    // target, whatever its shape, so the background never shows.
    const auto whole = [&] { return layer(UUID::random(), SceneContent::still(photo), SceneRect::full, 1, 0, 0, std::nullopt, SceneScaling::fill); };
    // A colour over the whole frame at a set opacity looks like one caught partway through a
    // dissolve, so no clock is needed.
    const auto veil = [](SceneColor color, double opacity) {
        return layer(UUID::random(), SceneContent::color(color), SceneRect::full, opacity);
    };
    // The card has soft alpha and is scaled to fit, so the veil on top meets clear, half clear and
    // opaque pixels within one row.
    const auto cardAt = [&](SceneRect frame, double rotation = 0, double opacity = 1) {
        return layer(UUID::random(), SceneContent::still(card), frame, opacity, 0, rotation, std::nullopt, SceneScaling::fit);
    };
    struct Case {
        const char* name;
        std::vector<SceneLayer> layers;
        QSize size;
        QRectF target;
    };
    // Each case starts with the whole picture and ends with the colour over it; what varies is
    // what lies between and the target. Cards at the top, the bottom, the sides, crossing or
    // turned change which rows have something between the two. A 640 by 360 target at (13, 27) in
    // a 700 by 420 image leaves a margin on all sides that must stay clear.
    const Case cases[] = {
        {"black a quarter in, nothing between", {whole(), veil(SceneColor(0, 0, 0, 1), 0.25)}, {643, 361}, {0, 0, 643, 361}},
        {"the picture pixel for pixel", {whole(), veil(SceneColor(0.9, 0.4, 0.1, 1), 0.37)}, {256, 256}, {0, 0, 256, 256}},
        {"see-through colour", {whole(), veil(SceneColor(0.2, 0.6, 0.9, 0.5), 0.7)}, {640, 360}, {0, 0, 640, 360}},
        {"a card low in the frame", {whole(), cardAt({0.1, 0.05, 0.8, 0.3}), veil(white, 0.5)}, {801, 451}, {0, 0, 801, 451}},
        {"a card on the top edge", {whole(), cardAt({0.2, 0.8, 0.5, 0.3}), veil(red, 0.33)}, {640, 360}, {0, 0, 640, 360}},
        {"a turned card", {whole(), cardAt({0.2, 0.3, 0.5, 0.4}, 17), veil(red, 0.33)}, {640, 360}, {0, 0, 640, 360}},
        {"a faint card and a faint colour", {whole(), cardAt({0.3, 0.3, 0.3, 0.3}, 0, 0.4), veil(white, 0.01)}, {640, 360}, {0, 0, 640, 360}},
        {"a colour at full strength", {whole(), veil(SceneColor(0.3, 0.1, 0.7, 1), 1)}, {640, 360}, {0, 0, 640, 360}},
        {"almost full strength", {whole(), cardAt({0, 0, 1, 0.2}), veil(SceneColor(0.3, 0.1, 0.7, 1), 0.999)}, {640, 360}, {0, 0, 640, 360}},
        {"a target inside a larger picture", {whole(), cardAt({0.5, 0.4, 0.3, 0.2}), veil(SceneColor(0, 0, 0, 1), 0.6)}, {700, 420}, {13, 27, 640, 360}},
        {"two cards crossing", {whole(), cardAt({0.1, 0.1, 0.5, 0.4}), cardAt({0.3, 0.25, 0.6, 0.5}), veil(red, 0.4)}, {641, 359}, {0, 0, 641, 359}},
        {"cards cut by both sides", {whole(), cardAt({-0.3, 0.1, 0.6, 0.3}), cardAt({0.75, 0.5, 0.5, 0.3}), veil(white, 0.2)}, {640, 360}, {0, 0, 640, 360}},
        {"a card wider than the target's middle", {whole(), cardAt({0.3, 0.1, 0.4, 0.2}), veil(SceneColor(0, 0, 0, 1), 0.25)}, {700, 420}, {13, 27, 640, 360}},
        {"a card and a colour strip between", {whole(), cardAt({0.1, 0.05, 0.8, 0.3}),
             layer(UUID::random(), SceneContent::color(SceneColor(0.2, 0.6, 0.9, 0.5)), {0.2, 0.5, 0.5, 0.1}, 0.8), veil(white, 0.5)},
         {640, 360}, {0, 0, 640, 360}},
        {"a card under a faint one", {whole(), cardAt({0.1, 0.05, 0.8, 0.3}), cardAt({0.2, 0.2, 0.3, 0.3}, 0, 0.5), veil(red, 0.33)}, {640, 360}, {0, 0, 640, 360}},
        {"a card at 1080p", {whole(), cardAt({0, 0, 1, 1}), veil(SceneColor(0, 0, 0, 1), 0.25)}, {1920, 1080}, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        SceneRenderer fresh(time.monotonicClock());
        const OutputScene shown = scene(c.layers);
        fresh.apply(shown, {});
        QImage out(c.size, QImage::Format_ARGB32_Premultiplied);
        // Only the second frame is left in out for the comparison, so it is the one drawn after
        // the renderer has had a chance to keep pictures.
        for (int frame = 0; frame < 2; ++frame) {
            out.fill(Qt::transparent);
            QPainter painter(&out);
            fresh.render(painter, c.target);
        }
        // No tolerance for any case: blending during the copy has to round just as separate
        // painter calls do, one layer after another.
        EXPECT_EQ(largestDifference(out, drawnDirectly(shown, c.size, c.target)), 0) << c.name;
    }
}
