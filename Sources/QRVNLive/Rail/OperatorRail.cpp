#include "QRVNLive/Rail/OperatorRail.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Rail/MessagePanel.hpp"
#include "QRVNLive/Rail/PreviewPanel.hpp"
#include "QRVNLive/Rail/ProgramPanel.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Rail/RunningViews.hpp"
#include "QRVNLive/Rail/SoundPanel.hpp"
#include "QRVNLive/Rail/TimerPanel.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace QRVNLive {

using RailLogic::Tint;

// MARK: grip

RailGrip::RailGrip(AppModel& model, RailPanel panel, QWidget* parent) : QWidget(parent), model_(model), panel_(panel) {
    setFixedSize(14, 18);
    setToolTip("Drag onto another monitor to swap places");
    setAccessibleName("Drag onto another monitor to swap places");
    setCursor(Qt::OpenHandCursor);
    connect(&model_, &AppModel::centerChanged, this, [this] { setCursor(canDrag() ? Qt::OpenHandCursor : Qt::ArrowCursor); });
}

bool RailGrip::canDrag() const {
    return model_.center() != CenterView::present;
}

QPixmap RailGrip::dragPicture() const {
    const auto text = QString::fromUtf8(rawValue(panel_).data(), qsizetype(rawValue(panel_).size())).toUpper();
    const QFont font = capsFont(11);
    const double width = QFontMetricsF(font).horizontalAdvance(text) + 16;
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(QSize(int(std::ceil(width * ratio)), int(std::ceil(22 * ratio))));
    picture.setDevicePixelRatio(ratio);
    picture.fill(tintOf(this, Tint::hl));
    QPainter p(&picture);
    p.setFont(font);
    p.setPen(tintOf(this, Tint::hlInk));
    p.drawText(QRectF(0, 0, width, 22), Qt::AlignCenter, text);
    return picture;
}

void RailGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Icon::paint(p, Icon::Kind::grip, QRectF(1, 3, 12, 12), 12, tintOf(this, Tint::muted));
}

void RailGrip::mousePressEvent(QMouseEvent* event) {
    pressedAt_ = canDrag() ? std::optional(event->position().toPoint()) : std::nullopt;
}

void RailGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !canDrag() ||
        (event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    pressedAt_.reset();
    // A drop swaps slots and makes their panels, this grip among them, anew while the drag still
    // runs: the drag belongs to the window, and nothing here is touched after it.
    auto* drag = new QDrag(window());
    auto* data = new QMimeData;
    data->setText(RailLogic::payload(panel_));
    drag->setMimeData(data);
    drag->setPixmap(dragPicture());
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

// MARK: slot

// A highlight over a targeted slot.
namespace {
class SwapMark final : public QWidget {
public:
    explicit SwapMark(QWidget& slot) : QWidget(&slot), slot_(slot) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void follow() {
        setGeometry(slot_.rect());
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF bounds = rect();
        p.fillRect(bounds, tintOf(this, Tint::hl, 0.1));
        p.setPen(QPen(tintOf(this, Tint::hl), 2));
        p.drawRect(bounds.adjusted(1, 1, -1, -1));
        const QFont font = capsFont(11);
        const double width = QFontMetricsF(font).horizontalAdvance("SWAP HERE") + 16;
        const QRectF label(bounds.center().x() - width / 2, bounds.center().y() - 12, width, 24);
        p.fillRect(label, tintOf(this, Tint::hl));
        p.setFont(font);
        p.setPen(tintOf(this, Tint::hlInk));
        p.drawText(label, Qt::AlignCenter, "SWAP HERE");
    }

private:
    QWidget& slot_;
};
} // namespace


RailSlot::RailSlot(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAcceptDrops(true);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mark_ = new SwapMark(*this);
}

void RailSlot::showMark(bool targeted) {
    targeted_ = targeted;
    static_cast<SwapMark*>(mark_)->follow();
    mark_->setVisible(targeted);
}

void RailSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    static_cast<SwapMark*>(mark_)->follow();
}

