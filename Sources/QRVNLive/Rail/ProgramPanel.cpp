/*
 * Runs the rail's Program slot: the live picture with its border and notice, the choice of output,
 * the test and safe-slide bars, and the playback controls below. The panel's setState stores the
 * engine state, hands it to the transport view and then calls apply; both views work out what they
 * show in their own apply, from that stored copy and the model's open show. Clicks go back as
 * EngineCommands through the model, or straight to the live outputs, which may be null. The
 * widgets on the picture have no layout: eventFilter places and stacks them, and apply calls it by
 * hand. While a screen is selected, pollPattern reschedules itself every second to keep the test
 * strip current.
 */
#include "QRVNLive/Rail/ProgramPanel.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/ScreenDestinationOptions.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNShowStage/TimeText.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::RunningCue;
using QRVNLiveModel::Show;
using RailLogic::Face;
using RailLogic::Tint;
using RailLogic::TransportRow;

namespace {

// Borrowed pointer to the model's show, null while none is open. The code here asks for it again
// in each method and never stores it, so it can't outlast a change of show.
const Show* openShow(const AppModel& model) {
    return model.currentShow() ? &*model.currentShow() : nullptr;
}

// Qt tool tips can read text as rich text, so a cue name holding angle brackets might be taken for
// markup. It is escaped there, while the accessible name gets the text as it is.
void setHelp(QAbstractButton& button, const QString& help) {
    button.setToolTip(help.toHtmlEscaped());
    button.setAccessibleName(help);
}

// The border and notice drawn over the picture; clicks pass through to the picture.
class PictureOverlay final : public QWidget {
public:
    explicit PictureOverlay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // ProgramPanel::apply writes both fields from outside and then calls update(); setting them
    // alone repaints nothing.
    RailLogic::Tint tint = Tint::muted;
    std::optional<QString> notice;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto colour = tintOf(this, tint);
        // The pen is 2 wide and centred on its path, so the rectangle is drawn 1 inside the edge;
        // on the edge itself, half the border would be cut off.
        p.setPen(QPen(colour, 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        if (!notice) {
            return;
        }
        // The 8 is a margin of 4 on either side of the badge and the 14 its padding of 7 left and
        // right, so an overlay 156 wide leaves 134 for the text. A very narrow overlay gives 0 and
        // not a negative width.
        const double room = std::max(0.0, double(this->width()) - 8 - 14);
        const QFont font = RailLogic::noticeFont(*notice, room);
        const QFontMetricsF metrics(font);
        // The height of 1000 only gives the wrapped lines space to be measured in. Wrapping breaks
        // between words, so one long word can still be wider than the room, which is why the badge
        // width is capped. Text measuring 100 by 14 gets a badge of 114 by 24.
        const QRectF text = metrics.boundingRect(QRectF(0, 0, room, 1000), Qt::TextWordWrap, *notice);
        const QRectF badge(4, 4, std::min(text.width(), room) + 14, text.height() + 10);
        p.fillRect(badge, tintOf(this, Tint::bg, 0.92));
        p.setFont(font);
        p.setPen(colour);
        p.drawText(badge.adjusted(7, 5, -7, -5), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, *notice);
    }
};

// A black text on a warn fill: the test strip and the safe-slide banner.
class WarnBar final : public QWidget {
public:
    explicit WarnBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), tintOf(this, Tint::warn));
    }
};

// The size is measured once from the text, rounded up and given 4 spare in width, so the text
// can't change afterwards. The painter keeps its own copies of text and font because it outlives
// this call.
PaintedButton* plainTextButton(const QString& text, double size, QWidget* parent, std::function<void()> action) {
    const QFont font = RailLogic::railFont(size, QFont::DemiBold);
    auto* button = new PaintedButton(
        QSize(int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 4, int(std::ceil(QFontMetricsF(font).height()))),
        [text, font](QPainter& p, const QRectF& b, const Palette&, const PaintedButton&) {
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(b, Qt::AlignCenter, text);
        },
        std::move(action), parent);
    button->setAccessibleName(text);
    return button;
}

} // namespace

// MARK: position slider

