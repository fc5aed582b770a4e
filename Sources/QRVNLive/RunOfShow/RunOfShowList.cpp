/*
 * Lays out, paints and edits the scrolling list of sections, groups and cues of the current show.
 * A show change runs rebuild(), which refreshes the index, then relayout() for the entries, then
 * engineUpdated() for the row states. Painting, hit testing, tooltips and drops read the entries
 * left in layout_, and rowCells() supplies the cells of a row to painting and hit testing alike,
 * so that both agree. The list does not change the show itself: it sends edits to the model and
 * follows the model's signals. Dropped items are placed on a later turn of the event loop.
 */
#include "QRVNLive/RunOfShow/RunOfShowList.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/CommitOnOutsideClick.hpp"
#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/RunOfShow/DescriptionEditor.hpp"
#include "QRVNLive/RunOfShow/RunOfShowAccessibility.hpp"
#include "QRVNLive/RunOfShow/RunOfShowGlyphs.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace QRVNLive {

using namespace RunOfShow;
using QRVNLiveModel::CueInsertionPoint;
using QRVNShowStage::FontAliases::Design;
using QRVNShowStage::FontAliases::Width;
using QRVNShowStage::FontAliases::systemFont;

namespace {

// The distance the pointer must travel from the press before mouseMoveEvent() turns it into a
// drag; a shorter movement stays a click.
constexpr double dragThreshold = 4.0;

// Names are measured and painted from their beginning: a name of megabytes never is, whole.
QString upper(const std::string& text) { return titleBeginning(text).toUpper(); }

// Draws an insertion line broken by a label near its right end. With a line area 800 wide starting
// at 0 and a title 64 wide, the label is 80 wide and runs from 700 to 780; the line fills 0 to 700
// and 780 to 800. The line is 2 high and sits 8 below the label's top. The title is measured in
// capitals because it is drawn in capitals.
void drawMarker(QPainter& painter, const Palette& p, const QRectF& along, const QString& title, bool atTop) {
    const QFont font = capsFont(10);
    const QFontMetricsF metrics(font);
    const double labelWidth = metrics.horizontalAdvance(title.toUpper()) + 16;
    const double y = atTop ? along.top() : along.bottom() - 18;
    const QRectF label(along.right() - 20 - labelWidth, y, labelWidth, 18);
    painter.fillRect(QRectF(along.left(), y + 8, label.left() - along.left(), 2), p.hl);
    painter.fillRect(label, p.hl);
    painter.fillRect(QRectF(label.right(), y + 8, 20, 2), p.hl);
    painter.setFont(font);
    painter.setPen(p.hlInk);
    painter.drawText(label.adjusted(8, 0, -8, 0), Qt::AlignCenter, title.toUpper());
}

// A section header: its content runs 20 points in from either side, its title from after the
// chevron.
QFont planFont() { return systemFont(12, QFont::Medium, Width::standard, Design::monospaced); }
// 20 points of inset, 18 for the chevron and 10 of gap, 48 in all. hitTest() uses the same 48 as
// the left edge of the title, so the two must change together.
double headerTitleLeft(const QRectF& header) { return header.left() + 20 + 18 + 10; }
double headerContentRight(const QRectF& header) { return header.right() - 20; }

// While a section is renamed, its field (at most 360 points) stands where the title does, short
// of the planned times.
HeaderSpans renamingSpans(const QRectF& header, const QString& plan) {
    const double planWidth = plan.isEmpty() ? 0 : QFontMetricsF(planFont()).horizontalAdvance(plan) + 1;
    // The field gets 360 points in a header 900 wide, but 320 in one 400 wide. paintHeader() and
    // syncRenameField() both come here, so the painted times and the field keep out of each
    // other's way.
    return headerSpans(headerTitleLeft(header), headerContentRight(header), std::min(360.0, header.width() - 80), planWidth);
}

} // namespace

// The callbacks hold a reference to the model, so the model must outlive the returned struct and
// any copy of it. openNDISources is left empty here.
RunOfShowActions RunOfShowActions::standard(AppModel& model) {
    RunOfShowActions actions;
    actions.add = [&model](const QRVNLiveModel::Cue& cue) { model.add(cue); };
    actions.importPanel = [&model] { model.importPanel(); };
    actions.importFiles = [&model](std::vector<std::filesystem::path> files, bool addCues,
                                   std::optional<QRVNLiveModel::CueInsertionPoint> at) {
        model.importFiles(std::move(files), addCues, at);
    };
    actions.openInSlides = [&model](const QRVNSupport::UUID& cueID) { model.openInSlides(cueID); };
    actions.openSlideEditor = [&model](const QRVNSupport::UUID& itemID, int slide) { model.openSlideEditor(itemID, slide); };
    actions.newSlides = [&model] { model.newSlides(); };
    actions.showSpotifyPicker = [&model] { model.showSpotifyPicker(); };
    actions.captureSpotify = [&model] { model.captureSpotify(); };
    actions.addMusicSong = [&model] { model.addAppleMusicCue(); };
    // The library's songs are read when the action runs, not when the struct is built, so songs
    // added later are included.
    actions.addShowPlaylist = [&model] { model.addPlaylist(model.librarySongs()); };
    return actions;
}

// The rectangles of one row's cells, in the same coordinates as the row passed to rowCells(). The
// link cell stays empty while the show is locked and the slides cell stays empty for cues that are
// not decks; an empty rectangle contains no point, so hitTest() cannot report those cells.
struct RunOfShowList::RowCells {
    QRectF number, grip, kind, kindIcon, link, name, slides, description, length, status;
};

RunOfShowList::RunOfShowList(AppModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), actions_(RunOfShowActions::standard(model)),
      descriptionWidths_(
          [metrics = std::optional<QFontMetricsF>()](const std::string& text) mutable {
              // The font metrics are made at the first measurement and kept in the mutable
              // closure, so measuring a long show does not build them again for each text.
              if (!metrics) {
                  metrics.emplace(systemFont(13, QFont::Normal));
              }
              // Rounded up with one point to spare: an advance of 120.2 becomes 122. A cell given
              // this width then has room for the text, and paintRow() need not elide it for a
              // fraction of a point.
              return std::ceil(metrics->horizontalAdvance(QString::fromStdString(text))) + 1;
          },
          [metrics = std::optional<QFontMetricsF>()](const std::string& name) mutable {
              if (!metrics) {
                  // Has to be the font in which paintRow() draws the name, and upper() has to be
                  // applied in both places, or the measured width would not fit the painted name.
                  metrics.emplace(systemFont(20, QFont::Black, Width::condensed));
              }
              return std::ceil(metrics->horizontalAdvance(upper(name))) + 1;
          }),
      headingWidth_(std::ceil(QFontMetricsF(capsFont(11)).horizontalAdvance(QStringLiteral("WHAT IT DOES"))) + 1) {
    installRunOfShowAccessibility();
    // The accessibility factory looks for this name on the widget it is given, and RowsAccessible
    // expects that widget's parent to be this list, so the name belongs on the viewport and not on
    // the list.
    viewport()->setObjectName(QString::fromLatin1(runOfShowRowsName));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Move events then arrive just while a button is held, which is all the drag detection in
    // mouseMoveEvent() needs.
    viewport()->setMouseTracking(false);
    // A bar that is permanently shown keeps the viewport's width, and with it the column widths,
    // from changing when the content grows past the visible height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // exec() runs its own event loop and returns when the drag has ended, so the model and the
    // list may have changed by the time it is back. Move is the proposed action and Copy is
    // allowed as well.
    startDrag_ = [](QDrag& drag) { return drag.exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction); };

    renameField_ = new QLineEdit(viewport());
    renameField_->setFrame(false);
    renameField_->setPlaceholderText(QStringLiteral("Name"));
    renameField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    renameField_->hide();
    // textEdited reports typing but not setText(), so the texts written into the field by
    // syncRenameField() and the renameTextChanged handler are not sent back to the model.
    connect(renameField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setRenameText(text.toStdString()); });
    // Return, focus loss and an outside click all end the rename; the second call finds none.
    connect(renameField_, &QLineEdit::editingFinished, this, [this] { model_.finishRename(); });
    renameCommit_ = std::make_unique<CommitOnOutsideClick>(*renameField_, [this] { model_.finishRename(); });

    // The click handler looks at actions_ when it runs, so actions installed later through
    // setActions() take effect without reconnecting the button.
    importButton_ = new CapsButton(QStringLiteral("Import media"), Icon::Kind::plus, ButtonTone::plain, 32,
                                   ButtonWidth::natural, [this] {
                                       if (actions_.importPanel) {
                                           actions_.importPanel();
                                       }
                                   },
                                   viewport());
    timerButton_ = new CapsButton(QStringLiteral("Add a timer"), Icon::Kind::timer, ButtonTone::plain, 32,
                                  ButtonWidth::natural, [this] {
                                      if (actions_.add) {
                                          actions_.add(emptyStateTimer());
                                      }
                                  },
                                  viewport());

    connect(&model_, &AppModel::showChanged, this, &RunOfShowList::rebuild);
    connect(&model_, &AppModel::historyChanged, this, &RunOfShowList::relayout);
    // The entries have to be laid out for the new search first, since firstShownCue and the
    // entry's top are read from the result. An empty query leaves the scroll position that
    // relayout() preserved; any other brings the first matching row to the top of the view.
    connect(&model_, &AppModel::searchTextChanged, this, [this] {
        relayout();
        if (!query(model_.searchText()).empty() && layout_.firstShownCue) {
            if (const auto entry = layout_.entryOf(EntryKind::row, *layout_.firstShownCue)) {
                verticalScrollBar()->setValue(static_cast<int>(layout_.entries[*entry].top));
            }
        }
    });
    // The range selection is brought in line with the model's selected cue before anything is
    // repainted. Scrolling to the cue is skipped while revealsSelection_ is false, which the mouse
    // handlers arrange, so a row clicked at the edge of the view does not move under the pointer.
    connect(&model_, &AppModel::selectedCueIDChanged, this, [this] {
        if (const auto* s = show()) {
            selection_.followSelection(model_.selectedCueID(), *s);
        }
        if (const auto selected = model_.selectedCueID(); selected && revealsSelection_) {
            reveal(*selected);
        }
        viewport()->update();
    });
    connect(&model_, &AppModel::engineStateChanged, this, &RunOfShowList::engineUpdated);
    connect(&model_, &AppModel::engineChanged, this, &RunOfShowList::engineUpdated);
    connect(&model_, &AppModel::renamingChanged, this, [this] {
        syncRenameField();
        viewport()->update();
    });
    connect(&model_, &AppModel::renameTextChanged, this, [this] {
        const auto text = QString::fromStdString(model_.renameText());
        // setText() moves the cursor to the end and clears the field's undo history. Without this
        // test, typing in the middle of a name would throw the cursor to the end when the model
        // reports the text back.
        if (renameField_->text() != text) {
            renameField_->setText(text);
        }
    });
    connect(&model_, &AppModel::isImportingChanged, this, [this] { viewport()->update(); });
    if (const auto* state = engineState()) {
        lastNext_ = state->nextCueID; // the first appearance does not scroll
    }
    rebuild();
}

