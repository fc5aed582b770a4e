// The app model and the library panel over a show on a share that stopped answering (the tests'
// own FUSE file system, which holds every lookup, open and read of the chosen file): what the
// views ask of its files is looked for and read on the model's picture worker, and lands once the
// share answers.

#include "AppModelFixture.hpp"
#include "NoAgentPlatform.hpp"
#include "Library/IdlePlayer.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/LayoutChecks.hpp"

#include "QRVNLive/App/LibraryServices.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/LibraryPanel.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"
#include "QRVNLive/Library/MediaPreview.hpp"
#include "QRVNLive/Library/MediaStrip.hpp"
#include "QRVNLive/Present/BackgroundPicture.hpp"
#include "QRVNLive/Shell/ShellPanes.hpp"
#include "QRVNLive/SlideEditor/SlideCanvas.hpp"
#include "QRVNLive/Start/StartView.hpp"
#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowSession.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "QRVNTestSupport/TestEnvironment.hpp"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QListView>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

using namespace AppModelTesting;
using QRVNTestSupport::BlockingMount;

namespace {

constexpr auto watchdogLimit = std::chrono::seconds(90);

// A picture the views ask the model for, by its place under the show's Media folder.
struct AskedPicture {
    const char* name;
    const char* path;
    std::function<QImage(AppModel&, const ShowPackage&)> ask;
    std::function<bool(const AppModel&, const ShowPackage&)> pending;
    void (AppModel::*landed)();
};

const AskedPicture libraryThumbnail{
    "LibraryThumbnail", "Images/logo.png",
    [](AppModel& model, const ShowPackage&) { return model.thumbnail("Images/logo.png"); },
    [](const AppModel& model, const ShowPackage&) { return model.isThumbnailPending("Images/logo.png"); },
    &AppModel::thumbnailsChanged};

const AskedPicture slidePage{
    "SlidePage", "Slides/Talk/logo.png",
    [](AppModel& model, const ShowPackage& package) {
        return model.slideImage(package.mediaFolder() / "Slides/Talk/logo.png");
    },
    [](const AppModel& model, const ShowPackage& package) {
        return model.isSlideImagePending(package.mediaFolder() / "Slides/Talk/logo.png");
    },
    &AppModel::slideImagesChanged};

void PrintTo(const AskedPicture& picture, std::ostream* out) { *out << picture.name; }

} // namespace

class HungSharePicture : public AppModelTest, public testing::WithParamInterface<AskedPicture> {};

INSTANTIATE_TEST_SUITE_P(Pictures, HungSharePicture, testing::Values(libraryThumbnail, slidePage),
                         [](const testing::TestParamInfo<AskedPicture>& info) { return std::string(info.param.name); });

TEST_P(HungSharePicture, AskedWhileEveryLookOfItHangsTheModelAnswersAndThePictureLandsOnceReleased) {
    const auto share = folder / "share";
    const auto written = ShowPackage::create(share / "Gala.quorvane",
                                             QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala"));
    const auto file = written.mediaFolder() / GetParam().path;
    std::filesystem::create_directories(file.parent_path());
    QImage logo(64, 36, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    ASSERT_TRUE(logo.save(QString::fromStdString(file.string()), "PNG"));

    BlockingMount mount(share, folder / "mounted", "logo.png",
                        BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    // Opened while the share still answers (opening looks at the show's pages), then it stops.
    const ShowPackage served(folder / "mounted" / "Gala.quorvane");
    mount.release();
    model->openShow(served.url);
    mount.hold();
    SignalCount changed(*model, GetParam().landed);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    EXPECT_TRUE(GetParam().ask(*model, served).isNull()) << "looked for on the worker";
    EXPECT_TRUE(GetParam().pending(*model, served)) << "the view shows it is coming";
    EXPECT_TRUE(GetParam().ask(*model, served).isNull()) << "asked again while it hangs";
    time.runUntilIdle();
    EXPECT_FALSE(watchdog.stop()) << "the main thread waited for a look at the hung file";
    EXPECT_GE(mount.waitForWaitingReads(1), 1) << "the worker's look hangs";
    EXPECT_EQ(changed.count, 0);

    mount.release();
    picturesRead();
    EXPECT_FALSE(GetParam().pending(*model, served));
    EXPECT_EQ(changed.count, 1) << "the views hear that it is there";
    const QImage shown = GetParam().ask(*model, served);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(Qt::darkGreen));
}

namespace {

// The stand-in library services, with no posters, first frames or NDI sources.
class StandInServices : public QRVNLive::Library::LibraryServices {
public:
    std::unique_ptr<QRVNLive::Library::PreviewPlaying> makePreviewPlayer() override { return standIn->makePreviewPlayer(); }
    QRVNLive::Library::TrimRules trimRules() const override { return standIn->trimRules(); }
    double posterPosition(double seconds, double durationSeconds) const override {
        return standIn->posterPosition(seconds, durationSeconds);
    }
    void details(const std::filesystem::path& file,
                 std::function<void(std::optional<QRVNLive::Library::FileDetails>, std::string)> done) override {
        standIn->details(file, std::move(done));
    }
    void poster(const std::filesystem::path&, double, std::function<void(std::optional<QImage>)> done) override {
        done(std::nullopt);
    }
    void firstFrame(const std::filesystem::path&, QSize, std::function<void(QImage)> done) override { done({}); }
    std::vector<QRVNLive::Library::SoundOutput> soundOutputs() const override { return standIn->soundOutputs(); }
    std::string outputName(const std::optional<std::string>& uid) const override { return standIn->outputName(uid); }
    void scanNDI(double, std::function<void(QRVNLive::Library::NDIScan)> done) override { done({}); }

    std::shared_ptr<QRVNLive::Library::LibraryServices> standIn = QRVNLive::Library::makeStandInLibraryServices();
};

// The stand-in library services, counting the posters asked for.
class CountedPosters final : public StandInServices {
public:
    void poster(const std::filesystem::path& file, double, std::function<void(std::optional<QImage>)> done) override {
        asked.push_back(file);
        done(std::nullopt);
    }
    std::vector<std::filesystem::path> asked;
};

} // namespace

// A video's card asks for its poster by the file its name leads to, which only a look at the
// share can tell: the panel paints meanwhile, and asks once the look has answered.
TEST_F(AppModelTest, TheLibraryPanelPaintsWhileAVideosFileHangsAndAsksForItsPosterOnceFound) {
    const auto share = folder / "share";
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala");
    QRVNLiveModel::MediaItem film;
    film.id = UUID::random();
    film.kind = QRVNLiveModel::MediaKind::video;
    film.name = "Film";
    film.fileName = "Video/film.mov";
    show.library = std::vector<QRVNLiveModel::MediaItem>{film};
    const auto written = ShowPackage::create(share / "Gala.quorvane", show);
    std::filesystem::create_directories(written.mediaFolder() / "Video");
    std::ofstream(written.mediaFolder() / "Video/film.mov") << "frames";

    BlockingMount mount(share, folder / "mounted", "film.mov",
                        BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    const ShowPackage served(folder / "mounted" / "Gala.quorvane");
    model->openShow(served.url);
    auto posters = std::make_shared<CountedPosters>();
    QRVNLive::Library::Audition audition;
    QRVNLive::Library::LibraryPanel panel(*model, posters, audition, {});
    panel.resize(300, 700);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.list().viewport()->repaint();
    QRVNLive::Testing::letLayoutsSettle();
    time.runUntilIdle();
    EXPECT_FALSE(watchdog.stop()) << "the panel's paint waited for a look at the hung file";
    EXPECT_GE(mount.waitForWaitingReads(1), 1) << "the worker's look hangs";
    EXPECT_TRUE(posters->asked.empty()) << "no poster before the file is found";

    mount.release();
    picturesRead();
    panel.list().viewport()->repaint();
    QRVNLive::Testing::letLayoutsSettle();
    EXPECT_EQ(posters->asked, std::vector<std::filesystem::path>{served.mediaFolder() / "Video/film.mov"});
}

// The app model and the agent over it, with a local show open or one on the share.
class HungShareFiles : public AppModelTest {
public:
    void SetUp() override {
        AppModelTest::SetUp();
        model->setAgentMayRun(true);
        model->setAgentMayEdit(true);
        service = QRVNLiveAgent::AgentService::make(model, std::make_shared<NoAgentPlatform>(), time);
    }
    void ask(const std::string& tool, QRVNLiveAgentKit::JSONValue arguments = QRVNLiveAgentKit::JSONValue::Object{}) {
        service->handle(QRVNLiveAgentKit::AgentRequest{++lastID, tool, std::move(arguments)},
                        [this](QRVNLiveAgentKit::AgentResponse response) { answers.push_back(std::move(response)); });
    }
    AppModel& app() { return *model; }
    FakePanels& panel() { return *panels; }
    // Runs the model's turns until `count` answers came, or a minute passed (a test that fails).
    bool answered(std::size_t count) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (answers.size() < count && std::chrono::steady_clock::now() < giveUp) {
            time.runUntilIdle();
            QTest::qWait(5);
        }
        return answers.size() >= count;
    }
    std::filesystem::path mounted() const { return folder / "mounted"; }
    std::filesystem::path share() const { return folder / "share"; }
    // The show on the share, in a folder of its own.
    std::filesystem::path gala() const { return mounted() / "Shows" / "Gala.quorvane"; }
    // `show` saved at folder/Local.quorvane on this computer's disk and open, its Media/Images/Held
    // folder the share, whose picture.png is held on every read. Skips the test where this machine
    // has no FUSE; the caller returns where the test is skipped.
    void openBesideAHeldShare(const QRVNLiveModel::Show& show, std::optional<BlockingMount>& mount) {
        const auto local = folder / "Local.quorvane";
        ShowPackage::create(local, show);
        const auto held = local / "Media" / "Images" / "Held";
        std::filesystem::create_directories(held);
        std::filesystem::create_directories(share());
        std::ofstream(share() / "picture.png") << "stand-in bytes";
        mount.emplace(share(), held, "picture.png", BlockingMount::reads);
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        model->openShow(local);
        ASSERT_TRUE(
            time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == local; },
                          std::chrono::seconds(60)));
    }

    std::shared_ptr<QRVNLiveAgent::AgentService> service;
    std::int64_t lastID = 0;
    std::vector<QRVNLiveAgentKit::AgentResponse> answers;
    // The show open before the step.
    std::filesystem::path before;
};

