// Capture mode end to end. The standard capture (the built quorvane, as the operator runs it)
// less its fixed waits, per picture, against Snapshot::render of an empty widget of the same size;
// and the drift loop the speaker picture waits for, against the ffmpeg tool's libx264 encode of a
// test source of the same size and length.

#include "QRVNLive/Capture/Snapshot.hpp"
#include "QRVNShowStage/BackdropLoops.hpp"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <filesystem>

namespace {

using namespace QRVNLive;

constexpr int standardPictures = 22;
// The run's own waits (row waits and the waveform's second) and the settling before each picture.
const double standardWaitSeconds = 15.2 + standardPictures * Snapshot::Settle{}.seconds;

bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void standardCapture(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        const auto start = std::chrono::steady_clock::now();
        if (!runTool(QStringLiteral(QRVN_QUORVANE), {QStringLiteral("--snapshot"), folder.filePath("caps")})) {
            state.SkipWithError("quorvane --snapshot failed");
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime((took.count() - standardWaitSeconds) / standardPictures);
    }
}
BENCHMARK(standardCapture)
    ->Name("standard capture beyond its waits, per picture")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void emptyWidget(benchmark::State& state) {
    QWidget view;
    QTemporaryDir folder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Snapshot::render(view, Mood::monolith, {1512, 944}, folder.path(), QStringLiteral("empty"), {0}, 1));
    }
}
BENCHMARK(emptyWidget)->Name("reference: Snapshot::render empty widget 1512x944")->Unit(benchmark::kMillisecond);

void driftLoop(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        benchmark::DoNotOptimize(QRVNShowStage::BackdropLoops::make(QRVNLiveModel::BuiltInBackdrop::drift,
                                                                    folder.path().toStdString(), 1280, 720, 10, 30));
    }
}
BENCHMARK(driftLoop)->Name("drift loop 1280x720 10 s 30 fps")->Iterations(2)->Unit(benchmark::kMillisecond);

void ffmpegEncode(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        if (!runTool(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10", "-c:v",
                      "libx264", "-pix_fmt", "yuv420p", "-y", folder.filePath("test.mp4")})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}
BENCHMARK(ffmpegEncode)
    ->Name("reference: ffmpeg libx264 testsrc2 1280x720 10 s 30 fps")
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace
