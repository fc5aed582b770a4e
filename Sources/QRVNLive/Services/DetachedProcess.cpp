/*
 * Builds, without starting it, the shell command that waits for one process to end and then
 * becomes another program.
 */
#include "QRVNLive/Services/DetachedProcess.hpp"

namespace QRVNLive {

RestartCommand restartCommand(int pid, const std::filesystem::path& executable,
                              const std::optional<std::filesystem::path>& package) {
    // Signal 0 delivers nothing and only tests the pid; `exec` keeps the shell's own pid.
    std::string text = "while /bin/kill -0 " + std::to_string(pid) + " 2>/dev/null; do sleep 0.2; done; exec \"$0\"";
    if (package) {
        text += " \"$1\"";
    }
    RestartCommand command{"/bin/sh", {"-c", text, executable.string()}};
    if (package) {
        command.arguments.push_back(package->string());
    }
    return command;
}

} // namespace QRVNLive
