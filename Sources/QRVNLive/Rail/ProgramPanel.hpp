#pragma once

// The program slot: the live picture of the chosen output with its route colour, notice and
// test-pattern strip, the route menu, the safe-slide banner, and the program transport for the
// running cue that Program shows (or one the operator picks).

#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLive/Rail/RailLogic.hpp"
#include "QRVNSupport/Executor.hpp"

#include <QPointer>
#include <QSlider>

#include <memory>

class QMenu;
class QStackedLayout;

class QHBoxLayout;

namespace QRVNLive {

class IconButton;
class LiveOutputs;
class MonitorView;
class PaintedButton;
class TextLine;

// The position of a seekable run: a drag moves only the knob and seeks once on release; a click
// seeks nothing; an arrow or accessibility step seeks elapsed ± 1 s at once.
class ProgramPositionSlider final : public QSlider {
    Q_OBJECT
public:
    ProgramPositionSlider(AppModel& model, QWidget* parent = nullptr);
    void setRun(const QRVNLiveModel::RunningCue& run);
    const std::optional<double>& draft() const { return draft_; }

private:
    AppModel& model_;
    QRVNLiveModel::RunningCue run_;
    std::optional<double> draft_;
};

class ProgramTransportView final : public QWidget {
    Q_OBJECT
public:
    ProgramTransportView(AppModel& model, QWidget* parent = nullptr);
    void setState(const QRVNLiveModel::EngineState& state);

    const std::optional<QRVNSupport::UUID>& chosenRunID() const { return chosen_; }
    void choose(std::optional<QRVNSupport::UUID> runID);
    std::optional<QRVNLiveModel::RunningCue> target() const;
    std::optional<RailLogic::TransportRow> row() const;
    QString label() const;
    QString hint() const;
    // Built afresh from the model each time it opens.
    QMenu& targetMenu();
    PaintedButton& menuButton() const { return *menuButton_; }
    IconButton& leadButton() const { return *lead_; }
    IconButton& pauseButton() const { return *pause_; }
    IconButton& nextButton() const { return *next_; }
    ProgramPositionSlider& slider() const { return *slider_; }
    QString rowText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    AppModel& model_;
    QRVNLiveModel::EngineState state_;
    std::vector<QRVNSupport::UUID> runs_;
    std::optional<QRVNSupport::UUID> chosen_;
    PaintedButton* menuButton_;
    QMenu* menu_;
    TextLine* hint_;
    QWidget* rowBox_;
    PaintedButton* previous_;
    IconButton* lead_;
    IconButton* pause_;
    TextLine* text_;
    IconButton* next_;
    ProgramPositionSlider* slider_;
};

class ProgramPanel final : public SlotPanel {
    Q_OBJECT
public:
    ProgramPanel(AppModel& model, QWidget* parent = nullptr);
    ~ProgramPanel() override;
    void setState(const QRVNLiveModel::EngineState& state) override;
    void setFrame(bool large, double pictureHeight) override;

    MonitorView* monitor() const { return monitor_; }
    QWidget& picture() const { return *picture_; }
    const TextLine& title() const { return *title_; }
    PaintedButton& routeButton() const { return *routeButton_; }
    IconButton& previewButton() const { return *previewButton_; }
    ProgramTransportView& transport() const { return *transport_; }
    // Built afresh from the model each time it opens; its actions carry out the choice.
    QMenu& routeMenu();
    std::optional<QString> notice() const;
    RailLogic::Route route() const;
    // The pattern the strip shows, none when it is hidden.
    std::optional<QString> stripText() const;
    PaintedButton& returnToLive() const { return *returnToLive_; }
    bool showsBanner() const;
    PaintedButton& revealButton() const { return *reveal_; }

    // Whether the output's name stands on a row of its own under the title, which happens when it
    // doesn't fit beside it.
    bool routeBelowTitle() const { return routeBelow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRoute();
    void rebuildMonitor();
    void apply();
    void pollPattern();
    void choose(const RailLogic::MenuEntry& entry);

    AppModel& model_;
    QRVNLiveModel::EngineState state_;
    bool large_ = false;
    double pictureHeight_ = 88;
    TextLine* title_;
    IconButton* previewButton_;
    PaintedButton* routeButton_;
    QHBoxLayout* header_;
    QHBoxLayout* routeRow_;
    bool routeBelow_ = false;
    QMenu* menu_;
    QWidget* picture_;
    MonitorView* monitor_ = nullptr;
    QWidget* strip_;
    TextLine* stripLabel_;
    PaintedButton* returnToLive_;
    QWidget* banner_;
    TextLine* bannerText_;
    PaintedButton* reveal_;
    ProgramTransportView* transport_;
    std::optional<QRVNLiveModel::OutputTestPattern> pattern_;
    std::optional<QRVNSupport::Executor::TimerID> poll_;
};

} // namespace QRVNLive
