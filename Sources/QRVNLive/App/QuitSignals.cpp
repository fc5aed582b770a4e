#include "QRVNLive/App/QuitSignals.hpp"

#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace QRVNLive::QuitSignals {

namespace {

// Everything the signals' handler, their thread and the main thread share. A signal handler reads
// it, so it lives for the whole process and holds only lock-free atomics and plain values.
struct QuitSignalState {
    sigset_t quitSignalSet{};
    int signalPipe[2] = {-1, -1};
    std::atomic<int> signalWrite{-1}; // signalPipe[1] once the quit path listens
    // Quit signals posted, and those whose byte the main thread has taken: the first makes the quit
    // wait while its work moves, each later one goes on at once without what hasn't landed.
    std::atomic<int> quitsSent{0};
    std::atomic<int> quitsHeard{0};
    // When the quit's first signal came (monotonic nanoseconds, 0 before it): those that come within
    // Limits::quitSignalsTogether of it (a logout's SIGTERM and SIGHUP, a closed terminal's two
    // SIGHUPs) are the same quit.
    std::atomic<long long> firstQuitSignal{0};
    // The signals' own thread, once it runs.
    pthread_t signalTaker{};
    std::atomic<bool> signalTakerRuns{false};
    // A main thread that takes no quit signal's byte for Limits::mainThreadQuit, and used no
    // processor time nor waited for a core meanwhile, is held in a wait it can't leave: the process
    // ends without it, once the saves being written have landed. Its processor clock, its state's
    // file, and its processor time at the last quit signal posted.
    clockid_t mainThreadClock{};
    char mainThreadStat[64] = {};
    std::atomic<long long> mainThreadTimeAtSignal{0};
};

QuitSignalState state;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free);

constexpr long long signalsTogether =
    std::chrono::duration_cast<std::chrono::nanoseconds>(QRVNSupport::Limits::quitSignalsTogether).count();

long long nanosecondsOf(const timespec& time) {
    return time.tv_sec * 1000000000LL + time.tv_nsec;
}

long long mainThreadTime() {
    timespec now{};
    return ::clock_gettime(state.mainThreadClock, &now) == 0 ? nanosecondsOf(now) : 0;
}

// Whether the main thread used the processor since the last quit signal, or is waiting for a core
// now: slow, not held. Async-signal-safe, as is all that a signal's coming does.
bool mainThreadMoved() {
    if (mainThreadTime() != state.mainThreadTimeAtSignal.load()) {
        return true;
    }
    char stat[512] = {};
    const int file = ::open(state.mainThreadStat, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const auto read = ::read(file, stat, sizeof stat - 1);
    ::close(file);
    // The state follows the name, which ends with the last ')'.
    for (auto at = read; at > 0; --at) {
        if (stat[at - 1] == ')') {
            return at + 1 < read && stat[at + 1] == 'R';
        }
    }
    return false;
}

void say(const char* text) {
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, std::strlen(text));
}

// The main thread didn't take the quit: the process ends without it. `waitForSaves`: a lone
// signal's quit, which lets the saves being written land first, however long they take; a
// further signal meanwhile goes on without them. Async-signal-safe when it doesn't wait.
[[noreturn]] void endWithoutMainThread(bool waitForSaves) {
    say(waitForSaves
            ? "quorvane: the main thread didn't take the quit (it waits for something that never comes); "
              "ending without it once the saves being written have landed, and changes not yet saved are "
              "lost\n"
            : "quorvane: the main thread didn't take the quit (it waits for something that never comes); "
              "ending without it\n");
    while (waitForSaves && QRVNSupport::savesInFlight() > 0) {
        timespec pause{0, 20'000'000};
        if (::sigtimedwait(&state.quitSignalSet, nullptr, &pause) > 0) {
            break;
        }
    }
    if (QRVNSupport::savesInFlight() > 0) {
        say("quorvane: The last changes may not have been saved: a save was still being written when "
            "Quorvane "
            "ended.\n");
        ::_exit(QRVNSupport::unsavedExitStatus);
    }
    ::_exit(QRVNSupport::wereChangesLeftUnsaved() ? QRVNSupport::unsavedExitStatus : 1);
}

