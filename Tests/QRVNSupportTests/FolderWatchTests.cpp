#include "QRVNSupport/FolderWatch.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using QRVNSupport::FolderWatch;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The calls a watch made, waited for as they come.
struct Calls {
    std::mutex mutex;
    std::condition_variable came;
    int count = 0;

    std::function<void()> hear() {
        return [this] {
            std::lock_guard lock(mutex);
            ++count;
            came.notify_all();
        };
    }
    // Generous, for a loaded machine: an event comes in milliseconds.
    bool waitForOne() {
        std::unique_lock lock(mutex);
        return came.wait_for(lock, 30s, [&] { return count > 0; });
    }
    int now() {
        std::lock_guard lock(mutex);
        return count;
    }
};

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
        {"renamed", [](const fs::path&, const fs::path& folder) { fs::rename(folder, folder.parent_path() / "Renamed.quorvane"); }},
        {"moved", [](const fs::path& root, const fs::path& folder) {
             fs::create_directories(root / "Archive");
             fs::rename(folder, root / "Archive" / folder.filename());
         }},
        {"parent renamed", [](const fs::path& root, const fs::path&) { fs::rename(root / "Shows", root / "Old shows"); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QRVNTestSupport::TemporaryFolder root;
        HeldFolder held(root / "Shows" / "Gala.quorvane");
        ASSERT_GE(held.fd, 0);
        Calls calls;
        FolderWatch watch(calls.hear());
        ASSERT_TRUE(watch.watching(held.path)());
        each.change(root.path(), held.path);
        EXPECT_TRUE(calls.waitForOne()) << "the change was never told";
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
    Calls calls;
    FolderWatch watch(calls.hear());
    ASSERT_TRUE(watch.watching(root / "Shows" / "Gala.quorvane/")());

    fs::remove_all(root / "Shows" / "Other.quorvane");
    fs::rename(root / "Shows" / "Third.quorvane", root / "Shows" / "Fourth.quorvane");
    std::ofstream(held.path / "show.json.new") << "{\"title\":1}";
    fs::rename(held.path / "show.json.new", held.path / "show.json");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(calls.now(), 0) << "a change beside or inside the folder was told";

    fs::remove_all(held.path);
    EXPECT_TRUE(calls.waitForOne());
}

// The work that watches, run on a disk's worker after the watch ended (the show closed
// meanwhile), watches nothing.
TEST(FolderWatch, WatchingAfterTheWatchEndedDoesNothing) {
    QRVNTestSupport::TemporaryFolder root;
    HeldFolder held(root / "Gala.quorvane");
    std::function<bool()> work;
    {
        Calls calls;
        FolderWatch watch(calls.hear());
        work = watch.watching(held.path);
    }
    EXPECT_FALSE(work());
}
