#pragma once

// What plays now: the count and held follows with the show-wide controls (RunningControls), and
// one row per run with its state, position, progress and buttons (RunningPanel). Rows are kept
// by run id, so a row keeps its widget for as long as its run lasts.

#include "QRVNLiveModel/Live/EngineState.hpp"

#include <QWidget>

#include <map>

class QVBoxLayout;

namespace QRVNLive {

class AppModel;
class ClearMenu;
class IconButton;
class PaintedButton;
class TextLine;

class RunningControls final : public QWidget {
    Q_OBJECT
public:
    RunningControls(AppModel& model, QWidget* parent = nullptr);
    void setState(const QRVNLiveModel::EngineState& state);

    PaintedButton& allButton() const { return *all_; }
    PaintedButton& holdButton() const { return *hold_; }
    ClearMenu& clearMenu() const { return *clear_; }
    QString countText() const;
    QString holdText() const;

private:
    AppModel& model_;
    QRVNLiveModel::EngineState state_;
    TextLine* count_;
    TextLine* holdStatus_;
    PaintedButton* all_;
    PaintedButton* hold_;
    ClearMenu* clear_;
};

class RunningRow final : public QWidget {
    Q_OBJECT
public:
    RunningRow(AppModel& model, const QRVNLiveModel::RunningCue& run, QWidget* parent = nullptr);
    void setRun(const QRVNLiveModel::RunningCue& run);
    const QRVNLiveModel::RunningCue& run() const { return run_; }

    IconButton& stopButton() const { return *stop_; }
    IconButton& pauseButton() const { return *pause_; }
    PaintedButton& backButton() const { return *back_; }
    PaintedButton& aheadButton() const { return *ahead_; }
    QString positionText() const;
    const TextLine& nameLine() const { return *name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    QRVNLiveModel::RunningCue run_;
    TextLine* name_;
    TextLine* paused_;
    IconButton* stop_;
    TextLine* status_;
    TextLine* position_;
    PaintedButton* back_;
    PaintedButton* ahead_;
    IconButton* pause_;
};

class RunningPanel final : public QWidget {
    Q_OBJECT
public:
    RunningPanel(AppModel& model, QWidget* parent = nullptr);
    void setState(const QRVNLiveModel::EngineState& state);
    // The row of a run, or null.
    RunningRow* row(const QRVNSupport::UUID& runID) const;
    std::size_t rowCount() const { return rows_.size(); }
    bool showsNothingRunning() const;

private:
    AppModel& model_;
    QVBoxLayout* layout_;
    TextLine* nothing_;
    std::map<QRVNSupport::UUID, RunningRow*> rows_;
};

} // namespace QRVNLive
