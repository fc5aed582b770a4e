#include "QRVNLive/Capture/CaptureRoutines.hpp"

#include "AppModelFixture.hpp"
#include "TemporaryFolderAsTMPDIR.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace AppModelTesting;
using namespace QRVNLiveModel;
using namespace QRVNLive;
namespace fs = std::filesystem;

namespace {

class OperatorMatrixTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        views.root = [](AppModel&) -> QWidget* { return new QLabel(QStringLiteral("main")); };
        views.builtInLibrary = [](AppModel&) -> QWidget* { return new QLabel(QStringLiteral("loops")); };
        views.settings = [](AppModel&, SettingsPage) -> QWidget* { return new QLabel(QStringLiteral("page")); };
    }

    std::optional<QString> runToEnd(const std::shared_ptr<Snapshot::CaptureRun>& run) {
        bool ended = false;
        std::optional<QString> failure;
        run->start([&](std::optional<QString> result) {
            ended = true;
            failure = std::move(result);
        });
        // The loop movie is drawn on a worker in real time; the rest waits on virtual time.
        for (int i = 0; i < 6000 && !ended; ++i) {
            time.advance(0.05);
            if (!ended && run->isRunning()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        EXPECT_TRUE(ended);
        return failure;
    }

    QString folderText() const { return QString::fromStdString(captures.path().string()); }

    TemporaryFolderAsTMPDIR temp;
    QRVNTestSupport::TemporaryFolder captures;
    Snapshot::CaptureViews views;
};

} // namespace

TEST_F(OperatorMatrixTest, TakesFiftySevenPicturesAndSummarisesThemOverAMutedRehearsalShow) {
    std::ofstream(captures / "cues-still-1280x720.png") << "stale";
    const auto run = Snapshot::captureOperatorMatrix(*model, views, folderText(), Snapshot::Settle{0});
    EXPECT_EQ(runToEnd(run), std::nullopt);

    QFile file(QString::fromStdString((captures / "operator-matrix.json").string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto summary = QJsonDocument::fromJson(file.readAll()).object();
    const auto records = summary["captures"].toArray();
    ASSERT_EQ(records.size(), 57);
    EXPECT_EQ(records[0].toObject()["file"].toString(), "cues-video-1080x680.png");
    EXPECT_EQ(records[1].toObject()["file"].toString(), "cues-locked-1080x680.png");
    EXPECT_EQ(records[8].toObject()["file"].toString(), "present-1080x680.png");
    EXPECT_EQ(records[12].toObject()["file"].toString(), "cues-still-1080x680.png");
    EXPECT_EQ(records[16].toObject()["file"].toString(), "library-built-in-loops.png");
    EXPECT_EQ(records[16].toObject()["width"].toInt(), 340);
    EXPECT_EQ(records[17].toObject()["file"].toString(), "settings-general-1080x680.png");
    EXPECT_EQ(records[26].toObject()["file"].toString(), "settings-about-1080x680.png");
    EXPECT_EQ(records[56].toObject()["file"].toString(), "settings-about-1720x1080.png");
    EXPECT_EQ(records[56].toObject()["height"].toInt(), 1080);
    for (const auto& record : records) {
        EXPECT_TRUE(fs::is_regular_file(captures / record.toObject()["file"].toString().toStdString()));
    }
    std::ifstream stale(captures / "cues-still-1280x720.png");
    std::string head(5, '\0');
    stale.read(head.data(), 5);
    EXPECT_NE(head, "stale") << "a picture of an earlier run is replaced";

    // The acceptance show: its own package in the temporary folder, muted, no outputs, the loop
    // imported, the acceptance section's cues fired, then paused.
    const fs::path fixture = summary["fixture"].toString().toStdString();
    EXPECT_EQ(fixture.parent_path(), temp.path());
    const auto show = ShowPackage(fixture).open();
    EXPECT_EQ(show.title, "Lindenbrook Community Church — Sunday service rehearsal");
    EXPECT_EQ(show.audio.houseLevel, 0);
    EXPECT_TRUE(show.outputs.effectiveScreens().empty());
    const auto& loop = *std::find_if(show.library.begin(), show.library.end(),
                                     [](const MediaItem& item) { return item.name == "Sunday welcome loop"; });
    EXPECT_TRUE(loop.fileName.starts_with("Video/")) << loop.fileName;
    EXPECT_TRUE(fs::is_regular_file(fixture / "Media" / loop.fileName));
    EXPECT_TRUE(fs::is_directory(fixture / "Snapshot Media"));

    const auto& performed = engines.front()->performed;
    ASSERT_FALSE(performed.empty());
    EXPECT_EQ(performed.front(), EngineCommand::setMuted(true));
    EXPECT_NE(std::find(performed.begin(), performed.end(), EngineCommand::pauseAll()), performed.end());
    EXPECT_FALSE(model->currentShow());
}

TEST_F(OperatorMatrixTest, AMissingPictureFailsTheRunAndWritesNoSummary) {
    fs::create_directory(captures / "cues-video-1080x680.png");
    const auto run = Snapshot::captureOperatorMatrix(*model, views, folderText(), Snapshot::Settle{0});
    EXPECT_EQ(runToEnd(run), QStringLiteral("Missing captures: cues-video-1080x680.png"));
    EXPECT_FALSE(fs::exists(captures / "operator-matrix.json"));
    EXPECT_TRUE(fs::is_directory(captures / "cues-video-1080x680.png"));
    EXPECT_FALSE(model->currentShow());
}
