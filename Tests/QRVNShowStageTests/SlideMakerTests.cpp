/*
 * Draws slides through SlideMaker and probes the resulting pixels, page names, PNG bytes and
 * fitted rectangles. The helpers build boxes and slides from fixed ids, so a test varies just the
 * arguments it names. Pages are 1920 × 1080 and box positions are fractions of that, which is how
 * expected pixel rectangles are worked out. The shadow tests compare against a slow reference blur
 * kept in this code, first on a bare layer and then through a whole clear slide. The tests share
 * no mutable state of their own and set no order among themselves.
 */
#include "QRVNShowStage/SlideMaker.hpp"

#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"

#include "PixelProbes.hpp"
#include "QtPrinters.hpp"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

using namespace QRVNShowStage;
using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::TextBox;
using QRVNSupport::UUID;

namespace {

UUID fixed(const char* text) {
    // The parse result is dereferenced unchecked, so the text must be a well-formed UUID.
    return *UUID::parse(text);
}

// Position and size are fractions of the page: x 0.25 with w 0.5 covers pixels 480 to 1439. Boxes
// made here share one id, so two of them differ just by the arguments given.
TextBox box(std::string text, double x, double y, double w, double h, bool bullets = false, double size = 60) {
    return TextBox(fixed("0A000000-0000-4000-8000-000000000001"), std::move(text), x, y, w, h, std::nullopt, size,
                   false, std::nullopt, TextBox::Align::left, bullets);
}

// The slide id is constant because the expected hash in the page name test depends on the slide's
// fields. Changing a constant or default here can change that hash.
MadeSlide slide(std::vector<TextBox> boxes, std::int64_t color = 0x000000, bool isClear = false,
                std::optional<UUID> imageID = std::nullopt, std::string notes = "") {
    return MadeSlide(fixed("5E000000-0000-4000-8000-000000000001"), MadeSlide::Layout::title, "", "", color, imageID,
                     std::move(notes), std::move(boxes), isClear, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt);
}

// Looks at red alone and ignores alpha, so it suits white text on an opaque dark page.
bool inkOn(const QColor& c) {
    return c.red() > 128;
}

} // namespace

TEST(SlideMaker, PageNamesAreContentAddressedAndStable) {
    const UUID deck = fixed("DEC00000-0000-4000-8000-000000000001");
    const MadeSlide first = slide({box("Welcome / hello", 0.1, 0.1, 0.8, 0.3)}, 0x203040, false, std::nullopt, "Notes");
    const std::string name = SlideMaker::pageName(deck, first);
    // regex_match must match the whole string, so this also rules out anything before the folder
    // or after the extension.
    EXPECT_TRUE(std::regex_match(name, std::regex("Slides/DEC00000-0000-4000-8000-000000000001/[0-9a-f]{64}\\.png")))
        << name;
    // The same bytes give the same name in every run and on every machine.
    EXPECT_EQ(name, "Slides/DEC00000-0000-4000-8000-000000000001/"
                    "d3c980d8efb744680ada3abd482c3fc4b05e34febf6b61ac44a7e2a27e50a5e0.png");
    EXPECT_EQ(SlideMaker::pageName(deck, first), name);

    // A copy with one field altered, so a different name can come from the notes alone.
    MadeSlide notesChanged = first;
    notesChanged.notes = "Other notes";
    EXPECT_NE(SlideMaker::pageName(deck, notesChanged), name) << "every field takes part, notes included";
    const UUID otherDeck = fixed("DEC00000-0000-4000-8000-000000000002");
    const std::string elsewhere = SlideMaker::pageName(otherDeck, first);
    EXPECT_NE(elsewhere, name);
    // Compares from the last slash onward, that is the hash and extension. Only the folder part
    // may depend on the deck.
    EXPECT_EQ(elsewhere.substr(elsewhere.rfind('/')), name.substr(name.rfind('/'))) << "the deck is not hashed";
}

TEST(SlideMaker, LightTextOverPicturesAndDarkColours) {
    EXPECT_TRUE(SlideMaker::usesLightText(slide({}, 0x000000)));
    // Grey 0x80 is 128 ÷ 255 ≈ 0.502, so a cut-off of exactly 0.5 would fail here. The threshold
    // has to lie above this grey and below pure green, which the check after white expects to take
    // dark text.
    EXPECT_TRUE(SlideMaker::usesLightText(slide({}, 0x808080))) << "luminance 0.50";
    EXPECT_FALSE(SlideMaker::usesLightText(slide({}, 0xFFFFFF)));
    EXPECT_FALSE(SlideMaker::usesLightText(slide({}, 0x00FF00)));
    // No picture is passed in, just an id. The choice rests on the slide naming a picture, even
    // over white, and not on the picture being found.
    EXPECT_TRUE(SlideMaker::usesLightText(slide({}, 0xFFFFFF, false, UUID::random()))) << "a named picture";
}

