#include "QRVNSupport/FolderWatch.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using QRVNSupport::FolderWatch;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Whether the watch told of a change within `span`: its descriptor read as its owner reads it,
// once readable.
bool toldWithin(FolderWatch& watch, std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd readable{watch.descriptor(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) > 0 && watch.takeEvents())
            return true;
    }
}

// Generous, for a loaded machine: an event comes in milliseconds.
constexpr auto told = std::chrono::milliseconds(30s);

// A show's folder with a file inside, held open as the application holds it (O_PATH).
struct HeldFolder {
    explicit HeldFolder(const fs::path& at) : path(at) {
        fs::create_directories(at / "Media");
        std::ofstream(at / "show.json") << "{}";
        fd = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~HeldFolder() {
        if (fd >= 0)
            ::close(fd);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    fs::path path;
    int fd = -1;
};

} // namespace

// Each way a folder held open leaves its place is told: deleted with everything in it, renamed,
// moved into another folder, and its parent renamed. A deleted folder held open says so itself
// only once let go: its parent tells.
TEST(FolderWatch, TellsAHeldFolderDeletedRenamedMovedOrItsParentMoved) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& root, const fs::path& folder)> change;
    };
    const Case cases[] = {
        {"deleted", [](const fs::path&, const fs::path& folder) { fs::remove_all(folder); }},
        {"renamed",
         [](const fs::path&, const fs::path& folder) {
             fs::rename(folder, folder.parent_path() / "Renamed.quorvane");
         }},
        {"moved",
         [](const fs::path& root, const fs::path& folder) {
             fs::create_directories(root / "Archive");
             fs::rename(folder, root / "Archive" / folder.filename());
         }},
        {"parent renamed",
         [](const fs::path& root, const fs::path&) { fs::rename(root / "Shows", root / "Old shows"); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QRVNTestSupport::TemporaryFolder root;
        HeldFolder held(root / "Shows" / "Gala.quorvane");
        ASSERT_GE(held.fd, 0);
        FolderWatch watch;
        ASSERT_EQ(watch.watching(held.path)(), 0);
        each.change(root.path(), held.path);
        EXPECT_TRUE(toldWithin(watch, told)) << "the change was never told";
    }
}

// Changes beside the folder (another show in the same folder deleted or renamed) and inside it (a
// save's rename of show.json) are not the folder's: they call nothing; the watch still tells of the
// folder's own delete afterwards.
TEST(FolderWatch, ChangesBesideOrInsideTheFolderAreNotTold) {
    QRVNTestSupport::TemporaryFolder root;
    HeldFolder held(root / "Shows" / "Gala.quorvane");
    fs::create_directories(root / "Shows" / "Other.quorvane");
    fs::create_directories(root / "Shows" / "Third.quorvane");
    FolderWatch watch;
    ASSERT_EQ(watch.watching(root / "Shows" / "Gala.quorvane/")(), 0);

    fs::remove_all(root / "Shows" / "Other.quorvane");
    fs::rename(root / "Shows" / "Third.quorvane", root / "Shows" / "Fourth.quorvane");
    std::ofstream(held.path / "show.json.new") << "{\"title\":1}";
    fs::rename(held.path / "show.json.new", held.path / "show.json");
    EXPECT_FALSE(toldWithin(watch, 300ms)) << "a change beside or inside the folder was told";

    fs::remove_all(held.path);
    EXPECT_TRUE(toldWithin(watch, told));
}

// The work that watches, run on a disk's worker after the watch ended (the show closed
// meanwhile), watches nothing.
TEST(FolderWatch, WatchingAfterTheWatchEndedDoesNothing) {
    QRVNTestSupport::TemporaryFolder root;
    HeldFolder held(root / "Gala.quorvane");
    std::function<int()> work;
    {
        FolderWatch watch;
        work = watch.watching(held.path);
    }
    EXPECT_EQ(work(), ECANCELED);
}
