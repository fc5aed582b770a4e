/*
 * Tells whoever watches the current thread that a file-system call has returned, and builds path
 * resolution, status look-up and tree removal out of small calls that report this way. Watches
 * form a per-thread chain, and each step goes to the queue's worker, the file thread and then
 * every watch from the innermost outwards. The two path look-ups share one walk, which holds the
 * folder reached as an open descriptor and asks for the next part relative to it. Failures travel
 * through errno into an error code, which callers check before they use any result.
 */
#include "QRVNSupport/FileSteps.hpp"

#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QRVNSupport {

namespace fs = std::filesystem;

namespace {

// Head of this thread's chain of watches, linked through `outer_`; null when none is set. Being
// per thread, it needs no lock.
thread_local FileStepWatch* innermostWatch = nullptr;

// As the system's path resolution: more links than this on one path is a loop.
constexpr int mostLinks = 40;

// Reads errno, so it must run before another call can overwrite it; `stepped` puts the call's
// errno back after reporting.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

} // namespace

void fileStep() noexcept {
    SerialQueue::advanced();
    FileWork::advanced();
    for (FileStepWatch* watch = innermostWatch; watch != nullptr; watch = watch->outer_) {
        try {
            watch->report_();
        } catch (...) {
            // A count that can't be told is no reason to fail the call it follows.
        }
    }
}

void fileDiskEntered(const std::string& mount) noexcept {
    for (FileStepWatch* watch = innermostWatch; watch != nullptr; watch = watch->outer_) {
        try {
            if (watch->entered_)
                watch->entered_(mount);
        } catch (...) {
            // Only what the work is said to wait on; the work goes on.
        }
    }
}

// `outer_` takes the old head before the body replaces it, which is what links the chain.
FileStepWatch::FileStepWatch(std::function<void()> report, std::function<void(const std::string&)> entered)
    : report_(std::move(report)), entered_(std::move(entered)), outer_(innermostWatch) {
    innermostWatch = this;
}

// Right only while this watch is the innermost, so watches must end in reverse order, on the
// thread that made them.
FileStepWatch::~FileStepWatch() {
    innermostWatch = outer_;
}

