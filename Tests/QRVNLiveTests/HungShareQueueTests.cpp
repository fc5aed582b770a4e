// The application's workers after one of their jobs hangs on a share that stopped answering (the
// tests' own FUSE file system): the next show's ready check, pictures and the agent's saves run on
// a fresh worker, over the real app model and the engine the application builds.

#include "AppModelFixture.hpp"
#include "NoAgentPlatform.hpp"

#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"
#include "QRVNLiveEngine/Ready/ReadyMachine.hpp"

#include <gmock/gmock.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>
#include <unistd.h>

using namespace AppModelTesting;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::ReadyItem;
using QRVNTestSupport::BlockingMount;

namespace {

constexpr auto watchdogLimit = std::chrono::seconds(90);

// A picture of the given size, written as PNG.
void writePicture(const std::filesystem::path& file, QColor colour) {
    std::filesystem::create_directories(file.parent_path());
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
}

MediaItem mediaItem(MediaKind kind, const std::string& name, const std::string& file) {
    MediaItem item;
    item.id = UUID::random();
    item.kind = kind;
    item.name = name;
    item.fileName = file;
    return item;
}

// How many inotify descriptors the process holds.
int inotifyDescriptors() {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError).string() == "anon_inode:inotify") {
            ++count;
        }
    }
    return count;
}

} // namespace

// The app model over the engine the application builds, the agent over it, and a show on the share
// whose one file hangs every look, open and read, opened while the share still answered. The
// limit past which a stuck job is given up is short here.
class HungShareQueues : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        parts = QRVNLive::makeEngineParts(time);
        services.makeEngine =
            QRVNLive::makeLiveEngineFactory(time, time.wallClock(), calendar, parts, QRVNLive::OutputWindows::never);
    }
    void SetUp() override {
        QRVNSupport::SerialQueue::setTeardownLimit(std::chrono::milliseconds(500));
        AppModelTest::SetUp();
        model->setAgentMayRun(true);
        model->setAgentMayEdit(true);
        service = QRVNLiveAgent::AgentService::make(model, std::make_shared<NoAgentPlatform>(), time);
    }
    void TearDown() override {
        if (mount) {
            mount->release();
        }
        // What the given-up jobs held is theirs; they end once the share answers.
        EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
        QRVNSupport::SerialQueue::setTeardownLimit(limitBefore);
    }

    // Opens the show on the share whose `held` picture (and the `alsoHeld` names, written or not)
    // hangs; false where FUSE can't mount.
    bool openTheDeadShow(const std::string& held, std::vector<MediaItem> library, const std::string& alsoHeld = {}) {
        auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "On the share");
        show.library = std::move(library);
        const auto written = ShowPackage::create(folder / "share" / "Dead.quorvane", show);
        writePicture(written.mediaFolder() / "Images" / held, Qt::darkRed);
        mount = std::make_unique<BlockingMount>(folder / "share", folder / "mounted",
                                                alsoHeld.empty() ? held : held + "|" + alsoHeld,
                                                BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads);
        if (!mount->unavailable().empty()) {
            return false;
        }
        mount->release();
        const auto opened = folder / "mounted" / "Dead.quorvane";
        model->openShow(opened);
        // The open's own check answers while the share still does: only what the test asks of the
        // share afterwards meets it held.
        if (!turnUntil([&] { return model->package() && model->package()->url == opened && !model->agentReadyIsChecking(); })) {
            ADD_FAILURE() << "the show on the share never opened";
        }
        mount->hold();
        time.setWaitsForOutsideWork(false); // the held jobs never post back meanwhile
        return true;
    }
    // A share on which looks at a "Tour.quorvane" destination hang; false where FUSE can't mount.
    bool mountTheDestinationsShare() {
        std::filesystem::create_directories(folder / "share");
        mount = std::make_unique<BlockingMount>(folder / "share", folder / "mounted", "Tour.quorvane",
                                                BlockingMount::lookups | BlockingMount::opens);
        return mount->unavailable().empty();
    }
    // A show on the local disk, opened.
    std::filesystem::path openLocalShow(const std::string& name, std::vector<MediaItem> library,
                                        const std::function<void(const ShowPackage&)>& files = {}) {
        auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, name);
        show.library = std::move(library);
        const auto written = ShowPackage::create(folder / (name + ".quorvane"), show);
        if (files) {
            files(written);
        }
        model->openShow(written.url);
        return written.url;
    }
    // Turns the executor until `done` holds, for at most a minute: what the workers post lands.
    bool turnUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            time.runUntilIdle();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void ask(const std::string& tool, QRVNLiveAgentKit::JSONValue arguments) {
        service->handle(QRVNLiveAgentKit::AgentRequest{++lastID, tool, std::move(arguments)},
                        [this](QRVNLiveAgentKit::AgentResponse response) { answers.push_back(std::move(response)); });
    }
    // A file's row while its look hangs on the share: the share named by its mount point.
    std::string stillCheckingOnTheShare() const {
        return "Still checking: \u201C" + (folder / "mounted").string() + "\u201D, its disk or share, hasn't answered yet.";
    }
    // The row of the last ready list with that title.
    std::optional<ReadyItem> item(const std::string& title) {
        for (const ReadyItem& row : model->lastReadyItems()) {
            if (row.title == title) {
                return row;
            }
        }
        return std::nullopt;
    }
    bool listed(const std::string& title) {
        const auto items = model->readyItems();
        return std::any_of(items.begin(), items.end(), [&](const ReadyItem& item) { return item.title == title; });
    }

    QRVNSupport::Duration limitBefore = QRVNSupport::SerialQueue::teardownLimit();
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    QRVNLive::EngineParts parts;
    std::unique_ptr<BlockingMount> mount;
    std::shared_ptr<QRVNLiveAgent::AgentService> service;
    std::int64_t lastID = 0;
    std::vector<QRVNLiveAgentKit::AgentResponse> answers;
};

