#include "QRVNLive/App/ShowArgument.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace QRVNLive {

namespace {

// Options whose value is the next argument: ours (capture mode) and Qt's own.
bool takesValue(std::string_view option) {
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

bool namesPackage(const std::string& argument) {
    return std::filesystem::path(argument).extension() == "." + std::string(QRVNLiveModel::ShowPackage::fileExtension);
}

} // namespace

ShowArgument showArgument(const std::vector<std::string>& arguments) {
    ShowArgument result;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument.starts_with('-')) {
            if (takesValue(argument)) {
                ++index;
            }
            continue;
        }
        // The package is a folder: shell completion names it with a slash at the end.
        std::string name = argument;
        while (name.size() > 1 && name.back() == '/') {
            name.pop_back();
        }
        if (namesPackage(name)) {
            std::error_code error;
            auto absolute = std::filesystem::absolute(name, error);
            result.show = error ? std::filesystem::path(name) : absolute;
            result.refusal.reset();
            return result;
        }
        if (!result.refusal) {
            result.refusal = argument + " isn't a Quorvane show.";
        }
    }
    return result;
}

void openShowArgument(AppModel& model, const ShowArgument& argument) {
    if (argument.show) {
        model.openShowOrAlert(*argument.show);
    } else if (argument.refusal) {
        model.setStatus(*argument.refusal);
    }
}

} // namespace QRVNLive
