// The operator rail's update for one publish with 20 runs, a timer and music, against copying that
// engine state; the main thread's time per second of a program monitor at 440×248 showing a 1080p
// video and two stills, composed in paint against composed on the monitor's worker, against one
// frame interval; and drawing one 1080p frame scaled to that size.

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <type_traits>

#include <cstdlib>

namespace {

using namespace QRVNLive;
using QRVNLiveModel::EngineState;
using QRVNSupport::UUID;

// Holds whatever state the benchmark hands to publish and passes the news on as a real engine
// would, while commands, edits and notes do nothing. The rail's update is thus driven with no
// playback behind it.
class BenchEngine final : public ShowEngine {
public:
    void perform(const QRVNLiveModel::EngineCommand&) override {}
    void apply(const QRVNLiveModel::Show&, const std::set<UUID>&) override {}
    void replacePackage(const QRVNLiveModel::ShowPackage&) override {}
    void shutdown() override {}
    const EngineState& state() const override { return state_; }
    void setStateListener(std::function<void()> listener) override { listener_ = std::move(listener); }
    std::vector<QRVNLiveModel::ReadyItem> readyItems() const override { return {}; }
    void note(const std::string&) override {}
    void warn(const std::string&) override {}
    // The state is stored before the listener runs, because the listener takes no argument and can
    // only read the new values through state(). A listener must have been set by then: calling an
    // empty std::function throws.
    void publish(const EngineState& state) {
        state_ = state;
        listener_();
    }

private:
    EngineState state_;
    std::function<void()> listener_;
};

// The runs start at different points, 3.5 s apart (0 s for the first, 66.5 s for the last, all
// inside their 240 s), and their details go round layers 0 to 3, five runs on each. The ids are
// random but made once, so a caller that keeps this state publishes the same runs every time.
EngineState busyState() {
    EngineState state;
    for (int i = 0; i < 20; ++i) {
        QRVNLiveModel::RunningCue run;
        run.id = UUID::random();
        run.cueID = UUID::random();
        run.name = "Cue " + std::to_string(i);
        run.kindLabel = "Video";
        run.detail = "Layer " + std::to_string(i % 4);
        run.elapsed = i * 3.5;
        run.duration = 240;
        run.canSeek = true;
        state.running.push_back(run);
    }
    QRVNLiveModel::TimerState timer;
    timer.name = "Keynote";
    timer.value = 272;
    timer.total = 300;
    state.timer = timer;
    QRVNLiveModel::NowPlayingMusic music;
    music.title = "Morning light";
    music.artist = "The House Band";
    music.duration = 222;
    state.music = music;
    return state;
}

// findChildren searches the whole tree below the root, not just its direct children; the root
// itself is not counted.
int widgetCount(QWidget& root) {
    return int(root.findChildren<QWidget*>().size());
}

void railUpdate(benchmark::State& bench) {
    QRVNSupport::VirtualTime time;
    AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
    // Filled in by the factory below, which captures it by reference, so that the benchmark can
    // publish through the very engine the model uses. It is empty until the model has called the
    // factory, which must have happened by the first publish.
    std::shared_ptr<BenchEngine> engine;
    services.makeEngine = [&](const QRVNLiveModel::Show&, const QRVNLiveModel::ShowPackage&, bool) {
        engine = std::make_shared<BenchEngine>();
        return engine;
    };
    auto model = std::make_shared<AppModel>(std::move(services));
    QTemporaryDir folder;
    const auto url = std::filesystem::path(folder.path().toStdString()) / "Bench.quorvane";
    QRVNLiveModel::ShowPackage::create(url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Bench"));
    model->openShow(url);
    OperatorRail rail(*model);
    rail.resize(440, 900);
    auto state = busyState();
    // A first publish outside the timing brings the 20 runs, the timer and the music onto the
    // rail. The widget count taken next therefore includes whatever they needed, and the loop
    // times updates alone.
    engine->publish(state);
    const int widgets = widgetCount(rail);
    double tick = 0;
    for (auto _ : bench) {
        // One pass stands for a tenth of a second of show. After ten passes tick is 1: every run
        // reads 1 s elapsed, the timer has gone from 272 to 271 and the music is at 1 s. Ids,
        // names and the number of runs stay as they were.
        tick += 0.1;
        for (auto& run : state.running) {
            run.elapsed = tick;
        }
        state.timer->value = 272 - tick;
        state.music->position = tick;
        engine->publish(state);
    }
    // With the same runs throughout, an update should change existing widgets and leave their
    // number alone. A different number at the end means the timings include making or removing
    // widgets, so the result is reported as an error.
    if (widgetCount(rail) != widgets) {
        bench.SkipWithError("the rail made widgets while the runs stayed the same");
    }
}
BENCHMARK(railUpdate)->Name("OperatorRail update, 20 runs, timer and music")->Unit(benchmark::kMicrosecond);

// publish also copies the state into the engine before calling the listener, so a cost of about
// this size is contained in each pass of railUpdate.
void copyState(benchmark::State& bench) {
    const auto state = busyState();
    for (auto _ : bench) {
        EngineState copy = state;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(copyState)->Name("reference: copy that EngineState")->Unit(benchmark::kMicrosecond);

// A playing 1080p video: two frames in turn, as a decoder hands out new pictures.
class Frame final : public QRVNShowStage::VideoFrameSource {
public:
    Frame() {
        for (int i = 0; i < 2; ++i) {
            frames_[i] = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
            frames_[i].fill(QColor(40, 90 + 60 * i, 160));
        }
    }
    // The counter's old value picks the frame: 0, 1, 0, 1 and so on, also across the counter's
    // wrap, since its range is even. A QImage shares its pixels when copied, so handing out a
    // frame does not copy 1080p of data.
    QImage currentFrame() const override { return frames_[next_.fetch_add(1) % 2]; }

private:
    QImage frames_[2];
    // Mutable because currentFrame is const, atomic because a frame may be asked for from a thread
    // other than the main one, as when the scene is composed on a worker.
    mutable std::atomic<unsigned> next_{0};
};

// The program scene of the measurements: a 1080p video under two 720p stills.
QRVNShowStage::OutputScene monitorScene(const UUID& surfaceID) {
    QRVNShowStage::OutputScene scene;
    // The layer carries only the surface's id. The pictures come from the surface map given to
    // apply, which must have an entry under this same id.
    scene.layers.emplace_back(UUID::random(), QRVNShowStage::SceneContent::video(surfaceID), QRVNShowStage::SceneRect::full,
                              QRVNShowStage::SceneScaling::fill, 1, 0, 0, std::nullopt);
    for (int i = 0; i < 2; ++i) {
        QImage still(1280, 720, QImage::Format_ARGB32_Premultiplied);
        // An alpha of 200 out of 255 leaves the stills partly transparent, so they have to be
        // blended with the video below instead of simply covering it.
        still.fill(QColor(200, 60 * i, 40, 200));
        scene.layers.emplace_back(UUID::random(),
                                  QRVNShowStage::SceneContent::still(QRVNShowStage::StillImage::make(UUID::random(), still)),
                                  QRVNShowStage::SceneRect{0.1 + 0.4 * i, 0.1, 0.3, 0.3}, QRVNShowStage::SceneScaling::fit,
                                  1, 0, 0, std::nullopt);
    }
    return scene;
}

// The monitor as it was: the whole scene composed in paint, 30 times a second while a video plays.
class PaintComposedMonitor final : public QWidget {
public:
    explicit PaintComposedMonitor(const QRVNSupport::MonotonicClock& clock) : renderer_(clock) {
        // Qt then skips clearing the background before a paint, so paintEvent has to cover the
        // whole widget itself; its black fill does that wherever the scene draws nothing.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // update has several overloads; the empty qOverload picks the one without arguments, which
        // repaints the whole widget.
        connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        frames_.start(33);
    }
    void apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) {
        renderer_.apply(scene, surfaces);
    }
    // Counts paints that took place, not timer ticks: Qt may merge several update requests into
    // one paint.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setClipRect(rect());
        renderer_.render(painter, QRectF(rect()));
        ++paints;
    }

private:
    QRVNShowStage::SceneRenderer renderer_;
    QTimer frames_;
};

// Processor time of the calling thread alone: sleeping and the work of other threads are not in
// it. Two readings can be subtracted only if both were taken on the same thread. 2 s and 500,000
// ns give 2000.5 ms.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Runs the main thread's event loop for one second; the main thread's processor time in it.
double mainThreadMillisecondsInOneSecond() {
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    const double start = threadMilliseconds();
    // Timers, paints and queued calls run in here until the single shot ends the loop. Waiting for
    // events uses no processor time, so an idle second comes out near zero.
    loop.exec();
    return threadMilliseconds() - start;
}

// The main thread's processor time per second of a program monitor at 440x248 while a 1080p
// video plays, composed in paint (as before) or on the monitor's worker.
template <class Monitor> void monitorMainThread(benchmark::State& bench) {
    QRVNSupport::VirtualTime time;
    Monitor monitor(time.clock());
    monitor.resize(440, 248);
    monitor.show();
    const auto surfaceID = UUID::random();
    monitor.apply(monitorScene(surfaceID), {{surfaceID, std::make_shared<Frame>()}});
    // Handles the events already queued by showing the monitor and applying the scene, so that
    // this start-up work stays out of the first measured second.
    QCoreApplication::processEvents();
    double milliseconds = 0;
    int frames = 0;
    for (auto _ : bench) {
        int before = 0;
        // The two monitors count their pictures under different names. With if constexpr the
        // branch not taken is not compiled for that type, so each monitor needs only its own
        // counter. Taking the count before and after leaves out earlier pictures.
        if constexpr (std::is_same_v<Monitor, MonitorView>)
            before = static_cast<int>(monitor.composedPictures());
        else
            before = monitor.paints;
        const double spent = mainThreadMillisecondsInOneSecond();
        // Reports the processor time spent, not the second that went by: a second with 12 ms of
        // main-thread work is shown as 12 ms. This is why the registrations ask for manual time.
        bench.SetIterationTime(spent / 1e3);
        milliseconds += spent;
        if constexpr (std::is_same_v<Monitor, MonitorView>)
            frames += static_cast<int>(monitor.composedPictures()) - before;
        else
            frames += monitor.paints - before;
    }
    // Each iteration lasts one second, so the mean per iteration is also the rate per second: 150
    // pictures over 5 iterations give 30.
    bench.counters["main_ms_per_s"] = milliseconds / static_cast<double>(bench.iterations());
    bench.counters["frames_per_s"] = frames / static_cast<double>(bench.iterations());
}
// The iteration count is fixed because the library otherwise chooses it from the reported time.
// With a few milliseconds reported for each real second, it would go on for very many seconds.
BENCHMARK(monitorMainThread<PaintComposedMonitor>)
    ->Name("program monitor 440x248, 1080p video, main thread per second: composed in paint (before)")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(monitorMainThread<MonitorView>)
    ->Name("program monitor 440x248, 1080p video, main thread per second: composed on its worker")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Does no work; it puts a constant 16.7 ms into the results as a line to read the monitors' times
// against. One iteration is enough for a constant.
void frameInterval(benchmark::State& bench) {
    for (auto _ : bench)
        bench.SetIterationTime(1.0 / 60);
}
BENCHMARK(frameInterval)
    ->Name("reference: one frame interval at 60 Hz")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void drawFrame(benchmark::State& bench) {
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(40, 90, 160));
    QImage target(440, 248, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        QPainter painter(&target);
        // Asks for smooth filtering while the frame shrinks to under a quarter of its width.
        // Without it Qt takes the nearest pixels, which is cheaper and would make this reference
        // too low.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 440, 248), frame);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(drawFrame)->Name("reference: drawImage of one 1080p frame at 440x248")->Unit(benchmark::kMicrosecond);

} // namespace
