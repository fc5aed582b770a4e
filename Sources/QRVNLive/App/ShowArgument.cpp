/*
 * Finds the show named on the command line and opens it, here or in an instance that is already
 * running. The arguments become either a show's path, a refusal or nothing; that result is opened
 * directly, or turned into a one-line message and back into the same kind of result by the
 * listener. The two message functions must change together, as they share the mark that tells a
 * refusal from a path.
 */
#include "QRVNLive/App/ShowArgument.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Services/SingleInstance.hpp"
#include "QRVNShowStage/QueuedCall.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace QRVNLive {

namespace {

// Options whose value is the next argument: ours (capture mode) and Qt's own.
bool takesValue(std::string_view option) {
    // Both spellings count: "--platform" is looked up as "-platform". The match is exact, so
    // "-style=fusion" isn't found and the argument after it isn't skipped.
    if (option.starts_with("--")) {
        option.remove_prefix(1);
    }
    static constexpr std::array<std::string_view, 19> options{
        "-snapshot",  "-show",    "-scale",      "-make-icon",       "-platform",        "-platformpluginpath",
        "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-session",
        "-display",   "-name",    "-title",      "-geometry",        "-visual",          "-style",
        "-stylesheet"};
    return std::find(options.begin(), options.end(), option) != options.end();
}

// Upper and lower case count as different, and a name that is nothing but the dotted extension has
// no extension for the filesystem library, so it doesn't pass.
bool namesPackage(const std::string& argument) {
    return std::filesystem::path(argument).extension() == "." + std::string(QRVNLiveModel::ShowPackage::fileExtension);
}

std::string refusalOf(const std::string& argument) { return argument + " isn't a Quorvane show."; }

constexpr char refusalMark = '?';

} // namespace

// The first package wins, even after arguments that were refused; with no package, the first
// refused argument is the one reported.
ShowArgument showArgument(const std::vector<std::string>& arguments) {
    ShowArgument result;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument.starts_with('-')) {
            if (takesValue(argument)) {
                // Steps over the option's value, so a path given to an option isn't taken for the
                // show. An option at the very end just ends the loop.
                ++index;
            }
            continue;
        }
        // The package is a folder: shell completion names it with a slash at the end.
        std::string name = argument;
        // Stops at one character, so "/" stays as it is instead of becoming empty.
        while (name.size() > 1 && name.back() == '/') {
            name.pop_back();
        }
        if (namesPackage(name)) {
            std::error_code error;
            // Made absolute here, as a relative path would mean another place to a process with a
            // different working directory.
            auto absolute = std::filesystem::absolute(name, error);
            result.show = error ? std::filesystem::path(name) : absolute;
            // Clears an earlier refusal, so the result never holds both a show and a refusal.
            result.refusal.reset();
            result.refused.clear();
            return result;
        }
        if (!result.refusal) {
            result.refusal = refusalOf(argument);
            result.refused = argument;
        }
    }
    return result;
}

void openShowArgument(AppModel& model, const ShowArgument& argument) {
    if (argument.show) {
        model.openShowOrAlert(*argument.show);
    } else if (argument.refusal) {
        model.setStatus(*argument.refusal, argument.refused);
    }
}

// Sends the refused argument behind the mark, not the whole sentence, which the other end builds
// again: "a.txt" travels as "?a.txt". Neither show nor refusal gives an empty message.
std::string handOverMessage(const ShowArgument& argument) {
    if (argument.show) {
        return argument.show->string();
    }
    if (argument.refusal) {
        // One line: a line break in the argument would end the message early.
        std::string refused = argument.refused;
        std::replace_if(refused.begin(), refused.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        return refusalMark + refused;
    }
    return {};
}

ShowArgument handedOverArgument(const std::string& message) {
    ShowArgument argument;
    if (message.starts_with(refusalMark)) {
        argument.refused = message.substr(1);
        argument.refusal = refusalOf(argument.refused);
    } else if (!message.empty()) {
        argument.show = std::filesystem::path(message);
    }
    return argument;
}

void listenForHandOvers(SingleInstance& instance, AppModel& model, QObject& receiver, std::function<void()> bringBack) {
    // The receiver outlives the listening, which ends before it goes.
    instance.listen([&model, target = &receiver, bringBack = std::move(bringBack)](std::string message) {
        // Queued on the receiver, so the model isn't touched inside the listening callback. The
        // queued call owns the message, as the callback has returned by then, and copies the
        // bring-back function, which later messages need too. An empty message opens nothing but
        // still brings the application back.
        QRVNShowStage::postQueued(target, [&model, bringBack, message = std::move(message)] {
            openShowArgument(model, handedOverArgument(message));
            bringBack();
        });
    });
}

} // namespace QRVNLive