namespace {

using QRVNLiveAgentKit::JSONValue;

JSONValue at(const std::filesystem::path& path) { return JSONValue::object({{"path", path.string()}}); }

// A save or an open that lands on the share, through the operator's controls or the agent. The
// share holds every look at (and open of) the place whose name ends in `held`.
struct ShowFileStep {
    const char* name;
    // The show open before the step lives on the share (opened while it still answered); else a
    // local show is open and the step's place lies on the share.
    bool showOnShare;
    // The names whose lookups and opens the share holds: those the step's own looks ask for. A
    // save in place reaches the show's folder through the folder the open holds, and asks the
    // share only for show.json in it.
    const char* held;
    std::function<void(HungShareFiles&)> start;
    // Once the share answers again (it takes no writes): what the operator or the agent is told.
    std::function<void(HungShareFiles&)> landed;
};

void PrintTo(const ShowFileStep& step, std::ostream* out) { *out << step.name; }

// The one answer the step's agent request got, as an error.
std::string agentRefusal(HungShareFiles& test) {
    EXPECT_EQ(test.answers.size(), 1u);
    return test.answers.empty() || test.answers.front().ok ? std::string() : test.answers.front().error.value_or("");
}

void theShowBeforeStaysOpen(HungShareFiles& test) {
    ASSERT_TRUE(test.app().currentPackage());
    EXPECT_EQ(test.app().currentPackage()->url, test.before) << "nothing was lost";
}

const QRVNLiveModel::MediaItem* mediaNamed(HungShareFiles& test, const std::string& name) {
    for (const auto& item : test.app().currentShow()->library) {
        if (item.name == name) {
            return &item;
        }
    }
    return nullptr;
}

// The operator finds the local show's missing logo in a file on the share; `gone`: the file is
// removed from under the share while its look is held.
void findTheLogoOnTheShare(HungShareFiles& test, bool gone) {
    std::ofstream(test.share() / "chosen.png") << "png";
    QRVNLiveModel::MediaItem logo;
    logo.id = UUID::random();
    logo.kind = QRVNLiveModel::MediaKind::image;
    logo.name = "Logo";
    logo.fileName = "Images/logo.png";
    ASSERT_TRUE(test.app().edit(ShowEdit::addMedia(logo)));
    test.app().findMissing(logo.id);
    test.panel().files = {test.mounted() / "chosen.png"};
    test.panel().answer();
    if (gone) {
        std::filesystem::remove(test.share() / "chosen.png");
    }
}

const std::vector<ShowFileStep> showFileSteps{
    {"OperatorSaveAsOntoTheShare", false, "Tour.quorvane",
     [](HungShareFiles& test) {
         test.app().saveAs();
         test.panel().next = test.mounted() / "Tour.quorvane";
         test.panel().answer();
     },
     [](HungShareFiles& test) {
         EXPECT_EQ(test.app().status().rfind("Couldn't save: ", 0), 0u) << test.app().status();
         theShowBeforeStaysOpen(test);
     }},
    {"AgentSaveShowOntoTheShare", false, "Tour.quorvane",
     [](HungShareFiles& test) { test.ask("save_show", at(test.mounted() / "Tour.quorvane")); },
     [](HungShareFiles& test) {
         EXPECT_NE(agentRefusal(test), "");
         theShowBeforeStaysOpen(test);
     }},
    {"AgentNewShowOntoTheShare", false, "Tour.quorvane",
     [](HungShareFiles& test) {
         test.ask("new_show", JSONValue::object({{"title", "Tour"}, {"path", (test.mounted() / "Tour.quorvane").string()}}));
     },
     [](HungShareFiles& test) {
         EXPECT_EQ(agentRefusal(test).rfind("The new show is open but unsaved, as it couldn't be saved there (", 0), 0u)
             << agentRefusal(test);
         ASSERT_TRUE(test.app().currentShow());
         EXPECT_EQ(test.app().currentShow()->title, "Tour");
     }},
    {"OperatorSaveOfAShowOnTheShare", true, "Shows|show.json",
     [](HungShareFiles& test) {
         ASSERT_TRUE(test.app().edit(ShowEdit::setTitle("Edited", "")));
         test.app().save();
     },
     [](HungShareFiles& test) {
         EXPECT_EQ(test.app().status().rfind("Couldn't save: ", 0), 0u) << test.app().status();
         EXPECT_TRUE(test.app().isDirty()) << "not taken for saved";
         theShowBeforeStaysOpen(test);
     }},
    {"AgentSaveShowOfAShowOnTheShare", true, "Shows|show.json",
     [](HungShareFiles& test) {
         ASSERT_TRUE(test.app().edit(ShowEdit::setTitle("Edited", "")));
         test.ask("save_show");
     },
     [](HungShareFiles& test) {
         EXPECT_EQ(agentRefusal(test).rfind("Couldn't save: ", 0), 0u) << agentRefusal(test);
         EXPECT_TRUE(test.app().isDirty()) << "not taken for saved";
     }},
    {"OperatorOpensARecentShowOnTheShare", false, "Gala.quorvane",
     [](HungShareFiles& test) { test.app().openShowOrAlert(test.gala()); },
     [](HungShareFiles& test) {
         ASSERT_TRUE(test.app().currentShow());
         EXPECT_EQ(test.app().currentShow()->title, "On the share");
         EXPECT_EQ(test.app().recents().front(), test.gala());
     }},
    {"AgentOpensAShowOnTheShare", false, "Gala.quorvane",
     [](HungShareFiles& test) { test.ask("open_show", at(test.gala())); },
     [](HungShareFiles& test) {
         ASSERT_EQ(test.answers.size(), 1u);
         EXPECT_TRUE(test.answers.front().ok) << test.answers.front().error.value_or("");
         ASSERT_TRUE(test.app().currentShow());
         EXPECT_EQ(test.app().currentShow()->title, "On the share");
     }},
    {"OperatorFindsAMissingFileOnTheShare", false, "chosen.png",
     [](HungShareFiles& test) { findTheLogoOnTheShare(test, false); },
     [](HungShareFiles& test) {
         EXPECT_EQ(test.app().status(), "Found Logo");
         const auto* logo = mediaNamed(test, "Logo");
         ASSERT_TRUE(logo);
         EXPECT_EQ(logo->fileName, "Images/chosen.png");
         EXPECT_TRUE(std::filesystem::exists(test.before / "Media" / "Images" / "chosen.png"));
     }},
    {"OperatorFindsAMissingFileThatLeftTheShare", false, "chosen.png",
     [](HungShareFiles& test) { findTheLogoOnTheShare(test, true); },
     [](HungShareFiles& test) {
         EXPECT_EQ(test.app().status().rfind("Couldn't use that file: ", 0), 0u) << test.app().status();
         const auto* logo = mediaNamed(test, "Logo");
         ASSERT_TRUE(logo);
         EXPECT_EQ(logo->fileName, "Images/logo.png");
     }},
};

} // namespace

class HungShareFileStep : public HungShareFiles, public testing::WithParamInterface<ShowFileStep> {};

INSTANTIATE_TEST_SUITE_P(Steps, HungShareFileStep, testing::ValuesIn(showFileSteps),
                         [](const testing::TestParamInfo<ShowFileStep>& info) { return std::string(info.param.name); });

