#include "QRVNSupport/Backoff.hpp"
#include "QRVNSupport/Silence.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using QRVNSupport::Duration;
using QRVNSupport::Silence;
using QRVNSupport::VirtualTime;

namespace {

// A clock a test sets by hand, for the second clock of a silence.
class SetClock final : public QRVNSupport::MonotonicClock {
public:
    QRVNSupport::MonotonicTime now() const override { return at; }
    QRVNSupport::MonotonicTime at{};
};

} // namespace

TEST(Silence, GrowsWithTheClockUntilTheCounterMoves) {
    VirtualTime time;
    time.advance(5s);
    Silence silence(time.monotonicClock(), 7);
    EXPECT_EQ(silence.silence(), Duration::zero());
    time.advance(3s);
    EXPECT_FALSE(silence.look(7));
    EXPECT_EQ(silence.silence(), Duration(3s));
    time.advance(2s);
    // A reading other than the last is a step, whichever way it went.
    EXPECT_TRUE(silence.look(6));
    EXPECT_EQ(silence.silence(), Duration::zero());
    EXPECT_EQ(silence.lastStep(), time.now());
    time.advance(4s);
    EXPECT_EQ(silence.after(6), Duration(4s));
    EXPECT_EQ(silence.after(9), Duration::zero());
    EXPECT_EQ(silence.steps(), 9u);
    // A fresh start is a step, whatever the reading.
    time.advance(1s);
    silence.restart(9);
    EXPECT_EQ(silence.silence(), Duration::zero());
}

TEST(Silence, WorkOfSeveralCountersMovesWhenAnyOfThemChanges) {
    struct Reading {
        std::uint64_t saved = 0;
        std::uint64_t drawn = 0;
        bool operator==(const Reading&) const = default;
    };
    VirtualTime time;
    QRVNSupport::BasicSilence<Reading> silence(time.monotonicClock(), Reading{4, 2});
    time.advance(3s);
    EXPECT_EQ(silence.after(Reading{4, 2}), Duration(3s));
    // One counter up as the other falls back (a drawing answered, its count cleared): a step, though
    // their sum is the same.
    EXPECT_EQ(silence.after(Reading{6, 0}), Duration::zero());
    time.advance(1s);
    EXPECT_EQ(silence.after(Reading{6, 0}), Duration(1s));
}

TEST(Silence, OnTwoClocksTheShorterSilenceCounts) {
    VirtualTime time;
    SetClock real;
    Silence silence(time.monotonicClock(), real, 0);
    // Virtual time jumped while the work moved in real time: no silence.
    time.advance(30s);
    real.at += 100ms;
    EXPECT_EQ(silence.silence(), Duration(100ms));
    // Real time passing alone isn't silence on the virtual clock either.
    real.at += 60s;
    EXPECT_EQ(silence.after(0), Duration(30s));
    EXPECT_EQ(silence.after(1), Duration::zero());
    time.advance(2s);
    real.at += 2s;
    EXPECT_EQ(silence.silence(), Duration(2s));
}

namespace {

// Work on another thread whose steps and end the test sets, and a worker waiting for it: the test
// waits until the worker has read each new count before it moves the clock past it.
struct MovingWork {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::uint64_t steps = 0;
    std::atomic<std::uint64_t> seen{0};
    std::atomic<std::uint64_t> looks{0};

    std::uint64_t read() {
        seen = steps;
        ++looks;
        return steps;
    }
    void step() {
        std::uint64_t now = 0;
        {
            std::lock_guard lock(mutex);
            now = ++steps;
        }
        waitFor([&] { return seen.load() == now; });
    }
    void finish() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
    }
    // Until the worker has looked again at least twice: whatever it saw by now, it acted on.
    void looked() {
        const auto from = looks.load();
        waitFor([&] { return looks.load() >= from + 2; });
    }
    template <typename Condition> static void waitFor(Condition condition) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!condition() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(condition());
    }
};

