/*
 * Builds the inspector's editor for a playlist cue: the song rows with an add menu above a flow of
 * playback settings. Controls write through CueCommit::payload, which hands a callback the
 * PlaylistCue to change, while stored values come back through the refresh callback registered on
 * the EditorBinding. That callback passes the stored song ids to SongList::follow, which renews
 * the menu and redraws the rows when something they show has changed. PlaylistRules decides which
 * sounds can be added and whether a row action still applies. The first refresh must come after
 * the callback is registered, because the song list is built without rows or a menu.
 */
#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Inspector/NumberFields.hpp"
#include "QRVNLive/Inspector/PlaylistRules.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNShowStage/TimeText.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::PlaylistCue;
using QRVNLiveModel::Show;
using namespace QRVNShowStage::FontAliases;

namespace {

// The kind tag shared by CueCommit::payload and kind.get in this file, so that reading and writing
// reach the same PlaylistCue payload.
constexpr auto P = CueKind::Case::playlist;

// A row's background: a fixed height and a faint line along the bottom edge. With a height of 28
// the line fills y 27 to 28, so stacked rows with no spacing are parted by one pixel.
class SongRow final : public QWidget {
public:
    SongRow() { setFixedHeight(28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), withOpacity(treePalette(this).ink, 0.08));
    }
};

// The button is made without a parent; the row layout it is added to gives it one. The help text
// also serves as the accessible name, since the arrow alone says little when read aloud.
QToolButton* arrowButton(const QString& arrow, const QString& help) {
    auto* button = new QToolButton;
    button->setText(arrow);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    return button;
}

// The rows of the playlist; rebuilt when the stored entries change.
class SongList final : public QWidget {
public:
    // Sets up only the lasting parts: an empty column for the rows and the add line beneath it.
    // follow fills both.
    SongList(AppModel& model, QRVNSupport::UUID cueID) : model_(model), cueID_(cueID) {
        setMinimumWidth(360);
        rows_ = new QVBoxLayout;
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(0);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addLayout(rows_);
        add_ = new QToolButton;
        add_->setText(QStringLiteral("ADD A SONG"));
        add_->setFont(capsFont(11));
        add_->setAutoRaise(true);
        add_->setPopupMode(QToolButton::InstantPopup);
        add_->setAccessibleName(QStringLiteral("Add a song"));
        auto* hint = new MoodLabel(QStringLiteral("Drop sound files on the run of show to add them to the library first."),
                                   systemFont(11, QFont::Normal), MoodLabel::Role::muted);
        auto* addRow = new QHBoxLayout;
        addRow->setSpacing(10);
        addRow->addWidget(add_);
        addRow->addWidget(hint, 1);
        column->addLayout(addRow);
    }

