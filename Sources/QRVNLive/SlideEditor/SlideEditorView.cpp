/*
 * Shows one deck for editing: a filmstrip of its slides beside a canvas and a panel for the
 * current slide. Every list operation runs the pending edit, changes the slides through the app
 * model and, where another slide becomes current, selects it by id. The model's signals lead back
 * to refresh(), which fills the widgets again from the show. The current slide and box are kept as
 * ids, and the row is worked out from the slide's id when needed, so the choice follows a slide
 * that changes place.
 */
#include "QRVNLive/SlideEditor/SlideEditorView.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/PendingMark.hpp"
#include "QRVNLive/Controls/IconMenuButton.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/SlideEditor/SlideCanvas.hpp"
#include "QRVNLive/SlideEditor/SlidePanel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace QRVNLive {

using namespace SlideEditing;

// One row per slide: its number and its page's file name.
class FilmstripModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The page is none for a slide whose place lies past the end of the deck's page list.
    struct Row {
        QRVNSupport::UUID id;
        std::optional<std::string> page;
        friend bool operator==(const Row&, const Row&) = default;
    };
    // With the row count unchanged the rows are replaced in place, so the view keeps its current
    // index. That index is a row number, so after a swap it stands on another slide until
    // refreshNow sets it again.
    void setRows(std::vector<Row> rows) {
        if (rows.size() == rows_.size()) {
            rows_ = std::move(rows);
            // An empty list has no last row, and the range would end at row -1.
            if (!rows_.empty()) {
                emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
            }
            return;
        }
        // A reset clears the view's current index, which refreshNow sets again straight after.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<Row>& rows() const { return rows_; }
    // A flat list: an item has no children, so a valid parent gives 0.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // Roles carry just the spoken name, "Slide 1" for row 0. The delegate takes the page from
    // rows() instead.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
            return QStringLiteral("Slide %1").arg(index.row() + 1);
        }
        return {};
    }

private:
    std::vector<Row> rows_;
};

