#pragma once

// The show named on the command line. The first argument that names a show package opens; when
// none does, the first plain argument (not an option or an option's value) is told that it isn't
// a show, so a mistyped name never starts the application in silence.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace QRVNLive {

class AppModel;
class SingleInstance;

struct ShowArgument {
    // The package to open, made absolute.
    std::optional<std::filesystem::path> show;
    // The sentence for an argument that names no show: "notes.txt isn't a Quorvane show."
    std::optional<std::string> refusal;
    // That argument as given: the part of the sentence a narrow line may shorten.
    std::string refused;
};

// `arguments` as the process got them, the program first. A package is named by its folder, with
// or without the slash that shell completion adds.
ShowArgument showArgument(const std::vector<std::string>& arguments);

// Opens the show (over the window, which is up by now) or puts the refusal in the status line.
void openShowArgument(AppModel& model, const ShowArgument& argument);

// The line a second start hands to the running application: the package's absolute path, "?" and
// the argument that named no show, or empty just to bring the window forward.
std::string handOverMessage(const ShowArgument& argument);
// What a handed-over line asks of the running application.
ShowArgument handedOverArgument(const std::string& message);
// Carries out each hand-over on the main thread, as `receiver`'s queued call: its show opens or its
// refusal goes to the status line, then `bringBack` raises the window.
void listenForHandOvers(SingleInstance& instance, AppModel& model, QObject& receiver, std::function<void()> bringBack);

} // namespace QRVNLive
