#pragma once

#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace QRVNLiveModelBench {

// Wall seconds per iteration of body, so a ratio to a reference measured in the same run can be given.
template <class Body> double secondsPerIteration(benchmark::State& state, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double>(state.iterations());
}

// A plain nlohmann parse and dump of the same bytes: what our coding is reported against.
// Register its benchmark first, so the ratios of the later ones have it.
class PlainJSONReference {
public:
    void measure(benchmark::State& state, const std::string& text) {
        seconds_ = secondsPerIteration(state, [&] {
            const nlohmann::json json = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(json.dump(2));
        });
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    }

    void report(benchmark::State& state, double seconds, std::size_t bytes) const {
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
        if (seconds_ > 0)
            state.counters["vsPlain"] = seconds / seconds_;
    }

private:
    double seconds_ = 0;
};

} // namespace QRVNLiveModelBench