namespace {

constexpr int filmstripWidth = 200;
// The list itself puts 5 points of spacing around its items, so the viewport margins are this less
// 5: 7 + 5 = 12.
constexpr int rowPadding = 12;

// The 16:9 thumbnail that fits a row of this width beside its number.
QSizeF thumbnailSize(double rowWidth) {
    // The number takes 18 points and the gap 8. A row 176 wide leaves 150, which makes a thumbnail
    // of 150 × 84.375; a very narrow row still gets 16 × 9.
    const double width = std::max(16.0, rowWidth - 18 - 8);
    return {width, width * 9 / 16};
}

// Draws a row from the model's row list and the view's current index. It holds references to all
// three objects, which must outlive it; the view owns it as its parent.
class FilmstripDelegate final : public QStyledItemDelegate {
public:
    FilmstripDelegate(AppModel& model, const FilmstripModel& rows, QListView& view)
        : QStyledItemDelegate(&view), model_(model), rows_(rows), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Spacing lies on both sides of a row, hence twice. The height is rounded up so that a
        // thumbnail 84.375 high gets 85 and isn't cut by the next row.
        const int width = std::max(40, view_.viewport()->width() - 2 * view_.spacing());
        return {width, static_cast<int>(std::ceil(thumbnailSize(width).height()))};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Palette colors = treePalette(&view_);
        const auto row = static_cast<std::size_t>(index.row());
        // A row of -1 becomes a huge unsigned number and is caught here too. Leaving before save()
        // keeps save and restore in pairs.
        if (row >= rows_.rows().size()) {
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = option.rect;
        QFont number = painter->font();
        number.setFamily(QStringLiteral("monospace"));
        number.setPixelSize(12);
        number.setWeight(QFont::Medium);
        painter->setFont(number);
        painter->setPen(colors.muted);
        painter->drawText(QRectF(bounds.left(), bounds.top(), 18, 16), Qt::AlignRight | Qt::AlignTop,
                          QString::number(index.row() + 1));
        const QSizeF size = thumbnailSize(bounds.width());
        // 26 is the 18 of the number column and the gap of 8 that thumbnailSize takes off the
        // width.
        const QRectF thumb(bounds.left() + 26, bounds.top(), size.width(), size.height());
        // Black shows wherever no picture covers it: beside a narrower page, while the picture is
        // pending, or for a slide without a page.
        painter->fillRect(thumb, Qt::black);
        if (const auto& page = rows_.rows()[row].page) {
            const QImage picture = model_.thumbnail(*page);
            if (!picture.isNull()) {
                // Fits the whole picture and centres it. A 4:3 page in 150 × 84.375 becomes 112.5
                // wide, with 18.75 of black on each side.
                const QSizeF fitted = QSizeF(picture.size()).scaled(thumb.size(), Qt::KeepAspectRatio);
                painter->drawImage(QRectF(thumb.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                                   picture);
            } else if (model_.isThumbnailPending(*page)) {
                paintPendingMark(*painter, thumb.center());
            }
        }
        const bool current = view_.currentIndex().row() == index.row();
        painter->setPen(QPen(current ? colors.hl : withOpacity(colors.ink, 0.15), current ? 2 : 1));
        painter->setBrush(Qt::NoBrush);
        // The frame is moved in by half its pen width, 1 or 0.5, so the stroke stays inside the
        // thumbnail.
        painter->drawRect(current ? thumb.adjusted(1, 1, -1, -1) : thumb.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }

private:
    AppModel& model_;
    const FilmstripModel& rows_;
    QListView& view_;
};

// The chevron turned to point up.
class UpButton final : public QAbstractButton {
public:
    UpButton(const QString& help, std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(26, 26);
        setToolTip(help);
        setAccessibleName(help);
        setFocusPolicy(Qt::StrongFocus);
        // The action must not be empty, since a click calls it without a check.
        connect(this, &QAbstractButton::clicked, this, std::move(action));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette colors = treePalette(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1 : 0.35);
        // Turns the drawing about the button's middle: move the middle to the origin, rotate, move
        // back. The icon's rectangle is centred in the 26 × 26 button, so it lands on the same
        // place upside down.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(180);
        painter.translate(-width() / 2.0, -height() / 2.0);
        Icon::paint(painter, Icon::Kind::chevronDown, QRectF(6.5, 6.5, 13, 13), 13, colors.bright);
    }
};

// The list padded on every side.
class FilmstripList final : public QListView {
public:
    explicit FilmstripList(QWidget* parent) : QListView(parent) {
        setViewportMargins(rowPadding - 5, rowPadding - 5, rowPadding - 5, rowPadding - 5);
    }

protected:
    // Only the primary button chooses a row: a secondary press opens that row's menu and leaves the
    // current slide as it is.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            QListView::mousePressEvent(event);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releases are filtered like presses, so the base class gets no release for a press it
        // never saw.
        if (event->button() == Qt::LeftButton) {
            QListView::mouseReleaseEvent(event);
        }
    }
};

// "Show Mode — return to Edit to change slides" on warn, in black.
class ShowModeBanner final : public QWidget {
public:
    explicit ShowModeBanner(QWidget* parent) : QWidget(parent) {
        // The banner lies over the editor's content, so mouse events must pass through to what is
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("slideEditorShowModeBanner"));
    }
    static QString text() { return QStringLiteral("Show Mode — return to Edit to change slides"); }
    QSize sizeHint() const override {
        // Measures the text in capitals because that is how it is painted; the letters as typed
        // would give another width.
        return {QFontMetrics(capsFont(12)).horizontalAdvance(text().toUpper()) + 24 + 12, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), treePalette(this).warn);
        painter.setFont(capsFont(12));
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter, text().toUpper());
    }
};

QLabel* smallText(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}


} // namespace

