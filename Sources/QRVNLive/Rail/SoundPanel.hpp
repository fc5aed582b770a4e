#pragma once

// The sound block of the rail: the house output, the music now playing with skip, talk-over and
// fade, mute, the house level and an output meter.

#include "QRVNLiveModel/Live/EngineState.hpp"

#include <QWidget>

class QSlider;

namespace QRVNLive {

class AppModel;
class CapsButton;
class IconButton;
class TextLine;

// Ten segments lit up to the level.
class Meter final : public QWidget {
    Q_OBJECT
public:
    explicit Meter(QWidget* parent = nullptr);
    void setLevel(double level);
    double level() const { return level_; }
    QSize sizeHint() const override { return {10 * 4 + 9 * 2, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_ = 0;
};

class SoundPanel final : public QWidget {
    Q_OBJECT
public:
    SoundPanel(AppModel& model, QWidget* parent = nullptr);
    void setState(const QRVNLiveModel::EngineState& state);

    QString houseName() const;
    QSlider& houseSlider() const { return *slider_; }
    IconButton& muteButton() const { return *mute_; }
    CapsButton* skipButton() const { return skip_; }
    CapsButton& talkOverButton() const { return *talkOver_; }
    CapsButton& fadeButton() const { return *fade_; }
    Meter& meter() const { return *meter_; }
    bool showsMusic() const;

private:
    void refreshHouse();
    void refreshMeter();

    AppModel& model_;
    QRVNLiveModel::EngineState state_;
    TextLine* house_;
    TextLine* none_;
    QWidget* music_;
    TextLine* source_;
    TextLine* title_;
    TextLine* artist_;
    TextLine* position_;
    CapsButton* skip_;
    CapsButton* talkOver_;
    CapsButton* fade_;
    IconButton* mute_;
    QSlider* slider_;
    Meter* meter_;
    QObject* meterWatch_ = nullptr;
};

} // namespace QRVNLive
