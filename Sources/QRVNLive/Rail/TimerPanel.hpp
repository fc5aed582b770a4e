#pragma once

// The running timer in a rail slot: its name, large figures, a state line, a countdown's bar and
// four buttons (a minute off, a minute more, pause or continue, start over).

#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLive/Rail/RailLogic.hpp"

namespace QRVNLive {

class IconButton;
class TextLine;

class TimerPanel final : public SlotPanel {
    Q_OBJECT
public:
    TimerPanel(AppModel& model, QWidget* parent = nullptr);
    void setState(const QRVNLiveModel::EngineState& state) override;
    void setFrame(bool large, double pictureHeight) override;
    const RailLogic::TimerFace& face() const { return face_; }
    IconButton& button(int index) const { return *buttons_.at(std::size_t(index)); }
    const TextLine& figures() const { return *time_; }
    const TextLine& detail() const { return *detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    AppModel& model_;
    std::optional<QRVNLiveModel::TimerState> timer_;
    bool large_ = false;
    double pictureHeight_ = 88;
    RailLogic::TimerFace face_;
    TextLine* caption_;
    TextLine* time_;
    TextLine* detail_;
    QWidget* bar_;
    std::array<IconButton*, 4> buttons_{};
};

} // namespace QRVNLive