enum class Signalled { byCondition, bySleep };

class WaitWhileMoving : public testing::TestWithParam<Signalled> {
protected:
    std::future<bool> waitFor(MovingWork& work, const QRVNSupport::MovingWait& how) {
        return std::async(std::launch::async, [&work, how, kind = GetParam()] {
            if (kind == Signalled::bySleep) {
                return QRVNSupport::waitWhileMoving(
                    [&] {
                        std::lock_guard lock(work.mutex);
                        return work.done;
                    },
                    [&] {
                        std::lock_guard lock(work.mutex);
                        return work.read();
                    },
                    how);
            }
            std::unique_lock lock(work.mutex);
            return QRVNSupport::waitWhileMoving(
                lock, work.changed, [&] { return work.done; }, [&] { return work.read(); }, how);
        });
    }
};

} // namespace

TEST_P(WaitWhileMoving, WaitsAsLongAsTheWorkMovesAndAnswersOnceDone) {
    VirtualTime time;
    MovingWork work;
    auto waited = waitFor(work, {time.monotonicClock(), 10s, 1ms});
    work.looked();
    // A minute of virtual time, never ten seconds without a step.
    for (int i = 0; i < 10; ++i) {
        time.advance(6s);
        work.step();
    }
    work.looked();
    EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout);
    work.finish();
    ASSERT_EQ(waited.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(waited.get());
}

TEST_P(WaitWhileMoving, GivesUpOnceSilentForTheLimit) {
    VirtualTime time;
    MovingWork work;
    auto waited = waitFor(work, {time.monotonicClock(), 10s, 1ms});
    work.looked();
    time.advance(8s);
    work.step();
    work.looked();
    time.advance(9s);
    work.looked();
    // Nine seconds after the last step it still waits.
    EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout);
    time.advance(1s);
    ASSERT_EQ(waited.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
    // Given up, the work goes on on its own.
    work.finish();
}

INSTANTIATE_TEST_SUITE_P(Silence, WaitWhileMoving,
                         testing::Values(Signalled::byCondition, Signalled::bySleep),
                         [](const testing::TestParamInfo<Signalled>& info) {
                             return info.param == Signalled::byCondition ? "ByCondition" : "BySleep";
                         });

// The give-up rule is the caller's: here silence counted from before the wait, until the first step.
TEST(WaitWhileMoving, GivesUpByTheCallersRule) {
    VirtualTime time;
    MovingWork work;
    const Duration before = 7s;
    auto waited = std::async(std::launch::async, [&] {
        std::unique_lock lock(work.mutex);
        return QRVNSupport::waitWhileMoving(
            lock, work.changed, [&] { return work.done; }, [&] { return work.read(); },
            {time.monotonicClock(), 10s, 1ms},
            [&](const Silence& silence) {
                return silence.silence() + (silence.steps() == 0 ? before : Duration::zero()) >= 10s;
            });
    });
    work.looked();
    time.advance(3s);
    ASSERT_EQ(waited.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
}

TEST(Backoff, DoublesFromASecondToHalfAMinuteAndStartsAfresh) {
    VirtualTime time;
    QRVNSupport::Backoff backoff;
    std::vector<double> tries;
    // A try that fails is tried again after the back-off's wait.
    std::function<void()> attempt = [&] {
        tries.push_back(QRVNSupport::seconds(time.now().time_since_epoch()));
        if (tries.size() < 8) {
            time.schedule(backoff.next(), attempt);
        }
    };
    attempt();
    time.advance(10min);
    EXPECT_EQ(tries, (std::vector<double>{0, 1, 3, 7, 15, 31, 61, 91}));
    EXPECT_EQ(backoff.upcoming(), QRVNSupport::Backoff::longest);
    backoff.reset();
    EXPECT_EQ(backoff.next(), 1s);
    EXPECT_EQ(backoff.next(), 2s);
}