TEST(SlideMaker, ClearSlideIsTransparentWithShadowedWhiteText) {
    // The slide has a red background colour, yet the corner pixel must have alpha 0: a clear slide
    // leaves its colour undrawn.
    const QImage page = *SlideMaker::render(slide({box("HELLO", 0.1, 0.4, 0.8, 0.2)}, 0xFF0000, true), std::nullopt);
    EXPECT_EQ(page.size(), QSize(1920, 1080));
    EXPECT_TRUE(page.hasAlphaChannel());
    EXPECT_EQ(page.pixelColor(5, 5).alpha(), 0);
    const QRect ink = inkBounds(page, QRect(0, 0, 1920, 1080), isBright);
    ASSERT_FALSE(ink.isEmpty());
    // Below the letters lies their soft black shadow.
    int strongest = 0;
    // Walks the row 3 pixels below the lowest bright pixel. Low red shows that no letter is there,
    // while the largest alpha is kept because the shadow is weaker under the gaps between letters.
    for (int x = ink.left(); x <= ink.right(); ++x) {
        const QColor under = page.pixelColor(x, ink.bottom() + 3);
        EXPECT_LT(under.red(), 60) << x;
        strongest = std::max(strongest, under.alpha());
    }
    EXPECT_GT(strongest, 40);
    // Three blurs of radius 6 reach 18 pixels and the shadow is shifted down by 3, so it ends
    // about 21 pixels below the letters. At 40 nothing may remain.
    EXPECT_EQ(page.pixelColor(ink.left(), ink.bottom() + 40).alpha(), 0) << "the shadow fades out";
}