// The ready check of a healthy local show names its missing sound and its unreadable picture
// while the last show's check still hangs on the share, and holds no inotify descriptor of the
// shows that went.
TEST_F(HungShareQueues, AHealthyShowsReadyCheckNamesItsProblemsWhileTheLastShowsCheckHangs) {
    const int descriptorsBefore = inotifyDescriptors();
    if (!openTheDeadShow("dead.png", {mediaItem(MediaKind::image, "Poster", "Images/dead.png")})) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    model->recheckReady(); // looked at again, now that the share holds every look
    time.runUntilIdle();
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the dead show's ready check hangs";

    const auto cutOff = [](const ShowPackage& package) {
        const auto file = package.mediaFolder() / "Images/cut.png";
        writePicture(file, Qt::darkCyan);
        std::filesystem::resize_file(file, 64);
    };
    const std::vector<MediaItem> local{mediaItem(MediaKind::audio, "Gone", "Audio/gone.wav"),
                                       mediaItem(MediaKind::image, "Cut off", "Images/cut.png")};
    // Shows opened one after another; each one's check is answered by the worker.
    for (const std::string name : {"Local", "Other", "Local"}) {
        SCOPED_TRACE(name);
        openLocalShow(name, local, cutOff);
        EXPECT_TRUE(turnUntil([&] { return listed("Missing: Gone") && listed("Unreadable: Cut off"); }))
            << "the check waited behind the dead show's";
        EXPECT_FALSE(listed("Checking: Gone"));
    }
    // The agent's ready check looks at the show's files again and answers once that look has,
    // naming both: the dead show's check holds nothing of it.
    ask("ready_check", QRVNLiveAgentKit::JSONValue::Object{});
    EXPECT_TRUE(turnUntil([&] {
        time.advance(std::chrono::milliseconds(50)); // the agent's turns to see whether the look answered
        return !answers.empty();
    }));
    ASSERT_EQ(answers.size(), 1u) << "the agent's check waited for files being read";
    ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
    EXPECT_THAT(answers[0].result->text(), ::testing::HasSubstr("Missing: Gone"));
    EXPECT_THAT(answers[0].result->text(), ::testing::HasSubstr("Unreadable: Cut off"));
    // The shows that went hold none: the open one's monitor at most its own two, and the watch on
    // its folder one.
    EXPECT_LE(inotifyDescriptors(), descriptorsBefore + 3);
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

// A show on the local disk whose Images folder is a share that stopped answering from the start
// (every call there held): the open reads show.json and lands without a look inside that folder,
// the picture there is listed as still being checked on that share, and the rest of the show is
// checked as usual.
TEST_F(HungShareQueues, AShowWhoseMediaFolderIsADeadMountOpensWithThatFolderStillBeingChecked) {
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Local");
    show.library = {mediaItem(MediaKind::image, "Poster", "Images/dead.png"),
                    mediaItem(MediaKind::audio, "Gone", "Audio/gone.wav")};
    const auto written = ShowPackage::create(folder / "Local.quorvane", show);
    writePicture(folder / "share" / "dead.png", Qt::darkRed);
    const auto images = written.mediaFolder() / "Images";
    std::filesystem::create_directories(images);
    mount = std::make_unique<BlockingMount>(folder / "share", images, "",
                                            BlockingMount::lookups | BlockingMount::opens |
                                                BlockingMount::listings | BlockingMount::reads);
    if (!mount->unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    time.setWaitsForOutsideWork(false); // the held looks never post back meanwhile

    std::optional<QRVNLive::AppModel::OpenOutcome> opened;
    model->beginOpenShow(written.url,
                         [&](const QRVNLive::AppModel::OpenOutcome& outcome) { opened = outcome; });
    // The clock moves no faster than the workers: past the open's limit only if it stops.
    ASSERT_TRUE(turnUntil([&] {
        time.advance(std::chrono::milliseconds(10));
        return opened.has_value();
    }));
    ASSERT_EQ(opened->kind, QRVNLive::AppModel::OpenOutcome::Case::opened) << opened->sentence;
    ASSERT_TRUE(model->package());
    EXPECT_EQ(model->package()->url, written.url);
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the show's check looks at the picture";
    model->recheckReady(); // passes the stuck picture by
    const std::string onTheShare =
        "Still checking: \u201C" + images.string() + "\u201D, its disk or share, hasn't answered yet.";
    EXPECT_TRUE(turnUntil([&] {
        const auto poster = item("Checking: Poster");
        return poster && poster->detail == onTheShare && item("Missing: Gone");
    })) << "the picture's row reads: "
        << item("Checking: Poster").value_or(ReadyItem()).detail;

    mount->release();
    EXPECT_TRUE(turnUntil([&] { return !item("Checking: Poster") && item("Missing: Gone"); }))
        << "the picture is still listed as being checked after the share answered";
    EXPECT_FALSE(item("Missing: Poster"));
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

// The next show's thumbnails arrive while a thumbnail of the last show hangs on the share.
TEST_F(HungShareQueues, TheNextShowsThumbnailsArriveWhileOneOfTheLastShowsHangs) {
    if (!openTheDeadShow("dead.png", {mediaItem(MediaKind::image, "Poster", "Images/dead.png")})) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    EXPECT_TRUE(model->thumbnail("Images/dead.png").isNull());
    time.runUntilIdle();
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the dead show's thumbnail hangs";

    openLocalShow("Local", {mediaItem(MediaKind::image, "Logo", "Images/logo.png")}, [](const ShowPackage& package) {
        writePicture(package.mediaFolder() / "Images/logo.png", Qt::darkGreen);
    });
    EXPECT_TRUE(model->thumbnail("Images/logo.png").isNull()) << "read on the worker";
    ASSERT_TRUE(turnUntil([&] { return !model->isThumbnailPending("Images/logo.png"); }))
        << "the thumbnail waited behind the last show's";
    const QImage shown = model->thumbnail("Images/logo.png");
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(Qt::darkGreen));
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

// The destinations on the share spelled by its mount point, or through a local folder linked to
// it (a Shows folder linked to a share): either way they are the share's.
class HungShareDestinations : public HungShareQueues, public testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(Spellings, HungShareDestinations, testing::Values("", "Shows"),
                         [](const auto& info) {
                             return info.param.empty() ? std::string("AsMounted") : "Through" + info.param;
                         });

// Looks at destinations on the share hang, more than the share's worker may give up: the agent's
// save_show to a local folder is still looked at at once, answered and saved there, and the looks
// at the share, answered as not done, never act once the share answers.
TEST_P(HungShareDestinations, AnAgentsLocalSaveLandsWhileLooksAtADeadShareHoldEveryThreadTheShareMayHave) {
    if (!mountTheDestinationsShare()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    if (!GetParam().empty()) {
        std::filesystem::create_symlink("mounted", folder / GetParam());
    }
    const auto shareFolder = folder / (GetParam().empty() ? std::string("mounted") : GetParam());
    openLocalShow("Local", {});
    time.setWaitsForOutsideWork(false); // the held looks never post back meanwhile
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    const int hung = QRVNSupport::SerialQueue::givenUpPerLane + 1;
    const auto onTheShare = [&](int look) { return std::to_string(look) + " Tour.quorvane"; };
    for (int look = 1; look <= hung; ++look) {
        ask("save_show",
            QRVNLiveAgentKit::JSONValue::object({{"path", (shareFolder / onTheShare(look)).string()}}));
    }
    time.runUntilIdle();
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the look at the first destination hangs";

    const auto copy = folder / "Copies" / "Kept.quorvane";
    std::filesystem::create_directories(copy.parent_path());
    ask("save_show", QRVNLiveAgentKit::JSONValue::object({{"path", copy.string()}}));
    ASSERT_TRUE(turnUntil([&] { return !answers.empty(); })) << "the local save waited behind the looks at the share";
    ASSERT_EQ(answers.size(), 1u) << "a look at the share was answered before its limit";
    ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
    EXPECT_EQ(answers[0].id, hung + 1);
    EXPECT_EQ(*answers[0].result->member("file"), QRVNLiveAgentKit::JSONValue(copy.string()));
    EXPECT_TRUE(std::filesystem::exists(copy / ShowPackage::documentName));

    // Silent for the limit, the looks at the share are answered that they didn't answer.
    time.advance(QRVNLive::AppModel::openAnswerLimit + QRVNLive::AppModel::openStepLook);
    ASSERT_TRUE(turnUntil([&] { return answers.size() == static_cast<std::size_t>(hung) + 1; }));
    for (std::size_t answer = 1; answer < answers.size(); ++answer) {
        SCOPED_TRACE(answer);
        EXPECT_FALSE(answers[answer].ok);
        EXPECT_EQ(answers[answer].error.value_or(""), QRVNLiveAgent::AgentHost::lookNotAnsweredSentence);
    }

    // The share answers: the looks still in hand end and those not started never start, and none
    // of them acts.
    mount->release();
    EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    time.setWaitsForOutsideWork(true);
    time.runUntilIdle();
    EXPECT_EQ(answers.size(), static_cast<std::size_t>(hung) + 1) << "a request was answered twice";
    ASSERT_TRUE(model->package());
    EXPECT_EQ(model->package()->url, copy) << "a late look saved the show elsewhere";
    for (int look = 1; look <= hung; ++look) {
        EXPECT_FALSE(std::filesystem::exists(folder / "share" / onTheShare(look))) << "a late look acted at " << onTheShare(look);
    }
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

// A deck on the share whose first page hangs every look: the ready check lists the deck as being
// checked rather than counting it among the files, edit after edit passes it by without a look at
// its pages, and once the share answers the pages' answer is used without another edit.
TEST_F(HungShareQueues, ADeckWhosePageLookHangsIsListedAsBeingCheckedAndItsPagesAreNotLookedAtAgain) {
    MediaItem deck = mediaItem(MediaKind::deck, "Talk", "Decks/talk.pdf");
    deck.deck = QRVNLiveModel::DeckInfo();
    // The second page was never drawn: missing, once the first answers.
    deck.deck->pages = {"Images/dead.png", "Images/next.png"};
    if (!openTheDeadShow("dead.png", {deck}, "next.png")) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    model->recheckReady(); // looked at again, now that the share holds every look
    time.runUntilIdle();
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the check hangs on the deck's first page";
    const int held = mount->waitingReads();

    for (int edit = 1; edit <= 10; ++edit) {
        SCOPED_TRACE(edit);
        deck.name = "Talk " + std::to_string(edit);
        ASSERT_TRUE(model->edit(ShowEdit::updateMedia(deck)));
        ASSERT_TRUE(turnUntil([&] { return item("Checking: " + deck.name).has_value(); }))
            << "the deck whose page hangs isn't listed as being checked";
        const auto row = item("Checking: " + deck.name);
        EXPECT_EQ(row->status, QRVNLiveModel::ReadyStatus::checking);
        EXPECT_EQ(row->detail, stillCheckingOnTheShare());
        EXPECT_TRUE(item("0 local files in the show")) << "the deck was counted as there";
        EXPECT_FALSE(item("Missing: " + deck.name));
    }
    EXPECT_EQ(mount->waitingReads(), held) << "a later check looked at the deck's pages again";

    mount->release();
    EXPECT_TRUE(turnUntil([&] { return item("Missing: " + deck.name) && !item("Checking: " + deck.name); }))
        << "the deck is still listed as being checked after the share answered";
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

// A picture whose look hangs on the share is listed as still being checked there, by the share's
// mount point: in the worker's answer, and in the list worked out while the answer to the next edit
// is out, where it counts as being checked, so the agent's ready check waits for that answer.
TEST_F(HungShareQueues, AFileWhoseLookHangsNamesItsShareAndCountsAsBeingCheckedWhileTheNextAnswerIsOut) {
    MediaItem gone = mediaItem(MediaKind::video, "Gone", "Video/gone.mov");
    if (!openTheDeadShow("dead.png", {mediaItem(MediaKind::image, "Poster", "Images/dead.png"), gone})) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    const std::string onTheShare = stillCheckingOnTheShare();
    const auto row = [](const std::vector<ReadyItem>& items, const std::string& title) -> std::optional<ReadyItem> {
        const auto found = std::find_if(items.begin(), items.end(), [&](const ReadyItem& item) { return item.title == title; });
        return found == items.end() ? std::nullopt : std::optional<ReadyItem>(*found);
    };
    model->recheckReady(); // looked at again, now that the share holds every look
    time.runUntilIdle();
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the check hangs on the picture";
    // The next check gives the stuck one up and passes the picture by.
    model->recheckReady();
    EXPECT_TRUE(turnUntil([&] {
        const auto poster = row(model->lastReadyItems(), "Checking: Poster");
        return poster && poster->detail == onTheShare;
    })) << "the picture isn't listed as waiting on the share; its row reads: "
        << row(model->lastReadyItems(), "Checking: Poster").value_or(ReadyItem()).detail;
    EXPECT_FALSE(model->agentReadyIsChecking()) << "an answer in hand waits for nothing";

    // An edit, whose answer isn't taken in yet.
    gone.name = "Gone 1";
    ASSERT_TRUE(model->edit(ShowEdit::updateMedia(gone)));
    const auto meanwhile = row(model->readyItems(), "Checking: Poster");
    ASSERT_TRUE(meanwhile) << "the picture whose look hangs isn't listed as being checked";
    EXPECT_EQ(meanwhile->status, QRVNLiveModel::ReadyStatus::checking);
    EXPECT_EQ(meanwhile->detail, onTheShare);
    EXPECT_TRUE(model->agentReadyIsChecking()) << "the picture whose look hangs isn't counted as being checked";

    // The agent's answer waits for the edit's, which names the share, and no longer.
    ask("ready_check", QRVNLiveAgentKit::JSONValue::Object{});
    EXPECT_TRUE(answers.empty()) << "the agent's ready check didn't wait for the edit's answer";
    const auto asked = time.now();
    ASSERT_TRUE(turnUntil([&] {
        time.advance(std::chrono::milliseconds(50)); // the agent's next look
        return !answers.empty();
    })) << "the agent's ready check wasn't answered";
    EXPECT_LT(time.now() - asked, std::chrono::seconds(5)) << "the agent waited out its limit, not the edit's answer";
    ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
    std::map<std::string, std::string> details;
    for (const auto& answered : *answers[0].result->arrayValue()) {
        const auto* title = answered.member("title");
        const auto* detail = answered.member("detail");
        if (title && detail) {
            details[title->stringValue().value_or("")] = detail->stringValue().value_or("");
        }
    }
    EXPECT_TRUE(details.contains("Missing: Gone 1")) << answers[0].result->text();
    EXPECT_EQ(details["Checking: Poster"], onTheShare) << answers[0].result->text();

    mount->release();
    EXPECT_TRUE(turnUntil([&] { return !row(model->lastReadyItems(), "Checking: Poster"); }))
        << "the picture is still listed as being checked after the share answered";
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

// The agent's save_show to a local folder is answered while its look at a destination on the
// share still hangs.
TEST_F(HungShareQueues, AnAgentsLocalSaveIsAnsweredWhileALookAtADestinationHangs) {
    if (!mountTheDestinationsShare()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    openLocalShow("Local", {});
    time.setWaitsForOutsideWork(false); // the held look never posts back meanwhile
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    ask("save_show", QRVNLiveAgentKit::JSONValue::object({{"path", (folder / "mounted" / "Tour.quorvane").string()}}));
    time.runUntilIdle();
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the look at the destination hangs";
    ASSERT_TRUE(answers.empty());

    const auto copy = folder / "Copies" / "Kept.quorvane";
    std::filesystem::create_directories(copy.parent_path());
    ask("save_show", QRVNLiveAgentKit::JSONValue::object({{"path", copy.string()}}));
    ASSERT_TRUE(turnUntil([&] { return !answers.empty(); })) << "the local save waited behind the hung look";
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
    EXPECT_EQ(*answers[0].result->member("file"), QRVNLiveAgentKit::JSONValue(copy.string()));
    EXPECT_TRUE(std::filesystem::exists(copy / ShowPackage::documentName));
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

// A minute of edits while two files' looks hang on the share: each edit's check answers, passing
// the stuck files by as still being checked, and the ready worker keeps a few threads, not one
// per check. Once the share answers, the files' findings follow without another edit.
TEST_F(HungShareQueues, AMinuteOfEditsWhileLooksHangLeavesAFewReadyThreadsAndTheHeldFilesStillBeingChecked) {
    const std::string readyThreads = "qrvn.live.ready";
    const int threadsBefore = QRVNTestSupport::threadsNamed(readyThreads);
    // Each in a folder of its own: a lookup that hangs holds the others in its folder.
    MediaItem gone = mediaItem(MediaKind::video, "Gone", "Video/gone.mov"); // missing, its look answers
    if (!openTheDeadShow("dead.png",
                         {mediaItem(MediaKind::image, "Poster", "Images/dead.png"),
                          mediaItem(MediaKind::audio, "Lost", "Audio/lost.wav"), gone},
                         "lost.wav")) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    // The missing file's folder is there: its look reaches the share.
    std::filesystem::create_directories(folder / "share" / "Dead.quorvane" / "Media" / "Audio");
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    // A check hangs on the picture; the next, given the first up, on the missing one.
    model->recheckReady();
    time.runUntilIdle();
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the check hangs on the share";
    model->recheckReady();
    time.runUntilIdle();
    ASSERT_GE(mount->waitForWaitingReads(2), 2) << "the next check hangs on the stuck file again, not on the other";

    for (int edit = 1; edit <= 60; ++edit) {
        SCOPED_TRACE(edit);
        gone.name = "Gone " + std::to_string(edit);
        ASSERT_TRUE(model->edit(ShowEdit::updateMedia(gone)));
        ASSERT_TRUE(turnUntil([&] {
            return item("Missing: " + gone.name) || QRVNTestSupport::threadsNamed(readyThreads) > threadsBefore + 4;
        }));
        ASSERT_LE(QRVNTestSupport::threadsNamed(readyThreads),
                  std::max(threadsBefore, 1) + QRVNSupport::SerialQueue::givenUpPerLane)
            << "each check strands a thread of its own";
        ASSERT_TRUE(item("Missing: " + gone.name)) << "the edit's check didn't answer";
    }
    for (const std::string title : {"Checking: Poster", "Checking: Lost"}) {
        SCOPED_TRACE(title);
        const auto row = item(title);
        ASSERT_TRUE(row) << "a held file is not listed as being checked";
        EXPECT_EQ(row->status, QRVNLiveModel::ReadyStatus::checking);
        EXPECT_EQ(row->detail, stillCheckingOnTheShare());
    }
    EXPECT_FALSE(item("Missing: Lost")) << "a file whose look hangs was called missing";

    // The share answers: the looks in hand end, and the check that follows uses their answers.
    mount->release();
    EXPECT_TRUE(turnUntil([&] { return item("Missing: Lost") && !item("Checking: Poster") && !item("Checking: Lost"); }))
        << "the held files are still listed as being checked after the share answered";
    EXPECT_FALSE(item("Unreadable: Poster"));
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

// The open show's package lies on the share, which stopped answering: the agent's new_show at a
// local path looks at that destination alone, never waiting on the package's share. The open show
// is saved before a new one replaces it; that save waits on the share, and once it answered no call
// for the agent's limit the answer says where it stands, not that the local path didn't answer;
// answered so, the new show is never made later, while the open show's save still lands.
TEST_F(HungShareQueues, AnAgentsNewShowAtALocalPathIsNotHeldByTheOpenShowsShare) {
    if (!openTheDeadShow("dead.png", {}, "Dead.quorvane")) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    // The share holds every look at the package now.
    auto held = std::async(std::launch::async, [package = folder / "mounted" / "Dead.quorvane"] {
        std::error_code lookError;
        return std::filesystem::exists(package, lookError);
    });
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "a look at the open package answers";

    const auto next = folder / "Local" / "Next.quorvane";
    std::filesystem::create_directories(next.parent_path());
    ask("new_show", QRVNLiveAgentKit::JSONValue::object({{"title", "Next"}, {"path", next.string()}}));
    // The clock moves no faster than the workers: past the agent's limit for a silent save by a
    // couple of looks.
    const auto tick = std::chrono::milliseconds(10);
    for (auto waited = QRVNSupport::Duration::zero();
         answers.empty() && waited < QRVNSupport::Limits::agentSaveAnswer + 2 * QRVNLive::AppModel::saveLook;
         waited += tick) {
        time.runUntilIdle();
        std::this_thread::sleep_for(tick);
        time.advance(tick);
    }
    ASSERT_EQ(answers.size(), 1u) << "the look at the local destination waited on the share";
    EXPECT_FALSE(answers[0].ok);
    const std::string error = answers[0].error.value_or("");
    EXPECT_NE(error, QRVNLiveAgent::AgentHost::lookNotAnsweredSentence);
    EXPECT_EQ(error.rfind("No new show was made, as the open show isn't saved yet: \u201C" +
                              (folder / "mounted").string() + "\u201D hasn't answered for ",
                          0),
              0u)
        << error;
    ASSERT_TRUE(model->package());
    EXPECT_EQ(model->package()->url, folder / "mounted" / "Dead.quorvane")
        << "the show whose save waits was replaced";
    EXPECT_FALSE(std::filesystem::exists(next));
    mount->release();
    EXPECT_TRUE(held.get());
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
    model->drainSaves();
    time.runUntilIdle();
    EXPECT_EQ(model->package()->url, folder / "mounted" / "Dead.quorvane")
        << "the new show was made after its answer";
    EXPECT_FALSE(std::filesystem::exists(next));
    EXPECT_EQ(answers.size(), 1u);
}
