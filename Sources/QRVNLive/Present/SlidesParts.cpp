/*
 * Builds the parts of the slides browser: the grid of slide cards, the header above it and the
 * stage notes. slideCells turns a deck and the live state into a flat list of cells,
 * SlideGridModel holds that list and reports what changed, and the delegate paints each cell
 * straight from it, while data() serves tooltips and accessibility. SlideGrid derives one card
 * width from its viewport, and the delegate uses that same width, so layout and painting agree.
 * The header and the notes keep what their last show() call gave them, so that call must be
 * repeated when the deck or the active slide changes.
 */
#include "QRVNLive/Present/SlidesParts.hpp"

#include "QRVNLive/Controls/TextLine.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/PendingMark.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Controls/ScaledPictures.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Present/BackgroundPicture.hpp"
#include "QRVNLive/Present/PresentText.hpp"
#include "QRVNLive/Present/SlidesAccessibility.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace QRVNLive::Present {

namespace {

constexpr int columnSpacing = 12;
constexpr int rowSpacing = 14;
// A 6-point gap and an 18-point text line. The delegate places the caption with the same two
// numbers, so they must change together.
constexpr int captionHeight = 6 + 18;

// Integer division rounds down: a width of 210 gives 118, not 118.125. Grid size, size hint and
// painting all call this, so they round alike.
int pictureHeight(int width) { return width * 9 / 16; }

// Paints each card: black, the deck background under a clear made slide, the page picture fitted
// inside, the border, then the number and the note.
class SlideCardDelegate final : public QStyledItemDelegate {
public:
    // The grid is the parent, so the delegate and its picture store go when the grid does. The
    // model and the background are held by reference and must outlive it. The ready signal
    // repaints the whole viewport, not a single card.
    SlideCardDelegate(AppModel& model, PresentationBackgroundPicture& background, SlideGrid& grid)
        : QStyledItemDelegate(&grid), model_(model), background_(background), grid_(grid),
          thumbnails_(new ScaledPictures(160, this)) {
        thumbnails_->setObjectName(QStringLiteral("slideThumbnails"));
        connect(thumbnails_, &ScaledPictures::ready, grid.viewport(), qOverload<>(&QWidget::update));
    }

