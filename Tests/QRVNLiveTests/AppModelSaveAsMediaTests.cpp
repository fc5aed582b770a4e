// The app model's Save As of a show opened from changes kept on this computer as a show not saved
// yet: its folder holds show.json and no media, and the Save As lands with every file the show
// uses, carried from the show's own folder it replaces or names as its origin, or says which it
// couldn't carry.

#include "AppModelFixture.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <fstream>
#include <map>

namespace {

using namespace AppModelTesting;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNTestSupport::readText;

MediaItem mediaItem(MediaKind kind, const std::string& name, const std::string& fileName) {
    return MediaItem(UUID::random(), kind, name, fileName, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt);
}

// The show's files on its share: a video, a picture, walk-in music and a bell.
const std::map<std::string, std::string> showFiles{{"Video/intro.mov", "movie"},
                                                   {"Images/logo.png", "logo"},
                                                   {"Audio/walk-in.mp3", "music"},
                                                   {"Audio/bell.wav", "bell"}};

// Changes kept on this computer while the show's share couldn't take them, opened as a show not
// saved yet: its folder in Unsaved/ holds the show and none of the media, which stay on the share.
class SaveAsOfKeptChanges : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        Show show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Sunday");
        show.library.push_back(mediaItem(MediaKind::video, "Intro", "Video/intro.mov"));
        show.library.push_back(mediaItem(MediaKind::image, "Logo", "Images/logo.png"));
        show.library.push_back(mediaItem(MediaKind::audio, "Walk-in", "Audio/walk-in.mp3"));
        show.library.push_back(mediaItem(MediaKind::audio, "Bell", "Audio/bell.wav"));
        ShowPackage::create(url, show);
        for (const auto& [path, bytes] : showFiles) {
            std::filesystem::create_directories((url / "Media" / path).parent_path());
            std::ofstream(url / "Media" / path, std::ios::binary) << bytes;
        }
        show.title = "Mine";
        const auto scratch = ShowPackage::scratch(show).url;
        model->openShow(scratch);
        time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == scratch; },
                      std::chrono::minutes(10));
        ASSERT_TRUE(model->currentShow());
        ASSERT_TRUE(model->isScratch());
        ASSERT_EQ(model->currentShow()->library.size(), 4u);
        ASSERT_FALSE(std::filesystem::exists(scratch / "Media" / "Video" / "intro.mov"));
    }

    // The files at `place` that differ from the show's, by media path.
    static std::vector<std::string> filesLost(const std::filesystem::path& place) {
        std::vector<std::string> lost;
        for (const auto& [path, bytes] : showFiles) {
            if (readText(place / "Media" / path) != bytes) {
                lost.push_back(path);
            }
        }
        return lost;
    }

    const std::filesystem::path url = folder / "Share" / "Sunday.quorvane";
};

// Save As typed onto the show's own folder, Replace: the folder kept only show.json, while the
// status line said it was saved.
TEST_F(SaveAsOfKeptChanges, OntoTheShowsOwnFolderKeepsEveryFileTheShowUses) {
    EXPECT_EQ(saveAs(url), std::nullopt);
    ASSERT_TRUE(model->currentPackage());
    EXPECT_EQ(model->currentPackage()->url, url);
    EXPECT_FALSE(model->isScratch());
    EXPECT_EQ(savedShow(url).title, "Mine");
    EXPECT_EQ(filesLost(url), std::vector<std::string>{});
    EXPECT_EQ(model->status(), "Saved as Sunday");
    EXPECT_EQ(model->agentSaveNote(), std::nullopt);
}

// Saved elsewhere, the show's own folder named as the media's origin gives every file; the
// origin stays as it was.
TEST_F(SaveAsOfKeptChanges, ElsewhereTakesTheMediaFromTheShowsOwnFolder) {
    model->setMediaOrigin(url);
    const auto elsewhere = folder / "Local" / "Sunday.quorvane";
    std::filesystem::create_directories(elsewhere.parent_path());
    EXPECT_EQ(saveAs(elsewhere), std::nullopt);
    EXPECT_EQ(model->currentPackage()->url, elsewhere);
    EXPECT_EQ(filesLost(elsewhere), std::vector<std::string>{});
    EXPECT_EQ(filesLost(url), std::vector<std::string>{});
    EXPECT_EQ(savedShow(url).title, "Sunday");
    EXPECT_EQ(model->status(), "Saved as Sunday");
    // The origin belongs to this show: another show loaded names none.
    ASSERT_TRUE(model->newShow(QRVNLiveModel::ShowTemplate::blank, "Another"));
    EXPECT_EQ(model->mediaOrigin(), std::nullopt);
}

// An origin that can't give the files (its share not mounted): the agent's save lands and names
// each file it couldn't carry, as the status line does; the files show as missing there.
TEST_F(SaveAsOfKeptChanges, FilesTheOriginCantGiveAreNamed) {
    model->setMediaOrigin(folder / "Unmounted" / "Sunday.quorvane");
    const auto elsewhere = folder / "Local" / "Sunday.quorvane";
    std::filesystem::create_directories(elsewhere.parent_path());
    EXPECT_EQ(agentSave(elsewhere), std::nullopt);
    const std::string sentence =
        "Saved as Sunday without \u201CIntro\u201D, \u201CLogo\u201D, \u201CWalk-in\u201D and "
        "\u201CBell\u201D, which couldn't be read (No such file or directory) and show as "
        "missing there until found.";
    EXPECT_EQ(model->agentSaveNote(), sentence);
    EXPECT_EQ(model->status(), sentence);
    EXPECT_EQ(model->currentPackage()->url, elsewhere);
}

} // namespace
