/*
 * Presents the slide grid's viewport to assistive tools as a list with one button per model row.
 * The factory recognises the viewport by its object name and wraps it in a list interface, which
 * makes a cell interface the first time a row is asked for and remembers its id. Cells store only
 * their row and read label, value and hint from the model on each query, so changed cells need no
 * rebuilding here. A press goes back out as the grid's own clicked signal.
 */
#include "QRVNLive/Present/SlidesAccessibility.hpp"

#include "QRVNLive/Present/SlidesParts.hpp"

#include <QAccessibleWidget>
#include <QListView>
#include <QPointer>

#include <map>

namespace QRVNLive::Present {

namespace {

// Cells are painted, not widgets, so object() is null and Qt reaches a cell only through its
// parent or its registered id.
class CellAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CellAccessible(QListView* grid, QAccessibleInterface* parent, int row) : grid_(grid), parent_(parent), row_(row) {}

    // The parent keeps a cell after the model shrinks, so validity is tested on each call: the
    // cell for row 5 turns invalid when 5 rows remain, and valid again once there are 6.
    bool isValid() const override { return grid_ && row_ < grid_->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent_->window(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return parent_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) {
            return {};
        }
        const auto index = grid_->model()->index(row_, 0);
        switch (kind) {
        case QAccessible::Name: return index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Value: return index.data(cellValueRole).toString();
        case QAccessible::Description:
        case QAccessible::Help: return index.data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // visualRect answers in viewport coordinates, while accessibility wants screen
        // coordinates, hence the mapping.
        const QRect cell = grid_->visualRect(grid_->model()->index(row_, 0));
        return QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !isValid();
        return state;
    }
    // Qt asks here for the action interface; without this answer the press action would not be
    // found.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override {
        if (isValid() && name == pressAction()) {
            // Emitting the grid's signal sends a press through the same handlers as a mouse click,
            // with the same index.
            emit grid_->clicked(grid_->model()->index(row_, 0));
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QListView> grid_;
    QAccessibleInterface* parent_;
    int row_;
};

class CellsAccessible final : public QAccessibleWidget {
public:
    explicit CellsAccessible(QWidget* viewport) : QAccessibleWidget(viewport, QAccessible::List) {}
    // Registered interfaces stay in Qt's cache until deleted by id. The cells also hold a bare
    // pointer to this object, so they must go first.
    ~CellsAccessible() override {
        for (const auto& [row, child] : children_) {
            QAccessible::deleteAccessibleInterface(child);
        }
    }
    int childCount() const override { return grid() ? grid()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        auto found = children_.find(index);
        if (found == children_.end()) {
            // The const_cast is needed because child() is const while a cell stores a mutable
            // parent pointer. The map is mutable for the same reason.
            auto* cell = new CellAccessible(grid(), const_cast<CellsAccessible*>(this), index);
            found = children_.emplace(index, QAccessible::registerAccessibleInterface(cell)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    // Searches only the cells made so far, which suffices because a cell comes into being through
    // child().
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [row, id] : children_) {
            if (QAccessible::accessibleInterface(id) == child) {
                return row;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (auto* list = grid()) {
            // Takes a screen point; one that lies over no cell gives an invalid index and so no
            // child.
            const auto index = list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y)));
            if (index.isValid()) {
                return child(index.row());
            }
        }
        return nullptr;
    }

private:
    // A scroll area's viewport is its direct child, so the parent is the list view. Any other
    // parent gives null, and the list then reports no children.
    QListView* grid() const { return qobject_cast<QListView*>(widget()->parentWidget()); }
    mutable std::map<int, QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // The viewport is a plain QWidget, so its name is what tells it apart. Returning null lets Qt
    // try its other factories.
    if (widget && widget->objectName() == QLatin1String(slideGridCardsName)) {
        return new CellsAccessible(widget);
    }
    return nullptr;
}

} // namespace

void makeSlideGridAccessible(QListView& grid) {
    // A function-local static runs its initialiser once, so a second grid doesn't install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    // Qt caches the interface it makes for an object, so the name has to be set before anything
    // asks for the viewport's interface.
    grid.viewport()->setObjectName(QLatin1String(slideGridCardsName));
}

} // namespace QRVNLive::Present
