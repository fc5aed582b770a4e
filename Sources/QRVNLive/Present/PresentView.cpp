/*
 * Draws the playlist of decks and songs beside the slides view, and lets the user open, add and
 * reorder items there. PresentView lays out the list, the narrow strip that stands in for it when
 * hidden, and the slides. PresentList holds the cues and the landing mark of a drag; its refresh
 * answers the model's signals, rebuilding the rows when the cues or the lock change and otherwise
 * just updating their state. Rows and the end zone pass drops to PresentList::move, which checks
 * them and sends an edit to the model; it leaves the rows alone, and they follow when the model
 * signals.
 */
#include "QRVNLive/Present/PresentView.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/DragSource.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/IconMenuButton.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Present/PresentText.hpp"
#include "QRVNLive/Present/SlidesView.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNSupport/PreferencesStore.hpp"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace QRVNLive {

using Present::qs;

namespace Present {

// Shown unless the stored text is exactly "false", so a first run with nothing stored starts with
// the playlist open.
bool storedShowsPlaylist(const QRVNSupport::PreferencesStore& store) {
    return store.value(showsPlaylistKey) != std::optional<std::string>("false");
}

void storeShowsPlaylist(QRVNSupport::PreferencesStore& store, bool shows) {
    store.setValue(showsPlaylistKey, shows ? "true" : "false");
}

namespace {

// One string for each line of the dragged text. Trimming also takes off the carriage return of a
// Windows line ending, which would otherwise stay on the id and spoil its parsing.
std::vector<std::string> droppedStrings(const QMimeData* data) {
    std::vector<std::string> strings;
    if (!data || !data->hasText()) {
        return strings;
    }
    for (const auto& line : data->text().split(u'\n', Qt::SkipEmptyParts)) {
        strings.push_back(line.trimmed().toStdString());
    }
    return strings;
}

} // namespace

// One deck or song of the playlist: a chromeless button that drags its moment and takes drops.
class PresentRow final : public QAbstractButton {
public:
    // The name, the tooltip and whether the row can be dragged are fixed here from `cue` and
    // `locked`, so PresentList::refresh has to build new rows when either changes. What changes
    // more often comes in through setState.
    PresentRow(AppModel& model, PresentList& list, Cue cue, bool locked, QWidget* parent)
        : QAbstractButton(parent), model_(model), list_(list), cue_(std::move(cue)) {
        // 54 pixels of content and one for the line under it; the rectangles in paintEvent rely on
        // both numbers.
        setFixedHeight(55);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAcceptDrops(true);
        setToolTip(qs(rowTooltip(locked)));
        setAccessibleName(titleBeginning(cue_.name));
        makeDraggable(*this, qs(momentPayload(cue_.id)), locked ? DragWhen::never : DragWhen::always);
        const auto id = cue_.id;
        connect(this, &QAbstractButton::clicked, this, [this, id] { model_.openInSlides(id); });
    }
    const Cue& cue() const { return cue_; }
    // Takes what can change without a new row: live, shown and the detail text. It only schedules
    // a repaint, so it is cheap enough to call on each refresh.
    void setState(bool live, bool shown, std::string detail, bool locked) {
        live_ = live;
        shown_ = shown;
        detail_ = std::move(detail);
        locked_ = locked;
        setAccessibleDescription(qs(detail_));
        update();
    }
    bool isLive() const { return live_; }
    bool isShown() const { return shown_; }
    QString detail() const { return qs(detail_); }

protected:
    // Lays the row out from the right: the badge and the grip each move `right` inwards, and the
    // two text lines are cut to what is left. In an unlocked row 200 wide that is not live,
    // `right` goes from 186 to 165, and from 13 on the text has 152 pixels.
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect label(0, 0, width(), 54);
        if (shown_) {
            painter.fillRect(label, palette.raised);
        }
        if (live_ || shown_) {
            // Live wins over shown: a row that is both keeps the raised ground but gets the live
            // colour on its edge.
            painter.fillRect(QRect(0, 0, 3, 54), live_ ? palette.live : palette.hl);
        }
        int right = width() - 14;
        if (live_) {
            painter.setFont(capsFont(10));
            painter.setPen(palette.live);
            const QString badge = QStringLiteral("LIVE");
            const int badgeWidth = painter.fontMetrics().horizontalAdvance(badge);
            painter.drawText(QRect(right - badgeWidth, 0, badgeWidth, 54), Qt::AlignVCenter | Qt::AlignRight, badge);
            right -= badgeWidth + 10;
        }
        // A locked row cannot be dragged, so it has no grip and its text gets the room.
        if (!locked_) {
            Icon::paint(painter, Icon::Kind::grip, QRectF(right - 11, 27 - 5.5, 11, 11), 11, palette.muted);
            right -= 11 + 10;
        }
        const int left = 3 + 10;
        // A very narrow row could leave less than nothing for the text, so the width is held at 0.
        const int textWidth = std::max(0, right - left);
        painter.setFont(condensedFont(16, QFont::ExtraBold));
        painter.setPen(palette.text);
        // Show names are plain text: no markup, no mnemonics.
        painter.drawText(QRect(left, 6, textWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(titleBeginning(cue_.name), Qt::ElideRight, textWidth));
        painter.setFont(systemFont(12));
        painter.setPen(palette.muted);
        painter.drawText(QRect(left, 30, textWidth, 19), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(titleBeginning(detail_), Qt::ElideRight, textWidth));
        painter.fillRect(QRect(0, 54, width(), 1), withOpacity(palette.ink, 0.1));
        if (list_.dropCueID() == cue_.id) {
            // Drawn at the top edge because a drop on this row lands before it.
            painter.fillRect(QRect(0, 0, width(), 2), palette.hl);
        }
    }
    // popup returns at once, so the menu outlives this call and frees itself on closing. It is a
    // child of the row, so it also goes if the row is deleted while it is open.
    void contextMenuEvent(QContextMenuEvent* event) override {
        auto* menu = list_.makeRowMenu(cue_, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
    // Any text is let in here; whether it names a moment that may land on this row is settled at
    // the drop, by PresentList::move. Returning without accepting refuses the drag.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!event->mimeData()->hasText()) {
            return;
        }
        // The lock can come on during a drag, so it is asked of the model now instead of being
        // read from the row's copy.
        if (model_.isLocked()) {
            list_.clearDropCueID(cue_.id);
            return;
        }
        list_.setDropCueID(cue_.id);
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { list_.clearDropCueID(cue_.id); }
    void dropEvent(QDropEvent* event) override {
        if (list_.move(droppedStrings(event->mimeData()), cue_.id)) {
            event->acceptProposedAction();
        } else {
            // Tells the drag's source that nothing was taken.
            event->ignore();
        }
    }

private:
    AppModel& model_;
    PresentList& list_;
    Cue cue_;
    bool live_ = false;
    bool shown_ = false;
    bool locked_ = false;
    std::string detail_;
};

// Below the last row: a drop here moves the moment to the end of the show.
class PresentEndZone final : public QWidget {
public:
    PresentEndZone(AppModel& model, PresentList& list, QWidget* parent) : QWidget(parent), model_(model), list_(list) {
        setFixedHeight(34);
        setAcceptDrops(true);
        setToolTip(QStringLiteral("Drop a playlist item here to move its whole linked moment to the end of the show"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        if (list_.dropAtEnd()) {
            painter.fillRect(rect(), withOpacity(palette.hl, 0.1));
        }
        painter.setFont(systemFont(11));
        painter.setPen(list_.dropAtEnd() ? palette.hl : palette.muted);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("End of playlist"));
    }
    // The end zone's version of the row's check. A refused drag also clears the highlight, so none
    // stays behind from an earlier one.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!event->mimeData()->hasText() || model_.isLocked()) {
            list_.setDropAtEnd(false);
            return;
        }
        list_.setDropAtEnd(true);
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { list_.setDropAtEnd(false); }
    void dropEvent(QDropEvent* event) override {
        // No cue to land before means the end of the show.
        if (list_.move(droppedStrings(event->mimeData()), std::nullopt)) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }

private:
    AppModel& model_;
    PresentList& list_;
};

// Builds the fixed parts once: the header, the scroll area, the end zone and the note for an empty
// list. The rows come from refresh, which uses all of these, so it is called last.
PresentList::PresentList(AppModel& model, std::function<void()> collapse, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("presentList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(44);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->setSpacing(4);
    auto* caption = new QVBoxLayout;
    caption->setSpacing(2);
    caption->addWidget(new Caps(QStringLiteral("Playlist"), 13, std::nullopt, header));
    // Shrinks a little before it is cut, so the narrowest column keeps its words.
    auto* order = new TextLine(QStringLiteral("Same order as Cues"), systemFont(10),
                               [](const Palette& palette) { return palette.muted; }, header);
    order->setFullTextTip(true);
    order->setMinimumScale(0.8);
    order->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    caption->addWidget(order);
    headerRow->addLayout(caption, 1);
    // A plain glyph at its natural size, so the caption beside it keeps its words.
    auto* add = new IconMenuButton(Icon::Kind::plus, 13, QSize(19, 25), QStringLiteral("Add"), header);
    // The menu is made anew at each click, so its entries match the lock at that moment, and it
    // opens just under the button.
    connect(add, &QAbstractButton::clicked, this, [this, add] {
        auto* menu = makeAddMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(add->mapToGlobal(QPoint(0, add->height())));
    });
    add_ = add;
    headerRow->addWidget(add);
    headerRow->addWidget(new IconButton(Icon::Kind::list, QStringLiteral("Hide playlist"), 25, false, std::move(collapse), header));
    column->addWidget(header);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    endZone_ = new PresentEndZone(model_, *this, content);
    // Rows are later inserted from position 0, which keeps them above the end zone, the note and
    // the stretch added here.
    rowsLayout_->addWidget(endZone_);
    auto* note = new MoodLabel(QStringLiteral("Add a song or a deck with +."), systemFont(13), MoodLabel::Role::muted, content);
    note->setContentsMargins(16, 16, 16, 16);
    note->setWordWrap(true);
    emptyNote_ = note;
    rowsLayout_->addWidget(note);
    rowsLayout_->addStretch(1);
    scroll_->setWidget(content);
    // QScrollArea::setWidget turns on the content's own background fill, so the fill has to be
    // transparent for the surface painted by PresentList::paintEvent to show between and below the
    // rows.
    clearScrollBackground(*scroll_);
    column->addWidget(scroll_, 1);

    // Whichever of these fires, refresh reads everything again from the model, so their order and
    // number do not matter.
    for (auto signal : {&AppModel::showChanged, &AppModel::engineStateChanged, &AppModel::engineChanged,
                        &AppModel::slidesDeckCueIDChanged, &AppModel::historyChanged}) {
        connect(&model_, signal, this, &PresentList::refresh);
    }
    refresh();
}

QWidget* PresentList::endZone() const { return endZone_; }

// Works in two steps: new rows when the cues or the lock differ from what was built, then fresh
// state for all rows. Engine changes come through here too, and keeping the rows for those keeps a
// drag or an open row menu alive.
void PresentList::refresh() {
    const auto& show = model_.currentShow();
    const bool locked = model_.isLocked();
    auto items = deckCues(show);
    // Must run before items_ is replaced below, as it compares the old list with the new. Whole
    // cues are compared, not just ids, because a row paints its own copy: a renamed cue needs a
    // new row.
    const auto sameRows = [&] {
        if (items.size() != items_.size() || locked != builtLocked_) {
            return false;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!(items[i] == items_[i])) {
                return false;
            }
        }
        return true;
    }();
    items_ = std::move(items);
    if (!sameRows) {
        // Later: the change may come from an event inside one of these rows.
        for (auto* row : rowWidgets_) {
            // deleteLater waits for the event loop; until then a row that was not hidden would
            // still take room in the layout beside its replacement.
            row->hide();
            row->deleteLater();
        }
        rowWidgets_.clear();
        int at = 0;
        for (const auto& cue : items_) {
            auto* row = new PresentRow(model_, *this, cue, locked, scroll_->widget());
            // Counting up from 0 puts the rows in show order ahead of whatever the layout already
            // holds: three cues go to 0, 1 and 2, and the end zone follows them.
            rowsLayout_->insertWidget(at++, row);
            rowWidgets_.push_back(row);
        }
        builtLocked_ = locked;
    }
    // There may be no engine; then no deck is active, no row is live, and the shown row comes from
    // the pin or is the first.
    const auto* state = model_.engine() ? &model_.engine()->state() : nullptr;
    const auto engineDeck = state ? state->activeDeckCueID : std::nullopt;
    const auto shown = shownID(items_, model_.slidesDeckCueID(), engineDeck);
    for (auto* widget : rowWidgets_) {
        // The cast holds because rowWidgets_ is filled just above, with PresentRow objects alone.
        auto* row = static_cast<PresentRow*>(widget);
        const auto& cue = row->cue();
        // Live here means the engine's active deck, also while that deck shows only its
        // background. A pin that matches no row leaves all rows unmarked.
        row->setState(engineDeck == cue.id, shown == cue.id, detailText(show, cue), locked);
    }
    endZone_->setVisible(!items_.empty() && !locked);
    emptyNote_->setVisible(items_.empty());
    add_->setEnabled(!locked);
}

// The landing line moves from one row to another, so all rows repaint: the old one to lose it and
// the new one to draw it. Setting the same id again costs nothing.
void PresentList::setDropCueID(std::optional<UUID> id) {
    if (dropCueID_ == id) {
        return;
    }
    dropCueID_ = id;
    for (auto* row : rowWidgets_) {
        row->update();
    }
}

// Clears the mark only while it is still this row's. When a drag passes to the next row, that row
// may have set its own mark already, and a late leave from the old one must not wipe it.
void PresentList::clearDropCueID(const UUID& rowID) {
    if (dropCueID_ == rowID) {
        setDropCueID(std::nullopt);
    }
}

void PresentList::setDropAtEnd(bool on) {
    if (dropAtEnd_ == on) {
        return;
    }
    dropAtEnd_ = on;
    endZone_->update();
}

// The one way a drop becomes an edit, for rows and end zone alike. `before` is the row dropped on,
// or none for the end; the answer tells the caller whether to accept the event.
bool PresentList::move(const std::vector<std::string>& dropped, const std::optional<UUID>& before) {
    // Every drop ends the drag, so the landing line and the end zone's highlight go even when it is declined.
    setDropCueID(std::nullopt);
    setDropAtEnd(false);
    const auto id = droppedMoment(dropped, before, model_.currentShow(), items_, model_.isLocked());
    if (!id) {
        return false;
    }
    model_.edit(QRVNLiveModel::ShowEdit::moveMoment(*id, before));
    return true;
}

// Builds the menu from the show as it stands now. The actions hold copies of the ids and not the
// cue, since the row it came from may be rebuilt before one is chosen.
QMenu* PresentList::makeRowMenu(const Cue& cue, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const auto id = cue.id;
    menu->addAction(QStringLiteral("Back to Cues"), menu, [this, id] {
        model_.setSelectedCueID(id);
        model_.setCenter(CenterView::cues);
    });
    // While locked, going back to the cue is the one thing offered; the rest of the menu changes
    // the show.
    if (model_.isLocked()) {
        return menu;
    }
    const auto& show = model_.currentShow();
    const auto* payload = cue.kind.get<QRVNLiveModel::CueKind::Case::slides>();
    // Null when the library no longer has the deck; the edit entries are then left out, but the
    // moves still work, as they need just the cue.
    const auto* item = show && payload ? show->media(payload->deckID) : nullptr;
    if (item) {
        const auto itemID = item->id;
        menu->addAction(QStringLiteral("Edit slides…"), menu, [this, itemID] { model_.openSlideEditor(itemID, 0); });
        if (item->song) {
            menu->addAction(QStringLiteral("Edit lyrics…"), menu, [this, itemID] { model_.setSheet(Sheet::lyrics(itemID)); });
        }
    }
    menu->addSeparator();
    // Both neighbours are worked out now and kept by the actions, which also decides whether each
    // entry is enabled.
    const auto previous = previousItem(show, items_, cue);
    auto* earlier = menu->addAction(QStringLiteral("Move earlier"), menu, [this, id, previous] {
        if (previous) {
            model_.edit(QRVNLiveModel::ShowEdit::moveMoment(id, previous->id));
        }
    });
    earlier->setEnabled(previous.has_value());
    const auto later = laterDestination(show, items_, cue);
    menu->addAction(QStringLiteral("Move later"), menu,
                    [this, id, later] { model_.edit(QRVNLiveModel::ShowEdit::moveMoment(id, later.before)); })
        ->setEnabled(later.enabled);
    auto* before = menu->addMenu(QStringLiteral("Move before"));
    // Rows of the cue's own moment are no targets, because the moment moves as a whole and cannot
    // land before a part of itself.
    const auto own = momentIDs(show, cue);
    for (const auto& row : items_) {
        if (own.count(row.id)) {
            continue;
        }
        const auto target = row.id;
        addPlainAction(*before, row.name,
                       [this, id, target] { model_.edit(QRVNLiveModel::ShowEdit::moveMoment(id, target)); });
    }
    return menu;
}

// Here the whole menu is disabled while locked, as all its entries add to the show; the button
// that opens it is disabled by refresh as well.
QMenu* PresentList::makeAddMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Song lyrics…"), menu, [this] { model_.setSheet(Sheet::lyrics(std::nullopt)); });
    menu->addAction(QStringLiteral("Make slides…"), menu, [this] { model_.newSlides(); });
    menu->addAction(QStringLiteral("Import a deck…"), menu, [this] { model_.importPresentations(); });
    menu->setEnabled(!model_.isLocked());
    return menu;
}

void PresentList::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).surface); }