    // The same size for each index, which the grid's uniform item sizes rely on: a 210-point card
    // is 118 + 24 = 142 points high.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int width = grid_.cellWidth();
        return {width, pictureHeight(width) + captionHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The cast is unchecked, so the grid must be given a SlideGridModel directly, with no
        // proxy model between. Reading the cells avoids needing a role for the page and the other
        // fields.
        const auto& cells = static_cast<const SlideGridModel*>(index.model())->cells();
        const auto& cell = cells[static_cast<std::size_t>(index.row())];
        const Palette palette = treePalette(&grid_);
        const int width = grid_.cellWidth();
        // Centres the card in whatever width the view offers: a 222-point rect with a 210-point
        // card leaves 6 points on either side.
        const QRectF picture(option.rect.left() + (option.rect.width() - width) / 2.0, option.rect.top(), width,
                             pictureHeight(width));
        // The view paints its items with one shared painter, so pen, font and hints are put back
        // at the end.
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->fillRect(picture, Qt::black);
        // Painted over the black and under the page, so the background shows through wherever the
        // page picture is transparent.
        if (cell.isTile || cell.drawsBackground) {
            background_.paintInto(*painter, picture);
        }
        if (!cell.isTile && !cell.page.empty()) {
            const QImage image = model_.thumbnail(cell.page);
            if (!image.isNull()) {
                // Fits the page without cropping: a 400 by 300 image in a 320 by 180 card becomes
                // 240 by 180, leaving 40 points uncovered on either side.
                const QSizeF fitted = QSizeF(image.size()).scaled(picture.size(), Qt::KeepAspectRatio);
                thumbnails_->draw(*painter,
                                  QRectF(picture.center().x() - fitted.width() / 2,
                                         picture.center().y() - fitted.height() / 2, fitted.width(),
                                         fitted.height()),
                                  image);
            } else if (model_.isThumbnailPending(cell.page)) {
                // Marks only a picture that is still on its way. A page with no image and nothing
                // pending keeps just what was painted beneath it.
                paintPendingMark(*painter, picture.center());
            }
        }
        const double border = cell.isLive ? 4 : 1;
        painter->setPen(QPen(cell.isLive ? palette.hl : withOpacity(palette.ink, 0.18), border));
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on the line it draws, so the rectangle is inset by half the pen's
        // width, 2 points for a live card and 0.5 otherwise, to keep the border inside the
        // picture.
        painter->drawRect(picture.adjusted(border / 2, border / 2, -border / 2, -border / 2));
        const QRectF caption(picture.left(), picture.bottom() + 6, width, 18);
        if (cell.isTile) {
            Icon::paint(*painter, Icon::Kind::image, QRectF(caption.left(), caption.top() + 3, 12, 12), 12,
                        cell.isLive ? palette.hl : palette.muted);
            painter->setFont(systemFont(12));
            painter->setPen(palette.text);
            painter->drawText(caption.adjusted(19, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              QStringLiteral("Background only"));
        } else {
            // Slide indexes count from 0, the shown numbers from 1.
            const QString number = QString::number(cell.index + 1);
            painter->setFont(monoFont(12, QFont::Medium));
            painter->setPen(cell.isLive ? palette.text : palette.muted);
            // Measured while the number's font is still set; after the change to the note's font
            // the width would be wrong and the note could run into the number.
            const int numberWidth = painter->fontMetrics().horizontalAdvance(number);
            painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, number);
            painter->setFont(systemFont(11));
            painter->setPen(palette.muted);
            const QRectF note = caption.adjusted(numberWidth + 8, 0, 0, 0);
            // Notes are drawn as plain text, never as markup.
            painter->drawText(note, Qt::AlignLeft | Qt::AlignVCenter,
                              painter->fontMetrics().elidedText(cell.note.empty() ? QStringLiteral(" ") : titleBeginning(cell.note),
                                                                Qt::ElideRight, static_cast<int>(note.width())));
        }
        painter->restore();
    }

private:
    AppModel& model_;
    PresentationBackgroundPicture& background_;
    SlideGrid& grid_;
    // Every card's picture kept at the card's size: a paint copies, never scales.
    ScaledPictures* thumbnails_;
};

// The stage notes' one-line row: chevron, caption, the note's preview while closed, slide label.
class NotesRow final : public QAbstractButton {
public:
    // Keeps no copy of the note or of the open state but reads both from the owner at each paint,
    // so the owner must call update() after changing either.
    explicit NotesRow(SlidesNotes& notes) : QAbstractButton(&notes), notes_(notes) {}
    QSize sizeHint() const override { return {200, 22}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int middle = height() / 2;
        Icon::paint(painter, notes_.isOpen() ? Icon::Kind::chevronDown : Icon::Kind::chevronRight,
                    QRectF(0, middle - 5, 10, 10), 10, palette.muted);
        painter.setFont(capsFont(11));
        painter.setPen(palette.muted);
        const QString caption = QStringLiteral("STAGE NOTES");
        const int captionWidth = painter.fontMetrics().horizontalAdvance(caption);
        painter.drawText(QRect(17, 0, captionWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, caption);
        painter.setFont(monoFont(11, QFont::Medium));
        const QString label = qs(noteSlideLabel(notes_.activeIndex()));
        const int labelWidth = painter.fontMetrics().horizontalAdvance(label);
        // Drawn against the right edge of the whole row; the preview below leaves room for its
        // measured width.
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, label);
        if (!notes_.isOpen()) {
            painter.setFont(systemFont(11));
            const int left = 17 + captionWidth + 7;
            // The preview gets what the caption and the slide label leave. In a 400-point row with
            // an 80-point caption and a 60-point label it starts at 104 and is 400 - 104 - 60 - 7
            // = 229 wide. A very narrow row gives 0, not a negative width.
            const QRect preview(left, 0, std::max(0, width() - left - labelWidth - 7), height());
            // The row is one line high, so only the text before the first line break is used.
            const QString firstLine = qs(notePreview(notes_.note())).section(u'\n', 0, 0);
            painter.drawText(preview, Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(firstLine, Qt::ElideRight, preview.width()));
        }
    }

private:
    SlidesNotes& notes_;
};

// The whole note, in `textSoft` of the window it is shown in.
class SoftLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        const QColor soft = treePalette(this).textSoft;
        // Setting a palette schedules another repaint, so it is set only when the colour differs;
        // doing it on each paint would keep the label repainting without end.
        if (palette().color(QPalette::WindowText) != soft) {
            QPalette colours = palette();
            colours.setColor(QPalette::WindowText, soft);
            setPalette(colours);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

// Puts the background tile first when the deck has a background, so a row is not always the
// slide's index: with a tile, slide 0 is in row 1. Code that needs the slide must use the cell's
// index, not its row.
std::vector<SlideCell> slideCells(const DeckInfo& deck, const QRVNSupport::UUID& cueID,
                                  const std::optional<std::int64_t>& activeIndex, const EngineState* state) {
    std::vector<SlideCell> cells;
    if (deck.background) {
        SlideCell tile;
        tile.isTile = true;
        tile.isLive = tileIsLive(cueID, state);
        cells.push_back(tile);
    }
    for (std::int64_t i = 0; i < deck.slideCount(); ++i) {
        SlideCell card;
        card.index = i;
        // Needs a page entry for each slide up to slideCount().
        card.page = deck.pages[static_cast<std::size_t>(i)];
        card.note = deck.note(i);
        // With no active slide the optional is empty and equals no index, so no card is live. The
        // tile's live state comes from tileIsLive instead.
        card.isLive = activeIndex == i;
        card.drawsBackground = cardBackground(deck, i).has_value();
        cells.push_back(std::move(card));
    }
    return cells;
}

// Compares by position, not by deck: another deck with the same number of cells also takes the
// in-place path, and only a different count resets the model. A reset makes the view drop its
// state and lay everything out again, which would be wasteful for a mere slide change.
void SlideGridModel::setCells(std::vector<SlideCell> cells) {
    if (cells.size() == cells_.size()) {
        // Same shape: only the cells that changed repaint (a slide change touches two).
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (!(cells[i] == cells_[i])) {
                cells_[i] = std::move(cells[i]);
                const auto at = index(static_cast<int>(i));
                emit dataChanged(at, at);
            }
        }
        return;
    }
    beginResetModel();
    cells_ = std::move(cells);
    endResetModel();
}

// A flat list: the cells themselves have no children, so a valid parent must answer 0.
int SlideGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

// The delegate doesn't draw from these roles; they supply the tooltip and the texts the accessible
// cells read. An index past the end gives an empty value.
QVariant SlideGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const auto& cell = cells_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return cell.isTile ? QStringLiteral("Background only") : qs(cardLabel(cell.index + 1));
    case Qt::AccessibleDescriptionRole:
        return cell.isTile ? QStringLiteral("Shows this presentation's background without lyrics or slides")
                           : qs(std::string(cardHint));
    case Qt::ToolTipRole:
        return cell.isTile ? QStringLiteral("Show the background without words; Right Arrow brings in the first slide")
                           : qs(cardTooltip(cell.index + 1, cell.isLive));
    // Read by the accessible cell as its value. A tile has no note, so its value is "Live" or
    // nothing.
    case cellValueRole:
        return cell.isTile ? (cell.isLive ? QStringLiteral("Live") : QString()) : qs(cardValue(cell.isLive, cell.note));
    case cellIsTileRole:
        return cell.isTile;
    case cellIsLiveRole:
        return cell.isLive;
    default:
        return {};
    }
}

