// Opening, loading, closing, saving and Save As on real packages in the test's folders.

#include "AppModelFixture.hpp"

#include <gmock/gmock.h>

#include "QRVNLiveModel/Package/ShowSession.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNTestSupport/WithoutThreads.hpp"

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace AppModelTesting;
using QRVNLiveModel::ShowTemplate;

namespace {

// Takes write permission from a folder for the test's length (the tests run as root, so the test
// also checks that a write really fails).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path path) : path_(std::move(path)) {
        ::chmod(path_.c_str(), 0555);
    }
    ~ReadOnlyFolder() { ::chmod(path_.c_str(), 0755); }
    bool holds() const {
        const auto probe = path_ / "probe";
        std::ofstream out(probe);
        const bool written = static_cast<bool>(out);
        out.close();
        std::filesystem::remove(probe);
        return !written;
    }

private:
    std::filesystem::path path_;
};

} // namespace

TEST_F(AppModelTest, ANewShowIsScratchAndLoadedWithItsEngineAndActivity) {
    ASSERT_TRUE(model->newShow(ShowTemplate::conference, "Summit"));
    EXPECT_EQ(model->status(), "New show — it saves itself; choose Save As to name and place it");
    EXPECT_TRUE(model->isScratch());
    EXPECT_FALSE(model->lastSaved());
    EXPECT_EQ(engines.size(), 1u);
    EXPECT_EQ(desktop->held, 1);
    EXPECT_EQ(desktop->inhibitReasons, std::vector<std::string>{"A Quorvane show is open"});
    EXPECT_TRUE(model->recents().empty());
    ASSERT_FALSE(model->currentShow()->allCues().empty());
    EXPECT_EQ(model->selectedCueID(), model->currentShow()->allCues().front()->id);
    EXPECT_EQ(defaults->value("live.session.openShow").has_value(), true);
}

TEST_F(AppModelTest, OpeningASecondShowSavesTheFirstAndLeavesOneEngineAndOneActivity) {
    const auto first = openNamedShow("First", "First show");
    int field = 0;
    model->stagePendingEdit(&field, [this] { model->edit(ShowEdit::setTitle("Typed into the first", "")); });
    const auto second = openNamedShow("Second", "Second show");
    EXPECT_EQ(savedShow(first).title, "Typed into the first");
    EXPECT_EQ(engines.size(), 2u);
    EXPECT_EQ(engines.front()->shutdowns, 1);
    EXPECT_EQ(desktop->held, 1);
    EXPECT_EQ(model->status(), "Opened Second");
    EXPECT_EQ(model->currentPackage()->url, second);
    EXPECT_FALSE(model->isSavePending());
    EXPECT_TRUE(model->lastSaved());
}

TEST_F(AppModelTest, APendingAutosaveReachesTheOldPackageBeforeNewShowCloseAndQuit) {
    const struct {
        const char* name;
        std::function<void(AppModel&)> step;
    } steps[] = {
        {"new show", [](AppModel& model) { EXPECT_TRUE(model.newShow(ShowTemplate::blank, "Next")); }},
        {"close", [](AppModel& model) { EXPECT_TRUE(model.close()); }},
        {"quit", [this](AppModel& model) { EXPECT_TRUE(quitPrepared(model, time)); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        makeModel();
        const auto url = openNamedShow(step.name);
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Changed before leaving", "")));
        step.step(*model);
        time.runUntilIdle();
        EXPECT_EQ(savedShow(url).title, "Changed before leaving");
        time.advance(2.0);
        model->drainSaves();
        time.runUntilIdle();
    }
}

TEST_F(AppModelTest, AReadOnlyPackageKeepsTheShowOpenWhenSwitching) {
    const auto url = openNamedShow("Locked");
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Unsaved work", "")));
    ReadOnlyFolder readOnly(url);
    if (!readOnly.holds()) {
        // Root writes through permissions: a package deleted fails its save the same way (one
        // moved away is saved where it went).
        std::filesystem::remove_all(url);
    }
    // Each waits for the save off the main thread, and stays once it failed.
    std::optional<bool> made;
    model->newShow(ShowTemplate::blank, "Other", [&](bool ok) { made = ok; });
    time.runUntilIdle();
    EXPECT_EQ(made, std::optional(false));
    EXPECT_EQ(model->status().rfind("Couldn't save: ", 0), 0u) << model->status();
    EXPECT_EQ(model->currentShow()->title, "Unsaved work");
    EXPECT_EQ(model->currentPackage()->url, url);
    model->close();
    time.runUntilIdle();
    EXPECT_TRUE(model->currentShow());
    EXPECT_FALSE(quitPrepared(*model, time));
    EXPECT_TRUE(defaults->value("live.session.openShow").has_value()) << "the record goes only after a good save";
    const auto other = folder / "Other.quorvane";
    ShowPackage::create(other, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::blank, "Other"));
    model->openShow(other);
    time.runUntilIdle();
    EXPECT_EQ(model->currentPackage()->url, url);
    EXPECT_EQ(model->status().rfind("Couldn't save: ", 0), 0u) << model->status();
}

TEST_F(AppModelTest, OpeningTheOpenPackageByAnotherSpellingDoesNothing) {
    const auto url = openNamedShow("Same");
    model->setStatus("Untouched");
    const auto recents = model->recents();
    model->openShow(url.parent_path() / "." / url.filename());
    EXPECT_EQ(model->status(), "Untouched");
    EXPECT_EQ(engines.size(), 1u);
    EXPECT_EQ(model->recents(), recents);
}

namespace {

// How the open show came to be open, and where its package is.
struct OpenedBy {
    const char* name;
    std::function<std::filesystem::path(AppModel&, const std::filesystem::path& folder)> open;
};

void PrintTo(const OpenedBy& by, std::ostream* out) { *out << by.name; }

const OpenedBy openedByTheWorker{"ReadOnTheOpenWorker", [](AppModel& model, const std::filesystem::path& folder) {
                                     const auto url = folder / "Gala.quorvane";
                                     ShowPackage::create(url, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::blank, "Gala"));
                                     model.beginOpenShow(url, {});
                                     return url;
                                 }};
const OpenedBy openedOnThisThread{"ReadOnThisThread", [](AppModel& model, const std::filesystem::path& folder) {
                                      const auto url = folder / "Gala.quorvane";
                                      ShowPackage::create(url, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::blank, "Gala"));
                                      model.openShow(url);
                                      return url;
                                  }};
