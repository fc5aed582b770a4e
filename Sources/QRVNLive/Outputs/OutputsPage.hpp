#pragma once

// The outputs page: the show's screens with one panel each (made once per screen id and updated in
// place), adding screens by role, the NDI notes, and the show's default picture output. The
// Settings window's Outputs page and the outputs sheet show it. Main thread only.

#include "QRVNLive/Outputs/OutputRouting.hpp"

#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace QRVNLive {

class AppModel;
class CapsButton;
class HouseToggle;
class LogicalScreenSettings;
class SettingsPicker;
class ToneLabel;
class WebLink;

class OutputSettingsContent final : public QWidget {
    Q_OBJECT
public:
    // `previewDisplays` replaces this computer's displays when given (capture mode's samples).
    OutputSettingsContent(AppModel& model, std::optional<std::vector<DisplayInfo>> previewDisplays = std::nullopt,
                          QWidget* parent = nullptr);

    // Reads the displays again: on showing, on a screen change and on Refresh.
    void refreshDisplays();
    // Brings every block in line with the show, keeping panels by screen id.
    void refresh();

    const std::vector<DisplayInfo>& displays() const { return displays_; }
    std::vector<LogicalScreenSettings*> panels() const;
    LogicalScreenSettings* panel(const std::string& screenID) const;
    SettingsPicker& addScreenPicker() const { return *addScreen_; }
    CapsButton& refreshButton() const { return *refreshButton_; }
    HouseToggle& everyScreenToggle() const { return *everyScreen_; }
    std::vector<HouseToggle*> choiceToggles() const { return choiceToggles_; }
    CapsButton& applyToAllButton() const { return *applyToAll_; }
    QString countText() const;
    QString runtimeText() const;
    bool showsEmptyText() const;
    // How many panels the page has built so far (kept ones are not built again).
    int panelsBuilt() const { return panelsBuilt_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshDefaults(const OutputSetup& outputs);
    void refreshLock();

    AppModel& model_;
    std::optional<std::vector<DisplayInfo>> previewDisplays_;
    std::vector<DisplayInfo> displays_;
    SettingsPicker* addScreen_;
    CapsButton* refreshButton_;
    ToneLabel* empty_;
    QVBoxLayout* panelColumn_;
    std::map<std::string, LogicalScreenSettings*> panels_;
    std::vector<std::string> order_;
    WebLink* link_;
    ToneLabel* runtime_;
    QWidget* defaults_;
    HouseToggle* everyScreen_;
    QVBoxLayout* choiceColumn_;
    std::vector<HouseToggle*> choiceToggles_;
    std::vector<std::string> choiceIDs_;
    ToneLabel* noneChosen_;
    ToneLabel* count_;
    CapsButton* applyToAll_;
    int panelsBuilt_ = 0;
};

} // namespace QRVNLive
