/*
 * Turns the engine's timer into the widgets of a rail slot. setState and setFrame store what they
 * are given and both end in apply(), which has RailLogic::timerFace work out the whole look from
 * the timer, the slot's size and the picture height, and then hands that face_ to the labels, bar
 * and buttons. The buttons send engine commands and change nothing here themselves; the display
 * follows when the next state comes in.
 */
#include "QRVNLive/Rail/TimerPanel.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>

namespace QRVNLive {

using QRVNLiveModel::EngineCommand;
using RailLogic::Face;
using RailLogic::Tint;

namespace {

// Handed to timerFace as its time formatter. The time is cut to milliseconds, the unit QDateTime
// takes, and comes out in the computer's local time zone.
QString shortTime(QRVNSupport::WallTime time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // The operator's own time format: the application's default locale is C, for numbers.
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
}

// The countdown's bar: a track in ink and the part left in the figures' colour.
class TimerBar final : public QWidget {
public:
    TimerBar(const RailLogic::TimerFace& face, QWidget* parent) : QWidget(parent), face_(face) { setFixedHeight(3); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto palette = treePalette(this);
        p.fillRect(rect(), withOpacity(palette.ink, 0.12));
        // The coloured part is a share of the width: a bar of 0.25 in a widget 200 wide fills 50.
        // A face without a bar fills nothing.
        p.fillRect(QRectF(0, 0, width() * face_.bar.value_or(0), 3), RailLogic::color(palette, face_.tint));
    }

private:
    // Refers to the panel's own face_, so the bar sees each new face without being handed it, but
    // apply() must ask for the repaint.
    const RailLogic::TimerFace& face_;
};

} // namespace

TimerPanel::TimerPanel(AppModel& model, QWidget* parent) : SlotPanel(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(3);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new RailGrip(model_, RailPanel::timer, this));
    caption_ = railText("TIMER", capsFont(11), Tint::bright, this);
    caption_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->addWidget(caption_, 1);
    column->addLayout(header);
    time_ = railText("0:00", RailLogic::railFont(42, QFont::Black, Face::condensed), Tint::muted, this);
    time_->setMinimumScale(0.6);
    column->addWidget(time_);
    detail_ = railText("", RailLogic::railFont(11, QFont::Normal), Tint::muted, this);
    detail_->setMinimumScale(0.8); // the small slot's state line shrinks a little before it is cut
    column->addWidget(detail_);
    bar_ = new TimerBar(face_, this);
    column->addWidget(bar_);
    column->addSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    // Matched by index with the commands below, so the two lists must keep the same order. apply()
    // also counts on the pause button being at index 2.
    const std::array<std::pair<Icon::Kind, QString>, 4> faces{{{Icon::Kind::dash, "Take a minute off"},
                                                                {Icon::Kind::plus, "Add a minute"},
                                                                {Icon::Kind::pause, "Pause the timer"},
                                                                {Icon::Kind::history, "Start the timer over"}}};
    const std::array<EngineCommand, 4> commands{EngineCommand::adjustTimer(-60), EngineCommand::adjustTimer(60),
                                                EngineCommand::toggleTimerPause(), EngineCommand::resetTimer()};
    for (std::size_t i = 0; i < 4; ++i) {
        // The command is captured by value because the array is local and gone once the
        // constructor returns.
        buttons_[i] = new IconButton(faces[i].first, faces[i].second, 24, false,
                                     [this, command = commands[i]] { model_.perform(command); }, this);
        row->addWidget(buttons_[i]);
    }
    row->addStretch(1);
    column->addLayout(row);
    // Last, because it writes to every label and button made above. With no timer yet it gives the
    // empty look, which is why setState can skip a first state that has no timer.
    apply();
}

void TimerPanel::setState(const QRVNLiveModel::EngineState& state) {
    // Engine states also change for reasons other than the timer; an equal timer leaves the
    // widgets untouched.
    if (state.timer == timer_) {
        return;
    }
    timer_ = state.timer;
    apply();
}

void TimerPanel::setFrame(bool large, double pictureHeight) {
    large_ = large;
    pictureHeight_ = pictureHeight;
    apply();
}

void TimerPanel::apply() {
    // Everything below reads from this one face, so a change of timer and a change of slot size
    // take the same path.
    face_ = RailLogic::timerFace(timer_, large_, pictureHeight_, shortTime);
    caption_->setText(face_.name.toUpper());
    caption_->setFont(capsFont(face_.captionSize));
    time_->setText(face_.time);
    time_->setFont(RailLogic::railFont(face_.figureSize, QFont::Black, Face::condensed));
    time_->setColor(tintColor(face_.tint));
    detail_->setText(face_.detail);
    detail_->setVisible(!face_.compact);
    bar_->setVisible(face_.bar.has_value());
    // face_ was replaced in place, which the bar cannot notice by itself.
    bar_->update();
    buttons_[2]->setIcon(face_.pauseIcon);
    buttons_[2]->setToolTip(face_.pauseHelp);
    buttons_[2]->setAccessibleName(face_.pauseHelp);
    for (auto* button : buttons_) {
        button->setEnabled(face_.buttonsEnabled);
    }
}

void TimerPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(withOpacity(treePalette(this).ink, 0.12), 1));
    // A pen 1 wide is centred on its path, so the half-point inset keeps the whole line inside: at
    // a width of 100 the path runs from 0.5 to 99.5.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace QRVNLive
