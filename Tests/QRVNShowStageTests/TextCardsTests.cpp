/*
 * Draws each kind of text card and checks its geometry by reading pixels. Layout numbers count
 * upward from the bottom of a 1920 × 1080 page, while QImage rows count downward, so rectangles
 * are converted before ink is searched for and ink centres are converted back with 1080 − y. Cards
 * are dereferenced as soon as they are made, so the tests rely on drawing to succeed. Tolerances
 * of a few pixels absorb glyph shapes and antialiasing.
 */
#include "QRVNShowStage/TextCards.hpp"

#include "PixelProbes.hpp"
#include "QtPrinters.hpp"

#include <gtest/gtest.h>

using namespace QRVNShowStage;

namespace {

const QRect whole(0, 0, 1920, 1080);

// Upward rectangle (x, y, w, h) to the image's y-down pixels.
QRect up(int x, int y, int w, int h) {
    // The top row is 1080 − y − h: a rectangle at y 42 with height 66 starts at pixel row 972.
    return QRect(x, 1080 - y - h, w, h);
}

} // namespace

TEST(TextCards, BannerIsADarkBandAcrossTheBottom) {
    const QImage card = *TextCards::banner("");
    EXPECT_EQ(card.size(), QSize(1920, 1080));
    EXPECT_TRUE(card.hasAlphaChannel());
    const QColor band = pixelUp(card, 960, 75);
    EXPECT_NEAR(band.alpha(), 230, 1);
    EXPECT_NEAR(band.red(), 10, 1);
    EXPECT_EQ(pixelUp(card, 0, 0), band);
    // Row 149 is still band and row 150 is clear, which fixes the band at 150 rows across the full
    // width.
    EXPECT_EQ(pixelUp(card, 1919, 149), band);
    EXPECT_EQ(pixelUp(card, 960, 150).alpha(), 0);
    EXPECT_TRUE(inkBounds(card, whole, isBright).isEmpty()) << "an empty text draws nothing of its own";
}

