// The engine's own worker that renders a built-in backdrop's loop: its answer comes back through
// the application's event loop, and it ends with the engine.

#include "EngineFixture.hpp"
#include "QRVNTestSupport/EventLoopWait.hpp"

#include "QRVNShowStage/BackdropLoops.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileSystemWatcher>
#include <QTimer>

#include <chrono>

using namespace EngineFixture;
using namespace std::chrono_literals;
using QRVNLiveModel::BuiltInBackdrop;
using QRVNLiveModel::CountdownBackdrop;
namespace BackdropLoops = QRVNShowStage::BackdropLoops;

namespace {

// A render on a loaded machine under the race detector can take a while.
bool waitUntil(const std::function<bool()>& done) { return QRVNTestSupport::waitForEvents(done, 120s); }

// The files of the loops folder whose names hold `part`.
std::vector<std::string> loopFiles(const std::string& part) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(BackdropLoops::folder(), error))
        if (entry.path().filename().string().find(part) != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

class EngineBackdropLoop : public Engine {
protected:
    // A deck on a built-in backdrop whose loop is not made yet.
    void startWithoutItsLoop(BuiltInBackdrop backdrop) {
        std::filesystem::remove(BackdropLoops::url(backdrop, BackdropLoops::folder()));
        std::filesystem::create_directories(BackdropLoops::folder());
        start(show({cue(1, "Deck", slides(61))}, {deck(61, "Backed", 2, CountdownBackdrop::builtIn(backdrop))}));
    }
};

} // namespace

TEST_F(EngineBackdropLoop, TheLoopIsRenderedOnTheEnginesWorkerAndComesOnScreen) {
    startWithoutItsLoop(BuiltInBackdrop::ember);
    // The real render, at a size that takes a moment.
    engine->renderBackdropLoop = [](BuiltInBackdrop backdrop, const QRVNSupport::CancellationToken& cancel) {
        return BackdropLoops::make(backdrop, BackdropLoops::folder(), 128, 72, 1, 10, cancel);
    };
    go();
    const auto run = runOf("Deck");
    ASSERT_TRUE(run);
    ASSERT_TRUE(engine->stack().entry(run->id, LayerKind::background));
    ASSERT_TRUE(waitUntil([&] { return !media->videos.empty(); })) << "the loop came back through the event loop";
    time.runUntilIdle();
    EXPECT_EQ(media->videos[0]->file, BackdropLoops::url(BuiltInBackdrop::ember, BackdropLoops::folder()));
    const auto loop = engine->stack().entry(run->id, LayerKind::background);
    ASSERT_TRUE(loop);
    EXPECT_NE(loop->content.ifVideo(), nullptr);
    EXPECT_TRUE(loopFiles(".partial.").empty());
}

// The engine's end stops a render under way (the full-size one, which takes seconds): nothing of
// it runs on or stays behind.
TEST_F(EngineBackdropLoop, ARenderUnderWayEndsWithTheEngine) {
    startWithoutItsLoop(BuiltInBackdrop::ocean);
    QFileSystemWatcher watcher({QString::fromStdString(BackdropLoops::folder().string())});
    go();
    ASSERT_TRUE(waitUntil([&] { return !loopFiles("ocean").empty(); })) << "the render began";
    engine.reset();
    // A frame under way is finished before the cancel is seen, and on a loaded machine that can
    // outlast the engine's wait for its worker: the render then removes its file on its own.
    EXPECT_TRUE(waitUntil([] { return loopFiles("ocean").empty(); })) << "a cancelled render leaves no file behind";
    EXPECT_TRUE(media->videos.empty()) << "nothing of the ended engine's render comes on screen";
}
