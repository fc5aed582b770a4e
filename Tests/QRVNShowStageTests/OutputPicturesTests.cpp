/*
 * Tests the still pictures for the outputs: test patterns, identification cards, and the stage
 * display with its slides, timer, clock, message band and notes. There are no stored reference
 * images: the tests draw a picture, then probe single pixels, look for ink inside a rectangle, or
 * compare two pictures. Layout numbers are in a 1280 × 720 space with y up, while the pictures are
 * 1920 × 1080 pixels with y down, so positions are scaled by 1.5 and flipped. Stage pictures get a
 * fixed time, which makes equal input comparable pixel by pixel.
 */
#include "QRVNShowStage/OutputPictures.hpp"
#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNShowStage/PictureCanvas.hpp"

#include "PixelProbes.hpp"
#include "QtPrinters.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>

using namespace QRVNShowStage;
using QRVNLiveModel::ConfidenceState;
using QRVNLiveModel::OutputTestPattern;
using QRVNLiveModel::ScreenRole;
using QRVNLiveModel::TimerState;

namespace {

// A rectangle of the 1280 × 720 drawing space (y up) in the picture's pixels.
QRect units(double x, double y, double w, double h) {
    // Flips y and scales by 1.5: units(48, 470, 1184, 90) starts at x 72 and y (720 − 470 − 90) ×
    // 1.5 = 240, and is 1776 × 135 pixels. Fractions are rounded outwards, and the result is
    // clipped to the picture.
    return QRectF(x * 1.5, (720 - y - h) * 1.5, w * 1.5, h * 1.5).toAlignedRect().intersected(QRect(0, 0, 1920, 1080));
}

// Each channel may differ by the tolerance on its own; alpha is not compared.
bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool notBlack(const QColor& c) {
    // One channel above 60 is enough, so coloured text counts as ink while very dark pixels do
    // not.
    return c.red() > 60 || c.green() > 60 || c.blue() > 60;
}

// The clock is drawn from this value, so pictures do not change with the time of the test run.
const QDateTime noon = QDateTime(QDate(2026, 3, 1), QTime(12, 0));

std::string pageImage(const QRVNTestSupport::TemporaryFolder& folder, const char* name, Qt::GlobalColor color) {
    QImage page(1920, 1080, QImage::Format_RGB32);
    page.fill(color);
    const QString path = QString::fromStdString((folder / name).string());
    // The file type follows the name's ending. The callers use PNG, which keeps colours exactly,
    // so the page colours can be compared without a tolerance.
    EXPECT_TRUE(page.save(path));
    return path.toStdString();
}

// A timer as the stage draws it: name, value and the four flags.
TimerState timerState(const char* name, double value, bool isCountUp, bool isPaused, bool isWarning, bool isOverrun) {
    TimerState timer;
    timer.name = name;
    timer.value = value;
    timer.isCountUp = isCountUp;
    timer.isPaused = isPaused;
    timer.isWarning = isWarning;
    timer.isOverrun = isOverrun;
    return timer;
}

} // namespace

TEST(OutputPictures, PlainPatternsAreOpaqueBlackOrWhite) {
    for (const auto& [kind, colour] : {std::pair{OutputTestPattern::black, QColor(Qt::black)},
                                       std::pair{OutputTestPattern::white, QColor(Qt::white)}}) {
        const QImage picture = *OutputPictures::pattern(kind);
        EXPECT_EQ(picture.size(), QSize(1920, 1080));
        // Looks for pixels that differ from the colour; empty bounds mean there are none. QColor
        // compares alpha too, so a transparent pixel would count as different.
        EXPECT_TRUE(inkBounds(picture, QRect(0, 0, 1920, 1080), [&, colour = colour](const QColor& c) { return c != colour; }).isEmpty());
    }
}

TEST(OutputPictures, ColourBarsRunLeftToRight) {
    const QImage picture = *OutputPictures::pattern(OutputTestPattern::colorBars);
    const Qt::GlobalColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    // Eight bars of 240 pixels fill the width of 1920. Each is probed just inside both of its
    // sides: bar 1 covers 240 to 479 and is read at 241 and 478, so a bar shifted by a few pixels
    // fails.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(picture.pixelColor(240 * i + 1, 540), QColor(bars[i])) << i;
        EXPECT_EQ(picture.pixelColor(240 * i + 238, 1), QColor(bars[i])) << i;
    }
}

