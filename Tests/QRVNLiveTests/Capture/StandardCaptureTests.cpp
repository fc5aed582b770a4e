/*
 * Runs the capture routine on the fixture's model and checks which pictures it takes, in what
 * order, and what it leaves behind. Plain labels stand in for the real pages, and the ones for the
 * outputs and the slide editor also note what they were given, which is compared once the run is
 * over. The test moves a run along by turning virtual time and draining the slide worker in
 * alternation. The shows and commands held by the fixture's engines then tell what was done to the
 * sample show.
 */
#include "QRVNLive/Capture/CaptureRoutines.hpp"

#include "AppModelFixture.hpp"
#include "TemporaryFolderAsTMPDIR.hpp"

#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>

using namespace AppModelTesting;
using namespace QRVNLiveModel;
using namespace QRVNLive;
namespace fs = std::filesystem;

namespace {

class StandardCaptureTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The inner lambda copies the pointer, not the text, so this must be given string
        // literals, which outlive the views.
        const auto label = [](const char* text) {
            return [text](AppModel&) -> QWidget* { return new QLabel(QString::fromLatin1(text)); };
        };
        views.root = label("main");
        views.confidence = label("stage");
        views.ready = label("ready");
        views.moods = label("moods");
        views.agent = label("agent");
        views.history = label("history");
        // Copies the displays and the show's output setup at the moment the page is made, so a
        // later change to the show doesn't alter what is compared. A show must be open by then, as
        // currentShow() is dereferenced.
        views.outputs = [this](AppModel& model, const std::vector<DisplayInfo>& displays) -> QWidget* {
            outputsSeen.push_back({displays, model.currentShow()->outputs});
            return new QLabel(QStringLiteral("outputs"));
        };
        views.slideEditor = [this](AppModel&, const UUID& deck) -> QWidget* {
            editedDeck = deck;
            return new QLabel(QStringLiteral("editor"));
        };
        views.lyrics = [](AppModel&, const UUID&) -> QWidget* { return new QLabel(QStringLiteral("lyrics")); };
    }

    // Gives the failure text, or nothing when the run succeeded. A run that never ended would give
    // nothing too, so that is checked apart.
    std::optional<QString> runToEnd(const std::shared_ptr<Snapshot::CaptureRun>& run) {
        bool ended = false;
        std::optional<QString> failure;
        run->start([&](std::optional<QString> result) {
            ended = true;
            failure = std::move(result);
        });
        // The sample song's slides are drawn on the model's worker while virtual time stands.
        for (int turn = 0; turn < 8 && !ended; ++turn) {
            time.runUntil([&] { return ended; });
            model->drainSlides();
        }
        EXPECT_TRUE(ended);
        return failure;
    }

    std::vector<std::string> recorded(const Snapshot::CaptureRun& run) const {
        std::vector<std::string> names;
        for (const auto& record : run.records()) {
            names.push_back(record.file.toStdString());
        }
        return names;
    }

    QString folderText() const { return QString::fromStdString(captures.path().string()); }

    // Built before SetUp and destroyed after TearDown, so its destructor also undoes a test's own
    // change of TMPDIR.
    TemporaryFolderAsTMPDIR temp;
    // Kept apart from temp, so counting the files here counts pictures and not the sample's
    // packages.
    QRVNTestSupport::TemporaryFolder captures;
    Snapshot::CaptureViews views;
    std::vector<std::pair<std::vector<DisplayInfo>, OutputSetup>> outputsSeen;
    std::optional<UUID> editedDeck;
};

} // namespace

