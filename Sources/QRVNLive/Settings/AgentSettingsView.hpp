#pragma once

// What an AI agent connected through the bridge may do, whether one is connected, and the texts
// that set an agent up, each copied to the clipboard as plain text.

#include <QWidget>

#include <string>

namespace QRVNLive {

class AppModel;
class CapsButton;
class HouseToggle;
class SettingsText;

class AgentSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit AgentSettingsView(AppModel& model, QWidget* parent = nullptr);

    HouseToggle& runSwitch() const { return *run_; }
    HouseToggle& editSwitch() const { return *edit_; }
    CapsButton& copyInstructions() const { return *copy_; }
    CapsButton& copyCommand() const { return *copyCommand_; }
    CapsButton& copyEntry() const { return *copyEntry_; }
    QString statusLine() const;
    QString errorLine() const;

private:
    void follow();

    AppModel& model_;
    std::string path_;
    HouseToggle* run_;
    HouseToggle* edit_;
    SettingsText* status_;
    SettingsText* error_;
    CapsButton* copy_;
    CapsButton* copyCommand_ = nullptr;
    CapsButton* copyEntry_ = nullptr;
};

} // namespace QRVNLive