ProgramPositionSlider::ProgramPositionSlider(AppModel& model, QWidget* parent) : QSlider(Qt::Horizontal, parent), model_(model) {
    setRange(0, RailLogic::sliderSteps);
    setPageStep(0); // a click beside the knob moves nothing
    // A drag only notes where the knob would lead, in seconds; nothing is sent until release, so
    // one drag makes at most one seek. A run without a duration leaves the draft empty.
    connect(this, &QSlider::sliderMoved, this, [this](int value) {
        if (run_.duration) {
            draft_ = RailLogic::sliderSeconds(value, *run_.duration);
        }
    });
    connect(this, &QSlider::sliderReleased, this, [this] {
        // The draft is emptied before the command goes out, so the next setRun shows the run's
        // elapsed time again and not the finished drag. A press and release without a move has no
        // draft and seeks nowhere.
        if (const auto to = std::exchange(draft_, std::nullopt)) {
            model_.perform(EngineCommand::seek(run_.id, *to));
        }
    });
    // A value set from outside a drag (an assistive increment, the wheel) is one step either way.
    connect(this, &QSlider::valueChanged, this, [this](int value) {
        // During a drag the release handler does the seeking. setRun never arrives here, because
        // it blocks signals while it moves the knob.
        if (isSliderDown() || !run_.duration) {
            return;
        }
        const int current = RailLogic::sliderValue(run_.elapsed, *run_.duration);
        // Only the direction of the new value counts, not its distance. With the run at slider
        // value 40, a wheel turn to 43 gives direction 1: the knob goes silently back to 40 and a
        // single step is sought from the elapsed time. The knob then moves when the engine reports
        // the new position.
        const int direction = value > current ? 1 : value < current ? -1 : 0;
        {
            const QSignalBlocker quiet(this);
            setValue(current);
        }
        if (const auto to = RailLogic::steppedPosition(run_.elapsed, *run_.duration, direction)) {
            model_.perform(EngineCommand::seek(run_.id, *to));
        }
    });
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        const int direction = action == SliderSingleStepAdd ? 1 : action == SliderSingleStepSub ? -1 : 0;
        if (direction == 0 || !run_.duration) {
            return;
        }
        // Qt emits actionTriggered after moving the slider position but before taking it over as
        // the value. Putting the position back to where the run stands leaves the value as it was,
        // so valueChanged doesn't follow and send a second seek for the same key press.
        setSliderPosition(RailLogic::sliderValue(run_.elapsed, *run_.duration));
        if (const auto to = RailLogic::steppedPosition(run_.elapsed, *run_.duration, direction)) {
            model_.perform(EngineCommand::seek(run_.id, *to));
        }
    });
}

void ProgramPositionSlider::setRun(const RunningCue& run) {
    run_ = run;
    const auto name = titleBeginning(run.name);
    setAccessibleName("Position in " + name);
    setToolTip(("Move within " + name).toHtmlEscaped());
    const double duration = run.duration.value_or(0);
    // While a drag is under way the description speaks the drafted position, though the run's
    // elapsed time goes on changing underneath.
    const double shown = draft_.value_or(run.elapsed);
    // The upper bound is kept at 0 or more because std::clamp needs its bounds in order. A draft
    // of 90 seconds on a run that now lasts 60 is read out as 60, and a missing duration counts as
    // 0.
    setAccessibleDescription(QRVNShowStage::TimeText::duration(std::clamp(shown, 0.0, std::max(duration, 0.0))) + " of " +
                             QRVNShowStage::TimeText::duration(duration));
    auto colours = palette();
    colours.setColor(QPalette::Highlight, tintOf(this, Tint::hl));
    setPalette(colours);
    // A held knob stays under the user's pointer. Otherwise it follows the run with signals
    // blocked; without the blocker, each update from the engine would reach the valueChanged
    // handler and be taken for a request to seek.
    if (!isSliderDown()) {
        const QSignalBlocker quiet(this);
        setValue(RailLogic::sliderValue(shown, duration));
    }
}

// MARK: program transport

