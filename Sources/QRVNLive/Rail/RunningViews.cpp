/*
 * Shows the running cues and sends the commands that stop, pause, seek or hold them. Each
 * published state comes in through setState, which refreshes the widgets; clicks go the other way,
 * out through the model's perform, and don't alter the widgets themselves. What a button shows or
 * sends is worked out from the last state or run copied here, so those copies must be kept
 * current. The panel matches rows to runs by id and keeps them in the order of the state.
 */
#include "QRVNLive/Rail/RunningViews.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Rail/TransportBar.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <set>

namespace QRVNLive {

using QRVNLiveModel::EngineCommand;
using RailLogic::Face;
using RailLogic::Tint;

namespace {

// The two caption buttons of the controls row.
PaintedButton* smallButton(QWidget* parent, std::function<RailLogic::CaptionButton()> model, std::function<void()> action) {
    // The caption is not stored in the button: the model function is asked on each paint, so a
    // change of state shows only after a repaint. The 80 by 26 size stands until setState measures
    // the real caption.
    auto* button = new PaintedButton(
        QSize(80, 26),
        [model](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            const auto face = model();
            if (face.on) {
                p.fillRect(b, palette.hl);
            }
            p.setPen(QPen(face.on ? palette.hl : withOpacity(palette.ink, 0.2), 1));
            // Half a pixel in, so the one-pixel line fills whole pixels instead of blurring over
            // two.
            p.drawRect(b.adjusted(0.5, 0.5, -0.5, -0.5));
            p.setFont(capsFont(10));
            p.setPen(face.on ? palette.hlInk : palette.bright);
            p.drawText(b.adjusted(7, 0, -7, 0), Qt::AlignCenter, face.title.toUpper());
        },
        std::move(action), parent);
    return button;
}

QSize captionButtonSize(const QString& title) {
    // The 14 is the 7 pixels the painter leaves on either side, the 1 a little slack, and the sum
    // is rounded up: a caption 41.3 wide gives 56.3, so 57. Upper case is measured because that is
    // what is drawn.
    return {int(std::ceil(QFontMetricsF(capsFont(10)).horizontalAdvance(title.toUpper()) + 14 + 1)), 26};
}

} // namespace

RunningControls::RunningControls(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(new Caps("Now running", 12, std::nullopt, this));
    count_ = railText("0", RailLogic::railFont(12, QFont::Medium, Face::mono), Tint::muted, this);
    header->addWidget(count_);
    header->addStretch(1);
    holdStatus_ = railText("", capsFont(10), Tint::warn, this);
    header->addWidget(holdStatus_);
    column->addLayout(header);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    // Both the look and the command are worked out from state_ when they are needed, so a click
    // sends the command that goes with the state last published.
    all_ = smallButton(this, [this] { return RailLogic::allButton(state_); },
                       [this] { model_.perform(RailLogic::allButton(state_).command); });
    hold_ = smallButton(this, [this] { return RailLogic::holdButton(state_); },
                        [this] { model_.perform(EngineCommand::toggleHold()); });
    clear_ = new ClearMenu(model_, 26, this);
    controls->addWidget(all_);
    controls->addWidget(hold_);
    controls->addStretch(1);
    controls->addWidget(clear_);
    column->addLayout(controls);
    // Last, because it writes to the labels and buttons made above and gives the caption buttons
    // their size.
    setState({});
}

void RunningControls::setState(const QRVNLiveModel::EngineState& state) {
    // Copied first: the buttons' painters and the click on all_ read this copy, not the argument.
    state_ = state;
    count_->setText(QString::number(state.running.size()));
    const auto status = RailLogic::holdStatus(state);
    holdStatus_->setText(status.toUpper());
    holdStatus_->setVisible(!status.isEmpty());
    for (const auto& [button, face] : {std::pair{all_, RailLogic::allButton(state)}, std::pair{hold_, RailLogic::holdButton(state)}}) {
        button->setEnabled(face.enabled);
        button->setHelp(face.help);
        button->setAccessibleName(face.title);
        // Hint and minimum change together, so a narrow row can't squeeze a longer caption below
        // its text.
        button->setHint(captionButtonSize(face.title));
        button->setMinimumHint(captionButtonSize(face.title));
        button->update();
    }
}

QString RunningControls::countText() const {
    return count_->text();
}

QString RunningControls::holdText() const {
    // isHidden tells whether setState hid the line; isVisible would also be false while the window
    // isn't shown yet.
    return holdStatus_->isHidden() ? QString() : holdStatus_->text();
}

RunningRow::RunningRow(AppModel& model, const QRVNLiveModel::RunningCue& run, QWidget* parent)
    : QWidget(parent), model_(model), run_(run) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(3);
    auto* first = new QHBoxLayout;
    first->setSpacing(7);
    // The dot is painted here; a spacer takes none of the layout's spacing, so it holds the gap too.
    first->addSpacing(7 + 7);
    name_ = railText("", RailLogic::railFont(15, QFont::ExtraBold, Face::condensed), Tint::text, this);
    name_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    first->addWidget(name_, 1);
    paused_ = railText("PAUSED", capsFont(10), Tint::warn, this);
    first->addWidget(paused_);
    stop_ = new IconButton(Icon::Kind::stop, "", 26, false, [this] { model_.perform(EngineCommand::stop(run_.id)); }, this);
    first->addWidget(stop_);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    status_ = railText("", RailLogic::railFont(11, QFont::Normal), Tint::muted, this);
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    second->addWidget(status_, 1);
    position_ = railText("", RailLogic::railFont(11, QFont::Medium, Face::mono), Tint::bright, this);
    second->addWidget(position_);
    // Both seek buttons read run_ at the click, so the jump starts from the elapsed time last
    // published, not from the one the row was made with. When RailLogic gives no target, nothing
    // is sent.
    const auto jump = [this](const QString& text, const QString& help, bool back) {
        auto* button = new PaintedButton(
            QSize(int(std::ceil(QFontMetricsF(RailLogic::railFont(11, QFont::Medium, Face::mono)).horizontalAdvance(text))) + 4, 20),
            [text](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
                p.setFont(RailLogic::railFont(11, QFont::Medium, Face::mono));
                p.setPen(palette.bright);
                p.drawText(b, Qt::AlignCenter, text);
            },
            [this, back] {
                const auto to = back ? RailLogic::seekBack(run_.elapsed) : RailLogic::seekAhead(run_.elapsed);
                if (to) {
                    model_.perform(EngineCommand::seek(run_.id, *to));
                }
            },
            this);
        button->setHelp(help);
        button->setAccessibleName(help);
        return button;
    };
    back_ = jump("−5", "Back five seconds", true);
    ahead_ = jump("+5", "Ahead five seconds", false);
    second->addWidget(back_);
    second->addWidget(ahead_);
    pause_ = new IconButton(Icon::Kind::pause, "", 26, false, [this] {
        model_.perform(run_.isPaused ? EngineCommand::resume(run_.id) : EngineCommand::pause(run_.id));
    }, this);
    second->addWidget(pause_);
    column->addLayout(second);
    setRun(run);
}

