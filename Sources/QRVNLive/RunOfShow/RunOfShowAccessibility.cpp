#include "QRVNLive/RunOfShow/RunOfShowAccessibility.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/RunOfShow/RunOfShowList.hpp"

#include <QAccessibleWidget>
#include <QPointer>

#include <map>

namespace QRVNLive {

namespace {

using RunOfShow::EntryKind;

constexpr const char* armAsNext = "Arm as Next";

class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(RunOfShowList* list, QAccessibleInterface* parent, const QRVNSupport::UUID& cueID)
        : list_(list), parent_(parent), cueID_(cueID) {}

    bool isValid() const override { return list_ && list_->listLayout().entryOf(EntryKind::row, cueID_).has_value(); }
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
        switch (kind) {
        case QAccessible::Name:
            return QString::fromStdString(list_->rowAccessibleLabel(cueID_));
        case QAccessible::Value:
            return QString::fromStdString(list_->rowAccessibleStatus(cueID_));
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
        const QRect row = list_->entryRect(EntryKind::row, cueID_);
        return QRect(list_->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override {
        return list_ && list_->isRenamingRow(cueID_) ? QAccessible::ListItem : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = list_ && list_->isRowSelected(cueID_);
        state.invisible = !isValid();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), QString::fromUtf8(armAsNext)}; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override {
        if (!isValid()) {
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
    QAccessibleInterface* parent_;
    QRVNSupport::UUID cueID_;
};

class RowsAccessible final : public QAccessibleWidget {
public:
    explicit RowsAccessible(QWidget* rows) : QAccessibleWidget(rows, QAccessible::List) {}
    ~RowsAccessible() override {
        for (const auto& [id, child] : children_) {
            QAccessible::deleteAccessibleInterface(child);
        }
    }

    int childCount() const override { return static_cast<int>(rows().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto ids = rows();
        if (index < 0 || index >= static_cast<int>(ids.size())) {
            return nullptr;
        }
        const auto& cueID = ids[static_cast<std::size_t>(index)];
        auto found = children_.find(cueID);
        if (found == children_.end()) {
            auto* row = new RowAccessible(list(), const_cast<RowsAccessible*>(this), cueID);
            found = children_.emplace(cueID, QAccessible::registerAccessibleInterface(row)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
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
    RunOfShowList* list() const { return qobject_cast<RunOfShowList*>(widget()->parentWidget()); }
    std::vector<QRVNSupport::UUID> rows() const {
        std::vector<QRVNSupport::UUID> ids;
        if (auto* l = list()) {
            for (const auto& entry : l->listLayout().entries) {
                if (entry.kind == EntryKind::row) {
                    ids.push_back(*entry.id);
                }
            }
        }
        return ids;
    }
    mutable std::map<QRVNSupport::UUID, QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->objectName() == QLatin1String(runOfShowRowsName)) {
        return new RowsAccessible(widget);
    }
    return nullptr;
}

} // namespace

void installRunOfShowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace QRVNLive
