#include "QRVNLive/Library/TextLine.hpp"

#include "QRVNLive/Theme/Theme.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace QRVNLive::Library {

TextLine::TextLine(QString text, double sizePoints, TextRole role, QFont::Weight weight, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), size_(sizePoints), role_(role), weight_(weight) {
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLine::setText(QString text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void TextLine::setRole(TextRole role) {
    role_ = role;
    update();
}

void TextLine::setMonospaced(bool mono) {
    mono_ = mono;
    updateGeometry();
}

void TextLine::setMaximumLines(int lines) {
    maxLines_ = std::max(lines, 1);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    updateGeometry();
}

void TextLine::setCondensedCaps(bool on) {
    caps_ = on;
    updateGeometry();
}

QFont TextLine::lineFont() const {
    QFont font = mono_ ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPointSizeF(size_);
    font.setWeight(weight_);
    if (caps_) {
        font.setStretch(QFont::Condensed);
    }
    return font;
}

QSize TextLine::sizeHint() const {
    const QFontMetricsF metrics(lineFont());
    const QString shown = caps_ ? text_.toUpper() : text_;
    return QSize(int(std::ceil(metrics.horizontalAdvance(shown))) + 1, int(std::ceil(metrics.height())));
}

QSize TextLine::minimumSizeHint() const {
    return QSize(maxLines_ > 1 ? 40 : std::min(sizeHint().width(), 40), sizeHint().height());
}

int TextLine::heightForWidth(int width) const {
    const QFontMetricsF metrics(lineFont());
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, text_);
    const int lines = std::clamp(int(std::ceil(bounds.height() / metrics.lineSpacing())), 1, maxLines_);
    return int(std::ceil(lines * metrics.lineSpacing()));
}

void TextLine::paintEvent(QPaintEvent*) {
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
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(lineFont());
    painter.setPen(color);
    const QString shown = caps_ ? text_.toUpper() : text_;
    if (maxLines_ == 1) {
        const QFontMetricsF metrics(painter.font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(shown, Qt::ElideRight, width()));
    } else {
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, shown);
    }
}

} // namespace QRVNLive::Library