// Builds the widgets once, connects the model's signals, then takes over the remembered selection
// and fills everything through refresh(). Canvas and panel aren't made here but in refreshNow, as
// they need a current slide.
SlideEditorView::SlideEditorView(AppModel& model, const UUID& deckID, QWidget* parent)
    : QWidget(parent), model_(model), deckID_(deckID) {
    setObjectName(QStringLiteral("slideEditor"));
    const Palette colors = treePalette(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Takes the place of column_ when the deck isn't found; refreshNow shows one of the two.
    gone_ = smallText(QStringLiteral("This deck is no longer in the show."), 13, this);
    gone_->setAlignment(Qt::AlignCenter);
    tint(*gone_, colors.muted);
    outer->addWidget(gone_);

    column_ = new QWidget(this);
    outer->addWidget(column_, 1);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    // The header.
    auto* header = new QWidget(column_);
    header->setFixedHeight(56);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 0, 18, 0);
    headerLayout->setSpacing(14);
    headerLayout->addWidget(new Caps(QStringLiteral("Slides"), 13, std::nullopt, header));
    auto* nameColumn = new QWidget(header);
    auto* nameLayout = new QVBoxLayout(nameColumn);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(2);
    name_ = new CommitTextField(model_, QString(), QStringLiteral("Deck name"), FieldFace::standard, {}, {}, nameColumn);
    name_->setObjectName(QStringLiteral("slideEditorDeckName"));
    name_->setFixedWidth(280);
    nameRefusal_ = smallText(QString(), 11, nameColumn);
    tint(*nameRefusal_, colors.warn);
    nameRefusal_->hide();
    // Returning a text refuses the name and none accepts it. A blank name is answered with the
    // sentence, shown below the field as well, and doesn't reach the model.
    name_->setCommit([this](const QString& typed) -> std::optional<QString> {
        const auto name = deckName(typed);
        if (!name) {
            nameRefusal_->setText(QString::fromLatin1(blankDeckName));
            nameRefusal_->show();
            return QString::fromLatin1(blankDeckName);
        }
        nameRefusal_->hide();
        model_.renameMedia(deckID_, *name);
        return std::nullopt;
    });
    nameLayout->addWidget(name_);
    nameLayout->addWidget(nameRefusal_);
    headerLayout->addWidget(nameColumn);
    lyrics_ = new CapsButton(QStringLiteral("Edit lyrics"), std::nullopt, ButtonTone::plain, 32, ButtonWidth::natural,
                             [this] {
                                 // Runs first so that text still being typed is in the model
                                 // before the lyrics open.
                                 model_.runPendingEdit();
                                 if (openLyrics_) {
                                     openLyrics_();
                                 }
                             },
                             header);
    headerLayout->addWidget(lyrics_);
    headerLayout->addStretch(1);
    count_ = smallText(QString(), 12, header);
    tint(*count_, colors.muted);
    headerLayout->addWidget(count_);
    columnLayout->addWidget(header);
    columnLayout->addWidget(new Hairline(LineDirection::horizontal, 0.1, column_));

    auto* body = new QWidget(column_);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    columnLayout->addWidget(body, 1);

    // The filmstrip and its bar.
    auto* strip = new QWidget(body);
    strip->setFixedWidth(filmstripWidth);
    auto* stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    filmstrip_ = new FilmstripList(strip);
    filmstrip_->setObjectName(QStringLiteral("slideEditorFilmstrip"));
    filmstrip_->setAccessibleName(QStringLiteral("Slides"));
    filmstrip_->setFrameShape(QFrame::NoFrame);
    filmstrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    filmstrip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filmstrip_->setSpacing(5);
    // Rows are laid out again when the viewport's width changes, which they need because the
    // delegate's size hint follows that width.
    filmstrip_->setResizeMode(QListView::Adjust);
    filmstrip_->setSelectionMode(QAbstractItemView::SingleSelection);
    filmstrip_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    filmstrip_->setContextMenuPolicy(Qt::CustomContextMenu);
    filmstrip_->viewport()->setAutoFillBackground(false);
    filmstrip_->setAutoFillBackground(false);
    rows_ = new FilmstripModel(filmstrip_);
    filmstrip_->setModel(rows_);
    filmstrip_->setItemDelegate(new FilmstripDelegate(model_, *rows_, *filmstrip_));
    // This must come after setModel, which gives the view a new selection model. While
    // syncingList_ is set the change comes from refreshNow and not from the user, and is passed
    // over.
    connect(filmstrip_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!syncingList_ && current.isValid()) {
                    chooseRow(static_cast<std::size_t>(current.row()));
                }
            });
    connect(filmstrip_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = filmstrip_->indexAt(at);
        if (!index.isValid()) {
            return;
        }
        QMenu* menu = makeSlideMenu(static_cast<std::size_t>(index.row()));
        // exec() returns when the menu has closed. The menu is a child of the editor, so without
        // deleteLater each opening would leave one behind until the editor goes.
        menu->exec(filmstrip_->viewport()->mapToGlobal(at));
        menu->deleteLater();
    });
    stripLayout->addWidget(filmstrip_, 1);
    stripLayout->addWidget(new Hairline(LineDirection::horizontal, 0.1, strip));
    auto* bar = new QWidget(strip);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    barLayout->setSpacing(4);
    auto* insert = new IconMenuButton(Icon::Kind::plus, 13, QSize(26, 26), QStringLiteral("Insert a slide"), bar);
    insert->setToolTip(QStringLiteral("Insert a slide"));
    connect(insert, &QAbstractButton::clicked, this, [this, insert] {
        QMenu* menu = makeInsertionMenu();
        menu->exec(insert->mapToGlobal(QPoint(0, insert->height())));
        menu->deleteLater();
    });
    barLayout->addWidget(insert);
    auto* copy = new CapsButton(QStringLiteral("Copy"), std::nullopt, ButtonTone::plain, 26, ButtonWidth::natural,
                                [this] { addSlide(NewSlide::copy, Placement::after); }, bar);
    copy->setToolTip(QStringLiteral("Duplicate this slide"));
    copy_ = copy;
    barLayout->addWidget(copy);
    barLayout->addStretch(1);
    moveDown_ = new IconButton(Icon::Kind::chevronDown, QStringLiteral("Move this slide down"), 26, false,
                               [this] { move(1); }, bar);
    moveUp_ = new UpButton(QStringLiteral("Move this slide up"), [this] { move(-1); }, bar);
    delete_ = new IconButton(Icon::Kind::close, QStringLiteral("Delete this slide"), 26, false,
                             [this] { deleteSlide(); }, bar);
    barLayout->addWidget(moveDown_);
    barLayout->addWidget(moveUp_);
    barLayout->addWidget(delete_);
    stripLayout->addWidget(bar);
    bodyLayout->addWidget(strip);
    bodyLayout->addWidget(new Hairline(LineDirection::vertical, 0.1, body));

    // Canvas and panel, made for the current slide.
    right_ = new QWidget(body);
    auto* rightLayout = new QHBoxLayout(right_);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    bodyLayout->addWidget(right_, 1);

    // A child of the editor and not of column_, which is disabled while the show is locked. No
    // layout holds it; placeBanner sets its geometry.
    banner_ = new ShowModeBanner(this);
    banner_->hide();

    setTabOrder(name_, filmstrip_);

    connect(&model_, &AppModel::showChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::historyChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::packageChanged, this, [this] { refresh(); });
    // Row sizes don't depend on the pictures, so an arriving thumbnail needs a repaint and no
    // refresh.
    connect(&model_, &AppModel::thumbnailsChanged, filmstrip_->viewport(), [this] { filmstrip_->viewport()->update(); });
    connect(&model_, &AppModel::slideEditorSelectionChanged, this, [this] {
        const auto& remembered = model_.slideEditorSelection();
        const auto found = remembered.find(deckID_);
        const std::optional<UUID> id = found == remembered.end() ? std::nullopt : std::optional<UUID>(found->second);
        // Takes over a selection made elsewhere. When setSelectedID itself wrote the value,
        // selectedID_ already equals it, and the comparison ends the circle.
        if (id != selectedID_) {
            setSelectedID(id);
        }
    });

    // The remembered selection when the editor comes on screen.
    const auto& remembered = model_.slideEditorSelection();
    if (const auto found = remembered.find(deckID_); found != remembered.end()) {
        // Set directly, as setSelectedID would write the same value back to the model.
        selectedID_ = found->second;
    }
    // The rows must be in the list before there is anything to scroll to.
    refresh();
    scrollToCurrent();
}