namespace {

// Stands in for the playlist while it is hidden and brings it back with its button. The button is
// centred by its size hint: one 28 wide sits at 4 in the 36 pixels.
class CollapsedStrip final : public QWidget {
public:
    CollapsedStrip(std::function<void()> expand, QWidget* parent) : QWidget(parent) {
        setFixedWidth(36);
        auto* button = new IconButton(Icon::Kind::playlist, QStringLiteral("Show playlist"), 28, false, std::move(expand), this);
        button->move((36 - button->sizeHint().width()) / 2, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), treePalette(this).surface); }
};

// The thin divider between the slides and whichever of the list or the strip is showing.
class VerticalLine final : public QWidget {
public:
    explicit VerticalLine(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), withOpacity(treePalette(this).ink, 0.12)); }
};

} // namespace

} // namespace Present

// The stored choice is read first, so the view opens as it was left. place comes last because it
// needs both the list and the strip.
PresentView::PresentView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), showsPlaylist_(Present::storedShowsPlaylist(model.defaults())) {
    setObjectName(QStringLiteral("presentView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list_ = new Present::PresentList(model_, [this] { setShowsPlaylist(false); }, this);
    strip_ = new Present::CollapsedStrip([this] { setShowsPlaylist(true); }, this);
    slides_ = new SlidesView(model_, this);
    row->addWidget(list_);
    row->addWidget(strip_);
    row->addWidget(new Present::VerticalLine(this));
    row->addWidget(slides_, 1);
    place();
}

// Called by the list's hide button and the strip's show button; the choice is stored with each
// change, not when the view closes.
void PresentView::setShowsPlaylist(bool shows) {
    showsPlaylist_ = shows;
    Present::storeShowsPlaylist(model_.defaults(), shows);
    place();
}

// Keeps exactly one of the list and the strip visible. The list's width follows the whole view,
// not the space beside the slides, and loses its fraction: a view 950 wide gives 199.5, so 199.
void PresentView::place() {
    list_->setVisible(showsPlaylist_);
    strip_->setVisible(!showsPlaylist_);
    list_->setFixedWidth(static_cast<int>(Present::columnWidth(width())));
}

void PresentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width has its new value by now, so the column can be measured again; the list's fixed
    // width would not follow the window by itself.
    place();
}

} // namespace QRVNLive
