// A GO on every output: from `apply` of a new audience scene (a new 1080p still, no dissolve)
// until four 1920 × 1080 display windows have painted it into their backing stores, against
// one 1080p `SceneRenderer::renderImage` of the same scene in the same run; and `apply` alone,
// which derives every output's scene and draws nothing. The same with two 1080p network feeds
// added, each composing its next picture; and one feed picture of three layers against a
// 1080p memcpy. The longest gap between a feed's pictures while the main thread is held busy
// for 500 ms, against one frame interval. Runs on Qt's offscreen platform with an operator's
// screen and four display screens.
#include "QRVNLiveEngine/NDI/NDISoundMix.hpp"
#include "QRVNLiveEngine/Outputs/FeedCompositor.hpp"
#include "QRVNLiveEngine/Outputs/FeedRunner.hpp"
#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"
#include "QRVNShowStage/VisualStack.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

using namespace QRVNLiveEngine;
using namespace QRVNShowStage;
using QRVNSupport::UUID;

namespace {

const char* const displayNames[] = {"Display 1", "Display 2", "Display 3", "Display 4"};

QImage pictureToShow() {
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::darkRed);
    painter.fillRect(image.rect(), gradient);
    return image;
}

// The audience scene after a GO: a new still layer, cut in.
OutputScene sceneWithNewStill(const QImage& image) {
    OutputScene scene{VisualStack::audienceID(), SceneColor::black, {}};
    scene.layers.emplace_back(UUID::random(), SceneContent::still(StillImage::make(UUID::random(), image)),
                              SceneRect::full, SceneScaling::fit, 1.0, 0.0, 0.0, std::nullopt);
    return scene;
}

QRVNLiveModel::OutputSetup fourDisplays() {
    QRVNLiveModel::OutputSetup setup;
    setup.usesLogicalScreens = true;
    for (const char* name : displayNames) {
        QScreen* screen = nullptr;
        for (QScreen* candidate : QGuiApplication::screens())
            if (candidate->name() == QLatin1String(name))
                screen = candidate;
        setup.screens.emplace_back(name, name, QRVNLiveModel::ScreenRole::audience,
                                   QRVNLiveModel::ScreenDestination::display(*OutputManager::displayKey(*screen)),
                                   QRVNLiveModel::defaultLayers(), std::nullopt, std::nullopt);
    }
    return setup;
}

bool allPainted(const OutputManager& manager) {
    const auto windows = manager.windows();
    return std::all_of(windows.begin(), windows.end(),
                       [](const OutputWindow* window) { return window->isExposed() && window->hasPaintedLastScene(); });
}

void waitForPaints(const OutputManager& manager) {
    while (!allPainted(manager))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// The median of many runs, so that a busy machine's stray slow run does not skew the ratio.
double renderImageSeconds(const QImage& image, int runs) {
    QRVNSupport::SystemMonotonicClock clock;
    SceneRenderer renderer(clock);
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        renderer.apply(sceneWithNewStill(image), {});
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(renderer.renderImage(QSize(1920, 1080)));
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + runs / 2, seconds.end());
    return seconds[static_cast<std::size_t>(runs / 2)];
}

void BM_RenderImageReference(benchmark::State& state) {
    const QImage image = pictureToShow();
    QRVNSupport::SystemMonotonicClock clock;
    SceneRenderer renderer(clock);
    for (auto _ : state) {
        state.PauseTiming();
        renderer.apply(sceneWithNewStill(image), {});
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.renderImage(QSize(1920, 1080)));
    }
}
BENCHMARK(BM_RenderImageReference)->Unit(benchmark::kMillisecond);

