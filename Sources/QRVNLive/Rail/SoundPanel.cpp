/*
 * Shows the house sound controls of the rail and sends their changes to the engine. setState
 * copies the engine state it is handed and sets the music lines, buttons and slider from it. The
 * output's name and the meter come from the model instead: the name is read again on a timer and
 * on show changes, the meter when the live outputs report a new level. Clicks and drags leave as
 * engine commands through the model, and the talk-over and mute toggles work out their new value
 * from the copied state_, so that copy must be kept current.
 */
#include "QRVNLive/Rail/SoundPanel.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::ClearTarget;
using QRVNLiveModel::EngineCommand;
using RailLogic::Face;
using RailLogic::Tint;

namespace {
// QSlider holds whole numbers, so the level from 0 to 1 is carried in thousandths: 755 on the
// slider is 0.755 in the engine. Both directions use this constant and the slider's range.
constexpr int levelSteps = 1000;
}

Meter::Meter(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    setToolTip("Output level");
    setAccessibleName("Output level");
    // Written here because level_ starts at 0 and setLevel(0) returns early, so a meter that stays
    // silent would otherwise have no description.
    setAccessibleDescription("0%");
}

void Meter::setLevel(double level) {
    if (level == level_) {
        return;
    }
    // The level is kept as given, and level() and the segments see it unclamped. Just the spoken
    // percentage is bounded: 0.456 reads 46%, 1.3 reads 100%, and a value that is not finite reads
    // 0%.
    level_ = level;
    setAccessibleDescription(QString::number(std::lround(std::clamp(std::isfinite(level) ? level : 0.0, 0.0, 1.0) * 100)) + "%");
    update();
}

void Meter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto palette = treePalette(this);
    const auto segments = RailLogic::meterSegments(level_);
    for (int i = 0; i < 10; ++i) {
        const auto& lit = segments[std::size_t(i)];
        // Segments are 4 wide and start every 6, so the tenth ends at 9 * 6 + 4 = 58, the width
        // sizeHint() gives. An entry without a tint is unlit and drawn in faint ink.
        p.fillRect(QRectF(i * 6, (height() - 14) / 2.0, 4, 14),
                   lit ? RailLogic::color(palette, *lit) : withOpacity(palette.ink, 0.12));
    }
}

