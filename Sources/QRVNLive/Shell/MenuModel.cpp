/*
 * Works out the whole menu bar as plain values from the model's state at the time of the call.
 * menuModel() reads the shared conditions first and then builds the menus in the order they stand
 * in the bar; whoever calls it applies the titles and states and runs the actions. The actions
 * hold a pointer to the model, so the model must outlive the returned menus. findMenuItem() looks
 * an item up by id, and its result points into the vector it was given.
 */
#include "QRVNLive/Shell/MenuModel.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellCommands.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

namespace QRVNLive {

namespace {

using QRVNLiveModel::ClearTarget;
using QRVNLiveModel::CueMoveDirection;
using QRVNLiveModel::EngineCommand;

// A default item has no title and no submenu, which is what isDivider() tests. It also has no id
// and no action.
MenuItem divider() { return {}; }

// Builds an item that is enabled only if its condition holds and there is something to run. An
// operation left empty in MenuOperations therefore disables its item without a check at the place
// of use.
MenuItem item(QString id, QString title, QString shortcut, bool enabled, std::function<void()> action) {
    MenuItem result;
    result.id = std::move(id);
    result.title = std::move(title);
    result.shortcut = std::move(shortcut);
    // Has to be read before the next line moves `action` away.
    result.enabled = enabled && static_cast<bool>(action);
    result.action = std::move(action);
    return result;
}

// Gives an empty function when `available` is false, so that item() disables the entry. A lambda
// around an empty operation would itself count as callable, and running it would throw
// std::bad_function_call.
template <class F> std::function<void()> when(bool available, F f) {
    return available ? std::function<void()>(f) : std::function<void()>();
}

} // namespace

std::vector<Menu> menuModel(AppModel& model, const MenuOperations& ops) {
    // The actions outlive this call, so they capture this pointer by value and not anything local.
    AppModel* m = &model;
    const bool hasShow = model.currentShow().has_value();
    const bool showMode = model.isLocked();
    // Used only to decide what is enabled. The actions that need the selection ask the model again
    // when they run, because it may have changed by then.
    const auto selected = model.selectedCueID();
    const auto& engine = model.engine();
    // Without an engine this is false, and the item further down reads "Talk Over Music".
    const bool talkingOver = engine && engine->state().isTalkingOver;
    std::vector<Menu> menus;

    // Closing, saving, collecting and revealing need an open show but still work while it is
    // locked. Importing needs the show unlocked as well. Import, Settings and Quit come straight
    // from `ops`, so each is also disabled if its operation is empty.
    menus.push_back({QStringLiteral("File"),
                     {item(QStringLiteral("file.new"), QStringLiteral("New Show…"), QStringLiteral("Ctrl+N"), true,
                           [m] { m->setSheet(Sheet::newShow()); }),
                      item(QStringLiteral("file.open"), QStringLiteral("Open Show…"), QStringLiteral("Ctrl+O"), true,
                           [m] { m->openPanel(); }),
                      divider(),
                      item(QStringLiteral("file.close"), QStringLiteral("Close Show"), QStringLiteral("Ctrl+Shift+W"),
                           hasShow, [m] { m->close(); }),
                      item(QStringLiteral("file.save"), QStringLiteral("Save"), QStringLiteral("Ctrl+S"), hasShow,
                           [m] { m->save(); }),
                      item(QStringLiteral("file.saveAs"), QStringLiteral("Save As…"), QStringLiteral("Ctrl+Shift+S"),
                           hasShow, [m] { m->saveAs(); }),
                      item(QStringLiteral("file.collect"), QStringLiteral("Collect for Another Computer…"), {}, hasShow,
                           [m] { m->collectForAnotherComputer(); }),
                      item(QStringLiteral("file.reveal"), QStringLiteral("Show in File Manager"), {}, hasShow,
                           [m] { m->showInFileManager(); }),
                      divider(),
                      item(QStringLiteral("file.import"), QStringLiteral("Import Media…"), QStringLiteral("Ctrl+I"),
                           hasShow && !showMode, ops.importPanel),
                      divider(),
                      // Where the application's own items live on this desktop: Settings, then Quit.
                      item(QStringLiteral("file.settings"), QStringLiteral("Settings…"), QStringLiteral("Ctrl+,"), true,
                           ops.settings),
                      item(QStringLiteral("file.quit"), QStringLiteral("Quit"), QStringLiteral("Ctrl+Q"), true, ops.quit)}});

    // Capturing by reference is fine for this helper, which is used only inside this call. The
    // action it returns lives longer and takes copies of `m` and `direction`.
    const auto moveItem = [&](QString id, QString title, QString key, CueMoveDirection direction) {
        // `selected` is tested first, so it is never dereferenced when no cue is selected. A cue
        // that can't go further in this direction disables the item too.
        const bool can = selected && model.canMoveRundownCue(*selected, direction);
        return item(std::move(id), std::move(title), std::move(key), can, [m, direction] {
            if (const auto cue = m->selectedCueID()) {
                m->moveRundownCue(*cue, direction);
            }
        });
    };
    menus.push_back({QStringLiteral("Edit"),
                     {item(QStringLiteral("edit.undo"), QStringLiteral("Undo"), QStringLiteral("Ctrl+Z"),
                           model.history().canUndo(), [m] { m->undo(); }),
                      item(QStringLiteral("edit.redo"), QStringLiteral("Redo"), QStringLiteral("Ctrl+Shift+Z"),
                           model.history().canRedo(), [m] { m->redo(); }),
                      divider(),
                      moveItem(QStringLiteral("edit.moveUp"), QStringLiteral("Move Cue Up"), QStringLiteral("Ctrl+Shift+Up"),
                               CueMoveDirection::up),
                      moveItem(QStringLiteral("edit.moveDown"), QStringLiteral("Move Cue Down"),
                               QStringLiteral("Ctrl+Shift+Down"), CueMoveDirection::down)}});

    // Built apart from its menu because item() has no parameter for the checked state.
    MenuItem history = item(QStringLiteral("view.history"), QStringLiteral("History"), {}, true,
                            [m] { m->setShowHistory(!m->showHistory()); });
    // A held false and an empty optional differ: false makes a checkable item without its tick,
    // while an empty one makes the item not checkable at all.
    history.checked = model.showHistory();
    // Library and Inspector show their state through the title instead of a tick, and can't be
    // switched while the show is locked. Their actions negate the value at the time of the click,
    // not the one read here. Reset Live Column is enabled only while the order differs from the
    // standard one.
    menus.push_back(
        {QStringLiteral("View"),
         {item(QStringLiteral("view.cues"), QStringLiteral("Cues"), QStringLiteral("Ctrl+1"), true,
               [m] { m->setCenter(CenterView::cues); }),
          item(QStringLiteral("view.slides"), QStringLiteral("Slides"), QStringLiteral("Ctrl+2"), true,
               [m] { m->setCenter(CenterView::slides); }),
          divider(),
          item(QStringLiteral("view.library"),
               model.showLibrary() ? QStringLiteral("Hide Library") : QStringLiteral("Show Library"),
               QStringLiteral("Ctrl+Shift+L"), !showMode, [m] { m->setShowLibrary(!m->showLibrary()); }),
          item(QStringLiteral("view.inspector"),
               model.showInspector() ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector"),
               QStringLiteral("Ctrl+Alt+I"), !showMode, [m] { m->setShowInspector(!m->showInspector()); }),
          std::move(history),
          item(QStringLiteral("view.resetRail"), QStringLiteral("Reset Live Column"), QStringLiteral("Ctrl+Y"),
               model.railOrder() != RailOrder::standard(), [m] { m->setRailOrder(RailOrder::standard()); })}});

    menus.push_back({QStringLiteral("Window"),
                     {item(QStringLiteral("window.main"), QStringLiteral("Show Main Window"), QStringLiteral("Ctrl+0"),
                           true, ops.showMainWindow)}});

    // Filled in by hand: item() would disable it, since a submenu's heading has no action of its
    // own.
    MenuItem editSlides;
    editSlides.id = QStringLiteral("show.editSlides");
    editSlides.title = QStringLiteral("Edit Slides");
    editSlides.enabled = hasShow && !showMode;
    // Guards the dereference of currentShow() in the loop.
    if (hasShow) {
        for (const auto& media : model.currentShow()->library) {
            // Media with a song is left out even if it has a deck.
            if (media.deck && !media.song) {
                // `id` and `open` are copied because the action outlives both this loop and the
                // `ops` reference.
                const auto id = media.id;
                const auto open = ops.openSlideEditor;
                // The id is made from the media's own id, not its name or place in the library, so
                // a deck renamed or moved after the menu was drawn still opens correctly.
                editSlides.submenu.push_back(item(QStringLiteral("show.editSlides.") + QString::fromStdString(id.string()),
                                                  titleBeginning(media.name), {}, true,
                                                  when(static_cast<bool>(open), [open, id] { open(id); })));
            }
        }
    }
    // Covers both no open show and a show without suitable decks. The entry is only a message:
    // with no action it can't be enabled.
    if (editSlides.submenu.empty()) {
        editSlides.submenu.push_back(item(QStringLiteral("show.editSlides.none"),
                                          QStringLiteral("No slide decks yet — import a deck or make slides"), {}, false,
                                          {}));
    }
    // The items that change content need an unlocked show. The mode switch, Ready Check, Outputs
    // and Sound and the stage preview need only an open one, so they stay available in show mode.
    menus.push_back(
        {QStringLiteral("Show"),
         {item(QStringLiteral("show.mode"), showMode ? QStringLiteral("Return to Edit") : QStringLiteral("Enter Show Mode"),
               QStringLiteral("Ctrl+L"), hasShow, [m] { ShellCommands::toggleShowMode(*m); }),
          divider(),
          item(QStringLiteral("show.ready"), QStringLiteral("Ready Check…"), QStringLiteral("Ctrl+Shift+R"), hasShow,
               [m] { m->setSheet(Sheet::ready()); }),
          item(QStringLiteral("show.outputs"), QStringLiteral("Outputs and Sound…"), QStringLiteral("Ctrl+Shift+O"),
               hasShow, [m] { m->setSettingsRequest(SettingsPage::outputs); }),
          divider(),
          item(QStringLiteral("show.makeSlides"), QStringLiteral("Make Slides…"), {}, hasShow && !showMode, ops.newSlides),
          item(QStringLiteral("show.lyrics"), QStringLiteral("Add Song Lyrics…"), {}, hasShow && !showMode,
               [m] { m->setSheet(Sheet::lyrics(std::nullopt)); }),
          std::move(editSlides),
          divider(),
          item(QStringLiteral("show.stageDisplay"), QStringLiteral("Stage Display Preview"), QStringLiteral("Ctrl+Shift+K"),
               hasShow, ops.stageDisplayPreview)}});

    // The order of the tests matters: both optionals are known to hold a value before they are
    // dereferenced. A selected cue for which armTarget() finds nothing leaves the item disabled.
    const bool canArm = selected && hasShow && QRVNLiveModel::armTarget(*model.currentShow(), *selected).has_value();
    // Apart from arming, these items are enabled whatever the state of the show. GO, Arm, Panic
    // and Safe Slide carry no shortcut here because OperatorKeyFilter handles their keys, subject
    // to its own conditions on focus and dialogs.
    menus.push_back(
        {QStringLiteral("Transport"),
         {item(QStringLiteral("transport.go"), QStringLiteral("GO"), {}, true, [m] { m->perform(EngineCommand::go()); }),
          item(QStringLiteral("transport.arm"), QStringLiteral("Arm Selected Cue as Next"), {}, canArm,
               [m] {
                   if (const auto cue = m->selectedCueID()) {
                       m->armCue(*cue);
                   }
               }),
          item(QStringLiteral("transport.panic"), QStringLiteral("Panic"), {}, true,
               [m] { m->perform(EngineCommand::panic()); }),
          divider(),
          item(QStringLiteral("transport.safeSlide"), QStringLiteral("Safe Slide"), {}, true,
               [m] { ShellCommands::toggleSafeSlide(*m); }),
          item(QStringLiteral("transport.pauseFollows"), QStringLiteral("Pause Follows"), {}, true,
               [m] { m->perform(EngineCommand::toggleHold()); }),
          item(QStringLiteral("transport.pauseAll"), QStringLiteral("Pause All"), QStringLiteral("Ctrl+Shift+P"), true,
               [m] { m->perform(EngineCommand::pauseAll()); }),
          item(QStringLiteral("transport.resumeAll"), QStringLiteral("Resume All"), QStringLiteral("Ctrl+Alt+R"), true,
               [m] { m->perform(EngineCommand::resumeAll()); }),
          divider(),
          item(QStringLiteral("transport.clearSlides"), QStringLiteral("Clear Slides"), {}, true,
               [m] { m->perform(EngineCommand::clear(ClearTarget::slides, 0.5)); }),
          item(QStringLiteral("transport.talkOver"),
               talkingOver ? QStringLiteral("End Talk Over") : QStringLiteral("Talk Over Music"), QStringLiteral("Ctrl+T"),
               true, [m] { ShellCommands::toggleTalkOver(*m); }),
          item(QStringLiteral("transport.fadeOut"), QStringLiteral("Fade Out All Sound"), {}, true,
               [m] { m->perform(EngineCommand::clear(ClearTarget::music, 3.0)); }),
          item(QStringLiteral("transport.clearEverything"), QStringLiteral("Clear Everything"),
               QStringLiteral("Ctrl+Shift+Backspace"), true,
               [m] { m->perform(EngineCommand::clear(ClearTarget::everything, 1.0)); })}});
    return menus;
}

// Searches depth first and returns the first match, or null if there is none. The pointer is valid
// only as long as `menus` is neither changed nor destroyed, so don't pass a temporary.
const MenuItem* findMenuItem(const std::vector<Menu>& menus, const QString& id) {
    // A std::function with a declared type, because the lambda has to call itself by name to go
    // down into submenus.
    const std::function<const MenuItem*(const std::vector<MenuItem>&)> search =
        [&](const std::vector<MenuItem>& items) -> const MenuItem* {
        for (const auto& entry : items) {
            // Dividers share the empty id, so looking up an empty string gives the first divider,
            // which has no action to run.
            if (entry.id == id) {
                return &entry;
            }
            if (const auto* found = search(entry.submenu)) {
                return found;
            }
        }
        return nullptr;
    };
    for (const auto& menu : menus) {
        if (const auto* found = search(menu.items)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace QRVNLive
