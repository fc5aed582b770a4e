#pragma once

// MIDI remote control: on or off, a button learnt or cleared for each of the four remote actions,
// the connected sources, the last message heard and the last failure. Everything it shows is read
// from the application's MIDI control; a Learn never outlives the page.

#include <QWidget>

#include <memory>
#include <vector>

namespace QRVNLive {

class AppModel;
class MIDIControl;
class CapsButton;
class HouseToggle;
class SettingsText;

class MIDISettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit MIDISettingsView(AppModel& model, QWidget* parent = nullptr);
    // Over a control of its own instead of the application's (capture mode shows fixed bindings).
    MIDISettingsView(AppModel& model, std::shared_ptr<MIDIControl> control, QWidget* parent = nullptr);
    ~MIDISettingsView() override;

    struct Row {
        SettingsText* trigger;
        CapsButton* learn;
        CapsButton* clear;
    };
    const Row& row(std::size_t index) const { return rows_.at(index); }
    HouseToggle& listenSwitch() const { return *listen_; }
    // The devices block's lines, top to bottom.
    QStringList deviceLines() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    MIDIControl& control() const;

    AppModel& model_;
    std::shared_ptr<MIDIControl> own_;
    HouseToggle* listen_;
    std::vector<Row> rows_;
    QWidget* devices_;
    SettingsText* lastHeard_;
    std::shared_ptr<void> observation_;
};

} // namespace QRVNLive