TEST(SlideMaker, PictureBackgroundIsDarkenedOnlyUnderText) {
    // At 4:1 the picture is wider than the page, so it must be scaled by 1080 ÷ 100 and cropped at
    // the sides. Fitting it by width would leave black at the corner probed below.
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const UUID imageID = UUID::random();
    const QImage bare = *SlideMaker::render(slide({}, 0x000000, false, imageID), picture);
    EXPECT_FALSE(bare.hasAlphaChannel());
    EXPECT_EQ(bare.pixelColor(960, 540), QColor(Qt::white)) << "no text: not darkened";
    EXPECT_EQ(bare.pixelColor(0, 0), QColor(Qt::white)) << "the picture covers the page";
    const QImage withText = *SlideMaker::render(slide({box("Hi", 0, 0, 0.2, 0.1)}, 0x000000, false, imageID), picture);
    // 255 × (1 − 0.38) ≈ 158. The probe is the page centre, far outside the small box at the top
    // left, so the darkening covers more than the box itself.
    EXPECT_NEAR(withText.pixelColor(960, 540).red(), 158, 2) << "black at 0.38 over white";

    // A picture that cannot be found: the colour, still with white text.
    const QImage missing = *SlideMaker::render(slide({box("TEXT", 0.1, 0.1, 0.8, 0.8)}, 0xFFFFFF, false, imageID),
                                               std::nullopt);
    EXPECT_EQ(missing.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_TRUE(inkBounds(missing, QRect(0, 0, 1920, 1080), [](const QColor& c) { return c.red() < 100; }).isEmpty())
        << "white text on white draws nothing dark";
}

TEST(SlideMaker, BulletsDropEmptyLinesAndTrimEachLine) {
    const QImage spaced = *SlideMaker::render(slide({box("a\n\n  b  ", 0.1, 0.1, 0.8, 0.8, true)}), std::nullopt);
    const QImage plain = *SlideMaker::render(slide({box("a\nb", 0.1, 0.1, 0.8, 0.8, true)}), std::nullopt);
    EXPECT_EQ(spaced, plain);
    // Guards the equality above: if the bullets flag had no effect, the two pages could match for
    // the wrong reason.
    EXPECT_NE(plain, *SlideMaker::render(slide({box("a\nb", 0.1, 0.1, 0.8, 0.8, false)}), std::nullopt));
    // Bulleted text starts at the top of its box.
    const QRect ink = inkBounds(plain, QRect(0, 0, 1920, 1080), inkOn);
    // The box begins at 0.1 × 1080 = 108. The added 10 and the tolerance leave room for the space
    // between the line's top and its first ink.
    EXPECT_NEAR(ink.top(), 108 + 10, 14);
}

TEST(SlideMaker, TextTallerThanItsBoxIsClippedToTheBox) {
    // A run of 400 letters has no space to wrap at, so the text presses against the box's sides as
    // well as its height.
    const std::string longText(400, 'w');
    const QImage page = *SlideMaker::render(slide({box(longText + " " + longText, 0.25, 0.25, 0.5, 0.1)}), std::nullopt);
    const QRect ink = inkBounds(page, QRect(0, 0, 1920, 1080), inkOn);
    ASSERT_FALSE(ink.isEmpty());
    // 0.25, 0.25, 0.5 and 0.1 of the page give the rectangle 480, 270, 960 × 108. Ink outside it
    // would spill over neighbouring boxes.
    EXPECT_TRUE(QRect(480, 270, 960, 108).contains(ink)) << ink.top() << " " << ink.bottom();
    // A short text is centred vertically in its box.
    const QImage centred = *SlideMaker::render(slide({box("Mid", 0, 0, 1, 1)}), std::nullopt);
    EXPECT_NEAR(inkBounds(centred, QRect(0, 0, 1920, 1080), inkOn).center().y(), 540, 12);
}

// A song of one 200,000-word line grew the application past 20 GB until the kernel ended it: the
// lines were laid out to the end, each with a copy of all that followed it. The slide is drawn in
// a bounded amount of memory, as the same page as that of the line's first words (both fill the
// box and end in an ellipsis).
TEST(SlideMaker, ALineFarLongerThanItsBoxIsDrawnInBoundedMemory) {
    const char* words[] = {"Hallelujah", "sing", "to", "the", "morning", "light", "and", "praise"};
    std::string line;
    std::string opening;
    for (int n = 0; n < 200000; ++n) {
        line += std::string(n == 0 ? "" : " ") + words[n % 8];
        // Index 499 is the 500th word, so the opening is an exact prefix of the long line.
        if (n == 499)
            opening = line;
    }
    const QRVNLiveModel::TextBox lyric =
        QRVNLiveModel::lyricBox(QRVNLiveModel::LyricLook::onBlack, line);
    // Copying the box keeps its geometry and font, leaving the text as the sole difference between
    // the two pages.
    QRVNLiveModel::TextBox shortLyric = lyric;
    shortLyric.text = opening;

    std::optional<QImage> page;
    double rise = 0;
    {
        // A drawing that grows without bound fails here rather than take the machine's memory.
        const QRVNTestSupport::BoundedMemory bounded(std::size_t(4) << 30);
        // Running out of memory leaves the page empty, so the test fails at the assertion below
        // instead of ending in an exception.
        try {
            page = SlideMaker::render(slide({lyric}), std::nullopt);
        } catch (const std::bad_alloc&) {
        }
        rise = bounded.peakRiseMiB();
    }
    ASSERT_TRUE(page.has_value()) << "no page, or it ran out of memory";
    EXPECT_LT(rise, 512) << "MiB more at the peak";
    EXPECT_EQ(*page, *SlideMaker::render(slide({shortLyric}), std::nullopt));
}

TEST(SlideMaker, PageIsStoredAsPNG) {
    const QImage page = *SlideMaker::render(slide({box("Hello", 0.1, 0.1, 0.8, 0.8)}, 0x336699), std::nullopt);
    const std::optional<QByteArray> bytes = SlideMaker::png(page);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("\x89PNG\r\n\x1a\n"));
    // The decoder may choose another pixel format and QImage equality compares formats, so the
    // decoded image is converted first.
    EXPECT_EQ(QImage::fromData(*bytes, "PNG").convertToFormat(page.format()), page);
    EXPECT_EQ(SlideMaker::png(QImage()), std::nullopt);
}

TEST(SlideMaker, FillCoversThePageCroppingEvenly) {
    EXPECT_EQ(SlideMaker::fill(QSizeF(960, 540)), QRectF(0, 0, 1920, 1080));
    // The larger of the two scales wins: max(1.92, 1.08) gives 1920 × 1920, and half of the 840
    // surplus is cut off at the top, hence −420.
    EXPECT_EQ(SlideMaker::fill(QSizeF(1000, 1000)), QRectF(0, -420, 1920, 1920));
    // Here the height decides: scale 1.08 gives a width of 4320, and (1920 − 4320) ÷ 2 = −1200.
    EXPECT_EQ(SlideMaker::fill(QSizeF(4000, 1000)), QRectF(-1200, 0, 4320, 1080));
}