const OpenedBy madeNew{"NewShow", [](AppModel& model, const std::filesystem::path&) {
                           EXPECT_TRUE(model.newShow(ShowTemplate::blank, "Gala"));
                           return model.currentPackage()->url;
                       }};
const OpenedBy savedAs{"SavedAs", [](AppModel& model, const std::filesystem::path& folder) {
                           EXPECT_TRUE(model.newShow(ShowTemplate::blank, "Gala"));
                           const auto url = folder / "Gala.quorvane";
                           model.saveAs(url, [](std::optional<std::string>) {});
                           return url;
                       }};

} // namespace

class OpenShowByAnotherPath : public AppModelTest, public testing::WithParamInterface<OpenedBy> {};

INSTANTIATE_TEST_SUITE_P(Opened, OpenShowByAnotherPath, testing::Values(openedByTheWorker, openedOnThisThread, madeNew, savedAs),
                         [](const testing::TestParamInfo<OpenedBy>& info) { return std::string(info.param.name); });

// The open show asked for through a link to its folder is told by the file the asked path leads
// to, recorded when the show was opened or looked up after: nothing is read again over its edits.
TEST_P(OpenShowByAnotherPath, ThroughALinkItIsTheOpenShowAndNothingIsReadAgain) {
    const auto url = GetParam().open(*model, folder.path());
    opened();
    saved(); // the place of a new or saved-as show is looked up on the looks worker
    ASSERT_TRUE(model->currentPackage());
    ASSERT_EQ(model->currentPackage()->url, url);
    const auto link = folder / "Linked.quorvane";
    std::filesystem::create_directory_symlink(url, link);
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Edited", "")));
    const auto enginesBefore = engines.size();
    std::vector<AppModel::OpenOutcome> heard;
    model->beginOpenShow(link, [&](const AppModel::OpenOutcome& outcome) { heard.push_back(outcome); });
    opened();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.front().kind, AppModel::OpenOutcome::Case::opened);
    EXPECT_EQ(model->currentPackage()->url, url) << "kept under the path it was opened by";
    EXPECT_EQ(model->currentShow()->title, "Edited") << "the edit stays";
    EXPECT_EQ(engines.size(), enginesBefore) << "not loaded again";
}

TEST_F(AppModelTest, AnUnreadablePackageChangesNothing) {
    const auto url = openNamedShow("Good");
    const auto bad = folder / "Bad.quorvane";
    std::filesystem::create_directories(bad);
    { std::ofstream(bad / "show.json") << "{ not json"; }
    EXPECT_THROW(model->openShow(bad), QRVNLiveModel::ShowPackageError);
    EXPECT_THROW(model->openShow(folder / "Missing.quorvane"), QRVNLiveModel::ShowPackageError);
    EXPECT_EQ(model->currentPackage()->url, url);
    EXPECT_EQ(engines.size(), 1u);
}

