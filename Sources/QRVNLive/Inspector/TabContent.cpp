/*
 * Builds the widgets of the inspector's tabs for one cue. buildTabContent settles the tab and, for
 * the main one, hands over to buildKindEditor, which picks the builder for the cue's kind. Most
 * controls follow one loop: they are drawn from the cue passed in, write to the stored cue through
 * CueCommit by its ID, and take the stored value back in a callback registered with
 * binding.onRefresh. Callbacks hold the model by reference, so it must outlive the widgets. Notes
 * differ: they are staged while typing and written when focus leaves.
 */
#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Controls/CommitOnOutsideClick.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/FlowLayout.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Inspector/NumberFields.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::Show;
using namespace QRVNShowStage::FontAliases;

// MARK: layout helpers

QWidget* flowOf(std::initializer_list<QWidget*> items, int spacing, int rowSpacing) {
    // The box starts without a parent, so whoever receives it must place it in a layout or own it.
    // Null items are skipped, which lets a caller pass a control that exists only for some cues,
    // as the timing editor does with its operator view.
    auto* box = new QWidget;
    auto* layout = new FlowLayout(spacing, rowSpacing, box);
    for (QWidget* item : items) {
        if (item != nullptr) {
            layout->addWidget(item);
        }
    }
    return box;
}

QWidget* columnOf(std::initializer_list<QWidget*> items, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) {
        if (item != nullptr) {
            // Left alignment keeps each item at its own preferred width; without it the column
            // would stretch the item across the full width.
            layout->addWidget(item, 0, Qt::AlignLeft);
        }
    }
    return box;
}

// The content must not be null, as it is used before the Field is made. Callers that hide a
// control should keep the returned Field, so that the label disappears along with it.
Field* labelled(const QString& label, QWidget* content) {
    // The label names the control for assistive technology, over any name of its own.
    content->setAccessibleName(label);
    return new Field(label, content);
}

// MARK: shared rules

namespace EditorRules {

double fade(std::optional<double> entry) {
    const double value = entry.value_or(0);
    return value > 0 ? value : 0;
}

// Returns the refusal text, or nullopt when the entry is acceptable. An empty entry is accepted
// because it means no set length. Writing the test as not greater than 0 also refuses a value that
// is not a number, which a test for 0 or less would let through.
std::optional<QString> positiveLength(std::optional<double> entry) {
    if (entry && !(*entry > 0)) {
        return lengthRefusal;
    }
    return std::nullopt;
}

// A single cue to stop takes precedence over the target. When that cue cannot be found, or there
// is no show, the face says so instead of falling back to the target, because the clear still
// holds the cue's ID.
QString clearFace(const Show* show, const QRVNLiveModel::ClearCue& clear) {
    if (clear.cueID) {
        const Cue* stopped = show != nullptr ? show->cue(*clear.cueID) : nullptr;
        return QStringLiteral("Stop \u00B7 ") +
               (stopped != nullptr ? titleBeginning(stopped->name) : QStringLiteral("removed cue"));
    }
    // Indexed by the numeric value of the target without a range check, so the words must keep the
    // order of ClearTarget and grow with it. The menu labels in buildClearEditor depend on the
    // same order.
    static const std::array<const char*, 6> words{"slides", "media", "graphics", "music", "messages", "Everything"};
    return QString::fromLatin1(words[static_cast<std::size_t>(clear.target)]);
}

// Leaves out the clear itself and every other clear cue. The result holds plain pointers and owns
// no cues, so a caller must copy what it needs, such as the ID, before the show can change.
std::vector<const Cue*> stoppableCues(const Show& show, const QRVNSupport::UUID& self) {
    std::vector<const Cue*> cues;
    for (const Cue* cue : show.allCues()) {
        if (cue->id != self && cue->kind.kind() != CueKind::Case::clear) {
            cues.push_back(cue);
        }
    }
    return cues;
}

// Matches the cue on either side of a clash, so the cue that replaces and the cue that is replaced
// both show the same sentence. Only the first matching clash is reported, even if the cue takes
// part in several.
std::optional<QString> songClash(const Show& show, const QRVNSupport::UUID& cueID) {
    for (const auto& clash : show.songClashes()) {
        if (clash.cue.id == cueID || clash.replaced.id == cueID) {
            return QStringLiteral("\u201C") + titleBeginning(clash.cue.name) + QStringLiteral("\u201D replaces \u201C") +
                   titleBeginning(clash.replaced.name) +
                   QStringLiteral("\u201D \u2014 they start together, but the app plays one song at a time.");
        }
    }
    return std::nullopt;
}

// Being in a group is not enough: the cue must be the driver of one of the group's playback steps.
// The timing editor uses this to show the group duration only for such cues.
bool drivesGroupStep(const Show& show, const QRVNSupport::UUID& cueID) {
    const QRVNLiveModel::CueGroup* group = show.cueGroup(cueID);
    if (group == nullptr) {
        return false;
    }
    for (const auto& step : show.playbackSteps(*group)) {
        if (step.driver.id == cueID) {
            return true;
        }
    }
    return false;
}

} // namespace EditorRules

