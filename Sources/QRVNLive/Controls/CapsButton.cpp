/*
 * Sizes and paints a push button from its tone, optional icon and title, leaving press and click
 * handling to QAbstractButton. The size hint and the painting use the same font and spacing
 * constants, so a change to one has to be made in the other. Colours are looked up at every paint,
 * so the button follows the palette it finds then.
 */
#include "QRVNLive/Controls/CapsButton.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace QRVNLive {

namespace {
constexpr double titleSize = 12;
constexpr double glyphSize = 12;
constexpr double spacing = 6;
constexpr double padding = 12;
} // namespace

ToneColors toneColors(ButtonTone tone, const Palette& p) {
    switch (tone) {
    case ButtonTone::plain: return {p.bright, Qt::transparent, withOpacity(p.ink, 0.18)};
    case ButtonTone::highlight: return {p.hlInk, p.hl, p.hl};
    case ButtonTone::live: return {p.live, Qt::transparent, withOpacity(p.live, 0.7)};
    case ButtonTone::warn: return {p.isLight ? QColor(Qt::white) : QColor(Qt::black), p.warn, p.warn};
    }
    // Reached only by a value outside the enum; the switch covers every named tone.
    return {p.bright, Qt::transparent, p.ink};
}

CapsButton::CapsButton(QString title, std::optional<Icon::Kind> icon, ButtonTone tone, double heightPoints,
                       ButtonWidth width, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), tone_(tone), height_(heightPoints) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(width == ButtonWidth::fill ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action connects nothing. The button is also the context object, so the connection
    // ends with it.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void CapsButton::setTone(ButtonTone tone) {
    tone_ = tone;
    update();
}

void CapsButton::setIcon(std::optional<Icon::Kind> icon) {
    if (icon == icon_) {
        return;
    }
    icon_ = icon;
    // Adding or removing an icon changes the width by 12 + 6 = 18, so the layout must measure
    // again.
    updateGeometry();
    update();
}

QSize CapsButton::sizeHint() const {
    const QFontMetricsF metrics(capsFont(titleSize));
    double content = metrics.horizontalAdvance(text().toUpper());
    if (icon_) {
        content += glyphSize + spacing;
    }
    // A title 40 wide with an icon gives 40 + 18 + 2 × 12 = 82.
    return {static_cast<int>(std::ceil(content + 2 * padding)), static_cast<int>(std::lround(height_))};
}

QSize CapsButton::minimumSizeHint() const { return sizeHint(); }

void CapsButton::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    const ToneColors colors = toneColors(tone_, palette);
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF bounds = QRectF(rect());
    painter.fillRect(bounds, colors.background);
    painter.setPen(QPen(colors.border, 1));
    // Half a point of inset keeps the one-point pen wholly inside the widget.
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));

    const QFont font = capsFont(titleSize);
    const QString title = text().toUpper();
    const double titleWidth = QFontMetricsF(font).horizontalAdvance(title);
    const double contentWidth = titleWidth + (icon_ ? glyphSize + spacing : 0);
    // Icon and title are centred as one block. In a button 100 wide with a title of 40, the
    // content is 58, so the icon starts at 21 and the title at 39.
    double x = bounds.center().x() - contentWidth / 2;
    if (icon_) {
        Icon::paint(painter, *icon_, QRectF(x, bounds.center().y() - glyphSize / 2, glyphSize, glyphSize), glyphSize,
                    colors.foreground);
        x += glyphSize + spacing;
    }
    painter.setFont(font);
    painter.setPen(colors.foreground);
    painter.drawText(QRectF(x, 0, titleWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (hasFocus()) {
        drawFocusMark(painter, bounds, palette);
    }
}

void CapsButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter click as well; other keys, Space among them, go to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace QRVNLive
