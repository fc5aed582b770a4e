/*
 * Presents a MIDIControl and turns clicks into calls on it. The constructor builds the fixed
 * widgets once, with one row for each action in MIDIActions::allCases, then subscribes to the
 * control. From then on follow() rereads the control at each notification and rewrites the switch,
 * the rows and the device lines, so a click changes the control first and the page afterwards.
 * Rows are paired with actions by position, so rows_ has to keep the order of allCases.
 */
#include "QRVNLive/Settings/MIDISettingsView.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace QRVNLive {

using namespace SettingsLogic;
using QRVNLiveModel::MIDIActions;

// A control passed to the constructor wins; a null one, as the shorter constructor passes, means
// the model's. Callers go through here instead of naming either, so the whole page works on the
// same control.
MIDIControl& MIDISettingsView::control() const { return own_ ? *own_ : model_.midi(); }

MIDISettingsView::MIDISettingsView(AppModel& model, QWidget* parent) : MIDISettingsView(model, nullptr, parent) {}

// own_ is set in the initialiser list because the body already calls control() for the first state
// of the switch.
MIDISettingsView::MIDISettingsView(AppModel& model, std::shared_ptr<MIDIControl> ownControl, QWidget* parent)
    : QWidget(parent), model_(model), own_(std::move(ownControl)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setMaximumWidth(760);
    auto* layout = SettingsParts::column(column, 24, 20);
    // No alignment in the layouts that hold wrapping hints: an aligned layout is laid out at its
    // size hint, which a narrow page's wrapped lines outgrow (the last line of a hint was cut).
    layout->setAlignment({});
    layout->addWidget(new SettingsText(QStringLiteral("MIDI CONTROL"), SettingsParts::headingFont(), SettingsText::Role::text, column));
    layout->addWidget(new SettingsText(
        QStringLiteral("Run the show from a foot switch, a pad controller, or any MIDI button. Choose Learn, then press "
                       "the button. Buttons belong to this computer, so every show uses them, and they work in Show Mode "
                       "and when Quorvane isn't the app in front."),
        SettingsParts::font(13), SettingsText::Role::muted, column));
    listen_ = new HouseToggle(QStringLiteral("Listen to MIDI"), control().settings().isEnabled,
                              [this](bool on) { control().setEnabled(on); }, column);
    layout->addWidget(listen_);

    auto* list = new QWidget(column);
    auto* listLayout = SettingsParts::column(list, 0, 0);
    listLayout->setAlignment({});
    // follow() finds a row's action by its index in allCases, so rows must be appended in this
    // order with none skipped.
    for (const auto action : MIDIActions::allCases) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("midi-") + SettingsLogic::text(MIDIActions::rawValue(action)));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 12, 0, 12);
        rowLayout->setSpacing(14);
        // Asked with no trigger and no learning under way, because only the title, explanation and
        // learn help are taken from this face. The parts that vary are filled in by follow().
        const auto face = midiRowFace(action, std::nullopt, false);
        auto* texts = new QWidget(row);
        auto* textsLayout = SettingsParts::column(texts, 0, 3);
        textsLayout->setAlignment({});
        textsLayout->addWidget(new SettingsText(face.title, SettingsParts::font(17, QFont::ExtraBold, true),
                                                SettingsText::Role::text, texts));
        textsLayout->addWidget(new SettingsText(face.explanation, SettingsParts::font(12), SettingsText::Role::muted, texts));
        rowLayout->addWidget(texts, 1);
        rowLayout->addSpacing(12);
        Row parts;
        parts.trigger = new SettingsText({}, SettingsParts::font(12, QFont::Medium, false, true), SettingsText::Role::muted, row);
        // A fixed width without wrapping keeps the buttons of all rows in line while the trigger
        // text changes, for example from empty to a bound controller.
        parts.trigger->setFixedWidth(170);
        parts.trigger->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        parts.trigger->setWordWrap(false);
        rowLayout->addWidget(parts.trigger);
        parts.learn = new CapsButton(QStringLiteral("Learn"), std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural,
                                     [this, action] {
                                         // One button does both jobs: pressing it on the row being
                                         // learnt cancels, and in any other state it starts
                                         // learning for this row.
                                         auto& midi = control();
                                         if (midi.learning() == action) {
                                             midi.cancelLearning();
                                         } else {
                                             midi.learn(action);
                                         }
                                     },
                                     row);
        parts.learn->setToolTip(face.learnHelp);
        rowLayout->addWidget(parts.learn);
        parts.clear = new CapsButton(QStringLiteral("Clear"), std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural,
                                     [this, action] { control().unbind(action); }, row);
        parts.clear->setAccessibleName(QStringLiteral("Clear ") + SettingsLogic::text(MIDIActions::name(action)));
        rowLayout->addWidget(parts.clear);
        // Row holds plain pointers; the widgets themselves belong to their Qt parents, so copying
        // the struct is cheap and frees nothing.
        rows_.push_back(parts);
        listLayout->addWidget(row);
        listLayout->addWidget(new Hairline(LineDirection::horizontal, 0.1, list));
    }
    layout->addWidget(list);

    auto* block = new QWidget(column);
    auto* blockLayout = SettingsParts::column(block, 0, 6);
    blockLayout->addWidget(new Caps(QStringLiteral("Devices"), 11, std::nullopt, block));
    devices_ = new QWidget(block);
    // The layout isn't stored: it attaches itself to devices_, and follow() fetches it again
    // through layout().
    SettingsParts::column(devices_, 0, 6);
    blockLayout->addWidget(devices_);
    lastHeard_ = new SettingsText({}, SettingsParts::font(11, QFont::Medium, false, true), SettingsText::Role::muted, block);
    blockLayout->addWidget(lastHeard_);
    layout->addWidget(block);
    layout->addWidget(new SettingsText(
        QStringLiteral("Foot switches through a MIDI interface usually send a controller (often CC 64) when pressed and "
                       "again when released; only the press counts, so one step is one GO. A note, controller, or program "
                       "change can each do one thing."),
        SettingsParts::font(12), SettingsText::Role::muted, column));
    outer->addWidget(SettingsParts::scrollPage(column, this));

    QPointer<MIDISettingsView> self(this);
    // The handle returned by observe() is kept in observation_ until the destructor drops it.
    // Subscribing comes after all widgets exist, since follow() touches each of them.
    observation_ = control().observe([self] {
        if (self) {
            self->follow();
        }
    });
    follow();
}