SlideGrid::SlideGrid(AppModel& model, PresentationBackgroundPicture& background, QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("slideGrid"));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    // Lets the view measure one item and use that size for the rest, which holds because the
    // delegate's size depends only on the grid's card width.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // An always visible bar keeps the viewport's width steady. One that came and went would change
    // the width, and with it the card size and perhaps the number of columns.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each grid cell carries a column gap, half on either side of its card: the 12-point padding
    // keeps those halves inside it.
    setViewportMargins(12 - columnSpacing / 2, 12, 12 - columnSpacing / 2, 12);
    setMouseTracking(true);
    // The delegate asks the grid for its card width whenever it measures or paints.
    setItemDelegate(new SlideCardDelegate(model, background, *this));
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Names the viewport so that the accessibility factory can find it, and does so while the grid
    // is still being built.
    makeSlideGridAccessible(*this);
}

// A row of n cards has n - 1 gaps, so adding one gap to the width lets each column count as 210 +
// 12 = 222. A width of 432 gives 444 / 222 = 2 columns, 431 gives 1, and anything narrower still
// gives 1.
int SlideGrid::columnsFor(int widthPoints) {
    return std::max(1, (widthPoints + columnSpacing) / (210 + columnSpacing));
}

int SlideGrid::cellWidthFor(int widthPoints) {
    // The columns and the gaps between them fill the width.
    const int columns = columnsFor(widthPoints);
    // For a width of 900 there are 4 columns, and 912 / 4 - 12 = 216. The lower bound matters
    // below 210, where the one card stays wider than the space. The upper bound matters only with
    // a single column: two columns reach 320 at most before a third fits.
    return std::clamp((widthPoints + columnSpacing) / columns - columnSpacing, 210, 330);
}

void SlideGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    layoutCells();
}

void SlideGrid::layoutCells() {
    // The cards' width inside the padding; a point short, as a row of cells filling the viewport
    // exactly would wrap its last one.
    const int available = viewport()->width() - columnSpacing - 1;
    const int width = cellWidthFor(available);
    // Skips a relayout when a resize leaves the card width unchanged. The grid size starts out
    // invalid, so the first call gets through even if the width already matches.
    if (width == cellWidth_ && gridSize().isValid()) {
        return;
    }
    cellWidth_ = width;
    // Each grid cell includes its column and row gap: a 216-point card gives a cell of 228 by 121
    // + 24 + 14 = 159.
    setGridSize(QSize(width + columnSpacing, pictureHeight(width) + captionHeight + rowSpacing));
}

SlidesHeader::SlidesHeader(AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(model), callbacks_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* back = new CapsButton(QStringLiteral("← Cues"), std::nullopt, ButtonTone::plain, 28, ButtonWidth::natural,
                                [this] { model_.setCenter(CenterView::cues); }, this);
    back->setToolTip(QStringLiteral("Back to Cues"));
    back->setAccessibleName(QStringLiteral("Back to Cues"));
    top->addWidget(back);
    // Capitals, heavy and condensed, on one line: a long name shrinks a little before it is cut.
    title_ = new TextLine(QString(), condensedFont(20, QFont::ExtraBold), [](const Palette& p) { return p.text; }, this);
    title_->setCapitals(true);
    // show() sets this title's tooltip itself, with more than the name alone.
    title_->setFullTextTip(false);
    title_->setMinimumScale(0.8);
    title_->setMinimumWidth(40);
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    title_->setFixedHeight(28);
    top->addWidget(title_, 1);
    background_ = new CapsButton(QStringLiteral("Background"), Icon::Kind::image, ButtonTone::plain, 28,
                                 ButtonWidth::natural, [this] { callbacks_.openPicker(); }, this);
    top->addWidget(background_);
    lyrics_ = new CapsButton(QStringLiteral("Edit lyrics"), std::nullopt, ButtonTone::plain, 28, ButtonWidth::natural,
                             [this] {
                                 // The buttons exist before the first show(), so there may be no
                                 // deck yet. The deck is looked up at the click, not when the
                                 // button is made.
                                 if (deck_) {
                                     model_.setSheet(Sheet::lyrics(deck_->item.id));
                                 }
                             },
                             this);
    top->addWidget(lyrics_);
    actions_ = new IconButton(Icon::Kind::chevronDown, QStringLiteral("Edit slides, choose another deck, and presentation details"),
                              28, false, {}, this);
    actions_->setAccessibleName(QStringLiteral("Presentation actions"));
    connect(actions_, &QAbstractButton::clicked, this, [this] {
        // Built afresh for each click, so it reflects the deck, slide and lock of that moment.
        // popup() returns at once, so the menu must outlive this handler; deleting it on close
        // keeps old menus from piling up under the header.
        auto* menu = makeActionsMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(actions_->mapToGlobal(QPoint(0, actions_->height())));
    });
    top->addWidget(actions_);
    column->addLayout(top);

    strip_ = new QScrollArea(this);
    strip_->setAccessibleName(QStringLiteral("Slide sections"));
    // The same height as the section buttons, with neither scroll bar taking any of it.
    strip_->setFixedHeight(25);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(true);
    strip_->viewport()->setAutoFillBackground(false);
    auto* stripContent = new QWidget;
    stripRow_ = new QHBoxLayout(stripContent);
    stripRow_->setContentsMargins(0, 0, 0, 0);
    stripRow_->setSpacing(6);
    // This stretch stays last in the row and pushes the section buttons to the left.
    stripRow_->addStretch(1);
    strip_->setWidget(stripContent);
    column->addWidget(strip_);
}

