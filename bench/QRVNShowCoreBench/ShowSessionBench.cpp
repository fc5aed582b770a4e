// The show-core session on a 10,000-cue show: canGo and the step to the next runnable cue, which
// read the order the session worked out once, beside one sort of the show's 10,000 cue ranks
// measured in the same run.

#include "QRVNShowCore/Session/ShowSession.hpp"
#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include "ShowDocumentFixtures.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace QRVNShowCore;

namespace {

// Times two questions put to one shared session, whether it can go and which runnable cue follows,
// against a full sort of the same cues by rank. The session is built on the first call of
// fixture() and kept for the whole run, so a next cue set by one benchmark stays set for those
// that follow.
constexpr int cueCount = 10000;

// Members are initialised in this order: the clock reads the virtual time, and the session's
// scheduler holds the clock. Moving time down would break both.
struct Fixture {
    QRVNSupport::VirtualTime time;
    std::shared_ptr<ContinuousMonotonicClock> clock = std::make_shared<ContinuousMonotonicClock>(time, time.clock());
    std::shared_ptr<ShowSession> session =
        ShowSession::make(QRVNShowCoreTests::generatedDocument(cueCount, 1), std::make_shared<CueScheduler>(clock));
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void SessionReferenceSortOfRanks(benchmark::State& state) {
    std::vector<const Cue*> cues;
    for (const auto& cue : fixture().session->orderedCues()) {
        cues.push_back(&cue);
    }
    // Turned round so that std::sort does not get input that is already in order.
    std::reverse(cues.begin(), cues.end());
    for (auto _ : state) {
        // A fresh copy each time; sorting in place would leave later iterations a sorted list.
        std::vector<const Cue*> sorted = cues;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Cue* a, const Cue* b) { return a->order.precedes(b->order, a->id, b->id); });
        benchmark::DoNotOptimize(sorted.data());
    }
}

void SessionCanGo(benchmark::State& state) {
    ShowSession& session = *fixture().session;
    // The cue at index 5,000, so as many cues lie before it as after, give or take one.
    session.setNext(session.orderedCues()[cueCount / 2].id);
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.canGo());
    }
}

void SessionNextRunnableCue(benchmark::State& state) {
    ShowSession& session = *fixture().session;
    const auto id = session.orderedCues()[cueCount / 2].id;
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.nextRunnableCue(id));
    }
}

} // namespace

BENCHMARK(SessionReferenceSortOfRanks)->Unit(benchmark::kMicrosecond);
BENCHMARK(SessionCanGo)->Unit(benchmark::kMicrosecond);
BENCHMARK(SessionNextRunnableCue)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
