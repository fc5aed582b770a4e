#pragma once

// The run of show's scrolling list: one custom-painted, virtualised area that paints only the
// entries in view and hit-tests their cells. Real widgets only for the rename field, the
// description popover, the group dialog and menus. Main thread only.

#include "QRVNLive/RunOfShow/RunOfShowActions.hpp"
#include "QRVNLive/RunOfShow/RunOfShowModel.hpp"

#include <QAbstractScrollArea>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

class QDrag;
class QLineEdit;
class QMenu;
class QMimeData;
class QVariantAnimation;

namespace QRVNLive {

class CommitOnOutsideClick;
class CapsButton;

namespace RunOfShow {
class DescriptionEditor;
}

class RunOfShowList final : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Cell { number, kind, link, name, slides, description, length, status };

    RunOfShowList(AppModel& model, QWidget* parent = nullptr);
    ~RunOfShowList() override;

    void setActions(RunOfShowActions actions);
    // How long the scroll to a new Next cue takes; 0 jumps.
    void setScrollSeconds(double seconds) { scrollSeconds_ = seconds; }
    // Runs a drag and answers what the drop did; by default QDrag::exec, which blocks.
    void setStartDrag(std::function<Qt::DropAction(QDrag&)> start) { startDrag_ = std::move(start); }

    const RunOfShow::ListLayout& listLayout() const { return layout_; }
    const std::set<QRVNSupport::UUID>& collapsed() const { return collapsed_; }
    void toggle(const QRVNSupport::UUID& sectionID);
    const std::optional<QRVNLiveModel::CueInsertionPoint>& insertion() const { return insertion_; }
    const QRVNLiveModel::CueRangeSelection& selection() const { return selection_; }
    bool showsEmptyState() const;
    // In viewport coordinates; empty when the entry is not laid out.
    QRect entryRect(RunOfShow::EntryKind kind, const QRVNSupport::UUID& id) const;
    QRect cellRect(const QRVNSupport::UUID& cueID, Cell cell) const;
    // What the description column asks for, which the column headings share: the show's widest
    // description, and at least its heading's width.
    double descriptionWidth() const;
    // What the columns' texts ask for, which the column headings share.
    RunOfShow::ColumnNeeds columnNeeds() const;
    // How many descriptions were measured since the list was made, for tests.
    std::uint64_t measuredDescriptions() const { return descriptionWidths_.measuredCount(); }
    QLineEdit* renameField() const { return renameField_; }
    RunOfShow::DescriptionEditor* descriptionEditor() const;
    QWidget* groupDialog() const;
    // The rows the last engine update repainted, in list order.
    const std::vector<QRVNSupport::UUID>& lastRepaintedRows() const { return lastRepainted_; }
    // The rows whose state the last engine update worked out again: those whose run or Next mark changed.
    std::size_t lastRecomputedRowCount() const { return lastRecomputed_; }
    // The item a menu holds for an action, for the window's own menu items and tests.
    void perform(RunOfShow::Action action, const QRVNSupport::UUID& id, const std::optional<QRVNSupport::UUID>& target = {});
    QMenu* openMenuFor(RunOfShow::EntryKind kind, const QRVNSupport::UUID& id, QPoint globalPosition);

    // What assistive technology reads and does with a row.
    std::string rowAccessibleLabel(const QRVNSupport::UUID& cueID) const;
    std::string rowAccessibleStatus(const QRVNSupport::UUID& cueID) const;
    bool isRowSelected(const QRVNSupport::UUID& cueID) const;
    bool isRenamingRow(const QRVNSupport::UUID& cueID) const;
    // Selects the row, extending the range while Shift is held.
    void selectRow(const QRVNSupport::UUID& cueID);
    void armRow(const QRVNSupport::UUID& cueID);
    // The header's collapse button and the group bar's repeat button and menu.
    QString controlLabel(RunOfShow::EntryKind kind, const QRVNSupport::UUID& id, bool menu) const;
    bool controlEnabled(RunOfShow::EntryKind kind, const QRVNSupport::UUID& id) const;
    void pressControl(RunOfShow::EntryKind kind, const QRVNSupport::UUID& id, bool menu);
    bool isShowLocked() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Hit {
        const RunOfShow::Entry* entry = nullptr;
        std::optional<Cell> cell;
        QPointF inEntry;
        bool chevron = false;
        bool title = false;
        bool repeatButton = false;
        bool ellipsis = false;
        bool emptyStateButton = false;
    };

