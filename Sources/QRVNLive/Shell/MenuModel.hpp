#pragma once

// The menu bar as values: every item's title, key, enabled and checked state worked out from the
// model at one moment, with what it does. The menu bar applies these and asks again before an
// item acts, so an item whose condition has gone does nothing.

#include "QRVNSupport/UUID.hpp"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace QRVNLive {

class AppModel;

// What the menus need beyond the model. An empty operation leaves its item disabled.
struct MenuOperations {
    std::function<void()> showMainWindow;
    std::function<void()> stageDisplayPreview;
    std::function<void()> quit;
    std::function<void()> importPanel;
    std::function<void()> newSlides;
    std::function<void(const QRVNSupport::UUID&)> openSlideEditor;
    // Opens the Settings window, or brings it forward.
    std::function<void()> settings;
};

struct MenuItem {
    QString id;       // stable: "file.new", "transport.talkOver", "show.editSlides.<UUID>"
    QString title;    // empty for a divider
    QString shortcut; // QKeySequence text, "" for none
    bool enabled = true;
    std::optional<bool> checked;
    std::function<void()> action;
    std::vector<MenuItem> submenu;

    bool isDivider() const { return title.isEmpty() && submenu.empty(); }
};

struct Menu {
    QString title;
    std::vector<MenuItem> items;
};

std::vector<Menu> menuModel(AppModel& model, const MenuOperations& operations);
// The item with that id anywhere in the menus, submenus included.
const MenuItem* findMenuItem(const std::vector<Menu>& menus, const QString& id);

} // namespace QRVNLive
