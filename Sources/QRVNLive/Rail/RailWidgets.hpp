#pragma once

// Small pieces the rail's views share: a painted line of text in a palette role, a button that
// paints itself through a function, and menus built from the rail's menu models.

#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Rail/RailLogic.hpp"

#include <QAbstractButton>
#include <QFont>
#include <QWidget>

#include <functional>

class QMenu;

namespace QRVNLive {

class AppModel;
struct Palette;

// The engine's published state, the idle state without an engine.
const QRVNLiveModel::EngineState& publishedState(const AppModel& model);

namespace RailLogic {
// The system font at a size in points with a weight, optionally condensed or monospaced.
enum class Face { regular, condensed, mono };
QFont railFont(double sizePoints, QFont::Weight weight, Face face = Face::regular);
// The program picture's notice: 10 points semibold, a point smaller at a time down to 7 until it
// fits `room`; the badge wraps what still doesn't, so the notice is never cut.
QFont noticeFont(const QString& notice, double room);
} // namespace RailLogic

// A rail text line in a tint of the palette.
TextLine* railText(const QString& text, const QFont& font, RailLogic::Tint tint, QWidget* parent = nullptr);
TextColor tintColor(RailLogic::Tint tint, double opacity = 1);

// A button drawn by a function of its bounds and palette; takes focus and draws the focus mark.
class PaintedButton final : public QAbstractButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRectF&, const Palette&, const PaintedButton&)>;
    PaintedButton(QSize size, Painter painter, std::function<void()> action, QWidget* parent = nullptr);
    void setHint(QSize size);
    void setHelp(const QString& help);
    QSize sizeHint() const override { return hint_; }
    QSize minimumSizeHint() const override { return minimum_; }
    void setMinimumHint(QSize size) { minimum_ = size; updateGeometry(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize hint_;
    QSize minimum_;
    Painter painter_;
};

// One house glyph in a palette role.
class RailGlyph final : public QWidget {
    Q_OBJECT
public:
    RailGlyph(Icon::Kind kind, double sizePoints, RailLogic::Tint tint, QWidget* parent = nullptr);
    void setKind(Icon::Kind kind);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon::Kind kind_;
    double size_;
    RailLogic::Tint tint_;
};

// Fills a menu from a model; `chosen` gets the entry chosen.
void fillMenu(QMenu& menu, const std::vector<RailLogic::MenuEntry>& entries,
              const std::function<void(const RailLogic::MenuEntry&)>& chosen);
// Opens a menu under a widget without waiting for it.
void popUnder(QMenu& menu, QWidget& anchor);
// The widget's palette colour of a role.
QColor tintOf(const QWidget* widget, RailLogic::Tint tint, double opacity = 1);

} // namespace QRVNLive