TEST_F(AppModelTest, RecentShowsKeepTheLastEightNewestFirst) {
    std::vector<std::filesystem::path> urls;
    for (int index = 0; index < 9; ++index) {
        urls.push_back(openNamedShow("Show " + std::to_string(index)));
    }
    ASSERT_EQ(model->recents().size(), 8u);
    EXPECT_EQ(model->recents().front(), urls[8]);
    EXPECT_EQ(model->recents().back(), urls[1]);
    model->openShow(urls[4]);
    EXPECT_EQ(model->recents().front(), urls[4]);
    EXPECT_EQ(std::count(model->recents().begin(), model->recents().end(), urls[4]), 1);
    makeModel();
    EXPECT_EQ(model->recents().front(), urls[4]);
    EXPECT_EQ(model->recents().size(), 8u);
}

TEST_F(AppModelTest, CloseEndsTheActivityAndTheRecordAndALaterLoadBeginsAnother) {
    openNamedShow();
    ASSERT_TRUE(model->close());
    EXPECT_FALSE(model->currentShow());
    EXPECT_FALSE(model->engine());
    EXPECT_EQ(engines.back()->shutdowns, 1);
    EXPECT_EQ(desktop->held, 0);
    EXPECT_FALSE(defaults->value("live.session.openShow"));
    openNamedShow("Again");
    EXPECT_EQ(desktop->held, 1);
    EXPECT_EQ(desktop->inhibitReasons.size(), 2u);
}

TEST_F(AppModelTest, CaptureModeWritesNoRecordAndHoldsNoActivity) {
    makeModel(true);
    openNamedShow();
    EXPECT_FALSE(defaults->value("live.session.openShow"));
    EXPECT_EQ(desktop->held, 0);
    defaults->setValue("live.session.openShow", "\"/somewhere\"");
    model->closeWithoutSaving();
    EXPECT_FALSE(defaults->value("live.session.openShow"));
}

TEST_F(AppModelTest, RecoveryReopensTheRecordedShowWithAWarning) {
    const auto url = folder / "Crashed.quorvane";
    ShowPackage::create(url, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::panel, "Crashed"));
    QRVNLiveModel::ShowSession(*defaults).opened(url);
    model->recoverAfterUnexpectedQuit();
    opened();
    const std::string warning =
        "Quorvane quit unexpectedly and reopened this show. Nothing is playing — check the screens, then GO from Next.";
    EXPECT_EQ(model->status(), warning);
    EXPECT_EQ(engine().warnings, std::vector<std::string>{warning});
    EXPECT_TRUE(defaults->value("live.session.openShow"));
}

TEST_F(AppModelTest, RecoveryOfAnUnreadableShowReportsAndForgetsIt) {
    const auto url = folder / "Broken.quorvane";
    std::filesystem::create_directories(url);
    QRVNLiveModel::ShowSession(*defaults).opened(url);
    model->recoverAfterUnexpectedQuit();
    opened();
    EXPECT_EQ(model->status().rfind("Couldn't reopen the last show: ", 0), 0u);
    EXPECT_FALSE(defaults->value("live.session.openShow"));
    QRVNLiveModel::ShowSession(*defaults).opened(folder / "Deleted.quorvane");
    model->setStatus("");
    model->recoverAfterUnexpectedQuit();
    opened();
    EXPECT_EQ(model->status(), "");
    EXPECT_FALSE(model->currentShow());
}

// Opens read show.json off the main thread; the newest request wins over one still being read.
TEST_F(AppModelTest, TheNewestOpenWinsOverOneStillBeingRead) {
    const auto first = folder / "First.quorvane";
    const auto second = folder / "Second.quorvane";
    ShowPackage::create(first, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::panel, "First"));
    ShowPackage::create(second, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::panel, "Second"));
    std::vector<AppModel::OpenOutcome> heard;
    model->beginOpenShow(first, [&](const AppModel::OpenOutcome& outcome) { heard.push_back(outcome); });
    EXPECT_FALSE(model->currentShow()) << "nothing opens before the read lands";
    model->beginOpenShow(second, [&](const AppModel::OpenOutcome& outcome) { heard.push_back(outcome); });
    opened();
    ASSERT_TRUE(model->currentShow());
    EXPECT_EQ(model->currentShow()->title, "Second");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].kind, AppModel::OpenOutcome::Case::superseded);
    EXPECT_EQ(heard[0].sentence, AppModel::openSupersededSentence);
    EXPECT_EQ(heard[1].kind, AppModel::OpenOutcome::Case::opened);
    EXPECT_EQ(engines.size(), 1u);
    EXPECT_EQ(model->recents(), std::vector<std::filesystem::path>{second});
    EXPECT_EQ(model->status(), "Opened Second");

    // Back to the open show while another is read: the open show stays, the read never lands.
    std::optional<AppModel::OpenOutcome::Case> firstAgain, secondAgain;
    model->beginOpenShow(first, [&](const AppModel::OpenOutcome& outcome) { firstAgain = outcome.kind; });
    model->beginOpenShow(second, [&](const AppModel::OpenOutcome& outcome) { secondAgain = outcome.kind; });
    opened();
    EXPECT_EQ(firstAgain, AppModel::OpenOutcome::Case::superseded);
    EXPECT_EQ(secondAgain, AppModel::OpenOutcome::Case::opened);
    EXPECT_EQ(model->currentShow()->title, "Second");
    EXPECT_EQ(engines.size(), 1u);
}

