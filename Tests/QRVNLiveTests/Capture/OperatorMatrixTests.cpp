#include "QRVNLive/Capture/CaptureRoutines.hpp"

#include "AppModelFixture.hpp"
#include "TemporaryFolderAsTMPDIR.hpp"

#include "QRVNSupport/AtomicFile.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace AppModelTesting;
using namespace QRVNLiveModel;
using namespace QRVNLive;
namespace fs = std::filesystem;

namespace {

// What became of one stand-in file panel.
struct PanelSeen {
    Snapshot::FilePanelKind kind{};
    fs::path folder;
    QString name;
    int looks = 0; // asks for its listing
    bool landed = false;
    int paints = 0;
    // Stays 0 as long as the run waits for the listing before it draws the panel.
    int paintsBeforeLanding = 0;
    // Becomes null when the widget is deleted, which is how the tests see that a panel was let go.
    // It owns nothing, so the panel and its record don't keep each other alive.
    QPointer<QWidget> panel;
};

// A stand-in for a file panel, at a size of its own: a file thread's listing lands a while after
// the panel is made, here on the third look, or never. It counts the paints before it landed.
class StandInPanel final : public QLabel {
public:
    explicit StandInPanel(std::shared_ptr<PanelSeen> seen) : QLabel(QStringLiteral("panel")), seen_(std::move(seen)) {
        // The records have to repeat this size, which shows that a panel is pictured at its own
        // size and not at one of the matrix's.
        resize(600, 400);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        ++seen_->paints;
        // The flag is set by the listing function in standInPanels, not by the widget, so a paint
        // counted here was asked for before the rows were handed over.
        if (!seen_->landed) {
            ++seen_->paintsBeforeLanding;
        }
        QLabel::paintEvent(event);
    }

private:
    // Shared with the fixture's list and the listing function, so the counts can still be read
    // once the widget is gone.
    std::shared_ptr<PanelSeen> seen_;
};

class OperatorMatrixTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The window lists what the model offers as kept on this computer when it is made.
        views.root = [this](AppModel& model) -> QWidget* {
            // Emptied for each window, so after a run the list holds only what the last one was
            // offered.
            keptListed.clear();
            for (const auto& copy : model.keptCopies()) {
                keptListed.push_back(copy.title);
            }
            return new QLabel(QStringLiteral("main"));
        };
        // Keeps the item and the message it is given, for the test to compare with the saved
        // show's song.
        views.lyricsWaiting = [this](AppModel&, const QRVNSupport::UUID& item, const QString& waiting) -> QWidget* {
            waitingItem = item;
            waitingSaid = waiting;
            return new QLabel(waiting);
        };
        views.builtInLibrary = [](AppModel&) -> QWidget* { return new QLabel(QStringLiteral("loops")); };
        views.settings = [](AppModel&, SettingsPage) -> QWidget* { return new QLabel(QStringLiteral("page")); };
        // The rows needn't match what the run puts in its folder: it is an empty list, or none,
        // that makes a run fail.
        standInPanels(QStringList{"Christmas Eve.quorvane", "Rehearsals"});
    }

    // File panels whose listing lands with `rows` on the third look; never with none.
    void standInPanels(std::optional<QStringList> rows) {
        // Forgets earlier panels, so a test that calls this for each of its cases counts only the
        // current one's.
        panels.clear();
        views.filePanel = [this, rows](Snapshot::FilePanelKind kind, const fs::path& folder, const QString& name) {
            // A fresh record for each panel, so the looks of one panel don't bring the next one's
            // listing closer.
            auto seen = std::make_shared<PanelSeen>();
            seen->kind = kind;
            seen->folder = folder;
            seen->name = name;
            seen->panel = new StandInPanel(seen);
            panels.push_back(seen);
            return Snapshot::FilePanelView{seen->panel, [seen, rows]() -> std::optional<QStringList> {
                                               // The look is counted before anything is decided:
                                               // looks 1 and 2 return nothing, and look 3 returns
                                               // the rows. Without rows each look returns nothing,
                                               // however many there are.
                                               if (++seen->looks < 3 || !rows) {
                                                   return std::nullopt;
                                               }
                                               // Set before the rows are returned, so a paint that
                                               // follows from them counts as one after the landing.
                                               seen->landed = true;
                                               return rows;
                                           }};
        };
    }

    // Starts the run and drives it to its end, then returns its failure, or nothing when it went
    // well. The limit is 6000 turns of 0.05 s, so 300 s of virtual time, and a run that must give
    // up by itself has to do so within that.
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
            // Real time has to pass too, for the worker: 6000 turns of 5 ms allow it at least 30
            // s. A run that has ended isn't slept for.
            if (!ended && run->isRunning()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // A run that never ended would return nothing, just like one that went well; this tells
        // them apart.
        EXPECT_TRUE(ended);
        return failure;
    }

    QString folderText() const { return QString::fromStdString(captures.path().string()); }

    // The run makes its show and its folder of shows here, apart from the pictures, which go to
    // `captures`.
    TemporaryFolderAsTMPDIR temp;
    QRVNTestSupport::TemporaryFolder captures;
    Snapshot::CaptureViews views;
    std::vector<std::shared_ptr<PanelSeen>> panels;
    std::vector<std::string> keptListed; // by the last main window made
    std::optional<QRVNSupport::UUID> waitingItem;
    QString waitingSaid;
};

} // namespace