// MARK: music handoff

QWidget* buildMusicHandoffField(EditorBinding& binding, const Cue& cue) {
    using QRVNLiveModel::MusicHandoff;
    // The shared value feeds the control's getter and is renewed on refresh. A cue without a
    // stored choice is drawn as a crossfade, but the stored field stays empty until the operator
    // picks something.
    auto current = std::make_shared<MusicHandoff>(cue.musicHandoff.value_or(MusicHandoff::crossfade));
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    auto* choice = new Segmented(
        {{QStringLiteral("Crossfade"), static_cast<int>(MusicHandoff::crossfade)},
         {QStringLiteral("Hard cut"), static_cast<int>(MusicHandoff::cut)}},
        [current] { return QVariant(static_cast<int>(*current)); },
        [&model, id](const QVariant& value) {
            // Writes to the stored cue only and leaves the shared value alone, so the control
            // shows the new choice once the refresh below has copied it back.
            const auto handoff = static_cast<MusicHandoff>(value.toInt());
            CueCommit::change(model, id, [handoff](Cue& stored) { stored.musicHandoff = handoff; });
        });
    choice->setToolTip(QStringLiteral("Crossfade: the music already playing fades out over this cue's fade-in (a "
                                      "second if none). Hard cut: it stops the instant this starts."));
    binding.onRefresh([current, choice](const Show&, const Cue& stored) {
        *current = stored.musicHandoff.value_or(MusicHandoff::crossfade);
        choice->update();
    });
    return labelled(QStringLiteral("Music change"), choice);
}

// MARK: message, lower third, clear

namespace {

// The caller must already know that the cue is of kind C, because the payload is dereferenced
// without a check. The builders here meet that by being chosen through the switch in
// buildKindEditor.
template <CueKind::Case C> const auto& stored(const Cue& cue) { return *cue.kind.template get<C>(); }

// Ties one text of the cue to a field: commit stores what was typed, read fetches it again on
// refresh. The inner callback returns no message whatever was typed, so no rule is applied to the
// text here and an empty one is passed on too.
CommitTextField* textField(EditorBinding& binding, const QString& text, const QString& placeholder, int width,
                           std::function<void(const std::string&)> commit,
                           std::function<std::string(const Cue&)> read) {
    auto* field = new CommitTextField(binding.model(), text, placeholder, FieldFace::standard, {},
                                      [commit = std::move(commit)](const QString& typed) -> std::optional<QString> {
                                          commit(typed.toStdString());
                                          return std::nullopt;
                                      });
    field->setFixedWidth(width);
    binding.onRefresh([field, read = std::move(read)](const Show&, const Cue& cue) {
        field->setText(QString::fromStdString(read(cue)));
    });
    return field;
}

SecondsField* lengthField(EditorBinding& binding, std::optional<double> value, const QString& placeholder,
                          std::function<void(std::optional<double>)> commit,
                          std::function<std::optional<double>(const Cue&)> read) {
    auto* field = new SecondsField(binding.model(), value, placeholder, std::move(commit));
    // Adds the rule that a length must be above 0 or left blank. Blank travels through commit and
    // read as nullopt, which the placeholder explains to the operator.
    field->setValidator(EditorRules::positiveLength);
    binding.onRefresh([field, read = std::move(read)](const Show&, const Cue& cue) { field->setValue(read(cue)); });
    return field;
}

} // namespace

