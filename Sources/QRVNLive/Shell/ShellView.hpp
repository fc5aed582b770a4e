#pragma once

// The main window's content while a show is open: top bar, working area (centre column beside
// the operator rail) and status bar. It keeps nothing of its own: what shows and how large comes
// from the model on every layout pass, and the handles write the model's stored sizes.

#include "QRVNLive/Shell/ShellGeometry.hpp"
#include "QRVNLive/Shell/ShellPanes.hpp"

#include <QWidget>

#include <optional>

namespace QRVNLive {

class AppModel;
class OperatorStatusBar;
class ResizeHandle;
class TopBar;

class ShellView final : public QWidget {
    Q_OBJECT
public:
    ShellView(AppModel& model, const ShellPanes& panes, QWidget* parent = nullptr);

    TopBar* topBar() const { return topBar_; }
    OperatorStatusBar* statusBar() const { return statusBar_; }
    // The last layout pass's sizes and panels.
    const ShellGeometry& geometry() const { return geometry_; }
    const ShellPanels& panels() const { return panels_; }
    // A pane by its name ("runOfShow", "inspector", "libraryColumn", "floatingLibrary", "slides",
    // "present", "rail"), when made.
    QWidget* pane(const QString& name) const;
    // Lays the working area out again from the model.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* ensure(QWidget*& slot, const QString& name, const std::function<QWidget*(QWidget*)>& make);

    AppModel& model_;
    const ShellPanes& panes_;
    TopBar* topBar_;
    OperatorStatusBar* statusBar_;
    QWidget* area_;
    QWidget* centre_;
    QWidget* runOfShow_ = nullptr;
    QWidget* inspector_ = nullptr;
    QWidget* libraryColumn_ = nullptr;
    QWidget* floatingLayer_ = nullptr;
    QWidget* floatingLibrary_ = nullptr;
    QWidget* slides_ = nullptr;
    QWidget* present_ = nullptr;
    QWidget* rail_ = nullptr;
    ResizeHandle* railHandle_;
    ResizeHandle* libraryHandle_;
    ResizeHandle* inspectorHandle_;
    ShellGeometry geometry_;
    ShellPanels panels_;
    std::optional<bool> wasNarrow_;
    bool wasLocked_;
};

} // namespace QRVNLive
