#pragma once

// The live column at the right of the main window: three swappable picture slots (program,
// preview, timer) in the operator's order, the running-cues controls, and below them a scrolling
// area with the running cues, sound and messages. It reads one engine state per publish and hands
// that one snapshot to every panel, which updates in place.

#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace QRVNLive {

class AppModel;
class MessagePanel;
class PaintedButton;
class RunningControls;
class RunningPanel;
class SoundPanel;

// A panel that fills a slot: told the snapshot, and whether it is large with its picture height.
class SlotPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setState(const QRVNLiveModel::EngineState& state) = 0;
    virtual void setFrame(bool large, double pictureHeight) = 0;
};

// The drag handle heading each slot panel; drags only outside the Present centre view.
class RailGrip final : public QWidget {
    Q_OBJECT
public:
    RailGrip(AppModel& model, RailPanel panel, QWidget* parent = nullptr);
    RailPanel panel() const { return panel_; }
    bool canDrag() const;
    // The picture the drag carries: the kind's caption on a highlight label.
    QPixmap dragPicture() const;
    QSize sizeHint() const override { return {14, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    AppModel& model_;
    RailPanel panel_;
    std::optional<QPoint> pressedAt_;
};

// One of the three slots: shows the panel of its kind and takes the drops that swap slots.
class RailSlot final : public QWidget {
    Q_OBJECT
public:
    RailSlot(AppModel& model, QWidget* parent = nullptr);
    void place(RailPanel panel, bool large, double pictureHeight, const QRVNLiveModel::EngineState& state);
    void setState(const QRVNLiveModel::EngineState& state);
    RailPanel panel() const { return panel_; }
    SlotPanel* content() const { return content_; }
    bool isTargeted() const { return targeted_; }
    // The panel glides in from `offset` (where it stood before a swap) with an ease-out.
    void slideIn(QPoint offset, double seconds);
    QVariantAnimation* slide() const { return slide_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMark(bool targeted);

    AppModel& model_;
    RailPanel panel_ = RailPanel::program;
    SlotPanel* content_ = nullptr;
    QVBoxLayout* layout_;
    QWidget* mark_;
    QPointer<QVariantAnimation> slide_;
    bool targeted_ = false;
};

class OperatorRail final : public QWidget {
    Q_OBJECT
public:
    OperatorRail(AppModel& model, QWidget* parent = nullptr);

    RailSlot& slot(int position) const { return *slots_.at(std::size_t(position)); }
    RunningControls& runningControls() const { return *controls_; }
    RunningPanel& runningPanel() const { return *running_; }
    SoundPanel& soundPanel() const { return *sound_; }
    MessagePanel& messagePanel() const { return *messages_; }
    QScrollArea& scrollArea() const { return *scroll_; }
    PaintedButton& disclosure() const { return *disclosure_; }
    bool showsPresentationDetails() const { return showPresentationDetails_; }
    // How long swapped panels take to reach their new slots; 0 places them at once.
    void setSwapSeconds(double seconds) { swapSeconds_ = seconds; }
    // The state the panels were last handed.
    const std::optional<QRVNLiveModel::EngineState>& handedState() const { return handed_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void fitLargePicture();
    void publish();

    AppModel& model_;
    std::array<RailSlot*, 3> slots_{};
    RunningControls* controls_;
    QScrollArea* scroll_;
    QWidget* details_;
    PaintedButton* disclosure_;
    RunningPanel* running_;
    SoundPanel* sound_;
    MessagePanel* messages_;
    bool showPresentationDetails_ = false;
    double swapSeconds_ = 0.2;
    // The large picture's height as placed: the rail's rule, less what a short rail lacks.
    int largeHeight_ = 0;
    std::optional<QRVNLiveModel::EngineState> handed_;
};

} // namespace QRVNLive
