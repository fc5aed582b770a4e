#pragma once

#include "QRVNLiveEngine/Music/StreamRemote.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Whether a music application is installed, and starting it for the views' "Open" buttons.
namespace QRVNLiveEngine::MusicApplications {

// The folders desktop entries are looked for in: $XDG_DATA_HOME/applications, then each of
// $XDG_DATA_DIRS (/usr/local/share:/usr/share when unset) with /applications.
std::vector<std::filesystem::path> applicationFolders();

// The program and arguments of the application's desktop entry, field codes left out; nothing
// when no entry is found (Music never is) or its Exec line can't be read.
std::optional<std::vector<std::string>> launchCommand(StreamApp app);

bool isInstalled(StreamApp app);

// The arguments of a desktop entry's Exec value: quoting and escapes undone, field codes
// (%f, %U, …) dropped, "%%" kept as "%"; nothing for an unbalanced quote.
std::optional<std::vector<std::string>> execArguments(const std::string& exec);

// Starts the application detached: a new session, standard streams on /dev/null, a fixed
// argument list and no shell. False when it is not installed or its program can't be found.
bool open(StreamApp app);

} // namespace QRVNLiveEngine::MusicApplications
