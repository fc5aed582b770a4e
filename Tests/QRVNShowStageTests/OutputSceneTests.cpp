/*
 * Checks the value types a scene is built from as plain data: which numbers are limited on
 * construction, what equality looks at, and which texts name a scaling. The tests share no state.
 * Random ids make two layers differ unless a test reuses an id on purpose.
 */
#include "QRVNShowStage/OutputScene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace QRVNShowStage;

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Fixes everything but id, opacity and dissolve, so two calls with the same arguments must compare
// equal.
SceneLayer colorLayer(UUID id, double opacity = 1, double dissolve = 0) {
    return SceneLayer(id, SceneContent::color(SceneColor::black), SceneRect::full, SceneScaling::fit, opacity,
                      dissolve, 0, std::nullopt);
}

} // namespace

TEST(SceneColor, LimitsEachComponentToTheUnitInterval) {
    struct Case {
        double input;
        double stored;
    };
    // Both ends are inputs too, since a limit must leave 0 and 1 as they are. NaN has no nearest
    // end and is stored as 0.
    for (const Case& c : {Case{1.5, 1}, Case{-0.2, 0}, Case{notANumber, 0}, Case{0.5, 0.5}, Case{1, 1}, Case{0, 0},
                          Case{std::numeric_limits<double>::infinity(), 1},
                          Case{-std::numeric_limits<double>::infinity(), 0}}) {
        const SceneColor color(c.input, c.input, c.input, c.input);
        EXPECT_EQ(color.red, c.stored) << c.input;
        EXPECT_EQ(color.green, c.stored) << c.input;
        EXPECT_EQ(color.blue, c.stored) << c.input;
        EXPECT_EQ(color.alpha, c.stored) << c.input;
    }
    // Four different inputs catch components stored in each other's place, which the loop cannot,
    // as it passes one value four times.
    EXPECT_EQ(SceneColor(1.5, -0.2, notANumber, 0.5), SceneColor(1, 0, 0, 0.5));
    EXPECT_EQ(SceneColor::black, SceneColor(0, 0, 0, 1));
    EXPECT_NE(SceneColor(0, 0, 0, 1), SceneColor(0, 0, 0, 0.999));
}

TEST(SceneLayer, LimitsOpacityAndDissolveOnly) {
    struct Case {
        double opacity, dissolve;
        double storedOpacity, storedDissolve;
    };
    // Opacity is held to 0 to 1, the dissolve to 0 to 10 seconds. NaN goes to opposite ends:
    // opacity becomes 0, the dissolve 10.
    for (const Case& c : {Case{1.4, 12, 1, 10}, Case{-0.3, -1, 0, 0}, Case{notANumber, notANumber, 0, 10}, Case{0.5, 2.5, 0.5, 2.5},
                          Case{1, 10, 1, 10}}) {
        const SceneLayer layer = colorLayer(UUID::random(), c.opacity, c.dissolve);
        EXPECT_EQ(layer.opacity, c.storedOpacity);
        EXPECT_EQ(layer.dissolveSeconds, c.storedDissolve);
    }
    // Geometry is kept as given: a frame may hang over the output, pin corners may lie outside the
    // unit square, and 725 degrees is not reduced to 5.
    const SceneRect outside{-0.5, 0, 2, 1};
    const SceneCornerPin pin{{-1, 0}, {1, 0.5}, {0, 3}, {1, 1}};
    const SceneLayer layer(UUID::random(), SceneContent::color(SceneColor::black), outside, SceneScaling::fill, 1, 0,
                           725, pin);
    EXPECT_EQ(layer.frame.x, -0.5);
    EXPECT_EQ(layer.frame.y, 0);
    EXPECT_EQ(layer.frame.width, 2);
    EXPECT_EQ(layer.frame.height, 1);
    EXPECT_EQ(layer.rotationDegrees, 725);
    EXPECT_EQ(layer.cornerPin, pin);
}