void RailSlot::place(RailPanel panel, bool large, double pictureHeight, const QRVNLiveModel::EngineState& state) {
    if (!content_ || panel != panel_) {
        // A panel that moves slots is made anew there. The old one goes later: its grip's drag
        // may still be running when a drop swaps the slots.
        if (content_) {
            // Its glide goes with it.
            if (slide_) {
                slide_->stop();
                delete slide_;
            }
            layout_->removeWidget(content_);
            content_->hide();
            content_->deleteLater();
            content_ = nullptr;
        }
        panel_ = panel;
        switch (panel) {
        case RailPanel::program: content_ = new ProgramPanel(model_, this); break;
        case RailPanel::preview: content_ = new PreviewPanel(model_, this); break;
        case RailPanel::timer: content_ = new TimerPanel(model_, this); break;
        }
        layout_->addWidget(content_, 0, Qt::AlignTop);
        content_->setState(state);
    }
    content_->setFrame(large, pictureHeight);
    mark_->raise();
}

void RailSlot::slideIn(QPoint offset, double seconds) {
    if (!content_ || seconds <= 0 || offset.isNull()) {
        return;
    }
    layout_->activate();
    const QPoint home = content_->pos();
    if (slide_) {
        slide_->stop();
        delete slide_;
    }
    auto* slide = new QPropertyAnimation(content_, "pos", content_);
    slide->setDuration(int(seconds * 1000));
    slide->setStartValue(home + offset);
    slide->setEndValue(home);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    slide->setEasingCurve(easeOut);
    slide_ = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void RailSlot::setState(const QRVNLiveModel::EngineState& state) {
    if (content_) {
        content_->setState(state);
    }
}

void RailSlot::dragEnterEvent(QDragEnterEvent* event) {
    // Every text drag shows where it could land; the drop decides.
    if (event->mimeData()->hasText()) {
        showMark(true);
        event->acceptProposedAction();
    }
}

void RailSlot::dragLeaveEvent(QDragLeaveEvent*) {
    showMark(false);
}

void RailSlot::dropEvent(QDropEvent* event) {
    showMark(false);
    const auto* data = event->mimeData();
    const auto text = data && data->hasText() ? std::optional(data->text()) : std::nullopt;
    const auto dragged = RailLogic::droppedPanel(text, panel_, model_.center());
    if (!dragged) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    model_.swapRail(*dragged, panel_);
}

// MARK: rail

OperatorRail::OperatorRail(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    for (auto& slot : slots_) {
        slot = new RailSlot(model_, this);
    }
    auto* large = new QHBoxLayout;
    large->setContentsMargins(14, 10, 14, 8);
    large->addWidget(slots_[0]);
    column->addLayout(large);
    auto* small = new QHBoxLayout;
    small->setContentsMargins(14, 0, 14, 8);
    small->setSpacing(10);
    small->addWidget(slots_[1], 1, Qt::AlignTop);
    small->addWidget(slots_[2], 1, Qt::AlignTop);
    column->addLayout(small);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    controls_ = new RunningControls(model_, this);
    column->addWidget(controls_);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setMinimumHeight(int(RailLogic::scrollMinimum));
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    // The details follow the rail's width; they never scroll sideways.
    inner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->setSpacing(0);
    disclosure_ = new PaintedButton(
        QSize(200, 24),
        [this](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            const auto box = b.adjusted(14, 0, -14, 0);
            Icon::paint(p, showPresentationDetails_ ? Icon::Kind::chevronDown : Icon::Kind::chevronRight,
                        QRectF(box.left(), (b.height() - 10) / 2, 10, 10), 10, palette.muted);
            p.setFont(capsFont(11));
            p.setPen(palette.bright);
            p.drawText(box.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, "PLAYBACK AND MESSAGES");
        },
        [this] {
            showPresentationDetails_ = !showPresentationDetails_;
            relayout();
        },
        inner);
    disclosure_->setAccessibleName("Playback and messages");
    disclosure_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    innerColumn->addSpacing(0);
    innerColumn->addWidget(disclosure_);
    details_ = new QWidget(inner);
    auto* detailsColumn = new QVBoxLayout(details_);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    detailsColumn->setSpacing(0);
    running_ = new RunningPanel(model_, details_);
    sound_ = new SoundPanel(model_, details_);
    messages_ = new MessagePanel(model_, details_);
    detailsColumn->addWidget(running_);
    detailsColumn->addWidget(new Hairline(LineDirection::horizontal, 0.1, details_));
    detailsColumn->addWidget(sound_);
    detailsColumn->addWidget(new Hairline(LineDirection::horizontal, 0.1, details_));
    detailsColumn->addWidget(messages_);
    innerColumn->addWidget(details_);
    innerColumn->addStretch(1);
    scroll_->setWidget(inner);
    scroll_->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    connect(&model_, &AppModel::engineStateChanged, this, &OperatorRail::publish);
    connect(&model_, &AppModel::engineChanged, this, [this] {
        handed_.reset();
        publish();
    });
    connect(&model_, &AppModel::centerChanged, this, &OperatorRail::relayout);
    connect(&model_, &AppModel::railOrderChanged, this, &OperatorRail::relayout);
    relayout();
    publish();
}

void OperatorRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void OperatorRail::relayout() {
    const auto heights = RailLogic::pictureHeights(width(), height(), model_.center());
    const auto order = RailLogic::shownOrder(model_.railOrder(), model_.center());
    const auto& state = publishedState(model_);
    // Where each panel stood, so a swapped one glides from there to its new slot.
    std::map<RailPanel, QPoint> stood;
    for (auto* slot : slots_) {
        if (slot->content()) {
            stood[slot->panel()] = slot->mapTo(this, QPoint());
        }
    }
    // Take the kinds out of slots that change first, so no panel stands in two slots at once.
    for (std::size_t i = 0; i < 3; ++i) {
        const bool moved = slots_[i]->content() && slots_[i]->panel() != order[i];
        if (i == 0) {
            largeHeight_ = int(std::round(heights.large));
        }
        slots_[i]->place(order[i], i == 0, i == 0 ? largeHeight_ : heights.small, state);
        if (moved && stood.count(order[i]) > 0) {
            slots_[i]->slideIn(stood[order[i]] - slots_[i]->mapTo(this, QPoint()), swapSeconds_);
        }
    }
    const bool present = model_.center() == CenterView::present;
    disclosure_->setVisible(present);
    disclosure_->parentWidget()->layout()->setContentsMargins(0, present ? 10 : 0, 0, present ? 10 : 0);
    details_->setVisible(!present || showPresentationDetails_);
}

bool OperatorRail::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) {
        fitLargePicture();
    }
    return handled;
}

