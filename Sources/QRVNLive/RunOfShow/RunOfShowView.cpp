/*
 * Builds the run of show's header, column headings and list, and keeps the header in step with the
 * app model. Input goes one way, state comes back the other: typing and clicks call the model or
 * an action, the model's signals lead to refresh(), and refresh() sets the widgets from the model
 * again. The headings hold no widths of their own but ask the list for them at each paint, so the
 * list must exist before they are hooked up. A choice in the add menu travels as a number to
 * choose(), which runs an action, opens a sheet, edits the show or adds a ready-made cue.
 */
#include "QRVNLive/RunOfShow/RunOfShowView.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/RunOfShow/RunOfShowList.hpp"
#include "QRVNLive/RunOfShow/RunOfShowModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace QRVNLive {

using namespace RunOfShow;

namespace {

// The column headings over the rows, with the rows' own widths: the rows stop short of the list's
// scroll bar, and so do the headings.
class Columns final : public QWidget {
public:
    Columns(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        setObjectName(QStringLiteral("runOfShowHeadings"));
        setFixedHeight(30);
    }
    // Both functions are called anew at each paint, so the headings follow the list when it is
    // resized or its texts change. Until they are set, columns() falls back on this widget's own
    // width and the default needs.
    void setRows(std::function<int()> rowsWidth, std::function<ColumnNeeds()> needs) {
        rowsWidth_ = std::move(rowsWidth);
        needs_ = std::move(needs);
    }
    // Painting and RunOfShowView::headingColumns() both come through here, so the reported places
    // are the painted ones.
    RowColumns columns() const {
        return rowColumns(rowsWidth_ ? rowsWidth_() : width(), model_.isLocked(), RowKind::plain,
                          needs_ ? needs_() : ColumnNeeds{});
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto p = treePalette(this);
        painter.fillRect(rect(), p.bg);
        painter.setFont(capsFont(11));
        painter.setPen(p.muted);
        const auto c = columns();
        const auto cell = [this](const Span& span) { return QRectF(span.left, 0, span.width, height()); };
        // A heading narrower than its word ends in an ellipsis, as the rows' texts do.
        const QFontMetricsF metrics(painter.font());
        const auto fitted = [&metrics](const QString& text, const Span& span) {
            return metrics.elidedText(text, Qt::ElideRight, span.width);
        };
        painter.drawText(cell(c.number), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("#"));
        painter.drawText(cell(c.name), Qt::AlignLeft | Qt::AlignVCenter, fitted(QStringLiteral("CUE"), c.name));
        // The heading may run on over the free part of the row up to "LENGTH", which stands at the
        // right of its cell: the rows' descriptions are cut, the heading over them stays whole.
        const QString length = QStringLiteral("LENGTH");
        Span heading = c.description;
        // Reaches to 8 points before the word "LENGTH" but never shrinks below the cell. With the
        // description at 400 and 200 wide, the length cell ending at 800 and the word 50 wide, the
        // heading gets 800 - 50 - 8 - 400 = 342 points.
        heading.width = std::max(heading.width, c.length.right() - metrics.horizontalAdvance(length) - 8 - heading.left);
        painter.drawText(cell(heading), Qt::AlignLeft | Qt::AlignVCenter, fitted(QStringLiteral("WHAT IT DOES"), heading));
        painter.drawText(cell(c.length), Qt::AlignRight | Qt::AlignVCenter, length);
        painter.drawText(cell(c.status), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("STATUS"));
    }

private:
    AppModel& model_;
    std::function<int()> rowsWidth_;
    std::function<ColumnNeeds()> needs_;
};

// The search field's frame: a search glyph and a thin outline around the plain text field.
class SearchBox final : public QWidget {
public:
    explicit SearchBox(QWidget* parent) : QWidget(parent) { setFixedSize(200, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto p = treePalette(this);
        painter.setPen(QPen(withOpacity(p.ink, 0.14), 1));
        // A 1-point pen is centred on its path, so the half-point inset keeps the whole outline
        // inside the widget; without it the outer half would be clipped.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        Icon::paint(painter, Icon::Kind::search, QRectF(10, 0, 13, height()), 13, p.muted);
    }
};

// The view keeps only a pointer to its calendar, so the default one has static storage and
// outlives the views that use it.
const QRVNSupport::SystemCalendar systemCalendar;

} // namespace

RunOfShowView::RunOfShowView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), actions_(RunOfShowActions::standard(model)),
      now_([] { return std::chrono::system_clock::now(); }), calendar_(&systemCalendar) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(static_cast<int>(headerRowHeight));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(14);
    row->addWidget(new Caps(QStringLiteral("Run of show"), 14, std::nullopt, header));
    summary_ = new QLabel(header);
    summary_->setFont(QRVNShowStage::FontAliases::systemFont(13, QFont::Normal));
    summary_->setMinimumWidth(0);
    // With the width hint ignored and no minimum, a long summary is cut rather than widening the
    // header; the stretch below gives it the spare room.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(summary_, 1);
    add_ = new CapsButton(QStringLiteral("Add"), Icon::Kind::plus, ButtonTone::highlight, 32, ButtonWidth::natural,
                          [this] {
                              if (auto* menu = makeAddMenu()) {
                                  menu->popup(add_->mapToGlobal(QPoint(0, add_->height())));
                              }
                          },
                          header);
    add_->setToolTip(QStringLiteral("Add a cue after the selected moment and its linked cues"));
    row->addWidget(add_);
    auto* box = new SearchBox(header);
    search_ = new QLineEdit(box);
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("Find a cue"));
    search_->setFont(QRVNShowStage::FontAliases::systemFont(13, QFont::Normal));
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // Starts 8 points after the glyph (10 + 13 + 8 = 31) and ends 10 short of the frame's right
    // edge (31 + 159 = 190), with 1 point above and below for the outline.
    search_->setGeometry(31, 1, 200 - 41, 30);
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setSearchText(text.toStdString()); });
    row->addWidget(box);
    // The click only flips the model's switch; the button's lit state and tooltip follow in
    // refresh().
    library_ = new IconButton(Icon::Kind::library, QString(), 28, model_.showLibrary(),
                              [this] { model_.setShowLibrary(!model_.showLibrary()); }, header);
    inspector_ = new IconButton(Icon::Kind::inspector, QString(), 28, model_.showInspector(),
                                [this] { model_.setShowInspector(!model_.showInspector()); }, header);
    row->addWidget(library_);
    row->addWidget(inspector_);
    column->addWidget(header);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    auto* columns = new Columns(model_, this);
    columns_ = columns;
    column->addWidget(columns_);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.06, this));
    list_ = new RunOfShowList(model_, this);
    column->addWidget(list_, 1);
    columns->setRows([this] { return list_->viewport()->width(); }, [this] { return list_->columnNeeds(); });
    setFocusProxy(list_);

    // One handler serves all five signals because refresh() reads everything again, whichever part
    // changed.
    for (auto signal : {&AppModel::showChanged, &AppModel::historyChanged, &AppModel::showLibraryChanged,
                        &AppModel::showInspectorChanged, &AppModel::searchTextChanged}) {
        connect(&model_, signal, this, &RunOfShowView::refresh);
    }
    refresh();
}