TEST(OutputPictures, GridLinesLieOnTheEdgesWithTheOrangeFrameAndCircle) {
    const QImage picture = *OutputPictures::pattern(OutputTestPattern::grid);
    // The outermost lines are half visible; the orange frame's stroke starts just inside them.
    const auto lit = [](const QColor& c) { return c.red() > 240 && c.blue() > 150; };
    // The test on blue keeps the orange frame from passing as a grid line.
    EXPECT_TRUE(lit(picture.pixelColor(0, 300))) << "left edge line";
    EXPECT_TRUE(lit(picture.pixelColor(1919, 300))) << "right edge line";
    EXPECT_TRUE(lit(picture.pixelColor(300, 0))) << "top edge line";
    EXPECT_TRUE(lit(picture.pixelColor(700, 1079))) << "bottom edge line";
    EXPECT_FALSE(lit(picture.pixelColor(2, 300))) << "only half of the line is on the canvas";
    // Unit 80 is pixel 120. In the same way the frame at unit 3 falls on pixel 4.5, which is why
    // column 4 is read next.
    EXPECT_TRUE(isBright(picture.pixelColor(120, 300))) << "the line at x = 80";
    EXPECT_TRUE(near(picture.pixelColor(4, 300), OutputPictures::systemOrange)) << "frame at x = 3";
    // Pixel (60, 60) is unit 40 both ways, halfway between the edge line and the line at 80, where
    // nothing is drawn.
    EXPECT_TRUE(near(picture.pixelColor(60, 60), Qt::black));
    // The circle inscribed in (390, 110, 500, 500): its leftmost point at x 390, y 360.
    EXPECT_TRUE(near(picture.pixelColor(585, 540), OutputPictures::systemOrange));
    // The circle's centre is at unit 390 + 250 = 640, which is pixel 960, and its radius of 250
    // units is 375 pixels.
    EXPECT_TRUE(near(picture.pixelColor(960, 540 - 375), OutputPictures::systemOrange)) << "top of the circle";
}

TEST(OutputPictures, IdentificationCardShowsRoleNameAndFooter) {
    const QImage card = *OutputPictures::identify("Left wall", ScreenRole::stream);
    EXPECT_FALSE(inkBounds(card, units(48, 470, 1184, 90), notBlack).isEmpty()) << "role";
    EXPECT_FALSE(inkBounds(card, units(48, 250, 1184, 190), notBlack).isEmpty()) << "name";
    EXPECT_FALSE(inkBounds(card, units(48, 105, 1184, 62), notBlack).isEmpty()) << "footer";
    // The same name with another role must give a different card.
    EXPECT_NE(card, *OutputPictures::identify("Left wall", ScreenRole::lobby));
    const QImage unnamed = *OutputPictures::identify("", ScreenRole::audience);
    EXPECT_TRUE(inkBounds(unnamed, units(48, 250, 1184, 190), notBlack).isEmpty()) << "an empty name leaves the middle empty";
}

TEST(OutputPictures, StageWithSlidesShowsBothPagesAndASmallTimer) {
    QRVNTestSupport::TemporaryFolder folder;
    ConfidenceState confidence;
    confidence.slideNumber = 3;
    confidence.currentSlide = pageImage(folder, "current.png", Qt::red);
    confidence.nextSlide = pageImage(folder, "next.png", Qt::green);
    confidence.sectionName = "Opening";
    TimerState timer = timerState("Talk", 125.2, false, false, true, false);
    const QImage picture = *OutputPictures::stage(confidence, timer, std::nullopt, noon);

    // Pages fit their rectangles, centred: 740 × 416 holds a 16:9 page of 739.6 × 416.
    EXPECT_EQ(pixelUp(picture, 33 * 1.5 + 5, 164 * 1.5 + 5), QColor(Qt::red));
    // The two probes lie 5 pixels inside opposite corners, so a page drawn too small or off centre
    // would miss one of them.
    EXPECT_EQ(pixelUp(picture, (32 + 740) * 1.5 - 5, (164 + 416) * 1.5 - 5), QColor(Qt::red));
    EXPECT_EQ(pixelUp(picture, (808 + 220) * 1.5, (345 + 123) * 1.5), QColor(Qt::green));
    // A warning timer is orange, small at the bottom left, not the big number.
    const auto orange = [](const QColor& c) { return near(c, OutputPictures::systemOrange, 30); };
    EXPECT_FALSE(inkBounds(picture, units(32, 88, 740, 64), orange).isEmpty());
    // The lower right must hold no orange, so the timer isn't drawn a second time there.
    EXPECT_TRUE(inkBounds(picture, units(800, 0, 480, 100), orange).isEmpty());

    // A slide count that is absent reads as 0.
    ConfidenceState counted = confidence;
    counted.slideCount = 0;
    EXPECT_EQ(picture, *OutputPictures::stage(counted, timer, std::nullopt, noon));
    // A missing page leaves its area black; the labels are still drawn.
    ConfidenceState missing = confidence;
    missing.currentSlide = (folder / "gone.png").string();
    const QImage withoutPage = *OutputPictures::stage(missing, timer, std::nullopt, noon);
    // The probe is inside the current slide's area, which spans pixels 48 to 1158 across and 246
    // to 870 up.
    EXPECT_EQ(pixelUp(withoutPage, 400, 500), QColor(Qt::black));
}

