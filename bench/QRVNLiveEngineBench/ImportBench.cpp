// Import and ready-check costs on real files: the duration probe of a 1 GB file against the
// probe of a 10-second cut of the same stream, 500 waveform peaks of a 60-minute AAC against
// `ffmpeg -f null` reading the same sound, and the ready list of a 2,000-cue show with 500 real
// library files against a plain stat of those files.
#include "QRVNLiveEngine/Import/MediaImporter.hpp"
#include "QRVNLiveEngine/Ready/ReadyCheck.hpp"
#include "QRVNLiveEngine/Waveform/Waveform.hpp"

#include "MediaFixtures.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

using namespace QRVNLiveEngine;
using namespace QRVNLiveModel;
using QRVNLiveEngineTests::MediaFixtures;
namespace fs = std::filesystem;

namespace {

// These four paths are empty until main fills them, so nothing may read them during static
// initialisation. The benchmarks take no arguments and find their files here.
fs::path folder;
fs::path bigFile;
fs::path cutFile;
fs::path hourOfSound;

// Does nothing if the file is already there. The output path goes last, after the caller's
// arguments, as ffmpeg expects; a non-zero result throws, so no benchmark runs on a file that
// could not be made.
void make(const fs::path& out, std::vector<std::string> arguments) {
    if (fs::exists(out)) {
        return;
    }
    // With -nostdin and -y the program neither waits for keys nor asks before overwriting, either
    // of which could stall the run.
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back(out.string());
    if (QRVNLiveEngineTests::runProgram("ffmpeg", all, 600000) != 0) {
        throw std::runtime_error("ffmpeg could not make " + out.string());
    }
}

void BM_DurationProbe1GB(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(MediaImporter::duration(bigFile));
    }
    // Shows the real size beside the time, since the file is only about 1 GB.
    state.counters["bytes"] = static_cast<double>(fs::file_size(bigFile));
}
// A fixed count in place of the library's own choice; the probe of the cut uses the same 20, so
// the two are averaged alike.
BENCHMARK(BM_DurationProbe1GB)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DurationProbe10sCut(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(MediaImporter::duration(cutFile));
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(cutFile));
}
BENCHMARK(BM_DurationProbe10sCut)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Peaks500Of60MinuteAAC(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Waveform::peaks(hourOfSound, 500));
    }
}
BENCHMARK(BM_Peaks500Of60MinuteAAC)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: FFmpeg's own program decoding the same sound to nothing.
void BM_FFmpegDecodeOf60MinuteAAC(benchmark::State& state) {
    for (auto _ : state) {
        // Maps only the first audio stream and discards the output. Each round starts a new
        // process, so its start-up is part of the time.
        QRVNLiveEngineTests::runProgram("ffmpeg", {"-v", "quiet", "-nostdin", "-i", hourOfSound.string(), "-map", "0:a:0",
                                                   "-f", "null", "-"},
                                        600000);
    }
}
BENCHMARK(BM_FFmpegDecodeOf60MinuteAAC)->Unit(benchmark::kMillisecond)->Iterations(3);

// The machine's answers stubbed: only the show and the package's files are measured.
class QuietMachine final : public ReadyMachine {
public:
    std::vector<DisplayInfo> displays() const override { return {}; }
    QList<AudioDevice> audioOutputs() const override { return {{"House", "House", true}}; }
    NDIRuntimeStatus ndiStatus() const override { return {true, std::nullopt, QString()}; }
    bool isInstalled(StreamApp) const override { return true; }
    bool isRunning(StreamApp) const override { return true; }
};

// The show and the package sit behind pointers so the struct can start empty and be filled step by
// step.
struct GeneratedShow {
    std::unique_ptr<Show> show;
    std::unique_ptr<ShowPackage> package;
    std::vector<fs::path> files;
};