RunOfShowList::~RunOfShowList() = default;

// Only add falls back to the model's own operation when it is missing. The other callbacks may
// stay empty, and their callers in this class test them before calling.
void RunOfShowList::setActions(RunOfShowActions actions) {
    if (!actions.add) {
        actions.add = RunOfShowActions::standard(model_).add;
    }
    actions_ = std::move(actions);
}

// Points into the model's own optional show, or is null when no show is open. The pointer must not
// be kept across a call that can replace the show.
const QRVNLiveModel::Show* RunOfShowList::show() const {
    const auto& s = model_.currentShow();
    return s ? &*s : nullptr;
}

const QRVNLiveModel::EngineState* RunOfShowList::engineState() const {
    return model_.engine() ? &model_.engine()->state() : nullptr;
}

void RunOfShowList::rebuild() {
    // The index is kept per show value: an unchanged show (shared storage) costs one comparison.
    const auto* s = show();
    if (!s) {
        // Without a show the index and the measured widths are emptied too, and the new generation
        // makes relayout() discard the entries of the show that was open before.
        indexedShow_.reset();
        index_ = ShowIndex();
        descriptionWidths_.clear();
        ++indexGeneration_;
    } else if (!indexedShow_ || !(*indexedShow_ == *s)) {
        if (!indexedShow_ || !replaceCuesInPlace(*s)) {
            indexedShow_ = *s;
            // The index is built from the stored copy and not from the model's show, because it
            // keeps pointers into the value it was made from. The copy therefore has to be
            // assigned first and must live as long as the index.
            index_ = ShowIndex(*indexedShow_);
            descriptionWidths_.update(*indexedShow_);
            // The generation tells relayout() that the kept entries are stale. It is not raised
            // when replaceCuesInPlace() succeeds, and that is what lets a change of a cue's name
            // or description keep the layout.
            ++indexGeneration_;
        }
    }
    // The order matters: engineUpdated() finds the rows to repaint and the row to scroll to in the
    // entries that relayout() has just brought up to date.
    relayout();
    engineUpdated();
}

// Whether the cues' contents changed and nothing else the list's structure follows: then the
// index and the entries stay, and only the changed cues are looked at again.
bool RunOfShowList::replaceCuesInPlace(const QRVNLiveModel::Show& show) {
    QRVNLiveModel::Show& indexed = *indexedShow_;
    // Section order and group data shape the entries, so a different number of sections or any
    // change in the groups means a full rebuild. Returning false leaves indexedShow_ untouched, as
    // the assignment comes after all the checks.
    if (indexed.sections.size() != show.sections.size() || indexed.cueGroups != show.cueGroups) {
        return false;
    }
    std::vector<std::pair<std::size_t, std::size_t>> changed;
    std::size_t cues = 0;
    auto before = indexed.sections.begin();
    std::size_t s = 0;
    for (auto section = show.sections.begin(); section != show.sections.end(); ++section, ++before, ++s) {
        cues += section->cues.size();
        // Unchanged sections and cues share storage with the indexed show.
        if (&*section == &*before) {
            continue;
        }
        // A section with another id or another number of cues would give other entries. A changed
        // title alone passes: paintHeader() reads it from the indexed show at each paint and not
        // from the entry.
        if (section->id != before->id || section->cues.size() != before->cues.size()) {
            return false;
        }
        if (section->cues.sharesStorageWith(before->cues)) {
            continue;
        }
        auto was = before->cues.begin();
        std::size_t i = 0;
        for (auto cue = section->cues.begin(); cue != section->cues.end(); ++cue, ++was, ++i) {
            if (&*cue == &*was) {
                continue;
            }
            // These three fields feed the index and the entries, such as the link marks in the
            // gutter, so a change to one of them cannot be patched in. Differences in other
            // fields, such as the name, are collected below.
            if (cue->id != was->id || cue->follow != was->follow || cue->isEnabled != was->isEnabled) {
                return false;
            }
            // Records section index and cue index, both from zero. Renaming the third cue of the
            // second section gives the single pair (1, 2), and the index and the width store look
            // again at that cue alone.
            changed.emplace_back(s, i);
        }
    }
    if (cues != index_.cueCount()) { // a cue id used twice: the index knows only one of them
        return false;
    }
    // The groups are equal: keeping the indexed ones keeps the index's pointers to them.
    auto groups = std::move(indexed.cueGroups);
    indexed = show;
    indexed.cueGroups = std::move(groups);
    index_.cuesReplaced(indexed, changed);
    descriptionWidths_.update(indexed, &changed);
    return true;
}

void RunOfShowList::relayout() {
    // The scroll position is kept by the entry at the top, so an edit above it does not move the list.
    std::optional<std::pair<Entry, double>> anchor;
    // The entry is copied because layout_ may be replaced below. With an offset of 500 and the top
    // entry starting at 480, the stored distance is 20. If a 60 point row is then inserted above,
    // the entry starts at 540 and the offset becomes 560. Entries without an id cannot be found
    // again and give no anchor.
    if (const Entry* top = layout_.entryAt(verticalOffset()); top && top->id) {
        anchor = std::pair(*top, verticalOffset() - top->top);
    }
    ListInput input;
    input.searchText = model_.searchText();
    input.locked = model_.isLocked();
    std::optional<LaidOutFrom> from;
    // Entries are reused just for an empty search. Search results depend on the cues' texts, and
    // replaceCuesInPlace() can change those without raising the generation, so a search has to be
    // laid out afresh each time.
    if (query(input.searchText).empty()) {
        from = LaidOutFrom{indexGeneration_, collapsed_, input.locked};
    }
    // During a search `from` is empty, which forces a new layout and also leaves laidOutFrom_
    // empty. The first pass after the search is cleared therefore finds nothing to match and lays
    // out the full list again.
    if (!from || from != laidOutFrom_) {
        input.show = indexedShow_ ? &*indexedShow_ : nullptr;
        input.index = &index_;
        input.collapsed = collapsed_;
        input.describe = [this](const QRVNLiveModel::Cue& cue) { return model_.describe(cue); };
        layout_ = layOut(input);
        // The map from cue to entry index is valid for this layout alone, so it is rebuilt with
        // it. Rows that are collapsed or filtered out are missing from it, and engineUpdated()
        // relies on that to skip them.
        rowEntries_.clear();
        for (std::size_t i = 0; i < layout_.entries.size(); ++i) {
            if (layout_.entries[i].kind == EntryKind::row) {
                rowEntries_.emplace(*layout_.entries[i].id, i);
            }
        }
        laidOutFrom_ = std::move(from);
    }
    const double visible = viewport()->height();
    // Remembered so that resizeEvent() can tell which rows were in view at the height before the
    // change.
    laidOutHeight_ = visible;
    // The space below the last entry can take drops, so it has a minimum height. Content of 1000
    // in a view of 500 can scroll by 500 plus that minimum. Content of 300 in the same view is
    // filled up to 500 and does not scroll, as long as the minimum is 200 or less.
    const double total = layout_.contentHeight + std::max(endOfListMinimum, visible - layout_.contentHeight);
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(total - visible))));
    verticalScrollBar()->setPageStep(std::max(1, static_cast<int>(visible)));
    verticalScrollBar()->setSingleStep(static_cast<int>(rowHeight / 2));
    if (anchor) {
        // Done after setRange(), because the scroll bar clamps a value to its current range. If
        // the anchor entry was deleted, collapsed or filtered out, the scroll value stays as the
        // range left it.
        if (const auto found = layout_.entryOf(anchor->first.kind, *anchor->first.id)) {
            verticalScrollBar()->setValue(static_cast<int>(layout_.entries[*found].top + anchor->second));
        }
    }
    // The child widgets are positioned last: the rename field's place depends on the final entries
    // and on the final scroll offset.
    placeChildren();
    syncRenameField();
    viewport()->update();
}

void RunOfShowList::engineUpdated() {
    const auto* state = engineState();
    // A row's state follows only its cue's last run and the Next mark, so only the cues whose
    // run or mark changed are worked out again; a publish touches a handful of rows, not all.
    std::unordered_map<UUID, QRVNLiveModel::RunningCue> runs;
    if (state) {
        for (const auto& run : state->running) {
            runs.insert_or_assign(run.cueID, run); // the last run of a cue decides
        }
    }
    const std::optional<UUID> next = state ? state->nextCueID : std::nullopt;
    std::set<UUID> changed;
    // A row needs another look for one of three reasons: its run is new or different, its run has
    // ended, or the Next mark came to it or left it. The set merges these, so a cue with two
    // reasons is handled once.
    for (const auto& [cueID, run] : runs) {
        const auto before = rowRuns_.find(cueID);
        if (before == rowRuns_.end() || !(before->second == run)) {
            changed.insert(cueID);
        }
    }
    // Cues that ran at the last update and no longer run have to be included, or their rows would
    // keep showing the old state.
    for (const auto& [cueID, run] : rowRuns_) {
        if (!runs.count(cueID)) {
            changed.insert(cueID);
        }
    }
    if (next != rowsNext_) {
        // Both ends of the move count: the cue that loses the mark and the one that gains it.
        for (const auto& mark : {rowsNext_, next}) {
            if (mark) {
                changed.insert(*mark);
            }
        }
    }
    // Replaced after the comparisons above, which need the old runs, and before the loop below,
    // which works out the states from the new ones.
    rowRuns_ = std::move(runs);
    rowsNext_ = next;

    std::vector<std::pair<std::size_t, UUID>> repainted;
    for (const auto& cueID : changed) {
        const auto run = rowRuns_.find(cueID);
        auto row = rowState(run != rowRuns_.end() ? &run->second : nullptr, next == cueID);
        const auto before = rowStates_.find(cueID);
        // rowStates_ holds only rows that differ from a default RowState, so a missing entry means
        // the default. A row missing before and default now has not changed and is not painted
        // again.
        const bool same = before == rowStates_.end() ? row == RowState() : before->second == row;
        if (row == RowState()) {
            rowStates_.erase(cueID);
        } else {
            rowStates_.insert_or_assign(cueID, std::move(row));
        }
        if (const auto entry = rowEntries_.find(cueID); !same && entry != rowEntries_.end()) {
            repainted.emplace_back(entry->second, cueID);
            // toAlignedRect() rounds outwards, so a row that starts at a fraction of a point is
            // repainted up to its edges.
            viewport()->update(entryArea(layout_.entries[entry->second]).toAlignedRect());
        }
    }
    // The set is ordered by id. Sorting by entry index puts lastRepainted_ into the order in which
    // the rows stand in the list.
    std::sort(repainted.begin(), repainted.end());
    lastRepainted_.clear();
    for (const auto& [entry, cueID] : repainted) {
        lastRepainted_.push_back(cueID);
    }
    lastRecomputed_ = changed.size();
    // The current section's title colour follows the last fire.
    const auto current = currentSection(index_, state);
    const bool held = state && state->isHeld; // the gutter's waiting arrows change colour
    // These two can alter headers and gutters outside the rows found above, so the whole viewport
    // is repainted when either changes.
    if (current != currentSection_ || held != held_) {
        currentSection_ = current;
        held_ = held;
        viewport()->update();
    }
    // Scrolls just when the Next cue is a different one. Engine updates also arrive while it stays
    // the same, and they must not pull the list back after the operator has scrolled away.
    // lastNext_ is kept apart from rowsNext_ because the constructor presets it, while rowsNext_
    // must start empty for the first mark to be worked out.
    if (next != lastNext_) {
        lastNext_ = next;
        if (next) {
            scrollToCentre(*next);
        }
    }
}

