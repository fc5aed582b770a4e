// The built quorvane keeping a show's changes on this computer while the show's own disk can't
// take them (saves held for another application's save, a share that refuses every call or stopped
// answering, a stick pulled), through each way a session ends: SIGTERM, SIGHUP, the agent's forced
// quit, and SIGKILL once the copy landed. The edit is in the kept copy, no file of the show changed,
// and the next start opens the show with it.

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNSupport/Limits.hpp"
#include "SongOnTheShare.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>

#include <sys/stat.h>

using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

namespace {

enum class Disk { heldForAnotherSave, folderDeleted, shareRefuses, shareStopsAnswering, stickPulled };
enum class Ending { terminate, hangUp, forcedQuit, killOnceKept };

struct KeptCase {
    const char* name;
    Disk disk;
    Ending ending;
    // The show's own folder answers again at the next start: the kept edit is saved there (unless
    // it holds another computer's save, which it never replaces unasked).
    bool answersAtNextStart;
};

void PrintTo(const KeptCase& row, std::ostream* out) { *out << row.name; }

} // namespace

class KeptCopy : public testing::TestWithParam<KeptCase> {};

INSTANTIATE_TEST_SUITE_P(
    Session, KeptCopy,
    testing::Values(
        KeptCase{"HeldForAnotherSaveThenTerminate", Disk::heldForAnotherSave, Ending::terminate, true},
        KeptCase{"HeldForAnotherSaveThenKill", Disk::heldForAnotherSave, Ending::killOnceKept, true},
        KeptCase{"FolderDeletedThenForcedQuit", Disk::folderDeleted, Ending::forcedQuit, false},
        KeptCase{"ShareRefusesThenHangUp", Disk::shareRefuses, Ending::hangUp, true},
        KeptCase{"ShareRefusesThenForcedQuit", Disk::shareRefuses, Ending::forcedQuit, false},
        KeptCase{"ShareStopsAnsweringThenTerminate", Disk::shareStopsAnswering, Ending::terminate, true},
        KeptCase{"ShareStopsAnsweringThenKill", Disk::shareStopsAnswering, Ending::killOnceKept, true},
        KeptCase{"ShareStopsAnsweringThenForcedQuit", Disk::shareStopsAnswering, Ending::forcedQuit, false},
        KeptCase{"StickPulledThenForcedQuit", Disk::stickPulled, Ending::forcedQuit, false},
        KeptCase{"StickPulledThenHangUp", Disk::stickPulled, Ending::hangUp, true}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST_P(KeptCopy, TheEditIsKeptOnThisComputerAndTheNextStartOpensItWithTheEdit) {
    using namespace RailTesting;
    const auto& row = GetParam();
    QRVNTestSupport::TemporaryFolder folder;
    std::filesystem::remove_all(KeptCopies::folder());
    const bool onShare = row.disk != Disk::heldForAnotherSave && row.disk != Disk::folderDeleted;
    // Where the show is stored, and the path the application opens it by.
    const auto stored = (onShare ? folder / "share" : folder.path()) / "Gala.quorvane";
    const auto url = onShare ? folder / "mounted" / "Gala.quorvane" : stored;
    const auto show = showOf({namedCue("Welcome")});
    QRVNLiveModel::ShowPackage::create(stored, show);
    std::unique_ptr<BlockingMount> mount;
    if (onShare) {
        // Every call on the share (the empty suffix ends every name).
        mount = std::make_unique<BlockingMount>(folder / "share", folder / "mounted", "", everyCall);
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        mount->release();
    }
    allowTheAgent();
    const auto errors = folder / "stderr.txt";
    std::string out;
    {
        const auto application = startAppending(url, errors);
        ASSERT_TRUE(application->started());
        ASSERT_TRUE(waitForPreference(*application, "Gala.quorvane", out))
            << "the show never opened: " << readText(errors);
        const auto connected = agentOf(*application, out);
        ASSERT_TRUE(connected) << "the agent never answered: " << readText(errors);
        auto& agent = *connected;
        ASSERT_NO_FATAL_FAILURE(saveTitled(agent, "Saved on its disk"));

        switch (row.disk) {
        case Disk::heldForAnotherSave: {
            auto theirs = QRVNLiveModel::ShowPackage(stored).read();
            theirs.title = "Saved by another computer";
            QRVNSupport::writeFileAtomically(stored / "show.json", QRVNLiveModel::ShowJSON::encode(theirs));
            break;
        }
        // Moved to another disk (a copy, then a delete), as far as this computer sees.
        case Disk::folderDeleted: std::filesystem::remove_all(stored); break;
        case Disk::shareRefuses: mount->refuse(ENOTCONN); break;
        case Disk::shareStopsAnswering: mount->hold(); break;
        // exfat-fuse's answer once the stick is gone.
        case Disk::stickPulled: mount->refuse(EIO); break;
        }
        const auto edited =
            agent.call("set_title", JSONValue::object({{"title", "Kept on this computer"}}), answerSeconds);
        ASSERT_TRUE(edited.ok) << answerText(edited);

        switch (row.ending) {
        case Ending::terminate: ASSERT_EQ(::kill(application->pid(), SIGTERM), 0); break;
        case Ending::hangUp: ASSERT_EQ(::kill(application->pid(), SIGHUP), 0); break;
        case Ending::forcedQuit: {
            const auto quit = callAside(agentSocket(), "quit_app", JSONValue::object({{"force", true}}));
            EXPECT_TRUE(quit.ok) << answerText(quit);
            break;
        }
        case Ending::killOnceKept:
            ASSERT_TRUE(
                waitFor(*application, out, [&] { return keptTitle(show.id) == "Kept on this computer"; }))
                << "the edit was never kept on this computer: " << readText(errors);
            // The agent hears it where it looks at the show's state, once the copy's landing is told.
            EXPECT_TRUE(waitFor(*application, out, [&] { return keptSaid(agent); }))
                << "get_state doesn't say the changes are kept on this computer";
            ASSERT_EQ(::kill(application->pid(), SIGKILL), 0);
            break;
        }
        const int status = application->wait(ChildProcess::Clock::now() + patience, &out);
        if (row.ending != Ending::killOnceKept) {
            EXPECT_GE(status, 0) << "killed, or never ended: " << readText(errors);
            EXPECT_THAT(readText(errors), testing::HasSubstr("are kept on this computer"));
        }
    }
    EXPECT_EQ(keptTitle(show.id), "Kept on this computer") << readText(errors);
    if (row.disk == Disk::folderDeleted) {
        EXPECT_FALSE(std::filesystem::exists(stored)) << "the show's folder was made again";
    } else {
        EXPECT_EQ(titleOnDisk(stored),
                  row.disk == Disk::heldForAnotherSave ? "Saved by another computer" : "Saved on its disk")
            << "the show's own file was changed";
    }

    // The next start: the show's disk back, or still away.
    if (mount && row.answersAtNextStart) {
        mount->release();
    }
    std::unique_ptr<ChildProcess> application;
    std::unique_ptr<AgentSocketClient> agent;
    ASSERT_NO_FATAL_FAILURE(startAgainOnTheKeptCopy(url, errors, out, application, agent));
    const auto state = agent->call("get_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(state.ok) << answerText(state);
    EXPECT_THAT(answerText(state), testing::HasSubstr("Kept on this computer"));
    if (row.disk == Disk::heldForAnotherSave) {
        EXPECT_EQ(titleOnDisk(stored), "Saved by another computer")
            << "another computer's save was replaced unasked";
    } else if (row.answersAtNextStart) {
        EXPECT_TRUE(waitFor(*application, out, [&] {
            return titleOnDisk(stored) == "Kept on this computer";
        })) << "the kept edit never landed in the show's own folder";
    } else if (mount) {
        // Still away: the show is open at its own place, waiting for its disk, and the kept copy
        // stays the one place that holds the edit until the disk answers and the save lands there.
        EXPECT_EQ(keptTitle(show.id), "Kept on this computer")
            << "the kept copy went while the disk was away";
        EXPECT_EQ(titleOnDisk(stored), "Saved on its disk");
        // The agent hears they are kept, whether the share errs or hangs, while the autosave's
        // tries fail.
        EXPECT_TRUE(keptSaid(*agent)) << "get_state doesn't say the changes are kept on this computer";
        application->read(out, ChildProcess::Clock::now() + 2s);
        EXPECT_TRUE(keptSaid(*agent)) << "get_state no longer says the changes are kept on this computer";
        mount->release();
        // A save asked now goes there, as Ctrl+S does.
        const auto saved = agent->call("save_show", JSONValue::object({}), answerSeconds);
        EXPECT_TRUE(savedAnswer(saved)) << answerText(saved);
        EXPECT_TRUE(waitFor(
            *application, out, [&] { return titleOnDisk(stored) == "Kept on this computer"; }, patience))
            << "the kept edit never landed in the show's own folder once its disk answered: "
            << readText(errors);
    }
    EXPECT_TRUE(waitFor(*application, out, [&] { return !keptTitle(show.id); }))
        << "the kept copy stayed once the show held its changes";
    forceTheQuit(*application, *agent, out);
    if (mount) {
        mount->release();
    }
}

// A song's new words whose slides wait on a share that stopped answering live in no save of the
// show yet: at SIGTERM they go into the kept copy as asked, the title edit beside them, and the
// next start opens the show with both.
TEST(KeptCopyOfASong, WordsStillBeingDrawnOnAShareThatStoppedAnsweringAreKeptAtTheQuitsEnd) {
    std::filesystem::remove_all(KeptCopies::folder());
    GalaWithASong gala;
    gala.start();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    gala.mount->hold();
    const auto edited =
        callAside(agentSocket(), "set_title", JSONValue::object({{"title", "Kept with the song"}}));
    ASSERT_TRUE(edited.ok) << answerText(edited);
    // Answered once the drawing has been silent a while, as still being drawn.
    const auto changed = callAside(
        agentSocket(), "update_song",
        JSONValue::object({{"song", "Harbour Psalm"},
                           {"lyrics", "Title: Harbour Psalm\n[Verse 1]\nLantern light\nOn the water\n"}}));
    ASSERT_TRUE(changed.ok) << answerText(changed);

    ASSERT_EQ(::kill(gala.application->pid(), SIGTERM), 0);
    EXPECT_GE(gala.application->wait(ChildProcess::Clock::now() + patience, &gala.out), 0)
        << "killed, or never ended: " << readText(gala.errors);
    EXPECT_THAT(readText(gala.errors), testing::HasSubstr("are kept on this computer"));
    try {
        const auto kept = KeptCopies::read(gala.showID);
        EXPECT_EQ(kept.title, "Kept with the song");
        EXPECT_TRUE(songHolds(kept, "Lantern light")) << "the song's new words aren't in the kept copy";
    } catch (const std::exception& error) {
        ADD_FAILURE() << "no kept copy: " << error.what() << "\n" << readText(gala.errors);
    }
    EXPECT_FALSE(songOnDiskHolds(gala.onTheShare, "Lantern light")) << "the show's own file was changed";

    // The next start, the share answering again: the kept show opens with the words, and its
    // slides are drawn in the show's own folder.
    gala.mount->release();
    std::unique_ptr<ChildProcess> application;
    std::unique_ptr<AgentSocketClient> agent;
    ASSERT_NO_FATAL_FAILURE(startAgainOnTheKeptCopy(gala.url, gala.errors, gala.out, application, agent));
    const auto show = agent->call("get_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(show.ok) << answerText(show);
    EXPECT_THAT(answerText(show), testing::HasSubstr("Kept with the song"));
    EXPECT_THAT(answerText(show), testing::HasSubstr("Lantern light"));
    EXPECT_TRUE(waitFor(
        *application, gala.out, [&] { return songOnDiskWithPages(gala.onTheShare, "Lantern light"); },
        patience))
        << "the kept words and their slides never reached the show's own folder: " << readText(gala.errors);
    forceTheQuit(*application, *agent, gala.out);
}

// A FIFO named live.lock in a slot, and a link as another slot's Media: the start listed no kept
// copy, every open_show with kept: true waited 60 s, the application's own keep (queued behind the
// lock's look) never landed, and the files the link led to were copied into the show.
TEST(KeptSlots, AFIFOAndALinkInSlotsHoldNothingAndLeadNowhere) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    std::filesystem::remove_all(KeptCopies::folder());
    const auto gala = showOf({namedCue("Welcome")});
    const auto url = folder / "Gala.quorvane";
    QRVNLiveModel::ShowPackage::create(url, gala);
    // Harbour's kept changes: its slot's live.lock a FIFO, its Media a link to someone else's files.
    auto harbour = showOf({namedCue("Harbour")});
    harbour.title = "Harbour";
    harbour.library.push_back(QRVNLiveModel::MediaItem(QRVNSupport::UUID::random(), QRVNLiveModel::MediaKind::image,
                                                       "Logo", "Images/Logo.png", std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    const auto harbourURL = folder / "Harbour.quorvane";
    QRVNLiveModel::ShowPackage::create(harbourURL, harbour);
    auto keptHarbour = harbour;
    keptHarbour.title = "Harbour, kept";
    const auto slot = KeptCopies::newSlot(harbour.id);
    const auto base = KeptCopies::digestOf(readText(harbourURL / "show.json"));
    KeptCopies::keep(slot, QRVNLiveModel::Keeping{.show = keptHarbour,
                                                  .from = harbourURL,
                                                  .keptAt = 1,
                                                  .base = base,
                                                  .baseSize = static_cast<std::int64_t>(
                                                      std::filesystem::file_size(harbourURL / "show.json")),
                                                  .media = {"Images/Logo.png"}});
    ASSERT_EQ(::mkfifo((KeptCopies::placeOf(slot) / "live.lock").c_str(), 0600), 0);
    const auto outside = folder / "Elsewhere";
    std::filesystem::create_directories(outside / "Images");
    std::ofstream(outside / "Images" / "Logo.png") << "someone else's picture";
    std::filesystem::create_directory_symlink(outside, KeptCopies::placeOf(slot) / "Media");

    allowTheAgent();
    const auto errors = folder / "stderr.txt";
    std::string out;
    const auto application = startAppending(url, errors);
    ASSERT_TRUE(opened(*application, url, out)) << "the show never opened: " << readText(errors);
    const auto connected = agentOf(*application, out);
    ASSERT_TRUE(connected) << "the agent never answered: " << readText(errors);
    auto& agent = *connected;

    // Harbour's kept changes open at once, into its folder, without the files the link led to.
    const auto asked = std::chrono::steady_clock::now();
    const auto kept =
        agent.call("open_show", JSONValue::object({{"path", harbourURL.string()}, {"kept", true}}), answerSeconds);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(20)) << "the open waited on the FIFO";
    ASSERT_TRUE(kept.ok) << answerText(kept);
    const auto show = agent.call("get_show", JSONValue::object({}), answerSeconds);
    EXPECT_THAT(answerText(show), testing::HasSubstr("Harbour, kept"));
    EXPECT_TRUE(waitFor(*application, out, [&] { return titleOnDisk(harbourURL) == "Harbour, kept"; }))
        << answerText(kept) << "\n"
        << readText(errors);
    EXPECT_FALSE(std::filesystem::exists(harbourURL / "Media" / "Images" / "Logo.png"))
        << "a file a link in the slot led to was copied into the show";
    EXPECT_EQ(readText(outside / "Images" / "Logo.png"), "someone else's picture");

    // Another computer saves Harbour: this application's edit is kept on this computer, in the
    // slot it took over, where the FIFO stood, and lands.
    auto theirs = QRVNLiveModel::ShowPackage(harbourURL).read();
    theirs.title = "Saved by another computer";
    QRVNSupport::writeFileAtomically(harbourURL / "show.json", QRVNLiveModel::ShowJSON::encode(theirs));
    const auto edited = agent.call("set_title", JSONValue::object({{"title", "Kept on this computer"}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << answerText(edited);
    EXPECT_TRUE(waitFor(*application, out, [&] { return keptTitle(harbour.id) == "Kept on this computer"; }))
        << "the application's own keep never landed: " << readText(errors);
    forceTheQuit(*application, agent, out);
}

// The share refuses writes (EPERM) and the agent edits the show every 0.5 s for 8 s, each edit
// starting the autosave's wait again: a copy is kept at the latest Limits::keptWithin after the
// first edit it lacks, so a SIGKILL loses at most the edits of the last ~2 s; get_state says "kept"
// only of a copy that holds the latest edit.
TEST(KeptCopyOfARunOfEdits, AKillLosesNoEditMadeMoreThanTheLimitBeforeIt) {
    using Clock = ChildProcess::Clock;
    std::filesystem::remove_all(KeptCopies::folder());
    GalaOnTheShare gala;
    gala.start("", BlockingMount::writes);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    const auto showID = QRVNLiveModel::ShowPackage(gala.onTheShare).open().id;
    AgentSocketClient agent(agentSocket().string());
    ASSERT_NO_FATAL_FAILURE(saveTitled(agent, "Saved on its disk"));
    gala.mount->refuse(EPERM);
    const auto first = agent.call("set_title", JSONValue::object({{"title", "Edit 0"}}), answerSeconds);
    ASSERT_TRUE(first.ok) << answerText(first);
    ASSERT_TRUE(waitFor(*gala.application, gala.out, [&] { return keptSaid(agent); }))
        << "the refused save never kept the show on this computer: " << readText(gala.errors);

    std::vector<Clock::time_point> madeAt{Clock::now()};
    const auto every = 500ms;
    auto next = Clock::now() + every;
    for (int edit = 1; edit <= 16; ++edit) {
        gala.application->read(gala.out, next, 0);
        next += every;
        const std::string title = "Edit " + std::to_string(edit);
        const auto edited = agent.call("set_title", JSONValue::object({{"title", title}}), answerSeconds);
        ASSERT_TRUE(edited.ok) << answerText(edited);
        madeAt.push_back(Clock::now());
        if (keptSaid(agent)) {
            EXPECT_EQ(keptTitle(showID), title) << "get_state said kept of a copy without the latest edit";
        }
    }
    const auto killedAt = Clock::now();
    ASSERT_EQ(::kill(gala.application->pid(), SIGKILL), 0);
    gala.application->wait(killedAt + patience, &gala.out);
    gala.mount->release();

    const auto kept = keptTitle(showID);
    ASSERT_TRUE(kept) << "nothing was kept";
    const int keptEdit = std::stoi(kept->substr(5));
    // Room on top of the limit for a loaded machine: the copy's write, the agent's answers.
    const auto limit = QRVNSupport::Limits::keptWithin + 1s;
    for (int edit = keptEdit + 1; edit < static_cast<int>(madeAt.size()); ++edit) {
        EXPECT_LT(killedAt - madeAt[edit], limit)
            << "Edit " << edit << ", made "
            << std::chrono::duration_cast<std::chrono::milliseconds>(killedAt - madeAt[edit]).count()
            << " ms before the kill, was on no disk; the copy kept holds " << *kept;
    }
    EXPECT_EQ(titleOnDisk(gala.onTheShare), "Saved on its disk") << "the show's own file was changed";
}
