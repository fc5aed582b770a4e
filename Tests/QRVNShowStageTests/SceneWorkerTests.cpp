#include "QRVNShowStage/SceneWorker.hpp"

#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/WithoutThreads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace QRVNShowStage;
using QRVNSupport::VirtualTime;
using namespace std::chrono_literals;

namespace {

OutputScene sceneOf(SceneColor colour, double dissolve = 0) {
    return OutputScene{UUID::random(),
                       SceneColor::black,
                       {SceneLayer(UUID::random(), SceneContent::color(colour), SceneRect::full,
                                   SceneScaling::stretch, 1, dissolve, 0, std::nullopt)}};
}

// A worker whose owner's thread is the test's: posted work waits until the test runs it.
class SceneWorkerTest : public ::testing::Test {
protected:
    SceneWorkerTest() {
        SceneWorker::Hooks hooks;
        hooks.deliver = [](const SceneWorker::Frame&) { return true; };
        hooks.post = [this](std::function<void()> work) {
            std::lock_guard guard(lock);
            posted.push_back(std::move(work));
        };
        hooks.framesDelivered = [this](const SceneWorker::Progress& progress) { heard.push_back(progress); };
        worker.start(std::move(hooks));
    }

    std::size_t postedCalls() {
        std::lock_guard guard(lock);
        return posted.size();
    }
    void runPosted() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard guard(lock);
            work.swap(posted);
        }
        for (auto& call : work)
            call();
    }

    VirtualTime time;
    std::mutex lock;
    std::vector<std::function<void()>> posted; // under lock
    std::vector<SceneWorker::Progress> heard;
    // Last, so it stops before what its hooks touch goes.
    SceneWorker worker{"qrvn.test", time.monotonicClock()};
};

} // namespace

// Scenes handed over while nothing can show are taken in order and composed into no frame; the
// first geometry that shows delivers the last of them at its size in device pixels.
TEST_F(SceneWorkerTest, NothingIsDeliveredWhereNothingShowsAndShowingDeliversTheLastScene) {
    struct Case {
        const char* name;
        SceneWorker::Geometry geometry;
    };
    const Case cases[] = {
        {"hidden", {QSize(160, 90), 1, false, 1ms}},
        {"no width", {QSize(0, 90), 1, true, 1ms}},
        {"no height", {QSize(160, 0), 2, true, 1ms}},
    };
    std::uint64_t number = 0;
    for (const Case& c : cases) {
        worker.setGeometry(c.geometry);
        worker.apply(sceneOf(SceneColor(1, 0, 0, 1)), {}, ++number);
        worker.apply(sceneOf(SceneColor(0, 1, 0, 1)), {}, ++number);
        worker.waitUntil(
            [&](const SceneWorker::Progress& progress) { return progress.takenScene == number; });
        EXPECT_EQ(worker.progress().frames, 0u) << c.name;
    }
    EXPECT_EQ(postedCalls(), 0u);

    worker.setGeometry({QSize(160, 90), 2, true, 1ms});
    worker.waitUntil([](const SceneWorker::Progress& progress) { return progress.frames >= 1; });
    const SceneWorker::Progress progress = worker.progress();
    EXPECT_EQ(progress.lastScene, number);
    EXPECT_EQ(progress.lastPixels, QSize(320, 180));
}

// While a dissolve runs, frames keep coming, but the owner hears of them through one call at a
// time: a busy owner's queue never fills with news.
TEST_F(SceneWorkerTest, AMovingSceneKeepsDeliveringAndTheOwnerHearsOfItOneCallAtATime) {
    worker.setGeometry({QSize(16, 9), 1, true, 1ms});
    // Virtual time stands still, so the dissolve never ends.
    worker.apply(sceneOf(SceneColor(1, 0, 0, 1), 2.0), {}, 1);
    worker.waitUntil([](const SceneWorker::Progress& progress) { return progress.frames >= 5; });
    EXPECT_EQ(postedCalls(), 1u);

    runPosted();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_GE(heard[0].frames, 5u);
    EXPECT_EQ(heard[0].lastScene, 1u);
    const std::uint64_t frames = heard[0].frames;
    worker.waitUntil([&](const SceneWorker::Progress& progress) { return progress.frames >= frames + 3; });
    EXPECT_EQ(postedCalls(), 1u);
}

namespace {

// A frame source that reads the worker's progress as it goes, which takes the worker's lock.
class ProgressReadingSource final : public VideoFrameSource {
public:
    ProgressReadingSource(SceneWorker& worker, std::atomic<bool>& gone) : worker_(worker), gone_(gone) {}
    ~ProgressReadingSource() override {
        worker_.progress();
        gone_ = true;
    }
    QImage currentFrame() const override { return {}; }

private:
    SceneWorker& worker_;
    std::atomic<bool>& gone_;
};

} // namespace

