#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace QRVNSupport {

// One worker thread that runs posted work in order: our stand-in for a serial dispatch queue.
// Results go back to the main thread through its Executor, never by touching main-thread state.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    // Runs the work already posted, then joins the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Any thread.
    void post(std::function<void()> work);
    // Any thread but the queue's own: waits until everything posted before it has run.
    void drain();
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace QRVNSupport