// A close, a new show or a quit that comes while a show is read wins too: the show never opens
// after it (after a quit it would write its open-show record again).
TEST_F(AppModelTest, AShowStillBeingReadNeverOpensAfterACloseNewShowOrQuit) {
    const std::pair<const char*, std::function<void(AppModel&)>> steps[] = {
        {"close", [](AppModel& m) { EXPECT_TRUE(m.close()); }},
        {"new show", [](AppModel& m) { EXPECT_TRUE(m.newShow(ShowTemplate::blank, "Fresh")); }},
        {"quit", [this](AppModel& m) { EXPECT_TRUE(quitPrepared(m, time)); }},
    };
    const auto other = folder / "Other.quorvane";
    ShowPackage::create(other, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::panel, "Other"));
    for (const auto& [name, step] : steps) {
        makeModel();
        openNamedShow();
        std::vector<AppModel::OpenOutcome> heard;
        model->beginOpenShow(other, [&](const AppModel::OpenOutcome& outcome) { heard.push_back(outcome); });
        step(*model);
        opened();
        ASSERT_EQ(heard.size(), 1u) << name;
        EXPECT_EQ(heard.front().kind, AppModel::OpenOutcome::Case::superseded) << name;
        EXPECT_TRUE(!model->currentPackage() || model->currentPackage()->url != other) << name;
        if (std::string(name) == "quit") {
            EXPECT_FALSE(defaults->value("live.session.openShow")) << name;
        }
    }
}

// A close, a new show or a quit whose save fails closes nothing: the show being read still opens
// once saves go through again, and its caller hears that alone.
TEST_F(AppModelTest, AnOpenWaitingBehindACloseNewShowOrQuitWhoseSaveFailsIsKept) {
    // Each saves on the worker, and goes on or stays once that save has landed.
    const std::pair<const char*, std::function<void(AppModel&)>> steps[] = {
        {"close", [](AppModel& m) { m.close(); }},
        {"new show", [](AppModel& m) { m.newShow(ShowTemplate::blank, "Fresh"); }},
        {"quit", [](AppModel& m) { m.prepareToQuit([](AppModel::QuitPrepared prepared) { EXPECT_FALSE(prepared.saved); }); }},
    };
    const auto other = folder / "Other.quorvane";
    ShowPackage::create(other, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::panel, "Other"));
    for (const auto& [name, step] : steps) {
        makeModel();
        const auto url = openNamedShow(std::string("Stuck ") + name);
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Unsaved work", ""))) << name;
        std::vector<AppModel::OpenOutcome> heard;
        model->beginOpenShow(other, [&](const AppModel::OpenOutcome& outcome) { heard.push_back(outcome); });
        std::vector<std::string> said;
        QObject::connect(model.get(), &AppModel::statusChanged, [&] { said.push_back(model->status()); });
        {
            FailingSaves failing(url);
            step(*model);
            model->drainSaves(); // the write fails while the saves do
        }
        opened();
        EXPECT_THAT(said, testing::Contains(testing::StartsWith("Couldn't save: "))) << name;
        ASSERT_EQ(heard.size(), 1u) << name;
        EXPECT_EQ(heard.front().kind, AppModel::OpenOutcome::Case::opened) << name << ": " << heard.front().sentence;
        ASSERT_TRUE(model->currentPackage()) << name;
        EXPECT_EQ(model->currentPackage()->url, other) << name;
        EXPECT_EQ(savedShow(url).title, "Unsaved work") << name << ": the open saved the show it replaced";
    }
}

