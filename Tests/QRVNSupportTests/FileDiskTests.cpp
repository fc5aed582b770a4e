// The disk of a path, told after following the links on its way and without a look inside a share:
// through the tests' FUSE file system, every call of which is held, as on a share that stopped
// answering, and symbolic links on the local disk that lead there however they are spelled.

#include "QRVNSupport/FileDisk.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using QRVNSupport::FileDisk;
using QRVNSupport::fileDisk;
using QRVNTestSupport::BlockingMount;

namespace {

constexpr auto everyCall =
    BlockingMount::lookups | BlockingMount::opens | BlockingMount::listings | BlockingMount::reads;

// A share mounted at `mounted`, whose every call (the empty suffix matches every name) waits
// until released, beside links on the local disk in `folder`.
class FileDiskThroughLinks : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "share" / "Show.quorvane" / "Media");
        fs::create_directories(folder / "Local");
        mount = std::make_unique<BlockingMount>(folder / "share", mounted, "", everyCall);
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        watchdog = std::make_unique<QRVNTestSupport::HeldCallWatchdog>(*mount, std::chrono::seconds(90));
    }
    void TearDown() override {
        if (watchdog) {
            EXPECT_FALSE(watchdog->stop()) << "a look at the share hung and had to be let go";
            EXPECT_EQ(mount->waitingReads(), 0) << "a call reached the share";
        }
        watchdog.reset();
        if (mount) {
            mount->release();
        }
    }
    // Asked on a thread of its own: a look that hangs fails the test rather than hanging it.
    static FileDisk diskOf(const fs::path& path) {
        auto asked = std::async(std::launch::async, [path] { return fileDisk(path); });
        if (asked.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << path << ": the disk wasn't told; a look hangs on the share";
            return {};
        }
        return asked.get();
    }

    QRVNTestSupport::TemporaryFolder folder;
    const fs::path mounted = folder / "mounted";
    std::unique_ptr<BlockingMount> mount;
    std::unique_ptr<QRVNTestSupport::HeldCallWatchdog> watchdog;
};

struct Spelling {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links; // link (from the folder) → target, as written
    std::string path;                                       // from the folder
    bool onTheShare = true;
};

const std::vector<Spelling> spellings{
    {"TheMountPointItself", {}, "mounted", true},
    {"InsideTheMountAsSpelled", {}, "mounted/Show.quorvane/Media/a.png", true},
    {"ThroughAnAbsoluteLink", {{"Shows", "@/mounted"}}, "Shows/Show.quorvane/Media/a.png", true},
    {"ThroughARelativeLink", {{"Shows", "mounted"}}, "Shows/Show.quorvane", true},
    {"ThroughALinkToALink", {{"Shows", "Hop"}, {"Hop", "./mounted/"}}, "Shows/Show.quorvane", true},
    {"ThroughALinkInAFolderLeadingUp", {{"Local/Shows", "../mounted"}}, "Local/Shows/Show.quorvane", true},
    {"ThroughALinkToAFolderOnTheShare",
     {{"Show.quorvane", "mounted/Show.quorvane"}},
     "Show.quorvane/Media",
     true},
    {"ThroughAFolderLinkedToTheLocalFolder", {{"Here", "Local"}}, "Here/../mounted/Show.quorvane", true},
    {"BackOutOfTheShareThroughItsLink", {{"Shows", "mounted"}}, "Shows/../Local/a.png", false},
    {"BackOutOfTheShareAsSpelled", {}, "mounted/../Local/a.png", false},
    {"ALinkThatLeadsBackToTheLocalDisk", {{"Shows", "mounted/../Local"}}, "Shows/a.png", false},
    {"NotThereBeforeTheShare", {}, "Missing/../mounted/Show.quorvane", true},
    {"ALoopOfLinks", {{"Loop", "Round"}, {"Round", "Loop"}}, "Loop/a.png", false},
    {"ALocalFile", {}, "Local/a.png", false},
};

class FileDiskSpelling : public FileDiskThroughLinks, public ::testing::WithParamInterface<Spelling> {};

INSTANTIATE_TEST_SUITE_P(Spellings, FileDiskSpelling, ::testing::ValuesIn(spellings),
                         [](const auto& info) { return info.param.name; });

TEST_P(FileDiskSpelling, ThePathCountsForTheDiskItLeadsToWithoutALookAtTheShare) {
    const Spelling& spelling = GetParam();
    for (const auto& [link, target] : spelling.links) {
        const std::string written = target.starts_with('@') ? (folder / target.substr(2)).string() : target;
        fs::create_symlink(written, folder / link);
    }
    const FileDisk share = diskOf(mounted);
    const FileDisk local = diskOf(folder / "Local");
    ASSERT_EQ(share.mountPoint, mounted.string()) << "the share is named by where it is mounted";
    ASSERT_NE(share, local);

    const FileDisk disk = diskOf(folder / spelling.path);
    EXPECT_EQ(disk, spelling.onTheShare ? share : local) << disk.mountPoint;
}

// Mount points aren't remembered by the spelling that led to them: a link changed counts at once.
TEST_F(FileDiskThroughLinks, ALinkChangedCountsForItsNewTargetAtOnce) {
    fs::create_symlink("mounted", folder / "Shows");
    const auto show = folder / "Shows" / "Show.quorvane";
    EXPECT_EQ(diskOf(show).mountPoint, mounted.string());

    fs::remove(folder / "Shows");
    fs::create_symlink("share", folder / "Shows"); // the share's folder on the local disk
    EXPECT_EQ(diskOf(show), diskOf(folder / "Local"));
}

// A walk of a package that keeps to its own disk is told where other disks are mounted in it,
// however the package was reached.
TEST_F(FileDiskThroughLinks, TheMountPointsWithinAFolderAreSpelledFromThatFolder) {
    const auto package = folder / "Local" / "Show.quorvane";
    fs::create_directories(package / "Media" / "Images");
    fs::create_symlink(package, folder / "Linked.quorvane");
    BlockingMount media(folder / "share" / "Show.quorvane" / "Media", package / "Media" / "Images", "",
                        everyCall);
    ASSERT_TRUE(media.unavailable().empty()) << media.unavailable();

    for (const fs::path& spelled :
         {package, folder / "Linked.quorvane", folder / "Local" / ".." / "Linked.quorvane"}) {
        SCOPED_TRACE(spelled.string());
        auto asked =
            std::async(std::launch::async, [spelled] { return QRVNSupport::mountPointsWithin(spelled); });
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "a look hangs on the share";
        EXPECT_EQ(asked.get(), std::vector<fs::path>{spelled / "Media" / "Images"});
    }
    EXPECT_TRUE(
        QRVNSupport::mountPointsWithin(folder / "Local" / "Show.quorvane" / "Media" / "Images").empty())
        << "a folder that is a mount point holds no other";
    EXPECT_EQ(media.waitingReads(), 0) << "a call reached the media folder's share";
    media.release();
}

} // namespace