namespace {

// An O_PATH descriptor, closed with it.
class Handle {
public:
    explicit Handle(int fd = -1) : fd_(fd) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Handle& operator=(Handle&& other) noexcept {
        // Moving onto itself would otherwise close the descriptor it is meant to keep.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

Handle openRoot() {
    return Handle(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// How far a path leads: the folder reached with links followed, held open, and what is missing
// after it (empty when the whole path is there).
struct Walked {
    fs::path resolved = "/";
    Handle folder;
    fs::path missing;
};

// Walks `path` one part at a time from the root, each part a call of its own relative to the
// folder before it, so no call walks more than one part of a slow share. With `followLast`
// false the last part is left for the caller, never followed.
Walked walk(const fs::path& path, bool followLast, std::error_code& error) {
    // On an error the caller gets whatever was reached so far, so `error` has to be checked first.
    Walked walked;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return walked;
    walked.folder = openRoot();
    if (walked.folder.get() < 0) {
        error = lastError();
        return walked;
    }
    // The parts still to walk, the next one last; a link's target takes its place.
    std::vector<fs::path> ahead;
    // ".." stays in the list: after a link it means the parent of the link's target, which only
    // the walk can tell.
    for (const fs::path& part : absolute)
        if (!part.empty() && part != "." && part != "/")
            ahead.push_back(part);
    if (!followLast && !ahead.empty())
        ahead.pop_back();
    // Reversed so that taking from the back gives path order: /a/b/c is held as c, b, a.
    std::reverse(ahead.begin(), ahead.end());
    int links = 0;
    while (!ahead.empty()) {
        const fs::path part = std::move(ahead.back());
        ahead.pop_back();
        if (part.empty() || part == "." || part == "/")
            continue;
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so the fstat below can
        // recognise it.
        Handle next(stepped(
            [&] { return ::openat(walked.folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
        if (next.get() < 0) {
            // These two mean the path ends here, which is an answer and not a failure. With only
            // /a present, /a/x/y gives `resolved` /a and `missing` x/y.
            if (errno != ENOENT && errno != ENOTDIR) {
                error = lastError();
                return walked;
            }
            walked.missing = part;
            for (auto it = ahead.rbegin(); it != ahead.rend(); ++it)
                walked.missing /= *it;
            return walked;
        }
        // `resolved` holds no links, so dropping its last name matches the folder just opened. At
        // the root both stay at "/".
        if (part == "..") {
            walked.resolved = walked.resolved.parent_path();
            walked.folder = std::move(next);
            continue;
        }
        struct stat status {};
        if (stepped([&] { return ::fstat(next.get(), &status); }) != 0) {
            error = lastError();
            return walked;
        }
        if (!S_ISLNK(status.st_mode)) {
            walked.resolved /= part;
            walked.folder = std::move(next);
            continue;
        }
        // The fortieth link is still followed; the forty-first fails.
        if (++links > mostLinks) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return walked;
        }
        // The empty name reads the link that `next` holds. The call writes no terminating null, so
        // the returned length sets the size.
        std::string target(PATH_MAX, '\0');
        const ssize_t length =
            stepped([&] { return ::readlinkat(next.get(), "", target.data(), target.size()); });
        if (length < 0) {
            error = lastError();
            return walked;
        }
        target.resize(static_cast<std::size_t>(length));
        const fs::path link(target);
        // A relative target goes on from `walked.folder`, still the folder that contains the link,
        // because `next` was never moved into it.
        if (link.is_absolute()) {
            walked.resolved = "/";
            walked.folder = openRoot();
        }
        std::vector<fs::path> parts;
        for (const fs::path& linked : link)
            if (!linked.empty() && linked != "." && linked != "/")
                parts.push_back(linked);
        // Goes in reversed, on top of what remains: with c still ahead, a link to x/y leaves c, y,
        // x, and x is walked next.
        ahead.insert(ahead.end(), parts.rbegin(), parts.rend());
    }
    return walked;
}

} // namespace

fs::path realPath(const fs::path& path, std::error_code& error) {
    error.clear();
    Walked walked = walk(path, true, error);
    if (error)
        return {};
    // Nothing on disk can resolve ".." in the missing part, so it is settled by text: /a with
    // x/../y missing becomes /a/y.
    return walked.missing.empty() ? walked.resolved : (walked.resolved / walked.missing).lexically_normal();
}

fs::file_status symlinkStatus(const fs::path& path, std::error_code& error) {
    error.clear();
    const fs::path name = fs::absolute(path, error).filename();
    if (error)
        return fs::file_status(fs::file_type::none);
    // The name is empty for "/" or a trailing slash. Such paths have no last entry to look up in a
    // parent, so the whole path is walked, links included.
    const bool whole = name.empty() || name == "." || name == "..";
    Walked walked = walk(path, whole, error);
    if (error)
        return fs::file_status(fs::file_type::none);
    if (!walked.missing.empty() || whole)
        return fs::file_status(walked.missing.empty() ? fs::file_type::directory : fs::file_type::not_found);
    struct stat status {};
    if (stepped([&] { return ::fstatat(walked.folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) !=
        0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return fs::file_status(fs::file_type::not_found);
        error = lastError();
        return fs::file_status(fs::file_type::none);
    }
    // Only the type is filled in; sockets, pipes and devices come back as unknown.
    switch (status.st_mode & S_IFMT) {
    case S_IFDIR:
        return fs::file_status(fs::file_type::directory);
    case S_IFLNK:
        return fs::file_status(fs::file_type::symlink);
    case S_IFREG:
        return fs::file_status(fs::file_type::regular);
    default:
        return fs::file_status(fs::file_type::unknown);
    }
}

fs::path realPath(const fs::path& path) {
    std::error_code error;
    fs::path real = realPath(path, error);
    if (error)
        throw fs::filesystem_error("Couldn't find the real path", path, error);
    return real;
}

std::uintmax_t removeAll(const fs::path& path, std::error_code& error) noexcept {
    error.clear();
    try {
        struct stat status {};
        if (stepped([&] { return ::lstat(path.c_str(), &status); }) != 0) {
            // A path that is already gone counts as success with nothing removed.
            if (errno != ENOENT)
                error = lastError();
            return 0;
        }
        std::uintmax_t removed = 0;
        if (S_ISDIR(status.st_mode)) {
            // Names are gathered before anything is removed, so the listing isn't read while its
            // folder changes.
            std::vector<fs::path> entries;
            std::error_code listError;
            fs::directory_iterator it = stepped([&] { return fs::directory_iterator(path, listError); });
            for (const fs::directory_iterator end; !listError && it != end;
                 stepped([&] { it.increment(listError); }))
                entries.push_back(it->path());
            for (const fs::path& entry : entries) {
                // Each call clears the error it is given, so passing `error` itself would wipe an
                // earlier failure. The remaining entries are still tried after one fails.
                std::error_code entryError;
                removed += removeAll(entry, entryError);
                if (entryError && !error)
                    error = entryError;
            }
            if (listError && !error)
                error = listError;
            // Tried even after a failure inside; the "not empty" that follows then doesn't replace
            // the first cause. A folder of two files that all goes returns 3.
            if (stepped([&] { return ::rmdir(path.c_str()); }) != 0) {
                if (!error)
                    error = lastError();
                return removed;
            }
            return removed + 1;
        }
        if (stepped([&] { return ::unlink(path.c_str()); }) != 0) {
            error = lastError();
            return 0;
        }
        return 1;
    } catch (...) {
        // An exception leaving a noexcept function would end the process, so it becomes an error
        // code here.
        error = std::make_error_code(std::errc::not_enough_memory);
        return 0;
    }
}

} // namespace QRVNSupport