// An open that is no longer wanted stops inside the parse of show.json, not after it.
TEST_F(AppModelTest, AnOpenToldToStopEndsWhileShowJSONIsParsed) {
    const auto url = folder / "Long.quorvane";
    ShowPackage::create(url, showOfManyCues(2000));
    const auto small = folder / "Short.quorvane";
    ShowPackage::create(small, showOfManyCues(1));
    // The two packages hold the same entries, so they differ only in the asks of the parse.
    int asked = 0;
    EXPECT_EQ(ShowPackage(small).open([&] { return ++asked < 0; }), ShowPackage(small).open());
    const int smallAsks = asked;
    asked = 0;
    EXPECT_EQ(ShowPackage(url).open([&] { return ++asked < 0; }), ShowPackage(url).open());
    const int asks = asked;
    EXPECT_GT(asks, smallAsks + 2) << "asked while parsing";
    // Told to stop at the last ask but one, which comes while the long document is parsed.
    asked = 0;
    EXPECT_THROW(ShowPackage(url).open([&] { return ++asked >= asks - 1; }), QRVNSupport::CancellationError);
    EXPECT_EQ(asked, asks - 1) << "stopped at that ask, inside the parse";
}

// A read stuck in a file that never answers (a share gone away) is left to end on its own as soon
// as a newer request supersedes it, and the newest is read at once beside it. Once a few reads are
// left so, the next superseded one is waited for until it has been stuck for a while, and only
// then left: hung shares hold a few threads at most.
TEST_F(AppModelTest, AReadStuckLongAfterItWasSupersededIsLeftAndTheNewestGoesAhead) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::string> entered;
        bool released = false;
    };
    const auto gate = std::make_shared<Gate>();
    QRVNLive::ShowReading reading(time, [gate](const std::filesystem::path& url, const std::function<bool()>&) {
        if (url.filename().string().starts_with("Stuck")) {
            std::unique_lock lock(gate->mutex);
            gate->entered.insert(url.stem().string());
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->released; });
            throw std::runtime_error("The share went away.");
        }
        return QRVNLive::ShowReading::Opened{QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::blank, url.stem().string()),
                                             std::nullopt};
    });
    const auto entered = [&](const std::string& name) {
        std::unique_lock lock(gate->mutex);
        return gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->entered.contains(name); });
    };
    std::vector<std::string> landed;
    const auto land = [&](QRVNLive::ShowReading::Outcome outcome) {
        const auto* opened = std::get_if<QRVNLive::ShowReading::Opened>(&outcome);
        landed.push_back(opened ? opened->show.title : "failed");
    };
    const auto leftBefore = QRVNSupport::leftToEnd();
    // Each newer read starts while the one it superseded still hangs: that one is left at once.
    const std::size_t stuckReads = QRVNLive::ShowReading::leftBehindCap + 1;
    for (std::size_t i = 0; i < stuckReads; ++i) {
        const std::string name = "Stuck " + std::to_string(i);
        reading.read(folder / (name + ".quorvane"), land);
        ASSERT_TRUE(entered(name)) << name << " was never read: it waited for the read it superseded";
        EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + i);
    }
    // With as many reads left as may be, the newest waits for the stuck one in hand; nothing in
    // hand moves meanwhile, so nothing can land before the limit.
    reading.read(folder / "Second.quorvane", land);
    time.runUntilIdle();
    EXPECT_TRUE(landed.empty()) << "one read at a time once the left reads are at their cap";
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + stuckReads - 1);
    time.advance(QRVNLive::ShowReading::stuckLimit + std::chrono::milliseconds(100));
    reading.drain();
    time.runUntilIdle();
    EXPECT_EQ(landed, std::vector<std::string>{"Second"});
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + stuckReads);
    {
        std::lock_guard lock(gate->mutex);
        gate->released = true;
    }
    gate->changed.notify_all();
    reading.read(folder / "Third.quorvane", land);
    reading.drain();
    time.runUntilIdle();
    EXPECT_EQ(landed, (std::vector<std::string>{"Second", "Third"})) << "the stuck reads' failures land nowhere";
}

