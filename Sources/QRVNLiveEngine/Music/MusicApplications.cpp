/*
 * Finds a music application through its desktop entry and starts the program that entry names.
 * launchCommand walks applicationFolders in order, takes the Exec value of the first entry that
 * yields one and splits it with execArguments. isInstalled and open both build on that result, and
 * open also resolves the program to an executable path. No result is kept here, so a later call
 * looks at the entries again.
 */
#include "QRVNLiveEngine/Music/MusicApplications.hpp"

#include "QRVNSupport/DetachedProcess.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QRVNLiveEngine::MusicApplications {

namespace {

// Spotify's own package and its Flatpak name its entry one of these.
const std::vector<std::string> spotifyEntries{"spotify.desktop", "com.spotify.Client.desktop"};

// Reading goes on after Exec is found, because a later Hidden=true still cancels the entry. Only
// the first Exec of the main group counts; those of other groups, such as desktop actions, are
// skipped.
std::optional<std::string> execOf(const std::filesystem::path& entry) {
    std::ifstream in(entry);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    bool inMainGroup = false;
    std::optional<std::string> exec;
    while (std::getline(in, line)) {
        // Without this, a file with CRLF line ends would fail the exact comparisons below.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        if (line.rfind("Exec=", 0) == 0 && !exec) {
            exec = line.substr(5);
        } else if (line == "Hidden=true") {
            return std::nullopt;
        }
    }
    return exec;
}

std::optional<std::filesystem::path> programPath(const std::string& program) {
    // A name with a slash is a path already, so PATH is not searched for it.
    if (program.find('/') != std::string::npos) {
        return ::access(program.c_str(), X_OK) == 0 ? std::optional<std::filesystem::path>(program) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        // The last folder has no colon after it, so its end is capped at the length:
        // "/usr/bin:/bin" gives ends 8 and 13, and begin then becomes 14, which stops the loop.
        const auto end = std::min(folders.find(':', begin), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(begin, end - begin)) / program;
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

} // namespace

// The order is the precedence: launchCommand stops at the first match, so an entry in the user's
// own data folder wins over a system one.
std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> result{QRVNSupport::StandardFolders::dataHome() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t begin = 0;
    while (begin <= list.size()) {
        const auto end = std::min(list.find(':', begin), list.size());
        const std::filesystem::path folder = list.substr(begin, end - begin);
        // Empty and relative elements are passed over; a relative one would depend on the working
        // directory.
        if (folder.is_absolute()) {
            result.push_back(folder / "applications");
        }
        begin = end + 1;
    }
    return result;
}

std::optional<std::vector<std::string>> execArguments(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t index = 0; index < exec.size(); ++index) {
        const char c = exec[index];
        // Between quotes, blanks and % are plain characters; only a backslash or the closing quote
        // is special.
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && index + 1 < exec.size()) {
                current += exec[++index];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inWord) {
                arguments.push_back(current);
                current.clear();
                inWord = false;
            }
            continue;
        }
        // A quote or a field code opens a word too: spotify "a b" %U yields "spotify", "a b" and
        // an empty word, which is removed at the end.
        inWord = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && index + 1 < exec.size()) {
            if (exec[++index] == '%') {
                current += '%';
            }
            // Any other field code stands for files or names we never pass.
        } else {
            current += c;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    if (inWord) {
        arguments.push_back(current);
    }
    // A word that was only a field code leaves nothing behind.
    std::erase_if(arguments, [](const std::string& argument) { return argument.empty(); });
    if (arguments.empty()) {
        return std::nullopt;
    }
    return arguments;
}

std::optional<std::vector<std::string>> launchCommand(StreamApp app) {
    if (app != StreamApp::spotify) {
        return std::nullopt;
    }
    for (const auto& folder : applicationFolders()) {
        for (const auto& name : spotifyEntries) {
            std::error_code error;
            // The error_code overload makes a folder that can't be examined count as a miss
            // instead of throwing.
            if (!std::filesystem::is_regular_file(folder / name, error)) {
                continue;
            }
            if (const auto exec = execOf(folder / name)) {
                // The first entry with an Exec value decides: if that value can't be split, the
                // search ends with nothing.
                return execArguments(*exec);
            }
        }
    }
    return std::nullopt;
}

bool isInstalled(StreamApp app) {
    // This rests on the desktop entry alone, so open can still return false when the program
    // itself isn't found.
    return launchCommand(app).has_value();
}

bool open(StreamApp app) {
    const auto command = launchCommand(app);
    if (!command) {
        return false;
    }
    const auto program = programPath(command->front());
    if (!program) {
        return false;
    }
    // execArguments gives no empty list, so there is always a first element to step over here.
    return QRVNSupport::startDetached(*program, {command->begin() + 1, command->end()});
}

} // namespace QRVNLiveEngine::MusicApplications
