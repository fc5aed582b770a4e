// Files on a share that stops answering: a FUSE file system of the tests' own whose reads (and,
// chosen, lookups and opens) of a show's file wait until the test lets them go. Nothing but the
// file's own thread may wait for it.

#include "EngineFixture.hpp"
#include "MusicFixture.hpp"

#include "QRVNLiveEngine/Media/VideoDecodeWorker.hpp"
#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/Ready/ReadyMonitor.hpp"
#include "QRVNLiveEngineTests/MediaFixtures.hpp"
#include "QRVNShowStage/PictureFile.hpp"
#include "QRVNShowStage/PictureReads.hpp"
#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/ThreadSanitizer.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "QRVNTestSupport/WithoutThreads.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gmock/gmock.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace EngineFixture;
using QRVNLiveModel::EngineCommand;
using QRVNTestSupport::BlockingMount;

namespace {

using ReadWatchdog = QRVNTestSupport::HeldCallWatchdog;

// Descriptors this process holds open on `file`.
int openDescriptorsOf(const std::filesystem::path& file) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target == file) {
            ++count;
        }
    }
    return count;
}

std::size_t threadCount() {
    std::size_t count = 0;
    std::error_code error;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        ++count;
    }
    return count;
}

// The threads a process has before it makes any: the main thread, and under ThreadSanitizer the
// runtime's own.
#if defined(QRVN_THREAD_SANITIZER)
constexpr std::size_t threadsOfItsOwn = 2;
#else
constexpr std::size_t threadsOfItsOwn = 1;
#endif

constexpr auto watchdogLimit = std::chrono::seconds(90);

} // namespace

// A worker waiting for a picture read that another thread started (the engine reading the same
// file for an output) sees each part of that read as a step of its own: while a share gives a
// little at a time, a drain of the worker waits for it rather than judging it stuck.
TEST(SharedPictureRead, AWorkerThatJoinsAReadInFlightTakesAStepWithEachPartRead) {
    using namespace std::chrono_literals;
    QRVNTestSupport::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "share");
    const std::string written(std::size_t(2) << 20, 'p');
    std::ofstream(folder / "share" / "slow.png", std::ios::binary) << written;
    BlockingMount mount(folder / "share", folder / "mounted", "slow.png");
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    const auto file = folder / "mounted" / "slow.png";
    std::promise<std::size_t> firstRead;
    QRVNShowStage::PictureReads::read(file, [&firstRead](const QRVNShowStage::PictureReads::Read& read) {
        firstRead.set_value(read.bytes ? std::size_t(read.bytes->size()) : 0);
    });
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the other thread's read waits at the share";
    QRVNSupport::SerialQueue worker("test.joins");
    std::atomic<std::size_t> joined{0};
    worker.post([&] {
        const auto bytes = QRVNShowStage::PictureReads::readNow(file);
        joined = bytes ? std::size_t(bytes->size()) : 0;
    });
    // 32 KiB every 50 ms: the whole file takes more than three seconds, each part far less than
    // the limit.
    mount.trickle(32 << 10, 50ms);
    EXPECT_TRUE(worker.drainWhileAdvancing(1s)) << "the read moved all along";
    EXPECT_EQ(joined, written.size());
    mount.release();
    EXPECT_EQ(firstRead.get_future().get(), written.size());
}

// A video's file whose open or reads stop answering on the decode thread (its lookup answered)
// fails loading once the file has not answered for the limit, so the cue doesn't stay opening for
// the whole run, while a file that answers slowly loads however long it takes.
struct HungVideoCase {
    const char* name;
    unsigned held;
    bool trickles;
};

void PrintTo(const HungVideoCase& row, std::ostream* out) { *out << row.name; }

class HungVideoFile : public ::testing::TestWithParam<HungVideoCase> {
protected:
    void TearDown() override {
        QRVNLiveEngine::VideoSurface::setFileAnswerLimitForTesting(0);
        if (mount) {
            mount->release();
        }
        EXPECT_TRUE(QRVNLiveEngineTests::waitFor(
            [&] { return QRVNLiveEngine::VideoDecodeWorker::runningThreads() <= threadsBefore; }, 60))
            << "a decode thread never ended once the share answered";
    }

    const int threadsBefore = QRVNLiveEngine::VideoDecodeWorker::runningThreads();
    QRVNTestSupport::TemporaryFolder folder;
    std::unique_ptr<BlockingMount> mount;
};

