// Collecting a show for another computer and finding missing media, on real packages.

#include "AppModelFixture.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"

#include <fstream>

using namespace AppModelTesting;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

namespace {

class FilesTest : public AppModelTest {
protected:
    // A named show whose library holds two videos and a picture; files are written for `present`.
    std::filesystem::path openShowWithMedia(const std::vector<std::string>& present) {
        auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Media show");
        const auto url = folder / "Media show.quorvane";
        for (const auto& [name, file, kind] : std::vector<std::tuple<std::string, std::string, MediaKind>>{
                 {"Opener", "Video/opener.mp4", MediaKind::video},
                 {"Walk-in", "Video/walkin.mp4", MediaKind::video},
                 {"Logo", "Images/logo.png", MediaKind::image}}) {
            MediaItem item(UUID::random(), kind, name, file, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt);
            show.library.insert(show.library.size(), item);
            if (std::find(present.begin(), present.end(), name) != present.end()) {
                std::filesystem::create_directories((url / "Media" / file).parent_path());
                std::ofstream(url / "Media" / file) << std::string(1500, 'x');
            }
        }
        ShowPackage::create(url, show);
        model->openShow(url);
        return url;
    }
    const MediaItem& item(const std::string& name) {
        for (const auto& entry : model->currentShow()->library) {
            if (entry.name == name) {
                return entry;
            }
        }
        throw std::runtime_error("no item " + name);
    }
};

} // namespace

TEST_F(FilesTest, CollectingReportsWhatWasCopiedAndWhatIsMissing) {
    const auto url = openShowWithMedia({"Opener"});
    int field = 0;
    model->stagePendingEdit(&field, [this] { model->edit(ShowEdit::setTitle("Renamed inline", "")); });
    model->collectForAnotherComputer();
    EXPECT_EQ(panels->saveName, "Renamed inline (for another computer).quorvane");
    const auto copy = folder / "Copy.quorvane";
    panels->next = copy;
    panels->answer();
    saved();
    ASSERT_EQ(panels->reports.size(), 1u);
    EXPECT_EQ(panels->reports[0].message, "Copied, with files missing");
    EXPECT_EQ(panels->reports[0].detail,
              "3 files, 1.5 kB, saved as Copy.quorvane.\n\nMissing: Walk-in, Logo. Use Find it in the Ready check to put "
              "them back.");
    EXPECT_EQ(panels->reports[0].buttons, (std::vector<std::string>{"Done", "Show in file manager"}));
    panels->reportAnswer = 1;
    panels->answer();
    EXPECT_EQ(desktop->revealed.back(), std::vector<std::filesystem::path>{copy});
    EXPECT_EQ(savedShow(copy).title, "Renamed inline");
    EXPECT_EQ(model->currentPackage()->url, url) << "the model stays in the open package";
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("After collecting", "")));
    settle();
    EXPECT_EQ(savedShow(url).title, "After collecting");
    EXPECT_EQ(savedShow(copy).title, "Renamed inline");
}

TEST_F(FilesTest, CollectingWithEverythingPresentIsReady) {
    openShowWithMedia({"Opener", "Walk-in", "Logo"});
    model->collectForAnotherComputer();
    panels->next = folder / "All.quorvane";
    panels->answer();
    saved();
    ASSERT_EQ(panels->reports.size(), 1u);
    EXPECT_EQ(panels->reports[0].message, "Ready for another computer");
    EXPECT_EQ(panels->reports[0].detail.find("Missing"), std::string::npos);
}

TEST_F(FilesTest, CollectingOntoAPlaceThatIsNotAShowReportsAndShowsNoReport) {
    openShowWithMedia({});
    std::filesystem::create_directories(folder / "Stuff.quorvane");
    std::ofstream(folder / "Stuff.quorvane" / "keep.txt") << "mine";
    model->collectForAnotherComputer();
    panels->next = folder / "Stuff.quorvane";
    panels->answer();
    saved();
    EXPECT_EQ(model->status().rfind("Couldn't make the copy: ", 0), 0u);
    EXPECT_TRUE(panels->reports.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "Stuff.quorvane" / "keep.txt"));
}

