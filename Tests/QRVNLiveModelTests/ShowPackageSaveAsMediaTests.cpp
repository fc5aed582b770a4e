// A Save As of a show whose folder lacks media its show uses (a show opened from changes kept on
// this computer holds show.json and little else): the files come from the show's own folder it
// names as its origin, or from the folder the Save As replaces, and a file the replaced folder
// holds but can't give refuses the Save As rather than being lost with that folder.

#include "QRVNLiveModel/Package/ShowPackage.hpp"

#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "PackageFiles.hpp"
#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <vector>

using namespace QRVNLiveModel;
using namespace ShowFixtures;
using QRVNLiveModelTests::filesBelow;
using QRVNLiveModelTests::temporariesBelow;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::readText;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

MediaItem named(MediaItem item, std::string name) {
    item.name = std::move(name);
    return item;
}

// A show of a video, a picture, walk-in music and a deck of two pages, with the bytes of each file.
struct MediaShow {
    Show show;
    std::map<std::string, std::string> files; // media path -> bytes
};

MediaShow mediaShow() {
    MediaItem deck = named(item(id(63), MediaKind::deck, "Decks/talk.pdf"), "Talk");
    deck.deck = DeckInfo({"Decks/talk/1.png", "Decks/talk/2.png"}, {}, {}, "PDF", std::nullopt, std::nullopt,
                         std::nullopt);
    Show show = ShowFixtures::show({cue(id(1), "Doors")},
                                   {named(item(id(60), MediaKind::video, "Video/clip.mov"), "Clip"), deck,
                                    named(item(id(61), MediaKind::image, "Images/logo.png"), "Logo"),
                                    named(item(id(62), MediaKind::audio, "Audio/walk-in.mp3"), "Walk-in")});
    show.title = "Sunday";
    return {show,
            {{"Video/clip.mov", "movie"},
             {"Images/logo.png", "logo"},
             {"Audio/walk-in.mp3", "music"},
             {"Decks/talk.pdf", "pdf"},
             {"Decks/talk/1.png", "page 1"},
             {"Decks/talk/2.png", "page 2"}}};
}

// A package at `url` holding `show` and the files given (media path -> bytes).
ShowPackage packageWith(const fs::path& url, const Show& show,
                        const std::map<std::string, std::string>& files) {
    const ShowPackage package = ShowPackage::create(url, show);
    for (const auto& [path, bytes] : files)
        writeBytes(url / "Media" / path, bytes);
    return package;
}

// The media show opened from changes kept on this computer: its folder holds show.json and a newer
// logo ("new logo"), none of the show's other files.
struct KeptMediaShow {
    QRVNTestSupport::TemporaryFolder temp;
    const MediaShow made = mediaShow();
    const Show& show = made.show;
    const std::map<std::string, std::string>& files = made.files;
    const ShowPackage source =
        packageWith(temp / "Unsaved" / "Kept.quorvane", show, {{"Images/logo.png", "new logo"}});
};

ShowPackageSavedAs saveAs(const ShowPackage& from, const fs::path& to, const Show& show,
                          const std::optional<fs::path>& origin = std::nullopt) {
    return from.saveAs(
        to, [&] { return show; }, [] { return false; }, origin);
}