TEST(TextCards, BannerTextStaysOnOneLineInsideItsRectangle) {
    const QImage card = *TextCards::banner(QString("A message far too long for one line of the banner ").repeated(6));
    const QRect ink = inkBounds(card, whole, isBright);
    ASSERT_FALSE(ink.isEmpty());
    // The text rectangle leaves 96 on each side: 1920 − 2 × 96 = 1728. Its height of 66 bounds the
    // ink vertically, and the width check after it shows that the line was filled before being
    // cut.
    EXPECT_TRUE(up(96, 42, 1728, 66).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    EXPECT_GT(ink.width(), 1600) << "cut at the tail, not wrapped";
    const QImage short_ = *TextCards::banner("Welcome");
    const QRect shortInk = inkBounds(short_, whole, isBright);
    EXPECT_NEAR(shortInk.center().x(), 960, 3) << "centred";
}

TEST(TextCards, LowerThirdBoxGrowsForANonEmptySubtitle) {
    struct Case {
        QString subtitle;
        int boxHeight;
    };
    // A single space counts as a subtitle and grows the box, so the test is for emptiness and not
    // for visible text. The countdown's label is treated differently: white space there counts as
    // none.
    for (const Case& c : {Case{"", 120}, Case{" ", 176}, Case{"Speaker", 176}}) {
        const QImage card = *TextCards::lowerThird("Title", c.subtitle);
        // The box starts at row 96, so a height of 120 fills rows 96 to 215 and leaves 216 clear.
        EXPECT_GT(pixelUp(card, 600, 96 + c.boxHeight - 1).alpha(), 200) << c.boxHeight;
        EXPECT_EQ(pixelUp(card, 600, 96 + c.boxHeight).alpha(), 0) << c.boxHeight;
        EXPECT_EQ(pixelUp(card, 600, 95).alpha(), 0);
        EXPECT_EQ(pixelUp(card, 100, 100), QColor(Qt::white)) << "white bar on the left edge";
        EXPECT_EQ(pixelUp(card, 1195, 100).alpha(), pixelUp(card, 600, 100).alpha());
        EXPECT_EQ(pixelUp(card, 1196, 100).alpha(), 0);
        // The title sits in its rectangle, from 96 + height − 100 upward.
        const QRect ink = inkBounds(card, up(140, 96 + c.boxHeight - 100, 1030, 80), isBright);
        EXPECT_FALSE(ink.isEmpty());
    }
}

TEST(TextCards, CountdownCentresItsValueAndShrinksOnlyWhenTooWide) {
    // A label of white space only draws no label and centres the value in the box.
    QImage card = *TextCards::countdown(" \n\t", "5:00");
    QRect ink = inkBounds(card, up(1304, 96, 520, 210), isBright);
    // The box is 520 wide from 1304, so its centre is 1304 + 260 = 1564. Its height of 210 from 96
    // puts the middle at 96 + 105 = 201.
    EXPECT_NEAR(ink.center().x(), 1564, 2);
    EXPECT_NEAR(1080 - ink.center().y(), 201, 2);
    EXPECT_EQ(TextCards::centeredTimeSize("5:00", 118, 448), 118);

    card = *TextCards::countdown("Doors", "5:00");
    // Searches just the lowest 130 rows of the box, because label ink higher up would shift the
    // measured centre. With a label the value sits 30 lower, at 171.
    ink = inkBounds(card, up(1304, 96, 520, 130), isBright);
    EXPECT_NEAR(1080 - ink.center().y(), 171, 2);
    EXPECT_FALSE(inkBounds(card, up(1340, 236, 448, 40), [](const QColor& c) { return c.red() > 150; }).isEmpty())
        << "the label is drawn";

    // Shrink rule: a value wider than 448 is drawn at 118 × 448 ÷ its width.
    const QString wide = "88:88:88:88";
    const double size = TextCards::centeredTimeSize(wide, 118, 448);
    EXPECT_LT(size, 118);
    card = *TextCards::countdown("", wide);
    ink = inkBounds(card, whole, isBright);
    // The shrunk value should fill the permitted 448 almost exactly, so shrinking too far fails as
    // well as too little.
    EXPECT_NEAR(ink.width(), 448, 3);
    EXPECT_NEAR(ink.center().x(), 1564, 2);
    EXPECT_EQ(pixelUp(card, 1303, 150).alpha(), 0);
}

TEST(TextCards, FullCountdownNeverEnlargesItsLogo) {
    struct Case {
        QSize logo;
        QSize drawn;
    };
    // The expected sizes follow the scale min(1, 520 ÷ width, 180 ÷ height). The first logo is
    // halved by its width, the third by its height, and the second keeps its size because the
    // scale stops at 1.
    for (const Case& c : {Case{{1040, 180}, {520, 90}}, Case{{100, 50}, {100, 50}}, Case{{200, 360}, {100, 180}}}) {
        QImage logo(c.logo, QImage::Format_ARGB32_Premultiplied);
        logo.fill(Qt::red);
        const QImage card = *TextCards::countdownFull("", "", logo);
        // Label and value are empty, so the red ink found in the top 400 rows is the logo's.
        const QRect ink = inkBounds(card, QRect(0, 0, 1920, 400), [](const QColor& p) { return p.red() > 128 && p.alpha() > 128; });
        EXPECT_NEAR(ink.width(), c.drawn.width(), 1) << c.logo.width();
        EXPECT_NEAR(ink.height(), c.drawn.height(), 1) << c.logo.width();
        EXPECT_NEAR(ink.top(), 120, 1);
        EXPECT_NEAR(ink.center().x(), 960, 1);
    }
}

TEST(TextCards, FullCountdownValueMovesDownForALabelOrLogo) {
    QImage card = *TextCards::countdownFull("", "10:00", std::nullopt);
    EXPECT_NEAR(1080 - inkBounds(card, whole, isBright).center().y(), 540, 2);
    card = *TextCards::countdownFull("Starting soon", "10:00", std::nullopt);
    // Ink is sought below 690 so that the label above does not count. The value's centre drops by
    // 70, from 540 to 470.
    EXPECT_NEAR(1080 - inkBounds(card, up(0, 0, 1920, 690), isBright).center().y(), 470, 2);
}

TEST(TextCards, HoldingCardIsOpaqueBlackWithTheTitleInCapitals) {
    const QImage empty = *TextCards::holding("", "");
    EXPECT_FALSE(empty.hasAlphaChannel());
    EXPECT_TRUE(inkBounds(empty, QRect(0, 0, 1920, 1080), [](const QColor& c) { return c != QColor(Qt::black); })
                    .isEmpty());
    // Equal images show that the title is put into capitals before drawing, so its typed case
    // cannot matter.
    EXPECT_EQ(*TextCards::holding("we will be right back", ""), *TextCards::holding("WE WILL BE RIGHT BACK", ""));
    EXPECT_NE(*TextCards::holding("", "soon"), *TextCards::holding("", "SOON")) << "the subtitle keeps its case";
}
