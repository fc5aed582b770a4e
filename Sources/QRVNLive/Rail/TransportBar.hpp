#pragma once

// The firing strip of the top bar: GO with the line naming what it fires, firing the selected cue
// out of order, the safe slide and PANIC; and the clear menu the running-cues controls carry.
// The bar owns no shortcuts: the operator keys named in its help texts belong to the key map.

#include "QRVNLiveModel/Live/EngineState.hpp"

#include <QWidget>

class QMenu;

namespace QRVNLive {

class AppModel;
class PaintedButton;

class TransportBar final : public QWidget {
    Q_OBJECT
public:
    enum class Form { wide, compact };
    TransportBar(AppModel& model, Form form, QWidget* parent = nullptr);

    PaintedButton& goButton() const { return *go_; }
    PaintedButton& goCueButton() const { return *goCue_; }
    PaintedButton& safeSlideButton() const { return *safeSlide_; }
    PaintedButton& panicButton() const { return *panic_; }
    const QRVNLiveModel::EngineState& state() const { return state_; }

private:
    void refresh();

    AppModel& model_;
    Form form_;
    QRVNLiveModel::EngineState state_;
    PaintedButton* go_;
    PaintedButton* goCue_;
    PaintedButton* safeSlide_;
    PaintedButton* panic_;
};

// A button labelled "Clear" that opens the menu clearing one layer, the music or everything.
class ClearMenu final : public QWidget {
    Q_OBJECT
public:
    ClearMenu(AppModel& model, double heightPoints, QWidget* parent = nullptr);
    PaintedButton& button() const { return *button_; }
    // The menu as it opens; its actions send the clears.
    QMenu& menu() const { return *menu_; }

private:
    PaintedButton* button_;
    QMenu* menu_;
};

} // namespace QRVNLive