// An open where no thread can be had says the system has run out of threads, as every other failure
// for want of a thread does, not the system's own words ("Resource temporarily unavailable").
TEST(ShowReadingWithoutThreads, AnOpenWithNoThreadToBeHadSaysTheSystemRanOutOfThreads) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto url = folder / "Gala.quorvane";
    ShowPackage::create(url, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::blank, "Gala"));
    const auto child = QRVNTestSupport::runWithoutThreads([&url](const std::function<bool()>&) {
        QRVNSupport::VirtualTime time;
        QRVNLive::ShowReading reading(time);
        std::optional<std::string> said;
        reading.read(url, [&said](QRVNLive::ShowReading::Outcome outcome) {
            said = "opened";
            if (const auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
                try {
                    std::rethrow_exception(*failure);
                } catch (const std::exception& error) {
                    said = error.what();
                }
            }
        });
        time.runUntilIdle();
        if (!said)
            return 1;
        return *said == QRVNSupport::outOfThreadsSentence ? 0 : 2;
    });
    ASSERT_TRUE(child.signal.empty()) << "the child ended by a signal: " << child.signal;
    if (!child.skipped.empty())
        GTEST_SKIP() << child.skipped;
    EXPECT_EQ(child.code, 0) << "1: never answered, 2: the answer didn't say the system ran out of threads";
}

// A read still in its step when its owner goes (a quit while the show's share hangs) is left to
// end on its own, and counts as running until it has, so the application's end knows not to tear
// the libraries down beside it.
TEST_F(AppModelTest, AReadInHandWhenItsOwnerGoesCountsAsRunningUntilItEnds) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    const auto gate = std::make_shared<Gate>();
    auto reading = std::make_unique<QRVNLive::ShowReading>(time, [gate](const std::filesystem::path& url,
                                                                         const std::function<bool()>&) {
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->released; });
        return QRVNLive::ShowReading::Opened{QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::blank, url.stem().string()),
                                             std::nullopt};
    });
    bool landed = false;
    const auto leftBefore = QRVNSupport::leftToEnd();
    const auto runningBefore = QRVNSupport::leftRunning();
    reading->read(folder / "Stuck.quorvane", [&landed](QRVNLive::ShowReading::Outcome) { landed = true; });
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->entered; }));
    }
    reading.reset();
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 1) << "the read left is not counted";
    EXPECT_EQ(QRVNSupport::leftRunning(), runningBefore + 1) << "the read left doesn't count as running";
    {
        std::lock_guard lock(gate->mutex);
        gate->released = true;
    }
    gate->changed.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Workers an earlier test in this process left may end meanwhile too: the count only falls.
    while (QRVNSupport::leftRunning() > runningBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polls the count
    }
    EXPECT_LE(QRVNSupport::leftRunning(), runningBefore) << "the read ended but still counts as running";
    time.runUntilIdle();
    EXPECT_FALSE(landed) << "a read whose owner went landed";
}

TEST_F(AppModelTest, OnlyTheUnsavedShowsFolderItselfIsScratch) {
    // A look-alike ".../Quorvane/Unsaved/..." folder elsewhere holds a named show.
    const auto lookAlike = folder / "Quorvane" / "Unsaved" / "Mine.quorvane";
    std::filesystem::create_directories(lookAlike.parent_path());
    ShowPackage::create(lookAlike, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::blank, "Mine"));
    model->openShow(lookAlike);
    EXPECT_FALSE(model->isScratch());
    EXPECT_TRUE(model->lastSaved());
    model->save();
    EXPECT_TRUE(panels->waiting == nullptr) << "a named show saves in place";
    ASSERT_TRUE(model->newShow(ShowTemplate::blank, "Real scratch"));
    EXPECT_TRUE(model->isScratch());
}

TEST_F(AppModelTest, SaveOfAScratchShowOpensSaveAsInTheShowsFolder) {
    ASSERT_TRUE(model->newShow(ShowTemplate::blank, "Untitled show"));
    const auto scratch = model->currentPackage()->url;
    model->save();
    EXPECT_EQ(panels->saveFolder, ShowPackage::showsFolder());
    EXPECT_EQ(panels->saveName, "Untitled show.quorvane");
    const auto destination = folder / "Spring gala.quorvane";
    panels->next = destination;
    panels->answer();
    saved();
    EXPECT_EQ(model->status(), "Saved as Spring gala");
    EXPECT_EQ(model->currentShow()->title, "Spring gala");
    EXPECT_EQ(model->currentPackage()->url, destination);
    EXPECT_FALSE(std::filesystem::exists(scratch));
    EXPECT_EQ(model->recents().front(), destination);
    EXPECT_EQ(defaults->value("live.session.openShow"), "\"" + destination.string() + "\"");
    EXPECT_EQ(engine().packages.back().url, destination);
    model->undo();
    EXPECT_EQ(model->currentShow()->title, "Untitled show");
}

