// A show package held by its open folder: what becomes of it when the folder moves, is deleted,
// or lies on a mount that is detached and mounted again (a stick unmounted, pulled and plugged
// back); and how a save tells another application's save of show.json by its bytes.

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"

#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/FileSteps.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/ForkedChild.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Kept changes reopened at their own place take show.json there to be what they were made on, or a
// save of the run that kept them that was still landing (it may land while its share is away): a
// save goes over either, never over another's.
TEST(HeldFolder, AnExpectedShowJSONIsSavedOverWhileItHoldsTheBaseOrAnOwnSaveThatWasLanding) {
    struct Row {
        const char* name;
        const char* there; // the title of the show.json found there, "" for the base's own bytes
        bool lands;
    };
    for (const auto& row : {Row{"the base", "", true}, Row{"an own save that was landing", "Landing", true},
                            Row{"another's save", "Theirs", false}}) {
        SCOPED_TRACE(row.name);
        QRVNTestSupport::TemporaryFolder temp;
        const fs::path url = temp / "Gala.quorvane";
        ShowPackage::create(url, titledShow("Gala"));
        const std::string base = readText(url / "show.json");
        const std::string landing = ShowJSON::encode(titledShow("Landing"));
        const std::string there = std::string(row.there).empty() ? base
                                  : std::string(row.there) == "Landing"
                                      ? landing
                                      : ShowJSON::encode(titledShow(row.there));
        QRVNSupport::writeFileAtomically(url / "show.json", there);

        const ShowPackage package(url);
        package.expectDocument(KeptCopies::digestOf(base), static_cast<std::int64_t>(base.size()),
                               {KeptCopies::digestOf(landing)});
        EXPECT_EQ(saved(package, titledShow("Kept changes")),
                  row.lands ? "" : ShowPackageError::changedElsewhere().what());
        if (row.lands)
            EXPECT_EQ(ShowPackage(url).read().title, "Kept changes");
        else
            EXPECT_EQ(readText(url / "show.json"), there) << "their save was written over";
    }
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

// A save killed after any of its file-system calls, on a share that swaps as on one that refuses
// rename flags (and links), leaves show.json in the folder at that instant, the last save or the new one;
// another application then opens the folder, and the next save lands over what the dead one left.
TEST(HeldFolder, ASaveKilledAtAnyStepLeavesTheFolderHoldingAShow) {
    struct Disk {
        const char* name;
        unsigned calls;
    };
    for (const auto& [name, calls] :
         {Disk{"swaps", 0u}, Disk{"refuses rename flags", BlockingMount::noRenameFlags},
          Disk{"refuses rename flags and links", BlockingMount::noRenameFlags | BlockingMount::noLinks}}) {
        SCOPED_TRACE(name);
        QRVNTestSupport::TemporaryFolder temp;
        const fs::path stored = temp / "share" / "Gala.quorvane";
        ShowPackage::create(stored, titledShow("Saved 0"));
        BlockingMount mount(temp / "share", temp / "mnt", "show.json", BlockingMount::writable | calls);
        if (!mount.unavailable().empty())
            GTEST_SKIP() << mount.unavailable();
        const fs::path url = temp / "mnt" / "Gala.quorvane";
        bool finished = false;
        for (int step = 1; !finished && step < 200; ++step) {
            SCOPED_TRACE("killed after call " + std::to_string(step));
            const std::string before = ShowPackage(stored).read().title;
            QRVNTestSupport::ForkedChild child([&] {
                const ShowPackage package(url);
                package.open();
                int made = 0;
                const QRVNSupport::FileStepWatch watch([&] {
                    if (++made == step)
                        ::kill(::getpid(), SIGKILL);
                });
                package.save(titledShow("Saved " + std::to_string(step)));
                return 0;
            });
            const int status = child.wait();
            finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
            std::string title;
            ASSERT_NO_THROW(title = ShowPackage(stored).read().title) << "the folder holds no show";
            EXPECT_TRUE(title == before || title == "Saved " + std::to_string(step)) << title;
            // Another application opens it and saves over it.
            const ShowPackage other(url);
            ASSERT_NO_THROW(other.open());
            EXPECT_EQ(saved(other, titledShow(before)), "");
        }
        EXPECT_TRUE(finished) << "the save never ended";
        EXPECT_EQ(entriesIn(stored), (std::vector<std::string>{"Media", "show.json"}));
    }
}

// Another computer's save holds the turn at show.json on a share that can't swap: a save here waits
// while that turn moves (their save linking and judging show.json in it), however long, and takes
// over only a turn that stood still for the limit (a save there that died). Either way it lands and
// leaves no turn behind.
TEST(HeldFolder, AnotherComputersTurnIsWaitedForWhileItMovesAndTakenOverOnceStill) {
    QRVNTestSupport::TemporaryFolder temp;
    ShowPackage::create(temp / "share" / "Gala.quorvane", titledShow("Gala"));
    BlockingMount mount(temp / "share", temp / "mnt", "show.json",
                        BlockingMount::writable | BlockingMount::noRenameFlags);
    if (!mount.unavailable().empty())
        GTEST_SKIP() << mount.unavailable();
    const fs::path url = temp / "mnt" / "Gala.quorvane";
    const fs::path turn = url / QRVNSupport::turnName("show.json");
    const fs::path theirMark = turn / ".show.json.quorvane-temp-0ther0ne-4242-99-AbCdEf";
    const auto limit = QRVNSupport::Limits::documentAside;
    for (const bool moves : {true, false}) {
        SCOPED_TRACE(moves ? "their turn moves" : "their turn stands still");
        const ShowPackage package(url);
        package.open();
        fs::create_directory(turn);
        std::ofstream(theirMark).close();
        std::future<void> theirs;
        if (moves) {
            // A file comes and goes in their turn every half second, for longer than the limit.
            theirs = std::async(std::launch::async, [&] {
                const auto end = std::chrono::steady_clock::now() + limit + 3s;
                for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
                    std::this_thread::sleep_for(500ms);
                    if (step % 2 == 0)
                        std::ofstream(turn / "judged").close();
                    else
                        fs::remove(turn / "judged");
                }
                fs::remove_all(turn);
            });
        }
        const auto began = std::chrono::steady_clock::now();
        const std::string failure = saved(package, titledShow(moves ? "After theirs" : "Over a dead turn"));
        const auto took = std::chrono::steady_clock::now() - began;
        if (theirs.valid())
            theirs.get();
        EXPECT_EQ(failure, "");
        if (moves)
            EXPECT_GE(took, limit + 2s) << "their turn was taken over while it moved";
        else
            EXPECT_GE(took, limit) << "a turn was taken over before it stood still for the limit";
        EXPECT_EQ(ShowPackage(url).read().title, moves ? "After theirs" : "Over a dead turn");
        EXPECT_EQ(entriesIn(temp / "share" / "Gala.quorvane"),
                  (std::vector<std::string>{"Media", "show.json"}));
    }
}

