#include "QRVNSupport/FileWork.hpp"

#include "QRVNSupport/FileDisk.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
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
    std::deque<std::string> waiting;                // files waiting for one of them, in order
    std::shared_ptr<std::atomic<std::uint64_t>> steps = std::make_shared<std::atomic<std::uint64_t>>(0);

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
};

WorkTable& workTable() {
    static auto* table = new WorkTable;
    return *table;
}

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
        for (auto it = table.disks.begin(); it != table.disks.end();) {
            DiskEntry& disk = it->second;
            if (disk.waiting.empty()) {
                ++it;
                continue;
            }
            if (disk.stoppedAnswering(now, limit)) {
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
        if (!refused.empty()) {
            lock.unlock();
            answerRefused(refused);
            refused.clear();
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

// Under the mutex.
void poke(WorkTable& table) {
    table.news = true;
    table.poked.notify_all();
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
                if (disk.slots.empty()) {
                    table.disks.erase(diskKey);
                }
                --table.threads;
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

} // namespace

void post(const std::string& file, Work work) {
    WorkTable& table = workTable();
    const FileDisk disk = fileDisk(file); // the mount table only, before the lock
    std::shared_ptr<ThreadSlot> slot;
    std::vector<Refused> refused;
    bool waits = false;
    {
        std::lock_guard lock(table.mutex);
        if (const auto found = table.files.find(file); found != table.files.end()) {
            found->second->work.push_back(std::move(work));
            return;
        }
        DiskEntry& onDisk = table.disks[disk.device];
        if (onDisk.mountPoint.empty()) {
            onDisk.mountPoint = disk.mountPoint;
        }
        const auto now = Steady::now();
        // A disk that stopped answering gets no more threads once the process holds its fill of them.
        const bool held = table.hasStopped(onDisk, now) && table.stuckNow(now) >= table.stuckCap.load();
        if (onDisk.slots.size() < table.cap.load() && !held) {
            slot = std::make_shared<ThreadSlot>(onDisk.steps);
            slot->step();
            onDisk.slots.push_back(slot);
            ++table.threads;
            auto entry = std::make_shared<FileEntry>();
            entry->disk = disk.device;
            entry->slot = slot;
            entry->work.push_back(std::move(work));
            table.files.emplace(file, std::move(entry));
        } else if (onDisk.stoppedAnswering(now, table.silenceNow())) {
            // Every thread of this disk is held by a file that stopped answering: not waited for.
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
    try {
        std::thread([&table, file, slot] { run(table, file, slot); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: what was queued answers now rather than waiting for ever, and so
        // does what waits on this disk when no other thread of it is left to take it.
        {
            std::lock_guard lock(table.mutex);
            const auto found = table.files.find(file);
            for (Work& each : found->second->work) {
                refused.push_back({std::move(each), FileRefusal::noThread()});
            }
            table.files.erase(found);
            DiskEntry& onDisk = table.disks[disk.device];
            std::erase(onDisk.slots, slot);
            --table.threads;
            if (onDisk.slots.empty()) {
                std::vector<Refused> waiting;
                takeWaiting(table, onDisk, waiting);
                for (Refused& each : waiting) {
                    refused.push_back({std::move(each.work), FileRefusal::noThread()});
                }
                table.disks.erase(disk.device);
            }
        }
        answerRefused(refused);
    }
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
    workTable().stuckCap.store(cap);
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
