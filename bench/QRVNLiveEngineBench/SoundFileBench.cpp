// The sound-file player's cost while it plays a stereo AAC file in real time, as a share of one
// core (its decode thread, the mixer and the sound output together), against the ffmpeg tool
// decoding the same file to nothing in the same run.
#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"

#include "MediaFixtures.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>

using namespace QRVNLiveEngine;

namespace {

std::filesystem::path song;
constexpr double songSeconds = 120;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_SoundFilePlayerRealTime(benchmark::State& state)
{
    double ourShare = 0;
    for (auto _ : state) {
        SoundFilePlayer player(song);
        player.prepare();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        player.play();
        while (wall.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(10);
        }
        ourShare = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / (static_cast<double>(wall.elapsed()) / 1000);
        state.counters["played_seconds"] = player.currentTime();
        player.stop();
    }
    // The reference: the ffmpeg tool decoding the whole file as fast as it can.
    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    QRVNLiveEngineTests::runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", song.string(),
        "-map", "0:a:0", "-f", "null", "-"}, 120000);
    const double ffmpegShare = (cpuSeconds(RUSAGE_CHILDREN) - childBefore) / songSeconds;
    state.counters["core_share"] = ourShare;
    state.counters["ffmpeg_null_core_share"] = ffmpegShare;
    state.counters["ratio_to_ffmpeg"] = ffmpegShare > 0 ? ourShare / ffmpegShare : 0;
}
BENCHMARK(BM_SoundFilePlayerRealTime)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    song = std::filesystem::path(folder.path().toStdString()) / "song.m4a";
    // Two minutes of two tones a fifth apart, stereo AAC at 48 kHz, as a song file would be.
    if (QRVNLiveEngineTests::runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y",
            "-f", "lavfi", "-i", "sine=frequency=440:duration=120:sample_rate=48000",
            "-f", "lavfi", "-i", "sine=frequency=660:duration=120:sample_rate=48000",
            "-filter_complex", "[0:a][1:a]join=inputs=2:channel_layout=stereo", "-c:a", "aac", "-b:a", "192k",
            song.string()}, 120000) != 0) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