ProgramTransportView::ProgramTransportView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 8, 9, 8);
    column->setSpacing(6);
    menu_ = new QMenu(this);
    menuButton_ = new PaintedButton(
        QSize(120, 18),
        [this](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            const QFont font = RailLogic::railFont(12, QFont::DemiBold);
            p.setFont(font);
            p.setPen(palette.bright);
            // The chevron takes 8 and the gap before it another 8, so a button 120 wide leaves 104
            // for the label, which is cut with an ellipsis at its end.
            const double room = b.width() - 8 - 2 - 6;
            p.drawText(QRectF(0, 0, room, b.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(font).elidedText(label(), Qt::ElideRight, room));
            Icon::paint(p, Icon::Kind::chevronDown, QRectF(b.right() - 8, (b.height() - 8) / 2, 8, 8), 8, palette.muted);
        },
        [this] { popUnder(targetMenu(), *menuButton_); }, this);
    menuButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    menuButton_->setHelp("Choose what these playback controls affect. Follow Program tracks the front picture, or music "
                         "when no picture is up.");
    menuButton_->setAccessibleName("Playback target");
    column->addWidget(menuButton_);
    hint_ = railText("", RailLogic::railFont(11, QFont::Normal), Tint::muted, this);
    hint_->setMaximumLines(2);
    column->addWidget(hint_);

    rowBox_ = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(rowBox_);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    // The next-slide chevron turned half a turn, framed as the icon buttons are.
    previous_ = new PaintedButton(
        QSize(28, 28),
        [](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton& button) {
            p.setPen(QPen(withOpacity(palette.ink, 0.16), 1));
            p.drawRect(b.adjusted(0.5, 0.5, -0.5, -0.5));
            p.save();
            p.translate(b.center());
            p.rotate(180);
            p.translate(-b.center());
            const double glyph = 0.42 * 28;
            Icon::paint(p, Icon::Kind::chevronRight, QRectF(b.center().x() - glyph / 2, b.center().y() - glyph / 2, glyph, glyph),
                        glyph, button.isEnabled() ? palette.bright : palette.dim);
            p.restore();
        },
        [this] { model_.perform(EngineCommand::previousSlide()); }, rowBox_);
    previous_->setHelp("Previous slide");
    previous_->setAccessibleName("Previous slide");
    lead_ = new IconButton(Icon::Kind::history, "", 28, false, [this] {
        // Target and row are worked out at the click, not when the button was last set up, so the
        // command goes to whatever is the target by then. If the target has ended meanwhile,
        // nothing is sent.
        const auto run = target();
        if (!run) {
            return;
        }
        model_.perform(row() == TransportRow::timer ? EngineCommand::resetTimer() : EngineCommand::seek(run->id, 0));
    }, rowBox_);
    pause_ = new IconButton(Icon::Kind::pause, "", 28, false, [this] {
        const auto run = target();
        if (!run) {
            return;
        }
        // The timer's command is a toggle that names no run. Other kinds are addressed by run id,
        // with resume or pause picked from the run's own paused flag.
        if (row() == TransportRow::timer) {
            model_.perform(EngineCommand::toggleTimerPause());
        } else {
            model_.perform(run->isPaused ? EngineCommand::resume(run->id) : EngineCommand::pause(run->id));
        }
    }, rowBox_);
    text_ = railText("", RailLogic::railFont(11, QFont::Medium, Face::mono), Tint::bright, rowBox_);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    text_->setMinimumScale(0.8);
    next_ = new IconButton(Icon::Kind::chevronRight, "Next slide", 28, false,
                           [this] { model_.perform(EngineCommand::nextSlide()); }, rowBox_);
    for (QWidget* item : std::initializer_list<QWidget*>{previous_, lead_, pause_, text_, next_}) {
        rowLayout->addWidget(item);
    }
    column->addWidget(rowBox_);
    slider_ = new ProgramPositionSlider(model_, this);
    column->addWidget(slider_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Target and row kind depend on the open show as well as on the engine state, so a change of
    // show must refresh the view even when no new state comes in.
    connect(&model_, &AppModel::showChanged, this, &ProgramTransportView::apply);
    apply();
}

void ProgramTransportView::setState(const QRVNLiveModel::EngineState& state) {
    // The order matters: keptChoice gets the run ids of the previous state beside the new state,
    // so runs_ may only be renewed after it. Swapped, it would compare the new state with itself.
    chosen_ = RailLogic::keptChoice(chosen_, runs_, state);
    runs_ = RailLogic::runIDs(state);
    state_ = state;
    apply();
}

void ProgramTransportView::choose(std::optional<QRVNSupport::UUID> runID) {
    chosen_ = runID;
    apply();
}

// Worked out afresh on each call from the show, the state and the user's choice. The label, the
// buttons and apply all ask here, so they agree on which run is meant.
std::optional<RunningCue> ProgramTransportView::target() const {
    return RailLogic::target(openShow(model_), state_, chosen_);
}

std::optional<TransportRow> ProgramTransportView::row() const {
    const auto run = target();
    return run ? std::optional(RailLogic::transportRow(openShow(model_), state_, *run)) : std::nullopt;
}

QString ProgramTransportView::label() const {
    return RailLogic::targetLabel(target(), state_);
}

QString ProgramTransportView::hint() const {
    // isHidden reads the label's own flag, set in apply, so the answer holds even when the window
    // around it isn't on screen; isVisible would say false then. stripText and showsBanner in the
    // panel rely on the same thing.
    return hint_->isHidden() ? QString() : hint_->text();
}

QString ProgramTransportView::rowText() const {
    return text_->isHidden() ? QString() : text_->text();
}

QMenu& ProgramTransportView::targetMenu() {
    // One menu is reused and refilled at each opening. Clearing it deletes the old actions and
    // their connections with them, so handlers don't pile up.
    menu_->clear();
    for (const auto& entry : RailLogic::targetMenu(openShow(model_), state_, chosen_)) {
        if (entry.divider) {
            menu_->addSeparator();
            continue;
        }
        connect(menu_->addAction(plainMenuText(entry.text)), &QAction::triggered, this,
                [this, choice = entry.choice] { choose(choice); });
    }
    return *menu_;
}

void ProgramTransportView::apply() {
    const auto run = target();
    menuButton_->setAccessibleDescription(RailLogic::targetAccessibleValue(run));
    menuButton_->update();
    hint_->setVisible(!run);
    hint_->setText(RailLogic::transportHint(state_));
    rowBox_->setVisible(run.has_value());
    // Hidden first for every kind; only the seekable case below shows it again. With no target the
    // method stops early, and the row keeps its old contents behind the hidden rowBox_.
    slider_->setVisible(false);
    if (!run) {
        return;
    }
    const auto kind = RailLogic::transportRow(openShow(model_), state_, *run);
    const auto name = titleBeginning(run->name);
    const auto detail = titleBeginning(run->detail);
    previous_->setVisible(kind == TransportRow::deck);
    next_->setVisible(kind == TransportRow::deck);
    lead_->setVisible(kind == TransportRow::timer || kind == TransportRow::seekable);
    pause_->setVisible(kind != TransportRow::deck && kind != TransportRow::other);
    pause_->setIcon(run->isPaused ? Icon::Kind::play : Icon::Kind::pause);
    previous_->setEnabled(RailLogic::previousSlideEnabled(state_));
    next_->setEnabled(RailLogic::nextSlideEnabled(state_));
    // All kinds share this one label, and some cases below change its font, colour or alignment.
    // Without this reset, a timer that follows a sound would keep the sound's muted look.
    text_->setFont(RailLogic::railFont(11, QFont::Medium, Face::mono));
    text_->setColor(tintColor(Tint::bright));
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    switch (kind) {
    case TransportRow::deck:
        text_->setText(detail);
        text_->setAlignment(Qt::AlignCenter);
        break;
    case TransportRow::timer:
        setHelp(*lead_, "Restart " + name);
        setHelp(*pause_, (run->isPaused ? "Resume " : "Pause ") + name);
        text_->setText(detail);
        text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case TransportRow::seekable:
        setHelp(*lead_, "Back to the beginning of " + name);
        setHelp(*pause_, (run->isPaused ? "Resume " : "Pause ") + name);
        text_->setText(RailLogic::transportTime(*run));
        text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (RailLogic::hasPositionSlider(*run)) {
            slider_->setRun(*run);
            slider_->setVisible(true);
        }
        break;
    case TransportRow::networkInput:
        setHelp(*pause_, run->isPaused ? "Resume " + name + " live with sound" : "Freeze " + name + " and mute its sound");
        // A paused input says it is frozen whatever its detail is; a running one shows its detail,
        // or the plain source label when the detail is empty.
        text_->setText(run->isPaused ? "Frozen · sound muted" : detail.isEmpty() ? "NDI source" : detail);
        text_->setFont(RailLogic::railFont(11, QFont::Normal));
        text_->setColor(tintColor(Tint::muted));
        break;
    case TransportRow::sound:
        setHelp(*pause_, (run->isPaused ? "Resume " : "Pause ") + name);
        text_->setText(run->isPaused ? "Paused" : QString::fromStdString(run->kindLabel));
        text_->setFont(RailLogic::railFont(11, QFont::Normal));
        text_->setColor(tintColor(Tint::muted));
        break;
    case TransportRow::other:
        text_->setText(run->kindLabel == "Image" ? "Still image" : QString::fromStdString(run->kindLabel));
        text_->setFont(RailLogic::railFont(11, QFont::Normal));
        text_->setColor(tintColor(Tint::muted));
        break;
    }
}

void ProgramTransportView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto palette = treePalette(this);
    p.fillRect(rect(), palette.surface);
    p.setPen(QPen(withOpacity(palette.ink, 0.12), 1));
    // Moved in by half a unit so that the 1 wide line lies wholly inside the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// MARK: program panel

ProgramPanel::ProgramPanel(AppModel& model, QWidget* parent) : SlotPanel(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header_ = header;
    header->setSpacing(8);
    header->addWidget(new RailGrip(model_, RailPanel::program, this));
    auto titleFont = RailLogic::railFont(14, QFont::Black, Face::condensed);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    title_ = railText("PROGRAM", titleFont, Tint::text, this);
    // The panel's name never shortens; a long output name gives way, shortened in its middle.
    title_->setSizePolicy(QSizePolicy::Fixed, title_->sizePolicy().verticalPolicy());
    title_->setElideMode(Qt::ElideNone);
    header->addWidget(title_);
    header->addStretch(1);
    previewButton_ = new IconButton(Icon::Kind::screen, "Open Program preview window", 24, false, [this] {
        if (auto* outputs = model_.liveOutputs()) {
            outputs->showProgramPreview();
        }
    }, this);
    header->addWidget(previewButton_);
    menu_ = new QMenu(this);
    routeButton_ = new PaintedButton(
        QSize(120, 20),
        [this](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            const auto colour = RailLogic::color(palette, route().tint);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QRectF(0, (b.height() - 7) / 2, 7, 7));
            const QFont font = capsFont(large_ ? 12 : 10);
            p.setFont(font);
            p.setPen(colour);
            // The dot takes 7, the chevron 8 and the two gaps 5 each, 25 in all, so a button 120
            // wide leaves 95 for the name. The text starts at 12, after dot and gap. apply counts
            // the same parts for the size hint, so change both together.
            const double room = b.width() - 7 - 5 - 5 - 8;
            p.drawText(QRectF(12, 0, room, b.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(font).elidedText(titleBeginning(state_.programOutputName).toUpper(),
                                                      Qt::ElideMiddle, room));
            Icon::paint(p, Icon::Kind::chevronDown, QRectF(b.right() - 8, (b.height() - 8) / 2, 8, 8), 8, colour);
        },
        [this] { popUnder(routeMenu(), *routeButton_); }, this);
    routeButton_->setAccessibleName("Program monitor output");
    header->addWidget(routeButton_);
    column->addLayout(header);
    // The output's name, whole, when the header has no room for it beside the title.
    routeRow_ = new QHBoxLayout;
    routeRow_->setSpacing(0);
    column->addLayout(routeRow_);

    picture_ = new QWidget(this);
    picture_->setAutoFillBackground(false);
    // The picture's children are in no layout. This filter sees the picture's resizes and sets
    // their places in eventFilter.
    picture_->installEventFilter(this);
    auto* overlay = new PictureOverlay(picture_);
    overlay->setObjectName("overlay");
    strip_ = new WarnBar(picture_);
    auto* stripRow = new QHBoxLayout(strip_);
    stripRow->setContentsMargins(7, 0, 7, 0);
    stripRow->setSpacing(6);
    stripLabel_ = railText("", RailLogic::railFont(10, QFont::DemiBold), Tint::black, strip_);
    stripRow->addWidget(stripLabel_, 1);
    returnToLive_ = plainTextButton("Return to live", 10, strip_, [this] {
        auto* outputs = model_.liveOutputs();
        if (const auto screen = RailLogic::selectedScreen(openShow(model_), state_); outputs && screen) {
            // No pattern means the live picture. Polling right after takes the strip away at once,
            // without waiting for the next turn of the timer.
            outputs->setOutputTestPattern(std::nullopt, screen->id);
            pollPattern();
        }
    });
    stripRow->addWidget(returnToLive_);
    strip_->hide();
    column->addWidget(picture_);

    banner_ = new WarnBar(this);
    banner_->setFixedHeight(24);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(7, 0, 7, 0);
    bannerRow->setSpacing(6);
    auto* holding = new RailGlyph(Icon::Kind::holding, 12, Tint::black, banner_);
    bannerRow->addWidget(holding);
    bannerText_ = railText("", RailLogic::railFont(11, QFont::DemiBold), Tint::black, banner_);
    bannerText_->setMinimumScale(0.8);
    bannerText_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bannerRow->addWidget(bannerText_, 1);
    reveal_ = plainTextButton("Reveal cues", 11, banner_, [this] { model_.perform(EngineCommand::setHolding(false)); });
    reveal_->setHelp("Remove the safe slide from all outputs and reveal the cues still running underneath");
    bannerRow->addWidget(reveal_);
    banner_->setAccessibleName("Safe slide");
    column->addWidget(banner_);

    transport_ = new ProgramTransportView(model_, this);
    column->addWidget(transport_);

    connect(&model_, &AppModel::engineChanged, this, &ProgramPanel::rebuildMonitor);
    connect(&model_, &AppModel::showChanged, this, &ProgramPanel::apply);
    connect(&model_, &AppModel::historyChanged, this, &ProgramPanel::apply);
    // Both calls end in apply(), which touches the header, picture, strip and banner, so they have
    // to stay after all of these have been built.
    rebuildMonitor();
    setFrame(false, 88);
}

ProgramPanel::~ProgramPanel() {
    // Takes the waiting poll back from the executor, so no timer is left behind for a panel that
    // is gone.
    if (poll_) {
        model_.executor().cancel(*poll_);
    }
}

void ProgramPanel::setState(const QRVNLiveModel::EngineState& state) {
    state_ = state;
    if (monitor_) {
        if (auto* outputs = model_.liveOutputs()) {
            // The same monitor is handed over again with each state, after rebuildMonitor has done
            // so once, so addMirror has to bear repeated calls.
            outputs->addMirror(*monitor_, *monitor_);
        }
    }
    transport_->setState(state);
    apply();
}

void ProgramPanel::resizeEvent(QResizeEvent* event) {
    SlotPanel::resizeEvent(event);
    placeRoute();
}

void ProgramPanel::placeRoute() {
    // Everything the header holds at its own width, the name of the output included.
    int needed = routeButton_->sizeHint().width();
    for (int i = 0; i < header_->count(); ++i) {
        if (QWidget* item = header_->itemAt(i)->widget(); item && item != routeButton_) {
            needed += item->sizeHint().width() + header_->spacing();
        }
    }
    const bool below = width() > 0 && needed > width();
    // The layouts are only touched when the button has to change places, not on each resize.
    if (below == routeBelow_) {
        return;
    }
    routeBelow_ = below;
    // The button sits in just one of the two layouts; removing it from the other does nothing.
    header_->removeWidget(routeButton_);
    routeRow_->removeWidget(routeButton_);
    if (below) {
        routeRow_->addWidget(routeButton_);
        routeRow_->addStretch(1);
    } else {
        // What remains in the row is the stretch added when the button moved below. takeAt hands
        // over ownership, so it is deleted here; left in place, another stretch would be added
        // with each move.
        while (QLayoutItem* item = routeRow_->takeAt(0)) {
            delete item;
        }
        header_->addWidget(routeButton_);
    }
}

void ProgramPanel::setFrame(bool large, double pictureHeight) {
    large_ = large;
    pictureHeight_ = pictureHeight;
    layout()->setSpacing(large ? 8 : 6);
    auto titleFont = RailLogic::railFont(large ? 18 : 14, QFont::Black, Face::condensed);
    // railFont supplies a new font, so the letter spacing given in the constructor has to be set
    // again.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    title_->setFont(titleFont);
    apply();
}

void ProgramPanel::rebuildMonitor() {
    delete monitor_;
    // Cleared right after the delete because the live outputs may be missing; then no monitor is
    // made, and setState and eventFilter test this pointer before they use it.
    monitor_ = nullptr;
    if (auto* outputs = model_.liveOutputs()) {
        monitor_ = new MonitorView(model_.executor().clock(), picture_);
        monitor_->setAccessibleName("Program monitor");
        outputs->addMirror(*monitor_, *monitor_);
        // A child made after its parent is on screen stays hidden until shown. It also starts on
        // top of its siblings; apply() below runs eventFilter, which gives it its place and raises
        // overlay and strip above it again.
        monitor_->show();
    }
    apply();
}

std::optional<QString> ProgramPanel::notice() const {
    const auto screen = RailLogic::selectedScreen(openShow(model_), state_);
    return RailLogic::monitorNotice(screen, RailLogic::selectedHealth(state_), state_);
}

RailLogic::Route ProgramPanel::route() const {
    const auto screen = RailLogic::selectedScreen(openShow(model_), state_);
    return RailLogic::route(screen, RailLogic::selectedHealth(state_), state_);
}

std::optional<QString> ProgramPanel::stripText() const {
    return strip_->isHidden() ? std::nullopt : std::optional(stripLabel_->text());
}

bool ProgramPanel::showsBanner() const {
    return !banner_->isHidden();
}

void ProgramPanel::apply() {
    const auto currentRoute = route();
    const double h = RailLogic::programPictureHeight(pictureHeight_, state_.programCoveredByHolding);
    picture_->setFixedHeight(int(std::round(h)));
    // Found by its object name, which must match the one set in the constructor. PictureOverlay
    // has no Q_OBJECT of its own, so the search would accept any QWidget below the picture with
    // that name.
    auto* overlay = picture_->findChild<PictureOverlay*>("overlay");
    overlay->tint = currentRoute.tint;
    overlay->notice = notice();
    overlay->update();
    routeButton_->setHelp(currentRoute.help);
    routeButton_->setAccessibleDescription(titleBeginning(state_.programOutputName));
    const QFont font = capsFont(large_ ? 12 : 10);
    // The 25 taken by dot, chevron and gaps plus 2 spare, so a name 60 wide asks for 87. It must
    // be set before placeRoute(), which compares this hint with the width of the panel.
    routeButton_->setHint(QSize(int(std::ceil(QFontMetricsF(font).horizontalAdvance(
                                              titleBeginning(state_.programOutputName).toUpper()) +
                                          7 + 5 + 5 + 8 + 2)),
                                20));
    routeButton_->setMinimumHint(QSize(40, 20));
    routeButton_->update();
    placeRoute();
    banner_->setVisible(state_.programCoveredByHolding);
    bannerText_->setText(large_ ? "Safe slide is covering this output" : "Safe slide up");
    reveal_->setAccessibleName(large_ ? "Reveal cues" : "Reveal");
    const bool screenSelected = RailLogic::selectedScreen(openShow(model_), state_).has_value();
    // Starts the polling only when none is waiting. Without a screen the strip goes at once, and a
    // poll still waiting ends by itself, because pollPattern doesn't schedule another.
    if (screenSelected && !poll_) {
        pollPattern();
    } else if (!screenSelected) {
        pattern_.reset();
        strip_->hide();
    }
    // Setting an unchanged height causes no resize event, so the filter is called directly with a
    // made-up one. A newly built monitor depends on this for its geometry.
    QEvent resize(QEvent::Resize);
    eventFilter(picture_, &resize);
}

void ProgramPanel::pollPattern() {
    const auto screen = RailLogic::selectedScreen(openShow(model_), state_);
    auto* outputs = model_.liveOutputs();
    // Without a screen or live outputs there is no pattern, which hides the strip.
    pattern_ = screen && outputs ? outputs->testPattern(screen->id) : std::nullopt;
    strip_->setVisible(pattern_.has_value());
    if (pattern_) {
        stripLabel_->setText("TEST · " + QString::fromStdString(std::string(QRVNLiveModel::name(*pattern_))));
    }
    // Also reached directly after a user's change, so a new turn is scheduled only when none is
    // waiting; otherwise each such call would start a further chain of polls.
    if (screen && !poll_) {
        poll_ = model_.executor().schedule(QRVNSupport::duration(1.0), [self = QPointer(this)] {
            if (!self) {
                return;
            }
            // Must be cleared before the next call: with poll_ still set, pollPattern would take a
            // turn to be waiting and the polling would stop here.
            self->poll_.reset();
            self->pollPattern();
        });
    }
}

bool ProgramPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::Resize) {
        const double h = picture_->height();
        // Fits a 16:9 area to the height and centres it. A height of 88 gives a width of about
        // 156, which starts near 72 in a picture 300 wide. In a picture narrower than the area the
        // left edge turns negative and both sides are cut alike.
        const double w = h * 16 / 9;
        const QRect area = QRectF((picture_->width() - w) / 2, 0, w, h).toRect();
        if (monitor_) {
            monitor_->setGeometry(area);
        }
        auto* overlay = picture_->findChild<PictureOverlay*>("overlay");
        overlay->setGeometry(area);
        // Stacking order is monitor, then overlay, then strip, so the border lies over the picture
        // and the strip with its button over both.
        overlay->raise();
        // QRect::bottom() is the last row inside the rectangle, hence the 1. With 88 rows from 0
        // it is 87, so the strip starts at 62 and fills the lowest 26.
        strip_->setGeometry(area.left(), area.bottom() + 1 - 26, area.width(), 26);
        strip_->raise();
    }
    return SlotPanel::eventFilter(watched, event);
}