// Built on the first call, not at program start, because it writes into the folder that main sets.
// Both benchmarks that call it share the one result, so they look at the same 500 files.
GeneratedShow& generated() {
    static GeneratedShow made = [] {
        GeneratedShow g;
        std::vector<MediaItem> library;
        for (int i = 0; i < 500; ++i) {
            const std::string name = "Audio/song-" + std::to_string(i) + ".wav";
            library.emplace_back(QRVNSupport::UUID::random(), MediaKind::audio, "Song " + std::to_string(i), name, 60.0,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        }
        std::vector<Section> sections;
        for (int s = 0; s < 20; ++s) {
            std::vector<Cue> cues;
            for (int c = 0; c < 100; ++c) {
                // The remainder spreads 2,000 cues over 500 songs, four cues to a song: cues 7,
                // 507, 1007 and 1507 all use song 7.
                const MediaItem& song = library[static_cast<std::size_t>((s * 100 + c) % 500)];
                cues.emplace_back(QRVNSupport::UUID::random(), "Cue " + std::to_string(s * 100 + c), "",
                                  CueKind::audio(AudioCue(song.id, 0, std::nullopt, 0, 0, 1, false, AudioBus::house, std::nullopt)),
                                  Follow::manual, 0, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            }
            sections.emplace_back(QRVNSupport::UUID::random(), "Section " + std::to_string(s), 540 + s * 10, 10, std::move(cues));
        }
        // The library is copied, not moved, because the loop below still reads its file names; the
        // sections are no longer needed and are moved.
        g.show = std::make_unique<Show>(QRVNSupport::UUID::random(), "Bench", "", std::move(sections), library,
                                        OutputSetup(), AudioSetup(), HoldingScreen(), std::nullopt);
        g.package = std::make_unique<ShowPackage>(ShowPackage::create(folder / "Bench.quorvane", *g.show));
        for (const MediaItem& item : library) {
            const fs::path path = g.package->mediaFolder() / item.fileName;
            fs::create_directories(path.parent_path());
            // Four bytes are enough for the file to exist, though it is not playable sound. The
            // temporary stream closes at the end of the statement, so the bytes are written before
            // the next file.
            std::ofstream(path) << "RIFF";
            g.files.push_back(path);
        }
        return g;
    }();
    return made;
}

void BM_ReadyList2000Cues500Files(benchmark::State& state) {
    // Fetched before the loop, so generating the show and its files is not timed.
    GeneratedShow& g = generated();
    const QuietMachine machine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadyCheck::evaluate(*g.show, *g.package, {}, machine));
    }
}
BENCHMARK(BM_ReadyList2000Cues500Files)->Unit(benchmark::kMillisecond);

// The reference: one stat of each of the same 500 files.
void BM_Stat500Files(benchmark::State& state) {
    GeneratedShow& g = generated();
    for (auto _ : state) {
        int found = 0;
        for (const fs::path& file : g.files) {
            struct stat attributes {};
            found += ::stat(file.c_str(), &attributes) == 0 ? 1 : 0;
        }
        // Using the count keeps the compiler from discarding the work; it is 500 when every file
        // is there.
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_Stat500Files)->Unit(benchmark::kMillisecond);

} // namespace

// The order matters: the folder comes first, then the cut, then the two files made with ffmpeg,
// and only then the benchmarks, which read the paths. The temporary folder lives until main
// returns.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir temporary;
    folder = temporary.path().toStdString();
    MediaFixtures fixtures(folder);
    cutFile = fixtures.hd1080();
    // About 1 GB by stream copy of the same 10-second stream, repeated.
    const auto loops = std::to_string(std::max<std::uintmax_t>(1, (1ULL << 30) / fs::file_size(cutFile)));
    // For a cut of 10,000,000 bytes, 1,073,741,824 divided by the size gives 107 loops. ffmpeg
    // counts these as repeats after the first play, so 108 copies make about 1.08 GB. The floor of
    // 1 covers a cut larger than 1 GB.
    bigFile = folder / "big.mp4";
    // The loop option stands before -i because it applies to the input that follows it.
    make(bigFile, {"-stream_loop", loops, "-i", cutFile.string(), "-c", "copy"});
    hourOfSound = folder / "hour.m4a";
    // A generated tone of 3,600 seconds, so no recording is needed; at 64 kbit/s it comes to
    // roughly 29 MB.
    make(hourOfSound, {"-f", "lavfi", "-i", "sine=frequency=440:duration=3600", "-c:a", "aac", "-b:a", "64k"});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