TEST_F(AppModelTest, ASavePanelAnsweredAfterTheShowChangedDoesNothing) {
    ASSERT_TRUE(model->newShow(ShowTemplate::blank, "First"));
    model->saveAs();
    ASSERT_TRUE(model->newShow(ShowTemplate::blank, "Second"));
    panels->next = folder / "Late.quorvane";
    panels->answer();
    EXPECT_FALSE(std::filesystem::exists(folder / "Late.quorvane"));
    EXPECT_TRUE(model->isScratch());
}

TEST_F(AppModelTest, SaveAsDestinationsOnRealFolders) {
    const auto url = openNamedShow("Original", "Kept title");
    // An existing show package is replaced.
    const auto existing = folder / "Existing.quorvane";
    ShowPackage::create(existing, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::awards, "Old"));
    EXPECT_EQ(saveAs(existing), std::nullopt);
    EXPECT_EQ(savedShow(existing).title, "Kept title");
    EXPECT_EQ(savedShow(existing).id, model->currentShow()->id);
    EXPECT_TRUE(std::filesystem::exists(url)) << "a named show stays where it was";
    // A folder that is not a show, and a file, are left alone.
    const auto plainFolder = folder / "Photos.quorvane";
    std::filesystem::create_directories(plainFolder);
    { std::ofstream(plainFolder / "holiday.jpg") << "jpeg"; }
    EXPECT_EQ(saveAs(plainFolder), std::optional<std::string>("That place already holds something that isn't a Quorvane show."));
    EXPECT_TRUE(std::filesystem::exists(plainFolder / "holiday.jpg"));
    const auto file = folder / "notes.txt";
    { std::ofstream(file) << "notes"; }
    EXPECT_EQ(saveAs(file), std::optional<std::string>("That place already holds something that isn't a Quorvane show."));
    EXPECT_EQ(model->currentPackage()->url, existing);
    // Inside the open package: refused, and the package survives.
    EXPECT_NE(saveAs(existing / "Media" / "Inner.quorvane"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(existing / "show.json"));
    // Onto itself: a plain save.
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Saved onto itself", "")));
    EXPECT_EQ(saveAs(existing), std::nullopt);
    EXPECT_EQ(savedShow(existing).title, "Saved onto itself");
    EXPECT_FALSE(model->isDirty());
}

