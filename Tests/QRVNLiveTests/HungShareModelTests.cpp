// The app model and the library panel over a show on a share that stopped answering (the tests'
// own FUSE file system, which holds every lookup, open and read of the chosen file): what the
// views ask of its files is looked for and read on the model's picture worker, and lands once the
// share answers.

#include "AppModelFixture.hpp"
#include "Views/LayoutChecks.hpp"

#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/LibraryPanel.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"

#include <QColor>
#include <QListView>
#include <QTest>

#include <fstream>
#include <functional>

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

// The stand-in library services, counting the posters asked for.
class CountedPosters final : public QRVNLive::Library::LibraryServices {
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
    void poster(const std::filesystem::path& file, double, std::function<void(std::optional<QImage>)> done) override {
        asked.push_back(file);
        done(std::nullopt);
    }
    void firstFrame(const std::filesystem::path&, QSize, std::function<void(QImage)> done) override { done({}); }
    std::vector<QRVNLive::Library::SoundOutput> soundOutputs() const override { return standIn->soundOutputs(); }
    std::string outputName(const std::optional<std::string>& uid) const override { return standIn->outputName(uid); }
    void scanNDI(double, std::function<void(QRVNLive::Library::NDIScan)> done) override { done({}); }
    std::shared_ptr<QRVNLive::Library::LibraryServices> standIn = QRVNLive::Library::makeStandInLibraryServices();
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
