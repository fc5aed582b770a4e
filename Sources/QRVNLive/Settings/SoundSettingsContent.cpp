/*
 * Shows and edits a show's sound setup and plays test tones on its two outputs. A choice of device
 * or fade becomes an edit built from the show's current setup and goes to the model; follow()
 * fills the controls from the model when it signals a change. refreshDevices() stores a device
 * list in devices_ for the menus, while the picker faces and the tone check ask the setup services
 * afresh. At most one tone is held, in tone_, and it ends when another is asked for, or when the
 * widget is hidden or destroyed.
 */
#include "QRVNLive/Settings/SoundSettingsContent.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::ShowEdit;

namespace {

// Asks the services at each call and keeps nothing, so the result is current at that moment.
std::vector<SettingsLogic::SoundOutput> outputsOf(AppModel& model) {
    std::vector<SettingsLogic::SoundOutput> outputs;
    for (const auto& output : model.setupServices().soundOutputs()) {
        outputs.push_back({output.id, output.name, output.isDefault});
    }
    return outputs;
}

SettingsText* explanation(const QString& text, QWidget* parent) {
    return new SettingsText(text, SettingsParts::font(12), SettingsText::Role::muted, parent);
}

} // namespace

// The controls start with empty or provisional values, and follow() at the end sets them from the
// model, so it must come after all of them exist. devices_ stays empty until the first
// showEvent().
SoundSettingsContent::SoundSettingsContent(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("soundSettings"));
    auto* layout = SettingsParts::column(this, 0, 18);
    const auto button = [this](const QString& title, std::optional<Icon::Kind> icon, std::function<void()> action) {
        return new CapsButton(title, icon, ButtonTone::plain, 32, ButtonWidth::natural, std::move(action), this);
    };
    const auto line = [this] { return new Hairline(LineDirection::horizontal, 0.1, this); };

    auto* top = new QWidget(this);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(new Caps(QStringLiteral("House sound"), 13, std::nullopt, top));
    topLayout->addStretch(1);
    refresh_ = button(QStringLiteral("Refresh devices"), std::nullopt, [this] { refreshDevices(); });
    topLayout->addWidget(refresh_);
    layout->addWidget(top);

    // The menu is filled through the callback, so it gets what devices_ holds at that time, not at
    // construction.
    house_ = new SettingsPicker(
        {}, [this](QMenu& menu) { fillMenu(menu, SettingsLogic::AudioField::house); }, this);
    house_->setAccessibleName(QStringLiteral("House output"));
    layout->addWidget(house_);
    // The device is looked up at the press, so the tone goes to the output the show uses now.
    houseTone_ = button(QStringLiteral("Play a house test tone"), Icon::Kind::speaker,
                        [this] { playTone(SettingsLogic::audioSetup(model_.currentShow()).houseDeviceID); });
    layout->addWidget(houseTone_);
    layout->addWidget(line());

    layout->addWidget(new Caps(QStringLiteral("Headphones"), 13, std::nullopt, this));
    headphones_ = new SettingsPicker(
        {}, [this](QMenu& menu) { fillMenu(menu, SettingsLogic::AudioField::headphones); }, this);
    headphones_->setAccessibleName(QStringLiteral("Headphones output"));
    layout->addWidget(headphones_);
    headphonesTone_ = button(QStringLiteral("Play a headphones test tone"), Icon::Kind::headphones, [this] {
        playTone(SettingsLogic::audioSetup(model_.currentShow()).headphonesDeviceID);
    });
    layout->addWidget(headphonesTone_);
    toneError_ = new SettingsText({}, SettingsParts::font(12), SettingsText::Role::warn, this);
    toneError_->hide();
    layout->addWidget(toneError_);
    layout->addWidget(line());

    layout->addWidget(new Caps(QStringLiteral("When a new sound starts"), 13, std::nullopt, this));
    fade_ = new HouseToggle(
        QStringLiteral("Fade out sound that's already playing"), true,
        [this](bool on) {
            // Starts from the setup as it is at the press, so device choices made since
            // construction aren't overwritten with old ones.
            model_.edit(ShowEdit::setAudio(
                SettingsLogic::withFade(SettingsLogic::audioSetup(model_.currentShow()), on)));
        },
        this);
    layout->addWidget(fade_);
    layout->addWidget(explanation(
        QStringLiteral("A new song, audio file, or video with sound fades out the music and video sound before it, over its "
                       "fade-in (at least a second). Sound effects play on top, and cues that start together keep playing "
                       "together. Off: only music replaces music; each video follows its own music setting."),
        this));
    layout->addWidget(explanation(QStringLiteral("Local audio, video sound, and supported network audio use each cue's bus "
                                                 "by default. Changing a bus device updates cues that inherit it."),
                                  this));
    layout->addWidget(line());

    auto* cues = new QWidget(this);
    auto* cuesLayout = SettingsParts::column(cues, 0, 10);
    // Laid out whole, not at its size hint: the count's sentence wraps.
    cuesLayout->setAlignment({});
    cuesLayout->addWidget(new Caps(QStringLiteral("Cue sound outputs"), 13, std::nullopt, cues));
    cueDevices_ = explanation({}, cues);
    cuesLayout->addWidget(cueDevices_);
    apply_ = new CapsButton(QStringLiteral("Apply to all cues"), std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural,
                            [this] { model_.edit(ShowEdit::resetAudioOverrides()); }, cues);
    apply_->setToolTip(QStringLiteral(
        "Remove cue-specific sound devices so every cue follows its bus setting. You can undo this."));
    // Aligned, so the button's own width doesn't hold the sentence above it to that width.
    cuesLayout->addWidget(apply_, 0, Qt::AlignLeft);
    layout->addWidget(cues);
    layout->addWidget(line());
    layout->addWidget(explanation(
        QStringLiteral("Spotify and Music play through this computer's sound output. Choose their output in the system "
                       "sound settings; Quorvane does not route their protected audio."),
        this));

    connect(&model, &AppModel::showChanged, this, &SoundSettingsContent::follow);
    connect(&model, &AppModel::historyChanged, this, &SoundSettingsContent::follow);
    follow();
}

