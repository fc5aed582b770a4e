/*
 * Launches a program through a short-lived middle process, so the caller waits only for that one
 * and the program is left to the system to reap. The middle process's exit code tells whether the
 * second fork worked.
 */
#include "QRVNSupport/DetachedProcess.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QRVNSupport {

bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // Everything the children need is built before fork: only async-signal-safe calls follow.
    std::vector<std::string> strings;
    strings.push_back(program.string());
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once the list is complete, since a growing vector may move its
    // strings and leave them dangling.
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
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::close_range(3, ~0U, 0);
        ::signal(SIGPIPE, SIG_DFL);
        // The blocked-signal mask survives both fork and exec, so it has to be emptied here.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait; stopping then would leave the middle process unreaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace QRVNSupport