    // Brings the list in line with the stored entries. The menu is made anew on each call because
    // the library may have changed even if the playlist has not; the rows are replaced only when
    // their content differs.
    void follow(const Show& show, const std::vector<QRVNSupport::UUID>& ids) {
        auto* menu = new QMenu(add_);
        for (const QRVNLiveModel::MediaItem* item : PlaylistRules::addable(&show, ids)) {
            // The id is copied because the action runs later, when the item pointer into this show
            // may no longer hold.
            const QRVNSupport::UUID id = item->id;
            addPlainAction(*menu, item->name, [&model = model_, cue = cueID_, id] {
                CueCommit::payload<P>(model, cue, [&](PlaylistCue& p) { p.mediaIDs.push_back(id); });
            });
        }
        // The old menu goes by deleteLater, so a refresh set off by one of its own actions does
        // not destroy it while that action is still being handled.
        if (QMenu* old = add_->menu()) {
            old->deleteLater();
        }
        add_->setMenu(menu);
        // With nothing left to add, the button is disabled rather than opening an empty menu.
        add_->setEnabled(!menu->actions().isEmpty());
        // The rows show each song's name and length, so a rename or a newly known length redraws them.
        std::vector<RowShown> rows;
        for (const auto& id : ids) {
            const QRVNLiveModel::MediaItem* item = show.media(id);
            rows.push_back({id, item != nullptr, item != nullptr ? item->name : std::string(),
                            item != nullptr ? item->duration : std::nullopt});
        }
        // The comparison includes order, so going from A, B to B, A rebuilds the rows. It has to,
        // because the row buttons keep the index and id they were made with. An unchanged list
        // keeps its widgets.
        if (rows == shown_ && !first_) {
            return;
        }
        first_ = false;
        shown_ = std::move(rows);
        // takeAt hands over the layout item, which is deleted here, but not the widget inside it.
        // The row is hidden at once and deleted later, since a click on one of its own buttons may
        // have led to this call.
        while (QLayoutItem* item = rows_->takeAt(0)) {
            if (QWidget* row = item->widget()) {
                row->hide();
                row->deleteLater();
            }
            delete item;
        }
        for (std::size_t index = 0; index < ids.size(); ++index) {
            rows_->addWidget(makeRow(show, index, ids[index], ids.size()));
        }
    }

private:
    // Makes one row from the current library item. An entry whose item is gone still gets a row
    // with a warning text, and its buttons still work, so it can be moved or taken out.
    QWidget* makeRow(const Show& show, std::size_t index, const QRVNSupport::UUID& id, std::size_t count) {
        const QRVNLiveModel::MediaItem* item = show.media(id);
        auto* row = new SongRow;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        const QFont mono = systemFont(11, QFont::Medium, Width::standard, Design::monospaced);
        auto* number = new MoodLabel(QString::number(index + 1), mono, MoodLabel::Role::muted);
        number->setFixedWidth(22);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(number);
        // A long name is cut at its end with "…" and read whole in its tip; the length and the
        // row's buttons keep their places at the right.
        auto* name = new TextLine(item != nullptr ? titleBeginning(item->name)
                                                  : QStringLiteral("Missing \u2014 removed from the library"),
                                  systemFont(13, QFont::Normal),
                                  item != nullptr ? TextColor([](const Palette& p) { return p.text; })
                                                  : TextColor([](const Palette& p) { return p.warn; }));
        name->setObjectName(QStringLiteral("songName"));
        name->setFullTextTip(true);
        layout->addWidget(name, 1);
        if (item != nullptr && item->duration) {
            layout->addWidget(new MoodLabel(QRVNShowStage::TimeText::duration(*item->duration), mono, MoodLabel::Role::muted));
        }
        // The handlers capture the model and copies of the ids instead of this list, and both
        // index and id go along so that PlaylistRules can compare the row with the stored entry.
        AppModel& model = model_;
        const QRVNSupport::UUID cue = cueID_;
        auto* up = arrowButton(QStringLiteral("\u2191"), QStringLiteral("Play this song earlier"));
        up->setEnabled(index > 0);
        QObject::connect(up, &QToolButton::clicked, up, [&model, cue, index, id] {
            CueCommit::payload<P>(model, cue, [&](PlaylistCue& p) { PlaylistRules::move(p, index, id, -1); });
        });
        auto* down = arrowButton(QStringLiteral("\u2193"), QStringLiteral("Play this song later"));
        // In a list of three, index 2 gives 3 < 3, so the last row cannot go later; a single song
        // has both arrows disabled.
        down->setEnabled(index + 1 < count);
        QObject::connect(down, &QToolButton::clicked, down, [&model, cue, index, id] {
            CueCommit::payload<P>(model, cue, [&](PlaylistCue& p) { PlaylistRules::move(p, index, id, 1); });
        });
        auto* remove = new IconButton(Icon::Kind::close, QStringLiteral("Take this song out of the playlist"), 22, false,
                                      [&model, cue, index, id] {
                                          CueCommit::payload<P>(model, cue, [&](PlaylistCue& p) { PlaylistRules::remove(p, index, id); });
                                      });
        layout->addWidget(up);
        layout->addWidget(down);
        layout->addWidget(remove);
        return row;
    }