// A share that starts erring after any call of a save (a NAS dropping out mid-save): once it answers
// again, the next save of the same package lands. Its own file, swapped in before the share erred,
// is never taken for another application's save.
TEST(HeldFolder, AShareErringFromAnyCallOfASaveLeavesTheNextSaveLanding) {
    struct Disk {
        const char* name;
        unsigned calls;
    };
    for (const auto& [name, calls] :
         {Disk{"swaps", 0u}, Disk{"refuses rename flags", BlockingMount::noRenameFlags}}) {
        SCOPED_TRACE(name);
        QRVNTestSupport::TemporaryFolder temp;
        ShowPackage::create(temp / "share" / "Gala.quorvane", titledShow("Saved 0"));
        // Every file of the share errs, as a NAS does.
        BlockingMount mount(temp / "share", temp / "mnt", "", BlockingMount::writable | calls);
        if (!mount.unavailable().empty())
            GTEST_SKIP() << mount.unavailable();
        const fs::path url = temp / "mnt" / "Gala.quorvane";
        const ShowPackage package(url);
        package.open();
        bool finished = false;
        for (int step = 1; !finished && step < 200; ++step) {
            SCOPED_TRACE("erring from call " + std::to_string(step));
            int made = 0;
            std::string failure;
            {
                const QRVNSupport::FileStepWatch watch([&] {
                    if (++made == step)
                        mount.refuse(EIO);
                });
                failure = saved(package, titledShow("Erring " + std::to_string(step)));
            }
            finished = made < step;
            mount.release();
            EXPECT_EQ(failure.find("saved by another program"), std::string::npos) << failure;
            const std::string after = "After " + std::to_string(step);
            ASSERT_EQ(saved(package, titledShow(after)), "") << "the save after the share answered again";
            EXPECT_EQ(ShowPackage(url).read().title, after);
        }
        EXPECT_TRUE(finished) << "the save never ended";
    }
}

