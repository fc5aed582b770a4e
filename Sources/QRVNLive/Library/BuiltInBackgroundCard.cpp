/*
 * Paints a background's picture and text by hand and leaves only the two buttons to a layout
 * placed beneath them. Changes in the model lead to refresh(), which sets the buttons' state and,
 * on a visible card, looks again for the loop movie. Once the movie is ready its first frame is
 * requested, and the result arrives later through the keyed task and triggers a repaint. Buttons
 * and menu entries alike add through the callback given to the constructor.
 */
#include "QRVNLive/Library/BuiltInBackgroundCard.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Library/BackdropStill.hpp"
#include "QRVNLive/Library/LibraryLogic.hpp"
#include "QRVNLive/Library/LibraryText.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/BackdropLoops.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace QRVNLive::Library {

namespace {
// Ends at x = 80 and y = 48; the button layout and the text positions depend on these edges.
const QRectF pictureBox(8, 8, 72, 40);
}

BuiltInBackgroundCard::BuiltInBackgroundCard(AppModel& model, LibraryServices& services, QRVNLiveModel::BuiltInBackdrop backdrop,
                                             Add add, QWidget* parent)
    : QWidget(parent), model_(model), services_(services), backdrop_(backdrop), add_(std::move(add)) {
    const auto text = backgroundText(backdrop_);
    auto* column = new QVBoxLayout(this);
    // The top margin is the picture's bottom edge, 48, plus a gap of 8. It keeps the buttons clear
    // of what paintEvent draws, so a change to the picture box needs one here too.
    column->setContentsMargins(8, 56, 8, 8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    background_ = new CapsButton(QStringLiteral("Background"), Icon::Kind::plus, ButtonTone::plain, 28, ButtonWidth::fill,
                                 [this] { add_(backdrop_, false); });
    background_->setToolTip(text.backgroundHelp);
    timer_ = new CapsButton(QStringLiteral("Timer"), Icon::Kind::timer, ButtonTone::plain, 28, ButtonWidth::fill,
                            [this] { add_(backdrop_, true); });
    timer_->setToolTip(text.timerHelp);
    buttons->addWidget(background_);
    buttons->addWidget(timer_);
    column->addLayout(buttons);
    setAccessibleName(text.name);
    for (auto signal : {&AppModel::historyChanged, &AppModel::isImportingChanged, &AppModel::showChanged}) {
        connect(&model_, signal, this, &BuiltInBackgroundCard::refresh);
    }
    refresh();
}

void BuiltInBackgroundCard::refresh() {
    const bool enabled = !model_.isLocked() && !model_.isImporting();
    background_->setEnabled(enabled);
    timer_->setEnabled(enabled);
    // A hidden card asks for no frame; showEvent catches up when it appears.
    if (isVisible()) {
        loadThumbnail();
    }
    update();
}

void BuiltInBackgroundCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadThumbnail();
}

void BuiltInBackgroundCard::loadThumbnail() {
    const auto folder = QRVNShowStage::BackdropLoops::folder();
    const bool ready = QRVNShowStage::BackdropLoops::isReady(backdrop_, folder);
    // restart() comes first so that the "absent" state is recorded as well. Repeated refreshes
    // with the same state stop here, and the change from "absent" to "ready" lets one load
    // through. A change back to "absent" makes a pending result stale.
    if (!thumbnailTask_.restart(ready ? QStringLiteral("ready") : QStringLiteral("absent")) || !ready) {
        return;
    }
    services_.firstFrame(QRVNShowStage::BackdropLoops::url(backdrop_, folder), QSize(240, 135),
                         thumbnailTask_.deliver<QImage>(this, [this](QImage frame) {
                             // A failure keeps the still or the earlier frame.
                             if (!frame.isNull()) {
                                 thumbnail_ = std::move(frame);
                                 update();
                             }
                         }));
}

std::unique_ptr<QMenu> BuiltInBackgroundCard::contextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    // An empty menu is the sign that nothing may be added now; contextMenuEvent then shows none.
    if (model_.isLocked() || model_.isImporting()) {
        return menu;
    }
    menu->addAction(QStringLiteral("Add background"), this, [this] { add_(backdrop_, false); });
    menu->addAction(QStringLiteral("Add timer · time only"), this, [this] { add_(backdrop_, true); });
    menu->addAction(QStringLiteral("Add timer and edit title…"), this, [this] {
        // The same add as the entry above, followed by bringing the inspector's main tab and the
        // cue list into view.
        add_(backdrop_, true);
        model_.setShowInspector(true);
        if (model_.inspectorTab() != InspectorTab::main) {
            model_.setInspectorTab(InspectorTab::main);
        }
        model_.setCenter(CenterView::cues);
    });
    return menu;
}

void BuiltInBackgroundCard::contextMenuEvent(QContextMenuEvent* event) {
    auto menu = contextMenu();
    if (!menu->isEmpty()) {
        menu->exec(event->globalPos());
    }
}

void BuiltInBackgroundCard::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    const auto text = backgroundText(backdrop_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(palette.ink, 0.12), 1));
    // The half-pixel inset centres the one-pixel pen on the outermost pixels; on the edge itself,
    // antialiasing would blur the line and half of it would be cut off.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.save();
    // The clip trims whatever the enlarged frame has beyond the box. It must be lifted by
    // restore() before the text is drawn, which lies outside the box.
    painter.setClipRect(pictureBox);
    drawBackdropStill(painter, pictureBox, backdrop_);
    if (!thumbnail_.isNull()) {
        // Scaled to cover the box, not to fit in it: a 240 × 135 frame grows by 0.3 to 72 × 40.5,
        // and centring leaves a quarter pixel to clip at the top and bottom.
        const QSizeF filled = QSizeF(thumbnail_.size()).scaled(pictureBox.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(pictureBox.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), thumbnail_);
    }
    painter.restore();
    const QFont nameFont = libraryFont(15, QFont::Black, true);
    const QFont lineFont = libraryFont(11);
    const double left = pictureBox.right() + 10;
    // At the hinted width of 260 this is 260 − 90 − 8 = 162. A card narrower than 98 would give a
    // negative width, hence the floor of 0.
    const double available = std::max(width() - left - 8, 0.0);
    painter.setFont(nameFont);
    painter.setPen(palette.text);
    painter.drawText(QRectF(left, 8, available, 22), Qt::AlignLeft | Qt::AlignVCenter, text.name.toUpper());
    painter.setFont(lineFont);
    painter.setPen(palette.muted);
    painter.drawText(QRectF(left, 30, available, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(lineFont).elidedText(text.description, Qt::ElideRight, available));
}

} // namespace QRVNLive::Library