TEST_F(OperatorMatrixTest, TakesSixtyTwoPicturesAndSummarisesThemOverAMutedRehearsalShow) {
    // Left as if by an earlier run, under a name this run writes as well.
    std::ofstream(captures / "cues-still-1280x720.png") << "stale";
    const auto run = Snapshot::captureOperatorMatrix(*model, views, folderText(), Snapshot::Settle{0});
    EXPECT_EQ(runToEnd(run), std::nullopt);

    QFile file(QString::fromStdString((captures / "operator-matrix.json").string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto summary = QJsonDocument::fromJson(file.readAll()).object();
    const auto records = summary["captures"].toArray();
    // The positions checked below add up to this: 16 pictures of the cues and of presenting, the
    // loop library at 16, 40 of the settings from 17 to 56 (ten pages at each of four sizes),
    // three file panels, the lyrics and the start screen.
    ASSERT_EQ(records.size(), 62);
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
    EXPECT_EQ(records[57].toObject()["file"].toString(), "file-panel-open.png");
    EXPECT_EQ(records[58].toObject()["file"].toString(), "file-panel-save.png");
    EXPECT_EQ(records[58].toObject()["width"].toInt(), 600) << "at the size the panel opens at";
    EXPECT_EQ(records[59].toObject()["file"].toString(), "file-panel-import.png");
    EXPECT_EQ(records[60].toObject()["file"].toString(), "lyrics-waiting.png");
    EXPECT_EQ(records[60].toObject()["width"].toInt(), 920);
    EXPECT_EQ(records[61].toObject()["file"].toString(), "start-kept-copy-1080x680.png");
    EXPECT_EQ(records[61].toObject()["height"].toInt(), 680);
    for (const auto& record : records) {
        EXPECT_TRUE(fs::is_regular_file(captures / record.toObject()["file"].toString().toStdString()));
    }
    std::ifstream stale(captures / "cues-still-1280x720.png");
    // Five characters are the whole of what was written above, so an untouched file would match
    // exactly.
    std::string head(5, '\0');
    stale.read(head.data(), 5);
    EXPECT_NE(head, "stale") << "a picture of an earlier run is replaced";

    // The acceptance show: its own package in the temporary folder, muted, no outputs, the loop
    // imported, the acceptance section's cues fired, then paused.
    const fs::path fixture = summary["fixture"].toString().toStdString();
    EXPECT_EQ(fixture.parent_path(), temp.path());
    // Opened again from the disk, so these checks are on what was saved and not on what the model
    // held.
    const auto show = ShowPackage(fixture).open();
    EXPECT_EQ(show.title, "Lindenbrook Community Church — Sunday service rehearsal");
    EXPECT_EQ(show.audio.houseLevel, 0);
    EXPECT_TRUE(show.outputs.effectiveScreens().empty());
    const auto& loop = *std::find_if(show.library.begin(), show.library.end(),
                                     [](const MediaItem& item) { return item.name == "Sunday welcome loop"; });
    EXPECT_TRUE(loop.fileName.starts_with("Video/")) << loop.fileName;
    // A media item's file name is relative to the package's Media folder.
    EXPECT_TRUE(fs::is_regular_file(fixture / "Media" / loop.fileName));
    EXPECT_TRUE(fs::is_directory(fixture / "Snapshot Media"));

    // Edit Lyrics waits for the song's slides on the show's own folder, half of them drawn.
    const auto song = std::find_if(show.library.begin(), show.library.end(), [](const MediaItem& item) { return item.song; });
    ASSERT_NE(song, show.library.end());
    EXPECT_EQ(waitingItem, song->id);
    ASSERT_TRUE(song->deck);
    // Half the pages by whole-number division: a deck of five would read "2 of 5". The message
    // also has to name the show's own package, so the path is built from the fixture read above.
    EXPECT_EQ(waitingSaid.toStdString(), "Drawing the slides: " + std::to_string(song->deck->pages.size() / 2) + " of " +
                                             std::to_string(song->deck->pages.size()) + ". \u201C" + fixture.string() +
                                             "\u201D hasn't answered for 12 s.");
    // The start screen, the show closed, offers its changes and another show's as kept here.
    EXPECT_EQ(keptListed, (std::vector<std::string>{
                              "Lindenbrook Community Church — Sunday service rehearsal",
                              "Youth night — spring concert with the school choir and the brass band"}));

    // The panels list a folder of shows the run made in the temporary folder; Save As offers the
    // show's own name.
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0]->kind, Snapshot::FilePanelKind::openShow);
    EXPECT_EQ(panels[1]->kind, Snapshot::FilePanelKind::save);
    EXPECT_EQ(panels[1]->name, "Lindenbrook Community Church — Sunday service rehearsal.quorvane");
    EXPECT_EQ(panels[1]->folder, panels[0]->folder);
    EXPECT_EQ(panels[2]->kind, Snapshot::FilePanelKind::importMedia);
    EXPECT_EQ(panels[2]->folder, panels[0]->folder);
    // Two levels down: the run makes a folder of its own in the temporary folder, and the shows'
    // folder inside that.
    EXPECT_EQ(panels[0]->folder.parent_path().parent_path(), temp.path());
    EXPECT_TRUE(fs::is_directory(panels[0]->folder / "Sunday service.quorvane"));

    const auto& performed = engines.front()->performed;
    ASSERT_FALSE(performed.empty());
    // Muting has to be the very first command the engine gets; after a fired cue it would come too
    // late to keep the run silent.
    EXPECT_EQ(performed.front(), EngineCommand::setMuted(true));
    // Only its presence is checked, not its place among the commands.
    EXPECT_NE(std::find(performed.begin(), performed.end(), EngineCommand::pauseAll()), performed.end());
    EXPECT_FALSE(model->currentShow());
}

