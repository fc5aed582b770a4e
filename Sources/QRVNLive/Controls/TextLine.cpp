/*
 * Lays out and paints a text on one or several lines, shrinking or cutting it when room is short.
 * Painting first picks a font with fittedFont() and then breaks and cuts the text with linesFor();
 * shownLines() and shownFont() take the same route, so they report what is drawn. Setters that can
 * affect the wanted size also call updateGeometry(), and those that change the elide mode or line
 * count renew the size policy first. Capitals are applied on the way out, leaving the stored text
 * as given.
 */
#include "QRVNLive/Controls/TextLine.hpp"

#include "QRVNLive/Theme/Theme.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace QRVNLive {

TextLine::TextLine(QString text, const QFont& font, TextColor color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
    QWidget::setFont(font);
    setAccessibleName(text_);
    applyPolicy();
}

void TextLine::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text_);
    refreshTip();
    updateGeometry();
    update();
}

void TextLine::setColor(TextColor color) {
    color_ = std::move(color);
    update();
}

QColor TextLine::shownColor() const {
    // Asked again at each paint, so the colour follows the palette; without a colour function the
    // palette's text colour is used.
    return color_ ? color_(treePalette(this)) : treePalette(this).text;
}

void TextLine::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void TextLine::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    applyPolicy();
    updateGeometry();
    update();
}

// Marks the stretch that gives way first when the text is too wide. A negative length turns this
// off, and without a mode of its own the part uses the line's elide mode, or cuts at the right if
// that is none. The positions count in the text as shown.
void TextLine::setShortenedPart(qsizetype from, qsizetype length, std::optional<Qt::TextElideMode> mode) {
    shortenedFrom_ = std::max<qsizetype>(from, 0);
    shortenedLength_ = length;
    shortenedMode_ = mode;
    updateGeometry();
    update();
}

void TextLine::setMaximumLines(int lines) {
    lines_ = std::max(lines, 1);
    applyPolicy();
    updateGeometry();
    update();
}

void TextLine::setMinimumScale(double scale) {
    minimumScale_ = std::clamp(scale, 0.1, 1.0);
    update();
}

void TextLine::setCapitals(bool on) {
    capitals_ = on;
    updateGeometry();
    update();
}

void TextLine::setFullTextTip(bool on) {
    fullTextTip_ = on;
    refreshTip();
}

void TextLine::refreshTip() {
    if (!fullTextTip_) {
        return;
    }
    // Escaped, so a name holding markup shows as typed.
    setToolTip(text_.toHtmlEscaped());
    setAccessibleDescription(text_);
}

void TextLine::applyPolicy() {
    // A wrapped line is as tall as its lines need, never taller than all of them.
    QSizePolicy policy(elide_ == Qt::ElideNone && lines_ == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                       lines_ > 1 ? QSizePolicy::Maximum : QSizePolicy::Fixed);
    policy.setHeightForWidth(lines_ > 1);
    setSizePolicy(policy);
}

void TextLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

QString TextLine::shownText() const {
    return capitals_ ? text_.toUpper() : text_;
}

QSize TextLine::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounds up and leaves one unit spare: an advance of 80.2 asks for 82. The height covers all
    // the lines allowed, so three lines of 17.5 ask for 53.
    return {int(std::ceil(metrics.horizontalAdvance(shownText()))) + 1, int(std::ceil(metrics.height() * lines_))};
}

// Text that can be cut or wrapped may shrink to no width at all, but keeps the height of one line.
QSize TextLine::minimumSizeHint() const {
    if (elide_ == Qt::ElideNone && lines_ == 1) {
        return sizeHint();
    }
    return {0, int(std::ceil(QFontMetricsF(font()).height()))};
}

int TextLine::heightForWidth(int width) const {
    const QFontMetricsF metrics(font());
    // Measures with the unscaled font, which is also the one painted here, since fittedFont()
    // shrinks single lines only.
    const auto count = std::max<qsizetype>(linesFor(font(), width).size(), 1);
    return int(std::ceil(metrics.height() * double(count)));
}

// A part reaching past the end of the text is ignored as a whole, and the ordinary cutting
// applies.
bool TextLine::hasShortenedPart(const QString& shown) const {
    return shortenedLength_ >= 0 && shortenedFrom_ + shortenedLength_ <= shown.size();
}

QString TextLine::withPartShortened(const QString& shown, const QFontMetricsF& metrics, double room) const {
    const QString part = shown.mid(shortenedFrom_, shortenedLength_);
    const QString cut = metrics.elidedText(part, shortenedMode_.value_or(elide_ == Qt::ElideNone ? Qt::ElideRight : elide_),
                                           std::max(0.0, room));
    return shown.left(shortenedFrom_) + cut + shown.mid(shortenedFrom_ + shortenedLength_);
}

