/*
 * Completes this process's own environment from that of the user's systemd manager and judges
 * whether a display can be reached. Text from query goes through parse into a map, and fillMissing
 * writes the wanted entries with setenv, so programs started later can inherit them. hasDisplay
 * reads the live environment and therefore gives its best answer after that filling. Because
 * setenv must not run while another thread reads the environment, the filling belongs before any
 * threads start.
 */
#include "SessionEnvironment.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvane_mcp::SessionEnvironment {

namespace {

// An answer that would pass this size is dropped whole: query then returns nothing, not a cut-off
// text whose last value might be wrong.
constexpr std::size_t maxOutputBytes = 1024 * 1024;

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

std::vector<std::string> candidates()
{
    // A relative or empty override is ignored and the usual folders are used; an absolute one
    // replaces both, with no fallback.
    if (const char* stand = std::getenv("QRVN_SYSTEMCTL"); stand != nullptr && stand[0] == '/') {
        return {stand};
    }
    return {"/usr/bin/systemctl", "/bin/systemctl"};
}

} // namespace

std::map<std::string, std::string> parse(std::string_view text)
{
    std::map<std::string, std::string> result;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed is still taken: find gives npos, substr runs to the end,
        // and the emptied text stops the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto equals = line.find('=');
        // Only the first equals sign splits, so A=b=c gives A the value b=c. Blank lines, lines
        // without a sign and lines with no name are skipped.
        if (equals == 0 || equals == std::string_view::npos) {
            continue;
        }
        std::string_view value = line.substr(equals + 1);
        if (value.starts_with("$'")) {
            continue;
        }
        // emplace keeps the first value when a name is repeated.
        result.emplace(std::string(line.substr(0, equals)), std::string(value));
    }
    return result;
}

bool anyMissing()
{
    for (const char* name : names) {
        if (!isSet(name)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> fillMissing(const std::map<std::string, std::string>& session)
{
    std::vector<std::string> set;
    for (const char* name : names) {
        auto found = session.find(name);
        // An empty session value counts as absent, so a name is returned only when it gained a
        // usable value.
        if (!isSet(name) && found != session.end() && !found->second.empty()) {
            ::setenv(name, found->second.c_str(), 1);
            set.emplace_back(name);
        }
    }
    return set;
}

bool hasDisplay()
{
    // QT_QPA_PLATFORM names the platform, or fallbacks separated by ";", each with options after
    // ":", in any case as Qt reads them. Only X11 and Wayland need a display named; offscreen and
    // the rest open without one.
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    std::string_view platforms = chosen && *chosen ? chosen : "";
    if (platforms.empty()) {
        return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
    }
    while (!platforms.empty()) {
        const auto end = platforms.find(';');
        std::string_view entry = platforms.substr(0, end);
        platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
        std::string name(entry.substr(0, entry.find(':')));
        for (char& letter : name) {
            if (letter >= 'A' && letter <= 'Z') {
                letter = static_cast<char>(letter - 'A' + 'a');
            }
        }
        if (name.empty()) {
            continue;
        }
        // One usable entry is enough: "wayland;xcb" with only DISPLAY set fails on the first entry
        // and succeeds on the second.
        if (name == "xcb" ? isSet("DISPLAY") : name.starts_with("wayland") ? isSet("WAYLAND_DISPLAY") : true) {
            return true;
        }
    }
    // Also the answer for a list without any name, such as ";".
    return false;
}

std::optional<std::string> query(std::chrono::milliseconds limit)
{
    for (const std::string& program : candidates()) {
        if (::access(program.c_str(), X_OK) != 0) {
            continue;
        }
        int pipeEnds[2];
        // Close-on-exec keeps both pipe ends out of the child; the copy made onto its standard
        // output doesn't carry the flag and stays open.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            return std::nullopt;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Its own process group, so the time limit ends whatever it started.
        posix_spawnattr_setpgroup(&attributes, 0);
        // An ignored SIGPIPE and a blocked signal mask both survive exec, and main ignores
        // SIGPIPE, so the child is given the default action and an empty mask.
        sigset_t none, piped;
        sigemptyset(&none);
        sigemptyset(&piped);
        sigaddset(&piped, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &piped);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::string user = "--user", verb = "show-environment";
        std::string path = program;
        char* const argv[] = {path.data(), user.data(), verb.data(), nullptr};
        pid_t child = 0;
        int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(pipeEnds[1]);
        if (spawned != 0) {
            ::close(pipeEnds[0]);
            continue;
        }

        std::string output;
        bool finished = false;
        // A fixed point on the steady clock, so interrupted polls and output arriving in small
        // pieces can't stretch the limit.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd readable{pipeEnds[0], POLLIN, 0};
            int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                break;
            }
            char chunk[4096];
            ssize_t count = ::read(pipeEnds[0], chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                // Only end of file counts as a whole answer. It can arrive because our own write
                // end was closed right after the spawn.
                finished = count == 0;
                break;
            }
            if (output.size() + static_cast<std::size_t>(count) > maxOutputBytes) {
                break;
            }
            output.append(chunk, static_cast<std::size_t>(count));
        }
        ::close(pipeEnds[0]);
        ::kill(-child, SIGKILL);
        // The group is killed before this wait, so a child that hangs can't block it, and until
        // the child is reaped its id can't pass to another process.
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (finished && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return output;
        }
        // Once a program has started, its failure is final; the next candidate is tried only when
        // one isn't executable or can't be spawned.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quorvane_mcp::SessionEnvironment