TEST_F(OperatorMatrixTest, AMissingPictureFailsTheRunAndWritesNoSummary) {
    // A directory under the picture's name is not cleared away, and no picture can be written over
    // it, so exactly this one is missing at the end.
    fs::create_directory(captures / "cues-video-1080x680.png");
    const auto run = Snapshot::captureOperatorMatrix(*model, views, folderText(), Snapshot::Settle{0});
    EXPECT_EQ(runToEnd(run), QStringLiteral("Missing captures: cues-video-1080x680.png"));
    EXPECT_FALSE(fs::exists(captures / "operator-matrix.json"));
    EXPECT_TRUE(fs::is_directory(captures / "cues-video-1080x680.png"));
    // The show is closed after a failure too, not only after a good run.
    EXPECT_FALSE(model->currentShow());
}

// Each panel is made fresh and photographed at its own size only once its listing has landed, over
// a folder of real shows, a plain folder and a sound that the run made itself.
TEST_F(OperatorMatrixTest, FilePanelsArePhotographedOnceTheirListingLandsOverAFolderTheRunMade) {
    QRVNTestSupport::TemporaryFolder shelf;
    const auto run = Snapshot::CaptureRun::make(time, folderText(), Snapshot::Settle{0});
    // Called without the rest of the matrix, so the folder and the show name offered for saving
    // come from the test. The steps are given to the run before runToEnd starts it.
    Snapshot::captureFilePanels(*run, views, shelf.path(), QStringLiteral("Gala.quorvane"));
    EXPECT_EQ(runToEnd(run), std::nullopt);

    EXPECT_EQ(run->records(), (std::vector<Snapshot::CaptureRecord>{{"file-panel-open.png", 600, 400},
                                                                      {"file-panel-save.png", 600, 400},
                                                                      {"file-panel-import.png", 600, 400}}));
    for (const auto& record : run->records()) {
        EXPECT_TRUE(fs::is_regular_file(captures / record.file.toStdString())) << record.file.toStdString();
    }
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0]->kind, Snapshot::FilePanelKind::openShow);
    // Only the save panel is given a name to offer; the other two get an empty one.
    EXPECT_EQ(panels[0]->name, "");
    EXPECT_EQ(panels[1]->kind, Snapshot::FilePanelKind::save);
    EXPECT_EQ(panels[1]->name, "Gala.quorvane");
    EXPECT_EQ(panels[2]->kind, Snapshot::FilePanelKind::importMedia);
    EXPECT_EQ(panels[2]->name, "");
    for (const auto& seen : panels) {
        EXPECT_GE(seen->looks, 3) << "the run went on looking until the listing landed";
        // Without this, the zero expected next would also hold for a panel that was never drawn at
        // all.
        EXPECT_GT(seen->paints, 0);
        EXPECT_EQ(seen->paintsBeforeLanding, 0) << "a panel was drawn before its listing landed";
        EXPECT_FALSE(seen->panel) << "the panel outlived its picture";
    }

    const fs::path shows = panels[0]->folder;
    EXPECT_EQ(panels[1]->folder, shows);
    EXPECT_EQ(panels[2]->folder, shows);
    EXPECT_EQ(shows.filename(), "Shows");
    // The folder between the shelf and "Shows" is the run's own, and its name is left open here.
    EXPECT_EQ(shows.parent_path().parent_path(), shelf.path());
    const std::vector<std::string> titles{"Christmas Eve", "Sunday service", "Youth night"};
    for (const auto& title : titles) {
        // Opened as packages, so an empty folder with the right name wouldn't pass; each title
        // equals its file name without the extension.
        EXPECT_EQ(ShowPackage(shows / (title + ".quorvane")).open().title, title);
    }
    EXPECT_TRUE(fs::is_directory(shows / "Rehearsals"));
    EXPECT_GT(fs::file_size(shows / "Applause sting.caf"), 0u);
}