TEST_P(HungVideoFile, LoadingFailsOnceTheFileStopsAnsweringAndGoesOnWhileItAnswersSlowly) {
    using namespace std::chrono_literals;
    const HungVideoCase& row = GetParam();
    std::filesystem::create_directories(folder / "share");
    std::filesystem::copy_file(QRVNLiveEngineTests::MediaFixtures::shared().frameNumbered(), folder / "share" / "clip.mp4");
    mount = std::make_unique<BlockingMount>(folder / "share", folder / "mounted", "clip.mp4", row.held);
    if (!mount->unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    constexpr double limit = 1.5;
    QRVNLiveEngine::VideoSurface::setFileAnswerLimitForTesting(limit);
    if (row.trickles) {
        // A quarter of a kibibyte every 100 ms: the whole load takes longer than the limit, no
        // part nearly as long.
        mount->trickle(256, 100ms);
    }
    auto surface = QRVNLiveEngine::VideoSurface::make(QRVNSupport::UUID::random(), folder / "mounted" / "clip.mp4");
    std::optional<QRVNLiveEngine::VideoSurface::PrepareResult> result;
    const auto asked = std::chrono::steady_clock::now();
    surface->prepare(10, [&](const QRVNLiveEngine::VideoSurface::PrepareResult& answer) { result = answer; });
    ASSERT_TRUE(QRVNLiveEngineTests::waitFor([&] { return result.has_value(); }, 120)) << "never answered";
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    if (row.trickles) {
        const auto* error = std::get_if<QRVNLiveEngine::VideoSurfaceError>(&*result);
        EXPECT_EQ(error, nullptr) << error->what();
        EXPECT_GT(took, limit) << "the file was not slow enough to show anything; it is "
                               << std::filesystem::file_size(folder / "share" / "clip.mp4") << " bytes";
        return;
    }
    const auto* error = std::get_if<QRVNLiveEngine::VideoSurfaceError>(&*result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, QRVNLiveEngine::VideoSurfaceError::fileDidNotAnswer()) << error->what();
    EXPECT_GE(took, limit);
    EXPECT_GE(mount->waitingReads(), 1) << "the file's call still hangs; the surface did not wait for it";
    surface.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HungVideoFile,
    ::testing::Values(HungVideoCase{"OpenHangs", BlockingMount::opens | BlockingMount::reads, false},
                      HungVideoCase{"ReadsHang", BlockingMount::reads, false},
                      HungVideoCase{"ReadsTrickle", BlockingMount::reads, true}),
    [](const ::testing::TestParamInfo<HungVideoCase>& info) { return std::string(info.param.name); });

class HungPictureRead : public Engine {
protected:
    // The show's package in a plain folder, its pictures served through the mount.
    void SetUp() override {
        start(show({cue(1, "Still", image(70)), cue(2, "Deck", slides(60))},
                   {file(70, MediaKind::image, "Images/still.png"), deck(60, "Talk", 2)}));
        engine.reset();
        mount = std::make_unique<BlockingMount>(folder / "share", folder / "mounted", heldFile(), heldCalls());
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        served = QRVNLiveModel::ShowPackage(folder / "mounted" / "Test.quorvane");
    }
    void TearDown() override {
        engine.reset();
        if (mount) {
            mount->release();
        }
    }
    void start(QRVNLiveModel::Show theShow) {
        // Written where the mount will serve it from.
        package = std::make_unique<QRVNLiveModel::ShowPackage>(
            QRVNLiveModel::ShowPackage::create(folder / "share" / "Test.quorvane", theShow));
        theShow_ = theShow;
        for (const MediaItem& item : theShow.library) {
            if (item.deck) {
                for (std::size_t page = 0; page < item.deck->pages.size(); ++page) {
                    writePicture(item.deck->pages[page], pageColour(static_cast<int>(page) + 1));
                }
            } else if (item.kind == MediaKind::image) {
                writePicture(item.fileName, Qt::darkGreen);
            }
        }
    }
    std::unique_ptr<QRVNLiveEngine::LiveEngine> openServed(QRVNSupport::VirtualTime& on) {
        return std::make_unique<QRVNLiveEngine::LiveEngine>(
            theShow_, served, outputs, false,
            QRVNLiveEngine::LiveEngineServices{on, on.wallClock(), calendar, media, stream, network});
    }

    virtual unsigned heldCalls() const { return BlockingMount::reads; }
    virtual std::string heldFile() const { return "still.png"; }

    QRVNLiveModel::Show theShow_ = show(std::vector<Cue>{});
    QRVNLiveModel::ShowPackage served{std::filesystem::path()};
    std::unique_ptr<BlockingMount> mount;
};

TEST_F(HungPictureRead, GoStateAndAnotherShowAnswerWhileThePictureReadHangs) {
    time.setWaitsForOutsideWork(false);
    engine = openServed(time);
    time.runUntilIdle();
    ASSERT_EQ(mount->waitForWaitingReads(1), 1) << "the Next cue's picture is read ahead, and that read hangs";

    ReadWatchdog watchdog(*mount, watchdogLimit);
    perform(EngineCommand::go());
    const QRVNLiveModel::EngineState state = engine->state();
    EXPECT_EQ(runningNames(), std::vector<std::string>{"Still"}) << "GO fired the cue; its picture comes when read";
    EXPECT_EQ(engine->stack().entry(runOf("Still")->id, LayerKind::media), std::nullopt);

    // Another show, its pictures on a plain disk, opens and plays its picture meanwhile.
    {
        QRVNTestSupport::TemporaryFolder elsewhere;
        const auto other = show({cue(1, "Other still", image(70))}, {file(70, MediaKind::image, "Images/other.png")});
        QRVNLiveModel::ShowPackage local = QRVNLiveModel::ShowPackage::create(elsewhere / "Other.quorvane", other);
        std::filesystem::create_directories(local.mediaFolder() / "Images");
        QImage picture(QSize(64, 36), QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(QString::fromStdString((local.mediaFolder() / "Images/other.png").string()), "PNG"));
        QRVNSupport::VirtualTime otherTime;
        auto otherEngine = std::make_unique<QRVNLiveEngine::LiveEngine>(
            other, local, std::make_shared<EngineStandIns::RecordingOutputs>(), false,
            QRVNLiveEngine::LiveEngineServices{otherTime, otherTime.wallClock(), calendar,
                                               std::make_shared<EngineStandIns::ClockMedia>(otherTime), stream, network});
        otherEngine->perform(EngineCommand::go());
        otherTime.runUntilIdle();
        const auto runs = otherEngine->activeRuns();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NE(otherEngine->stack().entry(runs.front()->id, LayerKind::media), std::nullopt)
            << "a picture on another disk decodes while the share's read hangs";
    }
    EXPECT_FALSE(watchdog.stop()) << "something waited for the hung read";
    EXPECT_EQ(mount->waitingReads(), 1) << "the picture wanted twice is read once";

    // Once the share answers, the picture goes up on its own.
    mount->release();
    time.setWaitsForOutsideWork(true);
    time.runUntilIdle();
    const auto still = runOf("Still");
    ASSERT_NE(still, nullptr);
    EXPECT_NE(engine->stack().entry(still->id, LayerKind::media), std::nullopt);
    EXPECT_EQ(state.running.size(), 1u);
}

TEST_F(HungPictureRead, LeavingTheShowAgainAndAgainLeavesOneReadBehind) {
    time.setWaitsForOutsideWork(false);
    engine = openServed(time);
    time.runUntilIdle();
    ASSERT_EQ(mount->waitForWaitingReads(1), 1);
    engine.reset();
    const std::size_t threadsAfterFirst = threadCount();

    ReadWatchdog watchdog(*mount, watchdogLimit);
    for (int open = 0; open < 30; ++open) {
        engine = openServed(time);
        perform(EngineCommand::go());
        engine.reset();
        time.runUntilIdle();
    }
    EXPECT_FALSE(watchdog.stop()) << "leaving the show waited for the hung read";
    // (The deck's pages, read at once, may be open for a moment.)
    const auto hung = std::filesystem::weakly_canonical(folder / "mounted") / "Test.quorvane/Media/Images/still.png";
    EXPECT_EQ(openDescriptorsOf(hung), 1) << "the file being read is not opened again by every open";
    EXPECT_LT(threadCount(), threadsAfterFirst + 10) << "no thread is left behind per open";
    EXPECT_EQ(mount->waitingReads(), 1);

    mount->release();
}

TEST_F(HungPictureRead, AHungReadHoldsNoOtherPictureDecode) {
    // Written first: the image library's writer finds its handler under the same lock.
    QImage local(QSize(32, 32), QImage::Format_RGB32);
    local.fill(Qt::red);
    const auto localFile = folder / "local.png";
    ASSERT_TRUE(local.save(QString::fromStdString(localFile.string()), "PNG"));
    const auto hung = folder / "mounted" / "Test.quorvane" / "Media" / "Images" / "still.png";
    std::atomic<bool> hungDone = false;
    std::thread reading([&] {
        QRVNShowStage::PictureFile::read(hung);
        hungDone = true;
    });
    ASSERT_EQ(mount->waitForWaitingReads(1), 1);

    // The image library finds a reader for these under a lock of its own: no read may hold it.
    ReadWatchdog watchdog(*mount, watchdogLimit);
    const QImage decoded = QRVNShowStage::PictureFile::read(localFile);
    const bool released = watchdog.stop();
    EXPECT_FALSE(released) << "decoding a picture on a plain disk waited for the hung read";
    EXPECT_EQ(decoded.size(), QSize(32, 32));
    EXPECT_FALSE(hungDone);

    mount->release();
    reading.join();
    EXPECT_TRUE(hungDone);
}

TEST_F(HungPictureRead, TheReadyListAnswersOnTheMainThreadWhileThePictureReadHangs) {
    time.setWaitsForOutsideWork(false);
    const auto noApp = [](QRVNLiveModel::StreamApp) { return false; };
    QRVNLiveEngine::ReadyMonitor monitor(time, std::make_shared<QRVNLiveEngine::SystemReadyMachine>(noApp, noApp));
    monitor.follow(theShow_, served, {});
    ASSERT_EQ(mount->waitForWaitingReads(1), 1) << "the worker reads the picture to judge it, and that read hangs";

    // The ready view and the agent's ready check ask while the worker's answer is still out.
    ReadWatchdog watchdog(*mount, watchdogLimit);
    const auto items = monitor.items();
    EXPECT_FALSE(watchdog.stop()) << "the ready list waited for the hung read";
    EXPECT_FALSE(items.empty());
    mount->release();
}

// A picture the worker hasn't judged yet is listed as being checked, never as ready: an agent
// asking right after a broken picture came in doesn't hear that all is well.
TEST_F(HungPictureRead, APictureNotJudgedYetIsListedAsBeingCheckedNotAsReady) {
    time.setWaitsForOutsideWork(false);
    const auto noApp = [](QRVNLiveModel::StreamApp) { return false; };
    QRVNLiveEngine::ReadyMonitor monitor(time, std::make_shared<QRVNLiveEngine::SystemReadyMachine>(noApp, noApp));
    monitor.follow(theShow_, served, {});
    ASSERT_EQ(mount->waitForWaitingReads(1), 1);
    ReadWatchdog watchdog(*mount, watchdogLimit);
    const auto items = monitor.items();
    EXPECT_FALSE(watchdog.stop());
    std::vector<std::string> media;
    for (const auto& item : items) {
        if (item.group == QRVNLiveModel::ReadyGroup::media) {
            media.push_back(item.title + " / " + item.detail);
        }
    }
    const std::string checking = "Checking: " + theShow_.library[0].name + " / Quorvane is still reading this file.";
    EXPECT_THAT(media, ::testing::Contains(checking));
    EXPECT_THAT(media, ::testing::Contains("Checking: Talk / Quorvane is still reading this file."))
        << "the deck's page isn't known yet either";
    EXPECT_THAT(media, ::testing::Contains("0 local files in the show / Local media is stored inside the show file, "
                                           "filed by kind"))
        << "nothing not known yet is counted";
    mount->release();
}

// The share stops answering before anything of the picture is known: even a stat of it (a lookup
// of its name, its size and time, whether it is there) never returns.
class HungPictureLookup : public HungPictureRead {
protected:
    unsigned heldCalls() const override { return BlockingMount::reads | BlockingMount::lookups | BlockingMount::opens; }
};

TEST_F(HungPictureLookup, OpenGoStateTheReadyListAndCloseAnswerWhileLookupsHang) {
    time.setWaitsForOutsideWork(false);
    const auto noApp = [](QRVNLiveModel::StreamApp) { return false; };
    ReadWatchdog watchdog(*mount, watchdogLimit);
    engine = openServed(time);
    time.runUntilIdle();
    perform(EngineCommand::go());
    EXPECT_EQ(runningNames(), std::vector<std::string>{"Still"}) << "GO fired the cue; its picture comes when read";
    EXPECT_FALSE(engine->state().running.empty());
    QRVNLiveEngine::ReadyMonitor monitor(time, std::make_shared<QRVNLiveEngine::SystemReadyMachine>(noApp, noApp));
    monitor.follow(theShow_, served, {});
    const auto items = monitor.items();
    EXPECT_FALSE(watchdog.stop()) << "opening, GO, the state or the ready list waited for a hung lookup";
    EXPECT_GE(mount->waitForWaitingReads(1), 1) << "the picture is looked up off the main thread, and that hangs";
    EXPECT_FALSE(items.empty());
    for (const auto& item : items) {
        EXPECT_FALSE(item.title.starts_with("Missing: ")) << "a file not yet looked at isn't called missing: " << item.title;
    }

    // Once the share answers, the picture goes up and the ready list has read the file.
    mount->release();
    time.setWaitsForOutsideWork(true);
    time.runUntilIdle();
    const auto still = runOf("Still");
    ASSERT_NE(still, nullptr);
    EXPECT_NE(engine->stack().entry(still->id, LayerKind::media), std::nullopt);
}

// A picture whose file never answers holds its cue only the engine's opening limit.
TEST_F(HungPictureLookup, APictureThatNeverAnswersFailsItsCueAtTheOpeningLimit) {
    time.setWaitsForOutsideWork(false);
    ReadWatchdog watchdog(*mount, watchdogLimit);
    engine = openServed(time);
    time.runUntilIdle();
    perform(EngineCommand::go());
    ASSERT_EQ(runningNames(), std::vector<std::string>{"Still"});
    time.advance(QRVNLiveEngine::LiveEngine::openingLimit + 0.5);
    EXPECT_TRUE(runningNames().empty()) << "the cue whose picture never answered ended";
    EXPECT_THAT(texts(), ::testing::Contains(std::string("Still didn't play — ") +
                                             QRVNLiveEngine::LiveEngine::fileDidNotAnswerReason));
    EXPECT_FALSE(watchdog.stop()) << "the limit waited for the hung file";
    mount->release();
}

// A picture or deck page whose share answers every read slowly (0.3 s each) is waited for however
// long the whole read takes, and fails only once its reads stop answering for the limit, never at a
// fixed limit from GO while its file still answers. Virtual time goes on by a fraction of the limit
// each time the file's read moves on, so the whole read takes several limits, each part far less
// than one.
struct SlowPictureCase {
    const char* name;
    const char* file;   // the picture whose reads are slow
    int cue;            // the cue that shows it
    int movesBeforeHold; // 0: the share answers to the end
};

void PrintTo(const SlowPictureCase& row, std::ostream* out) { *out << row.name; }

class SlowPictureRead : public HungPictureRead, public ::testing::WithParamInterface<SlowPictureCase> {
protected:
    std::string heldFile() const override { return GetParam().file; }

    // Where this process's descriptors on `file` are read up to (the furthest of them).
    static std::optional<long long> readUpTo(const std::filesystem::path& file) {
        std::optional<long long> furthest;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(entry.path(), linkError) != file || linkError) {
                continue;
            }
            std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
            std::string key;
            long long position = 0;
            while (info >> key) {
                if (key == "pos:" && info >> position) {
                    furthest = std::max(furthest.value_or(0), position);
                    break;
                }
            }
        }
        return furthest;
    }
    static void writeNoise(const std::filesystem::path& path) {
        // Noise hardly packs: about 600 KB, ten reads or so.
        QImage picture(QSize(360, 560), QImage::Format_RGB32);
        std::uint32_t seed = 12345;
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = 0xff000000u | (seed >> 8);
            }
        }
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
    }
    bool shows(const std::string& name) const {
        const auto run = runOf(name);
        return run && !run->opening;
    }
    bool anyFailure() const {
        return std::ranges::any_of(texts(), [](const std::string& text) { return text.find("didn't play") != std::string::npos; });
    }
};