QString SlidesHeader::titleHelp() const { return title_->toolTip(); }

void SlidesHeader::show(const ResolvedDeck& deck, const std::vector<Cue>& deckCues,
                        const std::optional<std::int64_t>& activeIndex) {
    // Must be worked out before deck_ is overwritten. The cue id counts as well as the groups: two
    // decks with identical groups would otherwise leave the buttons sending the earlier deck's
    // cue.
    const bool groupsChanged = !deck_ || deck_->cue.id != deck.cue.id || deck_->deck.groups != deck.deck.groups;
    deck_ = deck;
    deckCues_ = deckCues;
    activeIndex_ = activeIndex;
    const bool locked = model_.isLocked();
    title_->setText(titleBeginning(deck.cue.name));
    // The qualifier is needed because the member titleHelp() hides the free function of that name.
    title_->setToolTip(textBeginning(Present::titleHelp(deck.cue.name, deck.deck), shownLongTextBytes));
    background_->setEnabled(!locked);
    // Only an item with a song has lyrics to edit.
    lyrics_->setVisible(deck.item.song.has_value());
    lyrics_->setEnabled(!locked);
    strip_->setVisible(!deck.deck.groups.empty());
    // What precedes this is refreshed on each call, since the lock or the name may change while
    // the groups don't. The buttons stay in place when only the active slide moves.
    if (!groupsChanged) {
        return;
    }
    for (auto* button : sections_) {
        // Hidden at once but deleted later, from the event loop, so a button whose click is still
        // being handled isn't destroyed under its own handler.
        button->hide();
        button->deleteLater();
    }
    sections_.clear();
    const auto cueID = deck.cue.id;
    for (const auto& group : deck.deck.groups) {
        const auto first = group.firstSlide;
        // The cue id and first slide are copied into the handler, so a button keeps its own target
        // after the loop has moved on and after deck_ is replaced.
        auto* button = new CapsButton(titleBeginning(group.name), std::nullopt, ButtonTone::plain, 25, ButtonWidth::natural,
                                      [this, cueID, first] {
                                          model_.setSlidesDeckCueID(cueID);
                                          model_.setSelectedCueID(cueID);
                                          model_.perform(QRVNLiveModel::EngineCommand::goToDeckSlide(cueID, first));
                                      },
                                      strip_->widget());
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Inserts before the trailing stretch, which keeps the groups in order: with two buttons
        // and the stretch the count is 3, and the third button goes in at position 2.
        stripRow_->insertWidget(stripRow_->count() - 1, button);
        sections_.push_back(button);
    }
}

