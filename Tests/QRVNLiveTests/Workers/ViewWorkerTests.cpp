// The views' workers hand their results to the main thread through its event loop: the
// monitor's composed pictures and the scaled pictures, as their owners meet them.

#include "QRVNLive/Controls/ScaledPictures.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNTestSupport/EventLoopWait.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

using namespace std::chrono_literals;

namespace {

QImage filled(QSize size, QColor colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

} // namespace

TEST(ViewWorkers, EachSceneTheMonitorIsGivenComesBackAsItsPicture) {
    QRVNSupport::SystemMonotonicClock clock;
    QRVNLive::MonitorView monitor(clock);
    monitor.resize(160, 90);
    monitor.show();
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        QRVNShowStage::OutputScene scene;
        scene.background = QRVNShowStage::SceneColor(colour.redF(), colour.greenF(), colour.blueF(), 1);
        monitor.apply(scene, {});
        ASSERT_TRUE(QRVNTestSupport::waitForEvents([&] { return monitor.shownScene() == monitor.appliedScenes(); }));
        EXPECT_EQ(monitor.picture().pixelColor(monitor.picture().rect().center()), colour);
    }
}

// The worker composes into the pictures it made before once the main thread let go of them, rather
// than a new picture for every frame (a block past malloc's mapping threshold, mapped and unmapped
// each time, its pages faulted in anew, 30 times a second while a video plays); each new scene
// still comes back whole.
TEST(ViewWorkers, TheMonitorComposesIntoItsEarlierPicturesOnceTheyAreLetGo) {
    QRVNSupport::SystemMonotonicClock clock;
    QRVNLive::MonitorView monitor(clock);
    monitor.resize(160, 90);
    monitor.show();
    const auto show = [&](QColor colour) {
        QRVNShowStage::OutputScene scene;
        scene.background = QRVNShowStage::SceneColor(colour.redF(), colour.greenF(), colour.blueF(), 1);
        monitor.apply(scene, {});
        return QRVNTestSupport::waitForEvents([&] { return monitor.shownScene() == monitor.appliedScenes(); });
    };
    ASSERT_TRUE(show(Qt::red));
    // A picture's storage keeps its serial (the upper half of its cache key) however often it is
    // painted into; a new or copied picture has a new one.
    std::set<qint64> storages;
    const QColor colours[] = {Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::white, Qt::green, Qt::blue};
    for (const QColor colour : colours) {
        ASSERT_TRUE(show(colour));
        EXPECT_EQ(monitor.picture().pixelColor(monitor.picture().rect().center()), colour);
        storages.insert(monitor.picture().cacheKey() >> 32);
    }
    EXPECT_LE(storages.size(), 3u) << "a new picture for each of " << std::size(colours) << " scenes";
}

TEST(ViewWorkers, LargePicturesAreScaledOnTheWorkerAndDrawnOnceBack) {
    const QSize large(1600, 1000); // above what is scaled on the calling thread
    ASSERT_GT(std::int64_t(large.width()) * large.height(), QRVNLive::ScaledPictures::pixelsOnThisThread);
    const std::vector<QImage> pictures{filled(large, Qt::red), filled(large, Qt::green), filled(large, Qt::blue)};
    QRVNLive::ScaledPictures scaled(8);
    int ready = 0;
    QObject::connect(&scaled, &QRVNLive::ScaledPictures::ready, [&] { ++ready; });
    QImage canvas(160, 100, QImage::Format_ARGB32_Premultiplied);
    const auto drawAll = [&] {
        int drawn = 0;
        QPainter painter(&canvas);
        for (std::size_t n = 0; n < pictures.size(); ++n)
            drawn += scaled.draw(painter, QRectF(50.0 * double(n), 0, 50, 100), pictures[n]) ? 1 : 0;
        return drawn;
    };
    EXPECT_EQ(drawAll(), 0);
    ASSERT_TRUE(QRVNTestSupport::waitForEvents([&] { return ready == 3; }));
    canvas.fill(Qt::black);
    EXPECT_EQ(drawAll(), 3);
    EXPECT_EQ(scaled.scalings(), 3u);
    EXPECT_EQ(canvas.pixelColor(25, 50), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(75, 50), QColor(Qt::green));
    EXPECT_EQ(canvas.pixelColor(125, 50), QColor(Qt::blue));
}

// What is still being scaled when the owner goes is dropped with it.
TEST(ViewWorkers, ScaledPicturesGoWhileTheirWorkerScales) {
    const QImage picture = filled({2000, 1200}, Qt::red);
    for (int round = 0; round < 3; ++round) {
        auto scaled = std::make_unique<QRVNLive::ScaledPictures>(8);
        QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        for (int n = 1; n <= 4; ++n)
            EXPECT_FALSE(scaled->draw(painter, QRectF(0, 0, 100 * n, 75 * n), picture));
        scaled.reset();
        QCoreApplication::sendPostedEvents();
    }
}

// A scaling that outlives the teardown limit is left to end on its own: it must touch nothing of
// the pictures' owner, which is gone by the time it ends (the rail's preview or the slide grid
// closed with a show).
TEST(ViewWorkers, ScaledPicturesGoneMidScalingAreNotTouchedByTheScaling) {
    const QImage picture = filled({2000, 1200}, Qt::red);
    QRVNTestSupport::HeldWorker held("qrvn.live.scaling");
    const auto leftBefore = QRVNSupport::leftToEnd();
    int ready = 0;
    {
        auto scaled = std::make_unique<QRVNLive::ScaledPictures>(8);
        QObject::connect(scaled.get(), &QRVNLive::ScaledPictures::ready, [&] { ++ready; });
        QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        EXPECT_FALSE(scaled->draw(painter, QRectF(0, 0, 100, 75), picture));
        ASSERT_TRUE(held.waitUntilHeld());
        scaled.reset();
    }
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 1) << "the held scaling was waited for";
    held.release();
    ASSERT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ready, 0);
}
