// The built quorvane and the show's folder it holds open: a stick unmounted lazily and mounted
// again at the same place (the tests' own FUSE file system), a folder moved or moved to another
// disk while open, and show.json touched, written again with the same bytes, or saved by another
// application in the same second on a disk of whole-second times (an exFAT image).

#include "AnotherSession.hpp"
#include "ApplicationFixture.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ApplicationFixture;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNTestSupport::BlockingMount;
namespace fs = std::filesystem;

namespace {

std::string fileOf(const AgentResponse& answer) {
    const auto* file = answer.ok ? answer.result->member("file") : nullptr;
    return file ? file->stringValue().value_or("") : "";
}

// "Gala": a cue and the picture and film its library uses; with `filmCue`, a cue that plays the film.
void writeGala(const fs::path& at, bool filmCue = false) {
    using namespace RailTesting;
    const UUID film = UUID::random();
    std::vector<QRVNLiveModel::Cue> cues{namedCue("Welcome")};
    if (filmCue)
        cues.push_back(namedCue("Walk-in film", videoKind(film)));
    auto show = showOf(cues);
    show.library = std::vector<MediaItem>{
        MediaItem(UUID::random(), MediaKind::image, "Logo", "Images/logo.png", std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        MediaItem(film, MediaKind::video, "Walk-in", "Video/walk-in.bin", std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
    const auto package = QRVNLiveModel::ShowPackage::create(at, show);
    writeMedia(package.mediaFolder() / "Images" / "logo.png", 4u << 10);
    writeMedia(package.mediaFolder() / "Video" / "walk-in.bin", 64u << 10);
}

AgentResponse call(AgentSocketClient& agent, const std::string& tool,
                   JSONValue arguments = JSONValue::object({})) {
    return agent.call(tool, std::move(arguments), answerSeconds);
}

void setTitle(AgentSocketClient& agent, const std::string& title) {
    const auto edited = call(agent, "set_title", JSONValue::object({{"title", title}}));
    ASSERT_TRUE(edited.ok) << "set_title: " << answerText(edited);
}

// The title set and the show saved: the save is answered as landed (else `why` and the answer), and
// the show at `package` holds the title.
void expectSaveLands(AgentSocketClient& agent, const fs::path& package, const std::string& title,
                     const std::string& why = {}) {
    setTitle(agent, title);
    const auto saved = call(agent, "save_show");
    EXPECT_TRUE(savedAnswer(saved)) << why << answerText(saved);
    EXPECT_EQ(titleOnDisk(package), title);
}

// The built application on a show, the agent allowed, and its agent.
struct Application {
    // Starts it on the show at `package`; fails the test where the show never opened.
    void start(const fs::path& package) {
        allowTheAgent();
        process = startApplication(package);
        ASSERT_TRUE(opened(*process, package, out)) << "the show never opened";
        agent.emplace(agentSocket().string());
    }

    // "Gala" written at `package` (with `filmCue`, a cue that plays its film), and started on it.
    void startOnGala(const fs::path& package, bool filmCue = false) {
        writeGala(package, filmCue);
        start(package);
    }

    // The same, and the show then saved under `title`; fails the test where it didn't land.
    void startOnGalaSaved(const fs::path& package, const std::string& title) {
        ASSERT_NO_FATAL_FAILURE(startOnGala(package));
        ASSERT_NO_FATAL_FAILURE(saveTitled(*agent, title));
    }

    // Forced to quit, and waited for.
    void end() { forceTheQuit(*process, *agent, out); }

    std::unique_ptr<ChildProcess> process;
    std::string out;
    std::optional<AgentSocketClient> agent;
};

// How often the ready check's answer names a file as missing.
std::size_t missingNamed(const AgentResponse& ready) {
    const std::string said = answerText(ready);
    std::size_t count = 0;
    for (std::size_t at = said.find("issing"); at != std::string::npos; at = said.find("issing", at + 1))
        ++count;
    return count;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An exFAT file system in an image, on a loop device, mounted through exfat-fuse, as a stick is:
// times of whole seconds, names refused as exFAT refuses them. With `pullable`, its driver runs as
// a child of the test, so the stick can be pulled (the driver killed, with what it hadn't written
// out) and plugged back (mounted again from the same device).
class ExFATImage {
public:
    explicit ExFATImage(const fs::path& folder, bool pullable = false)
        : image_(folder / "stick.img"), mountPoint_(folder / "STICK"), log_(folder / "driver.log"),
          pullable_(pullable) {
        if (run("command -v mkfs.exfat mount.exfat-fuse losetup > /dev/null") != 0) {
            unavailable_ = "mkfs.exfat, exfat-fuse or losetup isn't installed";
            return;
        }
        fs::create_directories(mountPoint_);
        std::ofstream(image_).close();
        fs::resize_file(image_, 32u << 20);
        if (run("mkfs.exfat -q " + image_.string() + " > /dev/null 2>&1 || mkfs.exfat " + image_.string() +
                " > /dev/null 2>&1") != 0) {
            unavailable_ = "mkfs.exfat failed";
            return;
        }
        unavailable_ = plugBack();
    }
    ~ExFATImage() {
        if (mounted_)
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        stopDriver();
        if (held_ >= 0)
            ::close(held_);
        for (const std::string& device : devices_)
            run("losetup -d " + device + " > /dev/null 2>&1");
    }
    ExFATImage(const ExFATImage&) = delete;
    ExFATImage& operator=(const ExFATImage&) = delete;

    const std::string& unavailable() const { return unavailable_; }
    const fs::path& mountPoint() const { return mountPoint_; }

    // The stick pulled: its driver killed at once, with what it hadn't written out, the mount let
    // go. Its device stays open here, so the driver's end writes nothing of the system's cache
    // out to the image.
    void pull() {
        if (held_ < 0)
            held_ = ::open(devices_.back().c_str(), O_RDONLY | O_CLOEXEC);
        stopDriver();
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
        mounted_ = false;
    }
    // The stick plugged (back) at the same place, as a device of its own (the one pulled is still
    // held by what was open on it): "" once mounted, else why not.
    std::string plugBack() {
        const fs::path named = image_.parent_path() / "device";
        if (run("losetup -f --show " + image_.string() + " > " + named.string() + " 2>/dev/null") != 0)
            return "no loop device can be had here";
        std::string device = readText(named);
        while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
            device.pop_back();
        devices_.push_back(device);
        return mount(device);
    }

private:
    std::string mount(const std::string& device) {
        if (!pullable_) {
            if (run("mount.exfat-fuse " + device + " " + mountPoint_.string() + " > /dev/null 2>&1") != 0)
                return "exfat-fuse can't mount here";
            mounted_ = true;
            return "";
        }
        // -d keeps the driver in the foreground, a child of the test; what it says goes to a log.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string program = "mount.exfat-fuse";
        std::vector<std::string> arguments{program, "-d", device, mountPoint_.string()};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned =
            ::posix_spawnp(&driver_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            driver_ = -1;
            return "exfat-fuse can't start here";
        }
        struct stat parent {};
        if (::stat(mountPoint_.parent_path().c_str(), &parent) != 0)
            return "the mount point's folder is gone";
        const auto deadline = ChildProcess::Clock::now() + patience;
        while (ChildProcess::Clock::now() < deadline) {
            if (::waitpid(driver_, nullptr, WNOHANG) == driver_) {
                driver_ = -1; // it ended
                break;
            }
            struct stat point {};
            if (::stat(mountPoint_.c_str(), &point) == 0 && point.st_dev != parent.st_dev) {
                mounted_ = true;
                return "";
            }
            std::this_thread::sleep_for(20ms);
        }
        stopDriver();
        std::string said = readText(log_);
        if (said.size() > 2000)
            said.erase(0, said.size() - 2000);
        return "exfat-fuse can't mount here: " + said;
    }

    void stopDriver() {
        if (driver_ <= 0)
            return;
        ::kill(driver_, SIGKILL);
        ::waitpid(driver_, nullptr, 0);
        driver_ = -1;
    }

    fs::path image_;
    fs::path mountPoint_;
    fs::path log_;
    bool pullable_ = false;
    std::vector<std::string> devices_; // the loop devices the image was attached as, the last mounted
    std::string unavailable_;
    bool mounted_ = false;
    pid_t driver_ = -1;
    int held_ = -1; // the device, held open once pulled
};

} // namespace

// A stick the desktop unmounted lazily (healthy, "Unmount Anyway"; or pulled, its mount answering
// ENOTCONN), then plugged back at the same mount point: no move is seen (never "/Sunday.quorvane",
// "where the show's folder was moved"), and the next save lands on the stick mounted again.
TEST(HeldFolderApplication, AStickDetachedAndMountedAgainTakesTheNextSaveAndIsNoMove) {
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "pulled" : "unmounted, healthy");
        QRVNTestSupport::TemporaryFolder folder;
        const fs::path stick = folder / "stick";
        const fs::path point = folder / "media" / "STICK";
        writeGala(stick / "Sunday.quorvane");
        std::optional<BlockingMount> first(std::in_place, stick, point, "none", BlockingMount::writable);
        if (!first->unavailable().empty())
            GTEST_SKIP() << first->unavailable();
        const fs::path package = point / "Sunday.quorvane";
        Application sunday;
        ASSERT_NO_FATAL_FAILURE(sunday.start(package));
        AgentSocketClient& agent = *sunday.agent;
        ASSERT_NO_FATAL_FAILURE(saveTitled(agent, "Before the pull"));

        if (pulled)
            first.reset();
        else
            ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0);
        setTitle(agent, "While away");
        const auto away = call(agent, "save_show");
        EXPECT_FALSE(savedAnswer(away)) << "saved onto a stick that is away: " << answerText(away);
        EXPECT_EQ(answerText(away).find("moved"), std::string::npos) << answerText(away);
        EXPECT_EQ(answerText(away).find("\"/Sunday.quorvane\""), std::string::npos) << answerText(away);

        BlockingMount again(stick, point, "none", BlockingMount::writable);
        ASSERT_EQ(again.unavailable(), "");
        setTitle(agent, "Plugged back");
        const auto saved = call(agent, "save_show");
        EXPECT_TRUE(savedAnswer(saved)) << answerText(saved);
        EXPECT_EQ(fileOf(saved), package.string());
        EXPECT_EQ(titleOnDisk(stick / "Sunday.quorvane"), "Plugged back");
        const auto state = call(agent, "get_state");
        EXPECT_EQ(answerText(state).find("was moved"), std::string::npos) << answerText(state);
        sunday.end();
    }
}

// A show's folder moved while open: GO, the ready check and an import use the moved folder at
// once, before any save lands (no file missing, no new folder at the old path); and a save_show
// asked to the old place writes there, rather than answering the moved folder as saved.
TEST(HeldFolderApplication, AMovedFolderServesTheReadyCheckAndImportsAtOnceAndItsOldPathIsAnotherPlace) {
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path old = folder / "Shows" / "Gala.quorvane";
    writeMedia(folder / "Intro.mp4", 4u << 10);
    Application gala;
    ASSERT_NO_FATAL_FAILURE(gala.startOnGala(old, true));
    AgentSocketClient& agent = *gala.agent;
    const std::size_t missingBefore = missingNamed(call(agent, "ready_check"));

    const fs::path moved = folder / "Archive" / "Gala.quorvane";
    fs::create_directories(moved.parent_path());
    fs::rename(old, moved);
    EXPECT_EQ(missingNamed(call(agent, "ready_check")), missingBefore)
        << "the moved folder's files counted as missing";
    // The film's bytes are no film: it may fail to play, but never as a file that isn't there.
    const std::string notThere = "No such file or directory";
    const auto fired = call(agent, "fire_cue", JSONValue::object({{"cue", "Walk-in film"}}));
    ASSERT_TRUE(fired.ok) << answerText(fired);
    EXPECT_EQ(answerText(fired).find(notThere), std::string::npos)
        << "GO didn't find the film: " << answerText(fired);
    for (int look = 0; look < 5; ++look) {
        gala.process->read(gala.out, ChildProcess::Clock::now() + 300ms);
        const auto state = call(agent, "get_state");
        ASSERT_EQ(answerText(state).find(notThere), std::string::npos)
            << "GO didn't find the film: " << answerText(state);
    }
    const auto imported =
        call(agent, "import_media",
             JSONValue::object({{"paths", JSONValue::array({(folder / "Intro.mp4").string()})}}));
    ASSERT_TRUE(imported.ok) << answerText(imported);
    std::error_code error;
    EXPECT_EQ(fs::file_size(moved / "Media" / "Video" / "Intro.mp4", error),
              fs::file_size(folder / "Intro.mp4"))
        << answerText(imported);
    EXPECT_FALSE(fs::exists(old)) << "a folder was made at the old path";

    setTitle(agent, "Back in its old place");
    const auto saved = call(agent, "save_show", JSONValue::object({{"path", old.string()}}));
    ASSERT_TRUE(savedAnswer(saved)) << answerText(saved);
    EXPECT_EQ(fileOf(saved), old.string());
    EXPECT_EQ(titleOnDisk(old), "Back in its old place");
    EXPECT_EQ(fs::file_size(old / "Media" / "Video" / "walk-in.bin", error), 64u << 10);
    gala.end();
}

// The show moved to another disk with mv (a copy, then a delete), an edit autosaved between the
// two: the show counts as unsaved once its folder is deleted, so quit_app asks rather than
// quitting with the edit on no disk, and the application keeps running.
TEST(HeldFolderApplication, AShowWhoseFolderWasDeletedIsUnsavedAndTheQuitAsks) {
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path package = folder / "Shows" / "Gala.quorvane";
    Application gala;
    ASSERT_NO_FATAL_FAILURE(gala.startOnGala(package));
    AgentSocketClient& agent = *gala.agent;
    fs::create_directories(folder / "Other disk");
    fs::copy(package, folder / "Other disk" / "Gala.quorvane", fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(saveTitled(agent, "Between copy and delete"));
    fs::remove_all(package);

    const auto quit = call(agent, "quit_app");
    ASSERT_FALSE(quit.ok) << "quit_app answered as quitting with the show on no disk: " << answerText(quit);
    EXPECT_NE(answerText(quit).find("folder"), std::string::npos) << answerText(quit);
    EXPECT_FALSE(fs::exists(package)) << "the show's folder was made again empty";
    gala.process->read(gala.out, ChildProcess::Clock::now() + 1s);
    EXPECT_EQ(::kill(gala.process->pid(), 0), 0) << "the application ended: " << gala.out;
    gala.end();
}

// A sync or backup tool touches show.json, or writes the same bytes back over it: neither is
// another save, and the autosave lands (never "saved by another program or computer").
TEST(HeldFolderApplication, ATouchOrTheSameBytesWrittenAgainHoldNoSave) {
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path package = folder / "Gala.quorvane";
    Application gala;
    ASSERT_NO_FATAL_FAILURE(gala.startOnGalaSaved(package, "Saved once"));
    AgentSocketClient& agent = *gala.agent;

    const timespec later[2] = {{UTIME_NOW, 0}, {std::time(nullptr) + 30, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (package / "show.json").c_str(), later, 0), 0);
    expectSaveLands(agent, package, "After a touch");

    QRVNSupport::writeFileAtomically(package / "show.json", readText(package / "show.json"));
    expectSaveLands(agent, package, "After the same bytes");
    gala.end();
}

// Saves held for another application's save: the agent ends the hold with open_show of the open
// show's own path, which reads their save as Keep Theirs and Reopen does, and the next save lands
// over it.
TEST(HeldFolderApplication, TheAgentsOpenOfTheOpenShowReadsAnotherApplicationsSaveAgain) {
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path package = folder / "Gala.quorvane";
    Application gala;
    ASSERT_NO_FATAL_FAILURE(gala.startOnGalaSaved(package, "Mine"));
    AgentSocketClient& agent = *gala.agent;
    auto theirs = QRVNLiveModel::ShowPackage(package).read();
    theirs.title = "Theirs";
    QRVNSupport::writeFileAtomically(package / "show.json", QRVNLiveModel::ShowJSON::encode(theirs));
    setTitle(agent, "Mine again");
    ASSERT_FALSE(savedAnswer(call(agent, "save_show"))) << "saved over their save";

    const auto reopened = call(agent, "open_show", JSONValue::object({{"path", package.string()}}));
    ASSERT_TRUE(reopened.ok) << answerText(reopened);
    expectSaveLands(agent, package, "After reading theirs", "the hold outlived the open: ");
    gala.end();
}

// On exFAT (whole-second times) another application's save of the same size in the same second
// is told by its bytes: it isn't written over, and the save isn't answered as landed.
TEST(HeldFolderApplication, ASameSizeSaveInTheSameSecondOnExFATIsTold) {
    QRVNTestSupport::TemporaryFolder folder;
    ExFATImage stick(folder / "exfat");
    if (!stick.unavailable().empty())
        GTEST_SKIP() << stick.unavailable();
    const fs::path package = stick.mountPoint() / "Gala.quorvane";
    Application gala;
    ASSERT_NO_FATAL_FAILURE(gala.startOnGalaSaved(package, "Mine, first"));
    AgentSocketClient& agent = *gala.agent;

    // Theirs: the same size, its time the second ours has.
    const fs::path document = package / "show.json";
    struct stat ours {};
    ASSERT_EQ(::stat(document.c_str(), &ours), 0);
    std::string theirs = readText(document);
    theirs.replace(theirs.find("Mine, first"), 11, "Their first");
    QRVNSupport::writeFileAtomically(document, theirs);
    const timespec same[2] = {ours.st_mtim, ours.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, document.c_str(), same, 0), 0);
    struct stat now {};
    ASSERT_EQ(::stat(document.c_str(), &now), 0);
    ASSERT_EQ(now.st_size, ours.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, ours.st_mtim.tv_sec);

    setTitle(agent, "Mine, second");
    const auto saved = call(agent, "save_show");
    EXPECT_FALSE(savedAnswer(saved)) << "their save was overwritten: " << answerText(saved);
    EXPECT_NE(answerText(saved).find("saved by another program or computer"), std::string::npos)
        << answerText(saved);
    EXPECT_EQ(readText(document), theirs);
    gala.end();
}

// Two applications on one show on a slow share, saving at once, also where the share refuses
// rename flags (NFS, sshfs, most FUSE clients): only saves over what each application last read or
// wrote land. Whichever lands first, the other is told, and no edit answered as saved is written
// over, though each looked at show.json before the other's save landed.
TEST(HeldFolderApplication, TwoApplicationsSavingAtOnceOnASlowShareLoseNoSaveAnsweredAsLanded) {
    struct Disk {
        const char* name;
        unsigned calls;
    };
    for (const auto& [name, calls] :
         {Disk{"swaps", 0}, Disk{"refuses rename flags", BlockingMount::noRenameFlags}}) {
        SCOPED_TRACE(name);
        QRVNTestSupport::TemporaryFolder folder;
        writeGala(folder / "share" / "Service.quorvane");
        BlockingMount mount(folder / "share", folder / "mnt", "",
                            BlockingMount::writes | BlockingMount::writable | calls);
        if (!mount.unavailable().empty())
            GTEST_SKIP() << mount.unavailable();
        mount.slow(20ms, 120ms);
        const fs::path package = folder / "mnt" / "Service.quorvane";

        Application first;
        Application second;
        ASSERT_NO_FATAL_FAILURE(first.start(package));
        {
            const AnotherSession session(folder / "second");
            ASSERT_NO_FATAL_FAILURE(second.start(package));
        }

        // Each application edits and saves in turn, both at once; the titles answered as saved.
        const auto rounds = [](AgentSocketClient& agent, const std::string& who) {
            std::vector<std::string> landed;
            for (int round = 1; round <= 5; ++round) {
                const std::string title = who + " " + std::to_string(round);
                if (!call(agent, "set_title", JSONValue::object({{"title", title}})).ok)
                    continue;
                if (savedAnswer(call(agent, "save_show")))
                    landed.push_back(title);
            }
            return landed;
        };
        auto firstRounds = std::async(std::launch::async, rounds, std::ref(*first.agent), "First");
        auto secondRounds = std::async(std::launch::async, rounds, std::ref(*second.agent), "Second");
        const auto firstLanded = firstRounds.get();
        const auto secondLanded = secondRounds.get();
        mount.release();

        EXPECT_TRUE(firstLanded.empty() || secondLanded.empty())
            << "both were answered as saved, so one wrote over the other: first " << firstLanded.size()
            << ", second " << secondLanded.size();
        const auto& landed = firstLanded.empty() ? secondLanded : firstLanded;
        ASSERT_FALSE(landed.empty()) << "neither application's save landed";
        EXPECT_EQ(titleOnDisk(folder / "share" / "Service.quorvane"), landed.back())
            << "a save answered as landed was lost";
        first.end();
        second.end();
    }
}

// A Save As onto an exFAT stick is answered once the copy's files, its folders and its name are
// flushed, not while they sit in exfat-fuse's cache: the stick's driver killed right after the
// answer, mounted again, holds the show whole under its name.
TEST(HeldFolderApplication, ASaveAsOntoAStickIsWholeUnderItsNameOnceAnsweredThoughTheStickIsPulledAtOnce) {
    QRVNTestSupport::TemporaryFolder folder;
    ExFATImage stick(folder / "exfat", true);
    if (!stick.unavailable().empty())
        GTEST_SKIP() << stick.unavailable();
    Application gala;
    ASSERT_NO_FATAL_FAILURE(gala.startOnGala(folder / "Gala.quorvane"));
    AgentSocketClient& agent = *gala.agent;
    ASSERT_NO_FATAL_FAILURE(setTitle(agent, "On the stick"));
    const fs::path copy = stick.mountPoint() / "Gala.quorvane";
    const auto saved = call(agent, "save_show", JSONValue::object({{"path", copy.string()}}));
    ASSERT_TRUE(savedAnswer(saved)) << answerText(saved);
    stick.pull();
    ASSERT_EQ(stick.plugBack(), "");

    EXPECT_EQ(titleOnDisk(copy), "On the stick");
    for (const char* media : {"Media/Images/logo.png", "Media/Video/walk-in.bin"}) {
        EXPECT_TRUE(readText(copy / media) == readText(folder / "Gala.quorvane" / media))
            << media << " isn't whole";
    }
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(stick.mountPoint(), error))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Gala.quorvane"});
    gala.end();
}