QWidget* buildMessageEditor(EditorBinding& binding, const Show&, const Cue& cue) {
    constexpr auto C = CueKind::Case::message;
    using QRVNLiveModel::MessageTarget;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    // Read only while the editor is being built. The callbacks keep the model and the cue's ID
    // instead, since nothing here ensures that this cue object outlives the call.
    const auto& message = stored<C>(cue);
    auto* text = textField(
        binding, QString::fromStdString(message.text), QStringLiteral("Wrap up in 2 minutes"), 360,
        [&model, id](const std::string& typed) { CueCommit::payload<C>(model, id, [&](auto& p) { p.text = typed; }); },
        [](const Cue& c) { return stored<C>(c).text; });
    auto target = std::make_shared<MessageTarget>(message.target);
    auto* shows = new Segmented(
        {{QStringLiteral("Speaker's screen"), static_cast<int>(MessageTarget::stage)},
         {QStringLiteral("Audience screens"), static_cast<int>(MessageTarget::audience)}},
        [target] { return QVariant(static_cast<int>(*target)); },
        [&model, id](const QVariant& value) {
            CueCommit::payload<C>(model, id, [&](auto& p) { p.target = static_cast<MessageTarget>(value.toInt()); });
        });
    binding.onRefresh([target, shows](const Show&, const Cue& c) {
        *target = stored<C>(c).target;
        shows->update();
    });
    auto* clears = lengthField(
        binding, message.duration, QStringLiteral("Stays"),
        [&model, id](std::optional<double> seconds) { CueCommit::payload<C>(model, id, [&](auto& p) { p.duration = seconds; }); },
        [](const Cue& c) { return stored<C>(c).duration; });
    return flowOf({labelled(QStringLiteral("Message"), text), labelled(QStringLiteral("Shows on"), shows),
                   labelled(QStringLiteral("Clears after"), clears)});
}

QWidget* buildGraphicEditor(EditorBinding& binding, const Show&, const Cue& cue) {
    constexpr auto C = CueKind::Case::graphic;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    const auto& graphic = stored<C>(cue);
    // The labels and the payload use different words: the payload's title is the field labelled
    // Name, and its subtitle is the one labelled Title. Swapping the two bindings would exchange
    // the lines on every stored graphic that is edited.
    auto* name = textField(
        binding, QString::fromStdString(graphic.title), QStringLiteral("Dana Whitfield"), 260,
        [&model, id](const std::string& typed) { CueCommit::payload<C>(model, id, [&](auto& p) { p.title = typed; }); },
        [](const Cue& c) { return stored<C>(c).title; });
    auto* title = textField(
        binding, QString::fromStdString(graphic.subtitle), QStringLiteral("Head of Programming, Northlight Events"), 300,
        [&model, id](const std::string& typed) { CueCommit::payload<C>(model, id, [&](auto& p) { p.subtitle = typed; }); },
        [](const Cue& c) { return stored<C>(c).subtitle; });
    auto* onScreen = lengthField(
        binding, graphic.duration, QStringLiteral("Stays"),
        [&model, id](std::optional<double> seconds) { CueCommit::payload<C>(model, id, [&](auto& p) { p.duration = seconds; }); },
        [](const Cue& c) { return stored<C>(c).duration; });
    return flowOf({labelled(QStringLiteral("Name"), name), labelled(QStringLiteral("Title"), title),
                   labelled(QStringLiteral("On screen for"), onScreen)});
}