// Returns a menu owned by the parent, empty when no deck has been shown. The caller decides when
// to open and delete it.
QMenu* SlidesHeader::makeActionsMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    if (!deck_) {
        return menu;
    }
    // The item and slide are copied now, so a later show() doesn't change what this menu opens.
    // With no active slide the editor opens at the first one.
    const auto itemID = deck_->item.id;
    const auto slide = activeIndex_.value_or(0);
    auto* edit = menu->addAction(QStringLiteral("Edit slides…"), menu,
                                 [this, itemID, slide] { model_.openSlideEditor(itemID, slide); });
    edit->setEnabled(!model_.isLocked());
    // With a single deck there would be nothing to switch to, so the submenu is left out.
    if (deckCues_.size() >= 2) {
        auto* others = menu->addMenu(QStringLiteral("Other decks"));
        for (const auto& cue : deckCues_) {
            // Copied because show() replaces deckCues_, which could happen while the menu is open.
            const auto id = cue.id;
            addPlainAction(*others, cue.name, [this, id] { model_.openInSlides(id); });
        }
    }
    menu->addSeparator();
    // The facts and the coverage line are information with no handler behind them; the coverage
    // line appears only when there is one to give.
    addPlainAction(*menu, deckFacts(deck_->deck), {}, false);
    if (const auto coverage = coverageLine(deck_->deck)) {
        addPlainAction(*menu, *coverage, {}, false);
    }
    return menu;
}

SlidesNotes::SlidesNotes(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(8);
    auto* row = new NotesRow(*this);
    row->setObjectName(QStringLiteral("stageNotesRow"));
    row->setMinimumHeight(22);
    row->setCursor(Qt::PointingHandCursor);
    connect(row, &QAbstractButton::clicked, this, &SlidesNotes::toggle);
    row_ = row;
    column->addWidget(row);
    panel_ = new QScrollArea(this);
    // A longer note scrolls within 90 points and so can't squeeze the grid above it.
    panel_->setMaximumHeight(90);
    panel_->setFrameShape(QFrame::NoFrame);
    panel_->setWidgetResizable(true);
    // Nested below the grid's own bar: it shows a bar only while part of the note is hidden.
    panel_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    panel_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel_->viewport()->setAutoFillBackground(false);
    panelLabel_ = new SoftLabel;
    // A note containing markup characters shows them as typed; the label would otherwise guess
    // whether the text is rich.
    panelLabel_->setTextFormat(Qt::PlainText);
    panelLabel_->setWordWrap(true);
    panelLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    panelLabel_->setFont(systemFont(14));
    // The scroll area takes ownership of the label, which is why it was made without a parent.
    panel_->setWidget(panelLabel_);
    clearScrollBackground(*panel_);
    panel_->hide();
    column->addWidget(panel_);
}

// With no active slide this shows the first slide's note, but active_ stays empty, so the row's
// label can still tell the two cases apart. The panel's text is set even while closed, so opening
// it needs no reload.
void SlidesNotes::show(const DeckInfo& deck, const std::optional<std::int64_t>& activeIndex) {
    active_ = activeIndex;
    note_ = deck.note(activeIndex.value_or(0));
    panelLabel_->setText(textBeginning(notePanelText(note_), shownLongTextBytes));
    row_->setAccessibleName(open_ ? QStringLiteral("Hide Stage notes") : QStringLiteral("Show Stage notes"));
    // The row paints from this object's state and doesn't notice by itself that the note or slide
    // has changed.
    row_->update();
}

QString SlidesNotes::panelText() const { return panelLabel_->text(); }

void SlidesNotes::toggle() {
    open_ = !open_;
    panel_->setVisible(open_);
    // Names what the next press will do, so an open panel says "Hide". show() sets the same names,
    // and the two must stay in step.
    row_->setAccessibleName(open_ ? QStringLiteral("Hide Stage notes") : QStringLiteral("Show Stage notes"));
    row_->update();
}

} // namespace QRVNLive::Present
