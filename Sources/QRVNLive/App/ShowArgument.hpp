#pragma once

// The show named on the command line. The first argument that names a show package opens; when
// none does, the first plain argument (not an option or an option's value) is told that it isn't
// a show, so a mistyped name never starts the application in silence.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLive {

class AppModel;

struct ShowArgument {
    // The package to open, made absolute.
    std::optional<std::filesystem::path> show;
    // The sentence for an argument that names no show: "notes.txt isn't a Quorvane show."
    std::optional<std::string> refusal;
};

// `arguments` as the process got them, the program first. A package is named by its folder, with
// or without the slash that shell completion adds.
ShowArgument showArgument(const std::vector<std::string>& arguments);

// Opens the show (over the window, which is up by now) or puts the refusal in the status line.
void openShowArgument(AppModel& model, const ShowArgument& argument);

} // namespace QRVNLive
