// Reading, writing and validating whole show-core documents. Each document has cues with four
// actions each; 10,000 cues make the 40,000-action show. A plain nlohmann parse of the same bytes is
// the reference for the reader.

#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "ShowDocumentFixtures.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

using namespace QRVNShowCore;

namespace {

// Measures the same generated shows in five ways: a plain JSON parse, decoding, encoding,
// validating, and a copy with one change. Each benchmark takes its cue count from the argument,
// asks prepared() for the cached document and its text, runs its timed loop, and then calls
// report() for the counters. The cached input is shared by the benchmarks and handed out const, so
// a loop that needs to change a show has to work on a copy.
constexpr int actionsPerCue = 4;

struct Prepared {
    ShowDocument document;
    std::string text;
};

// Built once per size: making the document is not what is measured.
const Prepared& prepared(int cueCount) {
    // A std::map keeps its nodes in place, so a reference handed out for 2,000 cues stays valid
    // when 4,000 is added later.
    static std::map<int, Prepared> cache;
    auto found = cache.find(cueCount);
    if (found == cache.end()) {
        ShowDocument document = QRVNShowCoreTests::generatedDocument(cueCount, actionsPerCue);
        // The text has to be made before the next line moves the document away.
        std::string text = encodeJSON(document);
        found = cache.emplace(cueCount, Prepared{std::move(document), std::move(text)}).first;
    }
    return found->second;
}

enum class Throughput { bytes, none };

void report(benchmark::State& state, const Prepared& input, Throughput throughput = Throughput::bytes) {
    if (throughput == Throughput::bytes) {
        // Called after the loop, when iterations() holds the final count. Bytes are the text size
        // times the iterations, for the encoder too, since its output is that same text.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(input.text.size()));
    }
    state.counters["cues"] = static_cast<double>(state.range(0));
    state.counters["actions"] = static_cast<double>(state.range(0) * actionsPerCue);
}

void ReferenceParse(benchmark::State& state) {
    const Prepared& input = prepared(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(input.text));
    }
    report(state, input);
}

void Decode(benchmark::State& state) {
    const Prepared& input = prepared(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeJSON<ShowDocument>(input.text));
    }
    report(state, input);
}

void Encode(benchmark::State& state) {
    const Prepared& input = prepared(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeJSON(input.document));
    }
    report(state, input);
}

void Validate(benchmark::State& state) {
    const Prepared& input = prepared(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        input.document.validateForPersistence();
    }
    report(state, input, Throughput::none);
}

// A snapshot of the editor: copy, change one cue, compare with the original.
void CopyChangeCompare(benchmark::State& state) {
    const Prepared& input = prepared(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ShowDocument copy = input.document;
        // Each edit() gives write access one level down in the copy. The cached show must stay as
        // it was, because the comparison below and the other benchmarks read it.
        copy.acts.edit(1).scenes.edit(2).cues.edit(3).title = "Changed";
        benchmark::DoNotOptimize(copy == input.document);
    }
    report(state, input, Throughput::none);
}

// Five even steps, 8,000 to 40,000 actions, show whether time grows in proportion to the show.
void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(2000)->Arg(4000)->Arg(6000)->Arg(8000)->Arg(10000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(ReferenceParse)->Apply(sizes);
BENCHMARK(Decode)->Apply(sizes);
BENCHMARK(Encode)->Apply(sizes);
BENCHMARK(Validate)->Apply(sizes);
// The later Unit() replaces the milliseconds that sizes() has set, so it must come after Apply().
BENCHMARK(CopyChangeCompare)->Apply(sizes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
