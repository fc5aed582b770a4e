/*
 * Draws the text-cue pictures as 1920 × 1080 bitmaps. A card opens a canvas, fills its panel or
 * background, draws its texts in boxes and returns what finish() gives; no state is kept between
 * calls. Positions count from the bottom left, so a larger y is higher on the card. The countdown
 * values do not go through the canvas's text boxes: they become glyph outlines, which are
 * measured, shrunk if too wide and centred by their real bounds.
 */
#include "QRVNShowStage/TextCards.hpp"

#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNShowStage/PictureCanvas.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QPainterPath>

#include <algorithm>

namespace QRVNShowStage::TextCards {

namespace {

using FontAliases::Width;

// The boxes and centres below are plain numbers for this size, so changing it means changing them
// too.
const QSize cardSize(1920, 1080);

QFont cardFont(double size, QFont::Weight weight, Width width = Width::standard) {
    return FontAliases::systemFont(size, weight, width);
}

QString trimmedLabel(const QString& label) {
    return QString::fromStdString(QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(label.toStdString()));
}

QString capitals(const QString& text) {
    return QString::fromStdString(QRVNSupport::Unicode::uppercased(text.toStdString()));
}

// The baseline starts at the origin, so the caller has to move the path into place. Its bounds hug
// the glyphs themselves and not the font's line height, which is what makes exact centring
// possible.
QPainterPath valuePath(const QString& value, double size) {
    QPainterPath path;
    path.addText(0, 0, cardFont(size, QFont::Black, Width::condensed), value);
    return path;
}

// The big number of the countdowns: one line whose glyph middle falls on the centre, shrunk
// once when it is wider than the maximum.
void centeredTime(PictureCanvas& canvas, const QString& value, double startSize, double maximumWidth,
                  QPointF centreUp) {
    if (value.isEmpty())
        return;
    QPainterPath path = valuePath(value, startSize);
    QRectF bounds = path.boundingRect();
    if (maximumWidth < bounds.width()) {
        // The outline is built again at the smaller size, so the bounds must be taken again before
        // centring. A value 590 wide at size 118 with a maximum of 448 is redrawn at 118 * 448 /
        // 590 = 89.6.
        path = valuePath(value, startSize * maximumWidth / bounds.width());
        bounds = path.boundingRect();
    }
    // The centre is converted to the painter's coordinates first, because the path's bounds are
    // already in them.
    const QPointF centre = canvas.point(centreUp.x(), centreUp.y());
    path.translate(centre - bounds.center());
    canvas.painter().fillPath(path, Qt::white);
}

} // namespace

// Repeats the shrink rule of centeredTime without drawing, so the two must change together. An
// empty value has no width and gives the start size.
double centeredTimeSize(const QString& value, double startSize, double maximumWidth) {
    const double width = valuePath(value, startSize).boundingRect().width();
    return maximumWidth < width ? startSize * maximumWidth / width : startSize;
}

std::optional<QImage> banner(const QString& text) {
    PictureCanvas canvas(cardSize, PictureCanvas::Alpha::transparent);
    canvas.fill(0, 0, 1920, 150, grey(0.04, 0.9));
    // The text box spans 42 to 108, so its middle, 75, is the middle of the strip.
    canvas.text(text, cardFont(58, QFont::DemiBold), Qt::white, canvas.rect(96, 42, 1728, 66), Qt::AlignHCenter);
    return canvas.finish();
}

std::optional<QImage> lowerThird(const QString& title, const QString& subtitle) {
    PictureCanvas canvas(cardSize, PictureCanvas::Alpha::transparent);
    // The title box hangs from the panel's top edge, 20 below it at either height: it ends at 196
    // of 216 without a subtitle and at 252 of 272 with one.
    const double height = subtitle.isEmpty() ? 120 : 176;
    canvas.fill(96, 96, 1100, height, grey(0.04, 0.86));
    canvas.fill(96, 96, 10, height, Qt::white);
    canvas.text(title, cardFont(64, QFont::Black, Width::condensed), Qt::white,
                canvas.rect(140, 96 + height - 100, 1030, 80), Qt::AlignLeft);
    if (!subtitle.isEmpty())
        canvas.text(subtitle, cardFont(38, QFont::Medium), grey(0.82), canvas.rect(140, 126, 1030, 50), Qt::AlignLeft);
    return canvas.finish();
}

std::optional<QImage> countdown(const QString& label, const QString& value) {
    PictureCanvas canvas(cardSize, PictureCanvas::Alpha::transparent);
    canvas.fill(1304, 96, 520, 210, grey(0.04, 0.86));
    // A label of only white space counts as none, which also moves the value to the panel's
    // middle.
    const QString trimmed = trimmedLabel(label);
    if (!trimmed.isEmpty())
        canvas.text(capitals(trimmed), cardFont(30, QFont::ExtraBold), grey(0.78), canvas.rect(1340, 236, 448, 40),
                    Qt::AlignLeft);
    // The panel's centre is (1304 + 260, 96 + 105) = (1564, 201); a label pushes the value 30
    // down. The width 448 leaves 36 free on each side.
    centeredTime(canvas, value, 118, 448, trimmed.isEmpty() ? QPointF(1564, 201) : QPointF(1564, 171));
    return canvas.finish();
}

std::optional<QImage> countdownFull(const QString& label, const QString& value, const std::optional<QImage>& logo) {
    PictureCanvas canvas(cardSize, PictureCanvas::Alpha::transparent);
    // The size checks also keep the divisions below from dividing by zero.
    const bool hasLogo = logo && !logo->isNull() && logo->width() > 0 && logo->height() > 0;
    if (hasLogo) {
        // Never enlarged; centred across with its top edge 120 below the top.
        const double scale = std::min({520.0 / logo->width(), 180.0 / logo->height(), 1.0});
        // A 1040 × 180 logo gets the scale 0.5 and becomes 520 × 90, with its left edge at 700 and
        // its bottom at 870. At the full height of 180 the bottom is at 780, still above the label
        // box, which ends at 760.
        const double width = logo->width() * scale;
        const double height = logo->height() * scale;
        canvas.painter().drawImage(canvas.rect((1920 - width) / 2, 960 - height, width, height), *logo);
    }
    const QString trimmed = trimmedLabel(label);
    if (!trimmed.isEmpty())
        canvas.text(capitals(trimmed), cardFont(44, QFont::ExtraBold), grey(0.85), canvas.rect(96, 700, 1728, 60),
                    Qt::AlignHCenter);
    // The value takes the exact middle of the card only when it stands alone; a label or a logo
    // moves it down by 70.
    centeredTime(canvas, value, 380, 1728, trimmed.isEmpty() && !hasLogo ? QPointF(960, 540) : QPointF(960, 470));
    return canvas.finish();
}

std::optional<QImage> holding(const QString& title, const QString& subtitle) {
    PictureCanvas canvas(cardSize, PictureCanvas::Alpha::opaque);
    canvas.fill(0, 0, 1920, 1080, Qt::black);
    canvas.text(capitals(title), cardFont(150, QFont::Black, Width::condensed), Qt::white,
                canvas.rect(120, 470, 1680, 180), Qt::AlignHCenter);
    if (!subtitle.isEmpty())
        canvas.text(subtitle, cardFont(48, QFont::Medium), grey(0.72), canvas.rect(120, 380, 1680, 70),
                    Qt::AlignHCenter);
    return canvas.finish();
}

} // namespace QRVNShowStage::TextCards
