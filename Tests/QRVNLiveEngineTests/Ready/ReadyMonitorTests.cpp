// The ready monitor over a stand-in computer and a real package: what makes it work the list out
// again, and what doesn't.

#include "ReadyFixtures.hpp"

#include "QRVNLiveEngine/Ready/ReadyMonitor.hpp"
#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace ReadyFixtures;
using QRVNLiveEngine::ReadyMonitor;
namespace fs = std::filesystem;

// Counts a monitor's change notices.
struct Notices {
    explicit Notices(ReadyMonitor& monitor) {
        // The connection captures this, so a Notices must stay where it was built while the
        // monitor can still signal. Only changes after its construction are counted, which is why
        // tests make it once the first list has settled.
        QObject::connect(&monitor, &ReadyMonitor::changed, &monitor, [this] { ++count; });
    }
    int count = 0;
};

bool lists(const std::vector<ReadyItem>& items, const std::string& title) {
    return std::any_of(items.begin(), items.end(), [&](const ReadyItem& item) { return item.title == title; });
}

CueKind spotify(std::string reference) {
    return CueKind::spotifyTrack(StreamTrackCue(std::move(reference), "Song", "Band", 0, 0, std::nullopt, 0, 100));
}

// Each test starts from a settled list for one local file and one Spotify track, with one
// evaluation and two app questions already spent. Members are public because the case functions
// below reach them through a plain ReadyMonitorTest reference.
class ReadyMonitorTest : public ::testing::Test {
public:
    // Also called again inside a test to start over: it rebuilds the show, package, computer and
    // monitor, while folder, time and queue carry on. The counter gives each package its own name,
    // so a second call makes Evening 2.quorvane beside Evening 1.quorvane.
    void SetUp() override {
        library = {file(1, MediaKind::audio, "Audio/intro.wav", "Intro")};
        theShow = show({cue(10, "Walk-in", sound(1)), cue(11, "Song", spotify("spotify:track:4uLU6hMCjMI75M1A2tKUQC"))},
                       library);
        package = ShowPackage::create(folder / ("Evening " + std::to_string(++packages) + ".quorvane"), *theShow);
        // The folder has to exist first, since opening an ofstream doesn't create directories and
        // the write would fail silently.
        fs::create_directories(package->mediaFolder() / "Audio");
        std::ofstream(package->mediaFolder() / "Audio/intro.wav") << "RIFF";
        machine = std::make_shared<StubMachine>();
        // Installed and running both start true, so an "Open Spotify" row can only come from a
        // later change.
        machine->installed[StreamApp::spotify] = true;
        machine->running[StreamApp::spotify] = true;
        monitor = std::make_unique<ReadyMonitor>(time, machine, queue);
        monitor->follow(*theShow, *package, {});
        settle();
    }

    // Lets the worker answer and the answer land.
    void settle() {
        // The order matters: the worker has to finish before the virtual clock runs what it handed
        // back. The other way round, the answer could still be waiting when the test looks at the
        // list.
        queue->drain();
        time.runUntilIdle();
    }

    QRVNTestSupport::TemporaryFolder folder;
    QRVNSupport::VirtualTime time;
    std::shared_ptr<StubMachine> machine = std::make_shared<StubMachine>();
    std::shared_ptr<QRVNSupport::SerialQueue> queue = std::make_shared<QRVNSupport::SerialQueue>("ready-test");
    std::vector<MediaItem> library;
    std::optional<Show> theShow;
    std::optional<ShowPackage> package;
    // Declared after the folder, clock, computer and queue, so it is destroyed before them and
    // doesn't outlive what it was built over.
    std::unique_ptr<ReadyMonitor> monitor;
    int packages = 0;
};

