// The built quorvane on a clean show whose share stopped answering, with only a song's slides or
// an import waiting on it (no save failing): once that work has been silent for the file limit it
// is kept on this computer, so a SIGKILL loses nothing; once it landed and a save holds it, the
// kept copy goes.

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "SongOnTheShare.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

using namespace ApplicationFixture;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

namespace {

struct SilentWorkCase {
    const char* name;
    Work work;
};

void PrintTo(const SilentWorkCase& row, std::ostream* out) { *out << row.name; }

// The Gala on the share, clean, the share then stopped answering with the row's work asked: a song
// answered as still drawn, or an import whose worker waits on the share.
class SilentWork : public testing::TestWithParam<SilentWorkCase>, protected GalaForWork {
protected:
    // Whether the show at `package` holds the row's work with its cue (a song's pages drawn there).
    bool holdsTheWork(const std::filesystem::path& package) const {
        return GalaForWork::holdsTheWork(GetParam().work, package);
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    OnADeadShare, SilentWork,
    testing::Values(SilentWorkCase{"NewSong", Work::newSong}, SilentWorkCase{"Import", Work::import}),
    [](const testing::TestParamInfo<SilentWorkCase>& info) { return std::string(info.param.name); });

// With no save failing, the song or the import is kept on this computer once silent for the file
// limit, before any quit: a SIGKILL loses neither, and the next start opens it with its cue.
TEST_P(SilentWork, ItIsKeptOnThisComputerBeforeASIGKILLAndTheNextStartOpensIt) {
    askOnADeadShareUntilKept(GetParam().work);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(::kill(application->pid(), SIGKILL), 0);
    application->wait(ChildProcess::Clock::now() + patience, &out);
    application.reset();
    const auto kept = KeptCopies::find(showID);
    ASSERT_TRUE(kept) << "no kept copy is offered: " << readText(errors);
    if (GetParam().work == Work::newSong) {
        EXPECT_TRUE(holdsLanternHymnAndItsCue(KeptCopies::read(showID)))
            << "the kept copy lacks the song or its cue";
    } else {
        ASSERT_TRUE(kept->import) << "the pending import isn't kept";
        ASSERT_EQ(kept->import->files.size(), 1u);
    }
    EXPECT_FALSE(holdsTheWork(onTheShare)) << "the show's own folder was changed";

    // The next start, the share answering again: the kept copy opens into the show's own folder.
    mount->release();
    std::unique_ptr<AgentSocketClient> agent;
    ASSERT_NO_FATAL_FAILURE(startAgainOnTheKeptCopy(url, errors, out, application, agent));
    EXPECT_TRUE(waitFor(*application, out, [&] { return holdsTheWork(onTheShare); }, patience))
        << "the kept work and its cue never reached the show's own folder: " << readText(errors);
    forceTheQuit(*application, *agent, out);
}

// Once the share answers, the work lands and a save holds it: the kept copy goes, and no later
// start offers it.
TEST_P(SilentWork, TheKeptCopyGoesOnceTheWorkLandedAndWasSaved) {
    askOnADeadShareUntilKept(GetParam().work);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    mount->release();
    EXPECT_TRUE(waitFor(*application, out, [&] { return holdsTheWork(onTheShare); }, patience))
        << "the work never landed in the show's own folder: " << readText(errors);
    EXPECT_TRUE(waitFor(
        *application, out, [&] { return !keptSaid() && !std::filesystem::exists(KeptCopies::place(showID)); },
        patience))
        << "the kept copy stayed once a save held the work";
    const auto quit = callAside(agentSocket(), "quit_app", JSONValue::object({}));
    EXPECT_TRUE(quit.ok) << answerText(quit);
    EXPECT_EQ(application->wait(ChildProcess::Clock::now() + patience, &out), 0) << readText(errors);
}
