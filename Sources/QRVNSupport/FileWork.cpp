#include "QRVNSupport/FileWork.hpp"

#include "QRVNSupport/FileDisk.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace QRVNSupport::FileWork {

namespace {

using Steady = std::chrono::steady_clock;

// One file thread's progress, which it keeps from file to file.
struct ThreadSlot {
    explicit ThreadSlot(std::shared_ptr<std::atomic<std::uint64_t>> disk) : diskSteps(std::move(disk)) {}
    std::atomic<std::uint64_t> steps{0};
    std::atomic<Steady::rep> lastStep{0};
    std::shared_ptr<std::atomic<std::uint64_t>> diskSteps;

    // A call returned, or the work ended.
    void step() {
        ++steps;
        ++*diskSteps;
        lastStep.store(Steady::now().time_since_epoch().count());
    }
    bool stoppedAnswering(Steady::time_point now, Duration limit) const {
        return now - Steady::time_point(Steady::duration(lastStep.load())) >= limit;
    }
};

struct FileEntry {
    std::deque<Work> work;
    std::uint64_t disk = 0;
    std::shared_ptr<ThreadSlot> slot; // none while it waits for one of its disk's threads
};

struct DiskEntry {
    std::string mountPoint;
    std::vector<std::shared_ptr<ThreadSlot>> slots; // its threads
    // Files waiting for one of them, in order; with no thread yet, for room under the bound.
    std::deque<std::string> waiting;
    std::shared_ptr<std::atomic<std::uint64_t>> steps = std::make_shared<std::atomic<std::uint64_t>>(0);
    // One of this machine's own disks: no thread of it is in doubt until it is seen to stop. A
    // share's are, however well it answered: it may stop with them in hand.
    bool ownDisk = false;

    bool stoppedAnswering(Steady::time_point now, Duration limit) const {
        return std::ranges::all_of(slots, [&](const auto& slot) { return slot->stoppedAnswering(now, limit); });
    }
};

// Never destroyed: a thread stuck on a file may outlive everything else.
struct WorkTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<FileEntry>> files; // a file's entry lives while it has work
    std::map<std::uint64_t, DiskEntry> disks;
    std::atomic<std::size_t> threads{0}; // changed under the mutex
    std::atomic<std::size_t> cap{defaultThreadCap};
    std::atomic<std::size_t> stuckCap{defaultStuckCap};
    std::atomic<Duration::rep> silence{silenceLimit.count()};
    std::atomic<std::uint64_t> finished{0};

    // The one thread that answers waiting files once their disk's threads have all stopped.
    std::condition_variable poked;
    bool news = false;
    bool watching = false;

    Duration silenceNow() const { return Duration(silence.load()); }

    // Under the mutex.
    bool hasStopped(const DiskEntry& disk, Steady::time_point now) const {
        return !disk.slots.empty() && disk.stoppedAnswering(now, silenceNow());
    }
    std::size_t stuckNow(Steady::time_point now) const {
        std::size_t stuck = 0;
        for (const auto& [device, disk] : disks) {
            if (hasStopped(disk, now)) {
                stuck += disk.slots.size();
            }
        }
        return stuck;
    }
    // Whether a thread of `disk` may be stuck for good: the disk stopped answering, or it is a
    // share, which may stop (or have stopped before it was met) with its threads in hand. Counted
    // from the moment they are made, they stay within the bound whenever the share stops.
    bool inDoubt(const DiskEntry& disk, Steady::time_point now) const {
        return !disk.ownDisk || hasStopped(disk, now);
    }
    // The threads the bound counts: those of disks in doubt.
    std::size_t inDoubtNow(Steady::time_point now) const {
        std::size_t count = 0;
        for (const auto& [device, disk] : disks) {
            if (inDoubt(disk, now)) {
                count += disk.slots.size();
            }
        }
        return count;
    }
    // Whether a new thread for `disk` stays within the bound.
    bool hasRoom(const DiskEntry& disk, Steady::time_point now) const {
        return !inDoubt(disk, now) || inDoubtNow(now) < stuckCap.load();
    }
    // The entry of a disk met now, or the one it has.
    DiskEntry& entry(const FileDisk& disk) {
        auto [found, made] = disks.try_emplace(disk.device);
        DiskEntry& onDisk = found->second;
        if (made) {
            onDisk.mountPoint = disk.mountPoint;
            onDisk.ownDisk = disk.ownDisk;
        }
        return onDisk;
    }
};

