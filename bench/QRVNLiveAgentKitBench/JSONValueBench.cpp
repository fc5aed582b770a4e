// JSON reading and writing on a 1 MB value shaped like a show summary, with nlohmann-json on the
// same bytes as the reference.
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using QRVNLiveAgentKit::JSONValue;

namespace {

// Builds the text once, on first use, so that all the benchmarks here work from the same bytes.
const std::string& sampleText()
{
    static const std::string text = [] {
        // Values vary with the index to mix strings, escapes, fractions, booleans and null. The id
        // suffix stays at four digits, from 1000 to 9999, and repeats after 9000 cues.
        auto cue = [](int i) {
            return JSONValue::object({
                {"id", "3F2504E0-4F89-41D3-9A0C-0305E82C" + std::to_string(1000 + i % 9000)},
                {"number", i + 1},
                {"name", "Walk-in music / Caf\u00e9 \"" + std::to_string(i) + "\""},
                {"type", i % 3 == 0 ? "video" : "slides"},
                {"pre_wait", i * 0.25},
                {"enabled", i % 7 != 0},
                {"notes", nullptr},
                {"geometry", JSONValue::object({{"scale", 0.5}, {"x", -0.25}, {"y", 0.125}})},
                {"layers", JSONValue::array({"media", "slides", "graphics"})},
            });
        };
        // About one megabyte of text.
        const int count = static_cast<int>(1'000'000 / cue(5000).text().size()) + 1;
        // The count takes cue 5000 as the typical length: at 400 bytes it would be 1,000,000 / 400
        // + 1 = 2501 cues.
        JSONValue::Array cues;
        for (int i = 0; i < count; ++i) {
            cues.push_back(cue(i));
        }
        return JSONValue::object({{"title", "Benchmark show"}, {"cues", JSONValue(std::move(cues))}}).text();
    }();
    return text;
}

void BM_JSONValueParse(benchmark::State& state)
{
    const std::string& text = sampleText();
    for (auto _ : state) {
        // The value is destroyed at the end of each pass, so the time covers freeing the tree as
        // well as building it, as it does for nlohmann below.
        auto value = JSONValue::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state)
{
    const std::string& text = sampleText();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JSONValueText(benchmark::State& state)
{
    // Parsed once, outside the timing. The dereference relies on the parse succeeding, which it
    // should on text that JSONValue wrote itself.
    const JSONValue value = *JSONValue::parse(sampleText());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.text();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    // The value does not change, so the last length holds for every pass.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_JSONValuePrettyText(benchmark::State& state)
{
    const JSONValue value = *JSONValue::parse(sampleText());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.prettyText();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    // The rate counts the pretty text's own length, so compare with BM_JSONValueText by time
    // rather than by bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_NlohmannDump(benchmark::State& state)
{
    // nlohmann::json sorts object keys by default, so its output can order members differently
    // from the sample; dump() without arguments writes the compact form.
    const nlohmann::json value = nlohmann::json::parse(sampleText());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = value.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

} // namespace

BENCHMARK(BM_JSONValueParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONValueText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONValuePrettyText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// Defines main() and runs the benchmarks registered in every file linked into the program, so only
// one of them may contain it.
BENCHMARK_MAIN();