// Every look the step makes at the share is made on a worker: the main thread goes on turning,
// the agent answers its other requests meanwhile, and the step ends once the share answers.
TEST_P(HungShareFileStep, WhileTheShareHoldsEveryLookTheModelAndTheAgentAnswerAndTheStepEndsOnceReleased) {
    ShowPackage::create(share() / "Shows" / "Gala.quorvane",
                        QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "On the share"));
    BlockingMount mount(share(), mounted(), GetParam().held, BlockingMount::lookups | BlockingMount::opens);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    if (GetParam().showOnShare) {
        mount.release();
        model->openShow(gala());
        mount.hold();
    } else {
        openNamedShow("Local", "Local show");
    }
    before = model->currentPackage()->url;
    // The step's looks never end while the share holds them, so nothing waits for their answers.
    time.setWaitsForOutsideWork(false);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    GetParam().start(*this);
    time.runUntilIdle();
    std::vector<QRVNLiveAgentKit::AgentResponse> meanwhile;
    // Its heading says whether the show was saved to a file, which only the path may tell now.
    service->handle(QRVNLiveAgentKit::AgentRequest{++lastID, "get_show", JSONValue::Object{}},
                    [&](QRVNLiveAgentKit::AgentResponse response) { meanwhile.push_back(std::move(response)); });
    time.runUntilIdle();
    EXPECT_FALSE(watchdog.stop()) << "the main thread waited for a look at the share";
    ASSERT_EQ(meanwhile.size(), 1u) << "the agent answers meanwhile";
    ASSERT_TRUE(meanwhile.front().result);
    EXPECT_EQ(*meanwhile.front().result->member("saved_to_a_file"), JSONValue(true));
    EXPECT_FALSE(model->isScratch());
    EXPECT_GE(mount.waitForWaitingReads(1), 1) << "the worker's look hangs";
    EXPECT_TRUE(answers.empty()) << "answered before the share did";

    mount.release();
    time.setWaitsForOutsideWork(true);
    for (int turn = 0; turn < 4; ++turn) { // a look, then the write or read it leads to
        saved();
        opened();
    }
    GetParam().landed(*this);
}

// A Save As of a show on the local disk, one of whose media folders is a share that stopped
// answering, waits on that share: the status line and the agent's answer named the local disk,
// which answered every call. They name the share's folder; the copy lands once it answers.
TEST_F(HungShareFiles, ASaveAsWaitingOnAShareMountedInsideTheShowNamesThatShare) {
    using QRVNLiveAgentKit::JSONValue;
    const auto local = folder / "Local.quorvane";
    const auto held = local / "Media" / "Images" / "Held";
    std::optional<BlockingMount> mount;
    ASSERT_NO_FATAL_FAILURE(openBesideAHeldShare(
        QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Local"), mount));
    if (IsSkipped()) {
        return;
    }
    const auto copy = folder / "Copy.quorvane";
    answers.clear();
    ask("save_show", at(copy));
    // The look at the destination answers first; the copy's read then hangs.
    time.setWaitsForOutsideWork(false);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mount->waitingReads() < 1 && std::chrono::steady_clock::now() < giveUp) {
        time.runUntilIdle();
        QTest::qWait(5);
    }
    ASSERT_GE(mount->waitingReads(), 1) << "the copy's read hangs";
    time.runUntilIdle();
    time.advance(QRVNSupport::seconds(QRVNSupport::Limits::agentSaveAnswer) +
                 2 * QRVNSupport::seconds(AppModel::saveLook) + 0.01);
    EXPECT_EQ(model->status().rfind("Saving: \u201C" + held.string() + "\u201D hasn't answered for ", 0), 0u)
        << model->status();
    ASSERT_EQ(answers.size(), 1u) << "the answer waited beyond the agent's limit";
    ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
    EXPECT_EQ(*answers[0].result->member("saved"), JSONValue(false));
    EXPECT_EQ(*answers[0].result->member("waiting_on"), JSONValue(held.string()));

    mount->release();
    time.setWaitsForOutsideWork(true);
    ASSERT_TRUE(time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == copy; },
                              std::chrono::seconds(60)))
        << "the copy never landed once the share answered";
    EXPECT_TRUE(std::filesystem::exists(copy / "Media" / "Images" / "Held" / "picture.png"));
}

// Collect for Another Computer of a show one of whose files lies on a share that stopped answering
// reads each file as a Save As does, never waiting on that share for as long as it stays silent:
// once the share has been silent for the file limit the copy lands with the show, and its report
// names the file it couldn't copy.
TEST_F(HungShareFiles, ACollectPastAShareThatStoppedAnsweringEndsAndNamesWhatItCouldntCopy) {
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Local");
    show.library.insert(show.library.size(),
                        QRVNLiveModel::MediaItem(UUID::random(), QRVNLiveModel::MediaKind::image, "Picture",
                                                 "Images/Held/picture.png", std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt));
    const auto local = folder / "Local.quorvane";
    std::optional<BlockingMount> mount;
    ASSERT_NO_FATAL_FAILURE(openBesideAHeldShare(show, mount));
    if (IsSkipped()) {
        return;
    }
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
    model->collectForAnotherComputer();
    const auto copy = folder / "Copy.quorvane";
    panels->next = copy;
    panels->answer();
    saved();
    EXPECT_FALSE(watchdog.stop()) << "the collect waited on the silent share";
    ASSERT_EQ(panels->reports.size(), 1u) << model->status();
    EXPECT_EQ(panels->reports[0].message, "Copied, with files missing");
    EXPECT_THAT(panels->reports[0].detail,
                testing::HasSubstr("Not copied, as the show's own folder couldn't give them (its disk didn't "
                                   "answer): Picture. Collect again once its disk answers."));
    EXPECT_EQ(panels->reports[0].detail.find("Missing"), std::string::npos) << panels->reports[0].detail;
    EXPECT_EQ(ShowPackage(copy).open().title, "Local");
    EXPECT_EQ(model->currentPackage()->url, local) << "the model stays in the open package";
    mount->release();
}

// The agent's save of a show on a share whose writes hang is answered once the write answered no
// call for the agent's limit, saying the show isn't saved yet and what the save waits on, and that
// agent's later requests don't wait behind it; a second save waits its turn, answered the same way;
// and the writes go on: they land once the share answers, or their failure is said in the history
// and the header.
TEST_F(HungShareFiles, TheAgentsSaveIsAnsweredWhereItStandsAndItsWriteStillLandsOrIsSaidToFail) {
    using QRVNLiveAgentKit::JSONValue;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write lands");
        const std::string name = fails ? "Failing.quorvane" : "Landing.quorvane";
        ShowPackage::create(share() / name, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "As saved"));
        BlockingMount mount(share(), mounted(), "show.json", BlockingMount::writes);
        if (!mount.unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
        }
        model->openShow(mounted() / name);
        ASSERT_TRUE(time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == mounted() / name; },
                                  std::chrono::seconds(60)));
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Edited", "")));
        answers.clear();
        ask("save_show");
        // The write never posts back while the share holds it.
        time.setWaitsForOutsideWork(false);
        ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the write hangs";
        time.runUntilIdle();
        // The write's first steps (its temporary made) come before it hangs, and the answer comes
        // a look after the limit: well inside the limit, nothing is answered.
        time.advance(QRVNSupport::seconds(QRVNSupport::Limits::agentSaveAnswer) / 2);
        EXPECT_TRUE(answers.empty()) << "answered before the write or the limit";
        const std::string disk = mounted().string();
        EXPECT_EQ(model->status().rfind("Saving: \u201C" + disk + "\u201D hasn't answered for ", 0), 0u)
            << model->status();
        time.advance(QRVNSupport::seconds(QRVNSupport::Limits::agentSaveAnswer) / 2 +
                     2 * QRVNSupport::seconds(AppModel::saveLook) + 0.01);
        ASSERT_EQ(answers.size(), 1u) << "the answer waited beyond the agent's limit";
        ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
        EXPECT_EQ(*answers[0].result->member("saved"), JSONValue(false));
        EXPECT_EQ(*answers[0].result->member("saving"), JSONValue(true));
        EXPECT_EQ(*answers[0].result->member("waiting_on"), JSONValue(disk));
        const auto* note = answers[0].result->member("note");
        ASSERT_TRUE(note && note->stringValue());
        EXPECT_NE(note->stringValue()->find("\u201C" + disk + "\u201D hasn't answered for "),
                  std::string::npos)
            << *note->stringValue();
        EXPECT_EQ(note->stringValue()->find("stopped answering"), std::string::npos) << *note->stringValue();
        EXPECT_TRUE(model->isDirty()) << "not taken for saved";
        ask("save_show");
        time.advance(2 * QRVNSupport::seconds(AppModel::saveLook));
        ASSERT_EQ(answers.size(), 2u) << "a second save behind the silent one was never answered";
        ASSERT_TRUE(answers[1].ok) << answers[1].error.value_or("");
        EXPECT_EQ(*answers[1].result->member("saving"), JSONValue(true))
            << "a save behind a silent one waits its turn";

        if (fails) {
            std::filesystem::remove_all(share() / name); // the share lost the show meanwhile
        }
        mount.release();
        time.setWaitsForOutsideWork(true);
        model->drainSaves();
        time.runUntilIdle();
        if (fails) {
            EXPECT_THAT(engine().warnings,
                        testing::Contains(testing::StartsWith(
                            "The save the agent was told is still going failed. Couldn't save: ")));
            ASSERT_TRUE(model->saveFailure());
            EXPECT_EQ(model->saveFailure()->rfind("Couldn't save: ", 0), 0u) << *model->saveFailure();
            EXPECT_TRUE(model->isDirty());
        } else {
            EXPECT_EQ(ShowPackage(share() / name).open().title, "Edited") << "the write went on and landed";
            EXPECT_FALSE(model->isDirty());
            EXPECT_THAT(engine().notes, testing::Contains(std::string(
                                            "The save the agent was told is still going has landed.")));
        }
        model->close();
        time.runUntilIdle();
    }
}