// A rail shorter than its column needs (the smallest window) takes the room from the large
// picture, never from the rows under it, which would otherwise be drawn over the picture. The
// column's needs are read once its layout has caught up, and the picture grows back as room
// comes, up to the rail's rule.
void OperatorRail::fitLargePicture() {
    if (height() <= 0 || !slots_[0]->content()) {
        return;
    }
    const auto heights = RailLogic::pictureHeights(width(), height(), model_.center());
    const int overflow = layout()->minimumSize().height() - height();
    const int fitted = std::clamp(largeHeight_ - overflow, int(std::round(heights.small)),
                                  std::max(int(std::round(heights.small)), int(std::round(heights.large))));
    if (fitted != largeHeight_) {
        largeHeight_ = fitted;
        slots_[0]->place(slots_[0]->panel(), true, largeHeight_, publishedState(model_));
    }
}

void OperatorRail::publish() {
    const auto& state = publishedState(model_);
    // A part is handed the state only when something it reads changed; the first publish, and
    // the first after a new engine, reaches every part.
    const auto changed = [&](RailLogic::RailPart part) {
        return !handed_ || RailLogic::readsChanged(part, *handed_, state);
    };
    const bool pictures = changed(RailLogic::RailPart::pictures);
    const bool timer = changed(RailLogic::RailPart::timer);
    for (auto* slot : slots_) {
        if (slot->panel() == RailPanel::timer ? timer : pictures) {
            slot->setState(state);
        }
    }
    if (changed(RailLogic::RailPart::controls)) {
        controls_->setState(state);
    }
    const bool running = changed(RailLogic::RailPart::running);
    const bool sound = changed(RailLogic::RailPart::sound);
    const bool messages = changed(RailLogic::RailPart::messages);
    if (running) {
        running_->setState(state);
    }
    if (sound) {
        sound_->setState(state);
    }
    if (messages) {
        messages_->setState(state);
    }
    handed_ = state;
    if (!running && !sound && !messages) {
        return;
    }
    // A run's row comes or goes with this state: give the scrolled column the height it now
    // needs and lay it out at once rather than on the next turn, so a picture taken right after
    // a publish never shows its panels squeezed into the last state's height. (Setting the flag
    // again is what makes the scroll area size its column now.)
    scroll_->setWidgetResizable(true);
    scroll_->widget()->layout()->activate();
}

} // namespace QRVNLive