// Stops the tone explicitly, rather than leaving it to the destruction of tone_.
SoundSettingsContent::~SoundSettingsContent() { stopTone(); }

// isHidden() tells whether the label itself was hidden, so the answer is right even while the
// whole page is off screen, where isVisible() would be false.
QString SoundSettingsContent::toneError() const { return toneError_->isHidden() ? QString() : toneError_->text(); }
QString SoundSettingsContent::cueDevicesLine() const { return cueDevices_->text(); }

void SoundSettingsContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshDevices();
}

// SettingsWindow::rebuild() hides an old page before its deferred deletion, so a tone stops as
// soon as the user leaves the page.
void SoundSettingsContent::hideEvent(QHideEvent* event) {
    stopTone();
    QWidget::hideEvent(event);
}

void SoundSettingsContent::refreshDevices() {
    devices_ = outputsOf(model_);
    follow();
}

// The first item carries no device ID and stands for the default output; two known devices
// therefore make three items.
void SoundSettingsContent::fillMenu(QMenu& menu, SettingsLogic::AudioField field) {
    QPointer self(this);
    // Makes one action per item. Each holds its own copy of the ID, so a refresh that replaces
    // devices_ can't invalidate it, and a QPointer in case it is triggered after this widget is
    // gone.
    const auto choose = [self, field](std::optional<std::string> id) {
        return [self, field, id = std::move(id)] {
            if (self) {
                self->model_.edit(ShowEdit::setAudio(SettingsLogic::withDevice(
                    SettingsLogic::audioSetup(self->model_.currentShow()), field, id)));
            }
        };
    };
    addPlainAction(menu, SettingsLogic::defaultOutputItem.toStdString(), choose(std::nullopt));
    for (const auto& device : devices_) {
        addPlainAction(menu, device.name, choose(device.id));
    }
}

// Sets everything from the model and can run any number of times, so two signals for one change do
// no harm.
void SoundSettingsContent::follow() {
    const auto& show = model_.currentShow();
    const auto setup = SettingsLogic::audioSetup(show);
    // The faces ask the outputs anew; the menus keep the list of the last refresh.
    const auto outputs = outputsOf(model_);
    house_->setFace(SettingsLogic::outputLabel(setup.houseDeviceID, outputs));
    headphones_->setFace(SettingsLogic::outputLabel(setup.headphonesDeviceID, outputs));
    fade_->setOn(SettingsLogic::fadeSwitchOn(setup));
    const int count = SettingsLogic::cueDeviceCount(show);
    cueDevices_->setText(SettingsLogic::cueDevicesText(count));
    const bool locked = model_.isLocked();
    house_->setEnabled(!locked);
    headphones_->setEnabled(!locked);
    fade_->setEnabled(!locked);
    // Needs an unlocked show and something to remove: with 3 cue devices it is on, with 0 or under
    // the lock it is off. The tone and refresh buttons are not touched by the lock, as they don't
    // edit the show.
    apply_->setEnabled(!locked && count > 0);
}

// Does nothing when no tone is held, so callers needn't check first.
void SoundSettingsContent::stopTone() {
    if (tone_) {
        tone_->stop();
        tone_.reset();
    }
}

// The old tone and the old message go first, so a failure below leaves silence and just its own
// sentence. An empty ID means the default output.
void SoundSettingsContent::playTone(const std::optional<std::string>& outputID) {
    stopTone();
    toneError_->hide();
    toneError_->clear();
    const auto fail = [this](const QString& sentence) {
        toneError_->setText(sentence);
        toneError_->show();
    };
    // Checked against a fresh list, not devices_, so a device unplugged since the last refresh is
    // reported instead of tried. An empty ID skips the check.
    if (outputID && !SettingsLogic::isPresent(*outputID, outputsOf(model_))) {
        fail(SettingsLogic::toneNotConnected);
        return;
    }
    SetupServices::ToneStart outcome = SetupServices::ToneStart::started;
    // `outcome` is filled in by the call. After a failure tone_ holds whatever came back, possibly
    // null, which stopTone() allows for.
    tone_ = model_.setupServices().playTone(
        SettingsLogic::testToneWAV(), SettingsLogic::isDefaultOutput(outputID) ? std::nullopt : outputID,
        outcome);
    if (outcome == SetupServices::ToneStart::couldNotPrepare) {
        fail(SettingsLogic::toneNotPrepared);
    } else if (outcome == SetupServices::ToneStart::couldNotStart) {
        fail(SettingsLogic::toneNotStarted);
    }
}

} // namespace QRVNLive
