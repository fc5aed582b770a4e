// A show package copied onto a share (the tests' own FUSE file system): one that answers every
// call slowly, and one where two copies race for the same new place; and a show on a share that
// stopped answering collected for another computer.

#include "QRVNLiveModel/Package/ShowPackage.hpp"

#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "PackageFiles.hpp"
#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace QRVNLiveModel;
using namespace ShowFixtures;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::readText;
using namespace std::chrono_literals;
using QRVNLiveModelTests::temporariesBelow;
namespace fs = std::filesystem;

namespace {

// A small show with one media file of its own.
ShowPackage makeShow(const fs::path& url, const std::string& title, const std::string& media) {
    const ShowPackage package = ShowPackage::create(url, titledShow(title));
    fs::create_directories(package.mediaFolder() / "Video");
    std::ofstream(package.mediaFolder() / "Video" / "clip.bin", std::ios::binary) << media;
    return package;
}

enum class Copy { saveAs, collect };

// A Save As, or a copy to move to another computer, of `package` to `to`: its failure, or "" once
// it saved.
std::string copied(const ShowPackage& package, const fs::path& to, Copy how = Copy::saveAs) {
    try {
        const Show show = package.read();
        if (how == Copy::saveAs)
            package.saveAs(
                to, [&] { return show; }, [] { return false; });
        else
            package.collectCopy(to, show);
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

// Every call onto the share takes 0.3 to 0.4 s: the copy makes several calls between two files
// (a path walk, a create, a look-up, the first write) and more before its first file (the real
// path, the sweep of stale temporaries, the temporary folder). Each call that returns is a step of
// the worker copying, so the copy is never silent for the limit while the share answers.
TEST(ShowPackageOnAShare, ACopyOntoAShareThatAnswersEachCallSlowlyStepsOnEveryCall) {
    QRVNTestSupport::TemporaryFolder folder;
    const std::string media(200'000, 'm');
    const ShowPackage package = makeShow(folder / "Gala.quorvane", "Gala", media);
    fs::create_directories(folder / "share");
    // Every name on the share (the empty suffix ends them all), every kind of call.
    BlockingMount mount(folder / "share", folder / "mounted", "",
                        BlockingMount::lookups | BlockingMount::opens | BlockingMount::listings |
                            BlockingMount::reads | BlockingMount::writes);
    if (!mount.unavailable().empty())
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    mount.slow(300ms, 400ms);

    QRVNSupport::SerialQueue queue("qrvn.test.copy");
    std::promise<std::string> outcome;
    queue.post([&] { outcome.set_value(copied(package, folder / "mounted" / "Copy.quorvane")); });
    EXPECT_TRUE(queue.drainWhileAdvancing(QRVNSupport::SerialQueue::teardownLimit()))
        << "the copy took no step for the limit while the share answered every call";
    queue.drain();
    EXPECT_EQ(outcome.get_future().get(), "");
    mount.release();

    const fs::path copy = folder / "share" / "Copy.quorvane";
    EXPECT_EQ(ShowPackage(copy).read().title, "Gala");
    EXPECT_EQ(readText(copy / "Media" / "Video" / "clip.bin"), media);
    EXPECT_EQ(temporariesBelow(folder / "share"), std::vector<std::string>{});
}

// Two copies asked for one new place, both while it was free, race on the share: the one that
// lands first keeps the place, whole; the other is told the place was taken and leaves nothing.
TEST(ShowPackageOnAShare, TwoCopiesToOneNewPlaceNeverReplaceEachOther) {
    QRVNTestSupport::TemporaryFolder folder;
    const ShowPackage gala = makeShow(folder / "Gala.quorvane", "Gala", std::string(100'000, 'g'));
    const ShowPackage tour = makeShow(folder / "Tour.quorvane", "Tour", std::string(150'000, 't'));
    fs::create_directories(folder / "share");
    // Each copy waits at the write of its show.json until both have started.
    BlockingMount mount(folder / "share", folder / "mounted", "show.json", BlockingMount::writes);
    if (!mount.unavailable().empty())
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    QRVNTestSupport::HeldCallWatchdog watchdog(mount, 120s);

    const fs::path place = folder / "mounted" / "Copy.quorvane";
    auto galaCopied = std::async(std::launch::async, [&] { return copied(gala, place); });
    auto tourCopied = std::async(std::launch::async, [&] { return copied(tour, place); });
    ASSERT_GE(mount.waitForWaitingReads(2), 2) << "the copies never both reached the share";
    mount.release();
    const std::vector<std::string> outcomes{galaCopied.get(), tourCopied.get()};
    EXPECT_FALSE(watchdog.stop()) << "the held writes had to be let go";

    const std::string taken = ShowPackageError::placeTaken().what();
    ASSERT_TRUE((outcomes == std::vector<std::string>{"", taken}) ||
                (outcomes == std::vector<std::string>{taken, ""}))
        << "Gala: " << outcomes[0] << "\nTour: " << outcomes[1];
    const ShowPackage& landed = outcomes[0].empty() ? gala : tour;
    const fs::path copy = folder / "share" / "Copy.quorvane";
    EXPECT_EQ(ShowPackage(copy).read().title, landed.read().title);
    EXPECT_EQ(readText(copy / "Media" / "Video" / "clip.bin"),
              readText(landed.mediaFolder() / "Video" / "clip.bin"))
        << "the copy that landed was changed by the other";
    EXPECT_EQ(temporariesBelow(folder / "share"), std::vector<std::string>{});
}

// The share refuses a file of the copy half-way (its disk is full): the copy fails with the
// system's reason and leaves nothing on the share, neither the show nor a part of it.
TEST(ShowPackageOnAShare, ACopyTheShareRefusesHalfWayLeavesNothingThere) {
    QRVNTestSupport::TemporaryFolder folder;
    const ShowPackage gala = makeShow(folder / "Gala.quorvane", "Gala", std::string(100'000, 'g'));
    fs::create_directories(folder / "share");
    BlockingMount mount(folder / "share", folder / "mounted", "clip.bin", BlockingMount::writes);
    if (!mount.unavailable().empty())
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    mount.refuse(ENOSPC);

    EXPECT_EQ(copied(gala, folder / "mounted" / "Copy.quorvane"),
              ShowPackageError::copyFailed("No space left on device (Media/Video/clip.bin).").what());
    mount.release();
    EXPECT_FALSE(fs::exists(folder / "share" / "Copy.quorvane"));
    EXPECT_EQ(temporariesBelow(folder / "share"), std::vector<std::string>{});
}

namespace {

// The descriptors this process holds open on anything at or below `place`.
std::vector<std::string> descriptorsWithin(const fs::path& place) {
    std::vector<std::string> found;
    const std::string prefix = fs::weakly_canonical(place).string();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code unread;
        const auto target = fs::read_symlink(entry.path(), unread).string();
        if (!unread && target.starts_with(prefix))
            found.push_back(target);
    }
    return found;
}

} // namespace

// Collect for Another Computer reads each file as a Save As does, so a share that stopped
// answering holds it no longer than the file limit: the copy lands with the show and the file the
// share gave, names the one it couldn't read, and holds nothing of the copy open (its show isn't
// the open one).
TEST(ShowPackageOnAShare, ACollectFromAShareThatStoppedAnsweringEndsAndNamesWhatItCouldntCopy) {
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path stored = folder / "share" / "Gala.quorvane";
    Show gala = show({cue(id(1), "Doors")}, {item(id(2), MediaKind::video, "Video/clip.bin"),
                                             item(id(3), MediaKind::image, "Images/logo.bin")});
    gala.title = "Gala";
    const ShowPackage made = ShowPackage::create(stored, gala);
    fs::create_directories(made.mediaFolder() / "Video");
    fs::create_directories(made.mediaFolder() / "Images");
    const std::string clip(100'000, 'c');
    std::ofstream(made.mediaFolder() / "Video" / "clip.bin", std::ios::binary) << clip;
    std::ofstream(made.mediaFolder() / "Images" / "logo.bin", std::ios::binary) << "logo";
    // The logo's reads wait, as on a share that stopped answering.
    BlockingMount mount(folder / "share", folder / "mounted", "logo.bin");
    if (!mount.unavailable().empty())
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    QRVNTestSupport::HeldCallWatchdog watchdog(mount, 120s);
    const ShowPackage package(folder / "mounted" / "Gala.quorvane");
    const Show held = package.read();

    const fs::path to = folder / "local" / "Gala (for another computer).quorvane";
    fs::create_directories(to.parent_path());
    auto collected = std::async(std::launch::async, [&] { return package.collectCopy(to, held); });
    ASSERT_EQ(collected.wait_for(90s), std::future_status::ready) << "the collect waited on the silent share";
    EXPECT_FALSE(watchdog.stop()) << "the held reads had to be let go";
    const auto copy = collected.get();

    EXPECT_EQ(copy.package.url, to);
    EXPECT_EQ(ShowPackage(to).read().title, "Gala");
    // The logo is named; the clip, read before the share fell silent or given up with it (the
    // reads share one thread, left with the call that didn't answer), is whole or named too.
    const auto named = [&](const std::string& path) { return std::ranges::find(copy.notCopied, path) != copy.notCopied.end(); };
    EXPECT_TRUE(named("Images/logo.bin")) << testing::PrintToString(copy.notCopied);
    EXPECT_FALSE(fs::exists(to / "Media" / "Images" / "logo.bin"));
    if (named("Video/clip.bin")) {
        EXPECT_FALSE(fs::exists(to / "Media" / "Video" / "clip.bin"));
    } else {
        EXPECT_TRUE(readText(to / "Media" / "Video" / "clip.bin") == clip) << "the clip isn't whole";
    }
    EXPECT_EQ(copy.reason, "its disk didn't answer");
    EXPECT_EQ(descriptorsWithin(to), std::vector<std::string>{}) << "the copy's folder is held open";
    // What the copy left open on the share goes once the share answers: only the package's own
    // folder stays held, as it is while the package lives.
    mount.release();
    const auto leftOpen = [&] {
        auto open = descriptorsWithin(folder / "mounted");
        if (const auto held = std::ranges::find(open, fs::weakly_canonical(package.url).string()); held != open.end())
            open.erase(held);
        return open;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!leftOpen().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(leftOpen(), std::vector<std::string>{}) << "the share's folders and files stay open";
}

// A copy answers only once each of its files and folders is flushed, and the folder it was put in
// once it has its name: a stick pulled just after "Saved" holds the whole copy, never a temporary
// in its place.
TEST(ShowPackageOnAShare, ACopyAnswersOnlyOnceItsFilesItsFoldersAndItsNameAreFlushed) {
    struct Flush {
        const char* suffix; // the flush held: of paths ending so
        const char* what;
        bool named; // flushed only once the copy has its name
    };
    for (const Copy how : {Copy::saveAs, Copy::collect}) {
        for (const auto& [suffix, what, named] :
             {Flush{"clip.bin", "a media file", false}, Flush{"Video", "a folder of the copy", false},
              Flush{"Shows", "the folder it was put in", true}}) {
            SCOPED_TRACE(std::string(how == Copy::saveAs ? "Save As: " : "collect: ") + what);
            QRVNTestSupport::TemporaryFolder folder;
            const std::string media(100'000, 'm');
            const ShowPackage gala = makeShow(folder / "Gala.quorvane", "Gala", media);
            fs::create_directories(folder / "share" / "Shows");
            BlockingMount mount(folder / "share", folder / "mounted", suffix, BlockingMount::syncs);
            if (!mount.unavailable().empty())
                GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
            QRVNTestSupport::HeldCallWatchdog watchdog(mount, 240s);

            auto copy = std::async(std::launch::async, [&] {
                return copied(gala, folder / "mounted" / "Shows" / "Copy.quorvane", how);
            });
            while (copy.wait_for(10ms) != std::future_status::ready && mount.waitingReads() == 0) {
            }
            ASSERT_GE(mount.waitingReads(), 1) << what << " wasn't flushed before the answer: " << copy.get();
            if (named)
                EXPECT_TRUE(fs::exists(folder / "share" / "Shows" / "Copy.quorvane" / "show.json"))
                    << "its folder was flushed before the copy had its name";
            mount.release();
            EXPECT_EQ(copy.get(), "");
            EXPECT_FALSE(watchdog.stop());
            const fs::path landed = folder / "share" / "Shows" / "Copy.quorvane";
            EXPECT_EQ(ShowPackage(landed).read().title, "Gala");
            EXPECT_EQ(readText(landed / "Media" / "Video" / "clip.bin"), media);
        }
    }
}

// Counted: a flush for each file and each folder of the copy, and one for the folder it was put in.
TEST(ShowPackageOnAShare, ASaveAsFlushesEveryFileAndFolderOfTheCopyAndItsPlace) {
    QRVNTestSupport::TemporaryFolder folder;
    const ShowPackage gala = makeShow(folder / "Gala.quorvane", "Gala", std::string(10'000, 'g'));
    fs::create_directories(gala.mediaFolder() / "Images");
    std::ofstream(gala.mediaFolder() / "Images" / "logo.bin", std::ios::binary) << "logo";
    fs::create_directories(folder / "share");
    BlockingMount mount(folder / "share", folder / "mounted", "none", BlockingMount::writable);
    if (!mount.unavailable().empty())
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    const auto before = mount.flushes();
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(copied(gala, folder / "mounted" / "Copy.quorvane"), "");
    const auto after = mount.flushes();
    ASSERT_TRUE(after.has_value());
    // Files: show.json, clip.bin, logo.bin; folders: the copy's own, Media, Video, Images; its place.
    EXPECT_GE(*after - *before, 3u + 4u + 1u);
}
