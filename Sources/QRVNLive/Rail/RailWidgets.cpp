/*
 * Draws the rail's text, glyphs and buttons in palette roles and turns menu models into Qt menus.
 * A role stays a role until it is drawn: the widgets look up the palette of their own tree while
 * painting, so they store no finished colour. Buttons leave their look to a function passed in,
 * and menus hand the chosen entry to a callback, so the views that use them decide what a click
 * does.
 */
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"

#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace QRVNLive {

const QRVNLiveModel::EngineState& publishedState(const AppModel& model) {
    // Static because a reference to it is returned and must stay valid after the call.
    static const QRVNLiveModel::EngineState idle;
    return model.engine() ? model.engine()->state() : idle;
}

QFont RailLogic::railFont(double sizePoints, QFont::Weight weight, Face face) {
    // Sizes are the house's points, one pixel each as in every other view: Qt's own points would
    // draw the rail a third larger and crowd its small slots.
    using namespace QRVNShowStage::FontAliases;
    return systemFont(sizePoints, weight, face == Face::condensed ? Width::condensed : Width::standard,
                      face == Face::mono ? Design::monospaced : Design::standard);
}

QFont RailLogic::noticeFont(const QString& notice, double room) {
    QFont font = railFont(10, QFont::DemiBold);
    // Each pass measures the font chosen so far before taking the next size. A notice too wide at
    // 10, 9 and 8 therefore comes back at 7, and its width at 7 is not checked.
    for (double size = 9; size >= 7 && QFontMetricsF(font).horizontalAdvance(notice) > room; --size) {
        font = railFont(size, QFont::DemiBold);
    }
    return font;
}

QColor tintOf(const QWidget* widget, RailLogic::Tint tint, double opacity) {
    return withOpacity(RailLogic::color(treePalette(widget), tint), opacity);
}

TextColor tintColor(RailLogic::Tint tint, double opacity) {
    return [tint, opacity](const Palette& palette) { return withOpacity(RailLogic::color(palette, tint), opacity); };
}

TextLine* railText(const QString& text, const QFont& font, RailLogic::Tint tint, QWidget* parent) {
    return new TextLine(text, font, tintColor(tint), parent);
}

PaintedButton::PaintedButton(QSize size, Painter painter, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), hint_(size), minimum_(size), painter_(std::move(painter)) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The action may be empty, but the painter must not be: paintEvent calls it without a check.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void PaintedButton::setHint(QSize size) {
    hint_ = size;
    updateGeometry();
}

void PaintedButton::setHelp(const QString& help) {
    // Qt shows a tooltip that looks like markup as rich text, so a "<" in the help is escaped
    // here; the accessible description gets the text as it is.
    setToolTip(help.toHtmlEscaped());
    setAccessibleDescription(help);
}

void PaintedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto palette = treePalette(this);
    const QRectF bounds = rect();
    painter_(painter, bounds, palette, *this);
    // Drawn last so the painter's own fill can't cover the focus mark.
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
    // Rounded up to whole pixels: a glyph of 10.5 gets a widget 11 by 11.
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
            auto* sub = menu.addMenu(plainMenuText(entry.text));
            sub->setEnabled(entry.enabled);
            fillMenu(*sub, entry.children, chosen);
        } else {
            auto* action = menu.addAction(plainMenuText(entry.text));
            action->setEnabled(entry.enabled);
            // Entry and callback are copied, so the model may be gone by the time the menu is
            // used. The menu is the connection's context, so the connection ends with it.
            QObject::connect(action, &QAction::triggered, &menu, [entry, chosen] { chosen(entry); });
        }
    }
}

void popUnder(QMenu& menu, QWidget& anchor) {
    // popup returns at once, so the menu must outlive this call.
    menu.popup(anchor.mapToGlobal(QPoint(0, anchor.height())));
}

} // namespace QRVNLive