// A save that failed while the share refused writes (EPERM for a while) or erred on them (EIO),
// the autosave and the agent's save alike, is tried again with a growing wait, which the status
// line tells: the edit lands once the share takes writes, without another edit, so a kill then
// loses nothing; then the status line stops saying it failed. A disk that errs is the show's
// folder's failure, named, not the file's its write met.
TEST_F(HungShareFiles, ASaveRefusedByTheShareIsTriedAgainUntilTheEditLands) {
    const struct {
        const char* name;
        int error;
        // Why a save of the show at `url` failed.
        std::function<std::string(const std::filesystem::path& url)> reason;
    } refusals[] = {
        {"refused", EPERM,
         [](const std::filesystem::path&) {
             return "Couldn't write \"show.json\": " + std::string(std::strerror(EPERM)) + ".";
         }},
        {"erring", EIO,
         [](const std::filesystem::path& url) {
             return "The show's folder \u201C" + url.string() +
                    "\u201D couldn't be written: " + std::strerror(EIO) + ".";
         }},
    };
    const struct {
        const char* name;
        const char* failed; // how the status line begins
        std::function<void()> save;
    } saves[] = {
        {"the autosave", "Autosave failed: ", [this] { time.advance(AppModel::autosaveDelaySeconds + 0.1); }},
        {"save_show", "Couldn't save: ", [this] { ask("save_show"); }},
    };
    for (const auto& refusal : refusals) {
        for (const auto& save : saves) {
            SCOPED_TRACE(std::string(refusal.name) + ", " + save.name);
            SetUp(); // a model and an agent of its own
            const std::string name = std::string(save.name == saves[0].name ? "Autosaved" : "Saved") + " " +
                                     refusal.name + ".quorvane";
            ShowPackage::create(share() / name, QRVNLiveModel::ShowTemplates::makeShow(
                                                    QRVNLiveModel::ShowTemplate::blank, "As saved"));
            // Every change on the share (the empty suffix ends every name).
            BlockingMount mount(share(), mounted(), "show.json|", BlockingMount::writes);
            if (!mount.unavailable().empty()) {
                GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
            }
            mount.release();
            const auto url = mounted() / name;
            model->openShow(url);
            ASSERT_TRUE(
                time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == url; },
                              std::chrono::seconds(60)));
            mount.refuse(refusal.error);
            ASSERT_TRUE(model->edit(ShowEdit::setTitle("Refused at first", "")));
            answers.clear();
            save.save();
            // The refusal, then the changes kept on this computer, whose worker the refusal starts.
            for (int round = 0; round < 2; ++round) {
                model->drainSaves();
                time.runUntilIdle();
            }
            const std::string refused = std::string(save.failed) + refusal.reason(url);
            const std::string kept = " " + std::string(AppModel::keptSentence);
            EXPECT_TRUE(model->changesKeptHere()) << "the refused edit isn't kept on this computer";
            EXPECT_EQ(model->status(), refused + " Trying again in 1 s." + kept);
            EXPECT_EQ(model->saveFailure(), std::optional<std::string>(refused + " Trying again in 1 s."));
            if (!answers.empty()) {
                EXPECT_EQ(answers[0].error, model->saveFailure()) << "the agent hears it failed";
            }
            // Tried again after a second, and refused again: the next wait is longer.
            time.advance(1.0);
            model->drainSaves();
            time.runUntilIdle();
            EXPECT_EQ(model->status(),
                      "Autosave failed: " + refusal.reason(url) + " Trying again in 2 s." + kept);
            EXPECT_EQ(ShowPackage(share() / name).open().title, "As saved");

            mount.release();
            mount.settle();
            time.advance(2.0);
            model->drainSaves();
            time.runUntilIdle();
            EXPECT_EQ(ShowPackage(share() / name).open().title, "Refused at first")
                << "the edit never landed";
            EXPECT_FALSE(model->isDirty());
            EXPECT_FALSE(model->saveFailure());
            EXPECT_EQ(model->status(), "") << "the status line still says the save failed and is tried again";
            // Landed, nothing is tried again.
            const auto written = std::filesystem::last_write_time(share() / name / "show.json");
            time.advance(QRVNSupport::seconds(AppModel::saveRetryLongest) * 2);
            model->drainSaves();
            EXPECT_EQ(std::filesystem::last_write_time(share() / name / "show.json"), written);
            model->closeWithoutSaving();
            time.runUntilIdle();
        }
    }
}

// After an unclean exit the show that was open is looked for on a worker: the window comes up
// while the share holds the look, and the show opens once it answers.
TEST_F(HungShareFiles, RecoveryOfAShowOnTheShareWaitsOnAWorkerAndReopensItOnceReleased) {
    ShowPackage::create(share() / "Shows" / "Gala.quorvane",
                        QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "On the share"));
    BlockingMount mount(share(), mounted(), "Shows", BlockingMount::lookups | BlockingMount::opens);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    QRVNLiveModel::ShowSession(*defaults).opened(gala());
    QRVNLiveModel::ShowSession(*defaults).copyStarted(gala().parent_path()); // a copy killed there
    time.setWaitsForOutsideWork(false);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    model->recoverAfterUnexpectedQuit();
    time.runUntilIdle();
    EXPECT_FALSE(watchdog.stop()) << "the main thread waited for a look at the share";
    EXPECT_GE(mount.waitForWaitingReads(1), 1) << "the worker's look hangs";
    EXPECT_FALSE(model->currentShow());

    mount.release();
    time.setWaitsForOutsideWork(true);
    opened();
    ASSERT_TRUE(model->currentShow());
    EXPECT_EQ(model->currentShow()->title, "On the share");
    EXPECT_EQ(model->status().rfind("Quorvane quit unexpectedly and reopened this show.", 0), 0u) << model->status();
}

namespace {

// The library's stand-in services, keeping the files the preview players loaded (none: missing).
class KeptRequests final : public StandInServices {
public:
    class Player final : public QRVNLiveTests::IdlePlayer {
    public:
        explicit Player(std::vector<std::optional<std::filesystem::path>>& loaded) : loaded_(loaded) {}
        void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
        void load(const std::optional<std::filesystem::path>& file, double, std::optional<double>) override {
            loaded_.push_back(file);
            onChange_();
        }
        bool isReady() const override { return false; }

    private:
        std::vector<std::optional<std::filesystem::path>>& loaded_;
        std::function<void()> onChange_ = [] {};
    };