// The worker lets go of a scene's sources outside its lock: a source may call back into its owner.
TEST_F(SceneWorkerTest, SourcesAreLetGoOfOutsideTheLock) {
    worker.setGeometry({QSize(16, 9), 1, true, 1ms});
    std::atomic<bool> gone = false;
    const UUID surfaceID = UUID::random();
    OutputScene video{UUID::random(),
                      SceneColor::black,
                      {SceneLayer(UUID::random(), SceneContent::video(surfaceID), SceneRect::full,
                                  SceneScaling::stretch, 1, 0, 0, std::nullopt)}};
    worker.apply(video, {{surfaceID, std::make_shared<ProgressReadingSource>(worker, gone)}}, 1);
    worker.apply(sceneOf(SceneColor(1, 0, 0, 1)), {}, 2);
    worker.waitUntil([](const SceneWorker::Progress& progress) { return progress.takenScene == 2; });
    EXPECT_TRUE(gone);
}

namespace {

// A clock a second later at each read: a dissolve can end between any two looks at the time.
class SecondPerReadClock final : public QRVNSupport::MonotonicClock {
public:
    QRVNSupport::MonotonicTime now() const override { return QRVNSupport::MonotonicTime(std::chrono::seconds(reads_++)); }

private:
    mutable std::atomic<std::int64_t> reads_ = 0;
};

} // namespace

// Painting stops only after a frame that shows the dissolve ended. Had the worker looked at the
// time again after composing a frame, it could find the dissolve over and leave that frame,
// still part-way through, on the output until the next scene.
TEST(SceneWorkerDissolve, TheLastFramePaintedShowsTheDissolveEnded) {
    SecondPerReadClock clock;
    std::mutex lock;
    std::vector<double> opacities; // under lock: the top layer's, frame by frame
    SceneWorker::Hooks hooks;
    hooks.deliver = [&](const SceneWorker::Frame& frame) {
        // A frame the new geometry painted before the scene was taken over holds no layer.
        if (!frame.frame.layers.empty()) {
            std::lock_guard guard(lock);
            opacities.push_back(frame.frame.layers.back().opacity);
        }
        return true;
    };
    hooks.post = [](std::function<void()>) {};
    SceneWorker worker{"qrvn.test", clock};
    worker.start(std::move(hooks));
    worker.setGeometry({QSize(16, 9), 1, true, 1ms});
    // The dissolve starts at the read that takes the scene over, and the frame composed at the
    // next read is a second into its 1.5 s.
    worker.apply(sceneOf(SceneColor(1, 0, 0, 1), 1.5), {}, 1);
    const auto settled = [&] {
        std::lock_guard guard(lock);
        return !opacities.empty() && opacities.back() >= 1;
    };
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!settled() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    std::lock_guard guard(lock);
    ASSERT_FALSE(opacities.empty());
    EXPECT_GT(opacities.front(), 0.5) << "the first frame is part-way through";
    EXPECT_LT(opacities.front(), 1) << "the first frame is part-way through";
    EXPECT_EQ(opacities.back(), 1) << "painting stopped part-way through the dissolve";
}

// A worker whose thread could not be made, or was never started, gives no round to wait for: a
// wait for a frame (a monitor's picture on the main thread) ends at once, saying none came.
TEST(SceneWorkerWithoutThreads, AWaitForAFrameEndsAtOnceWhenNoThreadRuns) {
    const auto child = QRVNTestSupport::runWithoutThreads([](const std::function<bool()>&) {
        VirtualTime time;
        const auto framed = [](const SceneWorker::Progress& progress) { return progress.frames >= 1; };
        int code = 0;
        struct Case {
            int bit;
            bool start;
        };
        for (const Case c : {Case{1, false}, Case{2, true}}) {
            SceneWorker worker("qrvn.test", time.monotonicClock());
            if (c.start) {
                SceneWorker::Hooks hooks;
                hooks.deliver = [](const SceneWorker::Frame&) { return true; };
                hooks.post = [](std::function<void()>) {};
                worker.start(std::move(hooks));
            }
            worker.setGeometry({QSize(16, 9), 1, true, 1ms});
            worker.apply(sceneOf(SceneColor(1, 0, 0, 1)), {}, 1);
            if (worker.waitUntil(framed))
                code |= c.bit; // a frame no thread drew
        }
        return code;
    });
    ASSERT_TRUE(child.signal.empty()) << "the wait never ended (" << child.signal << ")";
    if (!child.skipped.empty())
        GTEST_SKIP() << child.skipped;
    EXPECT_EQ(child.code, 0) << "1: never started, 2: no thread could be had — said a frame came";
}
