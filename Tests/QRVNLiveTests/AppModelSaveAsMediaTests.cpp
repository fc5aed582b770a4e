// The app model's Save As of a show opened from changes kept on this computer as a show not saved
// yet: its folder holds show.json and no media, and the Save As lands with every file the show
// uses, carried from the show's own folder it replaces or names as its origin, or says which it
// couldn't carry.

#include "AppModelFixture.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace AppModelTesting;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNTestSupport::readText;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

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

namespace {

// Two runs of the application kept edits of one show (each with a picture imported since its last
// save), and another computer saved the show since. Each opened as a show of its own landed in
// the same Unsaved/<show id>.quorvane, replacing the one opened before, whose slot was already
// gone; and where their media were read from lived in memory only, so a Save As after a restart
// carried none of the show's files, without a word.
class KeptCopiesAsShowsOfTheirOwn : public SaveAsOfKeptChanges {
protected:
    void SetUp() override {
        SaveAsOfKeptChanges::SetUp();
        std::filesystem::remove_all(KeptCopies::folder());
        const Show show = savedShow(url);
        for (const auto& [title, picture] : {std::pair{"Mine, first", "first.png"}, {"Mine, second", "second.png"}}) {
            Show edited = show;
            edited.title = title;
            edited.library.push_back(mediaItem(MediaKind::image, title, std::string("Images/") + picture));
            const auto slot = KeptCopies::newSlot(show.id);
            // Made on a show.json that isn't the folder's now: another computer saved it since.
            KeptCopies::keep(slot, QRVNLiveModel::Keeping{.show = edited,
                                                          .from = url,
                                                          .keptAt = title == std::string("Mine, first") ? 1000 : 1001,
                                                          .base = std::string(64, 'a'),
                                                          .media = {std::string("Images/") + picture}});
            std::filesystem::create_directories(KeptCopies::placeOf(slot) / "Media" / "Images");
            std::ofstream(KeptCopies::placeOf(slot) / "Media" / "Images" / picture, std::ios::binary) << title;
        }
    }
    // open_show with kept: true, run to its end.
    std::optional<std::string> openKeptAsAgent() {
        std::optional<std::optional<std::string>> answer;
        model->agentOpenKept(url, [&](std::optional<std::string> failure) { answer = std::move(failure); });
        time.runUntil([&] {
            model->drainOpening();
            model->drainSaves();
            return answer.has_value();
        }, std::chrono::minutes(1));
        saved();
        return answer.value_or(std::string("no answer"));
    }
    std::vector<std::filesystem::path> unsavedPlaces() const {
        std::vector<std::filesystem::path> places;
        for (const auto& entry : std::filesystem::directory_iterator(ShowPackage::unsavedShowsFolder())) {
            if (entry.path().extension() == ".quorvane") {
                places.push_back(entry.path());
            }
        }
        std::sort(places.begin(), places.end());
        return places;
    }
    static inline const std::map<std::string, std::string> kept{{"Mine, first", "first.png"},
                                                               {"Mine, second", "second.png"}};
};

TEST_F(KeptCopiesAsShowsOfTheirOwn, EachKeepsAPlaceOfItsOwnAndItsMediaThroughARestartAndASaveAs) {
    const auto before = unsavedPlaces();
    std::set<std::string> titles;
    for (int open = 0; open < 2; ++open) {
        EXPECT_EQ(openKeptAsAgent(), std::nullopt);
        ASSERT_TRUE(model->currentShow());
        ASSERT_TRUE(model->isScratch());
        titles.insert(std::string(model->currentShow()->title));
        EXPECT_EQ(model->mediaOrigin(), url);
    }
    EXPECT_EQ(titles, (std::set<std::string>{"Mine, first", "Mine, second"}));
    EXPECT_TRUE(KeptCopies::list().empty()) << "a slot stayed once its show and files were on disk elsewhere";
    // Each has a place of its own, holding its edit and its kept picture; the show's files stay
    // in its folder.
    std::vector<std::filesystem::path> places;
    std::ranges::set_difference(unsavedPlaces(), before, std::back_inserter(places));
    ASSERT_EQ(places.size(), 2u) << "the second copy took the first's place";
    std::map<std::string, std::filesystem::path> placeOf;
    for (const auto& place : places) {
        const std::string title(savedShow(place).title);
        placeOf[title] = place;
        ASSERT_TRUE(kept.contains(title)) << title;
        EXPECT_EQ(readText(place / "Media" / "Images" / kept.at(title)), title);
    }
    ASSERT_EQ(placeOf.size(), 2u);

    // The application ends before either is placed; at the next start each is reopened from the
    // shows not saved yet (the other opened in between) and saved elsewhere.
    makeModel();
    looked();
    for (const auto& entry : placeOf) {
        const auto& [title, place] = entry;
        model->openShow(place);
        time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == entry.second; },
                      std::chrono::minutes(10));
        ASSERT_TRUE(model->currentShow());
        EXPECT_EQ(std::string(model->currentShow()->title), title);
        EXPECT_EQ(model->mediaOrigin(), url) << "where its media are read from was lost with the restart";
        const auto elsewhere = folder / "Local" / (kept.at(title) + ".quorvane");
        std::filesystem::create_directories(elsewhere.parent_path());
        EXPECT_EQ(agentSave(elsewhere), std::nullopt);
        EXPECT_EQ(model->agentSaveNote(), std::nullopt) << *model->agentSaveNote();
        EXPECT_EQ(std::string(savedShow(elsewhere).title), title);
        EXPECT_EQ(filesLost(elsewhere), std::vector<std::string>{}) << title;
        EXPECT_EQ(readText(elsewhere / "Media" / "Images" / kept.at(title)), title);
        EXPECT_FALSE(std::filesystem::exists(elsewhere / KeptCopies::originName))
            << "the placed show took the unsaved show's origin with it";
    }
    EXPECT_EQ(filesLost(url), std::vector<std::string>{});
}

// open_show with kept: true of a copy another running application writes answered "There are no
// changes kept on this computer for that show.", though they are, and live there.
TEST_F(KeptCopiesAsShowsOfTheirOwn, AnOpenOfCopiesLiveInAnotherApplicationSaysWhereTheyAre) {
    // Another application's locks, as this process sees them: its own open files of the locks.
    std::vector<int> locks;
    for (const auto& copy : KeptCopies::list()) {
        const int fd = ::open((KeptCopies::placeOf(copy.slot) / "live.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        locks.push_back(fd);
    }
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(openKeptAsAgent(),
              "The changes kept on this computer for that show are open in another Quorvane running here: "
              "open them there, or quit that Quorvane and try again.");
    EXPECT_EQ(KeptCopies::list().size(), 2u) << "another application's live copies were removed";
    for (const int fd : locks) {
        ::close(fd);
    }
}

} // namespace
