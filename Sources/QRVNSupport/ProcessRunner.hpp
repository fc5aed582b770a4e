#pragma once

#include "QRVNSupport/CancellationToken.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace QRVNSupport {

// Runs one helper program to its end: a fixed argument list (never a shell), its own process
// group, standard input on /dev/null, both pipes drained while it runs, a time limit and a
// cancellation token. Whatever way the run ends, the whole process group is killed before the
// child is reaped, so no grandchild outlives the call. Blocks the calling thread: call it on a
// worker.
class ProcessRunner {
public:
    using Duration = std::chrono::steady_clock::duration;

    struct Request {
        // An absolute path: nothing is looked up on PATH.
        std::string executable;
        // Arguments after the program's own name.
        std::vector<std::string> arguments;
        Duration timeLimit = std::chrono::seconds(120);
        // Between the polite end (SIGTERM) and the forced one (SIGKILL).
        Duration grace = std::chrono::seconds(5);
        // Kept from the start; what comes later is read and dropped.
        std::size_t keptErrorBytes = 64 * 1024;
        CancellationToken cancellation;
    };

    enum class Ending { exited, signalled, timedOut, cancelled };

    struct Result {
        Ending ending = Ending::exited;
        // The exit status for `exited`, the signal for `signalled`, 0 otherwise.
        int status = 0;
        std::string standardError;
        bool standardErrorTruncated = false;
        std::size_t standardOutputBytes = 0;
    };

    // Throws std::system_error when the child cannot be started (the program missing included).
    static Result run(const Request& request);
};

} // namespace QRVNSupport