SlideEditorView::~SlideEditorView() = default;

// Null while the deck has no slides; the widget can also be replaced when another slide becomes
// current, so ask again and don't keep it.
SlideCanvas* SlideEditorView::canvas() const { return canvas_.data(); }
SlidePanel* SlideEditorView::panel() const { return panel_.data(); }

// Looks the deck up by id on each call, so the editor keeps no pointer into an earlier show. Null
// without a show or when the deck is gone.
const QRVNLiveModel::MediaItem* SlideEditorView::item() const {
    const auto& show = model_.currentShow();
    return show ? show->media(deckID_) : nullptr;
}

// Gives a copy, which stays unchanged while the caller edits the deck through the model. Empty
// when the item is missing, has no deck or its deck has no made slides.
std::vector<QRVNLiveModel::MadeSlide> SlideEditorView::slides() const {
    const auto* found = item();
    if (!found || !found->deck || !found->deck->made) {
        return {};
    }
    return *found->deck->made;
}

std::optional<std::size_t> SlideEditorView::currentIndex() const {
    return SlideEditing::currentIndex(slides(), selectedID_);
}

// selectedID_ is stored before the model is told, so that a signal from the model finds it equal
// and stops. The box selection belongs to the slide shown before and is dropped ahead of the
// refresh. Choosing the same slide again doesn't scroll the filmstrip.
void SlideEditorView::setSelectedID(std::optional<UUID> id) {
    const bool changed = id != selectedID_;
    selectedID_ = id;
    selectedBoxID_.reset();
    model_.setSlideEditorSelection(deckID_, id);
    refresh();
    if (changed && id) {
        scrollToCurrent();
    }
}

