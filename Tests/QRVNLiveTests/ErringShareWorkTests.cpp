// The built quorvane taking an import and a new song while the share under its show errs (every
// call failing "Input/output error", or "Transport endpoint is not connected"; or only its opens,
// reads and writes into files, files still made there), as it takes them while the share doesn't
// answer at all: each is kept pending, and kept on this computer, and lands in the show's folder
// once the share answers again; a SIGTERM meanwhile keeps it in the changes kept on this computer.

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "SongOnTheShare.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

using namespace ApplicationFixture;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

namespace {

enum class End {
    // The share answers again while the application runs.
    shareAnswers,
    // A SIGTERM while the share still errs.
    signal,
};

// Files are still made on the share, named and removed, while opens, reads and writes into them
// err: a failing stick, a share whose server errs on data alone.
constexpr unsigned filesStillMade = QRVNTestSupport::BlockingMount::opens |
                                    QRVNTestSupport::BlockingMount::reads |
                                    QRVNTestSupport::BlockingMount::contents;

struct ErringWorkCase {
    const char* name;
    Work work;
    int error;
    End end;
    unsigned calls = everyCall; // the calls that err
};

void PrintTo(const ErringWorkCase& row, std::ostream* out) { *out << row.name; }

std::string member(const AgentResponse& answer, const char* key) {
    const auto* found = answer.ok && answer.result ? answer.result->member(key) : nullptr;
    return found && found->stringValue() ? *found->stringValue() : std::string();
}

class ErringShareWork : public testing::TestWithParam<ErringWorkCase>, protected GalaForWork {
protected:
    // The show at `package` holds the row's work with its cue (a song's pages whole there).
    bool holdsTheWork(const std::filesystem::path& package) const {
        return GalaForWork::holdsTheWork(GetParam().work, package);
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    OnAnErringShare, ErringShareWork,
    testing::Values(ErringWorkCase{"ImportOnInputOutputErrorLands", Work::import, EIO, End::shareAnswers},
                    ErringWorkCase{"ImportOnInputOutputErrorIsKeptAtSIGTERM", Work::import, EIO, End::signal},
                    ErringWorkCase{"ImportWhereFilesAreStillMadeLands", Work::import, EIO, End::shareAnswers,
                                   filesStillMade},
                    ErringWorkCase{"ImportWhereFilesAreStillMadeIsKeptAtSIGTERM", Work::import, EIO,
                                   End::signal, filesStillMade},
                    ErringWorkCase{"NewSongOnNotConnectedLands", Work::newSong, ENOTCONN, End::shareAnswers},
                    ErringWorkCase{"NewSongOnNotConnectedIsKeptAtSIGTERM", Work::newSong, ENOTCONN,
                                   End::signal}),
    [](const testing::TestParamInfo<ErringWorkCase>& info) { return std::string(info.param.name); });

// An import and add_song on a share that errs are taken, as on one that stopped answering: kept
// on this computer meanwhile, landing in the show's folder once the share answers. Neither is
// refused naming the picture read from this computer or the slides' write.
TEST_P(ErringShareWork, TheWorkIsTakenKeptOnThisComputerAndLandsOnceTheShareAnswers) {
    const auto& row = GetParam();
    startForWork(row.calls);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    mount->refuse(row.error);
    const std::string reason = std::strerror(row.error);

    if (row.work == Work::import) {
        const auto imported = importPicture(poster);
        ASSERT_TRUE(imported.ok && imported.result) << answerText(imported);
        ASSERT_TRUE(imported.result->member("importing"))
            << "the import was refused: " << answerText(imported);
        EXPECT_EQ(imported.result->member("importing")->boolValue(), std::optional(true))
            << answerText(imported);
        EXPECT_EQ(member(imported, "waiting_on"), url.string()) << answerText(imported);
        // The reason is the show's folder's, not the picture's, which was read well.
        const std::string note = member(imported, "note");
        EXPECT_THAT(note, testing::HasSubstr(reason));
        EXPECT_THAT(note, testing::HasSubstr(url.string()));
        EXPECT_THAT(note, testing::Not(testing::HasSubstr("Poster")));
    } else {
        const auto song = callAside(agentSocket(), "add_song",
                                    JSONValue::object({{"lyrics", lanternHymn}, {"after", "Welcome"}}));
        ASSERT_TRUE(song.ok) << "the song was refused: " << answerText(song);
        EXPECT_THAT(member(song, "note"), testing::HasSubstr(reason)) << answerText(song);
        const auto show = callAside(agentSocket(), "get_show", JSONValue::object({}));
        EXPECT_THAT(answerText(show), testing::HasSubstr("Lantern Hymn")) << "the show doesn't hold the song";
    }
    ASSERT_NO_FATAL_FAILURE(waitUntilKept());
    // A save meanwhile is the show's folder's failure, in the system's words, not its file's.
    const auto saved = callAside(agentSocket(), "save_show", JSONValue::object({}));
    EXPECT_FALSE(saved.ok) << "answered as saved: " << answerText(saved);
    EXPECT_THAT(saved.error.value_or(""),
                testing::AllOf(testing::HasSubstr("The show's folder"), testing::HasSubstr(reason),
                               testing::Not(testing::HasSubstr("show.json"))));

    if (row.end == End::signal) {
        ASSERT_EQ(::kill(application->pid(), SIGTERM), 0);
        EXPECT_GE(application->wait(ChildProcess::Clock::now() + patience, &out), 0)
            << "killed, or never ended: " << readText(errors);
        EXPECT_THAT(readText(errors), testing::HasSubstr("are kept on this computer"));
        const auto kept = KeptCopies::find(showID);
        ASSERT_TRUE(kept) << "no kept copy: " << readText(errors);
        if (row.work == Work::import) {
            ASSERT_TRUE(kept->import) << "the pending import isn't kept";
            ASSERT_EQ(kept->import->files.size(), 1u);
            EXPECT_TRUE(kept->import->addCues);
            EXPECT_TRUE(isWholePNG(KeptCopies::place(showID) / kept->import->files.front()))
                << "the pending import's file isn't kept";
        } else {
            EXPECT_TRUE(holdsLanternHymnAndItsCue(KeptCopies::read(showID)))
                << "the kept copy lacks the song or its cue";
        }
        EXPECT_FALSE(holdsTheWork(onTheShare)) << "the show's own folder was changed";
        return;
    }

    mount->release();
    EXPECT_TRUE(waitFor(
        *application, out, [&] { return holdsTheWork(onTheShare); }, patience))
        << "the work and its cue never reached the show's folder once the share answered: "
        << readText(errors);
    // Landed and saved there: the kept copy goes, and a plain quit ends well.
    EXPECT_TRUE(waitFor(
        *application, out, [&] { return !std::filesystem::exists(KeptCopies::place(showID)); }, patience))
        << "the kept copy stayed";
    const auto quit = callAside(agentSocket(), "quit_app", JSONValue::object({{"force", false}}));
    EXPECT_TRUE(quit.ok) << answerText(quit);
    EXPECT_EQ(application->wait(ChildProcess::Clock::now() + patience, &out), 0) << readText(errors);
}