namespace {

// The clear's menu face: capitals in a bordered box; the menu is made when pressed.
class ClearMenuButton final : public QAbstractButton {
public:
    ClearMenuButton(QWidget* parent = nullptr) : QAbstractButton(parent) { setFocusPolicy(Qt::StrongFocus); }
    QSize sizeHint() const override {
        // Measures the same capitals in the same font that paintEvent draws, so the two must
        // change together. The extra 24 covers the 10 pixels of inset on each side and leaves 4 to
        // spare for rounding.
        return {static_cast<int>(QFontMetricsF(capsFont(13)).horizontalAdvance(text().toUpper())) + 24, 32};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.setPen(QPen(withOpacity(palette.ink, 0.18), 1));
        // The half-pixel inset centres the one-pixel line on the pixels at the edge, so it comes
        // out sharp and is not cut off by the widget's bounds.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setFont(capsFont(13));
        painter.setPen(palette.text);
        painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, text().toUpper());
    }
};

} // namespace

namespace ClearEditing {

// Makes two edits: first the cue to stop, then, where allowed, the clear's name. The name is
// replaced only if it begins with Clear or Stop, the form this editor itself produces, so a name
// the operator wrote survives. Stopping "Intro" turns "Clear music" into "Stop Intro", while "End
// of act" stays as it is.
void stopOneCue(AppModel& model, const QRVNSupport::UUID& clearID, const std::string& drawnName,
                const QRVNSupport::UUID& stopID) {
    constexpr auto C = CueKind::Case::clear;
    // The payload is rebuilt as a whole, so the target and fade must be passed through or they
    // would be lost.
    CueCommit::payload<C>(model, clearID, [&](auto& p) { p = QRVNLiveModel::ClearCue(p.target, p.fade, stopID); });
    if (!(drawnName.starts_with("Clear") || drawnName.starts_with("Stop"))) {
        return;
    }
    const auto& show = model.currentShow();
    const Cue* stopped = show ? show->cue(stopID) : nullptr;
    if (stopped == nullptr) {
        return;
    }
    // The new name is put together before the edit begins, because stopped points at a cue of the
    // current show, which the edit is about to change.
    const std::string name = "Stop " + stopped->name;
    CueCommit::change(model, clearID, [&](Cue& cue) { cue.name = name; });
}

} // namespace ClearEditing

