// The operator rail's update for one publish with 20 runs, a timer and music, against copying that
// engine state; and the program monitor's paint at 440×248 with a 1080p video layer and two
// stills, against drawing one 1080p frame scaled to that size.

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

using namespace QRVNLive;
using QRVNLiveModel::EngineState;
using QRVNSupport::UUID;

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
    void publish(const EngineState& state) {
        state_ = state;
        listener_();
    }

private:
    EngineState state_;
    std::function<void()> listener_;
};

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

int widgetCount(QWidget& root) {
    return int(root.findChildren<QWidget*>().size());
}

void railUpdate(benchmark::State& bench) {
    QRVNSupport::VirtualTime time;
    AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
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
    engine->publish(state);
    const int widgets = widgetCount(rail);
    double tick = 0;
    for (auto _ : bench) {
        tick += 0.1;
        for (auto& run : state.running) {
            run.elapsed = tick;
        }
        state.timer->value = 272 - tick;
        state.music->position = tick;
        engine->publish(state);
    }
    if (widgetCount(rail) != widgets) {
        bench.SkipWithError("the rail made widgets while the runs stayed the same");
    }
}
BENCHMARK(railUpdate)->Name("OperatorRail update, 20 runs, timer and music")->Unit(benchmark::kMicrosecond);

void copyState(benchmark::State& bench) {
    const auto state = busyState();
    for (auto _ : bench) {
        EngineState copy = state;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(copyState)->Name("reference: copy that EngineState")->Unit(benchmark::kMicrosecond);

class Frame final : public QRVNShowStage::VideoFrameSource {
public:
    Frame() : frame_(1920, 1080, QImage::Format_ARGB32_Premultiplied) { frame_.fill(QColor(40, 90, 160)); }
    QImage currentFrame() const override { return frame_; }

private:
    QImage frame_;
};

void monitorPaint(benchmark::State& bench) {
    QRVNSupport::VirtualTime time;
    MonitorView monitor(time.clock());
    monitor.resize(440, 248);
    const auto surfaceID = UUID::random();
    QRVNShowStage::OutputScene scene;
    scene.layers.emplace_back(UUID::random(), QRVNShowStage::SceneContent::video(surfaceID), QRVNShowStage::SceneRect::full,
                              QRVNShowStage::SceneScaling::fill, 1, 0, 0, std::nullopt);
    for (int i = 0; i < 2; ++i) {
        QImage still(1280, 720, QImage::Format_ARGB32_Premultiplied);
        still.fill(QColor(200, 60 * i, 40, 200));
        scene.layers.emplace_back(UUID::random(),
                                  QRVNShowStage::SceneContent::still(QRVNShowStage::StillImage::make(UUID::random(), still)),
                                  QRVNShowStage::SceneRect{0.1 + 0.4 * i, 0.1, 0.3, 0.3}, QRVNShowStage::SceneScaling::fit,
                                  1, 0, 0, std::nullopt);
    }
    monitor.apply(scene, {{surfaceID, std::make_shared<Frame>()}});
    QImage target(440, 248, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        monitor.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(monitorPaint)->Name("MonitorView paint 440x248, 1080p video and two stills")->Unit(benchmark::kMicrosecond);

void drawFrame(benchmark::State& bench) {
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(40, 90, 160));
    QImage target(440, 248, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 440, 248), frame);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(drawFrame)->Name("reference: drawImage of one 1080p frame at 440x248")->Unit(benchmark::kMicrosecond);

} // namespace
