// A music command's round trip: from the remote's call on the main thread through the music
// command queue and MPRIS to a stand-in player on a private session bus and back, against a bare
// org.freedesktop.DBus.Peer.Ping to the same player in the same run. Both report p50 and p99 in
// microseconds.
#include "Music/MPRISStandIn.hpp"
#include "QRVNLiveEngine/Music/MPRISPlayer.hpp"
#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// A session bus of its own, so the benchmarks do not touch the desktop's bus or a real player on
// it. --nofork keeps the daemon as the direct child held here, and --print-address makes it write
// its address as one line.
struct Bus {
    QRVNTestSupport::ChildProcess daemon{"dbus-daemon", {"--session", "--print-address", "--nofork"}};
    QString address;
    Bus() {
        std::string out;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Collects output until the first line is complete, the 10 s are over or the read fails.
        // If nothing came, the address stays empty, and the benchmarks test for that and skip.
        while (out.find('\n') == std::string::npos && daemon.read(out, deadline, 1)) {
        }
        address = QString::fromStdString(out.substr(0, out.find('\n')));
    }
};

// Started on first use and shared by both benchmarks, so the ping and the music command go through
// the same daemon.
Bus& bus() {
    static Bus shared;
    return shared;
}

// The index is share times size, held to the last element, so 2,000 samples give indices 1000 and
// 1980; an empty list adds no counters.
void report(benchmark::State& state, std::vector<double> microseconds) {
    if (microseconds.empty()) {
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double share) {
        return microseconds[std::min(microseconds.size() - 1, static_cast<std::size_t>(share * double(microseconds.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_PeerPingToThePlayer(benchmark::State& state) {
    if (bus().address.isEmpty()) {
        state.SkipWithError("dbus-daemon gave no address");
        return;
    }
    QRVNLiveEngineTests::MPRISStandIn standIn(bus().address);
    // Qt keeps connections by name, and asking for a name already in use returns the existing one.
    // The other benchmark uses a different name and so gets a connection of its own.
    auto connection = QDBusConnection::connectToBus(bus().address, QStringLiteral("bench-ping"));
    const auto ping = QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.spotify"),
                                                     QStringLiteral("/org/mpris/MediaPlayer2"),
                                                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Blocks this thread until the reply or an error is there, for at most 6 s, so no event
        // loop runs within the sample.
        const auto reply = connection.call(ping, QDBus::Block, 6000);
        samples.push_back(microsecondsSince(start));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("Ping was not answered");
            break;
        }
    }
    report(state, std::move(samples));
}
// Without manual time the library's own figure covers the whole loop body; the percentiles come
// from the samples taken around the call alone.
BENCHMARK(BM_PeerPingToThePlayer)->Iterations(2000);

void BM_PauseThroughTheMusicQueue(benchmark::State& state) {
    if (bus().address.isEmpty()) {
        state.SkipWithError("dbus-daemon gave no address");
        return;
    }
    QRVNLiveEngineTests::MPRISStandIn standIn(bus().address);
    auto connection = QDBusConnection::connectToBus(bus().address, QStringLiteral("bench-remote"));
    // Stands in for the main thread's executor: what the remote posts back waits here until
    // runUntilIdle is called. The player calls go through the real queue below.
    QRVNSupport::VirtualTime time;
    QRVNSupport::SerialQueue queue("bench.music");
    auto remote = QRVNLiveEngine::MusicApplicationRemote::make(
        time, {std::make_shared<QRVNLiveEngine::MPRISPlayer>(connection, QRVNLiveEngine::MPRISPlayer::spotifyBusName), nullptr},
        queue);
    std::vector<double> samples;
    for (auto _ : state) {
        bool answered = false;
        const auto start = Clock::now();
        remote->pause(QRVNLiveEngine::StreamApp::spotify, [&](std::optional<QRVNLiveEngine::StreamError>) { answered = true; });
        // Each turn first lets the queue finish its work and then runs what that work posted back,
        // which is where the completion sets `answered`. The order gives the shortest path; it
        // loops because a command may need more than one such turn.
        while (!answered) {
            queue.drain();
            time.runUntilIdle();
        }
        samples.push_back(microsecondsSince(start));
    }
    // Leaves no work on the queue before the remote, clock and connection go out of scope.
    queue.drain();
    report(state, std::move(samples));
}
BENCHMARK(BM_PauseThroughTheMusicQueue)->Iterations(2000);

} // namespace

// Has its own main because Qt's D-Bus classes need a QCoreApplication, created before the first
// connection is opened.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