// Save As and the copy for another computer write beside the show: while an autosave hangs (a
// share that answers no call for now, held here) they wait their turn on the save worker without
// holding this thread, and land after it once it answers, with the edit it was writing.
TEST_F(FilesTest, SavingAsOrCollectingWhileASaveHangsWaitsItsTurnAndLandsAfterIt) {
    const auto url = openNamedShow();
    QRVNTestSupport::HeldWorker held("qrvn.live.autosave");
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Autosaved", "")));
    time.advance(AppModel::autosaveDelaySeconds + 0.1);
    ASSERT_TRUE(held.waitUntilHeld());
    // The copies behind the held save never post back meanwhile.
    time.setWaitsForOutsideWork(false);
    EXPECT_TRUE(held.returnsWhileHeld([&] {
        model->saveAs();
        panels->next = folder / "Elsewhere.quorvane";
        panels->answer();
        model->collectForAnotherComputer();
        panels->next = folder / "Copy.quorvane";
        panels->answer();
        // Long past any silence: nothing is given up meanwhile.
        time.advance(60);
    })) << "Save As or collecting waited for the stuck save";
    EXPECT_EQ(model->status().find("Couldn't"), std::string::npos) << model->status();
    EXPECT_FALSE(std::filesystem::exists(folder / "Elsewhere.quorvane"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Copy.quorvane"));
    EXPECT_EQ(model->currentPackage()->url, url);

    held.release();
    time.setWaitsForOutsideWork(true);
    model->drainSaves();
    time.runUntilIdle();
    EXPECT_EQ(savedShow(url).title, "Autosaved");
    EXPECT_EQ(savedShow(folder / "Elsewhere.quorvane").title, "Autosaved");
    EXPECT_EQ(savedShow(folder / "Copy.quorvane").title, "Autosaved");
    EXPECT_EQ(model->currentPackage()->url, folder / "Elsewhere.quorvane");
    EXPECT_EQ(panels->reports.size(), 1u) << "the copy for another computer is reported once made";
}

// A deck import the application ended in the middle of leaves its copy and the pages drawn so far
// in the package's Decks folder; the next open removes what the importer made that no item lists,
// and nothing else, so no later save keeps them.
TEST_F(FilesTest, AnOpenRemovesWhatACutShortDeckImportLeftAndNothingElse) {
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Decks");
    const auto url = folder / "Decks.quorvane";
    const auto decks = url / "Media" / "Decks";
    const auto write = [&](const std::string& name) {
        std::filesystem::create_directories((decks / name).parent_path());
        std::ofstream(decks / name) << "bytes";
    };
    // Listed: a deck's copy and its pages.
    MediaItem listed(UUID::random(), MediaKind::deck, "Talk", "Decks/Talk.pdf", std::nullopt, std::nullopt,
                     std::nullopt,
                     QRVNLiveModel::DeckInfo({"Decks/Talk 0A1B2C/page-001.png", "Decks/Talk 0A1B2C/page-002.png"}, {},
                                             {}, "PDF", std::nullopt, std::nullopt, std::nullopt),
                     std::nullopt, std::nullopt);
    show.library.insert(0, listed);
    struct Entry {
        std::string name;
        bool stays;
    };
    const Entry entries[] = {
        {"Talk.pdf", true},
        {"Talk 0A1B2C/page-001.png", true},
        {"Talk 0A1B2C/page-002.png", true},
        // What the cut-short import of "Keynote.pptx" left.
        {"Keynote.pptx", false},
        {"Keynote 9F8E7D/page-001.png", false},
        {"Keynote 9F8E7D/page-002.png", false},
        // Not the importer's own: another name, or more than pages inside.
        {"Notes/page-001.png", true},
        {"Other 123456/page-001.png", true},
        {"Other 123456/read me.txt", true},
        {"cover.png", true},
    };
    for (const Entry& entry : entries) {
        write(entry.name);
    }
    ShowPackage::create(url, show);
    model->openShow(url);
    opened();
    ASSERT_TRUE(model->currentPackage() && model->currentPackage()->url == url);
    for (const Entry& entry : entries) {
        EXPECT_EQ(std::filesystem::exists(decks / entry.name), entry.stays) << entry.name;
    }
    EXPECT_FALSE(std::filesystem::exists(decks / "Keynote 9F8E7D")) << "the emptied page folder stayed";

    // With a link in Decks, a name through it may lead to any folder there: nothing is removed.
    ASSERT_TRUE(model->close());
    write("Keynote 9F8E7D/page-001.png");
    std::filesystem::create_symlink("Talk 0A1B2C", decks / "Linked");
    model->openShow(url);
    opened();
    ASSERT_TRUE(model->currentPackage() && model->currentPackage()->url == url);
    EXPECT_TRUE(std::filesystem::exists(decks / "Keynote 9F8E7D" / "page-001.png"));
}

TEST_F(FilesTest, FindingAMissingVideoCopiesItUnderAClashFreeName) {
    const auto url = openShowWithMedia({"Opener"});
    const auto source = folder / "opener.mp4";
    std::ofstream(source) << "new video";
    model->findMissing(item("Walk-in").id);
    panels->files = {source};
    panels->answer();
    saved();
    EXPECT_EQ(model->status(), "Found Walk-in");
    EXPECT_EQ(item("Walk-in").fileName, "Video/opener 2.mp4");
    EXPECT_TRUE(std::filesystem::exists(url / "Media" / "Video" / "opener 2.mp4"));
}

TEST_F(FilesTest, FindMissingRefusesInShowModeBeforeAnyPanel) {
    openShowWithMedia({});
    model->setLocked(true);
    model->findMissing(item("Logo").id);
    EXPECT_FALSE(panels->waiting);
    EXPECT_EQ(model->status(), "Show Mode is on. Return to Edit to make changes.");
}

TEST_F(FilesTest, AFindMissingAnsweredAfterShowModeCameOnReportsNoFound) {
    openShowWithMedia({});
    model->findMissing(item("Logo").id);
    model->setLocked(true);
    std::ofstream(folder / "logo.png") << "png";
    panels->files = {folder / "logo.png"};
    panels->answer();
    EXPECT_EQ(model->status(), "Show Mode is on. Return to Edit to make changes.");
    EXPECT_EQ(item("Logo").fileName, "Images/logo.png");
}
