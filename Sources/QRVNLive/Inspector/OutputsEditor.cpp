/*
 * Builds the Outputs tab for one cue: picture destinations, a sound or explanatory part, and a
 * button to the output settings. The sections are drawn from the Show and Cue passed in, and their
 * controls keep just the cue's id and send changes through OutputsRules. The binding's refresh
 * then calls place with the new show and cue, which swaps the whole sections widget. The button
 * and the Show Mode lock belong to the outer editor and so outlast each swap.
 */
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Outputs/OutputRouting.hpp"
#include "QRVNLive/Inspector/OutputsRules.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QComboBox>
#include <QPointer>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::Show;
using QRVNShowStage::FontAliases::systemFont;

namespace {

MoodLabel* sentence(const QString& text, MoodLabel::Role role = MoodLabel::Role::text) {
    auto* label = new MoodLabel(text, systemFont(13, QFont::Normal), role);
    label->setWordWrap(true);
    // Sentences can contain screen, display and feed names; plain text shows characters such as <
    // literally where QLabel might otherwise take them for markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

MoodLabel* heading(const QString& text) {
    return new MoodLabel(text, systemFont(16, QFont::Normal), MoodLabel::Role::text);
}

void addPictureSection(QVBoxLayout& column, AppModel& model, const Show& show, const Cue& cue) {
    const QRVNSupport::UUID id = cue.id;
    column.addWidget(heading(QStringLiteral("Picture output")));
    // A missing list means the cue follows the show. An empty list is a different state: the cue
    // has its own choice and it contains no destination.
    const bool follows = !cue.visualOutputIDs.has_value();
    // The show is copied into the lambda because the click comes after this function has returned,
    // when the reference may no longer be valid. setFollows needs the copy to fill the cue's first
    // own list.
    auto* follow = new HouseToggle(QStringLiteral("Follow show output settings"), follows,
                                   [&model, id, drawn = show](bool on) { OutputsRules::setFollows(model, id, on, drawn); });
    follow->setObjectName(QStringLiteral("followShowOutputs"));
    column.addWidget(follow, 0, Qt::AlignLeft);
    // Returning here also guards the code below, which dereferences visualOutputIDs without a
    // test.
    if (follows) {
        column.addWidget(sentence(OutputsRules::followsText, MoodLabel::Role::muted));
        return;
    }
    const auto screens = show.outputs.effectiveScreens();
    const auto displays = model.agentDisplays();
    // The rows include ids saved in the cue that the show no longer offers, so the operator can
    // still see them and switch them off.
    for (const std::string& screenID : OutputsRules::destinationRows(show, cue)) {
        const bool on = std::find(cue.visualOutputIDs->begin(), cue.visualOutputIDs->end(), screenID) !=
                        cue.visualOutputIDs->end();
        auto* row = new QWidget;
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(4);
        auto* toggle = new HouseToggle(QString::fromStdString(OutputRoutingPresentation::name(screenID, show.outputs)), on,
                                       [&model, id, screenID](bool now) { OutputsRules::setDestination(model, id, screenID, now); });
        toggle->setProperty("qrvnScreenID", QString::fromStdString(screenID));
        rowLayout->addWidget(toggle, 0, Qt::AlignLeft);
        // A row without an effective screen has no connection to describe and gets the warning
        // sentence instead.
        const auto screen = std::find_if(screens.begin(), screens.end(), [&](const auto& s) { return s.id == screenID; });
        MoodLabel* line = screen != screens.end()
                              ? sentence(QString::fromStdString(OutputRoutingPresentation::connection(*screen, show.outputs, displays)), MoodLabel::Role::muted)
                              : sentence(OutputsRules::unavailableText, MoodLabel::Role::warn);
        line->setContentsMargins(22, 0, 0, 0);
        rowLayout->addWidget(line);
        column.addWidget(row);
    }
    if (cue.visualOutputIDs->empty()) {
        column.addWidget(sentence(OutputsRules::noDestinationText, MoodLabel::Role::warn));
    }
}

void addSoundSection(QVBoxLayout& column, AppModel& model, const Cue& cue) {
    const QRVNSupport::UUID id = cue.id;
    column.addWidget(heading(QStringLiteral("Sound output")));
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("soundOutput"));
    picker->setMaximumWidth(360);
    // Without a live output service the device list is empty. The picker still offers the two
    // fixed choices, and a saved device then appears as missing.
    const auto choices = OutputsRules::soundChoices(cue.audioDeviceID, model.liveOutputs() ? model.liveOutputs()->soundOutputs() : std::vector<LiveOutputs::SoundOutput>{});
    const std::string selected = OutputsRules::soundValue(cue.audioDeviceID);
    for (const auto& choice : choices) {
        picker->addItem(choice.title, QString::fromStdString(choice.value));
        // The item just added is the last one, hence count() - 1. soundChoices has an entry for
        // whatever is stored, so one of them matches.
        if (choice.value == selected) {
            picker->setCurrentIndex(picker->count() - 1);
        }
    }
    // activated fires when the user picks an item, not on setCurrentIndex, so preselecting above
    // commits nothing. Using the picker as context ends the connection with it.
    QObject::connect(picker, &QComboBox::activated, picker, [&model, id, picker](int index) {
        OutputsRules::setSound(model, id, picker->itemData(index).toString().toStdString());
    });
    column.addWidget(labelled(QStringLiteral("Send sound to"), picker), 0, Qt::AlignLeft);
    column.addWidget(sentence(OutputsRules::independentText, MoodLabel::Role::muted));
}

// The sections for the cue as stored now; rebuilt whole on every change, as nothing in them is typed.
QWidget* outputsSections(AppModel& model, const Show& show, const Cue& cue) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    if (OutputsRules::hasPicture(cue)) {
        addPictureSection(*column, model, show, cue);
    }
    // At most one of these follows the picture section. A video cue gets both picture and sound,
    // while a timer kept off the audience screen gets only the sentence that it has no output.
    switch (OutputsRules::secondItem(cue)) {
    case OutputsRules::SecondItem::sound: addSoundSection(*column, model, cue); break;
    case OutputsRules::SecondItem::musicApp:
        column->addWidget(sentence(OutputsRules::musicAppText(cue)));
        column->addWidget(sentence(OutputsRules::musicRoutingText));
        break;
    case OutputsRules::SecondItem::noOutput: column->addWidget(sentence(OutputsRules::noOutputText)); break;
    case OutputsRules::SecondItem::none: break;
    }
    return box;
}

} // namespace

