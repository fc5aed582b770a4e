#include "QRVNSupport/FileWork.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace QRVNSupport::FileWork {

namespace {

// Never destroyed: a thread stuck on a file may outlive everything else.
struct WorkTable {
    std::mutex mutex;
    std::map<std::string, std::deque<Work>> queues; // a file's entry lives while its thread does
    std::atomic<std::size_t> threads{0}; // changed under the mutex
    std::atomic<std::size_t> cap{defaultThreadCap};
};

// Set on the caller's thread while it answers work that found no thread to be had.
thread_local bool answeringOutOfThreads = false;

WorkTable& workTable() {
    static auto* table = new WorkTable;
    return *table;
}

void drain(WorkTable& table, const std::string& file) {
    for (;;) {
        Work work;
        {
            std::lock_guard lock(table.mutex);
            const auto found = table.queues.find(file);
            if (found->second.empty()) {
                table.queues.erase(found);
                --table.threads;
                return;
            }
            work = std::move(found->second.front());
            found->second.pop_front();
        }
        try {
            work(true);
        } catch (...) {
            // Work answers its own failures; the queue goes on for the next.
        }
    }
}

} // namespace

void post(const std::string& file, Work work) {
    WorkTable& table = workTable();
    bool capped = false;
    {
        std::lock_guard lock(table.mutex);
        if (const auto found = table.queues.find(file); found != table.queues.end()) {
            found->second.push_back(std::move(work));
            return;
        }
        capped = table.threads.load() >= table.cap.load();
        if (!capped) {
            table.queues[file].push_back(std::move(work));
            ++table.threads;
        }
    }
    if (capped) {
        // Every thread is taken (by files that may never answer): this one is not waited for.
        work(false);
        return;
    }
    try {
        std::thread([&table, file] { drain(table, file); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had (many hung on a dead share): what was queued answers now rather
        // than waiting for ever.
        std::deque<Work> refused;
        {
            std::lock_guard lock(table.mutex);
            const auto found = table.queues.find(file);
            refused = std::move(found->second);
            table.queues.erase(found);
            --table.threads;
        }
        answeringOutOfThreads = true;
        for (Work& each : refused) {
            try {
                each(false);
            } catch (...) {
            }
        }
        answeringOutOfThreads = false;
    }
}

bool outOfThreads() { return answeringOutOfThreads; }

std::size_t threads() { return workTable().threads.load(); }

std::size_t threadCap() { return workTable().cap.load(); }

void setThreadCap(std::size_t cap) { workTable().cap.store(cap); }

} // namespace QRVNSupport::FileWork
