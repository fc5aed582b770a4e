/*
 * Builds the menu bar once from menuModel() and afterwards only updates the actions it made. The
 * constructor fills the menus, connects the model's change signals to refresh(), and calls
 * refresh() once to set the enabled, checked and submenu state that fill() leaves out. Both
 * refresh() and trigger() work out a fresh menu model and match its items to actions by id, so an
 * item must keep its id from one computation to the next.
 */
#include "QRVNLive/Shell/AppMenus.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"

#include "QRVNLive/Model/AppModel.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace QRVNLive {

AppMenus::AppMenus(AppModel& model, QMenuBar& bar, MenuOperations operations)
    : QObject(&bar), model_(model), operations_(std::move(operations)) {
    for (const Menu& menu : menuModel(model_, operations_)) {
        fill(*bar.addMenu(menu.title), menu.items);
    }
    // An item whose state depends on something these signals don't report goes stale until one of
    // them fires. The braced list compiles only while all of them share one signature.
    for (auto signal : {&AppModel::showChanged, &AppModel::historyChanged, &AppModel::selectedCueIDChanged,
                        &AppModel::showLibraryChanged, &AppModel::showInspectorChanged, &AppModel::railOrderChanged,
                        &AppModel::engineChanged, &AppModel::engineStateChanged, &AppModel::showHistoryChanged,
                        &AppModel::isImportingChanged}) {
        connect(&model, signal, this, &AppMenus::refresh);
    }
    refresh();
}

void AppMenus::fill(QMenu& menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& entry : items) {
        if (entry.isDivider()) {
            menu.addSeparator();
            continue;
        }
        // The decks change with the show, so only the submenu's own action is kept here; refresh()
        // puts the decks in.
        if (entry.id == QStringLiteral("show.editSlides")) {
            editSlides_ = menu.addMenu(entry.title);
            actions_[entry.id] = editSlides_->menuAction();
            continue;
        }
        auto* action = menu.addAction(entry.title);
        action->setObjectName(entry.id);
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(entry.shortcut));
            // Keys work from every window of the application, sheets up or not.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        const QString id = entry.id;
        // The id is captured by value: `entry` belongs to a temporary menu model that is gone once
        // the constructor's loop ends.
        connect(action, &QAction::triggered, this, [this, id] { trigger(id); });
        actions_[entry.id] = action;
    }
}

QAction* AppMenus::action(const QString& id) const {
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

void AppMenus::trigger(const QString& id) {
    // Asked again: the state may have moved since the menu was drawn.
    const auto menus = menuModel(model_, operations_);
    // `entry` points into `menus`, which stays alive on this stack frame even if the action
    // changes the model and sets off refresh().
    const MenuItem* entry = findMenuItem(menus, id);
    if (entry && entry->enabled && entry->action) {
        entry->action();
    }
}

void AppMenus::refresh() {
    const auto menus = menuModel(model_, operations_);
    for (const Menu& menu : menus) {
        for (const MenuItem& entry : menu.items) {
            QAction* action = this->action(entry.id);
            // Dividers end up here: fill() stored no action for them.
            if (!action) {
                continue;
            }
            action->setText(entry.title);
            action->setEnabled(entry.enabled || !entry.submenu.empty() ? entry.enabled : false);
            action->setCheckable(entry.checked.has_value());
            // A click flips a checkable action by itself, so the model's value is written back
            // each time.
            if (entry.checked) {
                action->setChecked(*entry.checked);
            }
            if (entry.id == QStringLiteral("show.editSlides") && editSlides_) {
                // clear() deletes the submenu's old deck actions. They are never put in actions_,
                // where they would be left dangling.
                editSlides_->clear();
                for (const MenuItem& deck : entry.submenu) {
                    // Deck names, shown as typed.
                    auto* deckAction = editSlides_->addAction(plainMenuText(deck.title));
                    deckAction->setObjectName(deck.id);
                    deckAction->setEnabled(deck.enabled);
                    const QString deckID = deck.id;
                    connect(deckAction, &QAction::triggered, this, [this, deckID] { trigger(deckID); });
                }
            }
        }
    }
}

} // namespace QRVNLive
