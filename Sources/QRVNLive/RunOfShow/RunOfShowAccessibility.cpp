/*
 * Exposes the painted rows and controls of the list as accessible objects, although none of them
 * is a widget. The factory recognises the list's viewport by its object name and makes a
 * RowsAccessible for it, which works out its children from the list's current layout and creates a
 * RowAccessible for a part when it is first asked for. A RowAccessible stores just the part and
 * the id and asks the list for texts, rectangles and states at each call, so it follows layout
 * changes without being told. Actions go back to the list's own methods.
 */
#include "QRVNLive/RunOfShow/RunOfShowAccessibility.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/RunOfShow/RunOfShowList.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QAccessibleWidget>
#include <QPointer>

#include <map>

namespace QRVNLive {

namespace {

using RunOfShow::EntryKind;

// Serves both as the name listed by actionNames() and as the name doAction() compares with, so the
// two cannot drift apart.
constexpr const char* armAsNext = "Arm as Next";

// One accessible part of the painted list: a cue row, a section's collapse button, or a group
// bar's repeat button or settings menu.
enum class Part { row, chevron, repeat, groupMenu };

// The repeat button and the settings menu share the group bar entry. The kind alone cannot tell
// them apart, which is why the calls to the list also pass whether the part is groupMenu.
EntryKind entryKindOf(Part part) {
    switch (part) {
    case Part::row: return EntryKind::row;
    case Part::chevron: return EntryKind::header;
    default: return EntryKind::groupBar;
    }
}

class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(RunOfShowList* list, QAccessibleInterface* parent, Part part, const QRVNSupport::UUID& cueID)
        : list_(list), parent_(parent), part_(part), cueID_(cueID) {}

    // A part is valid while its entry is laid out. A row in a collapsed section or one hidden by
    // the search turns invalid without being deleted, and becomes valid again when its entry
    // returns. The menu part also needs an unlocked show, matching rows().
    bool isValid() const override {
        return list_ && list_->listLayout().entryOf(entryKindOf(part_), cueID_).has_value() &&
               (part_ != Part::groupMenu || !list_->isShowLocked());
    }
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
        if (part_ != Part::row) {
            return kind == QAccessible::Name ? list_->controlLabel(entryKindOf(part_), cueID_, part_ == Part::groupMenu)
                                             : QString();
        }
        switch (kind) {
        case QAccessible::Name:
            return textBeginning(list_->rowAccessibleLabel(cueID_), shownLongTextBytes);
        case QAccessible::Value:
            return textBeginning(list_->rowAccessibleStatus(cueID_), shownLongTextBytes);
        case QAccessible::Help:
        case QAccessible::Description:
            return QString::fromUtf8(RunOfShow::accessibilityHint);
        case QAccessible::UserText: // the identifier, which Qt 6.4 has no text kind for
            return QString::fromStdString(RunOfShow::accessibilityIdentifier(cueID_));
        default:
            return {};
        }
    }
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // The list answers in viewport coordinates, while accessibility clients expect screen
        // coordinates, so the corner is mapped and the size kept.
        const QRect row = list_->entryRect(entryKindOf(part_), cueID_);
        return QRect(list_->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override {
        if (part_ == Part::groupMenu) {
            return QAccessible::ButtonMenu;
        }
        // A row being renamed reports itself as a list item instead of a button, since its name is
        // then being edited in a field.
        return part_ == Part::row && list_ && list_->isRenamingRow(cueID_) ? QAccessible::ListItem : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = part_ == Part::row;
        state.selected = part_ == Part::row && list_ && list_->isRowSelected(cueID_);
        state.disabled = part_ != Part::row && list_ && !list_->controlEnabled(entryKindOf(part_), cueID_);
        state.invisible = !isValid();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        return part_ == Part::row ? QStringList{pressAction(), QString::fromUtf8(armAsNext)} : QStringList{pressAction()};
    }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override {
        // The client may act on an object it fetched earlier, after the section was collapsed or
        // the show locked, so validity is tested again at the moment of the action.
        if (!isValid()) {
            return;
        }
        if (part_ != Part::row) {
            if (name == pressAction()) {
                list_->pressControl(entryKindOf(part_), cueID_, part_ == Part::groupMenu);
            }
            return;
        }
        if (name == pressAction()) {
            list_->selectRow(cueID_);
        } else if (name == QString::fromUtf8(armAsNext)) {
            list_->armRow(cueID_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<RunOfShowList> list_;
    // A plain pointer is enough because the parent deletes its registered children in its own
    // destructor, so a child does not outlive it.
    QAccessibleInterface* parent_;
    Part part_;
    QRVNSupport::UUID cueID_;
};

class RowsAccessible final : public QAccessibleWidget {
public:
    explicit RowsAccessible(QWidget* rows) : QAccessibleWidget(rows, QAccessible::List) {}
    ~RowsAccessible() override {
        // Children were registered with Qt's accessibility cache, so they are removed through it
        // by id and not with delete.
        for (const auto& [id, child] : children_) {
            QAccessible::deleteAccessibleInterface(child);
        }
    }

    int childCount() const override { return static_cast<int>(rows().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto parts = rows();
        if (index < 0 || index >= static_cast<int>(parts.size())) {
            return nullptr;
        }
        // Children are kept by part and id, not by index. When a row is inserted above, the same
        // object is found under its new index and clients keep their reference.
        const auto& key = parts[static_cast<std::size_t>(index)];
        auto found = children_.find(key);
        if (found == children_.end()) {
            auto* part = new RowAccessible(list(), const_cast<RowsAccessible*>(this), key.first, key.second);
            found = children_.emplace(key, QAccessible::registerAccessibleInterface(part)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    // Compares against child(i), which creates the objects it has not made yet, so a search may
    // fill the cache up to the match.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child) {
                return i;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (auto* row = child(i); row && row->rect().contains(x, y)) {
                return row;
            }
        }
        return nullptr;
    }

private:
    // The accessible widget is the viewport, and its parent is the scroll area itself. Under
    // another parent the cast gives null and rows() returns no parts.
    RunOfShowList* list() const { return qobject_cast<RunOfShowList*>(widget()->parentWidget()); }
    // The parts in list order: each header's collapse button, each group bar's repeat button and
    // menu (the menu only while the show can be edited), each row.
    std::vector<std::pair<Part, QRVNSupport::UUID>> rows() const {
        std::vector<std::pair<Part, QRVNSupport::UUID>> parts;
        if (auto* l = list()) {
            for (const auto& entry : l->listLayout().entries) {
                if (entry.kind == EntryKind::row) {
                    parts.emplace_back(Part::row, *entry.id);
                } else if (entry.kind == EntryKind::header) {
                    parts.emplace_back(Part::chevron, *entry.id);
                } else if (entry.kind == EntryKind::groupBar) {
                    parts.emplace_back(Part::repeat, *entry.id);
                    if (!l->isShowLocked()) {
                        parts.emplace_back(Part::groupMenu, *entry.id);
                    }
                }
            }
        }
        return parts;
    }
    // Mutable because child() is const in Qt's interface yet creates objects on demand. Entries
    // for parts that are gone stay here until destruction; isValid() reports them as invalid
    // meanwhile.
    mutable std::map<std::pair<Part, QRVNSupport::UUID>, QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->objectName() == QLatin1String(runOfShowRowsName)) {
        return new RowsAccessible(widget);
    }
    // Returning null lets Qt try its other factories for this object.
    return nullptr;
}

} // namespace

void installRunOfShowAccessibility() {
    // The initialiser of a static local runs once, so every further list that calls this leaves
    // the factory list alone.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace QRVNLive