MIDISettingsView::~MIDISettingsView() {
    // Dropped first, so that nothing cancelLearning() sets off can call follow() on a page being
    // torn down. The QPointer wouldn't prevent that, as it is cleared later, in the base class
    // destructor.
    observation_.reset();
    // Repeated here because a hide during the base class destructor no longer reaches this class's
    // hideEvent().
    control().cancelLearning();
}

void MIDISettingsView::hideEvent(QHideEvent* event) {
    // Runs for hides that come from the window system as well, since the event isn't tested for
    // spontaneous(). A button pressed while the page is out of sight therefore can't be taken as
    // the one to learn.
    control().cancelLearning();
    QWidget::hideEvent(event);
}

void MIDISettingsView::follow() {
    const auto& midi = control();
    listen_->setOn(midi.settings().isEnabled);
    const auto learning = midi.learning();
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        // The same index serves both lists: rows_[2] shows the third action of allCases.
        const auto action = MIDIActions::allCases[index];
        const auto face = midiRowFace(action, midi.settings().trigger(action), learning == action);
        const Row& row = rows_[index];
        row.trigger->setText(face.trigger);
        row.trigger->setRole(face.triggerRole);
        row.learn->setText(face.learnTitle);
        row.learn->setAccessibleName(face.learnTitle + QLatin1Char(' ') + SettingsLogic::text(MIDIActions::name(action)));
        row.learn->setTone(face.learnTone);
        // The button is as wide as its text, so a changed title needs the layout to measure it
        // again.
        row.learn->updateGeometry();
        row.clear->setEnabled(face.clearEnabled);
    }
    std::vector<std::string> names;
    for (const auto& source : midi.sources()) {
        names.push_back(source.name);
    }
    const auto face = midiDevicesFace(midi.lastError(), names, midi.lastHeard());
    auto* layout = devices_->layout();
    // The number of lines varies with the devices, so the block is emptied and filled anew;
    // without this, each notification would append the names again.
    SettingsParts::clearLayout(*layout);
    // An error takes the place of the text for an empty list, so at most one of the two appears.
    // Names are listed below in either case.
    if (face.error) {
        layout->addWidget(new SettingsText(*face.error, SettingsParts::font(13), SettingsText::Role::warn, devices_));
    } else if (face.empty) {
        layout->addWidget(new SettingsText(*face.empty, SettingsParts::font(13), SettingsText::Role::muted, devices_));
    }
    for (const auto& name : face.names) {
        layout->addWidget(new SettingsText(name, SettingsParts::font(13, QFont::Medium), SettingsText::Role::text, devices_));
    }
    lastHeard_->setText(face.lastHeard);
}

QStringList MIDISettingsView::deviceLines() const {
    QStringList lines;
    // Direct children come in the order they were created, which is the order follow() adds them
    // to the layout. The last message heard sits outside devices_, so it is appended by hand.
    for (auto* text : devices_->findChildren<SettingsText*>(QString(), Qt::FindDirectChildrenOnly)) {
        lines << text->text();
    }
    lines << lastHeard_->text();
    return lines;
}

} // namespace QRVNLive