TEST(OutputPictures, StageTimerColoursAndStatus) {
    struct Case {
        TimerState timer;
        QColor colour;
    };
    // With no slides set, the timer takes the middle of the picture as the big number.
    const ConfidenceState confidence;
    // The first case sets paused, warning and overrun together and expects red, so overrun wins
    // over the other two. With no flag but counting up, the number is white.
    for (const Case& c : {Case{timerState("Talk", 30, false, true, true, true), OutputPictures::systemRed},
                          Case{timerState("Talk", 30, false, false, true, false), OutputPictures::systemOrange},
                          Case{timerState("Talk", 30, true, false, false, false), Qt::white}}) {
        const QImage picture = *OutputPictures::stage(confidence, c.timer, std::nullopt, noon);
        const QRect ink = inkBounds(picture, units(24, 250, 1232, 254), [&](const QColor& p) { return near(p, c.colour, 20); });
        // A width above 200 pixels rules out a small label or a few stray pixels in the same
        // colour.
        EXPECT_GT(ink.width(), 200) << "the big number in its colour";
    }
    const TimerState running = timerState("Talk", 30, true, false, false, false);
    TimerState paused = running;
    paused.isPaused = true;
    // The two timers differ in the paused flag alone, so the picture has to show it.
    EXPECT_NE(*OutputPictures::stage(confidence, running, std::nullopt, noon),
              *OutputPictures::stage(confidence, paused, std::nullopt, noon));
    // Fractions of a second that show the same number draw the same picture.
    TimerState later = running;
    later.value = 30.7;
    EXPECT_EQ(*OutputPictures::stage(confidence, running, std::nullopt, noon),
              *OutputPictures::stage(confidence, later, std::nullopt, noon));
}

TEST(OutputPictures, StandbyAndMessageBand) {
    const ConfidenceState idle;
    const QImage standby = *OutputPictures::stage(idle, std::nullopt, std::nullopt, noon);
    // Leaving the text out draws the same picture as passing Standby.
    EXPECT_EQ(standby, *OutputPictures::stage(idle, std::nullopt, QString("Standby"), noon));
    EXPECT_FALSE(inkBounds(standby, units(32, 300, 1216, 220), notBlack).isEmpty()) << "the big clock";

    ConfidenceState emptyMessage;
    emptyMessage.stageMessage = "";
    // An empty message counts as no message.
    EXPECT_EQ(*OutputPictures::stage(emptyMessage, std::nullopt, std::nullopt, noon), standby) << "no band";

    ConfidenceState message;
    message.stageMessage = "Wrap up";
    // The band has to appear both over the standby picture and over a timer.
    for (const auto& timer : {std::optional<TimerState>(), std::optional<TimerState>(timerState("T", 5, false, false, false, false))}) {
        const QImage picture = *OutputPictures::stage(message, timer, std::nullopt, noon);
        EXPECT_TRUE(near(pixelUp(picture, 1900, 2), OutputPictures::systemOrange, 2));
        EXPECT_TRUE(near(pixelUp(picture, 1900, 116), OutputPictures::systemOrange, 2));
        // The band ends between 116 and 118 pixels up, about 78 units. The wide tolerance makes
        // this check stricter: even a colour roughly like the orange fails just above the edge.
        EXPECT_FALSE(near(pixelUp(picture, 1900, 118), OutputPictures::systemOrange, 60));
    }
}

// The presenter notes' rectangle holds several lines: the notes wrap in it rather than stop at
// the end of the first, and only what the rectangle can't hold is cut.
TEST(OutputPictures, StageNotesWrapInTheirRectangle) {
    const QFont font = FontAliases::systemFont(23, QFont::DemiBold);
    const QString notes = QStringLiteral("Pause here. Ask who has lost a morning to a second visit, and let the "
                                         "room answer before the next slide.");
    const QStringList shown = PictureCanvas::lines(notes, font, QSizeF(440, 216));
    ASSERT_GT(shown.size(), 1);
    // Joining the lines with spaces gives the text back, so wrapping breaks at spaces and loses no
    // word.
    EXPECT_EQ(shown.join(QLatin1Char(' ')), notes);
    const QFontMetricsF metrics(font);
    for (const QString& line : shown) {
        // Measured with the same font that did the wrapping; another size would make the limit of
        // 440 meaningless.
        EXPECT_LE(metrics.horizontalAdvance(line), 440.0) << line.toStdString();
        EXPECT_FALSE(line.contains(QChar(0x2026))) << line.toStdString();
    }

    // More than the rectangle holds: its last line ends in an ellipsis; a one-line rectangle
    // keeps one line, cut at its tail.
    const QStringList tooMany = PictureCanvas::lines(notes.repeated(8), font, QSizeF(440, 216));
    // Only whole lines count: a line spacing of 28 would give 216 / 28 = 7.7, so 7 lines.
    EXPECT_EQ(tooMany.size(), int(216 / metrics.lineSpacing()));
    EXPECT_TRUE(tooMany.back().endsWith(QChar(0x2026)));
    const QStringList one = PictureCanvas::lines(notes, font, QSizeF(440, 40));
    ASSERT_EQ(one.size(), 1);
    // The line starts with the first words of the notes, so the cut is at the end and not at the
    // front or in the middle.
    EXPECT_TRUE(one.front().startsWith(QStringLiteral("Pause here.")));
    EXPECT_TRUE(one.front().endsWith(QChar(0x2026)));
}
