// quorvane-mcp from start to its first reply, and its peak memory over a session of list and calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Bridge {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

Bridge startBridge()
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = QRVN_MCP_BRIDGE;
    char* argv[] = {program, nullptr};
    Bridge bridge;
    ::posix_spawn(&bridge.pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    bridge.input = in[1];
    bridge.output = out[0];
    return bridge;
}

// Sends one line and reads until the reply's line feed.
std::size_t exchange(const Bridge& bridge, const std::string& line)
{
    std::string text = line + "\n";
    if (::write(bridge.input, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return 0;
    }
    std::size_t total = 0;
    char chunk[65536];
    while (true) {
        ssize_t count = ::read(bridge.output, chunk, sizeof chunk);
        if (count <= 0) {
            return total;
        }
        total += static_cast<std::size_t>(count);
        if (chunk[count - 1] == '\n') {
            return total;
        }
    }
}

// Closes its input and returns its peak resident memory in kilobytes.
long finish(const Bridge& bridge)
{
    ::close(bridge.input);
    int status = 0;
    rusage usage{};
    ::wait4(bridge.pid, &status, 0, &usage);
    ::close(bridge.output);
    return usage.ru_maxrss;
}

void BM_MCPBridgeStartToFirstReply(benchmark::State& state)
{
    // No application answers on this path, so no call reaches a real one.
    ::setenv("QUORVANE_AGENT_SOCKET", "/nonexistent/quorvane-bench/agent.sock", 1);
    long peakKilobytes = 0;
    for (auto _ : state) {
        Bridge bridge = startBridge();
        exchange(bridge,
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
        state.PauseTiming();
        exchange(bridge, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
        // Without an application every call fails fast; the bridge still parses, validates and answers.
        for (int i = 0; i < 20; ++i) {
            exchange(bridge, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_show"}})");
        }
        peakKilobytes = std::max(peakKilobytes, finish(bridge));
        state.ResumeTiming();
    }
    state.counters["peak_rss_kB"] = static_cast<double>(peakKilobytes);
}

} // namespace

BENCHMARK(BM_MCPBridgeStartToFirstReply)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