WorkTable& workTable() {
    static auto* table = new WorkTable;
    return *table;
}

// Under the mutex.
void poke(WorkTable& table) {
    table.news = true;
    table.poked.notify_all();
}

// A file given a thread of its disk, to be started outside the mutex.
struct Started {
    std::string file;
    std::uint64_t device = 0;
    std::shared_ptr<ThreadSlot> slot;
};

// Under the mutex: a new thread's slot on `disk`, counted.
std::shared_ptr<ThreadSlot> newSlot(WorkTable& table, DiskEntry& disk) {
    auto slot = std::make_shared<ThreadSlot>(disk.steps);
    slot->step();
    disk.slots.push_back(slot);
    ++table.threads;
    return slot;
}

// Under the mutex: the first file still waiting on `disk`, given a new thread of it; none when
// every file that waited is gone.
std::optional<Started> takeFirstWaiting(WorkTable& table, std::uint64_t device, DiskEntry& disk) {
    while (!disk.waiting.empty()) {
        std::string file = std::move(disk.waiting.front());
        disk.waiting.pop_front();
        const auto found = table.files.find(file);
        if (found == table.files.end() || found->second->slot) {
            continue;
        }
        found->second->slot = newSlot(table, disk);
        return Started{std::move(file), device, found->second->slot};
    }
    return std::nullopt;
}

void spawn(WorkTable& table, Started started);

thread_local ThreadSlot* currentSlot = nullptr;
thread_local const FileRefusal* currentRefusal = nullptr;

struct Refused {
    Work work;
    FileRefusal why;
};

void answerRefused(std::vector<Refused>& refused) {
    for (Refused& each : refused) {
        currentRefusal = &each.why;
        try {
            each.work(false);
        } catch (...) {
            // Work answers its own failures.
        }
        currentRefusal = nullptr;
    }
}

// Under the mutex: every work of the waiting files of `disk`, taken out of the table.
void takeWaiting(WorkTable& table, DiskEntry& disk, std::vector<Refused>& into) {
    for (const std::string& name : disk.waiting) {
        const auto found = table.files.find(name);
        if (found == table.files.end() || found->second->slot) {
            continue;
        }
        for (Work& work : found->second->work) {
            into.push_back({std::move(work), FileRefusal::stoppedDisk(disk.mountPoint)});
        }
        table.files.erase(found);
    }
    disk.waiting.clear();
}