QWidget* buildClearEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    constexpr auto C = CueKind::Case::clear;
    using QRVNLiveModel::ClearCue;
    using QRVNLiveModel::ClearTarget;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    auto* face = new ClearMenuButton;
    face->setText(EditorRules::clearFace(&show, stored<C>(cue)));
    // Shared with the menu's actions and renewed on refresh, so the rename rule in stopOneCue
    // judges the name as last drawn and not the one from when the editor was built.
    auto drawnName = std::make_shared<std::string>(cue.name);
    // The menu is built anew on each press, so its list of cues to stop reflects the show at that
    // moment and needs no refresh of its own.
    QObject::connect(face, &QAbstractButton::clicked, face, [face, &model, id, drawnName] {
        auto* menu = new QMenu(face);
        // Without this, each press would leave another closed menu behind as a child of the
        // button.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        static const std::array<const char*, 6> labels{"Slides", "Media", "Graphics", "Music", "Messages", "Everything"};
        for (std::size_t index = 0; index < labels.size(); ++index) {
            // The position in the label list becomes the enum value, so the order must match
            // ClearTarget: index 3 is stored as the value that clearFace words as music.
            const auto target = static_cast<ClearTarget>(index);
            menu->addAction(QString::fromLatin1(labels[index]), face, [&model, id, target] {
                // Choosing a target drops any single cue to stop, because clearFace would
                // otherwise go on showing that cue in place of the target. The fade is carried
                // over.
                CueCommit::payload<C>(model, id, [&](auto& p) { p = ClearCue(target, p.fade, std::nullopt); });
            });
        }
        menu->addSeparator();
        QMenu* stopMenu = menu->addMenu(QStringLiteral("Stop one cue"));
        if (const auto& current = model.currentShow()) {
            for (const Cue* other : EditorRules::stoppableCues(*current, id)) {
                // The ID is copied for the action, since the pointer into the show might no longer
                // be valid when the operator chooses the entry.
                const QRVNSupport::UUID stopID = other->id;
                // Cue 7 named Walk-in reads "7 · Walk-in"; a cue without a number is shown with 0.
                const QString label = QString::number(current->number(stopID).value_or(0)) + QStringLiteral(" \u00B7 ") +
                                      titleBeginning(other->name);
                addPlainAction(*stopMenu, label, [&model, id, stopID, drawnName] {
                    ClearEditing::stopOneCue(model, id, *drawnName, stopID);
                });
            }
        }
        // popup returns at once and the menu lives on by itself, opening along the button's lower
        // left edge. Nothing after this may count on the operator having chosen.
        menu->popup(face->mapToGlobal(QPoint(0, face->height())));
    });
    auto* fade = new SecondsField(model, stored<C>(cue).fade, QStringLiteral("e.g. 10"), [&model, id](std::optional<double> s) {
        // A blank fade is stored as 0. Target and cue ID are passed through so that editing the
        // fade does not change what is cleared.
        CueCommit::payload<C>(model, id, [&](auto& p) { p = ClearCue(p.target, EditorRules::fade(s), p.cueID); });
    });
    binding.onRefresh([face, fade, drawnName](const Show& current, const Cue& c) {
        *drawnName = c.name;
        face->setText(EditorRules::clearFace(&current, stored<C>(c)));
        // The preferred width depends on the text, so the layout has to ask for it again or a
        // longer cue name could be cut off.
        face->updateGeometry();
        fade->setValue(stored<C>(c).fade);
    });
    return flowOf({labelled(QStringLiteral("Clears"), face), labelled(QStringLiteral("Fade"), fade)});
}

// MARK: timing

namespace {

class WarningGlyph final : public QWidget {
public:
    WarningGlyph() { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up at paint time, so a change of theme needs only a repaint.
        Icon::paint(painter, Icon::Kind::warning, QRectF(rect()), 14, treePalette(this).warn);
    }
};

QLabel* styledLabel(const QString& text, const QFont& font, MoodLabel::Role role) {
    return new MoodLabel(text, font, role);
}

} // namespace

