#pragma once

// The strip across the top of the shell: brand, Show Mode switch, show title and save line,
// transport, chips, clock, history and the centre-view switch. One row 84 points high, or two
// rows when the window is narrower than the compact width.

#include "QRVNLive/Shell/ShellPanes.hpp"

#include <QWidget>

class QAbstractButton;

namespace QRVNLive {

class AppModel;
class ClockView;
class HistoryPopup;
class IconButton;
class Segmented;
class ShowTitle;
class TextLine;

class TopBar final : public QWidget {
    Q_OBJECT
public:
    TopBar(AppModel& model, const ShellPanes& panes, bool compact, QWidget* parent = nullptr);
    ~TopBar() override;

    bool isCompact() const { return compact_; }
    // Rebuilds the bar in the other arrangement; a rename in progress is saved first.
    void setCompact(bool compact);

    ShowTitle* title() const { return title_; }
    TextLine* saveLine() const { return saveLine_; }
    IconButton* historyButton() const { return historyButton_; }
    HistoryPopup* historyPopup() const { return popup_; }
    ClockView* clock() const { return clock_; }
    Segmented* centerSwitch() const { return centerSwitch_; }
    QWidget* agentChip() const { return agentChip_; }
    QWidget* logo() const { return logo_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void refreshSaveLine();
    void refreshAgent();
    void refreshHistory();

    AppModel& model_;
    const ShellPanes& panes_;
    bool compact_;
    QWidget* content_ = nullptr;
    ShowTitle* title_ = nullptr;
    TextLine* saveLine_ = nullptr;
    IconButton* historyButton_ = nullptr;
    HistoryPopup* popup_ = nullptr;
    ClockView* clock_ = nullptr;
    Segmented* centerSwitch_ = nullptr;
    QWidget* agentChip_ = nullptr;
    QWidget* logo_ = nullptr;
};

} // namespace QRVNLive
