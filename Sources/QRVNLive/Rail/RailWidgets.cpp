#include "QRVNLive/Rail/RailWidgets.hpp"

#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace QRVNLive {

const QRVNLiveModel::EngineState& publishedState(const AppModel& model) {
    static const QRVNLiveModel::EngineState idle;
    return model.engine() ? model.engine()->state() : idle;
}

QFont RailLogic::railFont(double sizePoints, QFont::Weight weight, Face face) {
    QFont font;
    if (face == Face::mono) {
        font = QFont("Monospace");
        font.setStyleHint(QFont::Monospace);
    }
    font.setPointSizeF(sizePoints);
    font.setWeight(weight);
    if (face == Face::condensed) {
        font.setStretch(QFont::Condensed);
    }
    return font;
}

QColor tintOf(const QWidget* widget, RailLogic::Tint tint, double opacity) {
    return withOpacity(RailLogic::color(treePalette(widget), tint), opacity);
}

RailText::RailText(QString text, QFont font, RailLogic::Tint tint, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), tint_(tint) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RailText::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    updateGeometry();
    update();
}

void RailText::setTint(RailLogic::Tint tint, double opacity) {
    tint_ = tint;
    opacity_ = opacity;
    update();
}

void RailText::setFont(const QFont& font) {
    font_ = font;
    updateGeometry();
    update();
}

void RailText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void RailText::setMaximumLines(int lines) {
    lines_ = std::max(lines, 1);
    updateGeometry();
}

QSize RailText::sizeHint() const {
    const QFontMetricsF metrics(font_);
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 1, int(std::ceil(metrics.height() * lines_))};
}

QSize RailText::minimumSizeHint() const {
    const QFontMetricsF metrics(font_);
    return {0, int(std::ceil(metrics.height() * lines_))};
}

void RailText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(tintOf(this, tint_, opacity_));
    QFont font = font_;
    QFontMetricsF metrics(font);
    const double width = rect().width();
    if (minimumScale_ < 1 && metrics.horizontalAdvance(text_) > width && width > 0) {
        const double scale = std::max(minimumScale_, width / metrics.horizontalAdvance(text_));
        font.setPointSizeF(font_.pointSizeF() * scale);
        metrics = QFontMetricsF(font);
    }
    painter.setFont(font);
    if (lines_ == 1) {
        painter.drawText(rect(), int(alignment_), metrics.elidedText(text_, elide_, width));
        return;
    }
    // Wrap within the lines allowed, cutting the last one.
    QTextLayout layout(text_, font);
    layout.beginLayout();
    double y = 0;
    int drawn = 0;
    QStringList shown;
    while (drawn < lines_) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        ++drawn;
        auto piece = text_.mid(line.textStart(), line.textLength());
        if (drawn == lines_ && line.textStart() + line.textLength() < text_.size()) {
            piece = metrics.elidedText(text_.mid(line.textStart()), Qt::ElideRight, width);
        }
        shown << piece.trimmed();
    }
    layout.endLayout();
    for (const auto& piece : shown) {
        painter.drawText(QRectF(0, y, width, metrics.height()), int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, piece);
        y += metrics.height();
    }
}

PaintedButton::PaintedButton(QSize size, Painter painter, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), hint_(size), minimum_(size), painter_(std::move(painter)) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void PaintedButton::setHint(QSize size) {
    hint_ = size;
    updateGeometry();
}

void PaintedButton::setHelp(const QString& help) {
    setToolTip(help.toHtmlEscaped());
    setAccessibleDescription(help);
}

void PaintedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto palette = treePalette(this);
    const QRectF bounds = rect();
    painter_(painter, bounds, palette, *this);
    if (hasFocus()) {
        drawFocusMark(painter, bounds, palette);
    }
}

RailGlyph::RailGlyph(Icon::Kind kind, double sizePoints, RailLogic::Tint tint, QWidget* parent)
    : QWidget(parent), kind_(kind), size_(sizePoints), tint_(tint) {
    setFixedSize(sizeHint());
}

void RailGlyph::setKind(Icon::Kind kind) {
    kind_ = kind;
    update();
}

QSize RailGlyph::sizeHint() const {
    return {int(std::ceil(size_)), int(std::ceil(size_))};
}

void RailGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Icon::paint(painter, kind_, QRectF(rect()), size_, tintOf(this, tint_));
}

void fillMenu(QMenu& menu, const std::vector<RailLogic::MenuEntry>& entries,
              const std::function<void(const RailLogic::MenuEntry&)>& chosen) {
    using Action = RailLogic::MenuEntry::Action;
    for (const auto& entry : entries) {
        if (entry.action == Action::divider) {
            menu.addSeparator();
        } else if (entry.action == Action::submenu) {
            auto* sub = menu.addMenu(RailLogic::menuText(entry.text));
            sub->setEnabled(entry.enabled);
            fillMenu(*sub, entry.children, chosen);
        } else {
            auto* action = menu.addAction(RailLogic::menuText(entry.text));
            action->setEnabled(entry.enabled);
            QObject::connect(action, &QAction::triggered, &menu, [entry, chosen] { chosen(entry); });
        }
    }
}

void popUnder(QMenu& menu, QWidget& anchor) {
    menu.popup(anchor.mapToGlobal(QPoint(0, anchor.height())));
}

} // namespace QRVNLive