// No picture of a panel that would show an empty list: the run fails with why, the panel is let
// go, and the panels after it are never made.
TEST_F(OperatorMatrixTest, APanelWhoseListingNeverLandsOrListsNothingFailsTheRun) {
    struct Case {
        std::string title;
        // No value stands for a listing that never comes, an empty list for one that comes with
        // nothing in it. The run has to tell the two apart in its failure.
        std::optional<QStringList> rows;
        QString failure;
    };
    const std::vector<Case> cases = {
        {"never lands", std::nullopt, "The open panel's folder was never listed."},
        {"lists nothing", QStringList{}, "The open panel listed nothing."},
    };
    for (const auto& c : cases) {
        QRVNTestSupport::TemporaryFolder shelf;
        // Replaces the view and clears the panels of the case before, so the single panel expected
        // below belongs to this case.
        standInPanels(c.rows);
        const auto run = Snapshot::CaptureRun::make(time, folderText(), Snapshot::Settle{0});
        Snapshot::captureFilePanels(*run, views, shelf.path(), QStringLiteral("Gala.quorvane"));
        EXPECT_EQ(runToEnd(run), c.failure) << c.title;
        EXPECT_TRUE(run->records().empty()) << c.title;
        EXPECT_FALSE(fs::exists(captures / "file-panel-open.png")) << c.title;
        ASSERT_EQ(panels.size(), 1u) << c.title;
        // All paints are counted here, not just the early ones: an empty list does land, so a
        // picture taken after it would not show in paintsBeforeLanding.
        EXPECT_EQ(panels[0]->paints, 0) << c.title;
        EXPECT_FALSE(panels[0]->panel) << c.title << ": the panel outlived the run";
    }
}

TEST_F(OperatorMatrixTest, FilePanelsMakeNothingWithoutAPanelViewAndFailWhereNoFolderCanBeMade) {
    QRVNTestSupport::TemporaryFolder shelf;
    // With no view to make panels, the run has nothing to do and ends well, rather than failing.
    views.filePanel = nullptr;
    auto run = Snapshot::CaptureRun::make(time, folderText(), Snapshot::Settle{0});
    Snapshot::captureFilePanels(*run, views, shelf.path(), QStringLiteral("Gala.quorvane"));
    EXPECT_EQ(runToEnd(run), std::nullopt);
    EXPECT_TRUE(run->records().empty());
    EXPECT_TRUE(fs::is_empty(shelf.path())) << "a folder was made for no picture";

    // A file where the folder should go.
    standInPanels(QStringList{"Rehearsals"});
    // A regular file passed as the folder, so no directory can be made below it. The view is set
    // again first, as a run without one wouldn't try to make the folder.
    QRVNSupport::writeFileAtomically(shelf / "not a folder", "x");
    run = Snapshot::CaptureRun::make(time, folderText(), Snapshot::Settle{0});
    Snapshot::captureFilePanels(*run, views, shelf / "not a folder", QStringLiteral("Gala.quorvane"));
    const auto failure = runToEnd(run);
    ASSERT_TRUE(failure);
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_TRUE(failure->startsWith("The file panels' folder could not be made: ")) << failure->toStdString();
    // The folder comes before the first panel, so a failure there leaves no panel made.
    EXPECT_TRUE(panels.empty());
}