RunOfShowView::~RunOfShowView() = default;

RowColumns RunOfShowView::headingColumns() const {
    // The cast holds because columns_ is set once, in the constructor, to a Columns.
    return static_cast<const Columns*>(columns_)->columns();
}

// A missing add action is replaced by the standard one before the list gets its copy, so the view
// and the list add cues the same way. Other empty actions stay empty, and choose() skips them.
void RunOfShowView::setActions(RunOfShowActions actions) {
    if (!actions.add) {
        actions.add = RunOfShowActions::standard(model_).add;
    }
    actions_ = actions;
    list_->setActions(std::move(actions));
}

// Only the calendar's address is kept: the caller must keep it alive until the view is gone or
// another clock is set.
void RunOfShowView::setClock(std::function<QRVNSupport::WallTime()> now, const QRVNSupport::Calendar& calendar) {
    now_ = std::move(now);
    calendar_ = &calendar;
}

void RunOfShowView::refresh() {
    const auto& show = model_.currentShow();
    summary_->setText(QString::fromStdString(summary(show ? &*show : nullptr)));
    QPalette labelPalette = summary_->palette();
    labelPalette.setColor(QPalette::WindowText, treePalette(this).muted);
    summary_->setPalette(labelPalette);
    QPalette fieldPalette = search_->palette();
    fieldPalette.setColor(QPalette::Text, treePalette(this).text);
    fieldPalette.setColor(QPalette::PlaceholderText, treePalette(this).muted);
    search_->setPalette(fieldPalette);
    const bool locked = model_.isLocked();
    // A locked show hides the buttons but leaves the search field.
    add_->setVisible(!locked);
    library_->setVisible(!locked);
    inspector_->setVisible(!locked);
    library_->setActive(model_.showLibrary());
    library_->setToolTip(model_.showLibrary() ? QStringLiteral("Hide the library") : QStringLiteral("Show the library"));
    inspector_->setActive(model_.showInspector());
    inspector_->setToolTip(model_.showInspector() ? QStringLiteral("Hide the inspector")
                                                  : QStringLiteral("Show the inspector"));
    const auto text = QString::fromStdString(model_.searchText());
    // setText() moves the cursor to the end, so setting an equal text would throw the cursor out
    // of place while the operator types in the middle of a word. The comparison also ends the
    // round from field to model and back.
    if (search_->text() != text) {
        search_->setText(text);
    }
    columns_->update();
}