QStringList TextLine::linesFor(const QFont& font, double width) const {
    QString shown = shownText();
    const QFontMetricsF metrics(font);
    if (lines_ == 1) {
        if (elide_ == Qt::ElideNone) {
            // Returned whole even when it is wider than the room, because this mode forbids
            // cutting.
            return {shown};
        }
        if (hasShortenedPart(shown) && metrics.horizontalAdvance(shown) > width) {
            const QString before = shown.left(shortenedFrom_);
            const QString after = shown.mid(shortenedFrom_ + shortenedLength_);
            // The part gets what its surroundings leave: in a width of 200, with 60 before and 50
            // after, it is cut to 90.
            return {withPartShortened(shown, metrics,
                                      width - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after))};
        }
        return {metrics.elidedText(shown, elide_, width)};
    }
    if (hasShortenedPart(shown)) {
        // The longest part that leaves the whole text within the lines, every word whole.
        const auto fits = [&](const QString& text) {
            const QStringList all = wrappedLines(text, font, width);
            // Counting lines is not enough: a single word wider than the line cannot wrap and
            // would stick out, so each line's width is checked too.
            return all.size() <= lines_ && std::all_of(all.begin(), all.end(), [&](const QString& line) {
                       return metrics.horizontalAdvance(line) <= width;
                   });
        };
        if (!fits(shown)) {
            // Halves the range between a room that fits and one that does not until they are at
            // most 1 apart. A part 120 wide is tried at 60, then at 90 if that fitted or 30 if
            // not, and settles after 7 tries.
            double low = 0;
            double high = metrics.horizontalAdvance(shown.mid(shortenedFrom_, shortenedLength_));
            // The fallback if no try fits: the part cut to no room at all, with the text around it
            // kept and left to the cutting below.
            QString best = withPartShortened(shown, metrics, 0);
            while (high - low > 1) {
                const double middle = (low + high) / 2;
                const QString candidate = withPartShortened(shown, metrics, middle);
                if (fits(candidate)) {
                    low = middle;
                    best = candidate;
                } else {
                    high = middle;
                }
            }
            shown = best;
        }
    }
    // Wrap within the lines allowed, cutting the last one.
    QStringList result;
    QTextLayout layout(shown, font);
    layout.beginLayout();
    while (result.size() < lines_) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        QString piece = shown.mid(line.textStart(), line.textLength());
        if (result.size() + 1 == lines_ && line.textStart() + line.textLength() < shown.size()) {
            // Takes everything from this line's start, so the ellipsis stands for all the text
            // left; simplified() turns line breaks and runs of spaces into single spaces.
            piece = metrics.elidedText(shown.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        }
        result << piece.trimmed();
    }
    layout.endLayout();
    return result;
}

// Wraps without a line limit, so that linesFor() can tell when a text needs more lines than
// allowed.
QStringList TextLine::wrappedLines(const QString& shown, const QFont& font, double width) const {
    QStringList result;
    QTextLayout layout(shown, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        result << shown.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

QStringList TextLine::shownLines() const {
    return linesFor(fittedFont(width()), width());
}

QFont TextLine::shownFont() const {
    return fittedFont(width());
}

namespace {

QFont scaledFont(const QFont& font, double scale) {
    QFont scaled = font;
    // A font sized in pixels reports a point size of -1, so the unit it was set in is the one
    // scaled. Pixel sizes are rounded down: 13 at 0.9 is 11.7 and becomes 11, never less than 1.
    if (font.pointSizeF() > 0) {
        scaled.setPointSizeF(font.pointSizeF() * scale);
    } else {
        scaled.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
    }
    return scaled;
}

} // namespace

// Returns the widget's own font when there are several lines, no shrinking is allowed, there is no
// width, or the text fits already.
QFont TextLine::fittedFont(double width) const {
    const QString shown = shownText();
    double advance = QFontMetricsF(font()).horizontalAdvance(shown);
    if (lines_ != 1 || minimumScale_ >= 1 || width <= 0 || advance <= width) {
        return font();
    }
    // Hinted advances don't shrink in step with the size: a font scaled by width / advance can
    // still be a little too wide and get cut, so measure again and go on shrinking until it fits.
    double scale = 1;
    QFont drawn = font();
    for (int step = 0; step < 16 && advance > width && scale > minimumScale_; ++step) {
        // Takes off at least 0.005 each round so that the loop always advances. With a width of 90
        // and an advance of 100 the first scale is 0.9; if that measures 90.1, the ratio alone
        // gives about 0.899, and 0.895 is used instead. Text still too wide at the minimum scale
        // or after 16 rounds is left to linesFor().
        scale = std::max(minimumScale_, std::min(scale * width / advance, scale - 0.005));
        drawn = scaledFont(font(), scale);
        advance = QFontMetricsF(drawn).horizontalAdvance(shown);
    }
    return drawn;
}

void TextLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(shownColor());
    const double width = rect().width();
    const QFont drawn = fittedFont(width);
    painter.setFont(drawn);
    const QFontMetricsF metrics(drawn);
    const QStringList lines = linesFor(drawn, width);
    if (lines.size() == 1) {
        // A single line is aligned both ways within the widget; several lines are stacked from the
        // top, and only the horizontal alignment applies to them.
        painter.drawText(rect(), int(alignment_) | Qt::TextSingleLine, lines.front());
        return;
    }
    double y = 0;
    for (const QString& piece : lines) {
        painter.drawText(QRectF(0, y, width, metrics.height()),
                         int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, piece);
        y += metrics.height();
    }
}

} // namespace QRVNLive
