#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/types.h>

namespace QRVNTestSupport {

// A folder served through a FUSE file system of the tests' own (qrvn-blocking-fs), whose reads of
// files ending in `suffix` (several separated by '|') (and, when chosen, their lookups and stats,
// opens, listings of folders ending in it, closes, or changes: writes, creates, renames to or from
// it and the like; or only the flushes) wait until `release()`, as on a share that stopped answering, each
// take a set time (`slow()`), or fail (`refuse()`). The mount is read-only
// unless writes are chosen. The mount
// goes with the helper: when this ends, when the test process dies (its end of the pipe closes)
// and, as a last resort, lazily unmounted here.
class BlockingMount {
public:
    using Clock = std::chrono::steady_clock;

    // writes holds every change (flushes too); syncs only the flushes (fsync, fdatasync), as a disk
    // whose every flush is slow; closes the close() of a file, even one only read, as a share whose
    // client waits for the server at each close; writable makes the mount writable without holding
    // its changes. noLinks refuses every hard link (EPERM) and noRenameFlags every rename with flags
    // such as RENAME_NOREPLACE (EINVAL), as exFAT through exfat-fuse and many shares do. contents
    // holds only the writes into a file, the mount writable: files are still made, named and
    // removed, as on a share whose server errs on data alone.
    enum Call : unsigned {
        reads = 1,
        lookups = 2,
        opens = 4,
        listings = 8,
        writes = 16,
        syncs = 32,
        writable = 64,
        closes = 128,
        noLinks = 256,
        noRenameFlags = 512,
        contents = 1024,
    };
    // The characters exFAT and FAT refuse in a name (besides '/' and control characters).
    static constexpr const char* exFATRefusedCharacters = "\"*:<>?\\|";

    BlockingMount(const std::filesystem::path& folder, const std::filesystem::path& mountPoint, std::string suffix,
                  unsigned calls = reads);
    ~BlockingMount();
    BlockingMount(const BlockingMount&) = delete;
    BlockingMount& operator=(const BlockingMount&) = delete;

    // Empty when mounted; else why this machine can't (no /dev/fuse, no helper, mounting refused).
    const std::string& unavailable() const { return unavailable_; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }

    // Waits (up to `limit`) until `count` held calls in all have started to wait; the calls seen so
    // far (reads, lookups, opens, listings and writes alike).
    int waitForWaitingReads(int count, std::chrono::seconds limit = std::chrono::seconds(120));
    int waitingReads();
    // Lets every held call go; returns once that is in force, so the calls the test makes next
    // meet an open gate and never count as held.
    void release();
    // Later calls wait again; returns once the helper holds them.
    void hold();
    // Held reads, waiting or to come, go on slowly: each gives at most `bytes` after `every`, as
    // a share that still answers a little at a time. Ended by release() or hold().
    void trickle(std::size_t bytes, std::chrono::milliseconds every);
    // Held calls, waiting or to come, each go on after `every`, as a busy share or a slow disk
    // that answers every call in its time. Ended by release() or hold().
    void slow(std::chrono::milliseconds every);
    // As slow(), each call taking a time drawn between `least` and `most`.
    void slow(std::chrono::milliseconds least, std::chrono::milliseconds most);
    // Held calls, waiting or to come, fail at once with `error` (EPERM, ENOSPC...), as a folder that
    // refuses writes for a while; returns once they do. Ended by release() or hold().
    void refuse(int error);
    // From now on every name made (a file, a folder, a rename's or a link's new name) holding one of
    // `characters` is refused with EINVAL, as a disk that can't store them; "" takes every name
    // again. Returns once it is in force.
    void refuseNames(const std::string& characters);
    // Returns once every change asked so far (release, trickle, slow, refuse) is in force: the
    // helper takes them in its own time.
    void settle();
    // The flushes (a file's or a folder's fsync) made on the mount so far, held or not; no value
    // when the helper doesn't answer.
    std::optional<unsigned long> flushes();
    // The calls the file system has answered since it was mounted (lookups, stats, opens,
    // listings, reads, closes and changes alike), as the share's server would count them. Take
    // two and subtract to count what lies between.
    unsigned long callsAnswered();
    // From now on the helper names every call it answers on standard error (to find where calls
    // come from).
    void trace();

private:
    friend class HeldCallWatchdog;
    // release() from another thread: asked, not waited for (only the test's thread reads the helper).
    void releaseWithoutWaiting();
    void send(const std::string& line);
    bool readLines(Clock::time_point deadline);

    std::filesystem::path mountPoint_;
    std::string unavailable_;
    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
    std::string pending_;
    bool mounted_ = false;
    int waiting_ = 0;
    int holds_ = 0;
    int sets_ = 0;
    int flushReports_ = 0;
    unsigned long flushes_ = 0;
    int counts_ = 0;
    unsigned long answered_ = 0;
    std::atomic<int> changes_{0}; // asked for, perhaps from a watchdog's thread
};

// Lets the held calls go if the test is still held after `limit`, so that a test whose main
// thread waits for one fails with a sentence instead of hanging the run.
class HeldCallWatchdog {
public:
    HeldCallWatchdog(BlockingMount& mount, std::chrono::seconds limit);
    ~HeldCallWatchdog() { stop(); }
    HeldCallWatchdog(const HeldCallWatchdog&) = delete;
    HeldCallWatchdog& operator=(const HeldCallWatchdog&) = delete;
    // True when the calls had to be let go for the test to go on.
    bool stop();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

} // namespace QRVNTestSupport
