// A pass-through file system for tests: it serves a folder at a mount point, and the chosen calls
// (reads by default) on a path whose name ends with a given suffix wait until the test lets them
// go, as a share that stopped answering does. It is read-only unless writes are chosen; then every
// change passes through, and those that name a held path (a rename's either end) wait. Driven
// through standard input and output:
//   out "mounted"               once the mount answers
//   out "waiting <path>"        when a read starts to wait (one line per read)
//   out "waiting <call> <path>" when a held lookup, open, listing, write or close starts to wait
//   in  "release"               every waiting call and every later one goes on
//   out "set"                   once a change of the gate other than a hold is in force
//   in  "hold"                  later calls wait again
//   out "holding"               once they do
//   in  "trickle <bytes> <ms>"  held reads go on, each giving at most <bytes> after <ms>, as a
//                               share that still answers, slowly; "release" or "hold" ends it
//   in  "slow <ms> [<max ms>]"  every held call (of the chosen kinds) goes on after <ms> (or a
//                               time drawn between <ms> and <max ms>), as a busy share or a slow
//                               disk that answers each call in its time; "release" or "hold" ends it
//   in  "refuse <errno>"        every held call fails at once with that error number (EPERM,
//                               ENOSPC...), as a folder that refuses writes for a while;
//                               "release" or "hold" ends it
//   in  "flushes"               asks how many flushes (a file's or a folder's fsync) were made
//   out "flushes <count>"       its answer, counting every path, held or not
//   in  "names <characters>"    every name made from then on (a create, a folder, a rename's or a
//                               link's new name) that holds one of those characters is refused
//                               with EINVAL, as exFAT and FAT refuse ':' and '?'; "names" alone
//                               takes any name again
//   in  "trace"                 every call answered from now on is named on standard error
//   in  "count"                 out "count <n>": the calls the file system has answered so far
//                               (every lookup, stat, open, listing, read, close and change), as
//                               a share's server would count the requests it served
// End of input lets every call go and ends the program; the mount is taken down with the
// process however it ends (auto_unmount).
//
//   qrvn-blocking-fs <folder> <mount point> <suffix>[|<suffix>...] [<calls>]
// <calls> is a comma-separated choice of read, lookup, open, list, write, sync, close, writable,
// nolinks, noflags and content (read when left out). write holds every change (a create, a write, a rename,
// a flush to the disk...); sync holds only the flushes (fsync, fdatasync, a folder's fsync), as a
// disk whose every flush is slow; close holds the close of a file (the share's flush the kernel
// sends at close(), read-only files too), as a share whose client waits for the server at every
// close; writable makes the mount writable without holding its changes. nolinks refuses every hard
// link with EPERM and noflags every rename with flags (RENAME_NOREPLACE...) with EINVAL, as exFAT
// through exfat-fuse and many shares do. content holds only the writes into a file (the mount
// writable, files still made, renamed and removed), as a share whose server errs on data alone.
// With lookup the kernel keeps no names or attributes, so every stat and path walk asks again.

#define FUSE_USE_VERSION 312 // 3.12: the loop's thread limit can be raised

#include <fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::string sourceFolder;
std::string heldSuffix;
std::mutex gateMutex;
std::condition_variable gateChanged;
bool holding = true;
// While above zero, held reads go on at this pace.
std::size_t trickleBytes = 0;
std::chrono::milliseconds trickleEvery{0};
// While above zero, each held call goes on after this long (or a time up to slowUpTo).
std::chrono::milliseconds slowEvery{0};
std::chrono::milliseconds slowUpTo{0};
// While above zero, each held call fails at once with this error.
int refusal = 0;
// A name made that holds one of these is refused.
std::string refusedInNames;
std::mutex outMutex;
std::atomic<unsigned long> flushes{0};
// Every call answered, whatever it was; told on "count".
std::atomic<unsigned long> answered{0};
std::atomic<bool> tracing{false};

// Counts a call (and names it on standard error while tracing).
void answer(const char* call, const char* path) {
    ++answered;
    if (tracing.load())
        std::fprintf(stderr, "qrvn-blocking-fs: %s %s\n", call, path ? path : "");
}

