#pragma once

// Refusing a 50 MB show.json nested past the limit, against reading a flat 50 MB one: time and peak
// heap of each, beside a plain nlohmann parse of the flat one measured in the same run.
//
// Include in exactly one source file of a benchmark program: it replaces operator new and delete
// to follow the heap. Then call QRVNJSONNestingBench::registerBenchmarks(read) with the reader
// under test, which throws to refuse.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <malloc.h>
#include <new>
#include <string>
#include <utility>

namespace QRVNJSONNestingBench {
inline std::atomic<std::int64_t> liveBytes{0};
inline std::atomic<std::int64_t> peakBytes{0};
} // namespace QRVNJSONNestingBench

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    using namespace QRVNJSONNestingBench;
    const std::int64_t live = liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (p != nullptr)
        QRVNJSONNestingBench::liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace QRVNJSONNestingBench {

inline constexpr std::size_t documentBytes = 50'000'000;

// {"extra":[12345678,12345678,...,0]}: 50 MB of numbers in one flat list.
inline std::string flatDocument(std::size_t bytes = documentBytes) {
    std::string text = R"({"extra":[)";
    text.reserve(bytes + 16);
    while (text.size() + 12 < bytes)
        text += "12345678,";
    return text + "0]}";
}

// Nothing but opening brackets.
inline std::string nestedDocument() {
    return std::string(documentBytes, '[');
}

// A show-shaped object whose unknown key holds 25 M nested lists.
inline std::string nestedUnknownKey() {
    const std::size_t depth = (documentBytes - 12) / 2;
    return R"({"extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// The flat document with one list nested just past the limit at its very end: refused only after
// the whole text has been looked at.
inline std::string nestedAtTheEnd() {
    std::string text = flatDocument(documentBytes - 1100);
    text.pop_back();
    return text + R"(,"deep":)" + std::string(513, '[') + std::string(513, ']') + "}";
}

struct Texts {
    std::string flat = flatDocument();
    std::string nested = nestedDocument();
    std::string unknownKey = nestedUnknownKey();
    std::string atTheEnd = nestedAtTheEnd();
};

struct Measured {
    double seconds = 0;
    double peakHeapBytes = 0;
    bool refused = false;
};

// Runs read(text) once per iteration; reports time and the heap's peak above where it started.
template <class Read> Measured measure(benchmark::State& state, const std::string& text, Read& read) {
    Measured result;
    double seconds = 0;
    for (auto _ : state) {
        const std::int64_t before = liveBytes;
        peakBytes = before;
        const auto start = std::chrono::steady_clock::now();
        try {
            auto value = read(text);
            benchmark::DoNotOptimize(value);
        } catch (const std::exception&) {
            result.refused = true;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.peakHeapBytes = std::max(result.peakHeapBytes, static_cast<double>(peakBytes - before));
    }
    result.seconds = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["peakHeapBytes"] = result.peakHeapBytes;
    state.counters["refused"] = result.refused ? 1 : 0;
    return result;
}

template <class Read> void registerBenchmarks(Read read) {
    static Measured plain;
    static Measured flat;
    static const Texts* const held = new Texts;
    static Read reader = std::move(read);

    benchmark::RegisterBenchmark("PlainParseFlat50MB", [](benchmark::State& state) {
        auto parse = [](const std::string& text) { return nlohmann::json::parse(text); };
        plain = measure(state, held->flat, parse);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadFlat50MB", [](benchmark::State& state) {
        flat = measure(state, held->flat, reader);
        if (plain.seconds > 0)
            state.counters["vsPlain"] = flat.seconds / plain.seconds;
    })->Unit(benchmark::kMillisecond);
    const std::pair<const char*, const std::string*> refusals[] = {
        {"RefuseNested50MB", &held->nested},
        {"RefuseNestedInUnknownKey50MB", &held->unknownKey},
        {"RefuseNestedAtTheEndOf50MB", &held->atTheEnd},
    };
    for (const auto& [name, text] : refusals) {
        benchmark::RegisterBenchmark(name, [text = text](benchmark::State& state) {
            const Measured refusal = measure(state, *text, reader);
            if (!refusal.refused)
                state.SkipWithError("the nested document was read");
            if (flat.seconds > 0) {
                state.counters["timeVsFlatRead"] = refusal.seconds / flat.seconds;
                state.counters["peakVsFlatRead"] = refusal.peakHeapBytes / flat.peakHeapBytes;
            }
        })->Unit(benchmark::kMillisecond);
    }
}

} // namespace QRVNJSONNestingBench