void watch(WorkTable& table) {
    std::unique_lock lock(table.mutex);
    for (;;) {
        const auto now = Steady::now();
        const Duration limit = table.silenceNow();
        std::vector<Refused> refused;
        auto wake = Steady::time_point::max();
        std::vector<Started> started;
        for (auto it = table.disks.begin(); it != table.disks.end();) {
            DiskEntry& disk = it->second;
            if (disk.waiting.empty()) {
                ++it;
                continue;
            }
            if (disk.slots.empty() && table.cap.load() > 0) {
                // Met past the bound: its first thread comes once there is room for it.
                if (table.hasRoom(disk, now)) {
                    if (auto first = takeFirstWaiting(table, it->first, disk)) {
                        started.push_back(std::move(*first));
                    } else {
                        it = table.disks.erase(it);
                        continue;
                    }
                }
            } else if (disk.stoppedAnswering(now, limit)) {
                takeWaiting(table, disk, refused);
                if (disk.slots.empty()) {
                    it = table.disks.erase(it);
                    continue;
                }
            } else if (limit < std::chrono::hours(24)) {
                // All of them stopped at the earliest once the last to step has been silent for the limit.
                Steady::rep latest = 0;
                for (const auto& slot : disk.slots) {
                    latest = std::max(latest, slot->lastStep.load());
                }
                wake = std::min(wake, Steady::time_point(Steady::duration(latest)) +
                                          std::chrono::duration_cast<Steady::duration>(limit));
            }
            ++it;
        }
        if (!refused.empty() || !started.empty()) {
            lock.unlock();
            answerRefused(refused);
            refused.clear();
            for (Started& each : started) {
                spawn(table, std::move(each));
            }
            started.clear();
            lock.lock();
            continue;
        }
        if (wake == Steady::time_point::max()) {
            table.poked.wait(lock, [&] { return table.news; });
        } else {
            table.poked.wait_until(lock, wake, [&] { return table.news; });
        }
        table.news = false;
    }
}

// Outside the mutex: makes the watching thread once. Without a thread to be had, the next post
// that waits tries again.
void ensureWatching(WorkTable& table) {
    {
        std::lock_guard lock(table.mutex);
        if (table.watching) {
            return;
        }
        table.watching = true;
    }
    try {
        std::thread([&table] { watch(table); }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(table.mutex);
        table.watching = false;
    }
}

void run(WorkTable& table, std::string file, std::shared_ptr<ThreadSlot> slot) {
    currentSlot = slot.get();
    for (;;) {
        Work work;
        {
            std::lock_guard lock(table.mutex);
            const auto found = table.files.find(file);
            if (found->second->work.empty()) {
                const std::uint64_t diskKey = found->second->disk;
                table.files.erase(found);
                DiskEntry& disk = table.disks[diskKey];
                // The thread takes the next file waiting on its disk, if any.
                bool taken = false;
                while (!taken && !disk.waiting.empty()) {
                    file = std::move(disk.waiting.front());
                    disk.waiting.pop_front();
                    const auto next = table.files.find(file);
                    taken = next != table.files.end() && !next->second->slot;
                    if (taken) {
                        next->second->slot = slot;
                    }
                }
                if (taken) {
                    slot->step();
                    continue;
                }
                std::erase(disk.slots, slot);
                if (disk.slots.empty() && disk.waiting.empty()) {
                    table.disks.erase(diskKey);
                }
                --table.threads;
                // Room, perhaps, for a disk waiting for its first thread.
                poke(table);
                return;
            }
            work = std::move(found->second->work.front());
            found->second->work.pop_front();
        }
        try {
            work(true);
        } catch (...) {
            // Work answers its own failures; the queue goes on for the next.
        }
        slot->step();
        ++table.finished;
    }
}

// Outside the mutex: the thread of a file given a slot. Without a thread to be had, what was
// queued answers now rather than waiting for ever, and so does what waits on this disk when no
// other thread of it is left to take it.
void spawn(WorkTable& table, Started started) {
    try {
        std::thread([&table, file = started.file, slot = started.slot] { run(table, file, slot); }).detach();
        return;
    } catch (const std::system_error&) {
    }
    std::vector<Refused> refused;
    {
        std::lock_guard lock(table.mutex);
        if (const auto found = table.files.find(started.file); found != table.files.end()) {
            for (Work& each : found->second->work) {
                refused.push_back({std::move(each), FileRefusal::noThread()});
            }
            table.files.erase(found);
        }
        DiskEntry& onDisk = table.disks[started.device];
        std::erase(onDisk.slots, started.slot);
        --table.threads;
        if (onDisk.slots.empty()) {
            std::vector<Refused> waiting;
            takeWaiting(table, onDisk, waiting);
            for (Refused& each : waiting) {
                refused.push_back({std::move(each.work), FileRefusal::noThread()});
            }
            table.disks.erase(started.device);
        }
    }
    answerRefused(refused);
}

} // namespace