TEST_F(StandardCaptureTest, TakesTheTwentyTwoPicturesInOrderAndPutsTheShowBack) {
    // A known value to start from, so the check after the run can tell that it was put back.
    model->setPreviewShowsSpeaker(false);
    const auto run = Snapshot::capture(*model, views, folderText(), Snapshot::Settle{0});
    const auto started = time.clock().now();
    EXPECT_EQ(runToEnd(run), std::nullopt);

    // The order is that of taking, not of the numbers: 18 comes before 17.
    EXPECT_EQ(recorded(*run),
              (std::vector<std::string>{
                  "01-start.png", "02-edit-inspector.png", "03-edit-video.png", "04-live-cues.png", "05-live-slides.png",
                  "06-confidence.png", "07-live-graphite-holding.png", "08-live-daylight.png", "09-locked-midnight.png",
                  "10-ready.png", "11-outputs.png", "11b-outputs-screens.png", "12-moods.png", "12b-agent-control.png",
                  "13-history.png", "14-confidence-timer.png", "15-speaker-tab.png", "16-rail-rearranged.png",
                  "18-waveform.png", "17-slide-editor.png", "19-lyrics.png", "20-song-live.png"}));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(captures.path())) {
        ++files;
    }
    // Counted on disk as well, since a record alone doesn't prove that its file was written.
    EXPECT_EQ(files, 22u);
    // Measured on the fixture's clock, so these seconds pass in virtual time.
    EXPECT_GE(QRVNSupport::seconds(time.clock().now() - started), 15.2);

    // The outputs page saw no displays, then the two samples with their own setup; the show's own
    // setup came back afterwards.
    ASSERT_EQ(outputsSeen.size(), 2u);
    EXPECT_TRUE(outputsSeen[0].first.empty());
    ASSERT_EQ(outputsSeen[1].first.size(), 2u);
    EXPECT_EQ(outputsSeen[1].first[0].id, "snapshot-center");
    EXPECT_EQ(outputsSeen[1].second.audienceDisplayIDs,
              (std::vector<std::string>{"snapshot-center", "snapshot-side"}));
    EXPECT_EQ(outputsSeen[1].second.screenLyricLines.at("snapshot-side"), 2);
    EXPECT_EQ(outputsSeen[0].second, engines.back()->show.outputs);

    // The slide editor opened on the made deck, the layout is put back and the show is closed.
    const auto& sample = engines.front()->show;
    ASSERT_TRUE(editedDeck);
    EXPECT_EQ(sample.media(*editedDeck)->name, "Break slides");
    EXPECT_FALSE(model->previewShowsSpeaker());
    EXPECT_EQ(model->railOrder(), RailOrder::standard());
    EXPECT_FALSE(model->currentShow());

    // Muted first; the demo video placed by one edit; the double panic before the doors countdown.
    const auto& performed = engines.front()->performed;
    ASSERT_FALSE(performed.empty());
    EXPECT_EQ(performed.front(), EngineCommand::setMuted(true));
    const auto panic = std::find(performed.begin(), performed.end(), EngineCommand::panic());
    ASSERT_NE(panic, performed.end());
    // Checked by position from the first panic, so no other command may come between the two
    // panics and the fire.
    EXPECT_EQ(*(panic + 1), EngineCommand::panic());
    EXPECT_TRUE(std::holds_alternative<EngineCommand::Fire>((panic + 2)->value));
    const Cue* demo = nullptr;
    for (const Cue* cue : engines.back()->show.allCues()) {
        if (cue->name == "Demo video") {
            demo = cue;
        }
    }
    // Stops here when no cue has the name or it has no geometry, before either is dereferenced.
    ASSERT_TRUE(demo && demo->geometry);
    EXPECT_EQ(*demo->geometry, CueGeometry(0.6, 0.15, 0.1, 0, 1));
}

TEST_F(StandardCaptureTest, WithoutASampleShowOnlyTheStartScreenIsTakenAndTheRunFails) {
    // A temporary folder that is a file: no package can be made there.
    std::ofstream(temp / "file") << "x";
    ::setenv("TMPDIR", (temp / "file").c_str(), 1);
    const auto run = Snapshot::capture(*model, views, folderText(), Snapshot::Settle{0});
    EXPECT_EQ(runToEnd(run), QStringLiteral("The sample show could not be made."));
    EXPECT_EQ(recorded(*run), std::vector<std::string>{"01-start.png"});
    // No engine means that no show was ever opened.
    EXPECT_TRUE(engines.empty());
}
