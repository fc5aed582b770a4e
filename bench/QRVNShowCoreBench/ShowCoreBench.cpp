// Sorting sibling ranks, and writing and reading the show core's timer and control records, each
// beside a reference measured in the same run: a plain sort of the rank texts, and a plain
// nlohmann parse and dump of the same JSON bytes.

#include "QRVNShowCore/Control/ControlBinding.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Document/ShowTimer.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using QRVNSupport::UUID;

namespace {

// Times sorting of sibling ranks and JSON coding of timer and control records, each next to a
// plain reference on the same data. The inputs are generated from counters and a fixed shuffle
// seed, so they are the same from run to run. The sort benchmarks copy the shuffled list with
// timing paused, then sort the copy. The coding benchmarks pass one record set through encodeJSON
// and decodeJSON, and the reference parses and dumps the text that encodeJSON makes from that set.
constexpr std::size_t rankCount = 100'000;
constexpr std::size_t recordCount = 10'000;

struct Sibling {
    SortRank rank;
    UUID id;
};

// Puts n in big-endian order in the last eight bytes and then sets the UUID version 4 and variant
// bits. The variant replaces the top byte of n, so ids are distinct for n below 2^56, far above
// the numbers used here.
UUID patternedID(std::uint64_t n) {
    UUID::Bytes bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    return UUID(bytes);
}

// Editor-style ranks "r-%08d" in shuffled order, one in ten shared with a neighbour so that the
// identity tie-break runs too. With `accented`, every rank carries a decomposed letter.
std::vector<Sibling> makeSiblings(bool accented) {
    std::vector<Sibling> siblings;
    siblings.reserve(rankCount);
    char text[32];
    for (std::size_t i = 0; i < rankCount; ++i) {
        // The last index of each ten takes the number of the first: 10 to 18 keep their own, and
        // 19 becomes 19 - 9 + 0 = 10, so 10 and 19 share a rank. The text has 10 characters and
        // fits the buffer easily.
        std::snprintf(text, sizeof text, "r-%08zu", i - i % 10 + (i % 10 == 9 ? 0 : i % 10));
        std::string rank = text;
        if (accented) {
            // The letter e followed by U+0301, the combining acute accent, in UTF-8: two code
            // points for one visible letter, where a precomposed form also exists.
            rank += "e\xCC\x81";
        }
        // The id is different for every index, which lets equal ranks still be put in a definite
        // order: indices 10 and 19 get the numbers 79190 and 150461.
        siblings.push_back({SortRank(rank), patternedID(i * 7919)});
    }
    // The fixed seed gives the plain and the accented list the same permutation, so their times
    // differ by the rank texts and not by the starting order.
    std::shuffle(siblings.begin(), siblings.end(), std::mt19937_64(42));
    return siblings;
}

void sortSiblings(benchmark::State& state, bool accented) {
    const std::vector<Sibling> shuffled = makeSiblings(accented);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a fresh shuffled copy, as sorting an already sorted list would
        // measure something else. The copy is made with timing paused.
        std::vector<Sibling> siblings = shuffled;
        state.ResumeTiming();
        // Ids are passed along with the ranks because std::sort needs a consistent order, and one
        // rank in ten is a duplicate.
        std::sort(siblings.begin(), siblings.end(),
                  [](const Sibling& a, const Sibling& b) { return a.rank.precedes(b.rank, a.id, b.id); });
        benchmark::DoNotOptimize(siblings.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rankCount));
}

void BM_SortRanks(benchmark::State& state) {
    sortSiblings(state, false);
}
BENCHMARK(BM_SortRanks)->Unit(benchmark::kMillisecond);

void BM_SortRanksDecomposed(benchmark::State& state) {
    sortSiblings(state, true);
}
BENCHMARK(BM_SortRanksDecomposed)->Unit(benchmark::kMillisecond);

// Reference: the same texts as plain strings, sorted with a plain comparison.
void BM_SortRanksReferencePlainStrings(benchmark::State& state) {
    std::vector<std::string> texts;
    // Takes the texts from the same generator and seed, so the strings start in the same order as
    // the ranks in BM_SortRanks. Equal strings need no tie-break here, as they cannot be told
    // apart.
    for (const Sibling& sibling : makeSiblings(false)) {
        texts.push_back(sibling.rank.value());
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> copy = texts;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rankCount));
}
BENCHMARK(BM_SortRanksReferencePlainStrings)->Unit(benchmark::kMillisecond);

// 10,000 records: timers and control bindings alternating, each of its varied cases.
struct Records {
    std::vector<ShowTimer> timers;
    std::vector<ControlBinding> bindings;

