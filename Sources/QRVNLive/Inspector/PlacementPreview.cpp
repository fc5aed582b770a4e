/*
 * Paints a small preview of a cue's placement and turns mouse drags into a new CueGeometry for the
 * owner. While a drag runs, geometry_ stays unchanged and the movement is held in moving_ or
 * scaling_, which frameRect adds for painting and hit tests alike. On release these are cleared
 * and the result goes to onChange_; the owner returns the accepted placement through
 * setGeometryValue. The live mark follows the model's engine signal, and the picture arrives later
 * through a callback, with the cue's icon drawn until then.
 */
#include "QRVNLive/Inspector/PlacementPreview.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/GeometryRules.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <cmath>

namespace QRVNLive {

using QRVNLiveModel::CueGeometry;

namespace {
constexpr double headerHeight = 16;
constexpr double headerGap = 6;
constexpr double handleSide = 10;
// Pointer travel below this distance counts as a click and changes nothing.
constexpr double dragThreshold = 1;
} // namespace

PlacementPreview::PlacementPreview(AppModel& model, const QRVNLiveModel::Cue& cue,
                                   std::function<void(const CueGeometry&)> onChange, QWidget* parent)
    : QWidget(parent), model_(model), cueID_(cue.id), kind_(cue.kind.kind()), onChange_(std::move(onChange)),
      geometry_(GeometryRules::current(cue)) {
    setFixedSize(sizeHint());
    setMouseTracking(false);
    setAccessibleName(QStringLiteral("Preview"));
    connect(&model_, &AppModel::engineStateChanged, this, &PlacementPreview::followEngine);
    // The signal reports changes only, so the current engine state is read once here.
    followEngine();
    loadPicture();
}

QSize PlacementPreview::sizeHint() const {
    return {boxWidth, static_cast<int>(headerHeight + headerGap) + boxHeight};
}

QRectF PlacementPreview::boxRect() const {
    return {0, headerHeight + headerGap, boxWidth, boxHeight};
}

QRectF PlacementPreview::frameRect() const {
    // layout works in coordinates of the box alone; the translation moves its frame below the
    // header, 16 + 6 = 22 down.
    const auto placement = GeometryRules::layout(geometry_, boxRect().size(), moving_, scaling_);
    return placement.frame.translated(boxRect().topLeft());
}

// The square is centred on the frame's corner: a corner at (100, 80) gives x from 95 to 105 and y
// from 75 to 85. It uses the unrotated frame, like the outline.
QRectF PlacementPreview::handleRect() const {
    const QPointF corner = frameRect().bottomRight();
    return {corner.x() - handleSide / 2, corner.y() - handleSide / 2, handleSide, handleSide};
}

void PlacementPreview::setGeometryValue(const CueGeometry& geometry) {
    if (geometry_ == geometry) {
        return;
    }
    geometry_ = geometry;
    update();
}

void PlacementPreview::loadPicture() {
    LiveOutputs* outputs = model_.liveOutputs();
    if (outputs == nullptr) {
        picture_.reset();
        return;
    }
    // The tab may be gone, or left for another cue, before the engine answers.
    outputs->standbyImage(cueID_, [self = QPointer(this)](std::optional<QImage> picture) {
        if (!self || isDiscarded(self)) {
            return;
        }
        // A null image is treated as no picture, so paintEvent can rely on picture_ having a size
        // and otherwise draws the icon.
        self->picture_ = picture && !picture->isNull() ? std::move(picture) : std::nullopt;
        self->update();
    });
}

void PlacementPreview::followEngine() {
    const bool live = GeometryRules::isLive(model_.engineState(), cueID_);
    if (live != live_) {
        live_ = live;
        update();
    }
}

void PlacementPreview::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF header(0, 0, width(), headerHeight);
    p.setFont(capsFont(11));
    p.setPen(palette.bright);
    p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Preview").toUpper());
    if (live_) {
        const QFont font = capsFont(10);
        p.setFont(font);
        const QString label = liveText.toUpper();
        // The label is measured because the dot stands to its left: its centre lies 6 + 3.5 before
        // the text, which leaves a gap of 6 beside a dot of radius 3.5.
        const double textWidth = QFontMetricsF(font).horizontalAdvance(label);
        const QRectF text(header.right() - textWidth, header.top(), textWidth, header.height());
        p.setPen(palette.live);
        p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, label);
        p.setPen(Qt::NoPen);
        p.setBrush(palette.live);
        p.drawEllipse(QPointF(text.left() - 6 - 3.5, header.center().y()), 3.5, 3.5);
    }

    const QRectF box = boxRect();
    p.save();
    // A placement may reach beyond the box, so everything up to the outer restore is clipped to
    // it. The inner save and restore confine the rotation and opacity to the picture.
    p.setClipRect(box);
    p.fillRect(box, Qt::black);
    const QRectF frame = frameRect();
    p.save();
    // With the origin at the frame's centre the rotation turns the picture about its middle, and
    // local is symmetric around (0, 0).
    p.translate(frame.center());
    p.rotate(geometry_.rotation);
    // std::clamp would let NaN through, so any non-finite opacity is drawn as 1. Finite values are
    // limited: 1.4 becomes 1 and -0.2 becomes 0.
    p.setOpacity(std::isfinite(geometry_.opacity) ? std::clamp(geometry_.opacity, 0.0, 1.0) : 1.0);
    const QRectF local(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
    if (picture_) {
        // The picture is fitted whole and centred: 1600 by 900 in a 200 by 200 frame is drawn at
        // 200 by 112.5.
        QSizeF fitted = QSizeF(picture_->size()).scaled(local.size(), Qt::KeepAspectRatio);
        const QRectF target(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height());
        p.drawImage(target, *picture_);
    } else {
        p.fillRect(local, withOpacity(palette.ink, 0.15));
        Icon::paint(p, Icon::forCue(kind_), QRectF(-9, -9, 18, 18), 18, palette.muted);
    }
    p.restore();
    // Outline and handle stay upright and opaque, so a hidden or turned picture can still be grabbed.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette.hl, 1));
    p.drawRect(frame);
    p.fillRect(handleRect(), palette.hl);
    p.restore();

    p.setPen(QPen(live_ ? palette.live : withOpacity(palette.ink, 0.25), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-wide line on pixel centres, inside the box edge.
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
}

void PlacementPreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF at = event->position();
    drag_ = Drag::none;
    // The handle is tested first because it overlaps the frame's corner. Both tests also require
    // the point to be inside the box, as parts beyond it are clipped and cannot be seen.
    if (boxRect().contains(at) && handleRect().contains(at)) {
        drag_ = Drag::corner;
    } else if (boxRect().contains(at) && frameRect().contains(at)) {
        drag_ = Drag::picture;
    }
    pressAt_ = at;
    dragStarted_ = false;
    event->accept();
}

void PlacementPreview::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::none) {
        return;
    }
    const QPointF translation = event->position() - pressAt_;
    // The threshold applies only until the drag has begun, so moving back past the press point
    // later does not make the picture stick.
    if (!dragStarted_ && std::hypot(translation.x(), translation.y()) < dragThreshold) {
        return;
    }
    dragStarted_ = true;
    if (drag_ == Drag::picture) {
        moving_ = translation;
    } else {
        // Both directions add up: 10 right and 6 down give 16, while equal travel right and up
        // cancels out.
        scaling_ = translation.x() + translation.y();
    }
    update();
}

void PlacementPreview::mouseReleaseEvent(QMouseEvent* event) {
    // Ends the drag whichever way the function returns; the local copy remembers what was being
    // dragged.
    const Drag drag = std::exchange(drag_, Drag::none);
    if (drag == Drag::none || !dragStarted_) {
        return;
    }
    dragStarted_ = false;
    const QPointF translation = event->position() - pressAt_;
    const QSizeF box = boxRect().size();
    // The drag state goes back to rest first, so a refused edit shows the stored placement.
    const double scaling = std::exchange(scaling_, 0);
    moving_ = {};
    update();
    // Computed from the unchanged geometry_, so the whole drag is applied once rather than move by
    // move.
    const CueGeometry next = drag == Drag::picture ? GeometryRules::moved(geometry_, translation, box)
                                                   : GeometryRules::scaled(geometry_, scaling, box);
    if (onChange_) {
        onChange_(next);
    }
}

bool PlacementPreview::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The hint covers the same visible part of the handle that a press accepts. Anywhere else
        // an open tip is hidden.
        if (handleRect().intersected(boxRect()).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), QStringLiteral("Drag to scale"), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace QRVNLive
