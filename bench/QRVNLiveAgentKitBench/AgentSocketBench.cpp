// Requests through the control socket: round-trip latency (p50, p99) on one connection and
// throughput on 1 and 50 connections, against a server whose handler answers at once.
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/AgentSocketServer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <unistd.h>

using namespace QRVNLiveAgentKit;

namespace {

// One server for the whole run, in a private temporary folder.
class BenchServer {
public:
    BenchServer()
    {
        // mkdtemp() writes the chosen name over the X's in place, so the pattern must be a
        // writable array, not a pointer to a literal.
        char pattern[] = "/tmp/quorvane-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        path_ = folder_ + "/agent.sock";
        server_ = std::make_unique<AgentSocketServer>(path_, [](AgentRequest request, AgentSocketServer::Reply reply) {
            reply(AgentResponse::success(request.id, JSONValue::object({{"tool", request.tool}, {"ok", true}})));
        });
        server_->start();
    }
    ~BenchServer()
    {
        // The server stops before its folder goes, because its socket lies inside.
        server_->stop();
        std::filesystem::remove_all(folder_);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    std::unique_ptr<AgentSocketServer> server_;
};

BenchServer& benchServer()
{
    // Built by the first caller. Initialization of a local static is thread-safe, so 50 benchmark
    // threads arriving together still share one server.
    static BenchServer server;
    return server;
}

const JSONValue& arguments()
{
    static const JSONValue value = JSONValue::object({{"cue", "4"}, {"fade", 1.5}});
    return value;
}

void BM_SocketRoundTripLatency(benchmark::State& state)
{
    AgentSocketClient client(benchServer().path());
    // One call outside the loop keeps whatever only the first call costs out of the samples.
    client.call("get_state", arguments(), 5);
    std::vector<double> microseconds;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        AgentResponse response = client.call("fire_cue", arguments(), 5);
        auto elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(response);
        microseconds.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    }
    std::sort(microseconds.begin(), microseconds.end());
    // Needs sorted, non-empty samples. The index is cut to a whole number: with 20000 samples p50
    // reads index 9999 (from 9999.5) and p99 reads index 19799.
    auto percentile = [&](double p) { return microseconds[static_cast<std::size_t>(p * (microseconds.size() - 1))]; };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
}

// Each benchmark thread is one connection sending one request after the other.
void BM_SocketRequestsPerSecond(benchmark::State& state)
{
    AgentSocketClient client(benchServer().path());
    client.call("get_state", arguments(), 5);
    for (auto _ : state) {
        AgentResponse response = client.call("fire_cue", arguments(), 5);
        benchmark::DoNotOptimize(response);
    }
    // Each thread reports only its own iterations; the library adds the threads up.
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// The fixed count settles how many samples the percentiles rest on: 200 of the 20000 lie above
// p99.
BENCHMARK(BM_SocketRoundTripLatency)->Iterations(20000)->Unit(benchmark::kMicrosecond);
// Wall time is needed for the rate, since a client blocked on its socket uses no CPU time.
BENCHMARK(BM_SocketRequestsPerSecond)->Threads(1)->Threads(50)->UseRealTime()->Unit(benchmark::kMicrosecond);