TEST_F(ReadyMonitorTest, APublishThatChangesNothingItReadsWorksNothingOut) {
    ASSERT_TRUE(monitor->isCurrent());
    ASSERT_EQ(monitor->evaluations(), 1u);
    ASSERT_TRUE(lists(monitor->lastItems(), "1 local files in the show"));
    Notices changed(*monitor);
    for (int publish = 0; publish < 50; ++publish) {
        // The engine hands over its own copies: equal values sharing storage.
        const Show copy = *theShow;
        monitor->follow(copy, ShowPackage(package->url), {});
        EXPECT_TRUE(monitor->isCurrent());
    }
    settle();
    EXPECT_EQ(monitor->evaluations(), 1u) << "an unchanged publish worked the list out";
    // One installed question and one running question, both asked during SetUp; fifty publishes
    // add none.
    EXPECT_EQ(machine->appAsks, 2) << "Spotify's desktop entry and bus name are read once";
    EXPECT_EQ(changed.count, 0);
    // Asking for items() while the list is current must hand back the last list. The evaluation
    // count is checked again on the next line because this call could have raised it.
    EXPECT_EQ(monitor->items(), monitor->lastItems());
    EXPECT_EQ(monitor->evaluations(), 1u);
}

TEST_F(ReadyMonitorTest, EachChangeOfWhatItReadsGivesANewList) {
    struct Case {
        std::string name;
        std::function<void(ReadyMonitorTest&)> change;
        std::string title; // a row the new list holds
        // A change of what is followed, needing no look at the computer (nor at the show's files,
        // which only the worker looks at: they may lie on a share that stopped answering).
        bool shownBeforeTheAnswer;
    };
    const std::vector<Case> cases{
        {"a library item whose file is not in the package",
         [](ReadyMonitorTest& t) {
             auto edited = *t.theShow;
             edited.library.push_back(file(2, MediaKind::video, "Video/gone.mov", "Opener"));
             t.theShow = edited;
             t.monitor->follow(*t.theShow, *t.package, {});
         },
         "Missing: Opener", false},
        {"an output that stopped showing",
         [](ReadyMonitorTest& t) {
             OutputHealth health;
             health.name = "Left screen";
             health.isConnected = false;
             t.monitor->follow(*t.theShow, *t.package, {health});
         },
         "Left screen isn't showing", true},
        {"Spotify quit, read again when the operator checks",
         [](ReadyMonitorTest& t) {
             t.machine->running[StreamApp::spotify] = false;
             t.monitor->recheck();
         },
         "Open Spotify", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case before it: the added library item, the output's health and Spotify's
        // state all go back to the start, so each case is measured against a clean list.
        SetUp();
        Notices changed(*monitor);
        const auto before = monitor->evaluations();
        c.change(*this);
        // Asked before settle(), so the worker's answer hasn't landed. Output health arrives with
        // follow() and shows at once, while the missing file and Spotify's state must not appear
        // yet.
        EXPECT_EQ(lists(monitor->items(), c.title), c.shownBeforeTheAnswer)
            << "the list asked for before the answer is not current, or read the computer on this thread";
        settle();
        EXPECT_TRUE(monitor->isCurrent());
        EXPECT_TRUE(lists(monitor->lastItems(), c.title));
        EXPECT_EQ(changed.count, 1);
        // Leaves room for one evaluation for the early items() call and one for the worker's
        // answer, though the operator is to get a single change notice.
        EXPECT_LE(monitor->evaluations(), before + 2);
    }
}

TEST_F(ReadyMonitorTest, KnownFactsAreKeptUntilANoticeSaysTheyChanged) {
    // Changed behind the monitor's back: with no recheck() the list has to go on treating Spotify
    // as running.
    machine->running[StreamApp::spotify] = false;
    OutputHealth health;
    health.name = "Feed";
    health.isConnected = true;
    for (int second = 0; second < 5; ++second) {
        health.detail = "frame " + std::to_string(second); // a feed's health moves every second
        monitor->follow(*theShow, *package, {health});
        settle();
    }
    // One evaluation from SetUp and one for each of the five differing health details. The list is
    // worked out again each time, but from the facts already known.
    EXPECT_EQ(monitor->evaluations(), 6u);
    EXPECT_EQ(machine->appAsks, 2) << "each evaluation asked the computer again";
    EXPECT_FALSE(lists(monitor->lastItems(), "Open Spotify")) << "a fact was read again without a notice";
    monitor->recheck();
    settle();
    // The recheck asks both questions about Spotify once more, taking the count from 2 to 4.
    EXPECT_EQ(machine->appAsks, 4);
    EXPECT_TRUE(lists(monitor->lastItems(), "Open Spotify"));
}

TEST_F(ReadyMonitorTest, AMediaFileRemovedFromThePackageIsNoticed) {
    ASSERT_FALSE(lists(monitor->lastItems(), "Missing: Intro"));
    Notices changed(*monitor);
    fs::remove(package->mediaFolder() / "Audio/intro.wav");
    // The folder's notice comes through the event loop; the worker answers after it.
    const QDeadlineTimer limit(10000);
    while (!lists(monitor->lastItems(), "Missing: Intro") && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        // The monitor lets a folder settle before looking, and that wait runs on virtual time.
        // Advancing it each turn lets the look happen without a real pause.
        time.advance(ReadyMonitor::folderSettleSeconds);
        settle();
    }
    EXPECT_TRUE(lists(monitor->lastItems(), "Missing: Intro"));
    EXPECT_EQ(changed.count, 1);
}

} // namespace

