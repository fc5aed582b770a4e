// Rendering and picture costs of the render stage, each beside its floor measured in the same
// run: a 1080p frame copy for the scene renderer.
#include "QRVNShowStage/BackdropLoops.hpp"
#include "QRVNShowStage/SceneFramePainter.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNShowStage/TextCards.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace QRVNShowStage;

namespace {

// Processor time of the whole process, so work Qt hands to its thread pool counts too.
double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Joins whole seconds and microseconds: 2 s and 500,000 µs give 2.5. User and system time are
    // added below.
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void frameCopy(benchmark::State& state) {
    const std::size_t bytes = 1920 * 1080 * 4;
    std::vector<unsigned char> source(bytes, 7);
    // Filled with zeros here, so its memory pages are already touched and the first copy does not
    // pay for that.
    std::vector<unsigned char> destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as
        // having no effect.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(frameCopy)->Name("memcpy 1080p frame (floor)");

// Image, text card and a colour layer dissolving in: the scene's layers, made once.
struct ThreeLayerScene {
    // The layers are optionals because they can only be built once the photo and the card exist;
    // the constructor fills them in, and apply() relies on that.
    ThreeLayerScene() {
        QImage photo(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        {
            // The inner block ends the painter before the photo is handed on as a still.
            QPainter painter(&photo);
            QLinearGradient gradient(0, 0, 1920, 1080);
            gradient.setColorAt(0, Qt::darkBlue);
            gradient.setColorAt(1, Qt::darkRed);
            painter.fillRect(photo.rect(), gradient);
        }
        const auto card = TextCards::lowerThird("Jane Appleseed", "Director of Operations");
        image.emplace(UUID::random(), SceneContent::still(StillImage::make(UUID::random(), photo)), SceneRect::full,
                      SceneScaling::fill, 1, 0, 0, std::nullopt);
        text.emplace(UUID::random(), SceneContent::still(StillImage::make(UUID::random(), *card)), SceneRect::full,
                     SceneScaling::fit, 1, 0, 0, std::nullopt);
        // The 10 is the length of the dissolve in seconds, so moving time on by 2.5 gives the
        // quarter that the frames are drawn at.
        dissolving.emplace(UUID::random(), SceneContent::color(SceneColor(0, 0, 0, 1)), SceneRect::full,
                           SceneScaling::fit, 1, 10, 0, std::nullopt);
    }
    // Shows the scene on the renderer, a quarter into the dissolve once `time` is moved 2.5 s on.
    void apply(SceneRenderer& renderer) const {
        // Two scenes in a row: the first shows image and text, the second repeats those same
        // layers and adds the colour. Only the colour layer is new in the second, so it is the one
        // that dissolves in.
        renderer.apply(OutputScene{UUID::random(), SceneColor::black, {*image, *text}}, {});
        renderer.apply(OutputScene{UUID::random(), SceneColor::black, {*image, *text, *dissolving}}, {});
    }
    std::optional<SceneLayer> image;
    std::optional<SceneLayer> text;
    std::optional<SceneLayer> dissolving;
};

// Drawn into a reused 1080p target.
void sceneFrame(benchmark::State& state) {
    QRVNSupport::VirtualTime time;
    SceneRenderer renderer(time.monotonicClock());
    ThreeLayerScene().apply(renderer);
    time.advance(2.5); // a quarter into the dissolve, and it stays there
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    // Read after the scene is set up, so that cost stays out of the figure.
    const double before = processSeconds();
    for (auto _ : state) {
        QPainter painter(&target);
        renderer.render(painter, QRectF(0, 0, 1920, 1080));
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    // Processor milliseconds per frame: 3 s used over 200 frames give 15. It can exceed the
    // elapsed time when several threads work. The max() keeps the division from meeting zero
    // iterations.
    state.counters["process_cpu_ms"] =
        (processSeconds() - before) * 1000 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // One frame is 8,294,400 bytes, the same amount frameCopy moves, so the two throughputs can be
    // set side by side.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1920 * 1080 * 4));
    state.counters["pictures_scaled"] = static_cast<double>(renderer.preparedPictures());
}
BENCHMARK(sceneFrame)->Name("render 1080p scene: image + text card + dissolve")->Unit(benchmark::kMillisecond);

// All parties wait until the last one arrives (libstdc++'s std::barrier sleeps far too long here).
class Rendezvous {
public:
    explicit Rendezvous(std::ptrdiff_t parties) : parties_(parties) {}
    // The last thread to arrive resets the count, starts a new round and wakes the others without
    // waiting itself. With two parties, the first notes round 0 and sleeps; the second makes it
    // round 1, and the first goes on because 1 differs from 0.
    void arriveAndWait() {
        std::unique_lock guard(lock_);
        const std::uint64_t round = round_;
        if (++arrived_ == parties_) {
            arrived_ = 0;
            ++round_;
            changed_.notify_all();
            return;
        }
        // Waiting for the round to change, and not for arrived_ to be zero, lets the object be
        // reused at once: a fast thread may arrive for the next round before a slow one has woken.
        // It also sends a thread that woke for no reason back to sleep.
        changed_.wait(guard, [&] { return round_ != round; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    const std::ptrdiff_t parties_;
    std::ptrdiff_t arrived_ = 0;
    std::uint64_t round_ = 0;
};

// The same scene on several 1080p outputs at once, each painted on its own thread by its own
// painter from a frame of the scene (as output windows paint on their workers): one frame of all.
void parallelOutputs(benchmark::State& state) {
    const auto outputs = static_cast<std::ptrdiff_t>(state.range(0));
    QRVNSupport::VirtualTime time;
    const ThreeLayerScene scene;
    SceneRenderer renderer(time.monotonicClock());
    scene.apply(renderer);
    time.advance(2.5);
    // Taken once and only read from here on, so the threads can share it without a lock.
    const SceneFrame frame = renderer.frame();
    std::vector<std::unique_ptr<SceneFramePainter>> painters;
    std::vector<QImage> targets;
    for (std::ptrdiff_t index = 0; index < outputs; ++index) {
        painters.push_back(std::make_unique<SceneFramePainter>());
        // The targets are complete before a thread starts; growing the vector later would move
        // images that are being painted.
        targets.emplace_back(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    }
    // One party more than the outputs, for the benchmark thread: 4 outputs make 5 parties.
    Rendezvous start(outputs + 1);
    Rendezvous finished(outputs + 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (std::ptrdiff_t index = 0; index < outputs; ++index) {
        // The index is copied because the loop variable goes on changing. The rest is taken by
        // reference, which holds because the threads are joined before these locals go away.
        threads.emplace_back([&, index] {
            for (;;) {
                start.arriveAndWait();
                // Checked just after the start meeting, so a stopping thread leaves without
                // arriving at finished. The thread that stops them must likewise not wait there.
                if (stop)
                    return;
                QPainter painter(&targets[static_cast<std::size_t>(index)]);
                painters[static_cast<std::size_t>(index)]->paint(painter, frame, QRectF(0, 0, 1920, 1080));
                painter.end();
                finished.arriveAndWait();
            }
        });
    }
    for (auto _ : state) {
        start.arriveAndWait();
        finished.arriveAndWait();
    }
    // Set before the last meeting: the workers are waiting at start by then, and need this one
    // arrival to wake, see the flag and return.
    stop = true;
    start.arriveAndWait();
    for (auto& thread : threads)
        thread.join();
    state.counters["outputs"] = static_cast<double>(outputs);
}
// The benchmark thread mostly sleeps while the others paint, so its own processor time would say
// little; real time measures the whole frame.
BENCHMARK(parallelOutputs)->Name("render 1080p scene on outputs in parallel")->Arg(1)->Arg(4)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void textCard(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(TextCards::lowerThird("Jane Appleseed", "Director of Operations"));
}
BENCHMARK(textCard)->Name("draw lower-third text card")->Unit(benchmark::kMillisecond);

// A two-line lyric slide over a clear background: text, its blurred shadow, then the PNG.
QRVNLiveModel::MadeSlide lyricSlide() {
    const QRVNLiveModel::TextBox box(UUID::random(), "Amazing grace how sweet the sound\nthat saved a wretch like me",
                                     0.05, 0.3, 0.9, 0.4, std::nullopt, 72, true, std::nullopt,
                                     QRVNLiveModel::TextBox::Align::center, false);
    return QRVNLiveModel::MadeSlide(UUID::random(), QRVNLiveModel::MadeSlide::Layout::title, "", "", std::int64_t{0}, std::nullopt, "",
                                    std::vector<QRVNLiveModel::TextBox>{box}, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

void clearSlide(benchmark::State& state) {
    const auto slide = lyricSlide();
    for (auto _ : state)
        benchmark::DoNotOptimize(SlideMaker::render(slide, std::nullopt));
}
BENCHMARK(clearSlide)->Name("draw a clear lyric slide")->Unit(benchmark::kMillisecond);

void slidePNG(benchmark::State& state) {
    // Rendered before the loop, so the timing holds the PNG encoding alone.
    const QImage page = *SlideMaker::render(lyricSlide(), std::nullopt);
    for (auto _ : state)
        benchmark::DoNotOptimize(SlideMaker::png(page));
}
BENCHMARK(slidePNG)->Name("encode a clear lyric slide as PNG")->Unit(benchmark::kMillisecond);

void slideShadow(benchmark::State& state) {
    const QImage page = *SlideMaker::render(lyricSlide(), std::nullopt);
    for (auto _ : state)
        benchmark::DoNotOptimize(SlideMaker::shadowOf(page));
}
BENCHMARK(slideShadow)->Name("blur a 1080p text shadow")->Unit(benchmark::kMillisecond);

void backdropFrame(benchmark::State& state) {
    const BackdropLoops::Palette palette(BackdropLoops::BuiltInBackdrop::drift);
    QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
    double phase = 0;
    for (auto _ : state) {
        BackdropLoops::draw(frame, palette, phase);
        // Moves the pattern on, so successive iterations draw different phases. It is not wrapped:
        // after 100 frames the phase is about 2.
        phase += 0.02;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(backdropFrame)->Name("draw one 720p backdrop frame")->Unit(benchmark::kMillisecond);

void backdropLoop(benchmark::State& state) {
    // A writable array, because mkdtemp puts the chosen name in place of the X's and returns a
    // pointer into it.
    char pattern[] = "/tmp/qrvn-loops-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder) {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (auto _ : state) {
        // Clears the last iteration's output so that make() starts without it; removing a folder
        // that is not there does nothing. This small cost is inside the timing.
        std::filesystem::remove_all(std::filesystem::path(folder) / "Looks");
        BackdropLoops::make(BackdropLoops::BuiltInBackdrop::drift, std::filesystem::path(folder) / "Looks", 1280, 720,
                            10, 30);
    }
    std::filesystem::remove_all(folder);
    // The 10 and 30 passed to make() multiplied; change them together.
    state.counters["frames"] = 300;
}
BENCHMARK(backdropLoop)->Name("write 720p backdrop loop (300 frames)")->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // Must happen before the application object is made, since that is when Qt chooses its
    // platform plugin. A platform set by the caller wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
