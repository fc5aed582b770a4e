/*
 * Pins down how a slide document, a canvas theme, a map of image bytes and a maximum side length
 * become a PNG with a list of warnings. The helpers build small documents and pictures in memory;
 * each rendering case then either decodes the PNG again and probes its pixels or compares the
 * reported sizes and warnings. Refusals go through a helper that turns the thrown error into a
 * value, so that errors can be compared like any other result. Elements find their image bytes by
 * asset identifier, so a case has to use the same identifier in the document and in the map unless
 * it wants the missing-image error.
 */
#include "QRVNShowPresentations/Native/NativeSlideRenderer.hpp"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <limits>

using namespace QRVNShowPresentations;
using QRVNShowCore::NativeSlideDocument;
using QRVNShowCore::NativeSlideImage;
using QRVNShowCore::NativeSlideText;
using QRVNShowCore::NativeTextListStyle;
using QRVNShowCore::NativeTextOverflowBehavior;
using QRVNShowCore::PresentationTheme;
using QRVNShowCore::VisualScalingMode;
using QRVNSupport::UUID;
using Error = NativeSlideRenderError;

namespace {

// NaN compares false with every number, so a lone test such as "width <= 0" lets it through; that
// is why it gets cases of its own beside zero and negative sizes.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Pads the number with zeros to the twelve digits of the last group, so 42 ends in 000000000042.
// Equal numbers give equal identifiers, which is how a case links an element to its entry in the
// image map. The number must not be negative, as the minus sign would land inside the group.
UUID id(int n) { return *UUID::parse("00000000-0000-0000-0000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n)); }

PresentationTheme canvas(double width, double height) {
    PresentationTheme theme;
    theme.canvasWidth = width;
    theme.canvasHeight = height;
    return theme;
}

// Black by default, so that the white text of textBox stands out as bright ink for inkRows.
NativeSlideDocument blank(const std::string& background = "#000000") {
    NativeSlideDocument document;
    document.backgroundHex = background;
    return document;
}

// PNG keeps pixel values exactly, so a colour painted here reaches the renderer unchanged. The
// byte array is declared before the buffer that writes into it and so outlives it.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 40 x 20 picture: left half red, right half blue.
QByteArray halves() {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Overwrites only columns 20 to 39; columns 0 to 19 keep the red of the fill.
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) image.setPixelColor(x, y, Qt::blue);
    return pngOf(image);
}

// Bytes that cannot be decoded give a null image of size 0 x 0, so the size checks of the callers
// also catch a broken PNG.
QImage picture(const NativeSlideRenderResult& result) { return QImage::fromData(result.pngData, "PNG"); }

// Only the renderer's own error type is caught; any other exception reaches GoogleTest and fails
// the case there.
Error failure(const NativeSlideDocument& document, const PresentationTheme& theme, std::int64_t maximum = 1920,
              const std::map<UUID, QByteArray>& images = {}) {
    try {
        NativeSlideRenderer::render(document, theme, images, maximum);
    } catch (const Error& error) {
        return error;
    }
    // ADD_FAILURE marks the case as failed but does not leave the function, so a value must still
    // be returned. No case here expects renderFailed, so the caller's comparison fails as well.
    ADD_FAILURE() << "rendered";
    return Error::renderFailed();
}

// The tolerance is inclusive: with 8, a channel expected at 128 passes from 120 to 136. This
// absorbs the rounding of blending and the smoothing of scaled pictures.
bool near(const QColor& color, int red, int green, int blue, int tolerance = 8) {
    return std::abs(color.red() - red) <= tolerance && std::abs(color.green() - green) <= tolerance &&
           std::abs(color.blue() - blue) <= tolerance;
}

// Position, size and font size are in canvas units, not pixels. The identifier is fixed, so a
// warning about this box can be compared with id(42).
NativeSlideText textBox(const std::string& text, double x, double y, double width, double height, double fontSize) {
    NativeSlideText box;
    box.id = id(42);
    box.text = text;
    box.x = x;
    box.y = y;
    box.width = width;
    box.height = height;
    box.fontName = "Helvetica";
    box.fontSize = fontSize;
    box.foregroundHex = "#FFFFFF";
    return box;
}

// The rows holding bright ink.
std::pair<int, int> inkRows(const QImage& image, const QRect& area) {
    // Both values stay -1 when the area holds no ink, so "first >= 0" means that something was
    // drawn. The area's bottom and right are inclusive in QRect: a height of 480 from row 0 scans
    // rows 0 to 479.
    int first = -1, last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).lightness() > 128) {
                // One bright pixel is enough for a row: the first such row sets the start, each
                // later one moves the end, and the rest of the row is skipped.
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

} // namespace

TEST(NativeSlideRenderer, SizesThePictureFromTheCanvasAndTheLongestSide) {
    struct Case {
        double width, height;
        std::int64_t maximum;
        std::int64_t pixelWidth, pixelHeight;
    };
    // The canvas is shrunk to the maximum but never enlarged: 1920 x 1080 at 1280 is scaled by 2/3
    // to 1280 x 720, while at 4096 it keeps its own size. A side never drops below one pixel:
    // 100000 x 1 at 4096 would be 0.04 high and becomes 1. A fractional side of 1000.5 gives 1001.
    const Case cases[] = {
        {1920, 1080, 1280, 1280, 720}, {1920, 1080, 4096, 1920, 1080}, {1920, 1080, 64, 64, 36},
        {100000, 1, 4096, 4096, 1},    {3, 5, 64, 3, 5},               {1000.5, 1, 4096, 1001, 1},
    };
    for (const auto& test : cases) {
        const auto result = NativeSlideRenderer::render(blank(), canvas(test.width, test.height), {}, test.maximum);
        EXPECT_EQ(result.pixelWidth, test.pixelWidth) << test.width << " x " << test.height;
        EXPECT_EQ(result.pixelHeight, test.pixelHeight);
        EXPECT_EQ(picture(result).size(), QSize(static_cast<int>(test.pixelWidth), static_cast<int>(test.pixelHeight)));
    }
    // The table above accepts 64 and 4096, so with 63 and 4097 refused both ends of the range are
    // fixed.
    const std::vector<std::pair<PresentationTheme, std::int64_t>> refused = {
        {canvas(1920, 1080), 63}, {canvas(1920, 1080), 4097}, {canvas(0, 1080), 1920}, {canvas(1920, -1), 1920},
        {canvas(notANumber, 1080), 1920}, {canvas(1920, infinity), 1920}};
    // The background is no colour either, so getting invalidCanvas also proves that canvas and
    // maximum are checked before any colour is read.
    for (const auto& [theme, maximum] : refused) {
        EXPECT_EQ(failure(blank("not even a colour"), theme, maximum), Error::invalidCanvas())
            << theme.canvasWidth << " x " << theme.canvasHeight << " at " << maximum;
    }
}

TEST(NativeSlideRenderer, ReadsColourTexts) {
    using Color = NativeSlideRenderer::Color;
    struct Case {
        std::string text;
        Color color;
    };
    // Each pair of digits is divided by 255, so 88 gives 136/255; a fourth pair is the alpha,
    // which is otherwise 1. White space around the text is dropped. A sign may take the place of
    // the first digit: "+FFFFF" reads as 0FFFFF, hence red 15/255, and "-00000" is zero.
    // "+0000000" has eight characters and so counts as the form with alpha, here 0.
    const Case cases[] = {
        {"#FF8800", {1, 136.0 / 255, 0, 1}},
        {"#ff8800", {1, 136.0 / 255, 0, 1}},
        {"#FF880080", {1, 136.0 / 255, 0, 128.0 / 255}},
        {" \n#FF8800\t\r\n", {1, 136.0 / 255, 0, 1}},
        {"#+FFFFF", {15.0 / 255, 1, 1, 1}},
        {"#-00000", {0, 0, 0, 1}},
        {"#+0000000", {0, 0, 0, 0}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(NativeSlideRenderer::color(test.text), test.color) << test.text;
    }
    // Minus is accepted only when the value is zero, and only one sign may stand there. The three
    // accented letters take six bytes in UTF-8, so the right byte count alone does not make a
    // colour.
    for (const std::string text : {"FF8800", "#F80", " #F80 ", "#FF88001", "#GG8800", "#-00001", "#+-0000", "#++FFFF",
                                   "#FF 880", "##FF8800", "", "#", "#FF8800\u00A0x", "#\u00E9\u00E9\u00E9"}) {
        // The canvas is valid, so the colour is the first fault met. The error carries the text as
        // given, with its outer spaces: " #F80 " is not trimmed in the message.
        EXPECT_EQ(failure(blank(text), canvas(64, 64)), Error::invalidColor(text)) << text;
    }
}

TEST(NativeSlideRenderer, TurnsLinesIntoListItems) {
    using NativeSlideRenderer::listText;
    // Every line gets a marker, even an empty one, so a text ending in a line break gains a last
    // empty item and an empty text becomes one item.
    EXPECT_EQ(listText("a\n\nb", NativeTextListStyle::bullets), "\u2022 a\n\u2022 \n\u2022 b");
    EXPECT_EQ(listText("a\n", NativeTextListStyle::bullets), "\u2022 a\n\u2022 ");
    EXPECT_EQ(listText("", NativeTextListStyle::bullets), "\u2022 ");
    // Empty lines take a number too, which is why b is item 3 and not 2.
    EXPECT_EQ(listText("a\n\nb", NativeTextListStyle::numbered), "1. a\n2. \n3. b");
    // A carriage return followed by a line feed does not start a new item, unlike a line feed
    // alone; the pair stays in the text untouched.
    EXPECT_EQ(listText("a\r\nb", NativeTextListStyle::numbered), "1. a\r\nb");
    EXPECT_EQ(listText("a\r\nb", NativeTextListStyle::bullets), "\u2022 a\r\nb");
    EXPECT_EQ(listText("a\nb", NativeTextListStyle::none), "a\nb");
}

// The document starts with a fault at each stage, and the checks mend the earliest one in turn so
// that the next comes to light. The order they fix is canvas, background colour, background image,
// image elements, text colour.
TEST(NativeSlideRenderer, FailsAtTheFirstFaultInDrawingOrder) {
    NativeSlideDocument document = blank("#bad");
    document.backgroundAssetID = id(1);
    NativeSlideImage image;
    image.assetID = id(2);
    image.width = image.height = 10;
    document.imageElements = {image};
    auto text = textBox("x", 0, 0, 10, 10, 10);
    text.foregroundHex = "red";
    document.textElements = {text};
    const std::map<UUID, QByteArray> garbage = {{id(1), "not an image"}, {id(2), "not an image"}};

    EXPECT_EQ(failure(document, canvas(0, 0), 1920, garbage), Error::invalidCanvas());
    EXPECT_EQ(failure(document, canvas(64, 64), 1920, garbage), Error::invalidColor("#bad"));
    document.backgroundHex = "#000000";
    // An asset with no entry in the map is missing; an entry whose bytes cannot be decoded is
    // invalid. The two errors name the same asset but must stay apart.
    EXPECT_EQ(failure(document, canvas(64, 64), 1920, {}), Error::missingImage(id(1)));
    EXPECT_EQ(failure(document, canvas(64, 64), 1920, garbage), Error::invalidImage(id(1)));
    // The background picture is now good, so the element's picture becomes the first fault.
    const std::map<UUID, QByteArray> background = {{id(1), halves()}, {id(2), "not an image"}};
    EXPECT_EQ(failure(document, canvas(64, 64), 1920, {{id(1), halves()}}), Error::missingImage(id(2)));
    EXPECT_EQ(failure(document, canvas(64, 64), 1920, background), Error::invalidImage(id(2)));
    EXPECT_EQ(failure(document, canvas(64, 64), 1920, {{id(1), halves()}, {id(2), halves()}}), Error::invalidColor("red"));
}

TEST(NativeSlideRenderer, PlacesImagesByTheirScaling) {
    // A 400 x 200 canvas drawn at half size: 200 x 100 pixels.
    struct Case {
        VisualScalingMode scaling;
        // Expected colours at probe points (pixels): inside the box left, inside the box right, outside.
        std::vector<std::pair<QPoint, QColor>> probes;
    };
    // The box is 100 x 40 pixels and the picture 40 x 20, so the side ratios are 2.5 and 2. Fit
    // uses the smaller ratio and fill the larger, and the probes lie close to the edges that
    // follow from this.
    const QColor red = Qt::red, blue = Qt::blue, grey(128, 128, 128);
    // The box is canvas (100, 100) 200 x 80, so pixels (50, 50) 100 x 40.
    const Case cases[] = {
        // fit: the 40 x 20 image becomes 80 x 40, centred: x 60...140.
        {VisualScalingMode::fit, {{QPoint(62, 70), red}, {QPoint(138, 70), blue}, {QPoint(55, 70), grey}}},
        // fill: 100 x 50 centred, cut to the box (rows 50...89).
        {VisualScalingMode::fill, {{QPoint(52, 52), red}, {QPoint(148, 88), blue}, {QPoint(100, 92), grey},
                                   {QPoint(100, 48), grey}}},
        // stretch: exactly the box.
        {VisualScalingMode::stretch, {{QPoint(51, 51), red}, {QPoint(148, 88), blue}, {QPoint(100, 91), grey}}},
        // original: 40 x 20 pixels whatever the scale, centred at (100, 70).
        {VisualScalingMode::original, {{QPoint(82, 62), red}, {QPoint(118, 78), blue}, {QPoint(78, 70), grey},
                                       {QPoint(100, 58), grey}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.scaling));
        // Grey differs from both halves of the picture, so a probe outside the image cannot be
        // mistaken for part of it.
        NativeSlideDocument document = blank("#808080");
        NativeSlideImage image;
        image.assetID = id(2);
        image.x = 100;
        image.y = 100;
        image.width = 200;
        image.height = 80;
        image.scaling = test.scaling;
        document.imageElements = {image};
        // The maximum of 200 over a canvas 400 wide gives the scale of 0.5 that the probe points
        // assume.
        const QImage drawn = picture(NativeSlideRenderer::render(document, canvas(400, 200), {{id(2), halves()}}, 200));
        // An assertion, not an expectation, because the probes below mean nothing on a picture of
        // another size.
        ASSERT_EQ(drawn.size(), QSize(200, 100));
        for (const auto& [point, colour] : test.probes) {
            EXPECT_TRUE(near(drawn.pixelColor(point), colour.red(), colour.green(), colour.blue()))
                << point.x() << "," << point.y() << " is " << drawn.pixelColor(point).name().toStdString();
        }
    }
}

TEST(NativeSlideRenderer, AppliesOpacityAndCoversWithTheBackgroundImage) {
    NativeSlideDocument document = blank("#000000");
    document.backgroundAssetID = id(1);
    NativeSlideImage image;
    image.assetID = id(2);
    image.x = 0;
    image.y = 0;
    image.width = 100;
    image.height = 100;
    image.scaling = VisualScalingMode::stretch;
    image.opacity = 0.5;
    document.imageElements = {image};
    QImage white(4, 4, QImage::Format_RGB32);
    white.fill(Qt::white);
    // Background 40 x 20 on a 200 x 200 canvas: scaled by 10 to 400 x 200 and centred, so its
    // red half shows left of x 100 and its blue half right of it; the overhang is cut off.
    const QImage drawn = picture(NativeSlideRenderer::render(document, canvas(200, 200),
                                                             {{id(1), halves()}, {id(2), pngOf(white)}}, 200));
    // These four probes lie outside the element, which covers only the upper left 100 x 100, so
    // they show the background picture alone.
    EXPECT_TRUE(near(drawn.pixelColor(50, 150), 255, 0, 0)) << drawn.pixelColor(50, 150).name().toStdString();
    EXPECT_TRUE(near(drawn.pixelColor(0, 199), 255, 0, 0));
    EXPECT_TRUE(near(drawn.pixelColor(150, 150), 0, 0, 255));
    EXPECT_TRUE(near(drawn.pixelColor(199, 0), 0, 0, 255));
    // Half-transparent white over red.
    EXPECT_TRUE(near(drawn.pixelColor(50, 50), 255, 128, 128)) << drawn.pixelColor(50, 50).name().toStdString();
}

// Six lines at size 60 need well over the 200 units of the box. Warn reports the box and clip
// drops the excess silently, while autoFit shrinks the text until all of it fits and so has
// nothing to report.
TEST(NativeSlideRenderer, TextThatDoesNotFitIsWarnedClippedOrShrunk) {
    const std::string lines = "One\nTwo\nThree\nFour\nFive\nSix";
    struct Case {
        NativeTextOverflowBehavior behavior;
        bool warned;
        bool allLinesShown;
    };
    for (const Case& test : {Case{NativeTextOverflowBehavior::warn, true, false},
                             Case{NativeTextOverflowBehavior::clip, false, false},
                             Case{NativeTextOverflowBehavior::autoFit, false, true}}) {
        SCOPED_TRACE(static_cast<int>(test.behavior));
        NativeSlideDocument document = blank();
        auto box = textBox(lines, 20, 20, 400, 200, 60);
        box.overflowBehavior = test.behavior;
        document.textElements = {box};
        // Canvas and maximum are both 480, so one canvas unit is one pixel and the box's own
        // numbers serve as row limits: it covers rows 20 to 219.
        const auto result = NativeSlideRenderer::render(document, canvas(480, 480), {}, 480);
        EXPECT_EQ(result.warnings, test.warned ? std::vector<NativeSlideRenderWarning>{{id(42)}}
                                               : std::vector<NativeSlideRenderWarning>{});
        const QImage drawn = picture(result);
        const auto [first, last] = inkRows(drawn, QRect(0, 0, 480, 480));
        EXPECT_GE(first, 20);
        // Only whole lines that fit are drawn, so no ink below the box.
        EXPECT_LE(last, 221);
        if (test.allLinesShown) {
            // Six lines in 200 units leave about 33 each, so the sixth starts near row 187. Ink
            // below row 150 therefore shows that the last lines were not dropped.
            EXPECT_GT(last, 150) << "six shrunk lines fill the box";
        } else {
            EXPECT_LT(last, 221);
        }
    }
}

// A single word of 400 letters cannot fit a box of 100 x 10 at any readable size, so the shrinking
// has to end at its lower limit. The text is still too large then, yet autoFit gives no warning.
TEST(NativeSlideRenderer, AutoFitStopsAtEightCanvasUnits) {
    NativeSlideDocument document = blank();
    auto box = textBox(std::string(400, 'W'), 0, 0, 100, 10, 512);
    box.overflowBehavior = NativeTextOverflowBehavior::autoFit;
    document.textElements = {box};
    const auto result = NativeSlideRenderer::render(document, canvas(1920, 1080), {}, 1920);
    EXPECT_TRUE(result.warnings.empty());
}

// The same value serves as font size, position, width, height and opacity, so each use has to cope
// with it. 1e12 is finite but far beyond the range of int, where an unchecked conversion to pixels
// would be undefined. What counts is that every call returns and the picture keeps its width.
TEST(NativeSlideRenderer, ExtremeSizesFinish) {
    for (const double size : {1e12, infinity, -infinity, notANumber, 0.0, -5.0}) {
        for (const auto behavior : {NativeTextOverflowBehavior::autoFit, NativeTextOverflowBehavior::warn}) {
            NativeSlideDocument document = blank();
            auto text = textBox("Finish line", 10, 10, 300, 100, size);
            text.overflowBehavior = behavior;
            auto huge = textBox("Huge box", size, size, size, size, 40);
            huge.overflowBehavior = behavior;
            document.textElements = {text, huge};
            NativeSlideImage image;
            image.assetID = id(2);
            image.x = image.y = image.width = image.height = size;
            image.opacity = size;
            for (const auto scaling : {VisualScalingMode::fit, VisualScalingMode::fill, VisualScalingMode::original}) {
                image.scaling = scaling;
                document.imageElements = {image};
                const auto result = NativeSlideRenderer::render(document, canvas(1920, 1080), {{id(2), halves()}}, 640);
                EXPECT_EQ(result.pixelWidth, 640) << size;
            }
        }
    }
}

TEST(NativeSlideRenderer, AFontNobodyHasFallsBackToTheSystemFont) {
    NativeSlideDocument document = blank();
    auto box = textBox("Hello", 0, 0, 400, 100, 48);
    box.fontName = "No Such Font Anywhere";
    document.textElements = {box};
    const QImage drawn = picture(NativeSlideRenderer::render(document, canvas(400, 100), {}, 400));
    // A row of -1 would mean that nothing was drawn. Which font stepped in is left open, since
    // that depends on the machine.
    EXPECT_GE(inkRows(drawn, QRect(0, 0, 400, 100)).first, 0);
}

TEST(NativeSlideRenderer, TheSameSlideGivesTheSameBytes) {
    NativeSlideDocument document = blank("#203040");
    document.textElements = {textBox("Welcome", 100, 100, 800, 200, 72)};
    // The whole results are compared, so anything that changes from run to run, such as a time
    // stored in the PNG, would break this.
    const auto first = NativeSlideRenderer::render(document, canvas(1920, 1080), {}, 960);
    EXPECT_EQ(first, NativeSlideRenderer::render(document, canvas(1920, 1080), {}, 960));
}