namespace {

TEST_F(ReadyMonitorTest, AFolderBeingFilledIsLookedAtOnceItSettlesAndOnlyItsFilesAreReadAgain) {
    auto edited = *theShow;
    edited.library.push_back(file(2, MediaKind::video, "Video/opener.mov", "Opener"));
    theShow = edited;
    // Made before the monitor follows the show, so the copied files arrive in a folder that is
    // already there.
    fs::create_directories(package->mediaFolder() / "Video");
    monitor->follow(*theShow, *package, {});
    settle();
    ASSERT_TRUE(lists(monitor->lastItems(), "Missing: Opener"));
    // One look from SetUp; following the edited show did not read the unchanged file again. The
    // last expectation relies on this starting count.
    ASSERT_EQ(machine->mediaAsksOf("Audio/intro.wav"), 1);
    const auto before = monitor->evaluations();

    // Twenty files copied in, the one the show names last.
    for (int n = 0; n < 20; ++n) {
        // Numbers 0 to 18 make other-0.mov to other-18.mov, and 19 makes opener.mov. The row can
        // therefore clear only after the whole batch has begun to arrive.
        std::ofstream(package->mediaFolder() / "Video" / (n < 19 ? "other-" + std::to_string(n) + ".mov" : "opener.mov"))
            << "bytes";
    }
    const QDeadlineTimer limit(10000);
    while (lists(monitor->lastItems(), "Missing: Opener") && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        time.advance(ReadyMonitor::folderSettleSeconds);
        settle();
    }
    EXPECT_FALSE(lists(monitor->lastItems(), "Missing: Opener"));
    // Twenty new files must cost fewer than five evaluations, which holds only if notices are
    // gathered while the folder settles.
    EXPECT_LT(monitor->evaluations() - before, 5u) << "each notice was looked at on its own";
    EXPECT_EQ(machine->mediaAsksOf("Audio/intro.wav"), 1) << "a file in another folder was read again";
}

} // namespace