// Draws controls for how the cue starts, plus two parts that come and go: the song clash row and
// the group duration. Their visibility is decided only in the refresh callback, which is why the
// builder runs a refresh itself before returning. Slides cues also get the choice of operator
// view.
QWidget* buildTimingEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    using QRVNLiveModel::CueOperatorView;
    using QRVNLiveModel::Follow;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();

    auto* clash = new QWidget;
    auto* clashRow = new QHBoxLayout(clash);
    clashRow->setContentsMargins(0, 0, 0, 0);
    clashRow->setSpacing(8);
    clashRow->addWidget(new WarningGlyph);
    auto* clashText = styledLabel({}, systemFont(13, QFont::Medium), MoodLabel::Role::warn);
    clashText->setObjectName(QStringLiteral("songClash"));
    clashRow->addWidget(clashText, 1);

    auto follow = std::make_shared<Follow>(cue.follow);
    auto* starts = new Segmented(
        {{QStringLiteral("On GO"), static_cast<int>(Follow::manual)},
         {QStringLiteral("With the previous cue"), static_cast<int>(Follow::withPrevious)},
         {QStringLiteral("After the previous cue"), static_cast<int>(Follow::afterPrevious)}},
        [follow] { return QVariant(static_cast<int>(*follow)); },
        [&model, id](const QVariant& value) {
            CueCommit::change(model, id, [&](Cue& c) { c.follow = static_cast<Follow>(value.toInt()); });
        });

    // Both stay null for cues that are not slides. flowOf skips the missing field, and the refresh
    // callback must test viewChoice before using it.
    QWidget* operatorView = nullptr;
    QComboBox* viewChoice = nullptr;
    if (cue.kind.kind() == CueKind::Case::slides) {
        viewChoice = new QComboBox;
        viewChoice->setFixedWidth(210);
        viewChoice->setAccessibleName(QStringLiteral("Operator view on GO"));
        // The entry's data is -1, which stands for no stored view; the other entries carry their
        // enum value. The handler below turns a negative number back into nullopt.
        viewChoice->addItem(QStringLiteral("Keep current view"), -1);
        viewChoice->addItem(QStringLiteral("Cues"), static_cast<int>(CueOperatorView::cues));
        viewChoice->addItem(QStringLiteral("Slides"), static_cast<int>(CueOperatorView::slides));
        // activated is sent only when the operator chooses an entry. The setCurrentIndex call in
        // the refresh therefore does not write the value back to the cue, as it could with
        // currentIndexChanged.
        QObject::connect(viewChoice, &QComboBox::activated, viewChoice, [&model, id, viewChoice](int index) {
            const int raw = viewChoice->itemData(index).toInt();
            CueCommit::change(model, id, [raw](Cue& c) {
                c.operatorView = raw < 0 ? std::nullopt : std::optional(static_cast<CueOperatorView>(raw));
            });
        });
        auto* note = styledLabel(QStringLiteral("Return to Cues when the slides are cleared. Changing the view manually "
                                                "takes control back."),
                                 systemFont(11, QFont::Normal), MoodLabel::Role::muted);
        note->setWordWrap(true);
        note->setMaximumWidth(360);
        operatorView = labelled(QStringLiteral("Operator view on GO"), columnOf({viewChoice, note}, 6));
    }

    auto* wait = new SecondsField(model, cue.preWait, QStringLiteral("e.g. 10"), [&model, id](std::optional<double> s) {
        // A blank wait is stored as 0, unlike the group duration below, where blank is kept as
        // nullopt because it means the cue's natural end.
        CueCommit::change(model, id, [&](Cue& c) { c.preWait = EditorRules::fade(s); });
    });
    auto* group = new SecondsField(model, cue.groupDuration, QStringLiteral("Natural end"),
                                   [&model, id](std::optional<double> s) {
                                       CueCommit::change(model, id, [&](Cue& c) { c.groupDuration = s; });
                                   });
    group->setToolTip(QStringLiteral("How long this cue stays before the group advances. Set a duration for still "
                                     "images, slides, and loops; leave blank to use the cue's natural end."));
    auto* groupField = labelled(QStringLiteral("Group duration"), group);
    auto* enabled = new HouseToggle(QStringLiteral("Enabled"), cue.isEnabled, [&model, id](bool on) {
        CueCommit::change(model, id, [on](Cue& c) { c.isEnabled = on; });
    });

    // The capture copies the widget pointers and the shared follow value, so the callback may run
    // only while these widgets exist.
    binding.onRefresh([=](const Show& current, const Cue& c) {
        const auto sentence = EditorRules::songClash(current, c.id);
        clashText->setText(sentence.value_or(QString()));
        clash->setVisible(sentence.has_value());
        *follow = c.follow;
        starts->update();
        if (viewChoice != nullptr) {
            // Row 0 keeps the current view, so a stored view sits one row after its enum value:
            // value 1 selects row 2. This holds only while the rows after the first follow the
            // numeric order of CueOperatorView.
            viewChoice->setCurrentIndex(c.operatorView ? static_cast<int>(*c.operatorView) + 1 : 0);
        }
        wait->setValue(c.preWait);
        group->setValue(c.groupDuration);
        groupField->setVisible(EditorRules::drivesGroupStep(current, c.id));
        enabled->setOn(c.isEnabled);
    });
    auto* settings = flowOf({labelled(QStringLiteral("Starts"), starts), operatorView,
                             labelled(QStringLiteral("Wait before starting"), wait), groupField, enabled},
                            28, 16);
    auto* column = columnOf({clash, settings}, 14);
    // Must come after the widgets are placed: the callback may show the clash row, and Qt opens a
    // widget shown without a parent as a window of its own. It also sets the first text and
    // visibility, which the code above leaves open.
    binding.refresh(show, cue);
    return column;
}