    std::unique_ptr<QRVNLive::Library::PreviewPlaying> makePreviewPlayer() override {
        return std::make_unique<Player>(loaded);
    }
    std::vector<std::optional<std::filesystem::path>> loaded;
};

// Waveforms read at once, keeping the files asked for.
class KeptWaveforms final : public QRVNLive::WaveformReading {
public:
    void peaks(std::filesystem::path file, int count, std::function<void(std::optional<std::vector<float>>)> done) override {
        asked.push_back(file);
        done(std::vector<float>(std::size_t(count), 0.5f));
    }
    std::vector<std::filesystem::path> asked;
};

// What a view over one library file is given to work with.
struct ViewedFile {
    AppModel& model;
    KeptRequests& library;
    QRVNLive::Library::Audition& audition;
    const QRVNLiveModel::MediaItem& item;
    std::filesystem::path file; // where it is on the share
};

// A window's view of a file of the show, and how it shows the file once the share answers.
struct FileView {
    const char* name;
    const char* path; // under Media
    QRVNLiveModel::MediaKind kind;
    std::function<std::unique_ptr<QWidget>(ViewedFile&)> make;
    std::function<void(ViewedFile&, QWidget&, const KeptWaveforms&, const std::vector<std::filesystem::path>&)> shown;
};

QRVNLiveModel::Cue playing(const QRVNLiveModel::MediaItem& item) {
    QRVNLiveModel::AudioCue sound;
    sound.mediaID = item.id;
    return QRVNLiveModel::Cue(UUID::random(), item.name, "", QRVNLiveModel::CueKind::audio(sound),
                              QRVNLiveModel::Follow::manual, 0, true, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

const FileView videoPreview{
    "VideoPreview", "Video/film.mov", QRVNLiveModel::MediaKind::video,
    [](ViewedFile& viewed) -> std::unique_ptr<QWidget> {
        return std::make_unique<QRVNLive::Library::MediaLibraryPreview>(viewed.model, viewed.library, viewed.audition,
                                                                        viewed.item.id,
                                                                        QRVNLive::Library::MediaLibraryPreview::Operations{});
    },
    [](ViewedFile& viewed, QWidget&, const KeptWaveforms&, const std::vector<std::filesystem::path>&) {
        EXPECT_EQ(viewed.library.loaded, std::vector<std::optional<std::filesystem::path>>{viewed.file});
    }};

const FileView soundStrip{
    "SoundTrimStrip", "Audio/song.wav", QRVNLiveModel::MediaKind::audio,
    [](ViewedFile& viewed) -> std::unique_ptr<QWidget> {
        QRVNLive::Library::TrimInput input;
        input.cue = playing(viewed.item);
        input.fileName = viewed.item.fileName;
        input.durationSeconds = 30;
        return std::make_unique<QRVNLive::Library::MediaStrip>(viewed.model, viewed.library, viewed.audition, input,
                                                               [](double) {}, [](std::optional<double>) {});
    },
    [](ViewedFile& viewed, QWidget&, const KeptWaveforms& waveforms, const std::vector<std::filesystem::path>&) {
        EXPECT_EQ(viewed.library.loaded, std::vector<std::optional<std::filesystem::path>>{viewed.file});
        EXPECT_EQ(waveforms.asked, std::vector<std::filesystem::path>{viewed.file});
        EXPECT_TRUE(viewed.model.waveforms().contains(viewed.item.fileName)) << "the strip draws its waveform";
    }};

const FileView videoBackground{
    "VideoBackground", "Video/film.mov", QRVNLiveModel::MediaKind::video,
    [](ViewedFile& viewed) -> std::unique_ptr<QWidget> {
        return std::make_unique<QRVNLive::PresentationBackgroundPicture>(
            viewed.model, QRVNLiveModel::CountdownLook::Backdrop::media(viewed.item.id));
    },
    [](ViewedFile& viewed, QWidget& view, const KeptWaveforms&, const std::vector<std::filesystem::path>& posters) {
        EXPECT_EQ(posters, std::vector<std::filesystem::path>{viewed.file});
        EXPECT_EQ(QColor(view.grab().toImage().pixel(5, 5)), QColor(Qt::darkGreen)) << "its poster shown";
    }};

const FileView deckPage{
    "DeckPageInTheSlideEditor", "Slides/Talk/page.png", QRVNLiveModel::MediaKind::deck,
    [](ViewedFile& viewed) -> std::unique_ptr<QWidget> {
        QRVNLiveModel::MadeSlide slide;
        slide.id = UUID::random();
        slide.boxes = std::vector<QRVNLiveModel::TextBox>{};
        return std::make_unique<QRVNLive::SlideCanvas>(
            viewed.model, viewed.item.id, slide, std::string("Slides/Talk/page.png"),
            QRVNLive::BoxSelection{[] { return std::optional<UUID>(); }, [](std::optional<UUID>) {}});
    },
    [](ViewedFile&, QWidget& view, const KeptWaveforms&, const std::vector<std::filesystem::path>&) {
        const QImage drawn = view.grab().toImage();
        EXPECT_EQ(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(Qt::darkGreen)) << "the page drawn";
    }};

void PrintTo(const FileView& view, std::ostream* out) { *out << view.name; }

} // namespace

class HungShareView : public AppModelTest, public testing::WithParamInterface<FileView> {
protected:
    void configure(QRVNLive::AppModelServices& services) override { services.waveforms = waveforms; }
    void TearDown() override { QRVNLive::setPresentationPosterSource({}); }
    std::shared_ptr<KeptWaveforms> waveforms = std::make_shared<KeptWaveforms>();
};

INSTANTIATE_TEST_SUITE_P(Views, HungShareView, testing::Values(videoPreview, soundStrip, videoBackground, deckPage),
                         [](const testing::TestParamInfo<FileView>& info) { return std::string(info.param.name); });

// Each view of the window over a show's file finds it through a look at the share, which may
// hang: the window keeps answering meanwhile, and the view shows the file once the share answers.
TEST_P(HungShareView, TheWindowAnswersWhileTheFilesLookupHangsAndShowsItOnceReleased) {
    const auto share = folder / "share";
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala");
    QRVNLiveModel::MediaItem item;
    item.id = UUID::random();
    item.kind = GetParam().kind;
    item.name = "Piece";
    item.fileName = GetParam().path;
    item.duration = 30.0;
    show.library = std::vector<QRVNLiveModel::MediaItem>{item};
    const auto written = ShowPackage::create(share / "Gala.quorvane", show);
    const auto file = written.mediaFolder() / GetParam().path;
    std::filesystem::create_directories(file.parent_path());
    QImage green(64, 36, QImage::Format_RGB32);
    green.fill(Qt::darkGreen);
    ASSERT_TRUE(green.save(QString::fromStdString(file.string()), "PNG"));

    BlockingMount mount(share, folder / "mounted", file.filename().string(),
                        BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    const ShowPackage served(folder / "mounted" / "Gala.quorvane");
    mount.release();
    model->openShow(served.url);
    mount.hold();
    std::vector<std::filesystem::path> posters;
    QRVNLive::setPresentationPosterSource(
        [&posters, green](const std::filesystem::path& asked, double, std::function<void(QImage)> done) {
            posters.push_back(asked);
            done(green);
        });
    KeptRequests library;
    QRVNLive::Library::Audition audition;
    ViewedFile viewed{*model, library, audition, item, served.mediaFolder() / GetParam().path};

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    const auto view = GetParam().make(viewed);
    view->resize(640, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->repaint();
    QRVNLive::Testing::letLayoutsSettle();
    time.runUntilIdle();
    EXPECT_FALSE(watchdog.stop()) << "the window waited for a look at the hung file";
    EXPECT_GE(mount.waitForWaitingReads(1), 1) << "the worker's look hangs";
    EXPECT_TRUE(library.loaded.empty()) << "nothing loaded before the file is found";
    EXPECT_TRUE(posters.empty());
    EXPECT_TRUE(waveforms->asked.empty());

    mount.release();
    picturesRead();
    QRVNLive::Testing::letLayoutsSettle();
    time.runUntilIdle();
    view->repaint();
    GetParam().shown(viewed, *view, *waveforms, posters);
}

namespace {

// A second of 16-bit mono tone at 48 kHz, as a WAV file.
void writeTone(const std::filesystem::path& file) {
    constexpr std::uint32_t rate = 48000;
    std::vector<std::int16_t> samples(rate);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * double(i) / rate));
    }
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(file, std::ios::binary);
    const auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
}

} // namespace

// A sound of the show whose file is found at once, but whose open and reads hang until released.
class HungSoundPreview : public AppModelTest {
protected:
    // Selects the sound in a preview while the share holds its open; false when FUSE can't mount.
    bool previewWhileTheOpenHangs() {
        const auto share = folder / "share";
        auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala");
        QRVNLiveModel::MediaItem item;
        item.id = UUID::random();
        item.kind = QRVNLiveModel::MediaKind::audio;
        item.name = "Song";
        item.fileName = "Audio/song.wav";
        item.duration = 1.0;
        show.library = std::vector<QRVNLiveModel::MediaItem>{item};
        const auto written = ShowPackage::create(share / "Gala.quorvane", show);
        std::filesystem::create_directories(written.mediaFolder() / "Audio");
        writeTone(written.mediaFolder() / "Audio/song.wav");

        mount = std::make_unique<BlockingMount>(share, folder / "mounted", "song.wav",
                                                BlockingMount::opens | BlockingMount::reads);
        if (!mount->unavailable().empty()) {
            return false;
        }
        const ShowPackage served(folder / "mounted" / "Gala.quorvane");
        mount->release();
        model->openShow(served.url);
        mount->hold();

        time.setWaitsForOutsideWork(false); // the open never ends while held
        QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
        preview = std::make_unique<QRVNLive::Library::MediaLibraryPreview>(
            *model, *library, audition, item.id, QRVNLive::Library::MediaLibraryPreview::Operations{});
        preview->resize(640, 400);
        preview->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
        picturesRead(); // the file's lookup answers and the preview loads it
        QRVNLive::Testing::letLayoutsSettle();
        time.runUntilIdle();
        preview->repaint();
        EXPECT_GE(mount->waitForWaitingReads(1), 1) << "the file's open hangs";
        EXPECT_TRUE(preview->player().isLoading());
        EXPECT_FALSE(preview->player().isReady());
        EXPECT_FALSE(watchdog.stop()) << "the window waited for the sound's open";
        return true;
    }

