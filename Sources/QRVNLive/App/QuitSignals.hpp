#pragma once

// SIGTERM, SIGINT and SIGHUP (the terminal closed, the SSH session ended, a logout) end the
// application through its quit path. They are blocked on every thread from the start of main, so
// none lands on a thread that can't take it (a main thread waiting on a share that stopped
// answering took one only once the share answered), and taken on a thread of their own, which
// writes a byte that the main thread reads, and watches that it does. Before that path listens
// there is nothing to save, and a signal ends the process at once.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace QRVNLive::QuitSignals {

// From the start of main, before any thread is made, so that every thread inherits the block and
// a signal during start-up ends the process however start-up goes. Where the signals' own thread
// can't be made, every thread takes them in a handler through the same steps.
void takeFromNow();

// While one lives, the quit path listens on the main thread: the first quit signal calls `first`,
// each later one (not together with it) `again`. A signal no longer ends the process at once.
class Listening {
public:
    Listening(std::function<void()> first, std::function<void()> again);
    ~Listening();
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace QRVNLive::QuitSignals
