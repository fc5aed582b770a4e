// A show package held by its open folder: what becomes of it when the folder moves, is deleted,
// or lies on a mount that is detached and mounted again (a stick unmounted, pulled and plugged
// back); and how a save tells another application's save of show.json by its bytes.

#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"

#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace QRVNLiveModel;
using namespace ShowFixtures;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::readText;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The names in `folder`, sorted; but for the names the tests' FUSE file system gives a file removed
// while its close is still on the way to it, gone once it arrives.
std::vector<std::string> entriesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!entry.path().filename().string().starts_with(".fuse_hidden"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The failure of a save, or "" once it landed.
std::string saved(const ShowPackage& package, const Show& show) {
    try {
        package.save(show);
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

void setTime(const fs::path& file, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// "Gala" made at `url`, and opened there as the application holds the show it opened.
ShowPackage openedGala(const fs::path& url) {
    ShowPackage::create(url, titledShow("Gala"));
    const ShowPackage package(url);
    package.open();
    return package;
}

// Opens the show at `url` while `mount` answers, then holds the mount and starts a save of "Mine"
// on a thread of its own; fails the test where the save never reaches show.json.
void startHeldSave(BlockingMount& mount, const fs::path& url, std::optional<ShowPackage>& package,
                   std::future<std::string>& save) {
    mount.release();
    package.emplace(url);
    package->open();
    mount.hold();
    save = std::async(std::launch::async, [&package] { return saved(*package, titledShow("Mine")); });
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the save never reached show.json";
}

} // namespace

// Opening a folder another package holds keeps no descriptor per open: after 200 opens, no more
// descriptors are open than before.
TEST(HeldFolder, OpeningAHeldFolderAgainKeepsNoMoreDescriptors) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path url = temp / "Gala.quorvane";
    const ShowPackage held = ShowPackage::create(url, titledShow("Gala"));
    held.open();
    const int before = openDescriptors();
    for (int turn = 0; turn < 200; ++turn)
        ShowPackage(url).open();
    EXPECT_LE(openDescriptors(), before + 2);
    EXPECT_NO_THROW(held.save(titledShow("Still saved")));
    EXPECT_EQ(ShowPackage(url).read().title, "Still saved");
}

// A sync tool touches show.json, writes the same bytes back over it, or a share reports other
// times: none of these is another application's save. Other bytes of the same size, the time
// left as it was on a disk of whole seconds, are.
TEST(HeldFolder, AnotherSaveIsToldByTheBytesOfShowJSONNotItsTimes) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path url = temp / "Gala.quorvane";
    const fs::path document = url / "show.json";
    const ShowPackage package = openedGala(url);

    setTime(document, 1'700'000'000, 250'000'000);
    EXPECT_EQ(saved(package, titledShow("After a touch")), "");
    QRVNSupport::writeFileAtomically(document, readText(document));
    EXPECT_EQ(saved(package, titledShow("After the same bytes")), "");
    EXPECT_EQ(ShowPackage(url).read().title, "After the same bytes");

    // Whole seconds, as exFAT keeps them: a stamp that stays says nothing.
    setTime(document, 1'700'000'100, 0);
    EXPECT_EQ(saved(package, titledShow("Mine, 1")), "") << "whole-second times alone are no save elsewhere";
    setTime(document, 1'700'000'200, 0);
    std::string theirs = readText(document);
    theirs.replace(theirs.find("Mine, 1"), 7, "Their 1");
    QRVNSupport::writeFileAtomically(document, theirs);
    setTime(document, 1'700'000'200, 0);
    EXPECT_EQ(saved(package, titledShow("Mine, 2")),
              "The show was saved by another program or computer since Quorvane read it, so Quorvane didn't "
              "save over it.");
    EXPECT_EQ(readText(document), theirs);
}

// Another computer's save lands on the share between this save's look at show.json and its
// write: it is put back, and this save is refused, never answered as landed over it; on a share
// that refuses rename flags (and hard links) as on one that swaps two names in one step.
TEST(HeldFolder, ASaveLandingBetweenTheLookAndTheWriteIsPutBack) {
    struct Disk {
        const char* name;
        unsigned calls;
    };
    for (const auto& [name, calls] :
         {Disk{"swaps", 0}, Disk{"refuses rename flags", BlockingMount::noRenameFlags},
          Disk{"refuses rename flags and links", BlockingMount::noRenameFlags | BlockingMount::noLinks}}) {
        SCOPED_TRACE(name);
        QRVNTestSupport::TemporaryFolder temp;
        const fs::path share = temp / "share";
        ShowPackage::create(share / "Gala.quorvane", titledShow("Gala"));
        BlockingMount mount(share, temp / "mnt", "show.json",
                            BlockingMount::writes | BlockingMount::writable | calls);
        if (!mount.unavailable().empty())
            GTEST_SKIP() << mount.unavailable();
        std::optional<ShowPackage> package;
        std::future<std::string> save;
        ASSERT_NO_FATAL_FAILURE(startHeldSave(mount, temp / "mnt" / "Gala.quorvane", package, save));
        const std::string theirs = ShowJSON::encode(titledShow("Theirs, saved meanwhile"));
        QRVNSupport::writeFileAtomically(share / "Gala.quorvane" / "show.json", theirs);
        mount.release();
        EXPECT_EQ(save.get(), ShowPackageError::changedElsewhere().what());
        EXPECT_EQ(readText(share / "Gala.quorvane" / "show.json"), theirs) << "their save was overwritten";
        EXPECT_EQ(entriesIn(share / "Gala.quorvane"), (std::vector<std::string>{"Media", "show.json"}));
    }
}

// On a share that refuses rename flags, a save moves show.json aside, reads it, and only then puts
// its own file there. Another save may land at the free name meanwhile: it is never replaced. When
// the file moved aside was another save too and can't go back, it keeps a name of its own (never a
// temporary the next open removes), and the save is refused saying where it is.
TEST(HeldFolder, OnAShareWithoutRenameFlagsASaveLandingWhileShowJSONIsAsideIsKept) {
    const std::string keptSentence =
        "The show was saved by another program or computer while Quorvane saved it, so Quorvane didn't save "
        "over it; a save that couldn't go back in its place is kept in the show's folder as “show (saved "
        "elsewhere).json”.";
    struct Case {
        const char* name;
        bool theirsBefore; // another save lands between the look and the move aside
        unsigned calls;
    };
    for (const auto& [name, theirsBefore, calls] :
         {Case{"only a save while aside", false, 0}, Case{"a save before and one while aside", true, 0},
          Case{"no links: a save before and one while aside", true, BlockingMount::noLinks}}) {
        SCOPED_TRACE(name);
        QRVNTestSupport::TemporaryFolder temp;
        const fs::path share = temp / "share";
        const fs::path stored = share / "Gala.quorvane";
        ShowPackage::create(stored, titledShow("Gala"));
        // Changes of show.json wait, and reads of it crawl once let go: the save's read of the file
        // it moved aside (under that name in a folder of its own) lasts while the test acts.
        BlockingMount mount(share, temp / "mnt", "show.json",
                            BlockingMount::writes | BlockingMount::reads | BlockingMount::writable |
                                BlockingMount::noRenameFlags | calls);
        if (!mount.unavailable().empty())
            GTEST_SKIP() << mount.unavailable();
        QRVNTestSupport::HeldCallWatchdog watchdog(mount, 240s);
        std::optional<ShowPackage> package;
        std::future<std::string> save;
        ASSERT_NO_FATAL_FAILURE(startHeldSave(mount, temp / "mnt" / "Gala.quorvane", package, save));
        // The size of the file known, so only its bytes tell it apart.
        const std::string before = ShowJSON::encode(titledShow("Tour"));
        if (theirsBefore)
            QRVNSupport::writeFileAtomically(stored / "show.json", before);
        mount.trickle(1, 200ms);
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (fs::exists(stored / "show.json") && save.wait_for(10ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_FALSE(fs::exists(stored / "show.json")) << "show.json was never moved aside: " << save.get();
        const std::string meanwhile = ShowJSON::encode(titledShow("Theirs, while aside"));
        QRVNSupport::writeFileAtomically(stored / "show.json", meanwhile);
        mount.release();

        EXPECT_EQ(save.get(), theirsBefore ? keptSentence : ShowPackageError::changedElsewhere().what());
        EXPECT_FALSE(watchdog.stop());
        EXPECT_EQ(readText(stored / "show.json"), meanwhile) << "the save while aside was replaced";
        if (theirsBefore) {
            EXPECT_EQ(readText(stored / "show (saved elsewhere).json"), before);
            EXPECT_EQ(entriesIn(stored),
                      (std::vector<std::string>{"Media", "show (saved elsewhere).json", "show.json"}));
        } else {
            EXPECT_EQ(entriesIn(stored), (std::vector<std::string>{"Media", "show.json"}));
        }
    }
}

// A sync program puts another program's show.json in place with the size of the one this
// application wrote and its time to the nanosecond (a new file), or writes it in place and sets
// the time back: the file number and the change time differ, and then the bytes decide.
TEST(HeldFolder, ShowJSONOfTheSameSizeAndTimeToTheNanosecondIsToldByItsBytes) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written in place" : "a new file");
        QRVNTestSupport::TemporaryFolder temp;
        const fs::path url = temp / "Gala.quorvane";
        const fs::path document = url / "show.json";
        const ShowPackage package = openedGala(url);
        ASSERT_EQ(saved(package, titledShow("Mine, 1")), "");
        struct stat ours {};
        ASSERT_EQ(::stat(document.c_str(), &ours), 0);
        std::string theirs = readText(document);
        theirs.replace(theirs.find("Mine, 1"), 7, "Their 1");
        if (inPlace)
            std::ofstream(document, std::ios::binary | std::ios::trunc) << theirs;
        else
            QRVNSupport::writeFileAtomically(document, theirs);
        setTime(document, ours.st_mtim.tv_sec, ours.st_mtim.tv_nsec);
        struct stat now {};
        ASSERT_EQ(::stat(document.c_str(), &now), 0);
        ASSERT_EQ(now.st_size, ours.st_size);
        ASSERT_EQ(now.st_mtim.tv_nsec, ours.st_mtim.tv_nsec);

        EXPECT_EQ(saved(package, titledShow("Mine, 2")), ShowPackageError::changedElsewhere().what());
        EXPECT_EQ(readText(document), theirs) << "their save was overwritten";
    }
}

// The file this application last wrote, untouched since, is known by its stamp: a save over it
// reads nothing back (on a share, a large show read again at every autosave).
TEST(HeldFolder, ASaveOverItsOwnUntouchedFileDoesntReadItBack) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path share = temp / "share";
    ShowPackage::create(share / "Gala.quorvane", titledShow("Gala"));
    BlockingMount mount(share, temp / "mnt", "show.json", BlockingMount::reads | BlockingMount::writable);
    if (!mount.unavailable().empty())
        GTEST_SKIP() << mount.unavailable();
    QRVNTestSupport::HeldCallWatchdog watchdog(mount, 120s);
    mount.release();
    const ShowPackage package(temp / "mnt" / "Gala.quorvane");
    package.open();
    mount.hold();
    for (const char* title : {"Mine, 1", "Mine, 2"}) {
        const int before = mount.waitingReads();
        auto save = std::async(std::launch::async, [&] { return saved(package, titledShow(title)); });
        while (save.wait_for(10ms) != std::future_status::ready && mount.waitingReads() == before) {
        }
        EXPECT_EQ(mount.waitingReads(), before) << "the save of " << title << " read show.json back";
        mount.release();
        EXPECT_EQ(save.get(), "");
        mount.hold();
    }
    EXPECT_FALSE(watchdog.stop());
}

// A folder moved while held is where its media are from the moment it moved: an import lands
// there and nothing is made at the old path. Deleted, nothing is made again at its path.
TEST(HeldFolder, MediaFollowAMovedFolderAndNothingIsMadeAtItsOldPath) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path url = temp / "Gala.quorvane";
    const ShowPackage package = ShowPackage::create(url, titledShow("Gala"));
    package.open();
    std::ofstream(temp / "clip.mp4") << "film";
    const fs::path moved = temp / "Archive" / "Gala.quorvane";
    fs::create_directories(moved.parent_path());
    fs::rename(url, moved);

    EXPECT_EQ(package.mediaFolder(), moved / "Media");
    const std::string imported = package.importFile(temp / "clip.mp4", "Video");
    EXPECT_EQ(readText(moved / "Media" / imported), "film");
    EXPECT_TRUE(package.hasMediaFile(imported));
    EXPECT_FALSE(package.folderDeleted());
    EXPECT_FALSE(fs::exists(url)) << "a folder was made at the old path";

    fs::remove_all(moved);
    EXPECT_TRUE(package.folderDeleted());
    EXPECT_ANY_THROW(package.importFile(temp / "clip.mp4", "Video"));
    EXPECT_FALSE(fs::exists(url)) << "a folder was made at the old path";
}

// The show's stick unmounted lazily (healthy, or pulled: its mount answers no more), then
// mounted again at the same place: no move is seen, the save is refused while nothing is there,
// and lands in the folder mounted again, which holds what this application last wrote.
TEST(HeldFolder, AFolderOnAMountDetachedAndMountedAgainGivesWayToTheOneAtItsPath) {
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "pulled" : "unmounted, healthy");
        QRVNTestSupport::TemporaryFolder temp;
        const fs::path stick = temp / "stick";
        const fs::path point = temp / "media" / "STICK";
        ShowPackage::create(stick / "Sunday.quorvane", titledShow("Sunday"));
        std::optional<BlockingMount> first(std::in_place, stick, point, "none", BlockingMount::writable);
        if (!first->unavailable().empty())
            GTEST_SKIP() << first->unavailable();
        const ShowPackage package(point / "Sunday.quorvane");
        package.open();
        ASSERT_EQ(saved(package, titledShow("Before the pull")), "");

        if (pulled)
            first.reset(); // its helper ends: the held folder answers ENOTCONN
        else
            ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0);
        EXPECT_EQ(package.movedTo(), std::nullopt) << "a detached mount was taken for a move";
        EXPECT_EQ(package.mediaFolder(), point / "Sunday.quorvane" / "Media");
        const std::string refused = saved(package, titledShow("While away"));
        EXPECT_NE(refused.find("The show's folder can't be reached"), std::string::npos) << refused;

        BlockingMount again(stick, point, "none", BlockingMount::writable);
        ASSERT_EQ(again.unavailable(), "");
        EXPECT_EQ(saved(package, titledShow("Plugged back")), "");
        EXPECT_EQ(ShowPackage(stick / "Sunday.quorvane").read().title, "Plugged back");
        EXPECT_EQ(package.movedTo(), std::nullopt);
    }
}
