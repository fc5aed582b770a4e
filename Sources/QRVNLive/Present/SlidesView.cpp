/*
 * Builds the slide browser and keeps it in step with the app model. Changes to the show, engine,
 * pinned deck, selection or history lead to refresh, which works out the deck to show and the
 * active slide, then hands them to the header, the cells and the notes, or switches to the empty
 * page. Clicks and menu picks go the other way: they turn a grid row back into a cell and then
 * into an engine command or a model edit. Both directions rely on shown_ and the cell list
 * describing the same deck, so refresh sets them together.
 */
#include "QRVNLive/Present/SlidesView.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Present/BackgroundPicker.hpp"
#include "QRVNLive/Present/BackgroundPicture.hpp"
#include "QRVNLive/Present/PresentText.hpp"
#include "QRVNLive/Present/SlidesParts.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace QRVNLive {

using Present::qs;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MadeSlide;

// Builds both pages once; later changes only refill them or switch between them. The order matters
// in two places: the grid takes a reference to the background picture, so the picture must exist
// first, and refresh touches nearly every widget made here, so it runs last.
SlidesView::SlidesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("slidesView"));
    stack_ = new QStackedLayout(this);

    deckPage_ = new QWidget(this);
    auto* column = new QVBoxLayout(deckPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header gets the picker as a callback, so its button runs the same lock and deck checks
    // as the tile's menu entry.
    header_ = new Present::SlidesHeader(model_, {[this] { openBackgroundPicker(); }}, deckPage_);
    column->addWidget(header_);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1, deckPage_));
    // One picture of the deck's background, loaded once and borrowed by the tile and every card.
    deckBackground_ = new PresentationBackgroundPicture(model_, QRVNLiveModel::CountdownBackdrop::none(), deckPage_);
    deckBackground_->setFixedSize(1, 1);
    deckBackground_->move(-8, -8); // shown, so it loads, but drawn only through the cells
    cells_ = new Present::SlideGridModel(this);
    grid_ = new Present::SlideGrid(model_, *deckBackground_, deckPage_);
    grid_->setModel(cells_);
    column->addWidget(grid_, 1);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1, deckPage_));
    notes_ = new Present::SlidesNotes(deckPage_);
    column->addWidget(notes_);
    // The cells draw the picture themselves, so a newly loaded image shows up only when the
    // viewport repaints. The cell data is the same, so the model needs no reset.
    connect(deckBackground_, &PresentationBackgroundPicture::imageChanged, grid_->viewport(),
            qOverload<>(&QWidget::update));
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) { clickCell(index.row()); });
    // The position arrives in viewport coordinates, as is usual for Qt scroll areas. That is why
    // it goes to indexAt unchanged and is mapped to the screen from the viewport, not from the
    // grid. A right click between cards finds no index and opens nothing.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto index = grid_->indexAt(at);
        if (!index.isValid()) {
            return;
        }
        auto* menu = makeCellMenu(index.row(), this);
        // popup returns at once, so the menu can't be deleted here. Without this attribute each
        // right click would leave one more menu alive as a child of the view.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(grid_->viewport()->mapToGlobal(at));
    });
    stack_->addWidget(deckPage_);

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("slidesEmptyState"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(12, 12, 12, 12);
    emptyColumn->setSpacing(12);
    emptyColumn->addWidget(new CapsButton(QStringLiteral("← Back to Cues"), std::nullopt, ButtonTone::plain, 32,
                                          ButtonWidth::natural, [this] { model_.setCenter(CenterView::cues); }, empty_),
                           0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    auto* title = new MoodLabel(QStringLiteral("NO PRESENTATION IN THIS SHOW YET"), Present::condensedFont(26, QFont::Black),
                                MoodLabel::Role::muted, empty_);
    title->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(title);
    auto* line = new MoodLabel(QStringLiteral("Add song lyrics or import a PDF, Keynote, or PowerPoint file."),
                               Present::systemFont(14), MoodLabel::Role::muted, empty_);
    line->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(line);
    // The two adding buttons share a named parent so that refresh can find it and disable both at
    // once in a locked show. The way back to the cues sits outside it and stays usable.
    auto* buttons = new QWidget(empty_);
    buttons->setObjectName(QStringLiteral("emptyButtons"));
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(new CapsButton(QStringLiteral("Add lyrics"), Icon::Kind::plus, ButtonTone::plain, 32,
                                        ButtonWidth::natural, [this] { model_.setSheet(Sheet::lyrics(std::nullopt)); },
                                        buttons));
    buttonRow->addWidget(new CapsButton(QStringLiteral("Import a presentation"), Icon::Kind::folder, ButtonTone::plain, 32,
                                        ButtonWidth::natural, [this] { model_.importPresentations(); }, buttons));
    emptyColumn->addWidget(buttons, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    stack_->addWidget(empty_);

    // These signals can change the deck, the active slide or the lock state, so each one causes a
    // full refresh.
    for (auto signal : {&AppModel::showChanged, &AppModel::engineStateChanged, &AppModel::engineChanged,
                        &AppModel::slidesDeckCueIDChanged, &AppModel::selectedCueIDChanged, &AppModel::historyChanged}) {
        connect(&model_, signal, this, &SlidesView::refresh);
    }
    // New thumbnails change how a card is painted but nothing stored in its cell, so a repaint is
    // enough.
    connect(&model_, &AppModel::thumbnailsChanged, grid_->viewport(), qOverload<>(&QWidget::update));
    refresh();
}

// The pointer is a QPointer and turns null once the picker window is destroyed, so a picker that
// has already gone is skipped.
SlidesView::~SlidesView() {
    if (picker_) {
        picker_->close();
    }
}

QListView* SlidesView::grid() const { return grid_; }
BackgroundPickerWindow* SlidesView::backgroundPicker() const { return picker_.data(); }
bool SlidesView::hasTile() const { return shown_ && shown_->deck.background.has_value(); }
// The tile takes row 0 and moves the slides down by one: slide 3 is at row 4 with a background and
// at row 3 without. The index isn't checked against the deck's length.
int SlidesView::rowOfSlide(std::int64_t index) const { return static_cast<int>(index) + (hasTile() ? 1 : 0); }

// Works everything out anew from the model and keeps no earlier choice, so it can run after any
// signal and in any order. Without an engine the state pointer is null, and the deck is then
// chosen without a live cue.
void SlidesView::refresh() {
    const auto& show = model_.currentShow();
    const auto decks = Present::deckCues(show);
    const auto* state = model_.engine() ? &model_.engine()->state() : nullptr;
    const auto cue = Present::deckCue(decks, model_.slidesDeckCueID(), state ? state->activeDeckCueID : std::nullopt,
                                      model_.selectedCueID());
    shown_ = Present::resolve(show, cue);
    activeIndex_ = Present::activeIndex(cue, state);
    empty_->findChild<QWidget*>(QStringLiteral("emptyButtons"))->setEnabled(!model_.isLocked());
    // Emptying the cells also makes clickCell and makeCellMenu reject every row. The header and
    // notes keep their last content, hidden behind the empty page.
    if (!shown_) {
        stack_->setCurrentWidget(empty_);
        cells_->setCells({});
        return;
    }
    // A deck without a background must pass none explicitly, or the picture of the deck shown
    // before would stay loaded.
    deckBackground_->setBackground(shown_->deck.background.value_or(QRVNLiveModel::CountdownBackdrop::none()));
    header_->show(*shown_, decks, activeIndex_);
    cells_->setCells(Present::slideCells(shown_->deck, shown_->cue.id, activeIndex_, state));
    notes_->show(shown_->deck, activeIndex_);
    stack_->setCurrentWidget(deckPage_);
}

void SlidesView::clickCell(int row) {
    if (!shown_ || row < 0 || row >= cells_->rowCount()) {
        return;
    }
    const auto& cell = cells_->cells()[static_cast<std::size_t>(row)];
    const auto cueID = shown_->cue.id;
    // A playback action: it works in Show Mode too.
    model_.setSlidesDeckCueID(cueID);
    model_.setSelectedCueID(cueID);
    // The tile also carries index 0, so isTile has to decide. With a background, row 0 shows the
    // background alone, while row 1 has index 0 and goes to the first slide.
    model_.perform(cell.isTile ? EngineCommand::showDeckBackground(cueID) : EngineCommand::goToDeckSlide(cueID, cell.index));
}

// A row outside the grid gives an empty menu, never null, so callers can use the result unchecked.
// The lock is read once, while the menu is built.
QMenu* SlidesView::makeCellMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    if (!shown_ || row < 0 || row >= cells_->rowCount()) {
        return menu;
    }
    const bool locked = model_.isLocked();
    const auto& cell = cells_->cells()[static_cast<std::size_t>(row)];
    if (cell.isTile) {
        menu->addAction(QStringLiteral("Change background…"), menu, [this] { openBackgroundPicker(); })->setEnabled(!locked);
        return menu;
    }
    // The actions run later, when a refresh may have replaced shown_ and the cells, so the item
    // and index are copied into them.
    const auto itemID = shown_->item.id;
    const auto index = cell.index;
    menu->addAction(QStringLiteral("Edit slide"), menu, [this, itemID, index] { model_.openSlideEditor(itemID, index); })
        ->setEnabled(!locked);
    if (shown_->item.song) {
        menu->addAction(QStringLiteral("Edit lyrics…"), menu, [this, itemID] { model_.setSheet(Sheet::lyrics(itemID)); })
            ->setEnabled(!locked);
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Insert black slide before"), menu,
                    [this, itemID, index] { insertBlackSlide(itemID, index); })
        ->setEnabled(!locked);
    // On slide 4, "before" inserts at 4 and "after" at 5. After the last of ten slides the index
    // is 10, which appends.
    menu->addAction(QStringLiteral("Insert black slide after"), menu,
                    [this, itemID, index] { insertBlackSlide(itemID, index + 1); })
        ->setEnabled(!locked);
    return menu;
}

void SlidesView::insertBlackSlide(const QRVNSupport::UUID& itemID, std::int64_t index) {
    // Typed text lands first, so both changes are recorded in order.
    model_.runPendingEdit();
    const MadeSlide black(QRVNSupport::UUID::random(), MadeSlide::Layout::solid, "", "", 0, std::nullopt, "",
                          std::vector<QRVNLiveModel::TextBox>{}, false, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt);
    // The index is clamped against the list as it is at the moment of the edit: with 10 slides, 12
    // becomes 10 and appends, and -1 becomes 0.
    model_.updateSlides(itemID, [&](std::vector<MadeSlide>& slides) {
        const auto at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(slides.size()));
        slides.insert(slides.begin() + at, black);
    });
    model_.openSlideEditor(itemID, index);
}

void SlidesView::openBackgroundPicker() {
    if (!shown_ || model_.isLocked()) {
        return;
    }
    // A picker is opened for one item, so the earlier one is closed before picker_ moves on to the
    // new window.
    if (picker_) {
        picker_->close();
    }
    picker_ = BackgroundPickerWindow::open(model_, shown_->item, *header_->backgroundButton());
}

} // namespace QRVNLive