void SlideEditorView::setSelectedBoxID(std::optional<UUID> id) {
    // Canvas and panel both set the box through here and are both told of a change; stopping at an
    // equal id keeps an echo from going round.
    if (id == selectedBoxID_) {
        return;
    }
    selectedBoxID_ = id;
    if (canvas_) {
        canvas_->selectionChanged();
    }
    if (panel_) {
        panel_->selectionChanged();
    }
}

void SlideEditorView::finishEditing() {
    // Typing on the canvas is ended by the canvas itself, and then nothing else is run.
    if (canvas_ && canvas_->typingBoxID()) {
        canvas_->finishTyping();
        return;
    }
    // While a field of this window holds the focus, the pending edit is its draft.
    if (QWidget* focused = window()->focusWidget(); focused && isAncestorOf(focused)) {
        model_.runPendingEdit();
    }
}

void SlideEditorView::chooseRow(std::size_t row) {
    const auto list = slides();
    if (row >= list.size()) {
        return;
    }
    // The id is read before the pending edit runs, because that edit may change the list and leave
    // the row number pointing at another slide.
    const UUID id = list[row].id;
    model_.runPendingEdit();
    setSelectedID(id);
}

void SlideEditorView::scrollToCurrent() {
    if (const auto index = currentIndex()) {
        filmstrip_->scrollTo(rows_->index(static_cast<int>(*index)), QAbstractItemView::PositionAtCenter);
    }
}