void RunOfShowList::scrollToCentre(const UUID& cueID) {
    const auto entry = layout_.entryOf(EntryKind::row, cueID);
    if (!entry) {
        return; // collapsed or hidden by the search: the list stays
    }
    const auto& e = layout_.entries[*entry];
    // Puts the middle of the row at the middle of the view: a row at 1000, 60 high, in a view of
    // 600 gives 1000 + 30 - 300 = 730. Clamping handles rows near either end, which cannot be
    // centred.
    const int target = std::clamp(static_cast<int>(e.top + e.height / 2 - viewport()->height() / 2.0),
                                  verticalScrollBar()->minimum(), verticalScrollBar()->maximum());
    // A glide still under way would go on writing its own values to the scroll bar and fight with
    // the new target.
    if (scrollAnimation_) {
        scrollAnimation_->stop();
    }
    // Zero or a negative duration means a jump without animation.
    if (scrollSeconds_ <= 0) {
        verticalScrollBar()->setValue(target);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(verticalScrollBar()->value());
    animation->setEndValue(target);
    animation->setDuration(static_cast<int>(scrollSeconds_ * 1000));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    scrollAnimation_ = animation;
    // The animation deletes itself when it ends or is stopped, so nothing else has to free it.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// True when the row lies in view from top to bottom; a row cut by either edge counts as out of
// view. The height is a parameter because resizeEvent() asks about the view as it was before the
// resize.
bool RunOfShowList::rowInView(const UUID& cueID, double viewHeight) const {
    const auto entry = layout_.entryOf(EntryKind::row, cueID);
    if (!entry || viewHeight <= 0) {
        return false;
    }
    const auto& e = layout_.entries[*entry];
    return e.top >= verticalOffset() && e.top + e.height <= verticalOffset() + viewHeight;
}

void RunOfShowList::reveal(const UUID& cueID) {
    const auto entry = layout_.entryOf(EntryKind::row, cueID);
    const double visible = viewport()->height();
    if (!entry || visible <= 0 || rowInView(cueID, visible)) {
        return;
    }
    const auto& e = layout_.entries[*entry];
    if (scrollAnimation_) {
        // The Next cue's glide already ends with the row in view (a GO moves the selection with it).
        const int end = scrollAnimation_->endValue().toInt();
        if (scrollAnimation_->state() == QAbstractAnimation::Running && e.top >= end && e.top + e.height <= end + visible) {
            return;
        }
        scrollAnimation_->stop();
    }
    // Above the view (or taller than it): its top at the top; below: its bottom at the bottom.
    const double target = e.top < verticalOffset() || e.height >= visible ? e.top : e.top + e.height - visible;
    // For a row below the view the bottoms are aligned: a row at 560, 60 high, in a view of 500
    // gives 560 + 60 - 500 = 120. Rounding up keeps a fraction of that row from staying under the
    // lower edge.
    verticalScrollBar()->setValue(std::clamp(static_cast<int>(std::ceil(target)), verticalScrollBar()->minimum(),
                                             verticalScrollBar()->maximum()));
}

// erase() reports how many ids it removed, so zero means the section was open and now has to be
// collapsed. The set is part of what relayout() compares, so the entries are made anew.
void RunOfShowList::toggle(const UUID& sectionID) {
    if (!collapsed_.erase(sectionID)) {
        collapsed_.insert(sectionID);
    }
    relayout();
}

// True for an open show without cues, even if it has sections: the hint and the two buttons then
// take the place of the list. With no show open it is false, and neither appears.
bool RunOfShowList::showsEmptyState() const {
    const auto* s = show();
    return s && index_.cueCount() == 0;
}

double RunOfShowList::verticalOffset() const { return verticalScrollBar()->value(); }

// Turns content coordinates into viewport coordinates. An entry at 480 with the list scrolled by
// 500 starts at -20, so rectangles outside the view are normal here.
QRectF RunOfShowList::entryArea(const Entry& entry) const {
    return QRectF(0, entry.top - verticalOffset(), viewport()->width(), entry.height);
}

// Empty when the entry is not laid out, for example in a collapsed section or during a search.
// Callers test for that before they anchor a menu or a popup to it.
QRect RunOfShowList::entryRect(EntryKind kind, const UUID& id) const {
    const auto found = layout_.entryOf(kind, id);
    return found ? entryArea(layout_.entries[*found]).toRect() : QRect();
}

RunOfShowList::RowCells RunOfShowList::rowCells(const QRectF& row, const UUID& cueID) const {
    const bool locked = model_.isLocked();
    const auto* cue = indexedShow_ ? indexedShow_->cue(cueID) : nullptr;
    const bool deck = cue && cue->kind.kind() == QRVNLiveModel::CueKind::Case::slides;
    auto needs = columnNeeds();
    // Deck rows share their space with a slides button, so the width of this deck's own name goes
    // into the column calculation as well.
    if (deck) {
        needs.deckName = descriptionWidths_.nameWidth(cueID);
    }
    const auto columns = rowColumns(row.width(), locked, deck ? RowKind::deck : RowKind::plain, needs);
    // Centres a cell of the given height in the row: a 24 high cell in a 60 high row starts 18
    // below the row's top.
    const auto cell = [&row](const Span& span, double height) {
        return QRectF(row.left() + span.left, row.top() + (row.height() - height) / 2, span.width, height);
    };
    RowCells cells;
    cells.number = cell(columns.number, row.height());
    // The grip takes the left 14 points of the number cell. paintRow() moves the number 20 to the
    // right while the show is unlocked, so the two do not overlap.
    cells.grip = QRectF(cells.number.left(), row.top() + (row.height() - 40) / 2, 14, 40);
    cells.kind = cell(columns.kind, row.height());
    cells.kindIcon = QRectF(cells.kind.left(), row.top(), 22, row.height());
    if (!locked) {
        // The link button stands in the kind column after the 22 point icon and a gap of 4. While
        // the show is locked the rectangle stays empty.
        cells.link = QRectF(cells.kind.left() + 26, row.top() + (row.height() - 26) / 2, 22, 26);
    }
    cells.name = cell(columns.name, row.height());
    if (deck) {
        cells.slides = cell(columns.slides, 24);
    }
    cells.description = cell(columns.description, row.height());
    cells.length = cell(columns.length, row.height());
    cells.status = cell(columns.status, 32);
    return cells;
}

// The column is at least as wide as its heading, so short descriptions do not squeeze the heading.
double RunOfShowList::descriptionWidth() const { return std::max(descriptionWidths_.widest(), headingWidth_); }

RunOfShow::ColumnNeeds RunOfShowList::columnNeeds() const {
    return {descriptionWidth(), headingWidth_, descriptionWidths_.nameWidths(), 0};
}

QRect RunOfShowList::cellRect(const UUID& cueID, Cell cell) const {
    // Returns the cell in viewport coordinates, or an empty rectangle when the row is not laid
    // out. For Cell::kind it is the icon alone, the same area hitTest() uses, so the link button
    // beside it is not covered.
    const QRect row = entryRect(EntryKind::row, cueID);
    if (row.isEmpty()) {
        return {};
    }
    const auto cells = rowCells(row, cueID);
    switch (cell) {
    case Cell::number: return cells.number.toRect();
    case Cell::kind: return cells.kindIcon.toRect();
    case Cell::link: return cells.link.toRect();
    case Cell::name: return cells.name.toRect();
    case Cell::slides: return cells.slides.toRect();
    case Cell::description: return cells.description.toRect();
    case Cell::length: return cells.length.toRect();
    case Cell::status: return cells.status.toRect();
    }
    return {};
}

void RunOfShowList::placeChildren() {
    const bool empty = showsEmptyState();
    importButton_->setVisible(empty);
    timerButton_->setVisible(empty);
    // Centres the two buttons as a pair with a gap of 10. Widths of 130 and 110 make 250; in a
    // view 850 wide the first starts at 300 and the second at 440.
    if (empty) {
        const QSize a = importButton_->sizeHint();
        const QSize b = timerButton_->sizeHint();
        const int total = a.width() + 10 + b.width();
        const int y = viewport()->height() / 2 + 40;
        const int x = (viewport()->width() - total) / 2;
        importButton_->setGeometry(x, y, a.width(), 32);
        timerButton_->setGeometry(x + a.width() + 10, y, b.width(), 32);
    }
}

void RunOfShowList::syncRenameField() {
    const auto& renaming = model_.renaming();
    QRectF area;
    if (renaming) {
        // The rename carries just an id, which may be that of a cue, a section or a group, so each
        // kind of entry is tried in turn. Row and header geometry comes from the functions the
        // painting also uses, which puts the field where the text was.
        if (const auto row = layout_.entryOf(EntryKind::row, renaming->id)) {
            area = rowCells(entryArea(layout_.entries[*row]), renaming->id).name;
            area = area.adjusted(0, 12, 0, -12);
            renameField_->setFont(systemFont(20, QFont::Black, Width::condensed));
        } else if (const auto header = layout_.entryOf(EntryKind::header, renaming->id)) {
            const QRectF r = entryArea(layout_.entries[*header]);
            const Span title = renamingSpans(r, schedule(indexedShow_->sections[layout_.entries[*header].section])).title;
            area = QRectF(title.left, r.top() + 16, title.width, 24);
            renameField_->setFont(systemFont(16, QFont::Black, Width::condensed));
        } else if (const auto bar = layout_.entryOf(EntryKind::groupBar, renaming->id)) {
            const QRectF r = entryArea(layout_.entries[*bar]);
            // Starts where paintGroupBar() draws the name: 30 of inset, 16 for the stack glyph and
            // 10 of gap. The width of at most 260 is the space the bar leaves free during a
            // rename. A bar 300 wide gives 200.
            area = QRectF(r.left() + 30 + 16 + 10, r.top() + 5, std::min(260.0, r.width() - 100), 24);
            renameField_->setFont(systemFont(13, QFont::DemiBold));
        }
    }
    // No rename is going on, or the renamed entry is not laid out, so the field has no place to
    // stand.
    if (area.isEmpty()) {
        renameCommit_->setEditing(false);
        renameField_->hide();
        return;
    }
    renameField_->setGeometry(area.toRect());
    const auto text = QString::fromStdString(model_.renameText());
    if (renameField_->text() != text) {
        renameField_->setText(text);
    }
    const auto p = treePalette(this);
    QPalette fieldPalette = renameField_->palette();
    fieldPalette.setColor(QPalette::Text, p.text);
    renameField_->setPalette(fieldPalette);
    // Focus and the selection of the whole text belong to the first appearance. This method also
    // runs on each scroll and relayout, where selecting again would let the next key overwrite
    // what has been typed.
    if (!renameField_->isVisible()) {
        renameField_->show();
        renameField_->setFocus();
        renameField_->selectAll();
    }
    renameCommit_->setEditing(true);
}

void RunOfShowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The selected cue and the Next cue stay in view when the list shrinks or is first sized.
    const double before = laidOutHeight_;
    // The rows to keep are chosen with the old height, before relayout() stores the new one. For
    // example, a list at offset 0 shrinks from 600 to 300 with the selected row at 400 to 460: the
    // row was in view, so reveal() scrolls to 160 and it stays visible.
    std::vector<UUID> keep;
    if (const auto* state = engineState(); state && state->nextCueID && rowInView(*state->nextCueID, before)) {
        keep.push_back(*state->nextCueID);
    }
    // A list that never had room for a row (made before its window was sized) shows the selection too.
    if (const auto selected = model_.selectedCueID(); selected && (before < rowHeight || rowInView(*selected, before))) {
        keep.push_back(*selected);
    }
    relayout();
    for (const auto& cueID : keep) {
        reveal(cueID); // the selected cue last, so it wins when both don't fit
    }
}

// Entries are painted relative to the offset, so a repaint is enough for them. The rename field is
// a real child widget and has to be moved to its entry's new place.
void RunOfShowList::scrollContentsBy(int, int) {
    syncRenameField();
    viewport()->update();
}

// MARK: painting

void RunOfShowList::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const auto p = treePalette(this);
    painter.fillRect(event->rect(), p.bg);
    if (showsEmptyState()) {
        paintEmptyState(painter);
        return;
    }
    // The dirty area is turned into content coordinates so that it can be compared with the
    // entries. QRect::bottom() is the last row of pixels inside the rectangle, hence the added 1:
    // an area of 100 starting at 0 reports 99.
    const double top = verticalOffset() + event->rect().top();
    const double bottom = verticalOffset() + event->rect().bottom() + 1;
    // Entries are sorted by top: start at the first one that reaches into the dirty band.
    auto first = std::lower_bound(layout_.entries.begin(), layout_.entries.end(), top,
                                  [](const Entry& e, double y) { return e.top + e.height <= y; });
    for (auto entry = first; entry != layout_.entries.end() && entry->top < bottom; ++entry) {
        const QRectF rect = entryArea(*entry);
        switch (entry->kind) {
        case EntryKind::noMatches:
            painter.setFont(systemFont(14, QFont::Normal));
            painter.setPen(p.muted);
            painter.drawText(rect, Qt::AlignCenter, QStringLiteral("No matching cues"));
            break;
        case EntryKind::header:
            paintHeader(painter, *entry, rect);
            break;
        case EntryKind::groupBar:
            paintGroupBar(painter, *entry, rect);
            break;
        case EntryKind::row:
            paintRow(painter, *entry, rect);
            break;
        case EntryKind::endZone:
            // The end zone is blank space after a section and shows something just while a drop
            // would land there.
            if (endZoneShowsMarker(insertion_, *entry->id)) {
                drawMarker(painter, p, rect, QStringLiteral("Insert at end of section"), true);
            }
            break;
        }
    }
}