SoundPanel::SoundPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new RailGlyph(Icon::Kind::music, 13, Tint::bright, this));
    header->addWidget(new Caps("Music and sound", 12, std::nullopt, this));
    house_ = railText("", capsFont(11), Tint::muted, this);
    house_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    house_->setObjectName(QStringLiteral("soundHouseOutput"));
    // The caption keeps its room; the device name takes what is left, shrinking a little before
    // its own name is cut, and keeps saying whether it is the computer's default.
    house_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    house_->setMinimumScale(0.8);
    house_->setFullTextTip(true);
    header->addWidget(house_, 1);
    column->addLayout(header);

    none_ = railText("No music playing.", RailLogic::railFont(13, QFont::Normal), Tint::muted, this);
    column->addWidget(none_);

    // Parent of everything about the current music, its three buttons included, so setState shows
    // or hides the lot with one call.
    music_ = new QWidget(this);
    auto* musicColumn = new QVBoxLayout(music_);
    musicColumn->setContentsMargins(0, 0, 0, 0);
    musicColumn->setSpacing(10);
    auto* nowPlaying = new QHBoxLayout;
    nowPlaying->setSpacing(10);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    source_ = railText("", capsFont(11), Tint::muted, music_);
    title_ = railText("", RailLogic::railFont(17, QFont::ExtraBold, Face::condensed), Tint::text, music_);
    artist_ = railText("", RailLogic::railFont(12, QFont::Normal), Tint::muted, music_);
    for (auto* line : {source_, title_, artist_}) {
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        lines->addWidget(line);
    }
    nowPlaying->addLayout(lines, 1);
    position_ = railText("", RailLogic::railFont(12, QFont::Medium, Face::mono), Tint::bright, music_);
    nowPlaying->addWidget(position_);
    musicColumn->addLayout(nowPlaying);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    skip_ = new CapsButton("Skip song", Icon::Kind::skip, ButtonTone::plain, 32, ButtonWidth::natural,
                           [this] { model_.perform(EngineCommand::skipTrack()); }, music_);
    // state_ is read at the moment of the click, so the command asks for the opposite of what the
    // last setState brought. The mute button below works the same way.
    talkOver_ = new CapsButton("Talk over", Icon::Kind::speaker, ButtonTone::plain, 32, ButtonWidth::natural,
                               [this] { model_.perform(EngineCommand::setTalkOver(!state_.isTalkingOver)); }, music_);
    talkOver_->setToolTip("Dip the music while someone talks over it (Ctrl+T), then bring it back");
    fade_ = new CapsButton("Fade out", Icon::Kind::dash, ButtonTone::plain, 32, ButtonWidth::natural,
                           [this] { model_.perform(EngineCommand::clear(ClearTarget::music, 3.0)); }, music_);
    for (auto* button : {skip_, talkOver_, fade_}) {
        button->setMinimumWidth(1); // a narrow rail squeezes them rather than pushing the last one out
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    musicColumn->addLayout(buttons);
    column->addWidget(music_);

    auto* houseRow = new QHBoxLayout;
    houseRow->setSpacing(10);
    mute_ = new IconButton(Icon::Kind::speaker, "Mute everything Quorvane plays", 28, false,
                           [this] { model_.perform(EngineCommand::setMuted(!state_.isMuted)); }, this);
    houseRow->addWidget(mute_);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, levelSteps);
    slider_->setToolTip("House level for everything Quorvane plays itself");
    slider_->setAccessibleName("House level");
    // Every value the operator sets goes out at once; state updates move it under a blocker.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { model_.perform(EngineCommand::setMasterLevel(double(value) / levelSteps)); });
    houseRow->addWidget(slider_, 1);
    meter_ = new Meter(this);
    houseRow->addWidget(meter_);
    column->addLayout(houseRow);

    connect(&model_, &AppModel::showChanged, this, &SoundPanel::refreshHouse);
    // The device list changes on the sound server's time (an output unplugged, the server gone),
    // not with the engine's state: the name is read again every second (a copy of a short list).
    auto* devices = new QTimer(this);
    devices->setInterval(1000);
    connect(devices, &QTimer::timeout, this, &SoundPanel::refreshHouse);
    devices->start();
    connect(&model_, &AppModel::engineChanged, this, [this] {
        // refreshMeter subscribes only while meterWatch_ is null. Without this reset a new
        // engine's level changes would never reach the meter.
        delete meterWatch_;
        meterWatch_ = nullptr;
        refreshMeter();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Puts the panel in its no-music look before a real state arrives. It has to follow the
    // creation of the widgets, since setState touches nearly all of them.
    setState({});
    refreshMeter();
}

// The copy is taken first because the toggle buttons read state_ later, long after the argument
// may be gone.
void SoundPanel::setState(const QRVNLiveModel::EngineState& state) {
    state_ = state;
    refreshHouse();
    const auto& music = state.music;
    none_->setVisible(!music);
    music_->setVisible(music.has_value());
    // Without music the lines keep their old text, which does no harm because their parent has
    // just been hidden.
    if (music) {
        source_->setText(RailLogic::sourceCaption(*music).toUpper());
        title_->setText(QString::fromStdString(music->title).toUpper());
        artist_->setText(QString::fromStdString(music->artist));
        artist_->setVisible(!music->artist.empty());
        position_->setText(RailLogic::musicPosition(*music));
        skip_->setVisible(music->isPlaylist);
    }
    talkOver_->setText(state.isTalkingOver ? "Music back up" : "Talk over");
    talkOver_->setTone(state.isTalkingOver ? ButtonTone::warn : ButtonTone::plain);
    talkOver_->setAccessibleName(talkOver_->text());
    // The two captions differ in length, so the layout is told to ask for the button's size again.
    talkOver_->updateGeometry();
    mute_->setIcon(state.isMuted ? Icon::Kind::mute : Icon::Kind::speaker);
    mute_->setActive(state.isMuted);
    const QString muteHelp = state.isMuted ? "Unmute the house" : "Mute everything Quorvane plays";
    mute_->setToolTip(muteHelp);
    mute_->setAccessibleName(muteHelp);
    // While the operator holds the handle the slider is left alone; a state carrying a slightly
    // older level would otherwise pull it back under the hand.
    if (!slider_->isSliderDown()) {
        // Without the blocker, setValue would send the level straight back as a command, and
        // rounded: an engine level of 0.7504 becomes 750 and would return as 0.75.
        const QSignalBlocker quiet(slider_);
        // Finiteness is tested before clamping because std::clamp lets NaN through and lround has
        // no defined result for it. Infinity therefore becomes 0, not full level.
        const double level = std::isfinite(state.masterLevel) ? std::clamp(state.masterLevel, 0.0, 1.0) : 0.0;
        slider_->setValue(int(std::lround(level * levelSteps)));
    }
    refreshMeter();
}

void SoundPanel::refreshHouse() {
    const QString name = QString::fromStdString(model_.houseOutputName()).toUpper();
    house_->setText(name);
    // The length is worked out from the upper-cased name, the same string the label shows.
    // Shortening is confined to the part from 0 to that length, so what follows it stays whole.
    house_->setShortenedPart(0, RailLogic::houseNameShortenedLength(name), Qt::ElideRight);
}

void SoundPanel::refreshMeter() {
    auto* outputs = model_.liveOutputs();
    // The live outputs may not exist yet, so subscribing waits until a call finds them. Later
    // calls see meterWatch_ set and just read the level; with no outputs the meter falls to 0.
    if (outputs && !meterWatch_) {
        // One watcher per engine: a new engine gets a new one.
        meterWatch_ = new QObject(this);
        outputs->onMeterLevelChanged(*meterWatch_, [this] { refreshMeter(); });
    }
    meter_->setLevel(outputs ? outputs->meterLevel() : 0);
}

QString SoundPanel::houseName() const {
    return house_->text();
}

bool SoundPanel::showsMusic() const {
    // isHidden() tells what setVisible last asked for. isVisible() would also be false whenever
    // the panel or a window around it is not on screen.
    return !music_->isHidden();
}

} // namespace QRVNLive