    // The two keys are a contract with decode below; a key changed in one place only would break
    // the decode and round-trip benchmarks.
    void encode(Encoder& encoder) const {
        KeyedEncoder object = encoder.object();
        object.encode("timers", timers);
        object.encode("bindings", bindings);
    }
    static Records decode(const Decoder& decoder) {
        const KeyedDecoder object = decoder.object();
        Records records;
        records.timers = object.decode<std::vector<ShowTimer>>("timers");
        records.bindings = object.decode<std::vector<ControlBinding>>("bindings");
        return records;
    }
};

Records makeRecords() {
    Records records;
    // Each pass adds one timer and one binding, so 5,000 passes give the 10,000 records that the
    // item counts are based on.
    for (std::size_t i = 0; i < recordCount / 2; ++i) {
        ShowTimer timer;
        timer.id = patternedID(i);
        timer.title = "Timer " + std::to_string(i);
        // Combined with the i % 2 choices below, six passes in a row cover every pairing of timer
        // kind, style and control source.
        switch (i % 3) {
        case 0:
            timer.kind = ShowTimerKind::countdown(DurationValue(300 + static_cast<double>(i)));
            // Offsets of a million keep the id ranges apart: i stays below 5,000, so timer, cue,
            // style, destination and binding numbers never meet.
            timer.completionPolicy = ShowTimerCompletionPolicy::fireCue(patternedID(i + 1'000'000));
            break;
        case 1:
            // The quarter is exact in binary, so the value keeps a fraction to be coded without
            // rounding when i is added.
            timer.kind = ShowTimerKind::targetTime(ShowDate{800'000'000.25 + static_cast<double>(i)});
            timer.completionPolicy = ShowTimerCompletionPolicy::sendControl(ControlTarget::command(ControlCommandKind::go));
            break;
        // Leaves the completion policy at its default, so the records also include timers on which
        // none was set.
        default:
            timer.kind = ShowTimerKind::countUp();
            break;
        }
        // Odd timers keep the default styleID, so both states of the field are coded.
        if (i % 2 == 0) {
            timer.styleID = patternedID(i + 2'000'000);
        }
        timer.destinationIDs = {patternedID(3'000'000), patternedID(3'000'001)};
        records.timers.push_back(timer);

        // Both branches are converted to ControlSourceDescriptor because the conditional operator
        // needs a common type. The remainders keep the numbers within 0 to 15 and 0 to 127; i =
        // 130 gives 2 for both.
        const ControlSourceDescriptor source =
            i % 2 == 0 ? ControlSourceDescriptor(MIDIControlDescriptor::make("Launchpad", static_cast<std::uint8_t>(i % 16),
                                                                            MIDIControlMessageType::noteOn,
                                                                            static_cast<std::uint8_t>(i % 128)))
                       : ControlSourceDescriptor(OSCControlDescriptor::make(OSCControlDescriptor::cuePath(patternedID(i))));
        records.bindings.push_back(ControlBinding{patternedID(i + 4'000'000), "Binding " + std::to_string(i), source,
                                                  ControlTarget::cue(patternedID(i)), ControlBindingBehavior::momentary(),
                                                  true});
    }
    return records;
}

void BM_TimerAndControlRecordsEncode(benchmark::State& state) {
    const Records records = makeRecords();
    // Kept outside the loop because the text is gone after each iteration; the size is the same
    // every time, since the records do not change.
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = encodeJSON(records);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * recordCount));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TimerAndControlRecordsEncode)->Unit(benchmark::kMillisecond);

void BM_TimerAndControlRecordsDecode(benchmark::State& state) {
    // Encoded before the loop, so only decoding is timed.
    const std::string text = encodeJSON(makeRecords());
    for (auto _ : state) {
        const Records records = decodeJSON<Records>(text);
        benchmark::DoNotOptimize(records.timers.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * recordCount));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TimerAndControlRecordsDecode)->Unit(benchmark::kMillisecond);

void BM_TimerAndControlRecordsRoundTrip(benchmark::State& state) {
    const Records records = makeRecords();
    for (auto _ : state) {
        // The text is a temporary, so its creation and release are timed together with the
        // decoding.
        const Records back = decodeJSON<Records>(encodeJSON(records));
        benchmark::DoNotOptimize(back.bindings.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * recordCount));
}
BENCHMARK(BM_TimerAndControlRecordsRoundTrip)->Unit(benchmark::kMillisecond);

// Reference: the same bytes parsed and dumped by nlohmann alone, with no records built.
void BM_TimerAndControlRecordsReferencePlainJSON(benchmark::State& state) {
    const std::string text = encodeJSON(makeRecords());
    for (auto _ : state) {
        // Parses into a generic JSON tree and writes it out again, which is the least work a full
        // pass over these bytes needs with this library. Compare it with the round trip, which
        // also goes both ways.
        const std::string again = Json::parse(text).dump();
        benchmark::DoNotOptimize(again.data());
    }
    // Counts the same records as the other coding benchmarks although none are built, so the items
    // per second can be compared directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * recordCount));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TimerAndControlRecordsReferencePlainJSON)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
