#pragma once

#include "QRVNTestSupport/ForkedChild.hpp"

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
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

// A folder of the system's temporary folder that the child may read and write as whoever
// takeThreadsAway makes it (nobody, under root; the test home is the test's alone), with what is
// put in it before the fork; removed when it goes away.
class FolderForAnyone {
public:
    FolderForAnyone() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-anyone-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("could not make a folder for anyone");
        path_ = pattern;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
    }
    ~FolderForAnyone() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FolderForAnyone(const FolderForAnyone&) = delete;
    FolderForAnyone& operator=(const FolderForAnyone&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
    // Once filled: everything in it becomes the child's own.
    void handOver() const {
        if (::geteuid() != 0)
            return;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_))
            [[maybe_unused]] const int changed = ::lchown(entry.path().c_str(), 65534, 65534);
        [[maybe_unused]] const int changed = ::lchown(path_.c_str(), 65534, 65534);
    }

private:
    std::filesystem::path path_;
};

// In a forked child: takes threads away from this process for good (the user's process limit
// lowered to one; as root, which ignores it, the process becomes nobody). 0 when no thread can be
// had any more; else the code runWithoutThreads gives for it. `before` gets the limit as it was.
inline int takeThreadsAway(rlimit& before)
{
    if (::getrlimit(RLIMIT_NPROC, &before) != 0)
        return 90;
    // Nobody first, under the old limit: becoming a user already past the limit (another such child
    // runs) would also refuse this process's exec of a program.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 91;
    const rlimit none{1, before.rlim_max};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0)
        return 90;
    try {
        std::thread probe([] {});
        probe.join();
        return 92; // threads can still be had here: nothing to show
    } catch (const std::system_error&) {
    }
    return 0;
}

inline ChildWithoutThreads runWithoutThreads(const std::function<int(const std::function<bool()>& giveThreadsBack)>& body)
{
    ForkedChild child([&body] {
        ::alarm(120);
        rlimit limit{};
        if (const int code = takeThreadsAway(limit); code != 0)
            return code;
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
