// MIDI latency: from a note-on sent by a second sequencer client to the control centre's
// perform hook on the main thread, against a one-byte round trip through a pipe between two
// threads in the same run. The sequencer benchmark needs /dev/snd/seq and is skipped with its reason
// elsewhere. Both report p50 and p99 in microseconds.
#include "QRVNLiveEngine/MIDI/MIDIControlCenter.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the reason to skip, or nullopt when the sequencer can be used. A present device file is
// not enough, as opening it can still fail, for example for lack of permission; so it is opened
// once as a probe and closed again.
std::optional<std::string> noSequencer() {
    if (::access("/dev/snd/seq", F_OK) != 0)
        return "no ALSA sequencer: /dev/snd/seq is missing; load snd-seq to run it";
    snd_seq_t* probe = nullptr;
    const int status = snd_seq_open(&probe, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (status < 0)
        return "no ALSA sequencer: /dev/snd/seq does not open (error " + std::to_string(status) + ")";
    snd_seq_close(probe);
    return std::nullopt;
}

// An empty list, as after a skip on the first iteration, reports nothing. Otherwise the index is
// share times size, held to the last element: of 2,000 samples p50 is index 1000 and p99 index
// 1980, and a single sample serves for both.
void reportPercentiles(benchmark::State& state, std::vector<double> microseconds) {
    if (microseconds.empty())
        return;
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

// Each sample covers two hand-overs between threads: the byte wakes the echo thread through
// `there`, and its answer wakes this one through `back`.
void BM_PipeRoundTripBetweenThreads(benchmark::State& state) {
    int there[2];
    int back[2];
    if (::pipe(there) != 0 || ::pipe(back) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    std::thread echo([&] {
        char byte = 0;
        // A zero byte is the signal to stop, so the measured bytes must not be zero. A closed or
        // failing pipe ends the thread as well.
        while (::read(there[0], &byte, 1) == 1 && byte != 0)
            if (::write(back[1], &byte, 1) != 1)
                break;
    });
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        char byte = 1;
        if (::write(there[1], &byte, 1) != 1 || ::read(back[0], &byte, 1) != 1) {
            state.SkipWithError("pipe failed");
            break;
        }
        const double elapsed = microsecondsSince(start);
        samples.push_back(elapsed);
        // SetIterationTime takes seconds while the samples are in microseconds.
        state.SetIterationTime(elapsed / 1e6);
    }
    // Also reached after a failed iteration. The echo thread sits in read() until this byte
    // arrives, so it has to be sent before the join, and the descriptors are closed only once the
    // thread no longer uses them.
    const char stop = 0;
    (void)!::write(there[1], &stop, 1);
    echo.join();
    for (const int fd : {there[0], there[1], back[0], back[1]})
        ::close(fd);
    reportPercentiles(state, std::move(samples));
}
BENCHMARK(BM_PipeRoundTripBetweenThreads)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_SequencerEventToPerform(benchmark::State& state) {
    if (const auto reason = noSequencer()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    QRVNLiveEngine::QtTimerExecutor executor;
    QRVNSupport::SystemWallClock wallClock;
    QRVNLiveModel::MIDISettings settings = QRVNLiveModel::MIDISettings::defaults();
    // Channel 1 here is channel 0 in the event sent below, because ALSA counts channels from 0;
    // the note, 60, is the same in both.
    settings.bind(QRVNLiveModel::MIDIAction::go, QRVNLiveModel::MIDITrigger::note(1, 60));
    QRVNLiveEngine::MIDIControlCenter center(settings, QRVNLiveEngine::MIDIControlCenter::systemInput(executor),
                                             wallClock);
    // A running count rather than a flag: each iteration waits for it to pass the value read just
    // before sending. It is declared ahead of the hook's use and set up before start(), so no
    // event can arrive without a hook.
    int performed = 0;
    center.perform = [&](const QRVNLiveModel::EngineCommand&) { ++performed; };
    center.start();

    snd_seq_t* sender = nullptr;
    snd_seq_open(&sender, "default", SND_SEQ_OPEN_DUPLEX, 0);
    // Readable and open to subscription, which is what lets another client connect to this port
    // and receive its events.
    const int port = snd_seq_create_simple_port(sender, "Bench keys", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    // Packs client and port into one number in the form the centre's sources are compared with:
    // client 128, port 0 gives 32768.
    const std::int32_t id = snd_seq_client_id(sender) * 256 + port;
    // Runs the Qt event loop until done() holds or 5 s have passed. WaitForMoreEvents sleeps until
    // something happens, so without the guard timer a silent sequencer would leave it asleep past
    // the deadline. done() is asked once more at the end, so a last-moment success still counts.
    const auto waitUntil = [](const auto& done) {
        QDeadlineTimer deadline(5s);
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(5s);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    };
    // An event to subscribers reaches nobody before the centre has picked up the port, so nothing
    // is sent until it is listed.
    const bool listed = waitUntil([&] {
        return std::any_of(center.sources().begin(), center.sources().end(), [&](const auto& s) { return s.id == id; });
    });
    std::vector<double> samples;
    if (!listed) {
        state.SkipWithError("the sending port was never listed");
    } else {
        for (auto _ : state) {
            snd_seq_event_t event{};
            snd_seq_ev_set_noteon(&event, 0, 60, 100);
            snd_seq_ev_set_source(&event, port);
            // Addressed to the port's subscribers, not to a fixed client, and marked direct so
            // that no sequencer queue delays it. snd_seq_event_output_direct also bypasses the
            // output buffer, so no drain call is needed.
            snd_seq_ev_set_subs(&event);
            snd_seq_ev_set_direct(&event);
            const int before = performed;
            const auto start = Clock::now();
            snd_seq_event_output_direct(sender, &event);
            if (!waitUntil([&] { return performed > before; })) {
                state.SkipWithError("a note-on never reached perform");
                break;
            }
            const double elapsed = microsecondsSince(start);
            samples.push_back(elapsed);
            state.SetIterationTime(elapsed / 1e6);
        }
    }
    center.stop();
    snd_seq_close(sender);
    reportPercentiles(state, std::move(samples));
}
BENCHMARK(BM_SequencerEventToPerform)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

// Written out in place of the library's main macro because waitUntil's timers and event processing
// need a QCoreApplication, which has to exist before the benchmarks run.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