// A Save As asked while an earlier one is still written (a slow share) copies once the earlier one
// landed, from its copy, and the show goes on in the last place asked: its copy, landing after the
// earlier one, is never taken for another show's, and the edits after it go there.
TEST_F(AppModelTest, ASaveAsAskedWhileAnotherIsWrittenMovesTheShowIntoTheLastPlaceAsked) {
    openNamedShow("Original", "First");
    const auto first = folder / "First.quorvane";
    const auto second = folder / "Second.quorvane";
    std::vector<std::optional<std::string>> heard;
    model->saveAs(first, [&](std::optional<std::string> failure) { heard.push_back(std::move(failure)); });
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Second", "")));
    model->saveAs(second, [&](std::optional<std::string> failure) { heard.push_back(std::move(failure)); });
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Third", "")));
    ASSERT_TRUE(time.runUntil(
        [&] {
            model->drainSaves();
            return heard.size() == 2;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(heard, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    ASSERT_TRUE(model->currentPackage());
    EXPECT_EQ(model->currentPackage()->url, second);
    EXPECT_EQ(model->recents().front(), second);
    model->save();
    saved();
    EXPECT_EQ(savedShow(second).title, "Third");
    EXPECT_TRUE(std::filesystem::exists(first / "show.json"));
}

TEST_F(AppModelTest, UnsavedShowsListsTheFourNewestButTheOpenOne) {
    std::vector<std::filesystem::path> scratches;
    for (int index = 0; index < 6; ++index) {
        ASSERT_TRUE(model->newShow(ShowTemplate::blank, "Scratch " + std::to_string(index)));
        scratches.push_back(model->currentPackage()->url);
        std::filesystem::last_write_time(scratches.back(), std::filesystem::file_time_type::clock::now() +
                                                               std::chrono::seconds(index));
    }
    model->lookForUnsavedShows();
    looked();
    const auto shows = model->unsavedShows();
    ASSERT_EQ(shows.size(), 3u);
    EXPECT_EQ(shows[0].title, "Scratch 4");
    EXPECT_EQ(shows[1].title, "Scratch 3");
    EXPECT_EQ(shows[2].title, "Scratch 2");
}

TEST_F(AppModelTest, TheOpenPanelTakesOnlyShowPackages) {
    const auto url = folder / "Show.QUORVANE";
    ShowPackage::create(url, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::blank, "Upper case"));
    model->openPanel();
    panels->next = url;
    panels->answer();
    EXPECT_EQ(model->status(), "Choose a Quorvane show (a .quorvane file).");
    EXPECT_EQ(panels->alerts, std::vector<std::string>{"Choose a Quorvane show (a .quorvane file)."});
    EXPECT_FALSE(model->currentShow());
    const auto good = folder / "Good.quorvane";
    ShowPackage::create(good, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::blank, "Good"));
    model->openPanel();
    panels->next = good;
    panels->answer();
    opened();
    EXPECT_EQ(model->status(), "Opened Good");
}

namespace {

// The hidden folder a copy to `destination` leaves when killed: a temporary of this process's pid
// with another start time, so its writer counts as ended.
std::filesystem::path killedCopyFolder(const std::filesystem::path& destination) {
    std::string name = QRVNSupport::temporaryPattern(destination);
    const auto last = name.rfind('-');
    const auto start = name.rfind('-', last - 1);
    const auto ticks = std::stoull(name.substr(start + 1, last - start - 1));
    name = name.substr(0, start + 1) + std::to_string(ticks + 1) + "-killed";
    std::filesystem::create_directories(std::filesystem::path(name) / "Media");
    return name;
}

} // namespace

TEST_F(AppModelTest, TheFolderACopyWasMadeInIsSweptAtTheNextStartWhateverTheCopysName) {
    const auto elsewhere = folder / "Elsewhere";
    const auto halfCopy = killedCopyFolder(elsewhere / "Tour.quorvane");
    ASSERT_TRUE(QRVNSupport::isStaleTemporary(halfCopy.filename().string())) << halfCopy;
    const auto kept = elsewhere / "Kept.quorvane";
    std::filesystem::create_directories(kept);

    QRVNLiveModel::ShowSession(*defaults).copyStarted(elsewhere); // the copy was killed before it ended
    model->recoverAfterUnexpectedQuit();
    opened();
    EXPECT_FALSE(std::filesystem::exists(halfCopy));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(defaults->value(QRVNLiveModel::ShowSession::copyKey));

    // A copy that ends, well or not, leaves no record.
    openNamedShow();
    EXPECT_EQ(saveAs(folder / "Tour.quorvane"), std::nullopt);
    EXPECT_FALSE(defaults->value(QRVNLiveModel::ShowSession::copyKey));
    EXPECT_NE(saveAs(folder / "Nowhere" / "Deeper" / "Tour.quorvane"), std::nullopt);
    EXPECT_FALSE(defaults->value(QRVNLiveModel::ShowSession::copyKey));
}

// The quit's waits told as one count: a save's steps after the slides drawn, or a second round's
// waits, counted from 0 again and fell below what the client had already heard, which dropped them.
TEST(QuitWaitCount, EachWaitAddsToTheWaitsBeforeItAndTheCountNeverFalls) {
    using Wait = AppModel::WaitProgress::Wait;
    struct Told {
        Wait wait;
        double done;
        std::optional<double> total;
        double counted;
        std::optional<double> countedTotal;
    };
    const std::pair<const char*, std::vector<Told>> cases[] = {
        {"slides alone", {{Wait::slides, 0, 5, 0, 5}, {Wait::slides, 2, 5, 2, 5}, {Wait::slides, 5, 5, 5, 5}}},
        {"a save alone", {{Wait::save, 3, {}, 3, {}}, {Wait::save, 8, {}, 8, {}}}},
        {"slides, then their save",
         {{Wait::slides, 40, 60, 40, 60}, {Wait::slides, 58, 60, 58, 60}, {Wait::save, 4, {}, 62, {}},
          {Wait::save, 9, {}, 67, {}}}},
        {"a second round",
         {{Wait::slides, 10, 10, 10, 10}, {Wait::save, 5, {}, 15, {}}, {Wait::slides, 1, 3, 16, 18},
          {Wait::slides, 3, 3, 18, 18}, {Wait::save, 2, {}, 20, {}}}},
        {"a second save counted from its start", {{Wait::save, 7, {}, 7, {}}, {Wait::save, 2, {}, 9, {}}}},
    };
    for (const auto& [name, told] : cases) {
        AppModel::RunningWaitCount count;
        double heard = 0;
        for (const auto& one : told) {
            const auto counted = count.counted({one.done, one.total, "sentence", one.wait});
            EXPECT_EQ(counted.done, one.counted) << name << ", told " << one.done;
            EXPECT_EQ(counted.total, one.countedTotal) << name << ", told " << one.done;
            EXPECT_EQ(counted.sentence, "sentence") << name;
            EXPECT_EQ(counted.wait, one.wait) << name;
            EXPECT_GE(counted.done, heard) << name << ": the count fell";
            heard = counted.done;
        }
    }
}
