/*
 * Draws one text in a palette role, with its height held to the font. The setters that change the
 * font or the line count end in applyFont, which sets the height bounds again. The stored text
 * keeps its own casing, and capitals are made only where it is shown. Wrapped text is painted by
 * QLabel, while a single line is drawn here so that it can be elided.
 */
#include "QRVNLive/Library/TextLine.hpp"

#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace QRVNLive::Library {

QFont libraryFont(double sizePoints, QFont::Weight weight, bool condensed, bool mono) {
    using namespace QRVNShowStage::FontAliases;
    return systemFont(sizePoints, weight, condensed ? Width::condensed : Width::standard,
                      mono ? Design::monospaced : Design::standard);
}

TextLine::TextLine(QString text, double sizePoints, TextRole role, QFont::Weight weight, QWidget* parent)
    : QLabel(parent), text_(std::move(text)), size_(sizePoints), role_(role), weight_(weight) {
    // QLabel's default format guesses from the content whether a text is rich text.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    applyFont();
    QLabel::setText(text_);
    setAccessibleName(text_);
}

void TextLine::applyFont() {
    setFont(libraryFont(size_, weight_, caps_, mono_));
    const QFontMetricsF metrics(font());
    setMinimumHeight(int(std::ceil(metrics.height())));
    if (maxLines_ > 1) {
        // The height follows the line count: a spacing of 15.5 at 3 lines gives 47 + 2 = 49.
        setMaximumHeight(int(std::ceil(metrics.lineSpacing() * maxLines_)) + 2);
    } else {
        setMaximumHeight(int(std::ceil(metrics.height())) + 1);
    }
}

void TextLine::setText(QString text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    QLabel::setText(caps_ ? text_.toUpper() : text_);
    setAccessibleName(text_);
}

void TextLine::setRole(TextRole role) {
    role_ = role;
    update();
}

void TextLine::setMonospaced(bool mono) {
    mono_ = mono;
    applyFont();
}

void TextLine::setMaximumLines(int lines) {
    // Zero or less counts as one line, which also turns wrapping off.
    maxLines_ = std::max(lines, 1);
    setWordWrap(maxLines_ > 1);
    applyFont();
}

void TextLine::setCondensedCaps(bool on) {
    caps_ = on;
    // The label is given its text again here because setText returns early when the text is
    // unchanged.
    QLabel::setText(caps_ ? text_.toUpper() : text_);
    applyFont();
}

void TextLine::paintEvent(QPaintEvent* event) {
    const Palette palette = treePalette(this);
    QColor color;
    switch (role_) {
    case TextRole::text: color = palette.text; break;
    case TextRole::muted: color = palette.muted; break;
    case TextRole::warn: color = palette.warn; break;
    case TextRole::bright: color = palette.bright; break;
    case TextRole::live: color = palette.live; break;
    case TextRole::hl: color = palette.hl; break;
    }
    if (maxLines_ > 1) {
        // Setting a palette asks for another paint, so it is done only when the colour differs.
        if (this->palette().color(QPalette::WindowText) != color) {
            QPalette colours = this->palette();
            colours.setColor(QPalette::WindowText, color);
            setPalette(colours);
        }
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color);
    const QString shown = caps_ ? text_.toUpper() : text_;
    painter.drawText(rect(), int(alignment()) | Qt::TextSingleLine,
                     QFontMetricsF(font()).elidedText(shown, Qt::ElideRight, width()));
}

} // namespace QRVNLive::Library