TEST(SceneLayer, EqualityComparesEveryField) {
    const UUID id = UUID::random();
    const SceneLayer base = colorLayer(id);
    EXPECT_EQ(base, colorLayer(id));
    EXPECT_NE(base, colorLayer(UUID::random()));
    // Each step starts again from base and changes one field, so an inequality can come only from
    // that field.
    SceneLayer changed = base;
    changed.cornerPin = SceneCornerPin::identity;
    EXPECT_NE(base, changed) << "an absent corner pin equals only an absent one";
    changed = base;
    // Far too small a turn to see: angles are compared without tolerance.
    changed.rotationDegrees = 1e-9;
    EXPECT_NE(base, changed);
    changed = base;
    changed.scaling = SceneScaling::stretch;
    EXPECT_NE(base, changed);
    changed = base;
    changed.frame.height = 0.5;
    EXPECT_NE(base, changed);
}

TEST(SceneContent, ComparesStillsByTheirIdNotTheirPixels) {
    QImage red(4, 4, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    QImage blue(4, 4, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    const UUID id = UUID::random();
    // Red and blue pixels under one id count as the same still, so a changed picture needs a new
    // id for the change to be noticed.
    EXPECT_EQ(SceneContent::still(StillImage::make(id, red)), SceneContent::still(StillImage::make(id, blue)));
    EXPECT_NE(SceneContent::still(StillImage::make(id, red)),
              SceneContent::still(StillImage::make(UUID::random(), red)));

    const UUID surface = UUID::random();
    EXPECT_EQ(SceneContent::video(surface), SceneContent::video(surface));
    EXPECT_NE(SceneContent::video(surface), SceneContent::video(UUID::random()));
    EXPECT_NE(SceneContent::video(UUID()), SceneContent::color(SceneColor::black));
    // The limits act before the comparison: (2, -1, 0, 1) is stored as (1, 0, 0, 1).
    EXPECT_EQ(SceneContent::color(SceneColor(1, 0, 0, 1)), SceneContent::color(SceneColor(2, -1, 0, 1)));
    // A null still is a legal value, equal to another null and unequal to a picture.
    EXPECT_EQ(SceneContent::still(nullptr), SceneContent::still(nullptr));
    EXPECT_NE(SceneContent::still(nullptr), SceneContent::still(StillImage::make(id, red)));
}

TEST(OutputScene, LayerOrderMatters) {
    const UUID destination = UUID::random();
    const SceneLayer a = colorLayer(UUID::random());
    const SceneLayer b = colorLayer(UUID::random());
    const OutputScene ab{destination, SceneColor::black, {a, b}};
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(ab, (OutputScene{destination, SceneColor::black, {a, b}}));
    EXPECT_NE(ab, (OutputScene{destination, SceneColor::black, {b, a}}));
    EXPECT_NE(ab, (OutputScene{destination, SceneColor::black, {a}}));
    EXPECT_NE(ab, (OutputScene{UUID::random(), SceneColor::black, {a, b}}));
    EXPECT_NE(ab, (OutputScene{destination, SceneColor(0, 0, 0, 0), {a, b}}));
}

TEST(SceneScaling, ReadsExactlyItsThreeTextValues) {
    EXPECT_EQ(sceneScaling("fit"), SceneScaling::fit);
    EXPECT_EQ(sceneScaling("fill"), SceneScaling::fill);
    EXPECT_EQ(sceneScaling("stretch"), SceneScaling::stretch);
    // Case, spaces and length must match exactly. Other text gives nullopt, not a default, so a
    // caller can tell it from "fit".
    for (const char* text : {"Fill", "FIT", " fit", "fit ", "", "stretched"})
        EXPECT_EQ(sceneScaling(text), std::nullopt) << text;
    // The round trip ties the spellings of the writing and the reading function together.
    for (SceneScaling scaling : {SceneScaling::fit, SceneScaling::fill, SceneScaling::stretch})
        EXPECT_EQ(sceneScaling(textValue(scaling)), scaling);
}

TEST(SceneConstants, AreTheWholeOutputAndNoDistortion) {
    EXPECT_EQ(SceneRect::full, (SceneRect{0, 0, 1, 1}));
    // The corners run row by row, not around the edge; swapping the last two would describe a
    // crossed quadrilateral.
    EXPECT_EQ(SceneCornerPin::identity, (SceneCornerPin{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
}