// The sentence a Save As is refused with, or "" when it landed.
std::string refusal(const ShowPackage& from, const fs::path& to, const Show& show) {
    try {
        saveAs(from, to, show);
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

class ShowPackageSaveAsMedia : public testing::Test, protected KeptMediaShow {};

// A show opened from kept changes, Saved As onto the show's own folder: what the source doesn't
// give is carried over from the folder replaced; what it gives wins, and what no show uses goes
// with the old folder.
TEST_F(ShowPackageSaveAsMedia, ReplacingAFolderCarriesOverTheFilesTheShowUsesThatTheSourceLacks) {
    auto old = files;
    old["Images/logo.png"] = "old logo";
    old["unused.png"] = "unused";
    const fs::path own = temp / "Sunday.quorvane";
    packageWith(own, show, old);

    const ShowPackageSavedAs saved = saveAs(source, own, show);
    EXPECT_EQ(saved.package.url, own);
    EXPECT_EQ(saved.notCopied, std::vector<std::string>{});
    for (const auto& [path, bytes] : files) {
        if (path != "Images/logo.png")
            EXPECT_EQ(readText(own / "Media" / path), bytes) << path;
    }
    EXPECT_EQ(readText(own / "Media/Images/logo.png"), "new logo")
        << "the old folder's file beat the source's";
    EXPECT_FALSE(fs::exists(own / "Media/unused.png")) << "the folder was merged, not replaced";
    EXPECT_EQ(ShowPackage(own).read(), show);
    EXPECT_EQ(temporariesBelow(temp.path()), std::vector<std::string>{});
}

struct OriginCase {
    const char* name;
    bool originThere;                   // the origin folder exists
    std::vector<std::string> notCopied; // named as not carried
    std::string reason;
};

class ShowPackageSaveAsFromOrigin : public testing::TestWithParam<OriginCase>, protected KeptMediaShow {};

INSTANTIATE_TEST_SUITE_P(
    Origin, ShowPackageSaveAsFromOrigin,
    testing::Values(OriginCase{"Holds", true, {}, ""},
                    OriginCase{"Gone",
                               false,
                               {"Video/clip.mov", "Audio/walk-in.mp3", "Decks/talk/1.png", "Decks/talk/2.png",
                                "Decks/talk.pdf"},
                               "No such file or directory"}),
    [](const testing::TestParamInfo<OriginCase>& info) { return std::string(info.param.name); });

// Changes kept while saves were held, opened as a show not saved yet and Saved As elsewhere: the
// show's own folder, named as its origin, gives the media the source lacks; one that can't give
// them has them named, the copy landing with what it has.
TEST_P(ShowPackageSaveAsFromOrigin, TheOriginGivesWhatTheSourceLacks) {
    const fs::path origin = temp / "Share" / "Sunday.quorvane";
    if (GetParam().originThere) {
        auto there = files;
        there.erase("Audio/walk-in.mp3"); // missing there too: missing, not named
        there["unused.png"] = "unused";
        packageWith(origin, show, there);
    }
    const auto originBefore =
        GetParam().originThere ? filesBelow(origin) : std::map<std::string, std::string>{};

    const fs::path to = temp / "Elsewhere" / "Sunday.quorvane";
    fs::create_directories(to.parent_path());
    const ShowPackageSavedAs saved = saveAs(source, to, show, origin);
    EXPECT_EQ(saved.package.url, to);
    auto notCopied = saved.notCopied;
    auto expected = GetParam().notCopied;
    std::ranges::sort(notCopied);
    std::ranges::sort(expected);
    EXPECT_EQ(notCopied, expected);
    EXPECT_EQ(saved.reason, GetParam().reason);
    EXPECT_EQ(readText(to / "Media/Images/logo.png"), "new logo");
    if (GetParam().originThere) {
        for (const auto& [path, bytes] : files) {
            if (path != "Images/logo.png" && path != "Audio/walk-in.mp3")
                EXPECT_EQ(readText(to / "Media" / path), bytes) << path;
        }
        EXPECT_FALSE(fs::exists(to / "Media/unused.png")) << "a file no show uses came along";
        EXPECT_EQ(filesBelow(origin), originBefore) << "the origin was changed";
    }
    EXPECT_EQ(ShowPackage(to).read(), show);
    EXPECT_FALSE(fs::exists(to / "Media/Audio/walk-in.mp3"));
    EXPECT_EQ(temporariesBelow(temp.path()), std::vector<std::string>{});
}

struct CarryCase {
    const char* name;
    bool silent; // the replaced folder's reads wait, else they fail
    std::string reason;
};

class ShowPackageSaveAsCarrying : public testing::TestWithParam<CarryCase> {};

INSTANTIATE_TEST_SUITE_P(Read, ShowPackageSaveAsCarrying,
                         testing::Values(CarryCase{"Fails", false, "Input/output error"},
                                         CarryCase{"Waits", true, "its disk didn't answer"}),
                         [](const testing::TestParamInfo<CarryCase>& info) {
                             return std::string(info.param.name);
                         });

// The folder replaced holds files the show uses that the source lacks, and can't give two of them
// (on a share: its reads fail, or stop answering): the Save As is refused naming them, and the
// folder stays as it was, every file in it.
TEST_P(ShowPackageSaveAsCarrying, AFileTheReplacedFolderCantGiveRefusesTheSaveAsAndKeepsTheFolder) {
    QRVNTestSupport::TemporaryFolder temp;
    // The logo and the walk-in music, last in the library, are the files the share can't give.
    const ShowPackage::StoredNames onTheShare{{"Images/logo.png", "Images/logo.bin"},
                                              {"Audio/walk-in.mp3", "Audio/walk-in.bin"}};
    const MediaShow made = mediaShow();
    const Show show = ShowPackage::withStoredNames(made.show, onTheShare);
    std::map<std::string, std::string> stored;
    for (const auto& [path, bytes] : made.files)
        stored[onTheShare.contains(path) ? onTheShare.at(path) : path] = bytes;
    const ShowPackage source = packageWith(temp / "Kept.quorvane", show, {});
    packageWith(temp / "share" / "Sunday.quorvane", show, stored);
    const auto before = filesBelow(temp / "share");
    BlockingMount mount(temp / "share", temp / "mounted", ".bin",
                        BlockingMount::reads | BlockingMount::writable);
    if (!mount.unavailable().empty())
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    QRVNTestSupport::HeldCallWatchdog watchdog(mount, 120s);
    if (!GetParam().silent)
        mount.refuse(EIO);

    auto refused = std::async(std::launch::async,
                              [&] { return refusal(source, temp / "mounted" / "Sunday.quorvane", show); });
    ASSERT_EQ(refused.wait_for(90s), std::future_status::ready) << "the Save As waited on the silent share";
    EXPECT_FALSE(watchdog.stop()) << "the held reads had to be let go";
    EXPECT_EQ(refused.get(), "“Sunday” wasn't replaced: the show's “Logo” and “Walk-in” there couldn't be "
                             "carried over (" +
                                 GetParam().reason + ").");
    mount.release();
    EXPECT_EQ(filesBelow(temp / "share"), before) << "the replaced folder changed";
    EXPECT_EQ(temporariesBelow(temp / "share"), std::vector<std::string>{});
}