    AppModel& model_;
    QRVNSupport::UUID cueID_;
    QVBoxLayout* rows_;
    QToolButton* add_;
    // All that decides whether rows are redrawn. Anything else a row comes to show from the
    // library must be added here too, or a change to it would leave the old row standing. The
    // found flag tells a missing item from one with an empty name.
    struct RowShown {
        QRVNSupport::UUID id;
        bool found;
        std::string name;
        std::optional<double> duration;
        bool operator==(const RowShown&) const = default;
    };
    std::vector<RowShown> shown_;
    bool first_ = true;
};

} // namespace

// The cue must be a playlist, here and at each later refresh, because the payload pointer is
// dereferenced directly.
QWidget* buildPlaylistEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    using QRVNLiveModel::AudioBus;
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    const PlaylistCue& playlist = *cue.kind.get<P>();
    auto* songs = new SongList(model, id);
    auto* songField = labelled(PlaylistRules::header(&show, playlist.mediaIDs), songs);
    auto* crossfade = new SecondsField(model, playlist.crossfade, QStringLiteral("e.g. 10"), [&model, id](std::optional<double> s) {
        CueCommit::payload<P>(model, id, [&](PlaylistCue& p) { p.crossfade = PlaylistRules::crossfade(s); });
    });
    auto* fadeIn = new SecondsField(model, playlist.fadeIn, QStringLiteral("e.g. 10"), [&model, id](std::optional<double> s) {
        CueCommit::payload<P>(model, id, [&](PlaylistCue& p) { p.fadeIn = EditorRules::fade(s); });
    });
    auto* level = new LevelSlider(playlist.level, {}, [&model, id](double value) {
        CueCommit::payload<P>(model, id, [&](PlaylistCue& p) { p.level = value; });
    });
    // Held in a shared pointer because the selector's reading callback and the refresh callback
    // both use it after this function has returned.
    auto bus = std::make_shared<AudioBus>(playlist.bus);
    auto* through = new Segmented({{QStringLiteral("House"), static_cast<int>(AudioBus::house)},
                                   {QStringLiteral("Headphones"), static_cast<int>(AudioBus::headphones)}},
                                  [bus] { return QVariant(static_cast<int>(*bus)); },
                                  [&model, id](const QVariant& value) {
                                      CueCommit::payload<P>(model, id, [&](PlaylistCue& p) { p.bus = static_cast<AudioBus>(value.toInt()); });
                                  });
    auto* shuffle = new HouseToggle(QStringLiteral("Shuffle"), playlist.shuffle, [&model, id](bool on) {
        CueCommit::payload<P>(model, id, [&](PlaylistCue& p) { p.shuffle = on; });
    });
    auto* repeat = new HouseToggle(QStringLiteral("Repeat"), playlist.repeats, [&model, id](bool on) {
        CueCommit::payload<P>(model, id, [&](PlaylistCue& p) { p.repeats = on; });
    });
    // Captures widget pointers and the shared bus by value, and reads the payload from the cue
    // passed in, so it does not lean on the show or cue this function was called with.
    binding.onRefresh([=](const Show& current, const Cue& c) {
        const PlaylistCue& p = *c.kind.get<P>();
        songs->follow(current, p.mediaIDs);
        // The header's count and total length depend on the entries and the library, so its label
        // is looked up inside the labelled field and rewritten on each refresh.
        if (auto* label = songField->findChild<Caps*>()) {
            label->setText(PlaylistRules::header(&current, p.mediaIDs));
        }
        crossfade->setValue(p.crossfade);
        fadeIn->setValue(p.fadeIn);
        level->setValue(p.level);
        *bus = p.bus;
        // The selector reads its choice through the callback, so it is repainted after the shared
        // bus has been set.
        through->update();
        shuffle->setOn(p.shuffle);
        repeat->setOn(p.repeats);
    });
    binding.refresh(show, cue);
    QWidget* settings = flowOf({labelled(QStringLiteral("Crossfade"), crossfade), labelled(QStringLiteral("Fade in"), fadeIn),
                                labelled(QStringLiteral("Level"), level), labelled(QStringLiteral("Plays through"), through),
                                buildMusicHandoffField(binding, cue), shuffle, repeat});
    return columnOf({songField, settings}, 16);
}

} // namespace QRVNLive