TEST_P(SlowPictureRead, ThePictureIsWaitedForWhileItsReadsAnswerAndFailsOnceTheyStop) {
    using namespace std::chrono_literals;
    const SlowPictureCase& row = GetParam();
    const std::string name = row.cue == 1 ? "Still" : "Deck";
    const auto relative = row.cue == 1 ? std::filesystem::path("Images/still.png") : std::filesystem::path("Decks/Talk/page-1.png");
    writeNoise(folder / "share" / "Test.quorvane" / "Media" / relative);
    const auto served = std::filesystem::weakly_canonical(folder / "mounted") / "Test.quorvane" / "Media" / relative;
    mount->slow(300ms);
    time.setWaitsForOutsideWork(false);
    engine = openServed(time);
    perform(EngineCommand::fire(id(row.cue)));
    ASSERT_EQ(runningNames(), std::vector<std::string>{name});

    constexpr double eachMove = QRVNLiveEngine::LiveEngine::openingLimit * 0.3;
    long long upTo = -1;
    int moves = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!shows(name) && !anyFailure() && std::chrono::steady_clock::now() < deadline &&
           !(row.movesBeforeHold > 0 && moves == row.movesBeforeHold)) {
        time.runUntilIdle();
        if (const auto now = readUpTo(served); now && *now != upTo) {
            upTo = *now;
            ++moves;
            time.advance(eachMove);
        } else {
            std::this_thread::sleep_for(2ms);
        }
    }
    EXPECT_FALSE(anyFailure()) << "failed while its file answered, after " << moves << " reads: "
                               << testing::PrintToString(texts());
    EXPECT_GT(moves * eachMove, QRVNLiveEngine::LiveEngine::openingLimit * 1.5)
        << "the read was not slow enough to show anything";
    if (row.movesBeforeHold == 0) {
        EXPECT_TRUE(shows(name)) << "it plays on its first GO";
        return;
    }

    // The share stops answering: the cue fails once the limit has passed since its last read,
    // which may have been seen up to one move before the hold.
    ASSERT_FALSE(shows(name)) << "the picture was too small to stop part way";
    mount->hold();
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the next read hangs";
    time.runUntilIdle();
    constexpr double look = QRVNLiveEngine::LiveEngine::openingLook;
    time.advance(QRVNLiveEngine::LiveEngine::openingLimit - eachMove);
    EXPECT_TRUE(runOf(name) && runOf(name)->opening) << "still within the limit of its last read";
    EXPECT_FALSE(anyFailure());
    time.advance(eachMove + 2 * look + 0.5);
    EXPECT_EQ(runOf(name), nullptr);
    EXPECT_THAT(texts(), ::testing::Contains(name + " didn't play — " + QRVNLiveEngine::LiveEngine::fileDidNotAnswerReason));
    mount->release();
}

