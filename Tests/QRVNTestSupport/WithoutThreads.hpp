#pragma once

#include "QRVNTestSupport/ForkedChild.hpp"

#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QRVNTestSupport {

// How a child run without threads ended.
struct ChildWithoutThreads {
    int code = -1;        // what its body gave, when it ran to the end
    std::string skipped;  // why the check couldn't be made here, when it couldn't
    std::string signal;   // the signal that ended it (a wait for ever ends by the alarm)
    bool threadsNotBack = false; // the limit could not be raised again: what was checked before held
};

// Runs `body` in a forked copy of this test process (a ForkedChild: fork only from a test without
// threads of its own; a throw gives 99) that can start no thread: the user's process limit is lowered to one, and as root ignores
// it, the child becomes nobody. `giveThreadsBack` raises the limit again; when it can't (nobody may
// not raise its hard limit) it gives false, and the body should end with what it found so far and
// `threadsNotBack` set by returning `notBackCode`.
inline constexpr int notBackCode = 93;

inline ChildWithoutThreads runWithoutThreads(const std::function<int(const std::function<bool()>& giveThreadsBack)>& body)
{
    ForkedChild child([&body] {
        ::alarm(120);
        rlimit limit{};
        if (::getrlimit(RLIMIT_NPROC, &limit) != 0)
            return 90;
        const rlimit none{1, limit.rlim_max};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0)
            return 90;
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            return 91;
        try {
            std::thread probe([] {});
            probe.join();
            return 92; // threads can still be had here: nothing to show
        } catch (const std::system_error&) {
        }
        return body([limit] {
            const rlimit plenty{limit.rlim_max, limit.rlim_max};
            return ::setrlimit(RLIMIT_NPROC, &plenty) == 0;
        });
    });
    const int status = child.wait();
    ChildWithoutThreads result;
    if (!WIFEXITED(status)) {
        result.signal = WIFSIGNALED(status) ? ::strsignal(WTERMSIG(status)) : "an unknown end";
        return result;
    }
    result.code = WEXITSTATUS(status);
    if (result.code == 90 || result.code == 91)
        result.skipped = "the process limit can't be lowered here";
    else if (result.code == 92)
        result.skipped = "a lowered process limit doesn't stop threads here";
    else if (result.code == notBackCode)
        result.threadsNotBack = true;
    return result;
}

} // namespace QRVNTestSupport