QMenu* RunOfShowView::makeAddMenu() {
    auto* menu = new QMenu(this);
    // The menu deletes itself once closed, so callers must not hold on to it; one that is never
    // shown goes with the view, its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    std::function<void(QMenu*, const std::vector<AddMenuEntry>&)> fill = [&](QMenu* into,
                                                                             const std::vector<AddMenuEntry>& list) {
        for (const auto& entry : list) {
            // The submenu test must come first: the "Clear" entry has no item either and would
            // otherwise turn into a divider.
            if (!entry.submenu.empty()) {
                fill(into->addMenu(entry.text), entry.submenu);
            } else if (!entry.item) {
                into->addSeparator();
            } else {
                const int item = static_cast<int>(*entry.item);
                // The item is captured by value, since the entry list is gone by the time the
                // operator chooses.
                connect(into->addAction(entry.text), &QAction::triggered, this, [this, item] { choose(item); });
            }
        }
    };
    fill(menu, addMenu());
    return menu;
}

// `raw` is an AddItem cast to int by makeAddMenu(); other numbers have no meaning here.
void RunOfShowView::choose(int raw) {
    const auto item = static_cast<AddItem>(raw);
    auto call = [](const std::function<void()>& action) {
        if (action) {
            action();
        }
    };
    switch (item) {
    case AddItem::importMedia:
        call(actions_.importPanel);
        return;
    case AddItem::ndiSource:
        call(actions_.openNDISources);
        return;
    case AddItem::spotify:
        call(actions_.showSpotifyPicker);
        return;
    case AddItem::musicSong:
        call(actions_.addMusicSong);
        return;
    case AddItem::showPlaylist:
        call(actions_.addShowPlaylist);
        return;
    case AddItem::makeSlides:
        call(actions_.newSlides);
        return;
    case AddItem::songLyrics:
        model_.setSheet(Sheet::lyrics(std::nullopt));
        return;
    case AddItem::captureSpotify:
        call(actions_.captureSpotify);
        return;
    case AddItem::section:
        model_.edit(QRVNLiveModel::ShowEdit::addSection(newSection()));
        return;
    default:
        // The clock is read at the choice, not when the menu opens: opened at 8:59 and chosen at
        // 9:01, the countdown aims at 10:00. An item that makes no cue does nothing here.
        if (const auto cue = readyMadeCue(item, *calendar_, now_()); cue && actions_.add) {
            actions_.add(*cue);
        }
        return;
    }
}

} // namespace QRVNLive