void BM_GoOnFourDisplayWindows(benchmark::State& state) {
    const QImage image = pictureToShow();
    QRVNSupport::VirtualTime time;
    OutputManager manager(time, OutputManager::Windows::open);
    manager.configure(fourDisplays());
    waitForPaints(manager);
    const double reference = renderImageSeconds(image, 101);
    double applySeconds = 0;
    double totalSeconds = 0;
    for (auto _ : state) {
        const OutputScene scene = sceneWithNewStill(image);
        const auto start = std::chrono::steady_clock::now();
        manager.apply(scene, {}, {}, {}, {}, std::nullopt);
        const auto applied = std::chrono::steady_clock::now();
        waitForPaints(manager);
        const auto painted = std::chrono::steady_clock::now();
        applySeconds += std::chrono::duration<double>(applied - start).count();
        totalSeconds += std::chrono::duration<double>(painted - start).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["windows"] = static_cast<double>(manager.windows().size());
    state.counters["renderImage_ms"] = reference * 1e3;
    state.counters["apply_ms"] = applySeconds / iterations * 1e3;
    state.counters["ratio_to_renderImage"] = totalSeconds / iterations / reference;
}
BENCHMARK(BM_GoOnFourDisplayWindows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes the pictures and drops them: what the feeds cost here is composing.
class DroppingSender final : public FeedSender {
public:
    void send(std::shared_ptr<const PixelBuffer> picture) override {
        benchmark::DoNotOptimize(picture.get());
        ++pictures;
    }
    void sendAudio(const NDIAudioFrame& frame) override {
        benchmark::DoNotOptimize(frame.samples.data());
        ++soundBlocks;
    }
    void close() override {}
    std::size_t pictures = 0;
    std::size_t soundBlocks = 0;
};

void BM_GoOnFourDisplayWindowsAndTwoFeeds(benchmark::State& state) {
    const QImage image = pictureToShow();
    QRVNSupport::VirtualTime time;
    OutputManager manager(time, OutputManager::Windows::open);
    manager.setFeedPacing(FramePacing::executor); // each advance composes the feeds' pictures here
    std::vector<std::shared_ptr<DroppingSender>> senders;
    manager.setMakeFeedSender([&](const QRVNLiveModel::NetworkFeed&) {
        senders.push_back(std::make_shared<DroppingSender>());
        return senders.back();
    });
    QRVNLiveModel::OutputSetup setup = fourDisplays();
    for (const char* name : {"Stream", "Lobby"}) {
        QRVNLiveModel::NetworkFeed feed;
        feed.id = UUID::random();
        feed.name = name;
        feed.layers = QRVNLiveModel::defaultLayers();
        feed.frameRate = QRVNLiveModel::VideoFrameRate(60, 1);
        setup.feeds.push_back(feed);
        setup.screens.emplace_back(name, name, QRVNLiveModel::ScreenRole::audience,
                                   QRVNLiveModel::ScreenDestination::ndi(feed.id), QRVNLiveModel::defaultLayers(),
                                   std::nullopt, std::nullopt);
    }
    manager.configure(setup);
    time.runUntilIdle();
    waitForPaints(manager);
    const double reference = renderImageSeconds(image, 101);
    const auto interval = FeedRunner::frameInterval(QRVNLiveModel::VideoFrameRate(60, 1));
    double feedSeconds = 0;
    double totalSeconds = 0;
    for (auto _ : state) {
        const OutputScene scene = sceneWithNewStill(image);
        const auto start = std::chrono::steady_clock::now();
        manager.apply(scene, {}, {}, {}, {}, std::nullopt);
        const auto feedsStart = std::chrono::steady_clock::now();
        time.advance(interval); // each feed composes its next picture
        const auto feedsDone = std::chrono::steady_clock::now();
        waitForPaints(manager);
        const auto painted = std::chrono::steady_clock::now();
        feedSeconds += std::chrono::duration<double>(feedsDone - feedsStart).count();
        totalSeconds += std::chrono::duration<double>(painted - start).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["feeds"] = static_cast<double>(manager.feedRunners().size());
    state.counters["renderImage_ms"] = reference * 1e3;
    state.counters["two_feed_pictures_ms"] = feedSeconds / iterations * 1e3;
    state.counters["ratio_to_renderImage"] = totalSeconds / iterations / reference;
}
BENCHMARK(BM_GoOnFourDisplayWindowsAndTwoFeeds)->Unit(benchmark::kMillisecond)->UseRealTime();

// A player showing one decoded 1080p picture, read without a copy as a surface's frames are.
class PicturePlayer final : public VideoPlayer {
public:
    explicit PicturePlayer(QImage picture) : picture_(std::move(picture)) {}
    const UUID& id() const override { return id_; }
    void prepare(double, std::function<void(const PrepareResult&)>) override {}
    void play() override {}
    void pause() override {}
    void seek(double, std::function<void()> done) override { done(); }
    double currentSeconds() const override { return 0; }
    bool isPlaying() const override { return true; }
    void setVolume(double, bool) override {}
    double volume() const override { return 1; }
    bool loops() const override { return true; }
    void setLoops(bool) override {}
    void setOnEnd(std::function<void()>) override {}
    void setAudioOutputDeviceUID(std::optional<std::string>) override {}
    QImage currentFrame() const override { return picture_; }

private:
    UUID id_ = UUID::random();
    QImage picture_;
};

// One 1080p feed picture of a full-frame video, a still in a corner and a colour layer half
// way through its dissolve, against copying one 1080p picture.
void BM_FeedPictureOfThreeLayers(benchmark::State& state) {
    const QImage image = pictureToShow();
    FeedCompositor compositor(1920, 1080, false);
    auto video = std::make_shared<PicturePlayer>(image);
    OutputScene scene{VisualStack::audienceID(), SceneColor::black, {}};
    scene.layers.emplace_back(UUID::random(), SceneContent::video(video->id()), SceneRect::full, SceneScaling::fit, 1.0,
                              0.0, 0.0, std::nullopt);
    scene.layers.emplace_back(UUID::random(), SceneContent::still(StillImage::make(UUID::random(), image)),
                              SceneRect{0.6, 0.6, 0.35, 0.35}, SceneScaling::fill, 1.0, 0.0, 0.0, std::nullopt);
    scene.layers.emplace_back(UUID::random(), SceneContent::color(SceneColor{0, 0, 0, 1}), SceneRect::full,
                              SceneScaling::stretch, 1.0, 2.0, 0.0, std::nullopt);
    compositor.apply(scene, {{video->id(), video}}, 0);

    std::vector<std::uint8_t> from(1920u * 1080u * 4u, 7), to(from.size());
    std::vector<double> copies;
    for (int i = 0; i < 101; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        copies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(copies.begin(), copies.begin() + 50, copies.end());
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(compositor.frame(1.0).get());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["memcpy_ms"] = copies[50] * 1e3;
    state.counters["ratio_to_memcpy"] = seconds / static_cast<double>(state.iterations()) / copies[50];
}
BENCHMARK(BM_FeedPictureOfThreeLayers)->Unit(benchmark::kMillisecond);

// One second of two 1080p60 feeds with sound paced on the executor: the wall time it takes to
// run that second's frame and sound timers is what they would cost the main thread there. The scene holds a
// 1080p still and a colour layer dissolving in; video sound is pushed into the feed mix every 20 ms as the
// taps would (50 blocks are due each second).
void BM_TwoFeeds1080p60MainThreadShare(benchmark::State& state) {
    const QImage image = pictureToShow();
    QRVNSupport::VirtualTime time;
    OutputManager manager(time, OutputManager::Windows::never);
    manager.setFeedPacing(FramePacing::executor);
    std::vector<std::shared_ptr<DroppingSender>> senders;
    manager.setMakeFeedSender([&](const QRVNLiveModel::NetworkFeed&) {
        senders.push_back(std::make_shared<DroppingSender>());
        return senders.back();
    });
    QRVNLiveModel::OutputSetup setup;
    setup.usesLogicalScreens = true;
    for (const char* name : {"Stream", "Lobby"}) {
        QRVNLiveModel::NetworkFeed feed;
        feed.id = UUID::random();
        feed.name = name;
        feed.layers = QRVNLiveModel::defaultLayers();
        feed.frameRate = QRVNLiveModel::VideoFrameRate(60, 1);
        feed.sendsSound = true;
        setup.feeds.push_back(feed);
        setup.screens.emplace_back(name, name, QRVNLiveModel::ScreenRole::audience,
                                   QRVNLiveModel::ScreenDestination::ndi(feed.id), QRVNLiveModel::defaultLayers(),
                                   std::nullopt, std::nullopt);
    }
    manager.configure(setup);
    OutputScene scene = sceneWithNewStill(image);
    scene.layers.emplace_back(UUID::random(), SceneContent::color(SceneColor{0.2, 0.1, 0.6, 1}),
                              SceneRect{0.1, 0.1, 0.4, 0.3}, SceneScaling::stretch, 1.0, 10.0, 0.0, std::nullopt);
    manager.apply(scene, {}, {}, {}, {}, std::nullopt);
    time.runUntilIdle();

    const UUID source = UUID::random();
    const std::vector<std::vector<float>> blockOfSound(2, std::vector<float>(960, 0.25f));
    double seconds = 0;
    std::size_t pictures = 0;
    std::size_t blocks = 0;
    for (auto _ : state) {
        for (auto& sender : senders)
            sender->pictures = sender->soundBlocks = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int block = 0; block < 50; ++block) {
            manager.soundMix()->push(source, blockOfSound, 48000); // as a tap delivers it
            time.advance(0.02);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pictures += senders.at(0)->pictures;
        blocks += senders.at(0)->soundBlocks;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["main_thread_share"] = seconds / iterations;
    state.counters["pictures_per_second_per_feed"] = static_cast<double>(pictures) / iterations;
    state.counters["sound_blocks_per_second"] = static_cast<double>(blocks) / iterations;
}
BENCHMARK(BM_TwoFeeds1080p60MainThreadShare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Notes when each picture was handed to it, on the feed's own thread.
class TimingSender final : public FeedSender {
public:
    void send(std::shared_ptr<const PixelBuffer> picture) override {
        benchmark::DoNotOptimize(picture.get());
        std::lock_guard guard(lock_);
        times_.push_back(std::chrono::steady_clock::now());
    }
    void close() override {}
    std::vector<std::chrono::steady_clock::time_point> times() const {
        std::lock_guard guard(lock_);
        return times_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

// The longest span between `start`, the pictures sent within it and `end`.
double longestGapWithin(const std::vector<std::chrono::steady_clock::time_point>& sent,
                        std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point end) {
    std::vector<std::chrono::steady_clock::time_point> times{start};
    for (const auto time : sent)
        if (time > start && time < end)
            times.push_back(time);
    times.push_back(end);
    double longest = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        longest = std::max(longest, std::chrono::duration<double>(times[i] - times[i - 1]).count());
    return longest;
}

// Two 1080p60 feeds and four display windows on the application's executor, showing a 1080p
// still under a colour layer that dissolves throughout; the main thread is then held busy for
// 500 ms, as a long edit would hold it. Reported: the longest gap between one feed's pictures
// from the start of the hold to its end, and the frames the display windows put on screen
// meanwhile, against one frame interval; and the longest gap over as long a span with the main
// thread free. For comparison, the same with the feeds paced on the main thread's executor.
void BM_FeedGapWhileMainThreadHeld(benchmark::State& state) {
    const QImage image = pictureToShow();
    QtTimerExecutor executor;
    OutputManager manager(executor, OutputManager::Windows::open);
    // 0: the feeds' own threads, as the application paces them; 1: the main thread's executor.
    manager.setFeedPacing(state.range(0) == 0 ? FramePacing::ownThread : FramePacing::executor);
    std::vector<std::shared_ptr<TimingSender>> senders;
    manager.setMakeFeedSender([&](const QRVNLiveModel::NetworkFeed&) {
        senders.push_back(std::make_shared<TimingSender>());
        return senders.back();
    });
    QRVNLiveModel::OutputSetup setup = fourDisplays();
    for (const char* name : {"Stream", "Lobby"}) {
        QRVNLiveModel::NetworkFeed feed;
        feed.id = UUID::random();
        feed.name = name;
        feed.layers = QRVNLiveModel::defaultLayers();
        feed.frameRate = QRVNLiveModel::VideoFrameRate(60, 1);
        setup.feeds.push_back(feed);
        setup.screens.emplace_back(name, name, QRVNLiveModel::ScreenRole::audience,
                                   QRVNLiveModel::ScreenDestination::ndi(feed.id),
                                   QRVNLiveModel::defaultLayers(), std::nullopt, std::nullopt);
    }
    manager.configure(setup);
    const auto interval = FeedRunner::frameInterval(QRVNLiveModel::VideoFrameRate(60, 1));
    double longestGap = 0;
    double longestFreeGap = 0;
    double displayFrames = 0;
    for (auto _ : state) {
        OutputScene scene = sceneWithNewStill(image);
        scene.layers.emplace_back(UUID::random(), SceneContent::color(SceneColor{0.2, 0.1, 0.6, 1}),
                                  SceneRect{0.1, 0.1, 0.4, 0.3}, SceneScaling::stretch, 1.0, 60.0, 0.0,
                                  std::nullopt);
        manager.apply(scene, {}, {}, {}, {}, std::nullopt);
        waitForPaints(manager);
        std::uint64_t presented = 0;
        for (const OutputWindow* window : manager.windows())
            presented += window->presentedFrames();

        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end) // the main thread busy: no event or timer of it runs
            benchmark::DoNotOptimize(presented);
        for (const OutputWindow* window : manager.windows())
            displayFrames += static_cast<double>(window->presentedFrames());
        displayFrames -= static_cast<double>(presented);
        longestGap = std::max(longestGap, longestGapWithin(senders.at(0)->times(), start, end));

        // The same span with the main thread free, running its events.
        const auto freeStart = std::chrono::steady_clock::now();
        const auto freeEnd = freeStart + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < freeEnd)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        longestFreeGap =
            std::max(longestFreeGap, longestGapWithin(senders.at(0)->times(), freeStart, freeEnd));
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["frame_interval_ms"] = QRVNSupport::seconds(interval) * 1e3;
    state.counters["longest_feed_gap_ms"] = longestGap * 1e3;
    state.counters["ratio_to_frame_interval"] = longestGap / QRVNSupport::seconds(interval);
    state.counters["longest_feed_gap_main_free_ms"] = longestFreeGap * 1e3;
    state.counters["display_frames_per_window_held"] = displayFrames / iterations / 4;
}
BENCHMARK(BM_FeedGapWhileMainThreadHeld)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir folder;
    const QString configPath = folder.filePath("screens.json");
    {
        QJsonArray screens;
        screens.append(QJsonObject{{"name", "Operator"}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}});
        for (int i = 0; i < 4; ++i)
            screens.append(QJsonObject{{"name", displayNames[i]}, {"x", 1920 * (i + 1)}, {"y", 0}, {"width", 1920}, {"height", 1080}});
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write(QJsonDocument(QJsonObject{{"screens", screens}, {"windowFrameMargins", false}}).toJson());
    }
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + configPath.toStdString()).c_str(), 1);
    ::setenv("QT_QPA_OFFSCREEN_NO_GLX", "1", 1);
    QGuiApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