// A quit signal came. The first starts the quit, those together with it are the same quit, and a
// later one goes on at once: through the main thread, or without it where it hasn't taken the
// byte before and hasn't moved since. True when a byte was posted for the main thread to take.
bool quitSignalCame() {
    const int pipe = state.signalWrite.load();
    if (pipe < 0) {
        ::_exit(0);
    }
    timespec clock{};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    const long long now = nanosecondsOf(clock);
    long long first = 0;
    if (!state.firstQuitSignal.compare_exchange_strong(first, now)) {
        if (now - first < signalsTogether) {
            return false;
        }
        if (state.quitsHeard.load() < state.quitsSent.load() && !mainThreadMoved()) {
            endWithoutMainThread(false);
        }
    }
    state.quitsSent.fetch_add(1);
    state.mainThreadTimeAtSignal.store(mainThreadTime());
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(pipe, &byte, 1);
    return true;
}

// The quit signals' own thread: takes each (and SIGALRM), and ends the process when the main thread
// doesn't take a posted quit within its limit, whatever the main thread does.
void takeQuitSignals(sigset_t waited) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> answerBy;
    for (;;) {
        int taken = 0;
        if (answerBy) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(Clock::duration::zero(), *answerBy - Clock::now()));
            const timespec wait{static_cast<time_t>(left.count() / 1000000000),
                                static_cast<long>(left.count() % 1000000000)};
            taken = ::sigtimedwait(&waited, nullptr, &wait);
        } else {
            taken = ::sigwaitinfo(&waited, nullptr);
        }
        // SIGALRM: a handler on another thread posted a quit.
        if (taken == SIGALRM || (taken > 0 && quitSignalCame())) {
            answerBy = Clock::now() + QRVNSupport::Limits::mainThreadQuit;
        }
        if (taken > 0) {
            continue;
        }
        if (!answerBy || Clock::now() < *answerBy) {
            continue;
        }
        if (state.quitsHeard.load() >= state.quitsSent.load()) {
            answerBy.reset();
        } else if (mainThreadMoved()) {
            // Slow, not held: it gets the same time again from here.
            state.mainThreadTimeAtSignal.store(mainThreadTime());
            answerBy = Clock::now() + QRVNSupport::Limits::mainThreadQuit;
        } else {
            // A second signal, or a quit that already went on without some saves, waits for none.
            endWithoutMainThread(state.quitsSent.load() == 1 && !QRVNSupport::wereChangesLeftUnsaved());
        }
    }
}

} // namespace

void takeFromNow() {
    std::snprintf(state.mainThreadStat, sizeof state.mainThreadStat, "/proc/self/task/%ld/stat",
                  ::syscall(SYS_gettid));
    if (::pthread_getcpuclockid(::pthread_self(), &state.mainThreadClock) != 0) {
        state.mainThreadClock = static_cast<clockid_t>(-1); // unknown: only its state tells
    }
    sigemptyset(&state.quitSignalSet);
    sigaddset(&state.quitSignalSet, SIGTERM);
    sigaddset(&state.quitSignalSet, SIGINT);
    // Started with the hang-up ignored (nohup), it stays ignored.
    struct sigaction hangUp {};
    if (sigaction(SIGHUP, nullptr, &hangUp) != 0 || hangUp.sa_handler != SIG_IGN) {
        sigaddset(&state.quitSignalSet, SIGHUP);
    }
    sigset_t taken = state.quitSignalSet;
    sigaddset(&taken, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    // A thread that unblocks them (a library's own), or every thread where the signals' own can't
    // be made, takes them in a handler through the same steps; the signals' thread, told with
    // SIGALRM, then watches the main thread's limit.
    struct sigaction action {};
    action.sa_handler = [](int) {
        if (quitSignalCame() && state.signalTakerRuns.load()) {
            ::pthread_kill(state.signalTaker, SIGALRM);
        }
    };
    action.sa_mask = state.quitSignalSet;
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigismember(&state.quitSignalSet, signal) == 1) {
            sigaction(signal, &action, nullptr);
        }
    }
    try {
        std::thread taker(takeQuitSignals, taken);
        state.signalTaker = taker.native_handle();
        state.signalTakerRuns.store(true);
        taker.detach();
    } catch (const std::system_error&) {
        ::pthread_sigmask(SIG_UNBLOCK, &state.quitSignalSet, nullptr);
    }
}

Listening::Listening(std::function<void()> first, std::function<void()> again) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, state.signalPipe) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(state.signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [first = std::move(first), again = std::move(again)] {
                         char byte = 0;
                         if (::read(state.signalPipe[0], &byte, 1) != 1) {
                             return;
                         }
                         // Taken: the signals' thread watches only a byte that lies untaken.
                         if (state.quitsHeard.fetch_add(1) == 0) {
                             first();
                         } else {
                             again();
                         }
                     });
    state.signalWrite.store(state.signalPipe[1]);
}

Listening::~Listening() = default;

} // namespace QRVNLive::QuitSignals
