#pragma once

// The show's two sound buses: their output devices, a test tone on either, whether a new sound
// fades out the old one, and removing the devices single cues chose. The Sound page and the
// outputs sheet embed it.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLive/Settings/SettingsLogic.hpp"

#include <QWidget>

#include <memory>

class QMenu;

namespace QRVNLive {

class AppModel;
class CapsButton;
class HouseToggle;
class SettingsPicker;
class SettingsText;

class SoundSettingsContent final : public QWidget {
    Q_OBJECT
public:
    explicit SoundSettingsContent(AppModel& model, QWidget* parent = nullptr);
    ~SoundSettingsContent() override;

    SettingsPicker& housePicker() const { return *house_; }
    SettingsPicker& headphonesPicker() const { return *headphones_; }
    HouseToggle& fadeSwitch() const { return *fade_; }
    CapsButton& houseTone() const { return *houseTone_; }
    CapsButton& headphonesTone() const { return *headphonesTone_; }
    CapsButton& refreshButton() const { return *refresh_; }
    CapsButton& applyButton() const { return *apply_; }
    // The last test-tone failure; empty while there is none.
    QString toneError() const;
    QString cueDevicesLine() const;
    // Asks the outputs again, as Refresh devices does.
    void refreshDevices();
    void playTone(const std::optional<std::string>& outputID);
    void stopTone();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();
    void fillMenu(QMenu& menu, SettingsLogic::AudioField field);

    AppModel& model_;
    std::vector<SettingsLogic::SoundOutput> devices_;
    std::unique_ptr<TestTonePlaying> tone_;
    CapsButton* refresh_;
    SettingsPicker* house_;
    SettingsPicker* headphones_;
    CapsButton* houseTone_;
    CapsButton* headphonesTone_;
    SettingsText* toneError_;
    HouseToggle* fade_;
    SettingsText* cueDevices_;
    CapsButton* apply_;
};

} // namespace QRVNLive
