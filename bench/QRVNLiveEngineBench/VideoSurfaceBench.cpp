// Video surface costs on a local 1080p H.264 clip made by the ffmpeg tool: preparing it,
// decoding it in real time (as a share of one core, against `ffmpeg -f null` decoding the same
// file in the same run, and against `ffmpeg -pix_fmt bgra -f null`, which also converts every
// picture to BGRA as the surface does) and an exact seek.
#include "QRVNLiveEngine/Media/VideoSurface.hpp"

#include "MediaFixtures.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace QRVNLiveEngine;
using QRVNLiveEngineTests::MediaFixtures;
using QRVNLiveEngineTests::waitFor;

namespace {

std::filesystem::path clip;
constexpr double clipSeconds = 10;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times the process's threads other than the main one (the bench's own picture reader) gave up
// the processor, from /proc: the decode thread's and FFmpeg's own wake-ups.
double workerWakeUps()
{
    double total = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stod(line.substr(line.find(':') + 1));
    }
    return total;
}

double ffmpegShare(const std::vector<std::string>& output)
{
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "0", "-i",
        clip.string()};
    arguments.insert(arguments.end(), output.begin(), output.end());
    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    QRVNLiveEngineTests::runProgram("ffmpeg", arguments, 120000);
    return (cpuSeconds(RUSAGE_CHILDREN) - childBefore) / clipSeconds;
}

std::shared_ptr<VideoSurface> preparedSurface()
{
    auto surface = VideoSurface::make(QRVNSupport::UUID::random(), clip);
    bool ready = false;
    surface->prepare(10, [&](const VideoSurface::PrepareResult& r) { ready = std::holds_alternative<VideoSurfaceInfo>(r); });
    waitFor([&] { return ready; }, 30);
    return surface;
}

void BM_Prepare1080p(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto surface = preparedSurface();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(surface->info());
    }
}
BENCHMARK(BM_Prepare1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Plays 4 seconds in real time, taking every due picture as a renderer would.
void BM_Decode1080p30RealTime(benchmark::State& state)
{
    double ourShare = 0;
    for (auto _ : state) {
        auto surface = preparedSurface();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const double wakeUpsBefore = workerWakeUps();
        QElapsedTimer wall;
        wall.start();
        surface->play();
        std::uint64_t shown = 0;
        std::uint64_t last = 0;
        while (wall.elapsed() < 4000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (auto frame = surface->currentVideoFrame(); frame && frame->number != last) {
                last = frame->number;
                ++shown;
            }
            QThread::msleep(4);
        }
        const double seconds = static_cast<double>(wall.elapsed()) / 1000;
        ourShare = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / seconds;
        state.counters["worker_wakeups_per_second"] = (workerWakeUps() - wakeUpsBefore) / seconds;
        state.counters["frames_shown"] = static_cast<double>(shown);
    }
    // The references: the ffmpeg tool decoding the whole file as fast as it can, with FFmpeg's
    // own choice of threads as the surface's decoder has, without and with the BGRA conversion.
    const double nullShare = ffmpegShare({"-f", "null", "-"});
    const double bgraShare = ffmpegShare({"-pix_fmt", "bgra", "-f", "null", "-"});
    state.counters["core_share"] = ourShare;
    state.counters["ffmpeg_null_core_share"] = nullShare;
    state.counters["ffmpeg_bgra_core_share"] = bgraShare;
    state.counters["ratio_to_ffmpeg"] = nullShare > 0 ? ourShare / nullShare : 0;
    state.counters["ratio_to_ffmpeg_bgra"] = bgraShare > 0 ? ourShare / bgraShare : 0;
}
BENCHMARK(BM_Decode1080p30RealTime)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExactSeek1080p(benchmark::State& state)
{
    auto surface = preparedSurface();
    // Points between keyframes (one a second), so each seek decodes from the keyframe before.
    const double targets[] = {4.5, 1.9667, 7.2, 2.0333, 8.9, 5.5, 0.7667, 6.2333};
    std::size_t next = 0;
    for (auto _ : state) {
        bool done = false;
        const auto start = std::chrono::steady_clock::now();
        surface->seek(targets[next++ % std::size(targets)], [&] { done = true; });
        waitFor([&] { return done; }, 30);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ExactSeek1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(16);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    MediaFixtures fixtures(folder.path().toStdString());
    clip = fixtures.hd1080();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