namespace {

// The shadow as first written: three box blurs of radius 6 walked one line at a time, rows and
// then columns, summed in floats.
QImage plainShadow(const QImage& layer) {
    const int w = layer.width();
    const int h = layer.height();
    std::vector<float> alpha(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[static_cast<std::size_t>(y) * w + x] = qAlpha(layer.pixel(x, y)) / 255.0f;
    const int radius = 6;
    std::vector<float> scratch(alpha.size());
    // One pass averages along rows or columns. It keeps a running sum of the 13 values around i,
    // so each step costs one addition and one subtraction whatever the radius.
    const auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int l = 0; l < lines; ++l) {
            const auto index = [&](int i) {
                return horizontal ? static_cast<std::size_t>(l) * w + i : static_cast<std::size_t>(i) * w + l;
            };
            float sum = 0;
            // Starts with the window centred on index 0. Positions outside the image count as
            // zero.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? alpha[index(i)] : 0;
            for (int i = 0; i < length; ++i) {
                // The divisor stays 13 even where the window hangs over an edge, so the blur fades
                // there instead of being renormalised.
                scratch[index(i)] = sum / (2 * radius + 1);
                const int out = i - radius;
                const int in = i + radius + 1;
                // Moves the window on by one. At i = 0 it adds index 7 and drops nothing, since −6
                // lies outside; at i = 6 it first drops index 0.
                sum += (in < length ? alpha[index(in)] : 0) - (out >= 0 ? alpha[index(out)] : 0);
            }
        }
        // The result becomes the input of the next pass. Writing into alpha directly would feed
        // blurred values back into the running sum.
        alpha.swap(scratch);
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    QImage shadow(w, h, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    // Row y takes the blurred alpha of row y − 3, which moves the shadow down by 3. The top three
    // rows stay transparent.
    for (int y = 3; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Full coverage gives 0.85 × 255 = 216.75, rounded to 217. The clamp keeps small float
            // errors from leaving the byte range.
            const int a = static_cast<int>(std::lround(0.85f * 255 * alpha[static_cast<std::size_t>(y - 3) * w + x]));
            shadow.setPixel(x, y, qRgba(0, 0, 0, std::clamp(a, 0, 255)));
        }
    return shadow;
}

} // namespace

TEST(SlideMaker, ShadowIsExactlyThePlainThreeBoxBlur) {
    // Lyrics over the whole page and a lone mark at the corners, where the blur meets the edges.
    QImage layer(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the layer is read.
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::white);
        painter.setFont(SlideMaker::font(std::nullopt, 96, true));
        painter.drawText(QRectF(100, 380, 1720, 320), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("Amazing grace how sweet the sound\nthat saved a wretch like me"));
        // Fractional edges and alpha 200 yield partly covered pixels, so rounding is compared on
        // more than fully opaque values.
        painter.fillRect(QRectF(0, 0, 3.5, 2.25), QColor(255, 255, 255, 200));
        painter.fillRect(QRectF(1915.5, 1076, 4.5, 4), Qt::white);
    }
    const QImage shadow = SlideMaker::shadowOf(layer);
    const QImage expected = plainShadow(layer);
    ASSERT_EQ(shadow.size(), expected.size());
    ASSERT_EQ(shadow.format(), expected.format());
    int differing = 0;
    // Compares row by row, 4 bytes for each of 1920 pixels, and counts differing rows so a failure
    // shows its extent.
    for (int y = 0; y < shadow.height(); ++y)
        differing += std::memcmp(shadow.constScanLine(y), expected.constScanLine(y), 1920 * 4) != 0;
    EXPECT_EQ(differing, 0) << "rows that differ";
    // Two blank images would also match, so this makes sure that there is a shadow beneath the
    // lyrics.
    EXPECT_GT(qAlpha(shadow.pixel(960, 560)), 100);

    // At 5 × 9 the 13-wide window overhangs both ends at once, a case that a blur with separate
    // edge handling can get wrong.
    QImage tiny(5, 9, QImage::Format_ARGB32_Premultiplied);
    tiny.fill(Qt::white);
    EXPECT_EQ(SlideMaker::shadowOf(tiny), plainShadow(tiny)) << "a picture smaller than the blur";
}

TEST(SlideMaker, ClearSlideIsItsTextOverThePlainShadowOfIt) {
    // One line, lines that wrap, a box at the page's foot where the shadow runs off the edge.
    const MadeSlide cases[] = {
        slide({box("HELLO", 0.1, 0.4, 0.8, 0.2)}, 0, true),
        slide({box("Amazing grace how sweet the sound that saved a wretch like me", 0.05, 0.1, 0.9, 0.5, false, 90),
               box("I once was lost", 0.2, 0.93, 0.6, 0.07, false, 48)}, 0, true),
    };
    for (const MadeSlide& clear : cases) {
        // Qt rasterises a glyph the first time differently from its cached copy afterwards, so
        // the text is drawn once before the text and the page are compared.
        SlideMaker::clearText(clear);
        const QImage text = SlideMaker::clearText(clear);
        QImage expected(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            // The shadow goes down first and the letters over it; the other order would darken the
            // letters.
            painter.drawImage(0, 0, plainShadow(text));
            painter.drawImage(0, 0, text);
        }
        const QImage page = *SlideMaker::render(clear, std::nullopt);
        ASSERT_EQ(page.format(), expected.format());
        EXPECT_TRUE(page == expected) << clear.effectiveBoxes().front().text;
        // Keeps an empty text layer from passing, since blank pages would compare equal.
        EXPECT_GT(inkBounds(text, text.rect(), isBright).height(), 30);
    }
}
