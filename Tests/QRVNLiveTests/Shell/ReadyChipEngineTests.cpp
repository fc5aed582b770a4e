// The status bar's ready chip over the engine the application builds: a running show publishes
// many times a second, and only a change of what the ready check reads costs a check.

#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLiveEngine/Ready/ReadyMachine.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "AppModelFixture.hpp"
#include "Rail/RailFixture.hpp"

#include <QImage>

#include <atomic>

using namespace RailTesting;

namespace {

// This computer, counting the ready checks: each one asks for the sound outputs once.
class CountingMachine final : public QRVNLiveEngine::ReadyMachine {
public:
    std::vector<DisplayInfo> displays() const override { return system.displays(); }
    QList<QRVNLiveEngine::AudioDevice> audioOutputs() const override {
        ++checks;
        return system.audioOutputs();
    }
    QRVNLiveEngine::NDIRuntimeStatus ndiStatus() const override { return system.ndiStatus(); }
    bool isInstalled(StreamApp app) const override { return system.isInstalled(app); }
    bool isRunning(StreamApp app) const override { return system.isRunning(app); }
    std::optional<std::string> mediaProblem(const std::filesystem::path& file, MediaKind kind) const override {
        return system.mediaProblem(file, kind);
    }
    std::optional<std::optional<std::string>> knownMediaProblem(const std::filesystem::path& file,
                                                                MediaKind kind) const override {
        return system.knownMediaProblem(file, kind);
    }

    QRVNLiveEngine::SystemReadyMachine system;
    mutable std::atomic<int> checks{0};
};

class ReadyChipEngineTest : public AppModelTesting::AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        parts = QRVNLive::makeEngineParts(time);
        parts.readyMachine = machine;
        services.makeEngine = QRVNLive::makeLiveEngineFactory(time, time.wallClock(), calendar, parts,
                                                              QRVNLive::OutputWindows::never);
    }
    // The ready worker's answers landed.
    void settleReady() {
        parts.readyQueue->drain();
        time.runUntilIdle();
    }

    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    std::shared_ptr<CountingMachine> machine = std::make_shared<CountingMachine>();
    QRVNLive::EngineParts parts;
};

} // namespace

TEST_F(ReadyChipEngineTest, APublishThatChangesNothingTheCheckReadsCostsNoCheck) {
    const auto talk = namedCue("Keynote timer", CueKind::timer(TimerCue(TimerMode::countdown(300), 0, true, false,
                                                                        std::nullopt, std::string("Talk"))));
    const auto url = folder / "Chip.quorvane";
    ShowPackage::create(url, showOf({talk}));
    model->openShow(url);
    settleReady();
    QRVNLive::ReadyChip chip(*model);
    const QString opened = chip.chip()->face().text;
    ASSERT_FALSE(opened.isEmpty());

    model->perform(EngineCommand::go());
    settleReady();
    ASSERT_EQ(model->engineState()->running.size(), 1u);
    const int checks = machine->checks;
    int publishes = 0;
    QObject::connect(model.get(), &QRVNLive::AppModel::engineStateChanged, model.get(), [&] { ++publishes; });
    for (int step = 0; step < 30; ++step) {
        time.advance(0.1);
        settleReady();
    }
    EXPECT_GE(publishes, 10) << "the running timer should publish as it counts";
    EXPECT_EQ(machine->checks, checks) << "a publish that changed nothing the check reads ran a check";
    EXPECT_EQ(chip.chip()->face().text, opened);

    // The house level's row needs no check of the show.
    model->perform(EngineCommand::setMuted(true));
    settleReady();
    EXPECT_EQ(machine->checks, checks);
    const int toFix = opened == QStringLiteral("Ready") ? 0 : opened.section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_EQ(chip.chip()->face().text, QString::number(toFix + 1) + QStringLiteral(" to fix"));

    // A library item whose file isn't in the show changes what the check reads.
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(MediaItem(UUID::random(), MediaKind::audio, "Gone", "Audio/gone.wav", 3.0,
                                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt))));
    settleReady();
    EXPECT_EQ(machine->checks, checks + 1);
    EXPECT_EQ(chip.chip()->face().text, QString::number(toFix + 2) + QStringLiteral(" to fix"));
}

// A file the check's worker is still reading is listed in the ready list as being checked, with
// the rows that need the operator: the chip counts only what the worker found, so every show
// opened or media added doesn't raise an alarm for files that turn out fine.
TEST_F(ReadyChipEngineTest, AFileStillBeingReadIsListedButNotCountedToFix) {
    const auto share = folder / "share";
    const auto written = ShowPackage::create(share / "Chip.quorvane", showOf({namedCue("Welcome")}));
    std::filesystem::create_directories(written.mediaFolder() / "Images");
    QImage still(64, 36, QImage::Format_RGB32);
    still.fill(Qt::darkGreen);
    ASSERT_TRUE(still.save(QString::fromStdString((written.mediaFolder() / "Images/later.png").string()), "PNG"));
    QRVNTestSupport::BlockingMount mount(share, folder / "mounted", "later.png");
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    model->openShow(folder / "mounted" / "Chip.quorvane");
    settleReady();
    QRVNLive::ReadyChip chip(*model);
    const QString opened = chip.chip()->face().text;
    const int toFix = opened == QStringLiteral("Ready") ? 0 : opened.section(QLatin1Char(' '), 0, 0).toInt();

    // The worker's read of the new picture hangs until released.
    time.setWaitsForOutsideWork(false);
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(MediaItem(UUID::random(), MediaKind::image, "Later", "Images/later.png",
                                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, std::nullopt))));
    time.runUntilIdle();
    ASSERT_EQ(mount.waitForWaitingReads(1), 1);
    const auto listed = model->readyItems();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const ReadyItem& item) {
        return item.title == "Checking: Later" && item.status == ReadyStatus::checking;
    })) << "the ready list names the file being read";
    // The house level's row makes the chip look again meanwhile.
    model->perform(EngineCommand::setMuted(true));
    time.runUntilIdle();
    EXPECT_EQ(chip.chip()->face().text, QString::number(toFix + 1) + QStringLiteral(" to fix"))
        << "the file being read was counted to fix";

    mount.release();
    time.setWaitsForOutsideWork(true);
    settleReady();
    EXPECT_EQ(chip.chip()->face().text, QString::number(toFix + 1) + QStringLiteral(" to fix")) << "the picture is fine";
    const auto read = model->readyItems();
    EXPECT_TRUE(std::none_of(read.begin(), read.end(), [](const ReadyItem& item) { return item.title.ends_with("Later"); }));
}