void RunOfShowList::paintEmptyState(QPainter& painter) const {
    const auto p = treePalette(this);
    const QRectF area = viewport()->rect();
    painter.setPen(p.muted);
    painter.setFont(systemFont(26, QFont::Black, Width::condensed));
    painter.drawText(QRectF(0, area.center().y() - 60, area.width(), 40), Qt::AlignCenter,
                     QStringLiteral("NOTHING IN THE RUN OF SHOW YET"));
    painter.setFont(systemFont(14, QFont::Normal));
    painter.drawText(QRectF(0, area.center().y() - 8, area.width(), 30), Qt::AlignCenter,
                     QStringLiteral("Drop videos, slides, images, or sound files here \u2014 or use Add."));
    // With no rows to place a marker between, any insertion point shows as one marker across the
    // top of the view.
    if (insertion_) {
        drawMarker(painter, p, QRectF(0, 0, area.width(), 18), QStringLiteral("Add to the run of show"), true);
    }
}

void RunOfShowList::paintHeader(QPainter& painter, const Entry& entry, const QRectF& rect) const {
    const auto p = treePalette(this);
    // The entry stores an index into the indexed show's sections, so it must be used with
    // indexedShow_ and not with the model's show, which may already be newer.
    const auto& section = indexedShow_->sections[entry.section];
    // During a search collapsed sections are drawn open. collapsed_ itself is left alone, so they
    // close again when the search ends.
    const bool collapsed = !layout_.searching && collapsed_.contains(section.id);
    const QRectF content(rect.left() + 20, rect.top() + 16, rect.width() - 40, 24);
    const QRectF chevron(content.left(), content.center().y() - 9, 18, 18);
    Icon::paint(painter, collapsed ? Icon::Kind::chevronRight : Icon::Kind::chevronDown, chevron, 11,
                layout_.canCollapse ? p.muted : withOpacity(p.muted, 0.4));
    const QString plan = schedule(section);
    HeaderSpans spans;
    // While the section is renamed its title is not drawn, because the field stands in its place.
    // The planned times and the rule are still painted, from the spans that leave room for the
    // field.
    if (!model_.isRenaming(section.id)) {
        const QFont titleFont = capsFont(15);
        const SectionHeading heading = sectionHeading(titleBeginning(section.title).toUpper(), QFontMetricsF(titleFont),
                                                      plan, QFontMetricsF(planFont()), headerTitleLeft(rect),
                                                      headerContentRight(rect));
        spans = heading.spans;
        const bool current = currentSection(index_, engineState()) == entry.section;
        painter.setFont(titleFont);
        painter.setPen(current ? p.text : p.bright);
        painter.drawText(QRectF(spans.title.left, content.top(), spans.title.width, content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, heading.title);
    } else {
        spans = renamingSpans(rect, plan);
    }
    if (!plan.isEmpty()) {
        painter.setFont(planFont());
        painter.setPen(p.muted);
        painter.drawText(QRectF(spans.plan.left, content.top(), spans.plan.width, content.height()),
                         Qt::AlignRight | Qt::AlignVCenter, plan);
    }
    // The rule fills what the title and the times leave over, and is dropped when nothing is left.
    if (spans.rule.width > 0) {
        painter.fillRect(QRectF(spans.rule.left, content.center().y(), spans.rule.width, 1), withOpacity(p.ink, 0.1));
    }
    if (headerShowsMarker(insertion_, section, collapsed)) {
        drawMarker(painter, p, rect, QStringLiteral("Insert here"), false);
    }
}

void RunOfShowList::paintGroupBar(QPainter& painter, const Entry& entry, const QRectF& rect) const {
    const auto p = treePalette(this);
    // The entry carries the group's id alone, so the group is looked up at each paint. If it is
    // not found, the bar keeps its background and nothing else is drawn.
    const auto* group = [&]() -> const QRVNLiveModel::CueGroup* {
        if (indexedShow_->cueGroups) {
            for (const auto& g : *indexedShow_->cueGroups) {
                if (g.id == *entry.id) {
                    return &g;
                }
            }
        }
        return nullptr;
    }();
    painter.fillRect(rect, p.raised);
    painter.fillRect(QRectF(rect.left(), rect.top(), 2, rect.height()), withOpacity(p.hl, 0.7));
    if (!group) {
        return;
    }
    const bool locked = model_.isLocked();
    double x = rect.left() + 30;
    Glyphs::paint(painter, Glyphs::Glyph::stack, QRectF(x, rect.top(), 16, rect.height()), 14, p.bright);
    x += 16 + 10;
    if (!model_.isRenaming(group->id)) {
        const QFont font = systemFont(13, QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(p.bright);
        const QString name = titleBeginning(group->name);
        const double width = QFontMetricsF(font).horizontalAdvance(name) + 1;
        painter.drawText(QRectF(x, rect.top(), width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        x += width + 10;
    } else {
        // Keeps the cue count clear of the rename field, which syncRenameField() makes at most 260
        // wide at this same position.
        x += 260 + 10;
    }
    const QFont mono = systemFont(11, QFont::Medium, Width::standard, Design::monospaced);
    painter.setFont(mono);
    painter.setPen(p.muted);
    painter.drawText(QRectF(x, rect.top(), 80, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("%1 cues").arg(group->cueIDs.size()));
    // The controls are placed from the right edge inwards. hitTest() follows the same steps with
    // its own numbers, so a change of a size or gap here must be repeated there.
    double right = rect.right() - 20;
    if (!locked) {
        Glyphs::paint(painter, Glyphs::Glyph::ellipsis, QRectF(right - 24, rect.center().y() - 12, 24, 24), 16, p.bright);
        right -= 24 + 10;
    }
    // A repeating group shows its label in a locked show too, since the operator needs to know it.
    // When repeat is off, the locked bar shows nothing, as the label would be just an offer to
    // switch it on.
    if (group->repeats || !locked) {
        const QColor colour = group->repeats ? p.hl : p.muted;
        const QString label = group->repeats ? QStringLiteral("Repeating") : QStringLiteral("Repeat");
        const QFont font = systemFont(12, QFont::Medium);
        // The extra 20 covers the 18 points before the text, in which the glyph stands, and 2 to
        // spare. A label 40 wide gives 60, of which 42 remain for the text.
        const double width = QFontMetricsF(font).horizontalAdvance(label) + 20;
        painter.save();
        if (locked) {
            painter.setOpacity(0.5); // shown but disabled in Show Mode
        }
        Glyphs::paint(painter, Glyphs::Glyph::repeat, QRectF(right - width, rect.top(), 14, rect.height()), 12, colour);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(right - width + 18, rect.top(), width - 18, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         label);
        painter.restore();
    }
}

void RunOfShowList::paintRow(QPainter& painter, const Entry& entry, const QRectF& rect) const {
    const auto p = treePalette(this);
    const auto* cue = indexedShow_->cue(*entry.id);
    if (!cue) {
        return;
    }
    // May be null for a cue the index does not know. The number is then left blank and the link
    // button is decided without a predecessor.
    const auto* facts = index_.facts(cue->id);
    const auto found = rowStates_.find(cue->id);
    const RowState state = found != rowStates_.end() ? found->second : RowState();
    // The model's selected cue is one row; a range made with Shift lives in selection_. A row in
    // either is drawn as selected.
    const bool selected = model_.selectedCueID() == cue->id || selection_.cueIDs.contains(cue->id);
    const bool locked = model_.isLocked();
    const bool idle = state.look == RowLook::idle;
    painter.save();
    // Dims a disabled cue's whole row. It applies up to the restore() near the end, and the
    // insertion marker is drawn after that, so the marker keeps its full strength on a disabled
    // row.
    painter.setOpacity(cue->isEnabled ? 1.0 : 0.45);
    painter.fillRect(rect, rowBackground(p, state, selected));
    if (selected) {
        // Half a point inwards puts the 1 point pen on whole pixels and inside the row, so the
        // frame is not cut off by the neighbouring rows.
        painter.setPen(QPen(withOpacity(p.bright, 0.8), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.fillRect(QRectF(rect.left(), rect.top(), 5, rect.height()), barColor(p, state));

    // Link gutter, 5 points in.
    const auto marks = gutter(entry.link, entry.follow, engineState() && engineState()->isHeld);
    {
        const QColor line = withOpacity(p.bright, 0.85);
        const double gx = rect.left() + 5 + 6;
        const double mid = rect.center().y();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap));
        // The vertical line is drawn in two halves, each reaching the row's edge, so the halves of
        // neighbouring linked rows meet and look like one line.
        if (marks.topToMiddle) {
            painter.drawLine(QPointF(gx, rect.top()), QPointF(gx, mid));
        }
        if (marks.middleToBottom) {
            painter.drawLine(QPointF(gx, mid), QPointF(gx, rect.bottom()));
        }
        if (marks.tick) {
            painter.drawLine(QPointF(gx, mid), QPointF(gx + 9, mid));
        }
        painter.setPen(Qt::NoPen);
        if (marks.mark == GutterMarks::Mark::arrow) {
            painter.setBrush(marks.warnArrow ? p.warn : line);
            const QPointF tip[] = {{gx + 7, mid - 3.5}, {gx + 12, mid}, {gx + 7, mid + 3.5}};
            painter.drawPolygon(tip, 3);
        } else if (marks.mark == GutterMarks::Mark::dot) {
            painter.setBrush(line);
            painter.drawEllipse(QPointF(gx, mid), 3, 3);
        }
        painter.restore();
    }

    const auto cells = rowCells(rect, cue->id);
    if (!cells.slides.isEmpty()) {
        painter.setPen(QPen(withOpacity(p.ink, 0.3), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cells.slides.adjusted(0.5, 0.5, -0.5, -0.5));
        Icon::paint(painter, Icon::Kind::slides, QRectF(cells.slides.left() + 6, cells.slides.top(), 14, 24), 11, p.bright);
        painter.setFont(capsFont(10));
        painter.setPen(p.bright);
        painter.drawText(cells.slides.adjusted(24, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SLIDES"));
    }
    if (!locked) {
        Icon::paint(painter, Icon::Kind::grip, cells.grip, 12, p.muted);
    }
    painter.setFont(systemFont(14, QFont::Medium, Width::standard, Design::monospaced));
    painter.setPen(p.text);
    // The number moves 20 to the right while the grip is shown and starts at the cell's edge when
    // the show is locked.
    painter.drawText(QRectF(cells.number.left() + (locked ? 0 : 20), rect.top(), 34, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, facts ? QString::number(facts->number) : QString());
    Icon::paint(painter, Icon::forCue(cue->kind.kind()), cells.kindIcon, 18, idle ? p.muted : p.text);
    if (!locked && showsLinkButton(entry.follow, facts ? facts->predecessor : nullptr)) {
        const bool linked = entry.follow == Follow::withPrevious;
        if (linked) {
            painter.fillRect(cells.link, withOpacity(p.hl, 0.14));
        }
        Glyphs::paint(painter, Glyphs::Glyph::link, cells.link, 15, linked ? p.hl : p.muted);
    }
    // The name is left out during a rename, because the rename field has a transparent background
    // and the text would show through it.
    if (!model_.isRenaming(cue->id)) {
        const QFont font = systemFont(20, QFont::Black, Width::condensed);
        painter.setFont(font);
        painter.setPen(idle ? p.bright : p.text);
        // The text is shortened by upper() before it is elided, so an extremely long name is not
        // measured in full at each paint.
        painter.drawText(cells.name, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(upper(cue->name), Qt::ElideRight, cells.name.width()));
    }
    {
        const QFont font = systemFont(13, QFont::Normal);
        painter.setFont(font);
        painter.setPen(p.bright);
        painter.drawText(cells.description, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(titleBeginning(model_.describe(*cue)), Qt::ElideRight,
                                                        cells.description.width()));
    }
    painter.setFont(systemFont(13, QFont::Medium, Width::standard, Design::monospaced));
    painter.setPen(p.muted);
    painter.drawText(cells.length, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(model_.length(*cue)));
    const auto lines = chip(p, state.look, entry.follow, cue->isEnabled, state.isNext);
    // Each status line is 16 high, so 8 per line centres the block: two lines start 16 above the
    // middle of the cell, one line starts 8 above it.
    double lineTop = cells.status.center().y() - lines.size() * 8.0;
    for (const auto& line : lines) {
        painter.setFont(capsFont(line.size));
        painter.setPen(line.color);
        painter.drawText(QRectF(cells.status.left(), lineTop, cells.status.width(), 16), Qt::AlignRight | Qt::AlignVCenter,
                         line.text.toUpper());
        lineTop += 16;
    }
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), withOpacity(p.ink, 0.06));
    // Progress is a fraction of the row's width: 0.25 in a row 800 wide gives a bar of 200. It is
    // painted after the dividing line, which it covers.
    if (state.progress) {
        painter.fillRect(QRectF(rect.left(), rect.bottom() - 2, rect.width() * *state.progress, 2), withOpacity(p.hl, 0.8));
    }
    painter.restore();
    if (rowShowsMarker(insertion_, cue->id)) {
        drawMarker(painter, p, rect, QStringLiteral("Insert here"), true);
    }
}

// MARK: help

QString RunOfShowList::helpAt(QPointF point) const {
    // Works from the same hit test as the mouse, so a tip appears exactly where a press would act.
    // An empty result means no tip, and viewportEvent() then hides one that is still open.
    const Hit hit = hitTest(point);
    if (!hit.entry || !hit.entry->id) {
        return {};
    }
    switch (hit.entry->kind) {
    case EntryKind::row: {
        if (!hit.cell) {
            return {};
        }
        const auto* facts = index_.facts(*hit.entry->id);
        switch (*hit.cell) {
        case Cell::number:
            return model_.isLocked() ? QString() : QStringLiteral("Drag to move this cue and its linked cues");
        case Cell::link:
            return QString::fromStdString(linkAction(hit.entry->follow, facts ? facts->predecessor : nullptr));
        case Cell::slides:
            return QStringLiteral("Open this deck in the slide view");
        case Cell::description:
            return QStringLiteral("Right-click to edit this description");
        default:
            return {};
        }
    }
    case EntryKind::header:
        if (!hit.chevron) {
            return {};
        }
        // Tells why the chevron does nothing: a press on it is ignored while canCollapse is false.
        if (!layout_.canCollapse) {
            return QStringLiteral("Matching cues stay visible while searching");
        }
        return collapsed_.contains(*hit.entry->id) ? QStringLiteral("Show this section's cues")
                                                   : QStringLiteral("Hide this section's cues");
    case EntryKind::groupBar:
        if (hit.ellipsis) {
            return QStringLiteral("Group settings");
        }
        if (hit.repeatButton) {
            return QStringLiteral("Play this group again after its last cue. GO moves on to the next cue outside the group.");
        }
        return {};
    default:
        return {};
    }
}

bool RunOfShowList::viewportEvent(QEvent* event) {
    // Tooltip events carry positions in viewport coordinates, which is what hitTest() expects.
    // Returning true ends the handling here, so the base class does not look for a tooltip of its
    // own.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// MARK: accessibility

std::string RunOfShowList::rowAccessibleLabel(const UUID& cueID) const {
    // Looks in the indexed show, the one the index and the entries were made from, so number and
    // name belong together. An unknown cue gives empty parts.
    const auto* cue = indexedShow_ ? indexedShow_->cue(cueID) : nullptr;
    const auto* facts = index_.facts(cueID);
    return accessibilityLabel(facts ? std::to_string(facts->number) : std::string(), cue ? cue->name : std::string());
}

std::string RunOfShowList::rowAccessibleStatus(const UUID& cueID) const {
    const auto* cue = indexedShow_ ? indexedShow_->cue(cueID) : nullptr;
    if (!cue) {
        return {};
    }
    const auto found = rowStates_.find(cueID);
    return accessibilityStatus(model_.describe(*cue), cue->isEnabled,
                               found != rowStates_.end() ? found->second : RowState(), model_.length(*cue));
}

bool RunOfShowList::isRowSelected(const UUID& cueID) const {
    return model_.selectedCueID() == cueID || selection_.cueIDs.contains(cueID);
}

bool RunOfShowList::isRenamingRow(const UUID& cueID) const { return model_.isRenaming(cueID); }

void RunOfShowList::selectRow(const UUID& cueID) {
    // An accessibility action brings no mouse event, so the Shift key is read from the
    // application's current keyboard state to allow extending a range.
    select(cueID, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
}

void RunOfShowList::armRow(const UUID& cueID) { model_.armCue(cueID); }

bool RunOfShowList::isShowLocked() const { return model_.isLocked(); }

// The label states what a press would do for a section, and the current state for a repeat button.
// An unknown id, or no show, gives an empty text.
QString RunOfShowList::controlLabel(EntryKind kind, const UUID& id, bool menu) const {
    if (!indexedShow_) {
        return {};
    }
    if (kind == EntryKind::header) {
        for (const auto& section : indexedShow_->sections) {
            if (section.id == id) {
                const bool collapsed = !layout_.searching && collapsed_.contains(id);
                return (collapsed ? QStringLiteral("Show") : QStringLiteral("Hide")) + QStringLiteral(" cues in ") +
                       titleBeginning(section.title);
            }
        }
        return {};
    }
    if (menu) {
        return QStringLiteral("Group settings");
    }
    for (const auto& group : indexedShow_->cueGroups.value_or(std::vector<QRVNLiveModel::CueGroup>{})) {
        if (group.id == id) {
            return group.repeats ? QStringLiteral("Repeating") : QStringLiteral("Repeat");
        }
    }
    return {};
}

// Collapsing alters the view and not the show, so it remains possible while the show is locked.
// The group controls edit the show and need it unlocked.
bool RunOfShowList::controlEnabled(EntryKind kind, const UUID&) const {
    return kind == EntryKind::header ? layout_.canCollapse : !model_.isLocked();
}

void RunOfShowList::pressControl(EntryKind kind, const UUID& id, bool menu) {
    // Assistive technology can press a control it was told is disabled, so the state is checked
    // here and not left to the caller.
    if (!controlEnabled(kind, id)) {
        return;
    }
    if (kind == EntryKind::header) {
        toggle(id);
    } else if (menu) {
        const QRect bar = entryRect(EntryKind::groupBar, id);
        openMenuFor(EntryKind::groupBar, id, viewport()->mapToGlobal(QPoint(bar.right() - 30, bar.bottom())));
    } else {
        updateGroup(id, [](QRVNLiveModel::CueGroup& g) { g.repeats = !g.repeats; });
    }
}

// MARK: pointer

RunOfShowList::Hit RunOfShowList::hitTest(QPointF point) const {
    // Finds the entry under a point in viewport coordinates and the part of it that was hit. The
    // returned entry points into layout_ and is valid until the next relayout(), so an id needed
    // after a change of the show or the layout has to be copied first.
    Hit hit;
    const Entry* entry = layout_.entryAt(point.y() + verticalOffset());
    if (!entry) {
        return hit;
    }
    hit.entry = entry;
    const QRectF rect = entryArea(*entry);
    hit.inEntry = point - rect.topLeft();
    if (entry->kind == EntryKind::row) {
        const auto cells = rowCells(rect, *entry->id);
        // Cells are tested in this order and the first that contains the point wins. A point in a
        // gap between cells leaves hit.cell empty, and mousePressEvent() ignores it.
        const std::pair<QRectF, Cell> order[] = {{cells.number, Cell::number}, {cells.link, Cell::link},
                                                 {cells.slides, Cell::slides},
                                                 {cells.kindIcon, Cell::kind}, {cells.name, Cell::name},
                                                 {cells.description, Cell::description}, {cells.length, Cell::length},
                                                 {cells.status, Cell::status}};
        for (const auto& [area, cell] : order) {
            if (area.contains(point)) {
                hit.cell = cell;
                break;
            }
        }
    } else if (entry->kind == EntryKind::header) {
        // The same square that paintHeader() fills: its content starts 16 down and is 24 high, so
        // its middle is at 28, and half the 18 point chevron above that is 19.
        hit.chevron = QRectF(rect.left() + 20, rect.top() + 19, 18, 18).contains(point);
        hit.title = !hit.chevron && point.x() > rect.left() + 48 && point.x() < rect.left() + 420;
    } else if (entry->kind == EntryKind::groupBar) {
        const bool locked = model_.isLocked();
        double right = rect.right() - 20;
        if (!locked) {
            hit.ellipsis = QRectF(right - 24, rect.top(), 24, rect.height()).contains(point);
            // 24 for the settings glyph and 10 of gap, as in paintGroupBar(). In an unlocked bar
            // 800 wide the glyph covers 756 to 780 and the repeat button 636 to 746. The button's
            // area is a fixed 110 wide whatever its label measures.
            right -= 34;
        }
        hit.repeatButton = !hit.ellipsis && !locked && QRectF(right - 110, rect.top(), 110, rect.height()).contains(point);
    }
    return hit;
}

void RunOfShowList::select(const UUID& cueID, bool extending) {
    // A rename of some other entry is finished before the selection moves. A press on the cue
    // being renamed leaves its rename open.
    if (!model_.isRenaming(cueID)) {
        model_.finishRename();
    }
    if (const auto* s = show()) {
        // Comes before the model is told, because the model's signal runs followSelection() on
        // this same object, which should then already hold the new range.
        selection_.select(cueID, extending, *s);
    }
    model_.setSelectedCueID(cueID);
    // Extending a range can change which rows are highlighted in ways the model's single selected
    // cue does not show, so the repaint is requested here as well.
    viewport()->update();
}

void RunOfShowList::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    pendingDrag_.reset();
    if (event->button() != Qt::LeftButton) {
        return; // a right click reaches the context menu without selecting
    }
    const Hit hit = hitTest(event->position());
    if (!hit.entry) {
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (hit.entry->kind) {
    case EntryKind::row: {
        // Copied because the calls below can lead to a relayout, after which the entry behind hit
        // is gone.
        const UUID cueID = *hit.entry->id;
        if (hit.cell == Cell::link) {
            // The link and slides cells act as buttons: they return before the selection is
            // touched and prepare no drag.
            model_.toggleStartTogether(cueID);
            return;
        }
        if (hit.cell == Cell::slides) {
            if (actions_.openInSlides) {
                actions_.openInSlides(cueID);
            }
            return;
        }
        if (!hit.cell) {
            return;
        }
        {
            // Keeps the selection signal from scrolling for this press. The list must stand still
            // here, as the press position and the row's rectangle recorded below are in viewport
            // coordinates.
            const QScopedValueRollback pointer(revealsSelection_, false);
            select(cueID, shift);
        }
        const bool fromNumber = hit.cell == Cell::number;
        // The number cell always offers its drag (a drop is refused in Show Mode); the other
        // cells only while the show can be edited and no import runs.
        if (fromNumber || (!model_.isLocked() && !model_.isImporting())) {
            // Nothing is dragged yet. mouseMoveEvent() starts the drag once the pointer has moved
            // far enough, and a release or another press clears this.
            pendingDrag_ = PendingDrag{cueID, event->position(), entryArea(*hit.entry), fromNumber};
        }
        return;
    }
    case EntryKind::header:
        if (hit.chevron && layout_.canCollapse) {
            toggle(*hit.entry->id);
        }
        return;
    case EntryKind::groupBar:
        if (hit.repeatButton) {
            updateGroup(*hit.entry->id, [](QRVNLiveModel::CueGroup& g) { g.repeats = !g.repeats; });
        } else if (hit.ellipsis) {
            openMenuFor(EntryKind::groupBar, *hit.entry->id, event->globalPosition().toPoint());
        }
        return;
    default:
        return;
    }
}

void RunOfShowList::mouseMoveEvent(QMouseEvent* event) {
    if (!pendingDrag_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPointF delta = event->position() - pendingDrag_->start;
    // The distance is measured in a straight line: 3 across and 2 down is about 3.6 and still a
    // click, while 3 and 3 is about 4.2 and starts the drag.
    if (std::hypot(delta.x(), delta.y()) < dragThreshold) {
        return;
    }
    // Copied first, since the member is cleared before startCueDrag() enters the drag's event
    // loop. Events that arrive during the drag then find no pending one.
    const PendingDrag drag = *pendingDrag_;
    pendingDrag_.reset(); // one drag per press
    startCueDrag(drag.cueID, drag.rowRect);
}

void RunOfShowList::mouseReleaseEvent(QMouseEvent*) { pendingDrag_.reset(); }

void RunOfShowList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const Hit hit = hitTest(event->position());
    if (!hit.entry) {
        return;
    }
    if (hit.entry->kind == EntryKind::row && hit.cell && hit.cell != Cell::link && hit.cell != Cell::slides) {
        // The second press selects again, then arms.
        const QScopedValueRollback pointer(revealsSelection_, false);
        select(*hit.entry->id, event->modifiers().testFlag(Qt::ShiftModifier));
        model_.armCue(*hit.entry->id);
    } else if (hit.entry->kind == EntryKind::row && hit.cell == Cell::link) {
        // Qt reports the second of two quick presses as a double click and not as a press. The
        // toggle has to be repeated here, or the second click on the link button would be lost.
        model_.toggleStartTogether(*hit.entry->id);
    } else if (hit.entry->kind == EntryKind::header && hit.title) {
        perform(Action::renameSection, *hit.entry->id);
    } else if (hit.entry->kind == EntryKind::header && hit.chevron && layout_.canCollapse) {
        // As with the link button, the second quick press arrives here, so collapsing and
        // reopening in rapid succession needs this branch.
        toggle(*hit.entry->id);
    }
}

void RunOfShowList::startCueDrag(const UUID& cueID, const QRectF& rowRect) {
    const auto* s = show();
    const auto* cue = s ? s->cue(cueID) : nullptr;
    if (!cue) {
        return;
    }
    // Copied because the cue belongs to the model's show, which can be replaced while the drag
    // runs; the pointer must not be relied on afterwards.
    const std::string name = cue->name;
    model_.setStatus("Moving " + name + " \u2014 drop at an insertion line");
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(cueMimeType), QByteArray::fromStdString(cueID.string()));
    QDrag drag(this);
    // The drag takes ownership of the mime data. The payload is the cue's id as text under the
    // list's own type, which dropEvent() prefers to plain text.
    drag.setMimeData(data);
    // A small card with the cue's name: 150 to 320 points wide, 40 high.
    const int width = std::clamp(static_cast<int>(rowRect.width()), 150, 320);
    const qreal scale = devicePixelRatioF();
    // The picture is made in device pixels: at a scale of 2, a card 320 by 40 points becomes 640
    // by 80. With the ratio set on it, the drawing below can go on using points.
    QPixmap picture(QSize(width, 40) * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the picture before the
        // picture is handed to the drag.
        const auto p = treePalette(this);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(p.raised);
        painter.drawRoundedRect(QRectF(0, 0, width, 40), 4, 4);
        painter.setPen(p.text);
        painter.setFont(systemFont(14, QFont::Medium));
        painter.drawText(QRectF(12, 10, width - 24, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         titleBeginning(name));
    }
    drag.setPixmap(picture);
    const Qt::DropAction result = startDrag_(drag);
    // Ignore is the result when the drag was cancelled or no target took it. The status set at the
    // start would otherwise go on saying that the cue is being moved.
    if (result == Qt::IgnoreAction) {
        model_.setStatus("Move canceled");
    }
}

void RunOfShowList::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers().testFlag(Qt::ShiftModifier));
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // The key is accepted even when nothing is selected, so it does not travel on to the
        // window.
        if (const auto selected = model_.selectedCueID()) {
            model_.edit(QRVNLiveModel::ShowEdit::deleteCue(*selected));
        }
        event->accept();
        return;
    }
    if (menuKey) {
        if (const auto selected = model_.selectedCueID()) {
            const QRect row = entryRect(EntryKind::row, *selected);
            // A selected cue in a collapsed section, or one hidden by the search, has no row to
            // anchor the menu to, and then no menu opens.
            if (!row.isEmpty()) {
                openMenuFor(EntryKind::row, *selected, viewport()->mapToGlobal(row.center()));
            }
        }
        event->accept();
        return;
    }
    // Space, Return and the arrows belong to the window's operator keys.
    event->ignore();
}

// MARK: menus

void RunOfShowList::contextMenuEvent(QContextMenuEvent* event) {
    const Hit hit = hitTest(event->pos());
    if (!hit.entry || !hit.entry->id) {
        return;
    }
    // The description cell has a short menu of its own. Elsewhere in the entry openMenuFor()
    // builds the full one. Both act on the entry under the pointer and leave the selection as it
    // is.
    if (hit.entry->kind == EntryKind::row && hit.cell == Cell::description) {
        if (const auto* s = show(); s && s->cue(*hit.entry->id)) {
            auto* menu = buildMenu(descriptionMenu(*s->cue(*hit.entry->id), model_.isLocked()), *hit.entry->id);
            menu->popup(event->globalPos());
        }
        return;
    }
    openMenuFor(hit.entry->kind, *hit.entry->id, event->globalPos());
}

// Builds the menu that fits the kind of entry and shows it. popup() returns at once and the menu
// deletes itself when it closes, so the returned pointer is valid only while it is open. Null
// means there was nothing to show.
QMenu* RunOfShowList::openMenuFor(EntryKind kind, const UUID& id, QPoint globalPosition) {
    const auto* s = show();
    if (!s) {
        return nullptr;
    }
    std::vector<MenuItem> items;
    const bool locked = model_.isLocked();
    if (kind == EntryKind::row) {
        const auto* cue = s->cue(id);
        const auto* facts = index_.facts(id);
        if (!cue || !facts) {
            return nullptr;
        }
        // The input borrows pointers to the show, the cue and the selection, which is fine because
        // rowMenu() is done with them before anything can change. The follow value comes from the
        // index and not directly from the cue.
        RowMenuInput input;
        input.show = s;
        input.cue = cue;
        input.follow = facts->follow;
        input.locked = locked;
        input.selection = &selection_;
        input.canMoveUp = model_.canMoveRundownCue(id, QRVNLiveModel::CueMoveDirection::up);
        input.canMoveDown = model_.canMoveRundownCue(id, QRVNLiveModel::CueMoveDirection::down);
        items = rowMenu(input);
    } else if (kind == EntryKind::header) {
        items = sectionMenu(locked);
    } else if (kind == EntryKind::groupBar) {
        if (!s->cueGroups) {
            return nullptr;
        }
        for (const auto& group : *s->cueGroups) {
            if (group.id == id) {
                items = groupMenu(group, locked);
            }
        }
    }
    // Also the way out for entry kinds that have no menu and for a group id that no longer exists.
    if (items.empty()) {
        return nullptr;
    }
    auto* menu = buildMenu(items, id);
    menu->popup(globalPosition);
    return menu;
}

QMenu* RunOfShowList::buildMenu(const std::vector<MenuItem>& items, const UUID& id) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    // Held in a std::function so that it can call itself for submenus, which a plain lambda cannot
    // do by name.
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* into, const std::vector<MenuItem>& list) {
        for (const auto& item : list) {
            if (item.separator) {
                into->addSeparator();
                continue;
            }
            // An item without an action is treated as a submenu even if its list is empty, so it
            // appears as a heading with nothing to choose.
            if (!item.submenu.empty() || item.action == Action::none) {
                // Texts made from section and cue names show every "&" as typed.
                auto* sub = addPlainMenu(*into, item.text);
                sub->setToolTipsVisible(true);
                fill(sub, item.submenu);
                continue;
            }
            auto* action = into->addAction(plainMenuText(item.text));
            action->setEnabled(item.enabled);
            action->setCheckable(item.checkable);
            action->setChecked(item.checked);
            action->setToolTip(item.tooltip);
            const auto what = item.action;
            const auto target = item.target;
            // What the handler needs is captured by value, because the list of items is gone by
            // the time the user picks an entry from the open menu.
            connect(action, &QAction::triggered, this, [this, what, id, target] { perform(what, id, target); });
        }
    };
    fill(menu, items);
    return menu;
}

// Changes a copy of the group and sends the whole group as one edit. When the show has no groups
// or none with this id, nothing is sent.
void RunOfShowList::updateGroup(const UUID& groupID, const std::function<void(QRVNLiveModel::CueGroup&)>& change) {
    const auto* s = show();
    if (!s || !s->cueGroups) {
        return;
    }
    for (const auto& group : *s->cueGroups) {
        if (group.id == groupID) {
            auto copy = group;
            change(copy);
            model_.edit(QRVNLiveModel::ShowEdit::updateCueGroup(std::move(copy)));
            // Leaves the loop right after the edit, since the edit can replace the show whose
            // groups are being walked.
            return;
        }
    }
}

void RunOfShowList::beginCueRename(const UUID& cueID) {
    const auto* s = show();
    const auto* cue = s ? s->cue(cueID) : nullptr;
    if (!cue) {
        return;
    }
    // The rename's callback uses the model and the id and not this list, so it can still run if
    // the list has been destroyed by the time the rename ends. The cue is looked up again by its
    // id at that moment.
    AppModel* model = &model_;
    model_.beginRename(cueID, cue->name, [model, cueID](const std::string& name) {
        model->updateStoredCue(cueID, [&](QRVNLiveModel::Cue& c) { c.name = name; });
    });
}

void RunOfShowList::perform(Action action, const UUID& id, const std::optional<UUID>& target) {
    using QRVNLiveModel::ShowEdit;
    // For the callbacks handed to beginRename() below. They run later and capture this pointer by
    // value instead of the list.
    AppModel* model = &model_;
    // One place carries out the menu commands. Depending on the action, id names a cue, a section
    // or a group; target is used by moveToSection alone. The show pointer may be null, so the
    // branches that read from it test it first.
    const auto* s = show();
    switch (action) {
    case Action::none:
        return;
    case Action::fireNow:
        model_.perform(QRVNLiveModel::EngineCommand::fire(id));
        return;
    case Action::armAsNext:
        model_.armCue(id);
        return;
    case Action::editSlides:
        if (const auto* cue = s ? s->cue(id) : nullptr) {
            // get() yields the slides data just for a cue of that kind, so the command has no
            // effect on other cues. The editor opens at slide index 0.
            if (const auto* slides = cue->kind.get<QRVNLiveModel::CueKind::Case::slides>(); slides && actions_.openSlideEditor) {
                actions_.openSlideEditor(slides->deckID, 0);
            }
        }
        return;
    case Action::rename:
        beginCueRename(id);
        return;
    case Action::editDescription:
        openDescriptionEditor(id);
        return;
    case Action::resetDescription:
        model_.updateStoredCue(id, [](QRVNLiveModel::Cue& c) { c.descriptionOverride.reset(); });
        return;
    case Action::editSettings:
        if (model_.isLocked()) {
            return;
        }
        // An open rename and a pending edit are completed before the selection moves, while the
        // old cue is still the selected one. After that the inspector is switched to its main tab
        // and shown.
        model_.finishRename();
        model_.runPendingEdit();
        model_.setSelectedCueID(id);
        model_.setInspectorTab(InspectorTab::main);
        model_.setShowInspector(true);
        return;
    case Action::groupSelected:
        openGroupDialog(id);
        return;
    case Action::toggleLink:
        model_.toggleStartTogether(id);
        return;
    case Action::duplicate:
        if (const auto* cue = s ? s->cue(id) : nullptr) {
            auto copy = *cue;
            // The copy needs an id of its own: cues are found by id throughout, and the index can
            // hold just one cue for each.
            copy.id = UUID::random();
            copy.name += " copy";
            model_.edit(ShowEdit::insertCue(std::move(copy), std::nullopt, id));
        }
        return;
    case Action::startsOnGo:
    case Action::startsWithPrevious:
    case Action::startsAfterPrevious: {
        const Follow follow = action == Action::startsOnGo           ? Follow::manual
                              : action == Action::startsWithPrevious ? Follow::withPrevious
                                                                     : Follow::afterPrevious;
        model_.updateStoredCue(id, [follow](QRVNLiveModel::Cue& c) { c.follow = follow; });
        return;
    }
    case Action::toggleEnabled:
        model_.updateStoredCue(id, [](QRVNLiveModel::Cue& c) { c.isEnabled = !c.isEnabled; });
        return;
    case Action::moveUp:
        model_.moveRundownCue(id, QRVNLiveModel::CueMoveDirection::up);
        return;
    case Action::moveDown:
        model_.moveRundownCue(id, QRVNLiveModel::CueMoveDirection::down);
        return;
    case Action::moveToSection:
        if (target) {
            model_.edit(ShowEdit::moveMomentToSection(id, *target, std::nullopt));
        }
        return;
    case Action::deleteCue:
        model_.edit(ShowEdit::deleteCue(id));
        return;
    case Action::renameSection: {
        if (!s) {
            return;
        }
        for (const auto& section : s->sections) {
            if (section.id == id) {
                model_.beginRename(id, section.title,
                                   [model, id](const std::string& title) { model->edit(ShowEdit::renameSection(id, title)); });
            }
        }
        return;
    }
    case Action::addSectionBelow: {
        // The new section goes after the chosen one: for a section at index 2 it is added at 3. An
        // id that is not found leaves index at 0, so the section is added at 1.
        std::int64_t index = 0;
        if (s) {
            for (std::size_t i = 0; i < s->sections.size(); ++i) {
                if (s->sections[i].id == id) {
                    index = static_cast<std::int64_t>(i);
                }
            }
        }
        model_.edit(ShowEdit::addSection(newSection(), index + 1));
        return;
    }
    case Action::deleteSection:
        model_.edit(ShowEdit::deleteSection(id));
        return;
    case Action::renameGroup: {
        if (!s || !s->cueGroups) {
            return;
        }
        for (const auto& group : *s->cueGroups) {
            if (group.id == id) {
                // Unlike the other renames, this callback goes through updateGroup() on the list,
                // so it holds a guarded pointer and does nothing if the list is gone when the
                // rename ends.
                QPointer<RunOfShowList> self(this);
                model_.beginRename(id, group.name, [self, id](const std::string& name) {
                    if (self) {
                        self->updateGroup(id, [&](QRVNLiveModel::CueGroup& g) { g.name = name; });
                    }
                });
            }
        }
        return;
    }
    case Action::switchRepeat:
        updateGroup(id, [](QRVNLiveModel::CueGroup& g) { g.repeats = !g.repeats; });
        return;
    case Action::ungroup:
        model_.edit(ShowEdit::removeCueGroup(id));
        return;
    }
}

RunOfShow::DescriptionEditor* RunOfShowList::descriptionEditor() const { return descriptionEditor_; }
QWidget* RunOfShowList::groupDialog() const { return groupDialog_; }

void RunOfShowList::openDescriptionEditor(const UUID& cueID) {
    // At most one editor is open. Finishing the old one first also stores what was typed in it.
    if (descriptionEditor_) {
        descriptionEditor_->finish();
    }
    auto* editor = new DescriptionEditor(model_, cueID, this);
    const QRect row = entryRect(EntryKind::row, cueID);
    // The editor opens below the row, 80 to the right of its left edge. A cue whose row is not
    // laid out gets the corner of the viewport instead.
    const QPoint anchor = viewport()->mapToGlobal(row.isEmpty() ? QPoint(0, 0) : row.bottomLeft() + QPoint(80, 0));
    editor->move(anchor);
    descriptionEditor_ = editor;
    editor->show();
    editor->field()->setFocus();
}

void RunOfShowList::openGroupDialog(const UUID& cueID) {
    if (groupDialog_) {
        groupDialog_->close();
    }
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Group selected cues"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Group selected cues"), dialog);
    auto* message = new QLabel(QStringLiteral("These cues will play in sequence. You can turn on Repeat for the group."), dialog);
    message->setWordWrap(true);
    auto* field = new QLineEdit(QStringLiteral("New group"), dialog);
    field->setObjectName(QStringLiteral("groupName"));
    field->setPlaceholderText(QStringLiteral("Group name"));
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Create group"), QDialogButtonBox::AcceptRole);
    column->addWidget(title);
    column->addWidget(message);
    column->addWidget(field);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    // The selection is copied when the dialog opens, so the group is made from the cues chosen at
    // that moment even if the selection changes before the name is confirmed.
    const std::set<UUID> chosen = selection_.cueIDs;
    AppModel* model = &model_;
    // The name field is a child of the dialog, and a dialog that deletes itself on close is
    // deleted later from the event loop, so the field can still be read here. With this as context
    // the connection ends with the list.
    connect(dialog, &QDialog::accepted, this, [model, field, chosen] {
        model->createCueGroup(field->text().toStdString(), chosen); // the name exactly as typed
    });
    Q_UNUSED(cueID);
    groupDialog_ = dialog;
    dialog->open();
}

// MARK: drops

std::optional<CueInsertionPoint> RunOfShowList::destinationAt(QPointF point) const {
    // Tells where a drop at this point would be inserted; an empty result means the place takes no
    // drops. dropAccepted() and the insertion marker both come from here, so what is shown is what
    // a drop would do.
    const auto* s = show();
    if (!s) {
        return std::nullopt;
    }
    if (showsEmptyState()) {
        return CueInsertionPoint{};
    }
    const Entry* entry = layout_.entryAt(point.y() + verticalOffset());
    if (!entry) {
        // Below the last entry the drop goes to the end of the list, which is why relayout() keeps
        // some free space there.
        return point.y() + verticalOffset() >= layout_.contentHeight ? endOfListDestination(s) : std::nullopt;
    }
    switch (entry->kind) {
    case EntryKind::row:
        // Passes the distance from the row's top, so the answer can depend on where inside the row
        // the pointer is.
        return rowDestination(s, *entry->id, point.y() + verticalOffset() - entry->top);
    case EntryKind::header:
        return headerDestination(s, s->sections[entry->section]);
    case EntryKind::endZone:
        return endZoneDestination(s, *entry->id);
    case EntryKind::groupBar:
    case EntryKind::noMatches:
        return std::nullopt;
    }
    return std::nullopt;
}

bool RunOfShowList::dropAccepted(const QMimeData* data, QPointF point) const {
    if (model_.isLocked() || model_.isImporting() || !data) {
        return false;
    }
    // Checks just which kinds of data are present. Plain text is let through here, and whether it
    // holds something usable is found out after the drop.
    const bool typed = data->hasUrls() || data->hasText() || data->hasFormat(QString::fromLatin1(cueMimeType));
    return typed && destinationAt(point).has_value();
}

void RunOfShowList::setInsertion(std::optional<CueInsertionPoint> insertion) {
    // Move events keep arriving during a drag, and many of them give the same place. Comparing
    // first means a repaint only when the marker moves or disappears.
    if (insertion_ != insertion) {
        insertion_ = std::move(insertion);
        viewport()->update();
    }
}

void RunOfShowList::dragEnterEvent(QDragEnterEvent* event) {
    // Accepted whatever the place, so the move events keep coming and each place can say no.
    event->accept();
    if (dropAccepted(event->mimeData(), event->position())) {
        setInsertion(destinationAt(event->position()));
    }
}

void RunOfShowList::dragMoveEvent(QDragMoveEvent* event) {
    if (!dropAccepted(event->mimeData(), event->position())) {
        event->ignore();
        return;
    }
    setInsertion(destinationAt(event->position()));
    // Files are copied into the show, whereas a cue is moved, and the reported action sets the
    // pointer's symbol to match.
    event->setDropAction(event->mimeData()->hasUrls() ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void RunOfShowList::dragLeaveEvent(QDragLeaveEvent* event) {
    setInsertion(std::nullopt);
    event->accept();
}

void RunOfShowList::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!dropAccepted(data, event->position())) {
        event->ignore();
        return;
    }
    const auto target = destinationAt(event->position());
    const auto* s = show();
    if (!target || !s) {
        event->ignore();
        return;
    }
    // The show's id is noted now, because the work runs on a later turn and another show could be
    // open by then.
    const UUID showID = s->id;
    setInsertion(std::nullopt);
    const QPointer<RunOfShowList> self(this);
    // Tested at the start of both delayed steps. It is false when the list has been destroyed,
    // when a different show or none is open, or when the show has been locked since the drop.
    auto stillCurrent = [self, showID]() {
        if (!self) {
            return false;
        }
        const auto& current = self->model_.currentShow();
        return current && current->id == showID && !self->model_.isLocked();
    };
    if (data->hasUrls()) {
        std::vector<std::filesystem::path> files;
        for (const QUrl& url : data->urls()) {
            // Links to other places are skipped. If no local file is left, the delayed step below
            // finds an empty list and says so in the status.
            if (url.isLocalFile()) {
                files.emplace_back(url.toLocalFile().toStdString());
            }
        }
        event->setDropAction(Qt::CopyAction);
        // The drop is accepted before any work is done, so the program the files came from does
        // not have to wait for the import. The mime data belongs to the event, so everything
        // needed later has been copied by now.
        event->accept();
        // The files are placed on the next turn, if the same show is still open for editing.
        QTimer::singleShot(0, this, [self, stillCurrent, files, target] {
            if (!stillCurrent()) {
                return;
            }
            if (files.empty()) {
                self->model_.setStatus("Those files couldn't be read. Try Import media.");
                return;
            }
            // dropAccepted() has already tested this, but another import can have started between
            // the drop and this turn.
            if (self->model_.isImporting()) {
                self->model_.setStatus("An import is already running. Drop the files again when it finishes.");
                return;
            }
            if (self->actions_.importFiles) {
                self->actions_.importFiles(files, true, target);
            }
        });
        return;
    }
    std::vector<std::string> payloads;
    bool cueDrag = false;
    if (data->hasFormat(QString::fromLatin1(cueMimeType))) {
        // The list's own type comes first and marks the payload as a dragged cue. Plain text is
        // read just when that type is absent.
        payloads.push_back(data->data(QString::fromLatin1(cueMimeType)).toStdString());
        cueDrag = true;
    } else {
        // One payload per dragged item, a line each.
        for (const QString& line : data->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Empty lines were dropped by the split, and trimming removes the carriage return that
            // some sources put before the line feed. Two items with a blank line between them give
            // two payloads.
            payloads.push_back(line.trimmed().toStdString());
        }
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    QTimer::singleShot(0, this, [self, stillCurrent, payloads, target, cueDrag] {
        if (!stillCurrent()) {
            // stillCurrent() is also false when the list is gone, so self is tested before the
            // status is set. The message is meant for a dragged cue, whose drag had announced a
            // move.
            if (self && cueDrag) {
                self->model_.setStatus("Move canceled");
            }
            return;
        }
        if (payloads.empty()) {
            self->model_.setStatus("That drag couldn't be read. Try dragging again.");
            return;
        }
        // The target was worked out at the drop and copied into this step, and dropEvent() has
        // already returned if it was empty, so it can be read without another test.
        self->model_.placeRundownPayloads(payloads, *target);
    });
}

} // namespace QRVNLive