// A folder left without show.json by a save that moved it aside and died (as saves once did on a
// disk that can't swap, and another application's may still): an open, or a save, puts it back
// and says so once, before any sweep of dead saves' leftovers could remove it.
TEST(HeldFolder, AShowJSONLeftAsideByADeadSaveIsPutBack) {
    const std::string putBack =
        "The show's last save was left aside by a save that didn't finish: Quorvane put it back.";
    for (const bool bySave : {false, true}) {
        SCOPED_TRACE(bySave ? "a save" : "an open");
        QRVNTestSupport::TemporaryFolder temp;
        const fs::path url = temp / "Gala.quorvane";
        const ShowPackage package = openedGala(url);
        // A save of another process moves show.json aside into a folder of its own, then dies.
        QRVNTestSupport::ForkedChild child([&] {
            std::string aside = QRVNSupport::temporaryPattern(url / "show.json");
            if (::mkdtemp(aside.data()) == nullptr)
                return 1;
            fs::rename(url / "show.json", fs::path(aside) / "show.json");
            return 0;
        });
        ASSERT_EQ(child.wait(), 0);
        ASSERT_FALSE(fs::exists(url / "show.json"));

        if (bySave) {
            EXPECT_EQ(saved(package, titledShow("Mine")), "");
            EXPECT_EQ(package.takeRestored(), putBack);
            EXPECT_EQ(ShowPackage(url).read().title, "Mine");
        } else {
            const ShowPackage other(url);
            std::string title;
            ASSERT_NO_THROW(title = other.open().title);
            EXPECT_EQ(title, "Gala");
            EXPECT_EQ(other.takeRestored(), putBack);
        }
        EXPECT_EQ(package.takeRestored(), "") << "said once";
        EXPECT_EQ(entriesIn(url), (std::vector<std::string>{"Media", "show.json"}));
    }
}

// A show's folder that a Save As over it parked and then died with (a disk that can't swap two
// folders): the next open of its place puts it back and says so.
TEST(HeldFolder, AShowFolderADeadSaveAsParkedIsPutBackByTheNextOpen) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path url = temp / "Gala.quorvane";
    ShowPackage::create(url, titledShow("Gala"));
    QRVNTestSupport::ForkedChild child([&] {
        std::string parking = QRVNSupport::temporaryPattern(url);
        if (::mkdtemp(parking.data()) == nullptr)
            return 1;
        fs::rename(url, fs::path(parking) / "old");
        return 0;
    });
    ASSERT_EQ(child.wait(), 0);
    ASSERT_FALSE(fs::exists(url));

    const ShowPackage package(url);
    std::string title;
    ASSERT_NO_THROW(title = package.open().title);
    EXPECT_EQ(title, "Gala");
    EXPECT_EQ(package.takeRestored(),
              "The show's folder was left aside by a Save As that didn't finish: Quorvane put it back.");
    EXPECT_EQ(entriesIn(url), (std::vector<std::string>{"Media", "show.json"}));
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
