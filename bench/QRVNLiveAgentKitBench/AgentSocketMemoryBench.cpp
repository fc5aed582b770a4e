// The control socket server's resident memory while clients ask for large answers and read them
// slowly, against the same server holding one idle connection. The server runs in its own process.
#include "QRVNTestSupport/ProcessStatus.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::size_t answerBytes = 1024 * 1024;
// Requests each reader keeps waiting, well inside the server's cap of waiting requests.
constexpr int outstandingRequests = 32;
// Each reader takes this much, then pauses: about 8 MB/s, far behind the server.
constexpr std::size_t readBytes = 16 * 1024;
constexpr auto readPause = std::chrono::milliseconds(2);

// The -1 defaults mark a process or pipe that was never opened.
struct ServerProcess {
    pid_t pid = -1;
    int input = -1;
};

// Gives the child one pipe as standard input and another as standard output, then blocks until the
// child reports that it listens, so callers can connect as soon as this returns.
ServerProcess startServer(const std::string& path)
{
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on 0 and 1 do
    // not inherit the flag. If the child held the write end of its own input, closing ours would
    // never give it end of file.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // argv takes pointers to mutable characters, so each argument gets its own string, which must
    // live until the spawn returns.
    std::string program = QRVN_SOCKET_BENCH_SERVER;
    std::string size = std::to_string(answerBytes);
    std::string socketPath = path;
    char* argv[] = {program.data(), socketPath.data(), size.data(), nullptr};
    ServerProcess server;
    ::posix_spawn(&server.pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Stays open for the server's whole life, as closing it is the signal to stop.
    server.input = in[1];
    char ready[16];
    // Waits for the "ready" line. Our copy of the write end is already closed, so a child that
    // exits early ends this read with end of file instead of leaving it blocked.
    [[maybe_unused]] auto ignored = ::read(out[0], ready, sizeof ready);
    ::close(out[0]);
    return server;
}

// Stops the server and returns its peak resident memory in kilobytes.
long stopServer(const ServerProcess& server)
{
    ::close(server.input);
    // The input must be closed before this wait, or the server would keep running and the wait
    // would not end. wait4() reaps the child and reports the usage of that child alone; Linux
    // gives ru_maxrss in kilobytes.
    int status = 0;
    rusage usage{};
    ::wait4(server.pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

// Memory resident at this moment, unlike the peak from stopServer(). A failed reading gives 0.
long residentKilobytes(pid_t pid)
{
    return static_cast<long>(QRVNTestSupport::processStatusKiB("VmRSS", pid).value_or(0));
}

int connectTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed struct supplies the
    // terminator. A longer path would be cut.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends count requests as one block of lines and moves nextID on for the caller: from 1, a count
// of 32 sends ids 1 to 32 and leaves 33.
void sendRequests(int fd, int count, std::int64_t& nextID)
{
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "{\"id\":" + std::to_string(nextID++) + ",\"tool\":\"get_show\",\"arguments\":{}}\n";
    }
    std::size_t offset = 0;
    while (offset < lines.size()) {
        // A stream socket may take only part of the block, hence the offset. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would end the benchmark.
        ssize_t written = ::send(fd, lines.data() + offset, lines.size() - offset, MSG_NOSIGNAL);
        if (written <= 0) {
            return;
        }
        offset += static_cast<std::size_t>(written);
    }
}

// Keeps requests waiting and reads the answers slowly until told to stop; returns the bytes read.
std::size_t slowReader(const std::string& path, const std::atomic<bool>& running)
{
    int fd = connectTo(path);
    if (fd < 0) {
        return 0;
    }
    std::int64_t nextID = 1;
    // With answers of 1 MiB, this leaves 32 MiB owed to each reader, or 256 MiB for eight.
    sendRequests(fd, outstandingRequests, nextID);
    std::vector<char> chunk(readBytes);
    std::size_t total = 0;
    while (running) {
        pollfd entry{fd, POLLIN, 0};
        // The 100 ms limit lets the loop look at the running flag even when no data comes.
        if (::poll(&entry, 1, 100) <= 0) {
            continue;
        }
        ssize_t count = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (count <= 0) {
            break;
        }
        total += static_cast<std::size_t>(count);
        // A line feed marks the end of an answer. One answer spans at least 64 chunks of 16 KiB,
        // so most reads count none; each one counted is replaced by a new request, which keeps the
        // number waiting at 32.
        int answered = static_cast<int>(std::count(chunk.data(), chunk.data() + count, '\n'));
        if (answered > 0) {
            sendRequests(fd, answered, nextID);
        }
        std::this_thread::sleep_for(readPause);
    }
    ::close(fd);
    return total;
}

// Arguments: slow readers (0: one idle connection) and seconds.
void BM_SocketServerPeakMemory(benchmark::State& state)
{
    const int readers = static_cast<int>(state.range(0));
    const auto duration = std::chrono::seconds(state.range(1));
    char pattern[] = "/tmp/quorvane-bench-XXXXXX";
    std::string folder = ::mkdtemp(pattern);
    std::string path = folder + "/agent.sock";
    // A quarterKilobytes of 0 also means that the sample is still to be taken.
    long peakKilobytes = 0, quarterKilobytes = 0, endKilobytes = 0;
    std::size_t readTotal = 0;
    for (auto _ : state) {
        ServerProcess server = startServer(path);
        std::atomic<bool> running{true};
        std::vector<std::thread> threads;
        // Sized before the threads start and not resized after, so each thread can write its own
        // element without a lock. The sums are read only after the joins.
        std::vector<std::size_t> totals(static_cast<std::size_t>(readers));
        int idle = -1;
        if (readers == 0) {
            idle = connectTo(path);
        }
        for (int i = 0; i < readers; ++i) {
            // The index is captured by value because the loop changes it while threads run.
            threads.emplace_back([&, i] { totals[static_cast<std::size_t>(i)] = slowReader(path, running); });
        }
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < duration) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            // Taken at the first wake past a quarter of the run: about 2.5 s of 10, or 15 s of 60.
            if (quarterKilobytes == 0 && std::chrono::steady_clock::now() - start >= duration / 4) {
                quarterKilobytes = residentKilobytes(server.pid);
            }
        }
        // Read before the readers are told to stop, so it shows the server still under load.
        endKilobytes = residentKilobytes(server.pid);
        running = false;
        for (auto& thread : threads) {
            thread.join();
        }
        if (idle >= 0) {
            ::close(idle);
        }
        peakKilobytes = stopServer(server);
        for (std::size_t total : totals) {
            readTotal += total;
        }
    }
    std::filesystem::remove_all(folder);
    state.counters["peak_rss_MiB"] = static_cast<double>(peakKilobytes) / 1024;
    state.counters["rss_quarter_MiB"] = static_cast<double>(quarterKilobytes) / 1024;
    state.counters["rss_end_MiB"] = static_cast<double>(endKilobytes) / 1024;
    state.counters["answers_MiB"] = static_cast<double>(readTotal) / (1024 * 1024);
}

} // namespace

// A single iteration already lasts the requested seconds. Comparing the 10 and 60 second runs
// shows whether memory grows with time, and the runs without readers give the baseline.
BENCHMARK(BM_SocketServerPeakMemory)
    ->ArgNames({"readers", "seconds"})
    ->Args({0, 10})
    ->Args({8, 10})
    ->Args({0, 60})
    ->Args({8, 60})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
