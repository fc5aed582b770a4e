/*
 * Checks the icon glyphs as vector paths and as painted pixels. Most tests ask Icon::path for a
 * glyph in a square of known size and walk its elements, where each moveTo begins a separate
 * stroke. The helpers compare two paths, count strokes and count painted pixels. Loops over
 * Icon::kindCount take in new glyphs by themselves, provided that the kinds stay numbered from 0
 * without gaps.
 */
#include "QRVNLive/Icons/Icon.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace QRVNLive {
namespace {

using Case = QRVNLiveModel::CueKind::Case;

TEST(IconTest, LineWidthFollowsTheSizeWithAFloor) {
    const struct {
        double size, width;
    } cases[] = {{12, 1.2}, {13.2, 1.2}, {22, 2}, {33, 3}, {4, 1.2}, {110, 10}};
    // The expected widths are size / 11 with a floor of 1.2: 33 / 11 = 3, while 12 / 11 is about
    // 1.09 and is raised to 1.2.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Icon::lineWidth(c.size), c.width) << c.size;
    }
}

TEST(IconTest, EveryCueKindHasItsGlyph) {
    const struct {
        Case cue;
        Icon::Kind glyph;
    } cases[] = {
        {Case::slides, Icon::Kind::slides},     {Case::video, Icon::Kind::video},
        {Case::image, Icon::Kind::image},       {Case::audio, Icon::Kind::audio},
        {Case::playlist, Icon::Kind::playlist}, {Case::spotifyTrack, Icon::Kind::music},
        {Case::spotifyPlaylist, Icon::Kind::playlist}, {Case::musicTrack, Icon::Kind::music},
        {Case::timer, Icon::Kind::timer},       {Case::message, Icon::Kind::message},
        {Case::graphic, Icon::Kind::graphic},   {Case::clear, Icon::Kind::clear},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Icon::forCue(c.cue), c.glyph) << static_cast<int>(c.cue);
    }
}

// Compares element by element with a small tolerance, since scaling a path and building it larger
// can round differently. Paths with the same shape but different elements count as different.
bool samePath(const QPainterPath& a, const QPainterPath& b) {
    if (a.elementCount() != b.elementCount()) {
        return false;
    }
    for (int i = 0; i < a.elementCount(); ++i) {
        const auto ea = a.elementAt(i);
        const auto eb = b.elementAt(i);
        if (ea.type != eb.type || std::abs(ea.x - eb.x) > 1e-6 || std::abs(ea.y - eb.y) > 1e-6) {
            return false;
        }
    }
    return true;
}

TEST(IconTest, GlyphsKeepTheirProportionsAtAnySizeButTheClickersCorner) {
    const QTransform byFour = QTransform::fromScale(4, 4);
    for (int k = 0; k < Icon::kindCount; ++k) {
        const auto kind = static_cast<Icon::Kind>(k);
        const QPainterPath small = Icon::path(kind, QRectF(0, 0, 16, 16));
        const QPainterPath large = Icon::path(kind, QRectF(0, 0, 64, 64));
        EXPECT_FALSE(small.isEmpty()) << k;
        // The clicker is required to differ, not merely allowed to: making its corner scale like
        // the rest would fail here.
        EXPECT_EQ(samePath(byFour.map(small), large), kind != Icon::Kind::clicker) << k;
    }
}

int subpaths(const QPainterPath& path) {
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        count += path.elementAt(i).isMoveTo() ? 1 : 0;
    }
    return count;
}

TEST(IconTest, SpeakerWavesAreStrokesOfTheirOwnWithNoLineAcrossTheIcon) {
    const QPainterPath speaker = Icon::path(Icon::Kind::speaker, QRectF(0, 0, 100, 100));
    EXPECT_EQ(subpaths(speaker), 3);
    // Each wave starts on its own arc at -45°, never at the cone's corner.
    int waves = 0;
    for (int i = 0; i < speaker.elementCount(); ++i) {
        const auto e = speaker.elementAt(i);
        // The moveTo at index 0 begins the cone, so the waves are the ones after it.
        if (e.isMoveTo() && i > 0) {
            // Both arcs are centred on (52, 50). The wave of radius 22 starts about 15.56 right
            // and 15.56 up, near (67.56, 34.44).
            const double r = std::hypot(e.x - 52, e.y - 50);
            EXPECT_TRUE(std::abs(r - 22) < 1e-6 || std::abs(r - 38) < 1e-6) << r;
            EXPECT_NEAR(e.x - 52, -(e.y - 50), 1e-6); // at -45°: right and up
            ++waves;
        }
    }
    EXPECT_EQ(waves, 2);
    EXPECT_TRUE(speaker.boundingRect().right() <= 52 + 38 + 1e-6);
}

TEST(IconTest, GearSpokesStartPointingRightAndTurnDownwards) {
    const QPainterPath gear = Icon::path(Icon::Kind::gear, QRectF(0, 0, 100, 100));
    std::vector<QPointF> starts;
    for (int i = 0; i < gear.elementCount(); ++i) {
        if (gear.elementAt(i).isMoveTo()) {
            starts.emplace_back(gear.elementAt(i).x, gear.elementAt(i).y);
        }
    }
    ASSERT_EQ(starts.size(), 7u); // the circle, then six spokes
    // The first spoke begins 26 to the right of the centre at (50, 50).
    EXPECT_NEAR(starts[1].x(), 76, 1e-6);
    EXPECT_NEAR(starts[1].y(), 50, 1e-6);
    // y grows downwards on screen, so a larger y means lower.
    EXPECT_GT(starts[2].y(), 50); // the second spoke is below the first on screen
}

int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

TEST(IconTest, ATransparentColourDrawsNothingAndAnyOtherDrawsEveryGlyph) {
    for (int k = 0; k < Icon::kindCount; ++k) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is read, and before a second
            // painter opens on it.
            QPainter painter(&image);
            Icon::paint(painter, static_cast<Icon::Kind>(k), QRectF(0, 0, 32, 32), 32, Qt::transparent);
        }
        EXPECT_EQ(inkedPixels(image), 0) << k;
        {
            QPainter painter(&image);
            Icon::paint(painter, static_cast<Icon::Kind>(k), QRectF(0, 0, 32, 32), 32, Qt::white);
        }
        // The image is not cleared in between, as the transparent pass has just been shown to
        // leave it blank.
        EXPECT_GT(inkedPixels(image), 20) << k;
    }
}

} // namespace
} // namespace QRVNLive