// MARK: notes

namespace {

// Written once when the editor is left, and only when the operator changed the text since it
// loaded; while typing it leaves a pending edit, so closing the show or quitting keeps the notes.
class NotesEdit final : public QPlainTextEdit {
public:
    NotesEdit(AppModel& model, QRVNSupport::UUID cueID, const QString& notes)
        : model_(model), cueID_(cueID) {
        // The text is set before textChanged is connected, so loading the notes does not count as
        // a change by the operator.
        setPlainText(notes);
        setFont(systemFont(14, QFont::Normal));
        setFrameShape(QFrame::NoFrame);
        setFixedHeight(150);
        // Tab moves on to the next control instead of typing a tab character, and so also ends the
        // edit through focusOutEvent.
        setTabChangesFocus(true);
        setAccessibleName(QStringLiteral("Operator notes"));
        // The viewport must not fill itself, because paintEvent lays down the background before
        // the text is drawn.
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; padding: 8px; }"));
        // A press outside ends editing like a press on another field would.
        outsideClick_ = new CommitOnOutsideClick(*this, [this] { outsideClick_->setEditing(false); });
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (loading_) {
                return;
            }
            changed_ = true;
            const std::string text = toPlainText().toStdString();
            // The staged edit holds its own copy of the text and the cue's ID and does not refer
            // to this widget, so it can be carried out without reading the editor. That is also
            // why write is static.
            model_.stagePendingEdit(this, [&model = model_, id = cueID_, text] { write(model, id, text); });
        });
    }
    // The pending edit is registered under this widget's address, so it has to be withdrawn before
    // the address goes out of use. The destructor itself writes nothing.
    ~NotesEdit() override { model_.withdrawPendingEdit(this); }

    static void write(AppModel& model, const QRVNSupport::UUID& id, const std::string& text) {
        CueCommit::change(model, id, [&](Cue& c) { c.notes = text; });
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        outsideClick_->setEditing(true);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        // Switching to another window is not leaving the editor: the pending edit stays staged and
        // the change stays marked until focus moves for another reason.
        if (event->reason() == Qt::ActiveWindowFocusReason) {
            return;
        }
        outsideClick_->setEditing(false);
        // The staged copy is withdrawn before the direct write, so the same text is not left to be
        // stored a second time.
        model_.withdrawPendingEdit(this);
        if (changed_ && !isDiscarded(this)) {
            // Cleared before writing, so that if the edit causes focus to be lost again, the text
            // is not written twice. A visit without typing leaves the flag false and stores
            // nothing.
            changed_ = false;
            write(model_, cueID_, toPlainText().toStdString());
        }
    }
    // Paints in three layers: background, text, border. The first painter sits in its own block
    // because it must end before the base class opens one on the same viewport; Qt allows only one
    // active painter per widget.
    void paintEvent(QPaintEvent* event) override {
        {
            const Palette colors = treePalette(this);
            QPainter painter(viewport());
            painter.fillRect(viewport()->rect(), colors.raised);
        }
        QPlainTextEdit::paintEvent(event);
        QPainter painter(viewport());
        painter.setPen(QPen(withOpacity(treePalette(this).ink, 0.16), 1));
        painter.drawRect(QRectF(viewport()->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    AppModel& model_;
    QRVNSupport::UUID cueID_;
    bool loading_ = false;
    bool changed_ = false;
    CommitOnOutsideClick* outsideClick_;
};

} // namespace

// The text is loaded once and no refresh callback is registered, so a refresh of the other
// controls does not replace what the operator is typing.
QWidget* buildNotesEditor(EditorBinding& binding, const Show&, const Cue& cue) {
    auto* heading = new Caps(QStringLiteral("Operator notes \u2014 only you see these"), 11);
    auto* edit = new NotesEdit(binding.model(), binding.cueID(), QString::fromStdString(cue.notes));
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(heading, 0, Qt::AlignLeft);
    layout->addWidget(edit);
    return column;
}

// MARK: dispatch

namespace {

QWidget* placeholder(const QString& text) {
    return styledLabel(text, systemFont(13, QFont::Normal), MoodLabel::Role::muted);
}

} // namespace

// Relies on the kind to pick the builder, and the builders in turn read the payload of that kind
// unchecked, so a case must lead to a builder for the same payload. Spotify and Music songs share
// one editor.
QWidget* buildKindEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    switch (cue.kind.kind()) {
    case CueKind::Case::slides: return buildSlidesEditor(binding, show, cue);
    case CueKind::Case::video: return buildVideoEditor(binding, show, cue);
    case CueKind::Case::image: return buildImageEditor(binding, show, cue);
    case CueKind::Case::audio: return buildAudioEditor(binding, show, cue);
    case CueKind::Case::message: return buildMessageEditor(binding, show, cue);
    case CueKind::Case::graphic: return buildGraphicEditor(binding, show, cue);
    case CueKind::Case::clear: return buildClearEditor(binding, show, cue);
    case CueKind::Case::playlist: return buildPlaylistEditor(binding, show, cue);
    case CueKind::Case::spotifyPlaylist: return buildMusicPlaylistEditor(binding, show, cue);
    case CueKind::Case::timer: return buildTimerEditor(binding, show, cue);
    case CueKind::Case::spotifyTrack:
    case CueKind::Case::musicTrack: return buildStreamTrackEditor(binding, show, cue);
    }
    // Reached only by a value outside the listed kinds. An empty label keeps the result non-null
    // for callers that place it directly.
    return placeholder({});
}

