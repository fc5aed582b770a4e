#include "QRVNLive/Services/DetachedProcess.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QRVNLive {

bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // Everything the children need is built before fork: only async-signal-safe calls follow.
    std::vector<std::string> strings;
    strings.push_back(program.string());
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : strings) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const std::string path = program.string();

    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            ::_exit(grandchild < 0 ? 1 : 0);
        }
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2) {
                ::close(null);
            }
        }
        // The quit signals this process blocks on every thread reach the program started.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RestartCommand restartCommand(int pid, const std::filesystem::path& executable,
                              const std::optional<std::filesystem::path>& package) {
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
