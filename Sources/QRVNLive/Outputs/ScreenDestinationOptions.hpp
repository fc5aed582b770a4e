#pragma once

// The destination menu of one logical screen: the placeholder, the local test window, the
// connected displays and the NDI outputs, with destinations another screen uses marked and
// disabled. The screen settings, the stage routing menu and the operator rail's program panel
// embed it. Choosing the main screen asks first. Main thread only.

#include "QRVNLive/Outputs/OutputRouting.hpp"
#include "QRVNLive/Rail/RailLogic.hpp"

#include <functional>

class QMenu;

namespace QRVNLive {

class AppModel;

namespace ScreenDestinationOptions {
// Fills a menu with the screen's entries against the show of this moment.
void fill(QMenu& menu, AppModel& model, const LogicalScreen& screen, const std::vector<DisplayInfo>& displays);
// Carries out one entry for the screen, looked up again by id in the open show.
void choose(AppModel& model, const LogicalScreen& screen, const DestinationLogic::Entry& entry);
void assignDisplay(AppModel& model, const LogicalScreen& screen, const std::string& displayID);

// The rail's form: the entries as menu data, with this computer's displays. An entry's
// `screenID` carries its destination ("placeholder", "display:<id>", "main:<id>", "ndi:<UUID>",
// "create"); `choose` carries it out.
std::vector<RailLogic::MenuEntry> items(const AppModel& model, const LogicalScreen& screen);
void choose(AppModel& model, const LogicalScreen& screen, const RailLogic::MenuEntry& item);
} // namespace ScreenDestinationOptions

} // namespace QRVNLive