    const std::shared_ptr<QRVNLive::Library::LibraryServices> library = QRVNLive::makeEngineLibraryServices(time);
    QRVNLive::Library::Audition audition;
    std::unique_ptr<BlockingMount> mount;
    std::unique_ptr<QRVNLive::Library::MediaLibraryPreview> preview;
};

// The preview opens the sound off the main thread, and it is ready to play once the share answers.
TEST_F(HungSoundPreview, TheWindowAnswersWhileTheSoundOpensAndItPlaysOnceReleased) {
    if (!previewWhileTheOpenHangs()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    mount->release();
    time.setWaitsForOutsideWork(true);
    // The open's answer lands on the executor; the status checks run on virtual time.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!preview->player().isReady() && !preview->player().error() && std::chrono::steady_clock::now() < giveUp) {
        time.advance(0.05);
        QTest::qWait(5);
    }
    ASSERT_TRUE(preview->player().isReady()) << preview->player().error().value_or("not ready");
    EXPECT_NEAR(preview->player().duration(), 1.0, 0.05);
    QAbstractButton* play = nullptr;
    for (auto* button : preview->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Play preview")) {
            play = button;
        }
    }
    ASSERT_NE(play, nullptr);
    QTest::mouseClick(play, Qt::LeftButton);
    time.runUntilIdle();
    EXPECT_TRUE(preview->player().isPlaying());
    preview.reset();
}