QWidget* buildTabContent(InspectorTab tab, EditorBinding& binding, const Show& show, const Cue& cue) {
    // The requested tab is first passed through shownTab along with the cue's kind, so the switch
    // works on the tab actually shown, which need not be the one asked for.
    switch (InspectorTabs::shownTab(tab, cue.kind)) {
    case InspectorTab::main: {
        QWidget* editor = buildKindEditor(binding, show, cue);
        // Only picture cues get the toggle below the editor. For them an unset stored value is
        // drawn as off, both here and on refresh.
        if (!cue.kind.isPicture()) {
            return columnOf({editor}, 16);
        }
        AppModel& model = binding.model();
        const QRVNSupport::UUID id = binding.cueID();
        auto* keep = new HouseToggle(QStringLiteral("Keep what's on screen"), cue.keepOnScreen.value_or(false),
                                     [&model, id](bool on) { CueCommit::setKeepOnScreen(model, id, on); });
        keep->setToolTip(QStringLiteral("Leave other picture layers up. Backgrounds, overlays and linked cues are "
                                        "always preserved."));
        binding.onRefresh([keep](const Show&, const Cue& c) { keep->setOn(c.keepOnScreen.value_or(false)); });
        return columnOf({editor, keep}, 16);
    }
    case InspectorTab::position: return buildGeometryEditor(binding, show, cue);
    case InspectorTab::outputs: return buildOutputsEditor(binding, show, cue);
    case InspectorTab::timing: return buildTimingEditor(binding, show, cue);
    case InspectorTab::notes: return buildNotesEditor(binding, show, cue);
    }
    return placeholder({});
}

} // namespace QRVNLive
