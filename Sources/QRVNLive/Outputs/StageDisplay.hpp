#pragma once

// The Stage Display inside the application: `ConfidenceView` puts the output manager's stage
// scene on black (a standby text without an engine), `StageRoutingMenu` is the rail's menu that
// assigns, routes, identifies and previews it, and `StageDisplayWindow` is the one preview window,
// hidden on close and shown again. Main thread only.

#include "QRVNLiveModel/Outputs/OutputSetup.hpp"
#include "QRVNShowStage/OutputScene.hpp"

#include <QWidget>

#include <optional>

class QMenu;

namespace QRVNLive {

class AppModel;
class MonitorView;
class PaintedButton;

class ConfidenceView final : public QWidget {
    Q_OBJECT
public:
    ConfidenceView(AppModel& model, QWidget* parent = nullptr);
    // Feeds the monitor the stage scene when it changed; every new engine state does it too. A
    // view its owner has hidden asks for nothing until it shows again.
    void refresh();
    bool showsStandby() const;
    MonitorView& monitor() const { return *monitor_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    MonitorView* monitor_;
    // The scene the monitor was last handed, so an unchanged one is neither handed nor repainted.
    std::optional<QRVNShowStage::OutputScene> shown_;
    bool stale_ = false;
    QObject* stageWatch_ = nullptr;
};

class StageRoutingMenu final : public QWidget {
    Q_OBJECT
public:
    StageRoutingMenu(AppModel& model, QWidget* parent = nullptr);
    // The menu as it was last built; built afresh on every opening.
    QMenu& menu() const { return *menu_; }
    QMenu& rebuild();

private:
    AppModel& model_;
    PaintedButton* button_;
    QMenu* menu_;
};

namespace StageDisplayWindow {
// Shows the preview window, made once and kept by the model for reuse.
QWidget* open(AppModel& model);
} // namespace StageDisplayWindow

} // namespace QRVNLive
