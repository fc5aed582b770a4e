/*
 * Paints a slide document onto an in-memory bitmap and returns it as PNG bytes. Positions and
 * sizes from the document are multiplied by one scale factor and bounded before they become Qt
 * rectangles. Pictures are decoded from the caller's map and cropped to their boxes; text is laid
 * out, measured against its box, perhaps laid out again smaller, and only then painted. Bad
 * colours, absent or undecodable pictures and unusable canvas sizes throw, so the caller gets a
 * whole picture or none. Bitmap, painter and warnings are local to one render call.
 */
#include "QRVNShowPresentations/Native/NativeSlideRenderer.hpp"

#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNSupport/NumberText.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace QRVNShowPresentations {

// The strings are literals, so nothing is allocated here. The colour text or asset has to be read
// from the error itself. The last return serves a value outside the enumerators.
const char* NativeSlideRenderError::what() const noexcept {
    switch (kind_) {
    case Kind::invalidColor:
        return "invalidColor";
    case Kind::missingImage:
        return "missingImage";
    case Kind::invalidImage:
        return "invalidImage";
    case Kind::invalidCanvas:
        return "invalidCanvas";
    case Kind::renderFailed:
        return "renderFailed";
    }
    return "renderFailed";
}

namespace NativeSlideRenderer {

using QRVNShowCore::NativeSlideText;
using QRVNShowCore::NativeTextAlignment;
using QRVNShowCore::NativeTextListStyle;
using QRVNShowCore::NativeTextWeight;
using QRVNShowCore::VisualScalingMode;

namespace {

constexpr std::int64_t sideLimit = 4096;
// Equal to 4096 × 4096, so this limit decides something only if the side limit is raised.
constexpr std::int64_t areaLimit = 16'777'216;
// Far outside any picture, yet small enough for the text engine's fixed-point numbers.
constexpr double coordinateLimit = 1'000'000;
// Point sizes equal pixel sizes on a 72-dpi picture, so fractional sizes stay exact.
constexpr int dotsPerMeterAt72 = 2835;

// Gives -1 for anything that is not a hex digit, which color() turns into its error.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// NaN is handled first because its comparisons are all false and std::clamp would hand it back.
// Infinities end at plus or minus 1,000,000.
double bounded(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return std::clamp(value, -coordinateLimit, coordinateLimit);
}

// Each number is bounded by itself after scaling. Negative sizes stay negative here.
QRectF pixelRect(double scale, double x, double y, double width, double height) {
    return QRectF(bounded(scale * x), bounded(scale * y), bounded(scale * width), bounded(scale * height));
}

QColor qColor(const Color& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// Decodes anew on each call, so an asset used by two elements is decoded twice. The size check
// matters to the callers, which divide by the width and height.
QImage decodedImage(const QRVNSupport::UUID& asset, const std::map<QRVNSupport::UUID, QByteArray>& images) {
    const auto found = images.find(asset);
    if (found == images.end()) {
        throw NativeSlideRenderError::missingImage(asset);
    }
    QImage image = QImage::fromData(found->second);
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        throw NativeSlideRenderError::invalidImage(asset);
    }
    return image;
}

// Draws `image` stretched over `drawn`, showing only what lies inside `clip`. Only the visible
// part is handed to the painter, so an enormous scale costs nothing.
void drawClipped(QPainter& painter, const QImage& image, const QRectF& drawn, const QRectF& clip) {
    // The negated comparisons also turn away NaN, which a plain "<= 0" would let through.
    if (!(drawn.width() > 0) || !(drawn.height() > 0)) {
        return;
    }
    const QRectF device(0, 0, painter.device()->width(), painter.device()->height());
    const QRectF visible = drawn.intersected(clip).intersected(device);
    if (!(visible.width() > 0) || !(visible.height() > 0)) {
        return;
    }
    // Image pixels per drawn pixel, used to map the visible part back into the image. A
    // 200-pixel-wide image drawn 400 wide from x = -100 has kx = 0.5, so a visible left edge at 0
    // reads from image column 50.
    const double kx = image.width() / drawn.width();
    const double ky = image.height() / drawn.height();
    const QRectF source((visible.left() - drawn.left()) * kx, (visible.top() - drawn.top()) * ky, visible.width() * kx,
                        visible.height() * ky);
    painter.drawImage(visible, image, source);
}

// A size larger than the box spills over equally on both sides: 300 wide in a box from 0 to 100
// starts at -100. Cutting the rest off is left to drawClipped.
QRectF centred(const QRectF& box, double width, double height) {
    const double w = bounded(width);
    const double h = bounded(height);
    return QRectF(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
}

QFont::Weight qtWeight(NativeTextWeight weight) {
    switch (weight) {
    case NativeTextWeight::regular:
        return QFont::Normal;
    case NativeTextWeight::medium:
        return QFont::Medium;
    case NativeTextWeight::semibold:
        return QFont::DemiBold;
    case NativeTextWeight::bold:
        return QFont::Bold;
    }
    return QFont::Normal;
}

// Only the horizontal side is chosen here. Vertically, text starts at the top of its box.
Qt::Alignment qtAlignment(NativeTextAlignment alignment) {
    switch (alignment) {
    case NativeTextAlignment::leading:
        return Qt::AlignLeft;
    case NativeTextAlignment::center:
        return Qt::AlignHCenter;
    case NativeTextAlignment::trailing:
        return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

// A text laid out in lines at one size, from the top of its box.
struct LaidText {
    // Held by pointer because QTextLayout can be neither copied nor moved, while the auto-fit
    // search has to assign one LaidText to another.
    std::unique_ptr<QTextLayout> layout;
    // Runs parallel to the layout's lines, as lineHeights does: index i is line i. Tops are
    // measured from the top of the box and include the spacing multiple.
    std::vector<double> lineTops;
    std::vector<double> lineHeights;
    double height = 0;
    QColor color;
};

// Everything about a text except its size, so the auto-fit search can lay out the same style again
// and again.
struct TextStyle {
    QString text;
    QString family;
    QFont::Weight weight;
    Qt::Alignment alignment;
    double lineSpacing;
    QColor color;
};

// Takes lines from the layout until none is left, stacking them by their spaced heights. The
// device supplies the resolution that turns points into pixels, so it must be the bitmap that is
// painted later.
LaidText laidOut(const TextStyle& style, double pixelSize, double width, QPaintDevice* device) {
    QFont font(style.family);
    // Qt refuses point sizes of zero or less, hence the small floor.
    font.setPointSizeF(std::max(pixelSize, 0.01));
    font.setWeight(style.weight);
    // Hinting may snap glyph widths to the pixel grid, and line breaks would then shift between
    // scales.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);

    LaidText laid;
    laid.color = style.color;
    laid.layout = std::make_unique<QTextLayout>(style.text, font, device);
    QTextOption option(style.alignment);
    // A word longer than the line is broken inside rather than running out of the box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true);
    const double lineWidth = std::max(width, 0.0);
    double y = 0;
    laid.layout->beginLayout();
    for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
        // Must come before height() is read, which counts the font's leading only when this is
        // set.
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        const double natural = line.height();
        // A natural height of 20 with a spacing of 1.5 gives a line of 30, its glyphs placed 10
        // lower. Zero or a negative spacing means the natural height.
        const double height = style.lineSpacing > 0 ? natural * style.lineSpacing : natural;
        // Extra height from the multiple goes above the line, as a taller line box would hold it.
        line.setPosition(QPointF(0, y + (height - natural)));
        laid.lineTops.push_back(y);
        laid.lineHeights.push_back(height);
        y += height;
    }
    laid.layout->endLayout();
    laid.height = y;
    return laid;
}

// The half pixel absorbs rounding. drawText uses the same tolerance, so a text that does not
// overflow is painted with all its lines.
bool overflows(const LaidText& laid, const QRectF& box) { return box.height() + 0.5 < laid.height; }

// Only the lines that fit, from the top.
void drawText(QPainter& painter, const LaidText& laid, const QRectF& box) {
    painter.setPen(laid.color);
    for (int i = 0; i < laid.layout->lineCount(); ++i) {
        const auto index = static_cast<std::size_t>(i);
        // Stopping is enough, since tops never decrease and later lines end no higher. A line is
        // painted whole or left out, never cut through.
        if (laid.lineTops[index] + laid.lineHeights[index] > box.height() + 0.5) {
            break;
        }
        laid.layout->lineAt(i).draw(&painter, box.topLeft());
    }
}

QString layoutText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // QTextLayout breaks lines at the line separator, not at a line feed. The pair goes first;
    // otherwise it would become two separators and show an empty line.
    shown.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    shown.replace(QChar('\n'), QChar::LineSeparator);
    shown.replace(QChar('\r'), QChar::LineSeparator);
    return shown;
}

} // namespace

// Parses a trimmed copy, while the error carries the text untrimmed.
Color color(const std::string& text) {
    const auto invalid = [&] { return NativeSlideRenderError::invalidColor(text); };
    const std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty() || trimmed.front() != '#') {
        throw invalid();
    }
    const std::string digits = trimmed.substr(1);
    if (digits.size() != 6 && digits.size() != 8) {
        throw invalid();
    }
    // The standard integer reading: one leading "+", or a "-" when the value is zero.
    std::size_t start = 0;
    bool negative = false;
    // The sign counts towards the length tested above, so "#+12345" is accepted and read as
    // 0x012345: red 1, green 35, blue 69 out of 255.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        start = 1;
    }
    std::uint64_t value = 0;
    for (std::size_t i = start; i < digits.size(); ++i) {
        const int digit = hexDigit(digits[i]);
        if (digit < 0) {
            throw invalid();
        }
        // At most eight digits arrive here, so the value fits in 32 bits.
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    // "#-00000" passes as black, while "#-00001" is refused.
    if (negative && value != 0) {
        throw invalid();
    }
    Color color;
    // Six digits leave alpha at its default of 1. "#FF8000" gives red 1, green 128/255 and blue 0.
    if (digits.size() == 6) {
        color.red = static_cast<double>((value >> 16) & 0xFF) / 255;
        color.green = static_cast<double>((value >> 8) & 0xFF) / 255;
        color.blue = static_cast<double>(value & 0xFF) / 255;
    } else {
        color.red = static_cast<double>((value >> 24) & 0xFF) / 255;
        color.green = static_cast<double>((value >> 16) & 0xFF) / 255;
        color.blue = static_cast<double>((value >> 8) & 0xFF) / 255;
        color.alpha = static_cast<double>(value & 0xFF) / 255;
    }
    return color;
}

std::string listText(const std::string& text, NativeTextListStyle style) {
    if (style == NativeTextListStyle::none) {
        return text;
    }
    // Starting with one line means empty text still gets a marker, and a line feed at the end adds
    // a marked empty line.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed after a carriage return belongs to it: the pair does not split.
        if (text[i] == '\n' && !(i > 0 && text[i - 1] == '\r')) {
            lines.emplace_back();
        } else {
            // A pair stays inside its line, so "a\r\nb" numbered becomes "1. a\r\nb": one marker,
            // though layoutText later shows two lines.
            lines.back().push_back(text[i]);
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined.push_back('\n');
        }
        joined += style == NativeTextListStyle::bullets ? std::string("\u2022 ") : std::to_string(i + 1) + ". ";
        joined += lines[i];
    }
    return joined;
}