QMenu& ProgramPanel::routeMenu() {
    // Refilled at each opening, so that the entries match the present show, state, lock and test
    // window. Without a selected screen there are no destination entries to add.
    menu_->clear();
    const auto* show = openShow(model_);
    const auto screen = RailLogic::selectedScreen(show, state_);
    auto* outputs = model_.liveOutputs();
    const bool testWindowVisible = screen && outputs && outputs->testWindowIsVisible(screen->id);
    fillMenu(*menu_,
             RailLogic::routeMenu(show, state_, testWindowVisible, model_.isLocked(),
                                  screen ? ScreenDestinationOptions::items(model_, *screen) : std::vector<RailLogic::MenuEntry>{}),
             [self = QPointer(this)](const RailLogic::MenuEntry& entry) {
                 if (self) {
                     self->choose(entry);
                 }
             });
    return *menu_;
}

void ProgramPanel::choose(const RailLogic::MenuEntry& entry) {
    using Action = RailLogic::MenuEntry::Action;
    auto* outputs = model_.liveOutputs();
    switch (entry.action) {
    case Action::openPreview:
        if (outputs) {
            outputs->showProgramPreview();
        }
        break;
    case Action::automatic: model_.perform(EngineCommand::selectProgramOutput(std::nullopt)); break;
    case Action::screen: model_.perform(EngineCommand::selectProgramOutput(entry.screenID)); break;
    case Action::composition:
        model_.perform(EngineCommand::selectProgramOutput(std::string(RailLogic::compositionSelection)));
        break;
    case Action::testWindow:
        if (outputs) {
            // Whether the window is visible is asked at the click, so the toggle goes by its state
            // then and not by what the menu showed when it opened.
            outputs->setTestWindowVisible(!outputs->testWindowIsVisible(entry.screenID), entry.screenID);
        }
        break;
    case Action::identify:
        if (outputs) {
            outputs->identifyOutput(entry.screenID, 5);
        }
        break;
    // Both send whatever pattern the entry carries, so an entry that returns to live has to come
    // without one.
    case Action::pattern:
    case Action::returnToLive:
        if (outputs) {
            outputs->setOutputTestPattern(entry.pattern, entry.screenID);
            pollPattern();
        }
        break;
    case Action::settings:
        model_.setSettingsRequest(SettingsPage::outputs);
        window()->activateWindow();
        break;
    case Action::destination:
        // The selected screen is looked up again, since it may have changed or gone while the menu
        // was open; with none, the choice has no effect.
        if (const auto screen = RailLogic::selectedScreen(openShow(model_), state_)) {
            ScreenDestinationOptions::choose(model_, *screen, entry);
        }
        break;
    // These entries carry no command of their own. They are listed in place of a default, so a
    // compiler can warn when a new Action isn't handled here.
    case Action::none:
    case Action::divider:
    case Action::submenu: break;
    }
}

} // namespace QRVNLive