    const QRVNLiveModel::Show* show() const;
    const QRVNLiveModel::EngineState* engineState() const;
    void rebuild();
    void relayout();
    void engineUpdated();
    void placeChildren();
    Hit hitTest(QPointF viewportPoint) const;
    QRectF entryArea(const RunOfShow::Entry& entry) const;
    struct RowCells;
    RowCells rowCells(const QRectF& row, const QRVNSupport::UUID& cueID) const;
    void paintRow(QPainter& painter, const RunOfShow::Entry& entry, const QRectF& rect) const;
    void paintHeader(QPainter& painter, const RunOfShow::Entry& entry, const QRectF& rect) const;
    void paintGroupBar(QPainter& painter, const RunOfShow::Entry& entry, const QRectF& rect) const;
    void paintEmptyState(QPainter& painter) const;
    void select(const QRVNSupport::UUID& cueID, bool extending);
    QString helpAt(QPointF viewportPoint) const;
    void startCueDrag(const QRVNSupport::UUID& cueID, const QRectF& rowRect);
    std::optional<QRVNLiveModel::CueInsertionPoint> destinationAt(QPointF viewportPoint) const;
    bool dropAccepted(const QMimeData* data, QPointF viewportPoint) const;
    void setInsertion(std::optional<QRVNLiveModel::CueInsertionPoint> insertion);
    void scrollToCentre(const QRVNSupport::UUID& cueID);
    // Scrolls the least that shows the whole row; nothing when it is shown or not laid out.
    void reveal(const QRVNSupport::UUID& cueID);
    bool rowInView(const QRVNSupport::UUID& cueID, double viewHeight) const;
    void syncRenameField();
    void updateGroup(const QRVNSupport::UUID& groupID, const std::function<void(QRVNLiveModel::CueGroup&)>& change);
    void beginCueRename(const QRVNSupport::UUID& cueID);
    void openDescriptionEditor(const QRVNSupport::UUID& cueID);
    void openGroupDialog(const QRVNSupport::UUID& cueID);
    QMenu* buildMenu(const std::vector<RunOfShow::MenuItem>& items, const QRVNSupport::UUID& id);
    double verticalOffset() const;

    AppModel& model_;
    RunOfShowActions actions_;
    std::optional<QRVNLiveModel::Show> indexedShow_;
    // Each cue's description measured in the row's font: an edit measures only what it can change.
    RunOfShow::DescriptionWidths descriptionWidths_;
    double headingWidth_ = 0;
    // Takes `show` over when only cues' contents changed; false, changing nothing, otherwise.
    bool replaceCuesInPlace(const QRVNLiveModel::Show& show);
    RunOfShow::ShowIndex index_;
    // Counts full index builds: the entries depend on the show only through its structure.
    std::uint64_t indexGeneration_ = 0;
    RunOfShow::ListLayout layout_;
    // What the entries were last laid out from; none while searching, as names and descriptions decide then.
    struct LaidOutFrom {
        std::uint64_t indexGeneration = 0;
        std::set<QRVNSupport::UUID> collapsed;
        bool locked = false;
        friend bool operator==(const LaidOutFrom&, const LaidOutFrom&) = default;
    };
    std::optional<LaidOutFrom> laidOutFrom_;
    std::set<QRVNSupport::UUID> collapsed_;
    std::optional<QRVNLiveModel::CueInsertionPoint> insertion_;
    QRVNLiveModel::CueRangeSelection selection_;
    // Only rows that are not idle; a row missing here is idle.
    std::unordered_map<QRVNSupport::UUID, RunOfShow::RowState> rowStates_;
    // What the rows were last worked out from: each cue's last run and the Next cue.
    std::unordered_map<QRVNSupport::UUID, QRVNLiveModel::RunningCue> rowRuns_;
    std::optional<QRVNSupport::UUID> rowsNext_;
    // The laid-out rows' entries by cue.
    std::unordered_map<QRVNSupport::UUID, std::size_t> rowEntries_;
    std::vector<QRVNSupport::UUID> lastRepainted_;
    std::size_t lastRecomputed_ = 0;
    std::optional<QRVNSupport::UUID> lastNext_;
    std::optional<std::size_t> currentSection_;
    bool held_ = false;
    // Off while the pointer selects, so a row never moves under a press.
    bool revealsSelection_ = true;
    // The viewport height the layout was last made for: what was in view before a resize.
    double laidOutHeight_ = 0;
    double scrollSeconds_ = 0.2;
    QPointer<QVariantAnimation> scrollAnimation_;
    std::function<Qt::DropAction(QDrag&)> startDrag_;

    // The press a drag may still start from: one drag per press.
    struct PendingDrag {
        QRVNSupport::UUID cueID;
        QPointF start;
        QRectF rowRect;
        bool fromNumber = false;
    };
    std::optional<PendingDrag> pendingDrag_;

    QLineEdit* renameField_ = nullptr;
    std::unique_ptr<CommitOnOutsideClick> renameCommit_;
    CapsButton* importButton_ = nullptr;
    CapsButton* timerButton_ = nullptr;
    QPointer<RunOfShow::DescriptionEditor> descriptionEditor_;
    QPointer<QWidget> groupDialog_;
};

} // namespace QRVNLive
