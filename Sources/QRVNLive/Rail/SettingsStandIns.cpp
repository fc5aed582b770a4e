/*
 * Fills the stage display's place in the rail with a preview or a standby card, and offers a way
 * to the output settings. The preview comes from the model's live outputs when refresh is called;
 * without them the monitor is hidden and the view's own painting shows. The menu entries here lead
 * on to the settings or only inform, and none of them assigns a display.
 */
#include "QRVNLive/Rail/SettingsStandIns.hpp"

#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace QRVNLive {

ConfidenceView::ConfidenceView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    monitor_ = new MonitorView(model.executor().clock(), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(monitor_);
    refresh();
}

void ConfidenceView::refresh() {
    auto* outputs = model_.liveOutputs();
    // Hiding the monitor is also the record of standby: showsStandby reads it back, and paintEvent
    // then draws the card. The view doesn't watch the outputs itself, so refresh has to be called
    // again when they come, go or change.
    monitor_->setVisible(outputs != nullptr);
    if (outputs) {
        monitor_->apply(outputs->stagePreviewScene(), {});
    }
    update();
}

bool ConfidenceView::showsStandby() const {
    return monitor_->isHidden();
}

void ConfidenceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!showsStandby()) {
        return;
    }
    p.setFont(RailLogic::railFont(16, QFont::Black, RailLogic::Face::condensed));
    // An alpha of 178 out of 255 is about 70 percent white.
    p.setPen(QColor(255, 255, 255, 178));
    p.drawText(rect(), Qt::AlignCenter, "STAGE DISPLAY · STANDBY");
}

StageRoutingMenu::StageRoutingMenu(AppModel& model, QWidget* parent) : QWidget(parent) {
    menu_ = new QMenu(this);
    menu_->addAction("Assign Stage Display")->setEnabled(false);
    menu_->addSeparator();
    // The handler holds the model by reference, so the model must outlive this widget.
    connect(menu_->addAction("Output settings…"), &QAction::triggered, this, [this, &model] {
        model.setSettingsRequest(SettingsPage::outputs);
        window()->activateWindow();
    });
    button_ = new PaintedButton(
        QSize(22, 22),
        [](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            p.setPen(QPen(withOpacity(palette.ink, 0.16), 1));
            p.drawRect(b.adjusted(0.5, 0.5, -0.5, -0.5));
            Icon::paint(p, Icon::Kind::screen, b.adjusted(5, 5, -5, -5), 12, palette.bright);
        },
        [this] { popUnder(*menu_, *button_); }, this);
    button_->setHelp("Stage Display routing and preview");
    button_->setAccessibleName("Stage Display routing");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
}

std::vector<RailLogic::MenuEntry> ScreenDestinationOptions::items(const AppModel&, const QRVNLiveModel::LogicalScreen&) {
    using Action = RailLogic::MenuEntry::Action;
    // The same single entry for any screen. Being disabled it can't be triggered, so fillMenu's
    // callback doesn't get it.
    return {{"Displays appear with the output settings", Action::destination, false}};
}

} // namespace QRVNLive