// Settles the size, then paints from back to front and encodes. An exception at any point abandons
// the whole slide.
NativeSlideRenderResult render(const QRVNShowCore::NativeSlideDocument& document,
                               const QRVNShowCore::PresentationTheme& theme,
                               const std::map<QRVNSupport::UUID, QByteArray>& images, std::int64_t maximumDimension) {
    const double W = theme.canvasWidth;
    const double H = theme.canvasHeight;
    if (!std::isfinite(W) || !std::isfinite(H) || !(W > 0) || !(H > 0) || maximumDimension < 64 ||
        maximumDimension > 4096) {
        throw NativeSlideRenderError::invalidCanvas();
    }
    // A 1920 × 1080 canvas with a limit of 960 gives 0.5 and a picture of 960 × 540. With a limit
    // of 4096 the quotient is above 2, and the cap keeps it at 1.
    const double s = std::min(static_cast<double>(maximumDimension) / std::max(W, H), 1.0);
    // A very flat canvas could round to zero: 10000 × 1 with a limit of 100 has a scaled height of
    // 0.01, which is raised to 1 pixel.
    const double roundedWidth = std::max(QRVNSupport::NumberText::roundHalfAwayFromZero(W * s), 1.0);
    const double roundedHeight = std::max(QRVNSupport::NumberText::roundHalfAwayFromZero(H * s), 1.0);
    // Tested while still doubles, because converting an out-of-range double to an integer is
    // undefined.
    if (!(roundedWidth <= sideLimit) || !(roundedHeight <= sideLimit)) {
        throw NativeSlideRenderError::invalidCanvas();
    }
    const auto pixelWidth = static_cast<std::int64_t>(roundedWidth);
    const auto pixelHeight = static_cast<std::int64_t>(roundedHeight);
    if (pixelWidth * pixelHeight > areaLimit) {
        throw NativeSlideRenderError::invalidCanvas();
    }
    QImage bitmap(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight), QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) {
        throw NativeSlideRenderError::invalidCanvas();
    }
    bitmap.setColorSpace(QColorSpace::SRgb);
    // The resolution must be set before any text is laid out, since laidOut takes its font
    // measurements from this bitmap.
    bitmap.setDotsPerMeterX(dotsPerMeterAt72);
    bitmap.setDotsPerMeterY(dotsPerMeterAt72);
    // An eight-digit background colour may carry transparency, which the PNG then keeps.
    bitmap.fill(qColor(color(document.backgroundHex)));

    QPainter painter(&bitmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QRectF whole(0, 0, static_cast<double>(pixelWidth), static_cast<double>(pixelHeight));

    if (document.backgroundAssetID) {
        const QImage image = decodedImage(*document.backgroundAssetID, images);
        // The larger factor covers the whole canvas. A 400 × 400 image on 960 × 540 gets 2.4,
        // becomes 960 × 960 and loses 210 pixels at the top and at the bottom.
        const double k = std::max(whole.width() / image.width(), whole.height() / image.height());
        drawClipped(painter, image, centred(whole, image.width() * k, image.height() * k), whole);
    }

    for (const auto& element : document.imageElements) {
        // Decoded before anything else is looked at, so a missing image fails the slide even if
        // its box is empty or fully transparent.
        const QImage image = decodedImage(element.assetID, images);
        const QRectF box = pixelRect(s, element.x, element.y, element.width, element.height);
        QRectF drawn;
        switch (element.scaling) {
        case VisualScalingMode::fit:
        case VisualScalingMode::fill: {
            const double kx = box.width() / image.width();
            const double ky = box.height() / image.height();
            // For a 400 × 400 image in a 200 × 100 box the factors are 0.5 and 0.25. Fit takes
            // 0.25 and draws 100 × 100; fill takes 0.5, draws 200 × 200 and is cut to the box.
            const double k = element.scaling == VisualScalingMode::fit ? std::min(kx, ky) : std::max(kx, ky);
            drawn = centred(box, image.width() * k, image.height() * k);
            break;
        }
        case VisualScalingMode::stretch:
            drawn = box;
            break;
        case VisualScalingMode::original:
            // One image pixel becomes one output pixel. The scale s is not applied, so the image
            // looks larger against its box in a smaller rendering.
            drawn = centred(box, image.width(), image.height());
            break;
        }
        const double opacity = std::isnan(element.opacity) ? 1.0 : std::clamp(element.opacity, 0.0, 1.0);
        painter.setOpacity(opacity);
        drawClipped(painter, image, drawn, box);
        // Put back at once, or the texts would inherit the opacity of the last image.
        painter.setOpacity(1.0);
    }

    std::vector<NativeSlideRenderWarning> warnings;
    for (const NativeSlideText& element : document.textElements) {
        TextStyle style;
        // The order matters: listText splits at line feeds, which layoutText replaces.
        style.text = layoutText(listText(element.text, element.listStyle));
        style.family = QRVNShowStage::FontAliases::family(QString::fromStdString(element.fontName))
                           .value_or(QRVNShowStage::FontAliases::systemFamily());
        style.weight = qtWeight(element.weight);
        style.alignment = qtAlignment(element.alignment);
        // Zero makes laidOut use the natural line height.
        style.lineSpacing = std::isfinite(element.lineSpacing) ? element.lineSpacing : 0;
        style.color = qColor(color(element.foregroundHex));

        // The stored range of sizes bounds the shrinking below, whatever the value held.
        const double fontSize = std::isnan(element.fontSize)
            ? NativeSlideText::minimumFontSize
            : std::clamp(element.fontSize, NativeSlideText::minimumFontSize, NativeSlideText::maximumFontSize);
        double size = s * fontSize;
        const QRectF box = pixelRect(s, element.x, element.y, element.width, element.height);
        LaidText laid = laidOut(style, size, box.width(), &bitmap);
        if (overflows(laid, box)) {
            switch (element.overflowBehavior) {
            case QRVNShowCore::NativeTextOverflowBehavior::autoFit: {
                // Eight canvas units, scaled like the font. The step is one canvas unit but at
                // least half a pixel, which limits the number of sizes to try.
                const double minimum = 8 * s;
                const double step = std::max(s, 0.5);
                if (!(box.width() > 0) || !(box.height() > 0)) {
                    // Nothing fits an empty box: the loop would end at the minimum.
                    if (size > minimum) {
                        size = minimum;
                        laid = laidOut(style, size, box.width(), &bitmap);
                    }
                    break;
                }
                // The first step down that fits, found by halving the steps rather than laying
                // the text out at each: a laid-out text only grows with its size.
                const auto steps = static_cast<std::int64_t>(std::ceil((size - minimum) / step));
                // The text is already at or below the minimum, so the first layout stays and
                // drawText leaves out what does not fit.
                if (steps < 1) {
                    break;
                }
                const double start = size;
                // With s = 0.5 and size 20.25, the minimum is 4, the step 0.5 and steps is 33. The
                // last step would reach 3.75 and is held at 4.
                const auto sizeAt = [&](std::int64_t k) { return std::max(start - static_cast<double>(k) * step, minimum); };
                std::int64_t low = 1, high = steps;
                // The smallest size is tried first: if even that overflows, there is nothing to
                // search for. No warning is recorded in that case.
                LaidText smallest = laidOut(style, sizeAt(high), box.width(), &bitmap);
                if (overflows(smallest, box)) {
                    size = sizeAt(high);
                    laid = std::move(smallest);
                    break;
                }
                // sizeAt(high) is known to fit, and every step below low is known to overflow, so
                // both meet at the largest size that fits. 32 steps need five layouts.
                while (low < high) {
                    const std::int64_t middle = low + (high - low) / 2;
                    if (overflows(laidOut(style, sizeAt(middle), box.width(), &bitmap), box)) {
                        low = middle + 1;
                    } else {
                        high = middle;
                    }
                }
                size = sizeAt(high);
                // The search discards its trial layouts, so the chosen size is laid out once more
                // for painting.
                laid = laidOut(style, size, box.width(), &bitmap);
                break;
            }
            case QRVNShowCore::NativeTextOverflowBehavior::warn:
                // The text is still painted, as far as its lines fit.
                warnings.push_back(NativeSlideRenderWarning{element.id});
                break;
            case QRVNShowCore::NativeTextOverflowBehavior::clip:
                break;
            }
        }
        drawText(painter, laid, box);
    }
    // The painter has to let go of the bitmap before the writer reads it.
    painter.end();

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly)) {
        throw NativeSlideRenderError::renderFailed();
    }
    QImageWriter writer(&buffer, "png");
    if (!writer.write(bitmap)) {
        throw NativeSlideRenderError::renderFailed();
    }
    // The sizes are those of the bitmap after rounding, not the theme's canvas.
    return NativeSlideRenderResult{png, pixelWidth, pixelHeight, std::move(warnings)};
}

} // namespace NativeSlideRenderer

} // namespace QRVNShowPresentations