void RunningRow::setRun(const QRVNLiveModel::RunningCue& run) {
    // The buttons act on this copy, so it has to be replaced along with the texts.
    run_ = run;
    const auto name = titleBeginning(run.name);
    name_->setText(name.toUpper());
    paused_->setVisible(run.isPaused);
    const auto stopHelp = "Stop " + name + " with a short fade";
    stop_->setToolTip(stopHelp.toHtmlEscaped());
    stop_->setAccessibleName(stopHelp);
    status_->setText(RailLogic::rowStatus(run));
    position_->setText(RailLogic::positionText(run.elapsed, run.duration));
    back_->setVisible(run.canSeek);
    ahead_->setVisible(run.canSeek);
    pause_->setIcon(run.isPaused ? Icon::Kind::play : Icon::Kind::pause);
    const auto pauseHelp = (run.isPaused ? "Resume " : "Pause ") + name;
    pause_->setToolTip(pauseHelp.toHtmlEscaped());
    pause_->setAccessibleName(pauseHelp);
    // The dot and the progress bar are painted by the row itself, so the labels' own updates don't
    // refresh them.
    update();
}

QString RunningRow::positionText() const {
    return position_->text();
}

void RunningRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto palette = treePalette(this);
    // The dot, centred on the first line.
    const double y = name_->geometry().center().y();
    p.setPen(Qt::NoPen);
    // Being on screen wins over opening, and a run that is neither gets the highlight colour.
    p.setBrush(run_.isOnScreen ? palette.live : run_.isOpening ? palette.muted : palette.hl);
    p.drawEllipse(QRectF(0, y - 3.5, 7, 7));
    // Progress along the bottom edge.
    const double bottom = height();
    p.fillRect(QRectF(0, bottom - 1, width(), 1), withOpacity(palette.ink, 0.06));
    // Without a known progress only the faint track remains. Otherwise the bar lies over it, one
    // pixel taller: in a row 280 wide, a progress of 0.25 fills 70.
    if (const auto done = RailLogic::progress(run_.elapsed, run_.duration)) {
        p.fillRect(QRectF(0, bottom - 2, width() * *done, 2), withOpacity(palette.hl, 0.6));
    }
}

RunningPanel::RunningPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(14, 6, 14, 6);
    layout_->setSpacing(4);
    nothing_ = railText("Nothing running.", RailLogic::railFont(13, QFont::Normal), Tint::muted, this);
    nothing_->setContentsMargins(0, 6, 0, 6);
    // The extra 12 makes room for the 6 above and the 6 below.
    nothing_->setMinimumHeight(nothing_->sizeHint().height() + 12);
    layout_->addWidget(nothing_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RunningPanel::setState(const QRVNLiveModel::EngineState& state) {
    std::set<QRVNSupport::UUID> live;
    for (const auto& run : state.running) {
        live.insert(run.id);
    }
    // Rows of ended runs go first. Deleting a widget also takes it out of the layout, so the
    // positions below count only rows that stay.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!live.count(it->first)) {
            delete it->second;
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    int index = 1; // after "Nothing running."
    for (const auto& run : state.running) {
        auto found = rows_.find(run.id);
        RunningRow* row = nullptr;
        if (found == rows_.end()) {
            row = new RunningRow(model_, run, this);
            rows_.emplace(run.id, row);
        } else {
            row = found->second;
            // A publish that leaves this run unchanged costs the row no relabelling or repaint.
            if (row->run() != run) {
                row->setRun(run);
            }
        }
        // A new row isn't in the layout yet, so indexOf gives -1 and it is inserted; a kept row
        // moves only when its place changed. If the runs go from A, B to B, A, then B is moved to
        // 1, which pushes A to 2, where it already belongs.
        if (layout_->indexOf(row) != index) {
            layout_->removeWidget(row);
            layout_->insertWidget(index, row);
        }
        ++index;
    }
    nothing_->setVisible(state.running.empty());
}

RunningRow* RunningPanel::row(const QRVNSupport::UUID& runID) const {
    const auto found = rows_.find(runID);
    return found == rows_.end() ? nullptr : found->second;
}

bool RunningPanel::showsNothingRunning() const {
    return !nothing_->isHidden();
}

} // namespace QRVNLive