QWidget* buildOutputsEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    AppModel& model = binding.model();
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("outputsEditor"));
    auto* layout = new QVBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // window() is resolved on the click, since the editor is created without a parent and joins
    // its window later.
    auto* settings = new CapsButton(QStringLiteral("Output settings\u2026"), std::nullopt, ButtonTone::plain, 32,
                                    ButtonWidth::natural, [&model, editor] {
                                        model.setSettingsRequest(SettingsPage::outputs);
                                        editor->window()->raise();
                                        editor->window()->activateWindow();
                                    });
    settings->setObjectName(QStringLiteral("outputSettings"));
    // place is copied when handed to the binding, so the pointer to the current sections sits in
    // shared storage that both copies see. The QPointer turns null if the widget is destroyed some
    // other way.
    auto sections = std::make_shared<QPointer<QWidget>>();
    auto place = [&model, layout, sections](const Show& s, const Cue& c) {
        // Deletion waits for the event loop, so the old sections are hidden at once to keep them
        // from showing together with the new ones.
        if (*sections) {
            // A toggle may be in the middle of its own click.
            (*sections)->hide();
            (*sections)->deleteLater();
        }
        *sections = outputsSections(model, s, c);
        // Index 0 keeps the sections above the settings button and the stretch, which are already
        // in the layout at the first call.
        layout->insertWidget(0, *sections);
    };
    layout->addWidget(settings, 0, Qt::AlignLeft);
    layout->addStretch(1);
    place(show, cue);
    binding.onRefresh(place);
    // Show Mode takes every control of the tab, the settings button included.
    auto lock = [&model, editor] { editor->setEnabled(!model.isLocked()); };
    QObject::connect(&model, &AppModel::historyChanged, editor, lock);
    // The signal covers later changes only, so the present lock state is applied once by hand.
    lock();
    return editor;
}

} // namespace QRVNLive
