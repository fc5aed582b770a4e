#pragma once

// Stand-ins for the Stage Display picture, its routing menu and a screen's destination items,
// which the settings views provide; they keep their names, texts and sizes until those land.

#include "QRVNLive/Rail/RailLogic.hpp"

#include <QWidget>

class QMenu;

namespace QRVNLive {

class AppModel;
class MonitorView;
class PaintedButton;

// The live Stage Display picture; "STAGE DISPLAY · STANDBY" without an engine.
class ConfidenceView final : public QWidget {
    Q_OBJECT
public:
    ConfidenceView(AppModel& model, QWidget* parent = nullptr);
    // Fetches the stage picture again; the rail calls it on every publish.
    void refresh();
    bool showsStandby() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    MonitorView* monitor_;
};

// The Stage Display routing menu button.
class StageRoutingMenu final : public QWidget {
    Q_OBJECT
public:
    StageRoutingMenu(AppModel& model, QWidget* parent = nullptr);
    QMenu& menu() const { return *menu_; }

private:
    PaintedButton* button_;
    QMenu* menu_;
};

namespace ScreenDestinationOptions {
// The destinations offered for one logical screen.
std::vector<RailLogic::MenuEntry> items(const AppModel& model, const QRVNLiveModel::LogicalScreen& screen);
} // namespace ScreenDestinationOptions

} // namespace QRVNLive