void post(const std::string& file, Work work) {
    WorkTable& table = workTable();
    const FileDisk disk = fileDisk(file); // the mount table only, before the lock
    std::optional<Started> started;
    std::vector<Refused> refused;
    bool waits = false;
    {
        std::lock_guard lock(table.mutex);
        if (const auto found = table.files.find(file); found != table.files.end()) {
            found->second->work.push_back(std::move(work));
            return;
        }
        DiskEntry& onDisk = table.entry(disk);
        const auto now = Steady::now();
        // Past the bound a disk in doubt gets no more threads: one that stopped answering has its
        // file refused, and any other's file waits for a thread to free up.
        const bool underCap = onDisk.slots.size() < table.cap.load();
        if (underCap && table.hasRoom(onDisk, now)) {
            auto entry = std::make_shared<FileEntry>();
            entry->disk = disk.device;
            entry->slot = newSlot(table, onDisk);
            entry->work.push_back(std::move(work));
            started = Started{file, disk.device, entry->slot};
            table.files.emplace(file, std::move(entry));
        } else if (underCap ? table.hasStopped(onDisk, now) : onDisk.stoppedAnswering(now, table.silenceNow())) {
            // Every thread of this disk is held by a file that stopped answering (or it may have
            // none at all): not waited for.
            refused.push_back({std::move(work), FileRefusal::stoppedDisk(onDisk.mountPoint)});
            if (onDisk.slots.empty() && onDisk.waiting.empty()) {
                table.disks.erase(disk.device);
            }
        } else {
            auto entry = std::make_shared<FileEntry>();
            entry->disk = disk.device;
            entry->work.push_back(std::move(work));
            table.files.emplace(file, std::move(entry));
            onDisk.waiting.push_back(file);
            poke(table);
            waits = true;
        }
    }
    if (!refused.empty()) {
        answerRefused(refused);
        return;
    }
    if (waits) {
        ensureWatching(table);
        return;
    }
    spawn(table, std::move(*started));
}

void advanced() {
    if (currentSlot != nullptr) {
        currentSlot->step();
    }
}

std::uint64_t steps(const std::string& file) {
    WorkTable& table = workTable();
    std::lock_guard lock(table.mutex);
    const auto found = table.files.find(file);
    if (found == table.files.end()) {
        return table.finished.load();
    }
    if (found->second->slot) {
        return found->second->slot->steps.load();
    }
    const auto disk = table.disks.find(found->second->disk);
    return disk == table.disks.end() ? 0 : disk->second.steps->load();
}

const FileRefusal& refusal() {
    // Outside refused work there is no answer to give; a thread was simply not had.
    static const FileRefusal none = FileRefusal::noThread();
    return currentRefusal != nullptr ? *currentRefusal : none;
}

std::size_t threads() { return workTable().threads.load(); }

std::size_t threadCap() { return workTable().cap.load(); }

void setThreadCap(std::size_t cap) {
    WorkTable& table = workTable();
    table.cap.store(cap);
    std::lock_guard lock(table.mutex);
    poke(table);
}

std::size_t stuckCap() {
    return workTable().stuckCap.load();
}

void setStuckCap(std::size_t cap) {
    WorkTable& table = workTable();
    table.stuckCap.store(cap);
    std::lock_guard lock(table.mutex);
    poke(table);
}

std::size_t stuckThreads() {
    WorkTable& table = workTable();
    std::lock_guard lock(table.mutex);
    return table.stuckNow(Steady::now());
}

void setSilenceLimitForTesting(Duration limit) {
    WorkTable& table = workTable();
    table.silence.store(limit == Duration::max() ? silenceLimit.count() : limit.count());
    std::lock_guard lock(table.mutex);
    poke(table);
}

} // namespace QRVNSupport::FileWork