// Closing the preview while its sound still opens waits for nothing; the open that lands later
// finds no preview to hand its player to.
TEST_F(HungSoundPreview, ClosingThePreviewWhileTheSoundOpensWaitsForNothing) {
    if (!previewWhileTheOpenHangs()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    {
        QRVNTestSupport::HeldCallWatchdog watchdog(*mount, watchdogLimit);
        preview.reset();
        time.runUntilIdle();
        EXPECT_FALSE(watchdog.stop()) << "closing the preview waited for the sound's open";
    }
    mount->release();
    time.setWaitsForOutsideWork(true);
    time.runUntilIdle(); // the opened sound goes with the worker's own work
}

// The unsaved shows are kept on a disk that stopped answering their reads: the start screen comes
// up when the show closes, and lists them by title once the disk answers.
TEST_F(HungShareFiles, TheStartScreenComesUpWhileTheUnsavedShowsHangAndListsThemOnceRead) {
    // Where unsaved shows are kept.
    const QRVNTestSupport::ScopedEnvironment data("XDG_DATA_HOME", (mounted() / "data").string());
    ShowPackage::create(share() / "data" / "Quorvane" / "Unsaved" / (UUID::random().string() + ".quorvane"),
                        QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Panel talk"));
    BlockingMount mount(share(), mounted(), std::string(ShowPackage::documentName),
                        BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    openNamedShow("Local", "Local show");
    time.setWaitsForOutsideWork(false);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    ASSERT_TRUE(model->close());
    QRVNLive::ShellPanes panes;
    QRVNLive::StartView view(*model, panes);
    view.resize(1200, 800);
    view.show();
    time.runUntilIdle();
    EXPECT_FALSE(watchdog.stop()) << "the main thread waited for a read of an unsaved show";
    EXPECT_GE(mount.waitForWaitingReads(1), 1) << "the worker's read hangs";
    EXPECT_TRUE(view.unsavedRows().isEmpty());
    EXPECT_EQ(view.nameLabel(), "Or start a new show — name it") << "the rest of the screen is up";

    mount.release();
    time.setWaitsForOutsideWork(true);
    saved();
    EXPECT_EQ(view.unsavedRows(), QStringList{"Panel talk"});
}

namespace {

// Entries of a folder of /proc/self: the process's threads or its open descriptors.
std::size_t countIn(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

} // namespace

// The open show lies on a share that stopped answering lookups: asking whether a local show is
// the open one looks at the local path alone, so the local show opens.
TEST_F(HungShareFiles, ALocalShowOpensWhileTheOpenShowsShareHoldsLookups) {
    ShowPackage::create(share() / "Shows" / "Gala.quorvane",
                        QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "On the share"));
    const auto local = folder / "Local.quorvane";
    ShowPackage::create(local, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Local show"));
    BlockingMount mount(share(), mounted(), "Gala.quorvane", BlockingMount::lookups);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    model->openShow(gala());
    mount.hold();
    time.setWaitsForOutsideWork(false);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    ask("open_show", at(local));
    ASSERT_TRUE(answered(1)) << "the open waited for a look at the open show's share";
    EXPECT_TRUE(answers.front().ok) << answers.front().error.value_or("");
    ASSERT_TRUE(model->currentPackage());
    EXPECT_EQ(model->currentPackage()->url, local);
    EXPECT_EQ(model->currentShow()->title, "Local show");
    EXPECT_FALSE(watchdog.stop()) << "the held lookups had to be let go";
    mount.release();
    time.setWaitsForOutsideWork(true);
}

// The show asked for lies in a folder whose listings hang, after the open's first steps: the open
// is answered with a sentence once it has taken no step for the limit, counted from its last step,
// the agent's next request is answered, and once the share answers the read is dropped: the show
// open meanwhile stays.
TEST_F(HungShareFiles, AnOpenWhoseFolderListingsHangIsAnsweredAtTheLimitAfterItsLastStepAndNeverLands) {
    ShowPackage::create(share() / "Shows" / "Gala.quorvane",
                        QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "On the share"));
    BlockingMount mount(share(), mounted(), "Gala.quorvane", BlockingMount::listings);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    const auto local = openNamedShow("Local", "Local show");
    const auto localID = model->currentShow()->id;
    time.setWaitsForOutsideWork(false);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    ask("open_show", at(gala()));
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the open lists the show's folder, and that hangs";
    time.runUntilIdle();
    time.advance(AppModel::openAnswerLimit - AppModel::openStepLook);
    EXPECT_TRUE(answers.empty()) << "answered before the limit";
    // Its steps before the listing all came at once: the limit runs from there.
    time.advance(3 * AppModel::openStepLook);
    ASSERT_EQ(answers.size(), 1u) << "the open was not answered at the limit after its last step";
    EXPECT_EQ(answers.front().error.value_or(""), AppModel::openNotAnsweredSentence);
    EXPECT_EQ(model->currentPackage()->url, local) << "the open show stays";
    ask("get_state");
    ASSERT_TRUE(answered(2));
    EXPECT_TRUE(answers.back().ok) << answers.back().error.value_or("");
    EXPECT_FALSE(watchdog.stop()) << "the held listing had to be let go";

    mount.release();
    time.setWaitsForOutsideWork(true);
    // The read has ended and handed over whatever it had.
    model->drainOpening();
    time.runUntilIdle();
    time.advance(AppModel::openAnswerLimit);
    ASSERT_TRUE(model->currentPackage());
    EXPECT_EQ(model->currentPackage()->url, local) << "the answered open landed once the share answered";
    EXPECT_EQ(model->currentShow()->id, localID);
    EXPECT_EQ(answers.size(), 2u) << "nothing more said to the agent";
}

// A local show asked for while an open's read hangs on a share opens without waiting for that
// read: no time passes meanwhile, and the hung open hears that another show came first.
TEST_F(HungShareFiles, ALocalOpenIsAnsweredWhileTheOpenBeforeItHangs) {
    ShowPackage::create(share() / "Shows" / "Gala.quorvane",
                        QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "On the share"));
    const auto encore = folder / "Encore.quorvane";
    ShowPackage::create(encore, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Encore"));
    BlockingMount mount(share(), mounted(), "Gala.quorvane", BlockingMount::listings);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    openNamedShow("Local", "Local show");
    time.setWaitsForOutsideWork(false);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    ask("open_show", at(gala()));
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the open lists the show's folder, and that hangs";
    ask("open_show", at(encore));
    ASSERT_TRUE(answered(2)) << "the local open waited for the hung read";
    EXPECT_EQ(answers[0].error.value_or(""), AppModel::openSupersededSentence);
    EXPECT_TRUE(answers[1].ok) << answers[1].error.value_or("");
    ASSERT_TRUE(model->currentPackage());
    EXPECT_EQ(model->currentPackage()->url, encore);
    EXPECT_FALSE(watchdog.stop()) << "the held listing had to be let go";
    mount.release();
    time.setWaitsForOutsideWork(true);
    model->drainOpening();
    time.runUntilIdle();
    EXPECT_EQ(model->currentPackage()->url, encore) << "the superseded read landed";
}

namespace {

// An agent request that looks at a path before it acts there.
struct PathLook {
    const char* tool;
    JSONValue arguments;
    friend void PrintTo(const PathLook& look, std::ostream* out) { *out << look.tool; }
};

const PathLook saveThere{"save_show", JSONValue::object({})};
const PathLook newShowThere{"new_show", JSONValue::object({{"title", "Tour"}})};

} // namespace

// The path lies on a share whose lookups hang: the request is answered with a sentence at the
// limit, the agent's next request is answered, and once the share answers the look's late landing
// acts nowhere: the open show stays open and in its place, and nothing is written at the path.
class HungShareLook : public HungShareFiles, public testing::WithParamInterface<PathLook> {};

INSTANTIATE_TEST_SUITE_P(Requests, HungShareLook, testing::Values(saveThere, newShowThere),
                         [](const testing::TestParamInfo<PathLook>& info) { return std::string(info.param.tool); });

TEST_P(HungShareLook, ARequestWhoseLookHangsIsAnsweredAtTheLimitAndNeverActsOnceReleased) {
    std::filesystem::create_directories(share() / "Shows");
    BlockingMount mount(share(), mounted(), "Tour.quorvane", BlockingMount::lookups);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    const auto local = openNamedShow("Local", "Local show");
    const auto localID = model->currentShow()->id;
    time.setWaitsForOutsideWork(false); // the held look never posts back meanwhile

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    auto arguments = GetParam().arguments;
    (*arguments.objectValue())["path"] = JSONValue((mounted() / "Shows" / "Tour.quorvane").string());
    ask(GetParam().tool, arguments);
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the look at the path hangs";
    time.runUntilIdle();
    time.advance(AppModel::openAnswerLimit - AppModel::openStepLook);
    EXPECT_TRUE(answers.empty()) << "answered before the limit";
    time.advance(3 * AppModel::openStepLook);
    ASSERT_EQ(answers.size(), 1u) << "the request was not answered at the limit";
    EXPECT_EQ(answers.front().error.value_or(""), QRVNLiveAgent::AgentHost::lookNotAnsweredSentence);
    ask("get_state");
    ASSERT_TRUE(answered(2)) << "the next request waited behind the hung look";
    EXPECT_TRUE(answers.back().ok) << answers.back().error.value_or("");
    EXPECT_FALSE(watchdog.stop()) << "the held lookup had to be let go";

    mount.release();
    // The look lands now, and whatever it started is written.
    time.setWaitsForOutsideWork(true);
    time.runUntilIdle();
    saved();
    ASSERT_TRUE(model->currentPackage());
    EXPECT_EQ(model->currentPackage()->url, local) << "the open show moved or was replaced";
    EXPECT_EQ(model->currentShow()->id, localID);
    EXPECT_FALSE(std::filesystem::exists(share() / "Shows" / "Tour.quorvane")) << "the late look wrote there";
    EXPECT_EQ(answers.size(), 2u) << "nothing more said to the agent";
}

namespace {

// How the share answers a read of the closing show's file.
struct ClosingRead {
    const char* name;
    // The read hangs on; else it answers, later than a closing waits for it.
    bool hangs;
    friend void PrintTo(const ClosingRead& read, std::ostream* out) { *out << read.name; }
};

} // namespace

// A show closes while one of its engine's workers reads its file on the share: the worker is left
// in the read. One whose read answers a moment later is not said to be still reading; one whose
// read hangs is, in the next show's history, once the teardown limit has passed.
class HungShareClosingRead : public AppModelTest, public testing::WithParamInterface<ClosingRead> {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        // The engine's worker goes with the engine, as the engine's own queues do.
        services.makeEngine = [this](const Show& show, const ShowPackage&, bool) -> std::shared_ptr<QRVNLive::ShowEngine> {
            auto queue = std::make_shared<QRVNSupport::SerialQueue>("qrvn.test.engine");
            if (const auto file = std::exchange(reading, std::nullopt)) {
                queue->post([file = *file] {
                    std::string bytes;
                    QRVNSupport::readRegularFile(file, 1 << 20, bytes);
                });
            }
            auto engine = std::shared_ptr<FakeEngine>(new FakeEngine(show), [queue](FakeEngine* gone) mutable {
                delete gone;
                queue.reset();
            });
            latest = engine;
            return engine;
        };
    }
    void SetUp() override {
        QRVNSupport::SerialQueue::setTeardownLimit(std::chrono::milliseconds(100));
        AppModelTest::SetUp();
    }
    void TearDown() override {
        if (mount) {
            mount->release();
        }
        EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
        QRVNSupport::SerialQueue::setTeardownLimit(limitBefore);
    }

    QRVNSupport::Duration limitBefore = QRVNSupport::SerialQueue::teardownLimit();
    std::optional<std::filesystem::path> reading;
    std::weak_ptr<FakeEngine> latest;
    std::unique_ptr<BlockingMount> mount;
};

INSTANTIATE_TEST_SUITE_P(Reads, HungShareClosingRead,
                         testing::Values(ClosingRead{"AnswersAMomentLater", false}, ClosingRead{"Hangs", true}),
                         [](const testing::TestParamInfo<ClosingRead>& info) { return std::string(info.param.name); });

TEST_P(HungShareClosingRead, TheNextShowHearsOfAReadOnlyWhenItStillRunsAtTheLimit) {
    const std::string sentence =
        "A file of the last show was still being read when it closed; Quorvane left that reading to finish on its own.";
    std::filesystem::create_directories(folder / "share");
    std::ofstream(folder / "share" / "clip.bin") << std::string(4096, 'x');
    mount = std::make_unique<BlockingMount>(folder / "share", folder / "mounted", "clip.bin", BlockingMount::reads);
    if (!mount->unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    reading = folder / "mounted" / "clip.bin";
    openNamedShow("Film", "Film");
    ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the show's worker reads its file";
    if (!GetParam().hangs) {
        mount->slow(std::chrono::milliseconds(600));
    }

    const auto leftBefore = QRVNSupport::leftToEnd();
    openNamedShow("Local", "Local show");
    ASSERT_GT(QRVNSupport::leftToEnd(), leftBefore) << "the worker was not left in its read";
    if (!GetParam().hangs) {
        ASSERT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers()) << "the slow read never ended";
    }
    time.advance(QRVNSupport::SerialQueue::teardownLimit() + std::chrono::milliseconds(100));
    const auto engine = latest.lock();
    ASSERT_TRUE(engine);
    EXPECT_EQ(std::ranges::count(engine->warnings, sentence), GetParam().hangs ? 1 : 0);
    EXPECT_NE(model->status(), sentence);
}

// Trying a show whose folder listings hang again and again joins the read already held: the
// threads and open descriptors it holds don't grow with the tries.
TEST_F(HungShareFiles, RepeatedOpensOfAShowWhoseListingsHangHoldNoMoreThreadsOrDescriptors) {
    ShowPackage::create(share() / "Shows" / "Gala.quorvane",
                        QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "On the share"));
    BlockingMount mount(share(), mounted(), "Gala.quorvane", BlockingMount::listings);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    openNamedShow("Local", "Local show");
    time.setWaitsForOutsideWork(false);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    ask("open_show", at(gala()));
    ASSERT_GE(mount.waitForWaitingReads(1), 1);
    time.advance(2 * AppModel::openAnswerLimit + std::chrono::seconds(1));
    const auto threads = countIn("/proc/self/task");
    const auto descriptors = countIn("/proc/self/fd");
    constexpr std::size_t tries = 12;
    for (std::size_t attempt = 0; attempt < tries; ++attempt) {
        ask("open_show", at(gala()));
        // As an agent would, some real time later: a worker started meanwhile has taken its read.
        QTest::qWait(100);
        time.runUntilIdle();
        time.advance(2 * AppModel::openAnswerLimit + std::chrono::seconds(1));
        QTest::qWait(100);
    }
    ASSERT_EQ(answers.size(), tries + 1) << "every try was answered";
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.error.value_or(""), AppModel::openNotAnsweredSentence);
    }
    // A few for whatever else the process starts meanwhile, far below one for each try.
    EXPECT_LE(countIn("/proc/self/task"), threads + 2) << "threads grew with the tries";
    EXPECT_LE(countIn("/proc/self/fd"), descriptors + 3) << "open descriptors grew with the tries";
    EXPECT_FALSE(watchdog.stop()) << "the held listing had to be let go";
    mount.release();
    time.setWaitsForOutsideWork(true);
    opened();
}

