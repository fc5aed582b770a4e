// GO of a video or sound cue with the application's own players, in real time:
// - GO → the first frame an output window paints with the video on it, for a prepared Next cue
//   and for the same cue made at GO (players that are not prepared ahead), against one frame
//   interval of a 60 Hz display;
// - GO → the first sound of a sound cue in the mixer, prepared and made at GO.
// The clip is 1080p30 H.264 made by the ffmpeg tool, started at an in point of 3 s.
#include "MediaFixtures.hpp"

#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNLiveEngine/Playback/LocalMediaFactory.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"
#include "QRVNSupport/Calendar.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace QRVNLiveEngine;
using QRVNLiveEngineTests::MediaFixtures;
using QRVNLiveEngineTests::waitFor;
using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::EngineCommand;
using QRVNSupport::UUID;

namespace {

// Both paths are empty until main fills them before the benchmarks run. Each Rig then copies the
// one it needs into its own show package.
std::filesystem::path clip;
std::filesystem::path sound;

// The application's players as they were before cues were prepared: made at GO.
class AtGO final : public MediaFactory {
public:
    // The wrapped factory gets the same executor the prepared case would give it, so both cases
    // use the same players and differ only in when these are made.
    explicit AtGO(QRVNSupport::Executor& executor) : local_(executor) {}
    std::shared_ptr<VideoPlayer> makeVideo(const UUID& id, const std::filesystem::path& file) override {
        return local_.makeVideo(id, file);
    }
    // Only the three calls in this class are passed on. Whatever else MediaFactory declares keeps
    // its base class behaviour here, even where LocalMediaFactory overrides it.
    std::shared_ptr<SoundPlayer> openSound(const std::filesystem::path& file) override { return local_.openSound(file); }
    void grabFrame(const std::filesystem::path& file, double seconds, QSize bounds,
                   std::function<void(std::optional<QImage>)> done) override {
        local_.grabFrame(file, seconds, bounds, std::move(done));
    }

private:
    LocalMediaFactory local_;
};

// One complete show with a single cue, built anew for each iteration so that no GO profits from an
// earlier one. Member order matters: destruction runs backwards, so the engine goes first, then
// the outputs and the package, while the executor, the clocks and the temporary folder outlive
// them.
struct Rig {
    QTemporaryDir folder;
    QtTimerExecutor executor;
    QRVNSupport::SystemWallClock wallClock;
    QRVNSupport::SystemCalendar calendar;
    std::unique_ptr<QRVNLiveModel::ShowPackage> package;
    std::shared_ptr<OutputManager> outputs;
    std::unique_ptr<LiveEngine> engine;
    Cue cue;

