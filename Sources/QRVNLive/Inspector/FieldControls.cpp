/*
 * Draws the inspector's hand-made controls and turns mouse and key input into values for their
 * owners. The level slider translates positions and keys into calls on its LevelDrag, which holds
 * the draft level that is painted. The toggle and the media picker report a choice without
 * adopting it: their own state changes only through setOn() and setSelected(), so the owner must
 * call these for a click to show. The picker stores just an id and looks the item up in the
 * current show whenever it needs a name.
 */
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"

#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace QRVNLive {

using namespace QRVNShowStage::FontAliases;

// MARK: level slider

LevelSlider::LevelSlider(double value, std::function<void(double)> onLive, std::function<void(double)> onCommit,
                         QWidget* parent)
    : QWidget(parent), drag_(value, std::move(onLive), std::move(onCommit)) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    setAccessibleDescription(LevelDrag::percentText(drag_.draft()));
}

void LevelSlider::setValue(double value) {
    drag_.setValue(value);
    update();
}

// The track runs from x = 7 to 133. The knob has a radius of 6, so at either end it spans 1 to 13
// or 127 to 139 and is not clipped.
QRectF LevelSlider::trackRect() const { return {7, 0, 126, static_cast<double>(height())}; }

// Maps x linearly onto the track: x = 70 gives (70 - 7) / 126 = 0.5. Positions beyond the ends are
// clamped, so x = 3 gives 0 and x = 200 gives 1.
double LevelSlider::levelAt(double x) const {
    const QRectF track = trackRect();
    return std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
}

void LevelSlider::mousePressEvent(QMouseEvent* event) {
    // Only the part up to x = 140 reacts; the percentage drawn to the right of it does not start a
    // drag.
    if (event->button() != Qt::LeftButton || event->position().x() > 140) {
        return;
    }
    // The drag begins before the first move, so that a plain click already takes the level under
    // the pointer.
    drag_.press();
    drag_.move(levelAt(event->position().x()));
    update();
}

void LevelSlider::mouseMoveEvent(QMouseEvent* event) {
    // Qt keeps sending moves to the widget while the button is held, even outside it, and
    // levelAt() clamps those. The check leaves out moves whose press did not start a drag.
    if (drag_.isDragging()) {
        drag_.move(levelAt(event->position().x()));
        update();
    }
}

void LevelSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button in the middle of a drag does not end it.
    if (event->button() == Qt::LeftButton && drag_.isDragging()) {
        drag_.release();
        update();
    }
}

void LevelSlider::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: step = -1; break;
    case Qt::Key_Right:
    case Qt::Key_Up: step = 1; break;
    case Qt::Key_PageUp: step = 10; break;
    case Qt::Key_PageDown: step = -10; break;
    // Other keys go to the base class, which ignores them so that a parent widget can handle them.
    default: QWidget::keyPressEvent(event); return;
    }
    drag_.stepKey(step);
    event->accept();
    update();
}

void LevelSlider::keyReleaseEvent(QKeyEvent* event) {
    // A held key makes Qt send release events between its repeats. Skipping them keeps the whole
    // hold as one run of steps, and releaseKey() is called only when the key really goes up.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    drag_.releaseKey();
    QWidget::keyReleaseEvent(event);
    update();
}

// The knob sits at left + width × fraction: on the level slider 0.25 gives 7 + 126 × 0.25 = 38.5.
// The fraction is not clamped here, so the caller must keep it within 0 to 1. The painter comes
// back with no pen and with its brush changed.
void paintSliderTrack(QPainter& painter, const QWidget& widget, const QRectF& track, double fraction, const QColor& fill) {
    const Palette palette = treePalette(&widget);
    const double midY = widget.height() / 2.0;
    const double knobX = track.left() + track.width() * fraction;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette.ink, 0.16));
    painter.drawRoundedRect(QRectF(track.left(), midY - 2, track.width(), 4), 2, 2);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(track.left(), midY - 2, knobX - track.left(), 4), 2, 2);
    painter.setBrush(palette.text);
    painter.drawEllipse(QPointF(knobX, midY), 6, 6);
}

void LevelSlider::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSliderTrack(painter, *this, trackRect(), drag_.draft(), palette.hl);
    // Needed for the text to appear at all, since paintSliderTrack() switched the pen off.
    painter.setPen(palette.text);
    painter.setFont(systemFont(13, QFont::Medium, Width::standard, Design::monospaced));
    painter.drawText(QRectF(148, 0, 30, height()), Qt::AlignRight | Qt::AlignVCenter,
                     LevelDrag::percentText(drag_.draft()));
    if (hasFocus()) {
        drawFocusMark(painter, QRectF(0, 0, 140, height()), palette);
    }
}

// MARK: toggle

HouseToggle::HouseToggle(const QString& label, bool isOn, std::function<void(bool)> onChange, QWidget* parent)
    : QAbstractButton(parent), on_(isOn) {
    setText(label);
    setAccessibleName(label);
    setFont(systemFont(13, QFont::Normal));
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this, onChange = std::move(onChange)] {
        if (onChange) {
            // Hands over the opposite of the shown state without changing on_. If the owner does
            // not answer with setOn(), the box stays as it is and the next click offers the same
            // value again.
            onChange(!on_);
        }
    });
}

void HouseToggle::setOn(bool isOn) {
    on_ = isOn;
    update();
}

QSize HouseToggle::sizeHint() const {
    // The 22 is where paintEvent() starts the label, to the right of the box. A label 60 pixels
    // wide gives 22 + 60 + 4 = 86.
    return {22 + fontMetrics().horizontalAdvance(text()) + 4, std::max(20, fontMetrics().height() + 4)};
}

void HouseToggle::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied into each color of the box and label, so a disabled toggle fades evenly: the
    // border goes from 0.4 to 0.4 × 0.4 = 0.16.
    const double opacity = isEnabled() ? 1.0 : 0.4;
    const QRectF box(1.5, (height() - 14) / 2.0, 14, 14);
    painter.setPen(QPen(withOpacity(palette.ink, 0.4 * opacity), 1));
    painter.setBrush(on_ ? withOpacity(palette.hl, opacity) : QColor(Qt::transparent));
    painter.drawRoundedRect(box, 3, 3);
    if (on_) {
        Icon::paint(painter, Icon::Kind::check, box.adjusted(2, 2, -2, -2), 10, withOpacity(palette.hlInk, opacity));
    }
    painter.setPen(withOpacity(palette.text, opacity));
    painter.setFont(font());
    painter.drawText(QRectF(22, 0, width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        drawFocusMark(painter, QRectF(rect()), palette);
    }
}

// MARK: layer picker

Segmented* makeLayerPicker(std::function<QRVNLiveModel::LayerKind()> layer,
                           std::function<void(QRVNLiveModel::LayerKind)> onPick, QWidget* parent) {
    using QRVNLiveModel::LayerKind;
    // The segments carry a bool, true for the background. Any other layer is shown as Media, but
    // picking Media hands back LayerKind::media, not the layer that was set before.
    return new Segmented({{QStringLiteral("Media"), false}, {QStringLiteral("Background"), true}},
                         [layer = std::move(layer)] { return QVariant(layer() == LayerKind::background); },
                         [onPick = std::move(onPick)](const QVariant& value) {
                             onPick(value.toBool() ? LayerKind::background : LayerKind::media);
                         },
                         parent);
}

// MARK: media picker

MediaPicker::MediaPicker(AppModel& model, QRVNLiveModel::MediaKind kind, QRVNSupport::UUID selected,
                         std::function<void(const QRVNSupport::UUID&)> onPick, QWidget* parent)
    : QAbstractButton(parent), model_(model), kind_(kind), selected_(selected), onPick_(std::move(onPick)) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    setAccessibleDescription(faceText());
    connect(this, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = makeMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

// Call this after the library changed too, even with the same id: the repaint and the spoken
// description then follow the item's new name.
void MediaPicker::setSelected(const QRVNSupport::UUID& selected) {
    selected_ = selected;
    setAccessibleDescription(faceText());
    update();
}

// Also true when no show is open, in which case faceText() gives the missing text as well. The two
// must use the same lookup, because the color comes from one and the words from the other.
bool MediaPicker::isMissing() const {
    const auto& show = model_.currentShow();
    return !show || show->media(selected_) == nullptr;
}

QString MediaPicker::faceText() const {
    const auto& show = model_.currentShow();
    const QRVNLiveModel::MediaItem* item = show ? show->media(selected_) : nullptr;
    return item != nullptr ? titleBeginning(item->name) : missingText;
}

QMenu* MediaPicker::makeMenu() {
    auto* menu = new QMenu(this);
    if (const auto& show = model_.currentShow()) {
        for (const auto& item : show->library) {
            if (item.kind != kind_) {
                continue;
            }
            // The id is copied because popup() returns at once, and the library item may be gone
            // by the time the operator picks.
            const QRVNSupport::UUID id = item.id;
            addPlainAction(*menu, item.name, [this, id] {
                if (onPick_) {
                    onPick_(id);
                }
            });
        }
    }
    return menu;
}

void MediaPicker::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(palette.ink, 0.16), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(systemFont(14, QFont::Medium));
    painter.setPen(isMissing() ? palette.warn : palette.text);
    // Leaves room for a margin of 10 on each side, the chevron of 9 and a gap of 6, so the text
    // gets 240 - 35 = 205 pixels.
    const QRectF textRect(10, 0, width() - 10 - 10 - 9 - 6, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(faceText(), Qt::ElideRight, static_cast<int>(textRect.width())));
    // The chevron follows the text instead of sitting at the edge. A text 80 wide puts it at 10 +
    // 80 + 6 = 96; a longer one is capped at 205, which puts it at 221 and ends it at 230, 10
    // short of the border.
    const double textWidth = std::min<double>(painter.fontMetrics().horizontalAdvance(faceText()), textRect.width());
    Icon::paint(painter, Icon::Kind::chevronDown, QRectF(10 + textWidth + 6, (height() - 9) / 2.0, 9, 9), 9, palette.muted);
    if (hasFocus()) {
        drawFocusMark(painter, QRectF(rect()), palette);
    }
}

} // namespace QRVNLive