INSTANTIATE_TEST_SUITE_P(Pictures, SlowPictureRead,
                         ::testing::Values(SlowPictureCase{"Picture", "still.png", 1, 0},
                                           SlowPictureCase{"DeckPage", "page-1.png", 2, 0},
                                           SlowPictureCase{"PictureStopsPartWay", "still.png", 1, 6},
                                           SlowPictureCase{"DeckPageStopsPartWay", "page-1.png", 2, 6}),
                         [](const ::testing::TestParamInfo<SlowPictureCase>& info) { return std::string(info.param.name); });

TEST_F(HungPictureLookup, ClosingTheShowWhileLookupsHangLeavesTheLookupBehind) {
    time.setWaitsForOutsideWork(false);
    ReadWatchdog watchdog(*mount, watchdogLimit);
    for (int open = 0; open < 3; ++open) {
        engine = openServed(time);
        perform(EngineCommand::go());
        time.runUntilIdle();
        engine.reset();
    }
    EXPECT_FALSE(watchdog.stop()) << "opening or closing the show waited for a hung lookup";
    EXPECT_GE(mount->waitForWaitingReads(1), 1) << "the picture is looked up on a worker left to end on its own";
    mount->release();
}

// The media folders are watched where the worker found them, never from the main thread: adding a
// watch looks its folder up, and a share that stopped answering lookups would hold the application.
class HungFolderLookup : public HungPictureRead {
protected:
    unsigned heldCalls() const override { return BlockingMount::lookups; }
    std::string heldFile() const override { return "Images"; }
};

TEST_F(HungFolderLookup, TheMediaFoldersAreWatchedOffTheMainThread) {
    mount->release();
    time.setWaitsForOutsideWork(false);
    const auto noApp = [](QRVNLiveModel::StreamApp) { return false; };
    auto queue = std::make_shared<QRVNSupport::SerialQueue>("ready-hung-folder");
    QRVNLiveEngine::ReadyMonitor monitor(time, std::make_shared<QRVNLiveEngine::SystemReadyMachine>(noApp, noApp),
                                         queue);
    monitor.follow(theShow_, served, {});
    queue->drain();
    // The worker's answer waits for the main thread, and the share stops answering lookups.
    mount->hold();
    {
        ReadWatchdog watchdog(*mount, watchdogLimit);
        time.runUntilIdle();
        EXPECT_FALSE(watchdog.stop()) << "taking the worker's answer looked up a media folder";
    }
    EXPECT_TRUE(monitor.isCurrent());
    mount->release();
}

// A running deck whose next page's lookups hang: the stage screen is given the pages the workers
// found, and the state is published without looking at the disk.
class HungPageLookup : public HungPictureLookup {
protected:
    std::string heldFile() const override { return "page-2.png"; }
};