// A slide drawing whose picture lies on a share that answers every read, slowly, keeps moving for
// many times the limit: Show Mode goes on at once and the edit lands in it, a Save As waits for the
// drawing off the main thread and copies the edit, and nothing is given up or said to be lost.
TEST_F(AppModelTest, ASlideDrawingWhosePictureAnswersSlowlyIsWaitedForAndStored) {
    using namespace std::chrono_literals;
    const QRVNSupport::Duration limitBefore = QRVNSupport::SerialQueue::teardownLimit();
    // Longer than any step of the drawing between reads (decoding the picture, drawing and
    // encoding the page) on a loaded machine.
    QRVNSupport::SerialQueue::setTeardownLimit(1s);
    const auto restore = std::shared_ptr<void>(nullptr, [&](void*) { QRVNSupport::SerialQueue::setTeardownLimit(limitBefore); });

    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala");
    const UUID pictureID = UUID::random();
    show.library.push_back(QRVNLiveModel::MediaItem(pictureID, QRVNLiveModel::MediaKind::image, "Backdrop",
                                                    "Share/backdrop.png", std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt));
    const QRVNLiveModel::MediaItem deck(
        UUID::random(), QRVNLiveModel::MediaKind::deck, "Welcome", "made", std::nullopt, std::nullopt, std::nullopt,
        QRVNLiveModel::DeckInfo({}, {}, {}, "Quorvane",
                                std::vector<QRVNLiveModel::MadeSlide>{QRVNLiveModel::MadeSlide(
                                    UUID::random(), QRVNLiveModel::MadeSlide::Layout::title, "Welcome", "", 0x0B0B0D,
                                    std::nullopt, "", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt)},
                                std::nullopt, std::nullopt),
        std::nullopt, std::nullopt);
    show.library.push_back(deck);
    const auto url = folder / "Gala.quorvane";
    const auto package = ShowPackage::create(url, show);
    // The picture's folder is a share mounted inside the package.
    std::filesystem::create_directories(folder / "share");
    QImage backdrop(1920, 1080, QImage::Format_RGB32);
    backdrop.fill(Qt::darkBlue);
    ASSERT_TRUE(backdrop.save(QString::fromStdString((folder / "share" / "backdrop.png").string()), "PNG"));
    // Read 64 KiB a call: the rest of the file (noise) makes some 32 reads, six limits in all.
    std::ofstream(folder / "share" / "backdrop.png", std::ios::binary | std::ios::app) << std::string(std::size_t(2) << 20, 'n');
    BlockingMount mount(folder / "share", package.mediaFolder() / "Share", "backdrop.png");
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    model->openShow(url);
    time.runUntilIdle();
    model->drainPageDrawing();
    const auto leftBefore = QRVNSupport::leftToEnd();

    // Each read answers after a fifth of the limit.
    mount.slow(200ms);
    model->updateSlides(deck.id, [&](std::vector<QRVNLiveModel::MadeSlide>& slides) { slides[0].imageID = pictureID; });
    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    model->setLocked(true);
    EXPECT_TRUE(model->isLocked());
    const auto copy = folder / "Gala copy.quorvane";
    std::optional<std::optional<std::string>> savedAs;
    model->saveAs(copy, [&](std::optional<std::string> failure) { savedAs = std::move(failure); });
    model->drainSaves();
    time.runUntilIdle();
    EXPECT_FALSE(watchdog.stop()) << "the reads had to be let go";
    ASSERT_TRUE(savedAs);
    EXPECT_EQ(savedAs->value_or(""), "");
    EXPECT_TRUE(model->currentShow()->media(deck.id)->deck->made->front().imageID) << "the edit landed in Show Mode";
    EXPECT_TRUE(ShowPackage(copy).open().media(deck.id)->deck->made->front().imageID) << "the copy took the edit";
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore) << "a worker was given up";
    EXPECT_TRUE(engine().warnings.empty());

    mount.release();
    EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
}

// Continue on the start screen with the show on a share that answers slowly: once the open has run
// a second, the start screen's status line says which show is being opened and from where, then how
// long that folder has been silent while it is, and the open's sentence gives way to its outcome.
TEST_F(HungShareFiles, AnOpenThatTakesLongSaysOnTheStartScreenWhereItReadsFromAndHowLongThatWasSilent) {
    ShowPackage::create(share() / "Shows" / "Gala.quorvane",
                        QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "On the share"));
    BlockingMount mount(share(), mounted(), "Gala.quorvane", BlockingMount::lookups);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    model->openShow(gala());
    ASSERT_TRUE(model->close());
    mount.hold();
    QRVNLive::ShellPanes panes;
    QRVNLive::StartView view(*model, panes);
    view.resize(1200, 800);
    view.show();
    time.runUntilIdle();
    ASSERT_NE(view.continueCard(), nullptr) << "Gala is the show to continue";
    time.setWaitsForOutsideWork(false);

    QRVNTestSupport::HeldCallWatchdog watchdog(mount, watchdogLimit);
    QTest::mouseClick(view.continueCard(), Qt::LeftButton);
    // Its first call, the look at the show's folder, hangs: nothing was answered since the click.
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the open looks up the show's folder, and that hangs";
    time.runUntilIdle();
    const std::string folder = (mounted() / "Shows").string();
    time.advance(AppModel::saveLook - AppModel::openStepLook);
    EXPECT_FALSE(view.statusText().startsWith(QStringLiteral("Opening"))) << "said before the open ran a second";
    time.advance(AppModel::openStepLook);
    EXPECT_EQ(view.statusText().toStdString(), AppModel::openingSentence("Gala", folder, std::chrono::seconds(1)));
    time.advance(2 * AppModel::saveLook);
    EXPECT_EQ(view.statusText().toStdString(),
              "Opening \u201CGala\u201D: \u201C" + folder + "\u201D hasn't answered for 3 s");
    // While it moves it says where it reads from.
    EXPECT_EQ(AppModel::openingSentence("Gala", folder, std::chrono::milliseconds(999)),
              "Opening \u201CGala\u201D from \u201C" + folder + "\u201D\u2026");
    QRVNLive::Testing::captureForReview(view, QSizeF(1200, 800), QStringLiteral("start-opening-from-a-silent-share"));
    EXPECT_FALSE(watchdog.stop()) << "the held lookup had to be let go";

    mount.release();
    time.setWaitsForOutsideWork(true);
    model->drainOpening();
    time.runUntilIdle();
    ASSERT_TRUE(model->currentPackage()) << "the show never opened";
    EXPECT_EQ(model->currentPackage()->url, gala());
    EXPECT_EQ(model->status(), "Opened Gala") << "the open's sentence stayed after it ended";
}

// Kept changes opened at their own place while the share under it errs on every call (EIO): the
// status line keeps saying they wait for its disk, with the kept sentence, while the autosave's
// tries there fail; the agent's edits still hear of the failure.
TEST_F(HungShareFiles, KeptChangesOpenedAtTheirPlaceWhileItsShareErrsKeepSayingTheyWaitForItsDisk) {
    namespace KeptCopies = QRVNLiveModel::KeptCopies;
    std::filesystem::remove_all(KeptCopies::folder());
    ShowPackage::create(share() / "Gala.quorvane", QRVNLiveModel::ShowTemplates::makeShow(
                                                       QRVNLiveModel::ShowTemplate::blank, "As saved"));
    BlockingMount mount(share(), mounted(), "",
                        BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads |
                            BlockingMount::listings | BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    const auto url = mounted() / "Gala.quorvane";
    model->openShow(url);
    ASSERT_TRUE(time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == url; },
                              std::chrono::seconds(60)));
    const auto showID = model->currentShow()->id;
    mount.refuse(EIO);
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Mine", "")));
    time.runUntil(
        [&] {
            model->drainSaves();
            return model->changesKeptHere();
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(model->changesKeptHere()) << model->status();

    // The next session, the share still erring: the kept changes open at their own place.
    makeModel();
    std::optional<std::optional<std::string>> opened;
    model->openKeptCopy(showID, [&](std::optional<std::string> failure) { opened = std::move(failure); });
    time.runUntil(
        [&] {
            model->drainOpening();
            model->drainSaves();
            return opened.has_value();
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(opened) << "the open never answered";
    ASSERT_EQ(*opened, std::nullopt) << **opened;
    ASSERT_TRUE(model->currentPackage());
    EXPECT_EQ(model->currentPackage()->url, url);
    const std::string waiting =
        "Opened \u201CMine\u201D with the changes kept on this computer. Its folder can't be read now (";
    for (int look = 0; look < 4; ++look) {
        SCOPED_TRACE(look);
        EXPECT_EQ(model->status().rfind(waiting, 0), 0u) << model->status();
        EXPECT_EQ(model->status().find("Autosave failed"), std::string::npos) << model->status();
        EXPECT_NE(model->status().find(std::string(AppModel::keptSentence)), std::string::npos)
            << model->status();
        time.advance(1.0);
        model->drainSaves();
        time.runUntilIdle();
    }
    ASSERT_TRUE(model->saveFailure()) << "the autosave's tries never failed";
    EXPECT_EQ(model->saveFailure()->rfind("Autosave failed: ", 0), 0u) << *model->saveFailure();
    mount.release();
    model->drainSaves();
}