// Work done inside refreshNow can call refresh() again. Such a call just leaves a mark and the
// outer loop makes another pass, so three nested calls in one pass cost one more pass. Running
// them nested could replace the canvas while the outer pass is still using it.
void SlideEditorView::refresh() {
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    do {
        refreshAgain_ = false;
        refreshNow();
    } while (refreshAgain_);
    refreshing_ = false;
}

// Fills all widgets from the model in one pass. Call it through refresh(), which keeps passes from
// nesting.
void SlideEditorView::refreshNow() {
    const auto* found = item();
    gone_->setVisible(!found);
    column_->setVisible(found != nullptr);
    const bool locked = model_.isLocked();
    column_->setEnabled(!locked);
    banner_->setVisible(found && locked);
    placeBanner();
    // Strip, canvas and panel stay as last filled, hidden with column_, until a refresh finds the
    // deck again.
    if (!found) {
        return;
    }
    name_->setText(QString::fromStdString(found->name));
    lyrics_->setVisible(found->song.has_value());
    const auto list = slides();
    const std::vector<std::string> pages = found->deck ? found->deck->pages : std::vector<std::string>{};
    const auto current = SlideEditing::currentIndex(list, selectedID_);
    count_->setText(slideCountText(list.size()));

    std::vector<FilmstripModel::Row> rows;
    rows.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Pages are matched to slides by place. With 5 slides and 4 pages the last row has no page
        // and its thumbnail stays black.
        rows.push_back({list[i].id, i < pages.size() ? std::optional<std::string>(pages[i]) : std::nullopt});
    }
    // Covers both the new rows and the new current index. Without it currentChanged would reach
    // chooseRow, which runs the pending edit and drops the box selection as if the user had
    // clicked.
    syncingList_ = true;
    rows_->setRows(std::move(rows));
    if (current) {
        filmstrip_->selectionModel()->setCurrentIndex(rows_->index(static_cast<int>(*current)),
                                                      QItemSelectionModel::ClearAndSelect);
    } else {
        filmstrip_->selectionModel()->clearCurrentIndex();
    }
    syncingList_ = false;
    filmstrip_->viewport()->update();

    const BarState bar = barState(list.size(), current);
    moveDown_->setEnabled(bar.moveDown);
    moveUp_->setEnabled(bar.moveUp);
    delete_->setEnabled(bar.remove);

    // There is no current slide just when the deck has none. Both widgets go with deleteLater,
    // since this refresh may have been set off from inside one of them, and the pointers are
    // cleared at once so that they count as absent.
    if (!current) {
        for (QWidget* old : {static_cast<QWidget*>(canvas_.data()), static_cast<QWidget*>(panel_.data())}) {
            if (old) {
                old->hide();
                old->deleteLater();
            }
        }
        canvas_ = nullptr;
        panel_ = nullptr;
        return;
    }
    const MadeSlide& slide = list[*current];
    const std::optional<std::string> page =
        *current < pages.size() ? std::optional<std::string>(pages[*current]) : std::nullopt;
    // Canvas and panel read and write the one selectedBoxID_ through these functions. They capture
    // the editor, which holds both widgets as descendants.
    BoxSelection selection{[this] { return selectedBoxID_; }, [this](std::optional<UUID> id) { setSelectedBoxID(id); }};
    // An edit of the current slide also ends in a refresh. Keeping the canvas for the same id lets
    // a drag or typing in progress go on.
    if (canvas_ && canvas_->slide().id == slide.id) {
        canvas_->setSlide(slide, page);
    } else {
        // A new current slide gets a canvas of its own: no drag or typing carries over.
        if (canvas_) {
            SlideCanvas* old = canvas_.data();
            // Cleared before hide(), which can move the focus and set off handlers that come back
            // to the editor; they must no longer reach the old canvas.
            canvas_ = nullptr;
            old->hide();
            old->deleteLater();
        }
        canvas_ = new SlideCanvas(model_, deckID_, slide, page, selection, right_);
        // Place 0 puts a new canvas left of the hairline and panel already there. The stretch
        // gives it the width beyond the panel's fixed 330.
        static_cast<QHBoxLayout*>(right_->layout())->insertWidget(0, canvas_, 1);
        canvas_->show();
    }
    // Unlike the canvas, the panel is kept when another slide becomes current.
    if (panel_) {
        panel_->setSlide(slide);
    } else {
        auto* hairline = new Hairline(LineDirection::vertical, 0.1, right_);
        right_->layout()->addWidget(hairline);
        panel_ = new SlidePanel(model_, deckID_, slide, selection, right_);
        panel_->setFixedWidth(330);
        right_->layout()->addWidget(panel_);
        // The line lives as long as the panel. Otherwise a deck emptied and filled again would
        // gather one more line each time.
        connect(panel_, &QObject::destroyed, hairline, &QObject::deleteLater);
    }
    // Set on every pass because the canvas or panel may be new. With the order from the
    // constructor, Tab goes from name to filmstrip, canvas and panel.
    setTabOrder(filmstrip_, canvas_);
    setTabOrder(canvas_, panel_);
}

void SlideEditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBanner();
}

void SlideEditorView::placeBanner() {
    const QSize size = banner_->sizeHint();
    // Centred across the editor and 70 below the column's top, which clears the 56 of the header.
    // An editor 800 wide puts a banner 300 wide at x = 250.
    banner_->setGeometry((width() - size.width()) / 2, column_->geometry().top() + 70, size.width(), size.height());
    banner_->raise();
}

// MARK: slide list operations

void SlideEditorView::addSlide(NewSlide kind, Placement placement) {
    // The pending edit goes first since it may change the list; the current place is taken after
    // it.
    model_.runPendingEdit();
    // Made outside the change so that the new slide can be selected once it is in the list.
    const UUID id = UUID::random();
    const auto current = currentIndex();
    // The change holds these locals by reference, so it has to run before updateSlides returns.
    model_.updateSlides(deckID_, [&](std::vector<MadeSlide>& list) {
        SlideEditing::addSlide(list, current, kind, placement, id);
    });
    setSelectedID(id);
}

void SlideEditorView::move(int offset) {
    model_.runPendingEdit();
    const auto current = currentIndex();
    if (!current) {
        return;
    }
    // Signed arithmetic, so that moving row 0 up gives -1 and is refused; unsigned it would wrap
    // to a huge number.
    const auto target = static_cast<std::ptrdiff_t>(*current) + offset;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(slides().size())) {
        return;
    }
    // No new selection is needed: the id stays the same, and the refresh finds the slide at its
    // new row.
    model_.updateSlides(deckID_, [&](std::vector<MadeSlide>& list) { swapSlides(list, *current, offset); });
}

void SlideEditorView::deleteSlide() {
    model_.runPendingEdit();
    const auto current = currentIndex();
    const auto list = slides();
    // The last remaining slide can't be deleted.
    if (!current || list.size() < 2) {
        return;
    }
    // Chosen while the slide is still in the list. Of A, B and C, deleting B selects C and
    // deleting C selects B.
    const auto neighbour = deletionNeighbour(list, *current);
    const UUID removed = list[*current].id;
    model_.updateSlides(deckID_, [&](std::vector<MadeSlide>& slides) {
        // Goes by id and not by row, so it takes out the slide read above wherever it stands in
        // the list handed in.
        std::erase_if(slides, [&](const MadeSlide& slide) { return slide.id == removed; });
    });
    setSelectedID(neighbour);
}

void SlideEditorView::copySlide(std::size_t row) {
    // Run first so that the copy holds what is still being typed. A row past the end leaves an
    // earlier copy in place.
    model_.runPendingEdit();
    const auto list = slides();
    if (row < list.size()) {
        model_.setCopiedSlide(list[row]);
    }
}