TEST_F(HungPageLookup, TheDecksStateIsPublishedWhileTheNextPageLookupHangs) {
    time.setWaitsForOutsideWork(false);
    ReadWatchdog watchdog(*mount, watchdogLimit);
    engine = openServed(time);
    perform(EngineCommand::fire(id(2)));
    const auto deckShows = [&] {
        time.runUntilIdle();
        return engine->state().confidence.currentSlide.has_value();
    };
    for (int turn = 0; turn < 6000 && !deckShows(); ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(deckShows()) << "the first page is read and shown";
    EXPECT_FALSE(watchdog.stop()) << "publishing the deck's state waited for the next page's lookup";
    EXPECT_FALSE(engine->state().confidence.nextSlide.has_value()) << "a page not yet found isn't given out";
    EXPECT_GE(mount->waitForWaitingReads(1), 1) << "the next page is read ahead off the main thread, and that hangs";

    // Once the share answers, the page read ahead lands and the stage screen is given it.
    mount->release();
    time.setWaitsForOutsideWork(true);
    const auto nextShows = [&] {
        time.advance(0.1);
        return engine->state().confidence.nextSlide.has_value();
    };
    for (int turn = 0; turn < 6000 && !nextShows(); ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(nextShows());
}

// A running deck whose next page can't be had: its reads held, as on a share that stopped
// answering, or refused, as on one that errs. The slide counted is the one the program shows: a
// step waits for its page, or says why it couldn't be shown, and the picture stays the slide shown.
struct UnreadablePageCase {
    const char* name;
    int refusal; // 0: the reads are held
    std::string aside;
};

void PrintTo(const UnreadablePageCase& row, std::ostream* out) {
    *out << row.name;
}

class UnreadablePage : public HungPictureRead, public ::testing::WithParamInterface<UnreadablePageCase> {
protected:
    std::string heldFile() const override { return "page-2.png"; }

    // Runs the executor until `holds` does, the share's answers landing in real time meanwhile.
    bool turnUntil(const std::function<bool()>& holds) {
        for (int turn = 0; turn < 6000; ++turn) {
            time.runUntilIdle();
            if (holds()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string detail() const {
        const auto& running = engine->state().running;
        return running.empty() ? std::string() : running.back().detail;
    }
    std::optional<UUID> slideLayer() const {
        for (const auto& placed : engine->stack().allEntries()) {
            if (placed.kind == LayerKind::slides) {
                return placed.entry.layerID;
            }
        }
        return std::nullopt;
    }
};

INSTANTIATE_TEST_SUITE_P(
    Shares, UnreadablePage,
    ::testing::Values(UnreadablePageCase{"Held", 0, "waiting for slide 2"},
                      UnreadablePageCase{"Refused", EIO, "slide 2 couldn't be read: Input/output error"}),
    [](const ::testing::TestParamInfo<UnreadablePageCase>& info) { return std::string(info.param.name); });

TEST_P(UnreadablePage, TheCounterStaysOnTheSlideShownAndSaysWhyTheNextIsntUp) {
    const auto& row = GetParam();
    if (row.refusal != 0) {
        mount->refuse(row.refusal);
    }
    time.setWaitsForOutsideWork(false);
    engine = openServed(time);
    perform(EngineCommand::fire(id(2)));
    ASSERT_TRUE(turnUntil([&] { return engine->state().activeSlide == 0; }))
        << "the first page never went up";
    EXPECT_EQ(detail(), "Slide 1 of 2");
    const auto shown = slideLayer();
    ASSERT_TRUE(shown);

    // Pressed twice: the second press finds the last slide asked already.
    perform(EngineCommand::nextSlide());
    perform(EngineCommand::nextSlide());
    ASSERT_TRUE(turnUntil([&] { return detail() == "Slide 1 of 2 · " + row.aside; })) << detail();
    const auto state = engine->state();
    EXPECT_EQ(state.activeSlide, 0) << "the slide asked for was counted before it reached the program";
    EXPECT_EQ(state.confidence.slideNumber, 1) << "the stage screen is on a slide the audience doesn't see";
    EXPECT_EQ(state.confidence.notes, "Note 1");
    EXPECT_EQ(slideLayer(), shown) << "the picture changed though its page never came";
    EXPECT_FALSE(state.running.back().isOpening);

    // Once the share answers, the slide goes up (the refused one at the next press) and counts.
    // Reads ahead the share refused before it answered again land first.
    mount->release();
    time.setWaitsForOutsideWork(true);
    time.runUntilIdle();
    if (row.refusal != 0) {
        perform(EngineCommand::nextSlide());
    }
    EXPECT_TRUE(turnUntil([&] { return engine->state().activeSlide == 1; })) << detail();
    EXPECT_EQ(detail(), "Slide 2 of 2");
    EXPECT_NE(slideLayer(), shown);
}

// A deck whose opening page is still being read has played nothing: its row says it waits for
// that slide, never "Slide 1 of 0", and it is opening, not running; once the read has been silent
// for the limit it didn't play, as the history says.
class HungOpeningPage : public HungPictureRead {
protected:
    std::string heldFile() const override { return "page-1.png"; }
};

TEST_F(HungOpeningPage, TheDeckWaitingForItsOpeningSlideSaysSoAndIsntRunning) {
    time.setWaitsForOutsideWork(false);
    engine = openServed(time);
    time.runUntilIdle();
    perform(EngineCommand::fire(id(2)));
    ASSERT_EQ(engine->state().running.size(), 1u);
    const auto row = engine->state().running.front();
    EXPECT_TRUE(row.isOpening);
    EXPECT_FALSE(row.isOnScreen);
    EXPECT_EQ(row.detail, "Waiting for the opening slide");
    EXPECT_EQ(engine->state().activeSlide, std::nullopt);
    EXPECT_EQ(engine->state().confidence.slideNumber, std::nullopt);

    // The page's open and lookups move its work; only once its read hangs is the file silent.
    ASSERT_EQ(mount->waitForWaitingReads(1), 1);
    time.advance(QRVNLiveEngine::LiveEngine::openingLimit + QRVNLiveEngine::LiveEngine::openingLook);
    time.runUntilIdle();
    EXPECT_TRUE(engine->state().running.empty());
    EXPECT_THAT(texts(), ::testing::Contains(std::string("Deck didn't play — ") +
                                             QRVNLiveEngine::LiveEngine::fileDidNotAnswerReason));
}

// Sound and video cues whose file's lookups and opens hang: GO fires the cue, which stays opening
// until its file is found, while the operator goes on with everything else.
struct HungMediaCase {
    std::string name;
    CueKind kind;
    std::vector<MediaItem> items; // the first is the file whose calls hang
    bool preparesAhead = false;
    bool opensWithFile = true; // the run is opening until the file is found (a backdrop is not)
    // The history's lines once the file has not answered within the engine's opening limit.
    std::vector<std::string> atTheLimit = {std::string("Held didn't play — ") +
                                           QRVNLiveEngine::LiveEngine::fileDidNotAnswerReason};
};

void PrintTo(const HungMediaCase& row, std::ostream* out) { *out << row.name; }

class HungMediaLookup : public HungPictureRead, public ::testing::WithParamInterface<HungMediaCase> {
protected:
    void SetUp() override {
        const HungMediaCase& row = GetParam();
        std::vector<MediaItem> library = row.items;
        library.push_back(file(2, MediaKind::audio, "Elsewhere/other.wav", "Other"));
        start(show({cue(1, "Held", row.kind), cue(2, "Other", MusicFixture::sound(2, 1, QRVNLiveModel::SoundRole::effect))},
                   library));
        // In a folder of its own: a lookup that hangs holds its folder's other lookups.
        for (const MediaItem& item : library) {
            if (item.kind == MediaKind::audio || item.kind == MediaKind::video) {
                writeFile(item.fileName);
            }
        }
        engine.reset();
        media->ahead = row.preparesAhead;
        mount = std::make_unique<BlockingMount>(folder / "share", folder / "mounted",
                                                std::filesystem::path(row.items.front().fileName).filename().string(), heldCalls());
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        served = QRVNLiveModel::ShowPackage(folder / "mounted" / "Test.quorvane");
    }
    unsigned heldCalls() const override { return BlockingMount::reads | BlockingMount::lookups | BlockingMount::opens; }

    // Runs the engine's turns until `done` holds; answers from files on their own threads come
    // in as they come (a generous guard, never a measure).
    bool turnUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            time.runUntilIdle();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool plays(const std::string& name) const {
        const auto run = runOf(name);
        return run && !run->opening && (run->audio || run->video);
    }
    bool isOpening(const std::string& name) const {
        for (const auto& row : engine->state().running) {
            if (row.name == name) {
                return row.isOpening;
            }
        }
        return false;
    }
    bool anyFailure() const {
        return std::ranges::any_of(texts(), [](const std::string& text) { return text.find("didn't play") != std::string::npos; });
    }
};

TEST_P(HungMediaLookup, GoTheStateAnotherCueAndCloseAnswerWhileTheFileLookupHangs) {
    time.setWaitsForOutsideWork(false);
    ReadWatchdog watchdog(*mount, watchdogLimit);
    engine = openServed(time);
    time.runUntilIdle();
    perform(EngineCommand::go());
    EXPECT_EQ(runningNames(), std::vector<std::string>{"Held"}) << "GO fired the cue; it plays once its file is found";
    EXPECT_TRUE(isOpening("Held") || !GetParam().opensWithFile);

    perform(EngineCommand::fire(id(2)));
    EXPECT_TRUE(turnUntil([&] { return plays("Other"); })) << "another cue's sound plays meanwhile: " << testing::PrintToString(runningNames()) << testing::PrintToString(texts());
    EXPECT_FALSE(watchdog.stop()) << "GO, the state or another cue waited for a hung lookup";
    EXPECT_TRUE(isOpening("Held") || !GetParam().opensWithFile);
    EXPECT_TRUE(turnUntil([&] { return mount->waitingReads() >= 1; })) << "the file is looked up off the main thread";
    EXPECT_EQ(mount->waitingReads(), 1) << "once, and that hangs";
    EXPECT_FALSE(anyFailure());

    // Once the share answers, the cue plays.
    mount->release();
    time.setWaitsForOutsideWork(true);
    EXPECT_TRUE(turnUntil([&] { return plays("Held"); }));
    EXPECT_FALSE(anyFailure()) << testing::PrintToString(texts());
}

TEST_P(HungMediaLookup, GoAgainAndAgainThenCloseLeavesOneLookupBehind) {
    time.setWaitsForOutsideWork(false);
    ReadWatchdog watchdog(*mount, watchdogLimit);
    engine = openServed(time);
    perform(EngineCommand::go());
    ASSERT_TRUE(turnUntil([&] { return mount->waitingReads() >= 1; }));
    const std::size_t threadsAfterFirst = QRVNSupport::FileWork::threads();
    for (int open = 0; open < 10; ++open) {
        if (const auto held = runOf("Held")) {
            perform(EngineCommand::stop(held->id));
        }
        perform(EngineCommand::fire(id(1)));
        engine.reset();
        engine = openServed(time);
        perform(EngineCommand::go());
    }
    engine.reset();
    EXPECT_FALSE(watchdog.stop()) << "GO, stop or closing the show waited for a hung lookup";
    EXPECT_EQ(mount->waitingReads(), 1) << "every GO of the file joins the lookup in flight";
    // (The other file's lookups end on their own.)
    EXPECT_TRUE(turnUntil([&] { return QRVNSupport::FileWork::threads() <= threadsAfterFirst; }))
        << "no thread is left behind per GO";
    mount->release();
}

// A file that never answers holds its cue only the engine's opening limit, never as opening for the
// whole run: then the cue fails as any cue that can't play does, with its history line, and is no
// longer listed as running.
TEST_P(HungMediaLookup, AFileThatNeverAnswersFailsItsCueAtTheOpeningLimit) {
    if (!GetParam().opensWithFile) {
        GTEST_SKIP() << "the cue plays without its file";
    }
    time.setWaitsForOutsideWork(false);
    ReadWatchdog watchdog(*mount, watchdogLimit);
    engine = openServed(time);
    time.runUntilIdle();
    perform(EngineCommand::go());
    perform(EngineCommand::fire(id(2)));
    ASSERT_TRUE(turnUntil([&] { return plays("Other") && mount->waitingReads() >= 1; }));
    time.advance(QRVNLiveEngine::LiveEngine::openingLimit - 0.5);
    EXPECT_TRUE(isOpening("Held")) << "still within the limit";
    EXPECT_FALSE(anyFailure());

    time.advance(1);
    EXPECT_EQ(runningNames(), std::vector<std::string>{"Other"}) << "the cue whose file never answered ended";
    const std::vector<std::string> lines = texts();
    for (const std::string& line : GetParam().atTheLimit) {
        EXPECT_THAT(lines, ::testing::Contains(line));
    }
    EXPECT_TRUE(plays("Other")) << "the other cue plays on";
    EXPECT_FALSE(watchdog.stop()) << "the limit waited for the hung file";

    // An answer that comes after the limit changes nothing.
    const std::size_t entries = texts().size();
    mount->release();
    time.setWaitsForOutsideWork(true);
    for (int turn = 0; turn < 50; ++turn) {
        time.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(runningNames(), std::vector<std::string>{"Other"});
    EXPECT_EQ(texts().size(), entries) << testing::PrintToString(texts());
}

const MediaItem heldVideo = file(1, MediaKind::video, "Video/clip.mp4", "Clip");
const MediaItem heldSound = MusicFixture::audioFile(1, "clip");

INSTANTIATE_TEST_SUITE_P(
    Cues, HungMediaLookup,
    ::testing::Values(HungMediaCase{"Video", MusicFixture::video(1), {heldVideo}},
                      HungMediaCase{"Sound", MusicFixture::sound(1), {heldSound}},
                      HungMediaCase{"PreparedVideo", MusicFixture::video(1), {heldVideo}, true},
                      HungMediaCase{"PreparedSound", MusicFixture::sound(1), {heldSound}, true},
                      HungMediaCase{"Playlist",
                                    MusicFixture::playlist({1}),
                                    {heldSound},
                                    false,
                                    true,
                                    {"Held: clip can't play — skipped", "Held didn't play — none of its songs can play"}},
                      HungMediaCase{"VideoBackdrop", slides(60),
                                    {heldVideo, deck(60, "Talk", 2, QRVNLiveModel::CountdownBackdrop::media(id(1)))},
                                    false, false}),
    [](const ::testing::TestParamInfo<HungMediaCase>& info) { return info.param.name; });

// Past its share's cap on file threads (here, the one the hung file holds) another cue's file on
// that share is answered at once as not looked at, never as missing, and plays once a thread
// comes back.
class HungFileThreadCap : public HungMediaLookup {};

TEST_P(HungFileThreadCap, AnotherCueFailsAsNotLookedAtAndPlaysOnceAThreadComesBack) {
    ASSERT_TRUE(turnUntil([] { return QRVNSupport::FileWork::threads() == 0; })) << "threads of the tests before";
    struct CapBack {
        ~CapBack() {
            QRVNSupport::FileWork::setThreadCap(QRVNSupport::FileWork::defaultThreadCap);
            QRVNSupport::FileWork::setSilenceLimitForTesting(QRVNSupport::Duration::max());
        }
    } capBack;
    // The held file counts as stopped at once, rather than after the silence limit.
    QRVNSupport::FileWork::setSilenceLimitForTesting(QRVNSupport::Duration::zero());
    media->opensOnFileThreads = true;
    time.setWaitsForOutsideWork(false);
    ReadWatchdog watchdog(*mount, watchdogLimit);
    engine = openServed(time);
    perform(EngineCommand::go());
    ASSERT_TRUE(turnUntil([&] { return mount->waitingReads() >= 1; }));
    ASSERT_TRUE(turnUntil([] { return QRVNSupport::FileWork::threads() == 1; }));
    QRVNSupport::FileWork::setThreadCap(1);

    perform(EngineCommand::fire(id(2)));
    const std::string notLookedAt =
        "Other didn't play — " + QRVNSupport::FileRefusal::stoppedDisk((folder / "mounted").string()).reason();
    EXPECT_TRUE(turnUntil([&] { return std::ranges::count(texts(), notLookedAt) == 1; })) << testing::PrintToString(texts());
    const auto said = texts();
    EXPECT_TRUE(std::ranges::none_of(said, [](const std::string& text) { return text.find("missing") != std::string::npos; }))
        << "a file never looked at isn't called missing: " << testing::PrintToString(said);
    EXPECT_FALSE(watchdog.stop()) << "the capped cue waited for the hung file";
    EXPECT_EQ(mount->waitingReads(), 1);
    EXPECT_EQ(QRVNSupport::FileWork::threads(), 1u) << "no thread past the cap";

    // Once the share answers, the hung file's thread comes back, and the other cue plays.
    mount->release();
    time.setWaitsForOutsideWork(true);
    EXPECT_TRUE(turnUntil([&] { return plays("Held"); }));
    ASSERT_TRUE(turnUntil([] { return QRVNSupport::FileWork::threads() == 0; }));
    perform(EngineCommand::fire(id(2)));
    EXPECT_TRUE(turnUntil([&] { return plays("Other"); })) << testing::PrintToString(texts());
}

INSTANTIATE_TEST_SUITE_P(Cues, HungFileThreadCap,
                         ::testing::Values(HungMediaCase{"Video", MusicFixture::video(1), {heldVideo}},
                                           HungMediaCase{"Sound", MusicFixture::sound(1), {heldSound}}),
                         [](const ::testing::TestParamInfo<HungMediaCase>& info) { return info.param.name; });

// With no file thread to be had, each kind of cue that reads a file answers at once that its file
// wasn't looked at (it may be fine) and why, never that it is missing or can't play, and plays
// once threads can be had again.
struct CapCase {
    std::string name;
    CueKind kind;
    std::vector<MediaItem> items;
    // What the history says of the cue, around the reason its file wasn't looked at.
    std::string before;
    std::string after;
    std::string said(const QRVNSupport::FileRefusal& why) const { return before + why.reason() + after; }
};

void PrintTo(const CapCase& row, std::ostream* out) { *out << row.name; }

class FileThreadCap : public Engine, public ::testing::WithParamInterface<CapCase> {
protected:
    void TearDown() override {
        QRVNSupport::FileWork::setThreadCap(QRVNSupport::FileWork::defaultThreadCap);
        QRVNSupport::FileWork::setSilenceLimitForTesting(QRVNSupport::Duration::max());
    }
};

TEST_P(FileThreadCap, ACueWhoseFileHasNoThreadSaysSoAtOnceAndPlaysOnceThreadsComeBack) {
    const CapCase& row = GetParam();
    media->opensOnFileThreads = true;
    QRVNSupport::FileWork::setThreadCap(0);
    start(show({section(1, {cue(1, "Cue", row.kind)})}, row.items));
    time.runUntilIdle();
    perform(EngineCommand::fire(id(1)));
    const auto said = texts();
    // No thread at all may be had on the package's disk: that disk is named.
    const auto why = QRVNSupport::FileRefusal::stoppedDisk(QRVNSupport::fileDisk(package->mediaFolder()).mountPoint);
    EXPECT_EQ(std::ranges::count(said, row.said(why)), 1) << testing::PrintToString(said);
    for (const std::string& text : said) {
        EXPECT_EQ(text.find("missing"), std::string::npos) << text;
        EXPECT_EQ(text.find("can't play"), std::string::npos) << text;
    }
    EXPECT_EQ(QRVNSupport::FileWork::threads(), 0u);

    QRVNSupport::FileWork::setThreadCap(QRVNSupport::FileWork::defaultThreadCap);
    const std::size_t before = texts().size();
    perform(EngineCommand::fire(id(1)));
    for (const std::string& text : textsSince(before)) {
        EXPECT_EQ(text.find("didn't play"), std::string::npos) << text;
        EXPECT_EQ(text.find("skipped"), std::string::npos) << text;
    }
    const auto run = runOf("Cue");
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->opening);
}

// Every thread a dead share may have is stuck there, its files spelled by its mount point or
// through a local folder linked to it: each kind of cue of a show on the local disk still plays,
// as nothing of that share holds it, and the share is named however its show was reached.
TEST_P(FileThreadCap, ACueOnTheLocalDiskPlaysWhileADeadSharesFilesHoldEveryThreadOfThatShare) {
    const CapCase& row = GetParam();
    QRVNTestSupport::TemporaryFolder elsewhere;
    // Each in a folder of its own: a lookup that hangs holds its folder's other lookups.
    for (int i = 0; i < 4; ++i) {
        std::filesystem::create_directories(elsewhere / "share" / std::to_string(i));
        std::ofstream(elsewhere / "share" / std::to_string(i) / "clip.dead") << "dead";
    }
    BlockingMount dead(elsewhere / "share", elsewhere / "mounted", ".dead",
                       BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads);
    if (!dead.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << dead.unavailable();
    }
    ReadWatchdog watchdog(dead, watchdogLimit);
    std::filesystem::create_symlink("mounted", elsewhere / "Shows");
    QRVNSupport::FileWork::setThreadCap(3);
    auto refusedOn = std::make_shared<std::string>();
    const auto lookAt = [&](int i) {
        const auto file = elsewhere / (i % 2 == 0 ? "mounted" : "Shows") / std::to_string(i) / "clip.dead";
        QRVNSupport::FileWork::post(file.string(), [file, refusedOn](bool onFileThread) {
            if (onFileThread) {
                ::close(QRVNSupport::openRegularFile(file));
            } else {
                *refusedOn = QRVNSupport::FileWork::refusal().disk;
            }
        });
    };
    for (int i = 0; i < 3; ++i) {
        lookAt(i);
    }
    ASSERT_GE(dead.waitForWaitingReads(3), 3) << "the share's files are stuck";

    media->opensOnFileThreads = true;
    start(show({section(1, {cue(1, "Cue", row.kind)})}, row.items));
    time.runUntilIdle();
    perform(EngineCommand::fire(id(1)));
    for (const std::string& text : texts()) {
        EXPECT_EQ(text.find("didn't play"), std::string::npos) << text;
        EXPECT_EQ(text.find("skipped"), std::string::npos) << text;
    }
    const auto run = runOf("Cue");
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->opening);

    // The share's own next file is not waited for once its files have stopped answering (held,
    // at once rather than after the silence limit), and the share is named.
    QRVNSupport::FileWork::setSilenceLimitForTesting(QRVNSupport::Duration::zero());
    lookAt(3);
    EXPECT_EQ(*refusedOn, (elsewhere / "mounted").string());

    // The same cue of the same show kept on that share is answered at once too, and what the
    // operator reads names the share, not merely "a disk or share".
    std::filesystem::copy(package->url, elsewhere / "share" / "Test.quorvane", std::filesystem::copy_options::recursive);
    const QRVNLiveModel::ShowPackage onShare(elsewhere / "Shows" / "Test.quorvane");
    engine = std::make_unique<QRVNLiveEngine::LiveEngine>(
        show({section(1, {cue(1, "Cue", row.kind)})}, row.items), onShare, outputs, false,
        QRVNLiveEngine::LiveEngineServices{time, time.wallClock(), *engineCalendar, media, stream, network});
    time.runUntilIdle();
    perform(EngineCommand::fire(id(1)));
    const auto said = texts();
    EXPECT_EQ(std::ranges::count(said, row.said(QRVNSupport::FileRefusal::stoppedDisk((elsewhere / "mounted").string()))), 1)
        << testing::PrintToString(said);
    EXPECT_EQ(dead.waitingReads(), 3) << "nothing more was looked at on the share";
    EXPECT_FALSE(watchdog.stop());
    dead.release();
}

// Where the system gives no thread at all, each kind of cue says it has run out of threads, never
// that its file's disk or share stopped answering (which sends the operator to the wrong place),
// nor that the file is missing or can't play.
TEST_P(FileThreadCap, ACueForWhoseFileNoThreadCanBeMadeSaysTheSystemHasRunOutOfThreads) {
    const CapCase& row = GetParam();
    media->opensOnFileThreads = true;
    const auto theShow = show({section(1, {cue(1, "Cue", row.kind)})}, row.items);
    start(theShow);
    // Written here; the engine is made in the child, which starts no thread (an engine made here
    // reads its Next cue's pictures ahead on threads the child wouldn't have).
    engine.reset();
    ASSERT_TRUE(QRVNLiveEngineTests::waitFor([] {
        return QRVNSupport::FileWork::threads() == 0 && QRVNShowStage::PictureReads::inFlight() == 0 &&
               threadCount() <= threadsOfItsOwn;
    }, 60)) << "threads of this test's own before the fork: " << threadCount();
    const auto child = QRVNTestSupport::runWithoutThreads([&](const std::function<bool()>&) {
        engine = std::make_unique<QRVNLiveEngine::LiveEngine>(
            theShow, *package, outputs, false,
            QRVNLiveEngine::LiveEngineServices{time, time.wallClock(), *engineCalendar, media, stream, network});
        time.runUntilIdle();
        perform(EngineCommand::fire(id(1)));
        const auto said = texts();
        int code = 0;
        if (std::ranges::count(said, row.said(QRVNSupport::FileRefusal::noThread())) != 1) {
            code |= 1;
        }
        for (const std::string& text : said) {
            if (text.find("stopped answering") != std::string::npos || text.find("looked at") != std::string::npos) {
                code |= 2;
            }
            if (text.find("missing") != std::string::npos || text.find("can't play") != std::string::npos) {
                code |= 4;
            }
        }
        return code;
    });
    ASSERT_TRUE(child.signal.empty()) << "the child ended by a signal (it waited for a thread): " << child.signal;
    if (!child.skipped.empty()) {
        GTEST_SKIP() << child.skipped;
    }
    EXPECT_EQ(child.code, 0) << "1: not said to be out of threads (\"" << row.said(QRVNSupport::FileRefusal::noThread())
                             << "\"), 2: said its disk or share stopped answering, 4: said missing or can't play";
}

INSTANTIATE_TEST_SUITE_P(
    Cues, FileThreadCap,
    ::testing::Values(CapCase{"Sound", MusicFixture::sound(1), {heldSound}, "Cue didn't play — ", ""},
                      CapCase{"Video", MusicFixture::video(1), {heldVideo}, "Cue didn't play — ", ""},
                      CapCase{"Image", image(70), {file(70, MediaKind::image, "Images/still.png")}, "Cue didn't play — ", ""},
                      CapCase{"Slides", slides(60), {deck(60, "Talk", 2)}, "Cue didn't play — ", ""},
                      CapCase{"Playlist", MusicFixture::playlist({1}), {heldSound}, "Cue: clip — ", " — skipped"}),
    [](const ::testing::TestParamInfo<CapCase>& info) { return info.param.name; });

// One GO starts more sounds than a share may have file threads, on a share that answers every
// lookup, open and read in half a second: each waits its turn behind the others and none is
// refused as if its share had stopped answering.
class SlowShareSounds : public HungPictureRead {
protected:
    static constexpr int count = 7;
    void SetUp() override {
        std::vector<Cue> cues;
        std::vector<MediaItem> library;
        for (int i = 1; i <= count; ++i) {
            cues.push_back(cue(i, "Sound " + std::to_string(i), MusicFixture::sound(i, 1, QRVNLiveModel::SoundRole::effect),
                               i == 1 ? Follow::manual : Follow::withPrevious));
            library.push_back(MusicFixture::audioFile(i, "sound-" + std::to_string(i)));
        }
        start(show(std::move(cues), library));
        for (const MediaItem& item : library) {
            writeFile(item.fileName);
        }
        engine.reset();
        mount = std::make_unique<BlockingMount>(folder / "share", folder / "mounted", ".wav", heldCalls());
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        served = QRVNLiveModel::ShowPackage(folder / "mounted" / "Test.quorvane");
    }
    void TearDown() override {
        HungPictureRead::TearDown();
        QRVNSupport::FileWork::setThreadCap(QRVNSupport::FileWork::defaultThreadCap);
    }
    unsigned heldCalls() const override { return BlockingMount::reads | BlockingMount::lookups | BlockingMount::opens; }
};

TEST_F(SlowShareSounds, OneGoStartsMoreSoundsThanTheCapAndNoneIsRefused) {
    using namespace std::chrono_literals;
    mount->slow(500ms);
    media->opensOnFileThreads = true;
    QRVNSupport::FileWork::setThreadCap(3);
    time.setWaitsForOutsideWork(false);
    engine = openServed(time);
    perform(EngineCommand::go());
    ASSERT_EQ(runningNames().size(), std::size_t(count)) << "GO fired every sound; each plays once its file is open";
    const auto allPlay = [&] {
        const auto runs = engine->activeRuns();
        return runs.size() == std::size_t(count) &&
               std::ranges::all_of(runs, [](const auto& run) { return !run->opening && run->audio; });
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!allPlay() && runningNames().size() == std::size_t(count) && std::chrono::steady_clock::now() < deadline) {
        time.runUntilIdle();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(allPlay()) << testing::PrintToString(texts());
    for (const std::string& text : texts()) {
        EXPECT_EQ(text.find("didn't play"), std::string::npos) << text;
    }
}

// A crossfaded sound loop opens a fresh copy of its file at every loop point; here the share stops
// answering once the first copy is open.
class HungLoopCopy : public HungMediaLookup {};

TEST_P(HungLoopCopy, TheLoopGoesRoundByItselfWhileItsNextCopyHangsAndCrossesOverOnceItOpens) {
    media->soundSeconds["loop.wav"] = 10; // a 2 s crossfade from 8 s on
    media->opensOnFileThreads = true;
    mount->release();
    engine = openServed(time);
    perform(EngineCommand::go());
    ASSERT_TRUE(turnUntil([&] { return plays("Held"); }));
    const auto first = std::dynamic_pointer_cast<EngineStandIns::ClockSound>(runOf("Held")->audio->player);
    ASSERT_NE(first, nullptr);

    mount->hold();
    time.setWaitsForOutsideWork(false);
    ReadWatchdog watchdog(*mount, watchdogLimit);
    time.advance(9);
    EXPECT_TRUE(turnUntil([&] { return mount->waitingReads() >= 1; })) << "the next copy is looked for off the main thread";
    perform(EngineCommand::fire(id(2)));
    EXPECT_TRUE(turnUntil([&] { return plays("Other"); })) << "another cue plays meanwhile";
    time.advance(12); // two more loop points and out points go by
    const auto held = runOf("Held");
    ASSERT_NE(held, nullptr) << "the loop plays on past its out point";
    EXPECT_EQ(held->audio->player, first);
    EXPECT_TRUE(first->isPlaying());
    EXPECT_LT(first->numberOfLoops(), 0) << "it goes round by itself meanwhile, as an uncrossfaded loop does";
    EXPECT_FALSE(watchdog.stop()) << "the loop point or another cue waited for the hung file";
    EXPECT_EQ(mount->waitingReads(), 1) << "the copy is asked for once, however many loop points go by";
    EXPECT_FALSE(anyFailure()) << testing::PrintToString(texts());

    // Once the share answers, the copy opens and crosses over at the next loop point.
    mount->release();
    time.setWaitsForOutsideWork(true);
    const auto crossedFrom = [&](const std::shared_ptr<QRVNLiveEngine::SoundPlayer>& from) {
        const auto run = runOf("Held");
        return run && run->audio && run->audio->player != from;
    };
    for (int step = 0; step < 300 && !crossedFrom(first); ++step) {
        time.advance(0.1);
    }
    ASSERT_TRUE(crossedFrom(first)) << "after the share answers, the loop goes on with a fresh copy";
    const auto second = runOf("Held")->audio->player;
    EXPECT_NEAR(first->currentTime(), 8, 0.15) << "the copy crossed over at a loop point";
    EXPECT_NEAR(second->currentTime(), 0, 0.15);
    EXPECT_EQ(first->fades.back(), (std::pair<double, double>(0, 2.0)));
    time.advance(8.1);
    EXPECT_TRUE(crossedFrom(second)) << "and the copy after it crosses over on time";
    EXPECT_FALSE(anyFailure()) << testing::PrintToString(texts());
}

namespace {
CueKind crossfadedLoop(int item) {
    QRVNLiveModel::AudioCue audio(id(item), 0, std::nullopt, 0, 0, 1, true, QRVNLiveModel::AudioBus::house,
                                  QRVNLiveModel::SoundRole::effect);
    audio.crossfadesLoop = true;
    return CueKind::audio(audio);
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Loops, HungLoopCopy,
                         ::testing::Values(HungMediaCase{"CrossfadedSound", crossfadedLoop(1),
                                                         {MusicFixture::audioFile(1, "loop")}}),
                         [](const ::testing::TestParamInfo<HungMediaCase>& info) { return info.param.name; });