    // Builds in dependency order: cue, show, package on disk, media file, outputs, engine. `video`
    // picks the cue kind and its file, `prepared` picks the media factory.
    Rig(bool prepared, bool video) {
        const UUID mediaID = UUID::random();
        cue = Cue(UUID::random(), "Cue", "",
                  video ? CueKind::video(QRVNLiveModel::VideoCue(mediaID, QRVNLiveModel::LayerKind::media, 3,
                                                                 std::nullopt, false, false, 0, 0, 1, std::nullopt))
                        : CueKind::audio(QRVNLiveModel::AudioCue(mediaID, 1, std::nullopt, 0, 0, 1, false,
                                                                 QRVNLiveModel::AudioBus::house,
                                                                 QRVNLiveModel::SoundRole::effect)),
                  QRVNLiveModel::Follow::manual, 0, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        QRVNLiveModel::OutputSetup setup;
        setup.usesLogicalScreens = true;
        setup.screens = {QRVNLiveModel::LogicalScreen(
            "test", "Audience", QRVNLiveModel::ScreenRole::audience,
            QRVNLiveModel::ScreenDestination::display(std::string(OutputManager::testWindowID)),
            QRVNLiveModel::defaultLayers(), std::nullopt, std::nullopt)};
        // Used twice, as the media item's path in the show and as the copy target under the media
        // folder, so the two agree.
        const std::string relative = video ? "Video/clip.mp4" : "Audio/sound.mp4";
        const QRVNLiveModel::Show show(
            UUID::random(), "Bench", "",
            std::vector<QRVNLiveModel::Section>{
                QRVNLiveModel::Section(UUID::random(), "Section", std::nullopt, std::nullopt, {cue})},
            {QRVNLiveModel::MediaItem(mediaID, video ? QRVNLiveModel::MediaKind::video : QRVNLiveModel::MediaKind::audio,
                                      "Clip", relative, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt)},
            setup, QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
        package = std::make_unique<QRVNLiveModel::ShowPackage>(QRVNLiveModel::ShowPackage::create(
            std::filesystem::path(folder.path().toStdString()) / "Bench.quorvane", show));
        const auto target = package->mediaFolder() / relative;
        // copy_file does not create missing folders, so the parent comes first. The copy is made
        // before the engine exists, so the media is in place whenever the engine looks for it.
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(video ? clip : sound, target);
        outputs = std::make_shared<OutputManager>(executor, OutputManager::Windows::open);
        std::shared_ptr<MediaFactory> media;
        if (prepared) {
            media = std::make_shared<LocalMediaFactory>(executor);
        } else {
            media = std::make_shared<AtGO>(executor);
        }
        engine = std::make_unique<LiveEngine>(show, *package, outputs, false,
                                              LiveEngineServices{executor, wallClock, calendar, media, nullptr, nullptr});
        outputs->setTestWindowVisible(true, "test");
    }

    // Returns false if the conditions do not hold within the limit given to waitFor. Without
    // preparation only the window is checked, since there is no prepared entry to wait for.
    bool ready(bool prepared, bool video) {
        return waitFor([&] {
            if (prepared) {
                const LiveEngine::PreparedCue* entry = engine->prepared(cue.id);
                if (!entry) {
                    return false;
                }
                if (video && !entry->videoInfo) {
                    return false;
                }
                // The cast gives null for a missing player as well as for one of another type, so
                // a sound cue counts as ready only with a SoundFilePlayer that reports itself
                // primed.
                const auto* player = dynamic_cast<const SoundFilePlayer*>(entry->sound.get());
                if (!video && !(player && player->isPrimed())) {
                    return false;
                }
            }
            // The window must have painted the scene from before the GO, otherwise that first
            // paint would fall into the measured time.
            OutputWindow* window = outputs->window("test");
            return window && window->isExposed() && window->hasPaintedLastScene();
        }, 30);
    }
};

using Clock = std::chrono::steady_clock;

void goToFirstFrame(benchmark::State& state, bool prepared) {
    for (auto _ : state) {
        // Building the rig and waiting for it stay outside the result, because only the time
        // passed to SetIterationTime is reported.
        Rig rig(prepared, true);
        if (!rig.ready(prepared, true)) {
            state.SkipWithError("the output or the preparation never became ready");
            return;
        }
        OutputWindow* window = rig.outputs->window("test");
        const auto start = Clock::now();
        rig.engine->perform(EngineCommand::go());
        // Both conditions are needed. The window has already painted the scene from before the GO,
        // so hasPaintedLastScene alone could end the loop before the video's layer is in the
        // audience scene.
        while (rig.engine->audienceScene().layers.empty() || !window->hasPaintedLastScene()) {
            // Painting needs this thread's event loop, so it is run here. Without
            // WaitForMoreEvents the call returns when nothing is pending, and the loop polls again
            // at once instead of sleeping past the paint.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (Clock::now() - start > std::chrono::seconds(10)) {
                state.SkipWithError("the video never came up");
                return;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // One frame at 60 Hz is 1000 / 60, about 16.7 ms, reported beside the measured time for
    // comparison.
    state.counters["reference_60Hz_frame_ms"] = 1000.0 / 60;
}

void BM_GOToFirstFramePrepared(benchmark::State& state) { goToFirstFrame(state, true); }
void BM_GOToFirstFrameMadeAtGO(benchmark::State& state) { goToFirstFrame(state, false); }
// The iteration count is fixed at 10, so the library does not choose its own number of runs, each
// of which would build a whole rig.
BENCHMARK(BM_GOToFirstFramePrepared)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GOToFirstFrameMadeAtGO)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void goToFirstSound(benchmark::State& state, bool prepared) {
    for (auto _ : state) {
        Rig rig(prepared, false);
        if (!rig.ready(prepared, false)) {
            state.SkipWithError("the preparation never became ready");
            return;
        }
        const auto start = Clock::now();
        rig.engine->perform(EngineCommand::go());
        // Read straight after the GO with no events run in between, so the run and its player must
        // exist by the time perform returns. Otherwise the benchmark stops with an error.
        const auto runs = rig.engine->activeRuns();
        const auto* player = runs.empty() || !runs.front()->audio
                                 ? nullptr
                                 : dynamic_cast<const SoundFilePlayer*>(runs.front()->audio->player.get());
        if (!player) {
            state.SkipWithError("the sound did not start");
            return;
        }
        // This loop runs no events, so the frames must be queued during perform or from another
        // thread. A player waiting on this thread's event loop would end in the 10 s error.
        while (player->queuedFrames() == 0) {
            if (Clock::now() - start > std::chrono::seconds(10)) {
                state.SkipWithError("no sound reached the mixer");
                return;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The measured time ends when frames are queued, not when they are heard, so the output
    // latency is reported apart and not added.
    state.counters["device_buffer_ms"] = AudioOutputMixer::outputLatencySeconds * 1000;
}

void BM_GOToFirstSoundPrepared(benchmark::State& state) { goToFirstSound(state, true); }
void BM_GOToFirstSoundMadeAtGO(benchmark::State& state) { goToFirstSound(state, false); }
BENCHMARK(BM_GOToFirstSoundPrepared)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK(BM_GOToFirstSoundMadeAtGO)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform while this object is constructed, so the variable is set before it.
    // The 0 in setenv keeps a value already present, so another platform can be chosen from
    // outside.
    QGuiApplication application(argc, argv);
    // Declared before the benchmarks run and destroyed after they end, so files the fixtures put
    // here stay available to every Rig that copies them.
    QTemporaryDir folder;
    MediaFixtures fixtures(folder.path().toStdString());
    // Both fixtures are requested before any benchmark starts, which keeps making them out of the
    // measurements.
    clip = fixtures.hd1080();
    sound = fixtures.tone();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