void SlideEditorView::pasteSlide(std::size_t row) {
    model_.runPendingEdit();
    const auto copied = model_.copiedSlide();
    if (!copied) {
        return;
    }
    // Each paste gets its own id; pasting twice under one id would make the two slides impossible
    // to tell apart for the selection.
    const UUID id = UUID::random();
    model_.updateSlides(deckID_, [&](std::vector<MadeSlide>& list) { SlideEditing::pasteSlide(list, *copied, row, id); });
    setSelectedID(id);
}

void SlideEditorView::showSlideNow(std::size_t row) {
    const auto& show = model_.currentShow();
    const auto* cue = show ? deckCue(*show, deckID_) : nullptr;
    if (!cue) {
        return;
    }
    // Copied out because the cue pointer leads into the show, which the calls below may change.
    const UUID cueID = cue->id;
    model_.setSlidesDeckCueID(cueID);
    model_.setSelectedCueID(cueID);
    model_.perform(QRVNLiveModel::EngineCommand::goToDeckSlide(cueID, static_cast<std::int64_t>(row)));
}

void SlideEditorView::perform(const MenuEntry& entry, std::optional<std::size_t> row) {
    using A = MenuEntry::Action;
    // addSlide, move and deleteSlide work on the current slide, so the row the menu was opened on
    // is made current first. With row 1 current, deleting from row 4's menu removes row 4. The
    // insertion menu has no row, and the current slide stays the reference.
    const auto selectRow = [&] {
        const auto list = slides();
        if (row && *row < list.size()) {
            setSelectedID(list[*row].id);
        }
    };
    switch (entry.action) {
    case A::newBefore: selectRow(); addSlide(NewSlide::plain, Placement::before); break;
    case A::newAfter: selectRow(); addSlide(NewSlide::plain, Placement::after); break;
    case A::blackBefore: selectRow(); addSlide(NewSlide::black, Placement::before); break;
    case A::blackAfter: selectRow(); addSlide(NewSlide::black, Placement::after); break;
    case A::duplicate: selectRow(); addSlide(NewSlide::copy, Placement::after); break;
    // Copy, paste and show now take the row itself and don't select it first.
    case A::copy: copySlide(row.value_or(0)); break;
    case A::paste: pasteSlide(row.value_or(0)); break;
    case A::moveUp: selectRow(); move(-1); break;
    case A::moveDown: selectRow(); move(1); break;
    case A::remove: selectRow(); deleteSlide(); break;
    case A::showNow: showSlideNow(row.value_or(0)); break;
    case A::divider: break;
    }
}

QMenu* SlideEditorView::menuFrom(const std::vector<MenuEntry>& entries, std::optional<std::size_t> row) {
    auto* menu = new QMenu(this);
    for (const auto& entry : entries) {
        if (entry.action == MenuEntry::Action::divider) {
            menu->addSeparator();
            continue;
        }
        // Entry and row are captured by value: the list of entries is a temporary of the caller
        // and is gone when the action runs.
        QAction* action = menu->addAction(entry.title, this, [this, entry, row] { perform(entry, row); });
        action->setEnabled(entry.enabled);
    }
    return menu;
}

// What is enabled is settled when the menu is made, from the slide count, the copied slide and
// whether a cue plays the deck.
QMenu* SlideEditorView::makeSlideMenu(std::size_t row) {
    const auto& show = model_.currentShow();
    const bool hasCue = show && deckCue(*show, deckID_);
    return menuFrom(slideMenu(row, slides().size(), model_.copiedSlide().has_value(), hasCue), row);
}

// No row is passed, so the entries act beside the current slide.
QMenu* SlideEditorView::makeInsertionMenu() { return menuFrom(insertionMenu(), std::nullopt); }

} // namespace QRVNLive
