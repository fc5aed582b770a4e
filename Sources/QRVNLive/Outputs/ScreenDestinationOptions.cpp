/*
 * Turns the entries that DestinationLogic works out for a screen into a live QMenu or into plain
 * menu data, and carries out the one chosen. The QMenu keeps the Entry itself in its action. The
 * data form packs it into a string key, which the second choose turns back into an Entry, so both
 * end in the same switch. The key prefixes are written in itemKey and read in that choose, so the
 * two must change together.
 */
#include "QRVNLive/Outputs/ScreenDestinationOptions.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/OutputsSheet.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"

#include <QMenu>

namespace QRVNLive {

using Entry = DestinationLogic::Entry;

void ScreenDestinationOptions::assignDisplay(AppModel& model, const LogicalScreen& screen, const std::string& displayID) {
    // The change is made to the stored screen that editScreen hands over. The screen passed in
    // says which one is meant and is not altered.
    OutputRoutingActions::editScreen(screen, model,
                                     [&](LogicalScreen& stored) { stored.destination = ScreenDestination::display(displayID); });
}

void ScreenDestinationOptions::choose(AppModel& model, const LogicalScreen& screen, const Entry& entry) {
    switch (entry.kind) {
    case Entry::Kind::placeholder:
        OutputRoutingActions::editScreen(screen, model,
                                         [](LogicalScreen& stored) { stored.destination = ScreenDestination::placeholder(); });
        break;
    // The test window is stored like a display, under its own display id, but without the
    // main-screen question.
    case Entry::Kind::testWindow: assignDisplay(model, screen, entry.displayID); break;
    case Entry::Kind::display:
        // A refusal returns before the edit, so the screen keeps the destination it had.
        if (entry.isMain && !OutputsSheet::confirmMainScreen()) {
            return;
        }
        assignDisplay(model, screen, entry.displayID);
        break;
    case Entry::Kind::feed:
        // An entry without a feed id changes nothing.
        if (entry.feedID) {
            OutputRoutingActions::assignFeed(screen, *entry.feedID, model);
        }
        break;
    case Entry::Kind::createFeed: OutputRoutingActions::createFeed(screen, model); break;
    // These kinds are there to be read and carry no destination.
    case Entry::Kind::divider:
    case Entry::Kind::heading:
    case Entry::Kind::noDisplays:
    case Entry::Kind::runtimeNote: break;
    }
}

void ScreenDestinationOptions::fill(QMenu& menu, AppModel& model, const LogicalScreen& screen,
                                    const std::vector<DisplayInfo>& displays) {
    const auto list = DestinationLogic::entries(currentOutputs(model), screen, displays, model.ndiRuntimeStatus().isAvailable);
    for (const auto& entry : list) {
        switch (entry.kind) {
        case Entry::Kind::divider: menu.addSeparator(); break;
        case Entry::Kind::heading: menu.addSection(QString::fromStdString(entry.text)); break;
        case Entry::Kind::noDisplays:
        // Notes get no handler and are disabled, so they show as plain text rows.
        case Entry::Kind::runtimeNote: addPlainAction(menu, entry.text, nullptr, false); break;
        default:
            // The action outlives this loop, so the screen and the entry are copied into it. The
            // model is held by reference and must outlive the menu.
            addPlainAction(menu, entry.text, [&model, screen, entry] { choose(model, screen, entry); }, entry.enabled);
            break;
        }
    }
}

namespace {

// A display D1 becomes "main:D1" if it is the main screen and "display:D1" otherwise, which keeps
// the need for the question inside the key. The test window shares the "display:" prefix, so it
// comes back as an ordinary display that is not main and is assigned without asking. Headings,
// notes and a feed without an id give an empty key.
std::string itemKey(const Entry& entry) {
    switch (entry.kind) {
    case Entry::Kind::placeholder: return "placeholder";
    case Entry::Kind::testWindow: return "display:" + entry.displayID;
    case Entry::Kind::display: return (entry.isMain ? "main:" : "display:") + entry.displayID;
    case Entry::Kind::feed: return entry.feedID ? "ndi:" + entry.feedID->string() : std::string();
    case Entry::Kind::createFeed: return "create";
    default: return {};
    }
}

} // namespace

std::vector<RailLogic::MenuEntry> ScreenDestinationOptions::items(const AppModel& model, const LogicalScreen& screen) {
    using Action = RailLogic::MenuEntry::Action;
    std::vector<RailLogic::MenuEntry> list;
    for (const auto& entry :
         DestinationLogic::entries(currentOutputs(model), screen, model.availableDisplays(), model.ndiRuntimeStatus().isAvailable)) {
        if (entry.kind == Entry::Kind::divider) {
            list.emplace_back(QString(), Action::divider);
            continue;
        }
        // Headings and notes stay in the list for their text, but with no action and disabled.
        const bool acts = entry.kind != Entry::Kind::heading && entry.kind != Entry::Kind::noDisplays &&
                          entry.kind != Entry::Kind::runtimeNote;
        RailLogic::MenuEntry item(QString::fromStdString(entry.text), acts ? Action::destination : Action::none,
                                  acts && entry.enabled);
        item.screenID = itemKey(entry);
        list.push_back(std::move(item));
    }
    return list;
}

void ScreenDestinationOptions::choose(AppModel& model, const LogicalScreen& screen, const RailLogic::MenuEntry& item) {
    const std::string& key = item.screenID;
    // Only the fields that the other choose reads are filled in: the kind plus the display id,
    // main flag or feed id. The entry's text stays unset.
    Entry entry;
    if (key == "placeholder") {
        entry.kind = Entry::Kind::placeholder;
    } else if (key == "create") {
        entry.kind = Entry::Kind::createFeed;
    } else if (key.starts_with("display:")) {
        entry.kind = Entry::Kind::display;
        // The prefix is 8 characters long, so "display:D1" gives D1.
        entry.displayID = key.substr(8);
    } else if (key.starts_with("main:")) {
        entry.kind = Entry::Kind::display;
        entry.displayID = key.substr(5);
        // Restores the flag that makes choose ask before the main screen is covered.
        entry.isMain = true;
    } else if (key.starts_with("ndi:")) {
        entry.kind = Entry::Kind::feed;
        // If this leaves the feed id empty, choose skips the assignment.
        entry.feedID = QRVNSupport::UUID::parse(key.substr(4));
    } else {
        // An unknown key, including the empty one that itemKey gives to notes, changes nothing.
        return;
    }
    choose(model, screen, entry);
}

} // namespace QRVNLive
