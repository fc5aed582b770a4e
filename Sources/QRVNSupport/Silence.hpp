#pragma once

#include "QRVNSupport/Clock.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace QRVNSupport {

// How long work has made no step, from readings of its step counter: a reading other than the last
// one seen is a step, at the moment it was seen. Read on an injected clock; given a second clock, the
// shorter of the two silences counts, so that a test's virtual clock that jumps while the work moves
// in real time shows no silence. A reading may be any value compared with ==: work made of several
// counters is read as all of them together.
template <typename Reading> class BasicSilence {
public:
    // Watching from now: the start counts as a step.
    BasicSilence(const MonotonicClock& clock, Reading steps)
        : BasicSilence(clock, nullptr, std::move(steps)) {}
    BasicSilence(const MonotonicClock& clock, const MonotonicClock& alsoClock, Reading steps)
        : BasicSilence(clock, &alsoClock, std::move(steps)) {}

    // Takes a reading of the counter; true when it moved since the last one seen.
    bool look(const Reading& steps) {
        if (steps == steps_) {
            return false;
        }
        restart(steps);
        return true;
    }
    // A step now, whatever the reading (a fresh start: the work watched has only begun).
    void restart(Reading steps) {
        steps_ = std::move(steps);
        last_ = clock_->now();
        if (alsoClock_) {
            alsoLast_ = alsoClock_->now();
        }
    }
    // How long no step was seen, up to now; never less than zero.
    Duration silence() const {
        auto quiet = clock_->now() - last_;
        if (alsoClock_) {
            quiet = std::min(quiet, alsoClock_->now() - alsoLast_);
        }
        return std::max(quiet, Duration::zero());
    }
    // Looks, then answers how long it has been silent.
    Duration after(const Reading& steps) {
        look(steps);
        return silence();
    }
    // The last reading seen, and when it was first seen (on the first clock).
    const Reading& steps() const { return steps_; }
    MonotonicTime lastStep() const { return last_; }

private:
    BasicSilence(const MonotonicClock& clock, const MonotonicClock* alsoClock, Reading steps)
        : clock_(&clock), alsoClock_(alsoClock) {
        restart(std::move(steps));
    }

    const MonotonicClock* clock_;
    const MonotonicClock* alsoClock_;
    Reading steps_{};
    MonotonicTime last_{};
    MonotonicTime alsoLast_{};
};

using Silence = BasicSilence<std::uint64_t>;

// This process's steady clock, for watches that run in real time.
const MonotonicClock& steadyClock();

// How a worker thread waits for work that may stop answering: it reads the work's step counter at
// each wake and at least every `look`, and gives up once `giveUp` holds of the silence (by default,
// once it has been silent for `limit`).
struct MovingWait {
    const MonotonicClock& clock;
    Duration limit;
    Duration look = std::chrono::milliseconds(250);
};

// Blocks on `changed` with `lock` held until `done()` holds, while `steps()` moves. True when done;
// false once `giveUp(silence)` held at a look that saw no step. Both are called with the lock held.
template <typename Done, typename Steps, typename GiveUp>
bool waitWhileMoving(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Done&& done,
                     Steps&& steps, const MovingWait& how, GiveUp&& giveUp) {
    Silence silence(how.clock, steps());
    while (!done()) {
        changed.wait_for(lock, how.look);
        if (!silence.look(steps()) && !done() && giveUp(static_cast<const Silence&>(silence))) {
            return false;
        }
    }
    return true;
}

template <typename Done, typename Steps>
bool waitWhileMoving(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Done&& done,
                     Steps&& steps, const MovingWait& how) {
    return waitWhileMoving(lock, changed, done, steps, how,
                           [&how](const Silence& silence) { return silence.silence() >= how.limit; });
}

// The same for work nothing signals about: the thread sleeps `look` between readings.
template <typename Done, typename Steps, typename GiveUp>
bool waitWhileMoving(Done&& done, Steps&& steps, const MovingWait& how, GiveUp&& giveUp) {
    Silence silence(how.clock, steps());
    while (!done()) {
        std::this_thread::sleep_for(how.look);
        if (!silence.look(steps()) && !done() && giveUp(static_cast<const Silence&>(silence))) {
            return false;
        }
    }
    return true;
}

template <typename Done, typename Steps>
bool waitWhileMoving(Done&& done, Steps&& steps, const MovingWait& how) {
    return waitWhileMoving(done, steps, how,
                           [&how](const Silence& silence) { return silence.silence() >= how.limit; });
}

} // namespace QRVNSupport