enum Call : unsigned {
    readCall = 1,
    lookupCall = 2,
    openCall = 4,
    listCall = 8,
    writeCall = 16,
    syncCall = 32,
    writableMount = 64,
    closeCall = 128,
    noLinks = 256,
    noRenameFlags = 512,
    contentCall = 1024,
};
unsigned heldCalls = readCall;

void say(const std::string& line) {
    std::lock_guard lock(outMutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string source(const char* path) { return sourceFolder + path; }

// `heldSuffix` may name several, separated by '|'.
bool isHeld(const char* path) {
    const std::string name(path);
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = heldSuffix.find('|', from);
        const std::string suffix = heldSuffix.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
        if (bar == std::string::npos)
            return false;
        from = bar + 1;
    }
}

// The time a slow call takes: slowEvery, or drawn up to slowUpTo.
std::chrono::milliseconds slowTime() {
    if (slowUpTo <= slowEvery) {
        return slowEvery;
    }
    static std::mt19937 draw(7);
    return std::chrono::milliseconds(
        std::uniform_int_distribution<long>(slowEvery.count(), slowUpTo.count())(draw));
}

// Waits while the gate holds, when `call` is held on `path`: 0 to go on, else the negative error
// the call answers (-EINTR when the caller was killed, the refusal while calls are refused).
int gate(Call call, const char* name, const char* path) {
    if (!(heldCalls & call) || !isHeld(path)) {
        return 0;
    }
    std::unique_lock lock(gateMutex);
    if (refusal != 0) {
        return -refusal;
    }
    if (holding) {
        say(std::string("waiting ") + name + path);
        // A caller that is killed (its process ending) is let go, as a real share's client lets a
        // killed call go; anything else waits.
        while (holding) {
            gateChanged.wait_for(lock, std::chrono::milliseconds(50));
            if (holding && fuse_interrupted()) {
                return -EINTR;
            }
        }
    }
    if (refusal != 0) {
        return -refusal;
    }
    if (slowEvery.count() > 0) {
        // Ended early when the slow mode is.
        gateChanged.wait_for(lock, slowTime(), [] { return slowEvery.count() == 0; });
    }
    return 0;
}


int passGetattr(const char* path, struct stat* status, fuse_file_info*) {
    answer("getattr", path);
    if (const int held = gate(lookupCall, "lookup ", path); held != 0) {
        return held;
    }
    return ::lstat(source(path).c_str(), status) == 0 ? 0 : -errno;
}

int passReadlink(const char* path, char* buffer, size_t size) {
    answer("readlink", path);
    const ssize_t n = ::readlink(source(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int passReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    answer("readdir", path);
    if (const int held = gate(listCall, "list ", path); held != 0) {
        return held;
    }
    DIR* folder = ::opendir(source(path).c_str());
    if (!folder)
        return -errno;
    while (const dirent* entry = ::readdir(folder)) {
        struct stat status {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    ::closedir(folder);
    return 0;
}

bool writable() {
    return (heldCalls & (writeCall | syncCall | writableMount | contentCall)) != 0;
}

int passOpen(const char* path, fuse_file_info* info) {
    answer("open", path);
    const bool writing = (info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC);
    if (writing && !writable())
        return -EROFS;
    if (const int held = gate(openCall, "open ", path); held != 0)
        return held;
    if (const int held = writing ? gate(writeCall, "write ", path) : 0; held != 0)
        return held;
    const int fd = ::open(source(path).c_str(), writing ? info->flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW) : O_RDONLY);
    if (fd < 0)
        return -errno;
    info->fh = static_cast<uint64_t>(fd);
    info->direct_io = 1; // every read reaches us, none is answered from the page cache
    return 0;
}

// Holds a held read for the trickle's pace and gives its share of `size`.
std::size_t trickled(const char* path, std::size_t size) {
    if (!(heldCalls & readCall) || !isHeld(path)) {
        return size;
    }
    std::unique_lock lock(gateMutex);
    if (trickleBytes == 0) {
        return size;
    }
    const std::size_t bytes = trickleBytes;
    // Ended early when the trickle is.
    gateChanged.wait_for(lock, trickleEvery, [] { return trickleBytes == 0; });
    return trickleBytes == 0 ? size : std::min(size, bytes);
}

int passRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    answer("read", path);
    if (const int held = gate(readCall, "", path); held != 0) {
        return held;
    }
    size = trickled(path, size);
    const ssize_t n = ::pread(static_cast<int>(info->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

// A change of `path` (and `other`, when given): refused on a read-only mount, held while its path
// is, then `change` gives 0 or an errno.
template <typename Change>
int passChange(const char* path, const char* other, Change change, Call call = writeCall) {
    answer("change", path);
    if (!writable())
        return -EROFS;
    const char* name = call == syncCall ? "sync " : "write ";
    if (const int held = gate(call, name, path); held != 0)
        return held;
    if (const int held = other ? gate(call, name, other) : 0; held != 0)
        return held;
    const int error = change();
    return error == 0 ? 0 : -error;
}

int result(int returned) { return returned == 0 ? 0 : errno; }

// Removes the files libfuse hid in `folder` (each removed while open, reads of it going on through
// its open descriptor) when they are all it holds; false when it holds anything else.
bool removeHidden(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    std::vector<std::string> hidden;
    bool onlyHidden = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.starts_with(".fuse_hidden"))
            hidden.push_back(folder + "/" + name);
        else if (name != "." && name != "..")
            onlyHidden = false;
    }
    ::closedir(listing);
    if (!onlyHidden)
        return false;
    for (const auto& file : hidden)
        ::unlink(file.c_str());
    return true;
}

// EINVAL when the last part of `path` holds a character the disk refuses in a name, else 0.
int refusedName(const char* path) {
    std::lock_guard lock(gateMutex);
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    return name.find_first_of(refusedInNames) == std::string::npos ? 0 : EINVAL;
}

int passWrite(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    answer("write", path);
    if (const int held = gate(static_cast<Call>(writeCall | contentCall), "write ", path); held != 0) {
        return held;
    }
    const ssize_t n = ::pwrite(static_cast<int>(info->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int passCreate(const char* path, mode_t mode, fuse_file_info* info) {
    return passChange(path, nullptr, [&] {
        if (const int refused = refusedName(path))
            return refused;
        const int fd = ::open(source(path).c_str(), info->flags, mode);
        if (fd < 0)
            return errno;
        info->fh = static_cast<uint64_t>(fd);
        info->direct_io = 1;
        return 0;
    });
}

int passRename(const char* from, const char* to, unsigned int flags) {
    return passChange(from, to, [&] {
        if (flags != 0 && (heldCalls & noRenameFlags))
            return EINVAL;
        if (const int refused = refusedName(to))
            return refused;
        return result(::renameat2(AT_FDCWD, source(from).c_str(), AT_FDCWD, source(to).c_str(), flags));
    });
}

// The kernel sends this at every close() of a file, and the caller waits for its answer.
int passFlush(const char* path, fuse_file_info*) {
    answer("flush", path);
    return gate(closeCall, "close ", path);
}

int passRelease(const char* path, fuse_file_info* info) {
    answer("release", path);
    ::close(static_cast<int>(info->fh));
    return 0;
}

int passStatfs(const char* path, struct statvfs* status) {
    answer("statfs", path);
    return ::statvfs(source(path).c_str(), status) == 0 ? 0 : -errno;
}

void setGate(bool hold, std::size_t bytes = 0, std::chrono::milliseconds every = {},
             std::chrono::milliseconds slow = {}, std::chrono::milliseconds slowMost = {}, int refuse = 0) {
    {
        std::lock_guard lock(gateMutex);
        holding = hold;
        trickleBytes = bytes;
        trickleEvery = every;
        slowEvery = slow;
        slowUpTo = slowMost;
        refusal = refuse;
    }
    gateChanged.notify_all();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: qrvn-blocking-fs <folder> <mount point> <suffix> "
                             "[read,lookup,open,list,write,sync,close,writable,nolinks,noflags,content]\n");
        return 2;
    }
    sourceFolder = argv[1];
    heldSuffix = argv[3];
    if (argc == 5) {
        heldCalls = 0;
        const std::string calls = std::string(argv[4]) + ",";
        for (std::size_t begin = 0, end = calls.find(','); end != std::string::npos;
             begin = end + 1, end = calls.find(',', begin)) {
            const std::string call = calls.substr(begin, end - begin);
            if (call == "read")
                heldCalls |= readCall;
            else if (call == "lookup")
                heldCalls |= lookupCall;
            else if (call == "open")
                heldCalls |= openCall;
            else if (call == "list")
                heldCalls |= listCall;
            else if (call == "write")
                heldCalls |= writeCall;
            else if (call == "sync")
                heldCalls |= syncCall;
            else if (call == "writable")
                heldCalls |= writableMount;
            else if (call == "close")
                heldCalls |= closeCall;
            else if (call == "nolinks")
                heldCalls |= noLinks;
            else if (call == "noflags")
                heldCalls |= noRenameFlags;
            else if (call == "content")
                heldCalls |= contentCall;
            else {
                std::fprintf(stderr, "qrvn-blocking-fs: no call named %s\n", call.c_str());
                return 2;
            }
        }
    }

    fuse_operations operations {};
    operations.getattr = passGetattr;
    operations.readlink = passReadlink;
    operations.readdir = passReaddir;
    operations.open = passOpen;
    operations.read = passRead;
    operations.flush = passFlush;
    operations.release = passRelease;
    operations.statfs = passStatfs;
    operations.write = passWrite;
    operations.create = passCreate;
    operations.rename = passRename;
    operations.mkdir = [](const char* path, mode_t mode) {
        return passChange(path, nullptr, [&] {
            if (const int refused = refusedName(path))
                return refused;
            return result(::mkdir(source(path).c_str(), mode));
        });
    };
    operations.unlink = [](const char* path) {
        return passChange(path, nullptr, [&] { return result(::unlink(source(path).c_str())); });
    };
    operations.rmdir = [](const char* path) {
        return passChange(path, nullptr, [&] {
            // A file removed while still open (or its close still on the way here) is hidden by
            // libfuse under a name of its own until that close arrives; on a share's server, as on a
            // local disk, it is gone from its folder at once, and the folder can go.
            if (::rmdir(source(path).c_str()) == 0)
                return 0;
            const int error = errno;
            if (error != ENOTEMPTY || !removeHidden(source(path)))
                return error;
            return result(::rmdir(source(path).c_str()));
        });
    };
    operations.symlink = [](const char* target, const char* path) {
        return passChange(path, nullptr, [&] {
            if (const int refused = refusedName(path))
                return refused;
            return result(::symlink(target, source(path).c_str()));
        });
    };
    operations.link = [](const char* from, const char* to) {
        return passChange(from, to, [&] {
            if (heldCalls & noLinks)
                return EPERM;
            if (const int refused = refusedName(to))
                return refused;
            return result(::link(source(from).c_str(), source(to).c_str()));
        });
    };
    operations.chmod = [](const char* path, mode_t mode, fuse_file_info* info) {
        return passChange(path, nullptr, [&] {
            return result(info ? ::fchmod(static_cast<int>(info->fh), mode) : ::chmod(source(path).c_str(), mode));
        });
    };
    operations.chown = [](const char* path, uid_t user, gid_t group, fuse_file_info*) {
        return passChange(path, nullptr, [&] { return result(::lchown(source(path).c_str(), user, group)); });
    };
    operations.truncate = [](const char* path, off_t size, fuse_file_info* info) {
        return passChange(path, nullptr, [&] {
            return result(info ? ::ftruncate(static_cast<int>(info->fh), size) : ::truncate(source(path).c_str(), size));
        });
    };
    operations.utimens = [](const char* path, const timespec times[2], fuse_file_info*) {
        return passChange(path, nullptr,
                          [&] { return result(::utimensat(AT_FDCWD, source(path).c_str(), times, AT_SYMLINK_NOFOLLOW)); });
    };
    // A flush is a change when changes are held, and held on its own with sync.
    operations.fsync = [](const char* path, int, fuse_file_info* info) {
        ++flushes;
        return passChange(
            path, nullptr, [&] { return result(::fsync(static_cast<int>(info->fh))); },
            (heldCalls & syncCall) ? syncCall : writeCall);
    };
    operations.opendir = [](const char* path, fuse_file_info* info) {
        answer("opendir", path);
        const int fd = ::open(source(path).c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return -errno;
        info->fh = static_cast<uint64_t>(fd);
        return 0;
    };
    operations.releasedir = [](const char* path, fuse_file_info* info) {
        answer("releasedir", path);
        ::close(static_cast<int>(info->fh));
        return 0;
    };
    operations.fsyncdir = [](const char* path, int, fuse_file_info* info) {
        ++flushes;
        return passChange(
            path, nullptr, [&] { return result(::fsync(static_cast<int>(info->fh))); },
            (heldCalls & syncCall) ? syncCall : writeCall);
    };

    // A held lookup must be asked each time, not answered from the kernel's caches.
    const char* options = (heldCalls & lookupCall)
                              ? "auto_unmount,fsname=qrvn-blocking-fs,entry_timeout=0,attr_timeout=0,negative_timeout=0"
                              : "auto_unmount,fsname=qrvn-blocking-fs";
    char* fuseArguments[] = {argv[0], const_cast<char*>("-o"), const_cast<char*>(options), nullptr};
    fuse_args arguments = FUSE_ARGS_INIT(3, fuseArguments);
    fuse* fileSystem = fuse_new(&arguments, &operations, sizeof operations, nullptr);
    if (!fileSystem) {
        return 1;
    }
    if (fuse_mount(fileSystem, argv[2]) != 0) {
        fuse_destroy(fileSystem);
        return 1;
    }
    std::thread([fileSystem] {
        std::string line;
        while (std::getline(std::cin, line)) {
            // Every change of the gate but a hold is told once in force ("set"), so a test can
            // know that the calls it makes next meet it.
            if (line == "release")
                setGate(false);
            else if (line == "hold") {
                setGate(true);
                say("holding");
            } else if (unsigned long bytes = 0, every = 0; std::sscanf(line.c_str(), "trickle %lu %lu", &bytes, &every) == 2)
                setGate(false, bytes, std::chrono::milliseconds(every));
            else if (unsigned long every = 0, most = 0; std::sscanf(line.c_str(), "slow %lu %lu", &every, &most) >= 1)
                setGate(false, 0, {}, std::chrono::milliseconds(every), std::chrono::milliseconds(most));
            else if (int error = 0; std::sscanf(line.c_str(), "refuse %d", &error) == 1 && error > 0)
                setGate(false, 0, {}, {}, {}, error);
            else if (line == "flushes") {
                say("flushes " + std::to_string(flushes.load()));
                continue;
            } else if (line == "names" || line.rfind("names ", 0) == 0) {
                std::lock_guard lock(gateMutex);
                refusedInNames = line.size() > 6 ? line.substr(6) : std::string();
            } else if (line == "trace")
                tracing = true;
            else if (line == "count") {
                say("count " + std::to_string(answered.load()));
                continue;
            }
            if (line != "hold")
                say("set");
        }
        // The test has gone: nothing waits any more, and the program ends (the mount with it).
        setGate(false);
        fuse_exit(fileSystem);
        std::fflush(stdout);
        ::_exit(0);
    }).detach();
    say("mounted");
    // Many held calls at once must not use up the threads the other calls are answered on.
    fuse_loop_config* loop = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(loop, 1000);
    const int result = fuse_loop_mt(fileSystem, loop);
    fuse_loop_cfg_destroy(loop);
    fuse_unmount(fileSystem);
    fuse_destroy(fileSystem);
    // Unmounted from outside while the test's line reader still runs: ended without destroying
    // the gate it may be signalling.
    std::fflush(stdout);
    ::_exit(result == 0 ? 0 : 1);
}