namespace {

// The stand-in computer, whose look at one media path hangs until released (a share that
// stopped answering).
class HangingMachine final : public QRVNLiveEngine::ReadyMachine {
public:
    // The path is compared exactly with the one the check passes, so give it as the library item
    // names it, relative to the media folder.
    explicit HangingMachine(std::string held) : held_(std::move(held)) {}
    std::vector<DisplayInfo> displays() const override { return {}; }
    QList<QRVNLiveEngine::AudioDevice> audioOutputs() const override { return {}; }
    QRVNLiveEngine::NDIRuntimeStatus ndiStatus() const override { return {true, "6.0", "NDI is ready."}; }
    bool isInstalled(StreamApp) const override { return false; }
    bool isRunning(StreamApp) const override { return false; }
    MediaLook lookAtMediaFile(const ShowPackage& package, const std::string& path) const override {
        if (path == held_) {
            {
                // The lock ends before the wait below, so the test can call looks() or
                // waitUntilHanging() while this thread is stuck.
                std::lock_guard lock(state_->mutex);
                ++state_->looks;
                state_->hanging = true;
                state_->changed.notify_all();
            }
            // Waiting on a shared future lets several threads hang here together. Once it is
            // released, later looks pass straight through to the real look.
            released_.wait();
        }
        return ReadyMachine::lookAtMediaFile(package, path);
    }
    bool waitUntilHanging() const {
        std::unique_lock lock(state_->mutex);
        // The flag is not reset, so this also returns true when the hang began before the call. It
        // gives false if no look starts within sixty seconds.
        return state_->changed.wait_for(lock, std::chrono::seconds(60), [&] { return state_->hanging; });
    }
    void release() {
        // Setting a promise twice throws, and the tests release both in their body and through a
        // guard at the end. The exchange lets only the first call through.
        if (!releasedOnce_.exchange(true)) {
            unblock_.set_value();
        }
    }
    // How often the held path was looked at.
    int looks() const {
        std::lock_guard lock(state_->mutex);
        return state_->looks;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool hanging = false;
        int looks = 0;
    };
    std::string held_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::promise<void> unblock_;
    // Has to stay below unblock_, because members are initialised in declaration order and this
    // one takes its future from that promise.
    std::shared_future<void> released_ = unblock_.get_future().share();
    std::atomic<bool> releasedOnce_{false};
};

// A check stuck on one file is given up: the show's next change is checked on a fresh worker,
// and the stuck check's late answer never replaces the newer one.
TEST(ReadyMonitorStuckCheck, TheNextChangeIsCheckedWhileAnOlderCheckHangsAndItsLateAnswerIsDropped) {
    const auto limitBefore = QRVNSupport::SerialQueue::teardownLimit();
    // The limit is static and so shared by every queue. It is cut to 100 ms here so that tearing
    // down over a stuck worker stays short, and the old value is put back at the end.
    QRVNSupport::SerialQueue::setTeardownLimit(std::chrono::milliseconds(100));
    QRVNTestSupport::TemporaryFolder folder;
    QRVNSupport::VirtualTime time;
    auto machine = std::make_shared<HangingMachine>("Video/held.mov");
    // A shared_ptr runs its deleter even for a null pointer, so this releases the hanging look on
    // any way out of the test, including a failed ASSERT. It holds its own reference to the
    // computer, which keeps it alive until then.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [machine](void*) { machine->release(); });
    auto queue = std::make_shared<QRVNSupport::SerialQueue>("ready-stuck", QRVNSupport::SerialQueue::StuckWork::givenUp);
    const Show hanging = show({cue(10, "Opener", video(1))}, {file(1, MediaKind::video, "Video/held.mov", "Held")});
    const ShowPackage package = ShowPackage::create(folder / "Evening.quorvane", hanging);
    {
        ReadyMonitor monitor(time, machine, queue);
        // The hanging look is outside work that can't finish until the test releases it, so the
        // clock must not wait for it. This is turned back on after the release.
        time.setWaitsForOutsideWork(false);
        monitor.follow(hanging, package, {});
        // Without this the edit could arrive before the first check had reached the file, and
        // there would be no stuck check to get past.
        ASSERT_TRUE(machine->waitUntilHanging());

        // The edited show no longer names the held file, so a row about Held after this point
        // could come only from the older check. The file gone.mov is not created, which gives the
        // new check a row of its own.
        const Show edited = show({cue(10, "Opener", video(2))}, {file(2, MediaKind::video, "Video/gone.mov", "Gone")});
        monitor.follow(edited, package, {});
        const QDeadlineTimer giveUp(60000);
        while (!monitor.isCurrent() && !giveUp.hasExpired()) {
            time.runUntilIdle();
            // A short real pause gives the worker thread time to run, since turning the virtual
            // clock doesn't make it any faster.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(monitor.isCurrent()) << "the change waited behind the stuck check";
        EXPECT_TRUE(lists(monitor.lastItems(), "Missing: Gone"));
        EXPECT_FALSE(lists(monitor.lastItems(), "Checking: Held"));

        machine->release();
        // The late answer has to be on its way before the clock runs again. Otherwise the checks
        // below would pass just because it hadn't arrived.
        EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
        time.setWaitsForOutsideWork(true);
        time.runUntilIdle();
        EXPECT_TRUE(monitor.isCurrent());
        EXPECT_TRUE(lists(monitor.lastItems(), "Missing: Gone")) << "the late answer replaced the newer one";
    }
    machine->release();
    EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    QRVNSupport::SerialQueue::setTeardownLimit(limitBefore);
}

// A show opened with a file whose look hangs and no change after it: once the check has waited
// the file limit, the list says that file's disk hasn't answered, rather than that it is still
// being read, and the check goes on to the files after it.
TEST(ReadyMonitorStuckCheck, AFileWhoseLookHangsWithNoChangeSinceIsListedAsNotAnsweringAfterTheFileLimit) {
    const auto limitBefore = QRVNSupport::SerialQueue::teardownLimit();
    QRVNSupport::SerialQueue::setTeardownLimit(std::chrono::milliseconds(100));
    QRVNTestSupport::TemporaryFolder folder;
    QRVNSupport::VirtualTime time;
    auto machine = std::make_shared<HangingMachine>("Video/held.mov");
    const std::shared_ptr<void> releaseAtEnd(nullptr, [machine](void*) { machine->release(); });
    auto queue = std::make_shared<QRVNSupport::SerialQueue>("ready-silent",
                                                            QRVNSupport::SerialQueue::StuckWork::givenUp);
    // The silent file comes first and the missing one second, so a "Missing: Gone" row shows that
    // the check got past the first.
    const Show opened =
        show({cue(10, "Opener", video(1))}, {file(1, MediaKind::video, "Video/held.mov", "Held"),
                                             file(2, MediaKind::video, "Video/gone.mov", "Gone")});
    const ShowPackage package = ShowPackage::create(folder / "Evening.quorvane", opened);
    // Returns a copy, not a pointer, because it is called on the temporary list that items() gives
    // back. No match gives nullopt.
    const auto row = [](const std::vector<ReadyItem>& items,
                        const std::string& title) -> std::optional<ReadyItem> {
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&](const ReadyItem& item) { return item.title == title; });
        return found == items.end() ? std::nullopt : std::optional<ReadyItem>(*found);
    };
    {
        ReadyMonitor monitor(time, machine, queue);
        time.setWaitsForOutsideWork(false);
        monitor.follow(opened, package, {});
        ASSERT_TRUE(machine->waitUntilHanging());
        // Runs what is due without moving the clock to the file limit, so the check must still be
        // waiting on the first file.
        time.runUntilIdle();
        EXPECT_FALSE(monitor.isCurrent());
        EXPECT_FALSE(row(monitor.items(), "Missing: Gone")) << "a file after the silent one, never looked at";

        // Passes the whole file limit in virtual time; the loop below waits only for the real
        // worker to look at the second file.
        time.advance(QRVNSupport::Limits::file);
        const QDeadlineTimer giveUp(60000);
        while (!row(monitor.items(), "Missing: Gone") && !giveUp.hasExpired()) {
            time.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto items = monitor.items();
        EXPECT_TRUE(row(items, "Missing: Gone")) << "the files after the silent one were never looked at";
        const auto held = row(items, "Checking: Held");
        ASSERT_TRUE(held);
        EXPECT_EQ(held->status, ReadyStatus::checking);
        // The text names the mount point of the disk that holds the package. If that is /, the row
        // reads: Still checking: “/”, its disk or share, hasn't answered yet.
        EXPECT_EQ(held->detail, "Still checking: \u201C" +
                                    QRVNSupport::fileDisk(folder / "Evening.quorvane").mountPoint +
                                    "\u201D, its disk or share, hasn't answered yet.");
        EXPECT_EQ(machine->looks(), 1) << "the check again looked at the silent file again";
        machine->release();
        EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    }
    // Waits again now that the monitor is gone, in case its teardown left a worker behind, before
    // the usual limit is restored.
    EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    QRVNSupport::SerialQueue::setTeardownLimit(limitBefore);
}

// Twenty changes while one file's look hangs: each check answers, passes the file by as still
// being checked rather than looking at it again, and once the look answers the list follows it
// without another change.
TEST(ReadyMonitorStuckCheck, AFileWhoseLookHangsIsNotLookedAtAgainAndItsAnswerIsUsedOnceItComes) {
    const auto limitBefore = QRVNSupport::SerialQueue::teardownLimit();
    QRVNSupport::SerialQueue::setTeardownLimit(std::chrono::milliseconds(100));
    QRVNTestSupport::TemporaryFolder folder;
    QRVNSupport::VirtualTime time;
    auto machine = std::make_shared<HangingMachine>("Video/held.mov");
    const std::shared_ptr<void> releaseAtEnd(nullptr, [machine](void*) { machine->release(); });
    auto queue = std::make_shared<QRVNSupport::SerialQueue>("ready-passby", QRVNSupport::SerialQueue::StuckWork::givenUp);
    // Only the second item's name differs between shows, so each change yields its own row, such
    // as "Missing: Gone 7", while both paths stay the same.
    const auto showNaming = [](const std::string& other) {
        return show({cue(10, "Opener", video(1))}, {file(1, MediaKind::video, "Video/held.mov", "Held"),
                                                    file(2, MediaKind::video, "Video/gone.mov", other)});
    };
    const ShowPackage package = ShowPackage::create(folder / "Evening.quorvane", showNaming("Gone"));
    const auto row = [](const std::vector<ReadyItem>& items, const std::string& title) -> std::optional<ReadyItem> {
        const auto found = std::find_if(items.begin(), items.end(), [&](const ReadyItem& item) { return item.title == title; });
        return found == items.end() ? std::nullopt : std::optional<ReadyItem>(*found);
    };
    {
        ReadyMonitor monitor(time, machine, queue);
        time.setWaitsForOutsideWork(false);
        monitor.follow(showNaming("Gone"), package, {});
        ASSERT_TRUE(machine->waitUntilHanging());
        const auto turnUntil = [&](const std::function<bool()>& done) {
            const QDeadlineTimer giveUp(60000);
            while (!done() && !giveUp.hasExpired()) {
                time.runUntilIdle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Asks once more after the loop, so running out of time gives false and success gives
            // true.
            return done();
        };
        for (int change = 1; change <= 20; ++change) {
            SCOPED_TRACE(change);
            const std::string other = "Gone " + std::to_string(change);
            monitor.follow(showNaming(other), package, {});
            // Being current isn't enough alone: the row has to carry this change's own name, which
            // proves the list isn't the one from the change before.
            ASSERT_TRUE(turnUntil([&] { return monitor.isCurrent() && row(monitor.lastItems(), "Missing: " + other); }))
                << "the change's check didn't answer";
            const auto held = row(monitor.lastItems(), "Checking: Held");
            ASSERT_TRUE(held) << "the file whose look hangs isn't listed as being checked";
            EXPECT_EQ(held->status, ReadyStatus::checking);
            EXPECT_EQ(held->detail, "Still checking: \u201C" + QRVNSupport::fileDisk(folder / "Evening.quorvane").mountPoint +
                                        "\u201D, its disk or share, hasn't answered yet.");
            EXPECT_FALSE(row(monitor.lastItems(), "Missing: Held"));
        }
        // Twenty-one shows were followed, the first and twenty changes, and the held file was
        // still looked at just once.
        EXPECT_EQ(machine->looks(), 1) << "a later check looked at the file again";

        machine->release();
        // No follow() or recheck() comes after the release, so the row can turn from checking to
        // missing only through the look's own answer. It ends as missing because held.mov was not
        // created in the package.
        EXPECT_TRUE(turnUntil([&] { return row(monitor.lastItems(), "Missing: Held").has_value(); }))
            << "the look's answer waited for another change";
        EXPECT_FALSE(row(monitor.lastItems(), "Checking: Held"));
        // The late answer updates the held file's row and must leave the newest change's row in
        // place.
        EXPECT_TRUE(row(monitor.lastItems(), "Missing: Gone 20"));
        EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    }
    EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    QRVNSupport::SerialQueue::setTeardownLimit(limitBefore);
}

} // namespace
