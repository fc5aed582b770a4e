// The built quorvane keeping, with a show's changes on this computer, the pictures imported since
// the last save that landed and an import still waiting on the show's disk, and putting them back
// when the kept copy is opened: the picture's file is in the show's folder and its cue in the show.

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "SongOnTheShare.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>

using namespace ApplicationFixture;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

namespace {

enum class Kept {
    // An import waiting on a share that stopped answering at SIGTERM; the next start opens the
    // kept copy into the show's folder, the share answering again.
    pendingImportShareBack,
    // The same, the show's folder gone by the next start: the kept copy opens as a show to Save As.
    pendingImportFolderGone,
    // A picture imported while saves are held for another application's save; the source gone by
    // the next start, the kept copy opens as a show to Save As with the file it kept.
    importedWhileHeld,
};

struct KeptImportCase {
    const char* name;
    Kept kept;
};

void PrintTo(const KeptImportCase& row, std::ostream* out) { *out << row.name; }


// The shows not saved yet (where a kept copy whose folder can't be opened goes) that hold it.
bool anUnsavedShowHoldsThePoster() {
    std::error_code error;
    for (std::filesystem::directory_iterator it(QRVNLiveModel::ShowPackage::unsavedShowsFolder(), error), end;
         !error && it != end; it.increment(error)) {
        if (holdsThePoster(it->path())) {
            return true;
        }
    }
    return false;
}

} // namespace

class KeptImport : public testing::TestWithParam<KeptImportCase> {};

INSTANTIATE_TEST_SUITE_P(
    Session, KeptImport,
    testing::Values(KeptImportCase{"PendingImportShareBack", Kept::pendingImportShareBack},
                    KeptImportCase{"PendingImportFolderGone", Kept::pendingImportFolderGone},
                    KeptImportCase{"ImportedWhileHeld", Kept::importedWhileHeld}),
    [](const testing::TestParamInfo<KeptImportCase>& info) { return std::string(info.param.name); });

// At SIGTERM the kept copy holds more than show.json: the picture's file and the import pending,
// and opening it gives the show with the picture's file and cue.
TEST_P(KeptImport, ThePictureIsKeptAndOpeningTheKeptCopyGivesItsFileAndCue) {
    const auto& row = GetParam();
    std::filesystem::remove_all(KeptCopies::folder());
    GalaOnTheShare gala;
    gala.start("", everyCall);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    const auto showID = QRVNLiveModel::ShowPackage(gala.onTheShare).open().id;
    ASSERT_TRUE(
        callAside(agentSocket(), "set_title", JSONValue::object({{"title", "Saved on its disk"}})).ok);
    const auto saved = callAside(agentSocket(), "save_show", JSONValue::object({}));
    ASSERT_TRUE(savedAnswer(saved)) << answerText(saved);

    const auto poster = gala.folder / "Poster.png";
    ASSERT_NO_FATAL_FAILURE(makePicture(poster));
    const auto importPoster = [&] {
        return callAside(
            agentSocket(), "import_media",
            JSONValue::object({{"paths", JSONValue::array({poster.string()})}, {"add_cues", true}}));
    };
    std::future<AgentResponse> pending;
    if (row.kept == Kept::importedWhileHeld) {
        auto theirs = QRVNLiveModel::ShowPackage(gala.onTheShare).read();
        theirs.title = "Saved by another computer";
        QRVNSupport::writeFileAtomically(gala.onTheShare / "show.json",
                                         QRVNLiveModel::ShowJSON::encode(theirs));
        const auto imported = importPoster();
        ASSERT_TRUE(imported.ok) << answerText(imported);
        ASSERT_THAT(answerText(imported), testing::HasSubstr("Poster"));
    } else {
        gala.mount->hold();
        pending = std::async(std::launch::async, importPoster);
        ASSERT_GE(gala.mount->waitForWaitingReads(1), 1) << "nothing ever waited on the share";
    }
    const auto edited =
        callAside(agentSocket(), "set_title", JSONValue::object({{"title", "Kept with the picture"}}));
    ASSERT_TRUE(edited.ok) << answerText(edited);

    ASSERT_EQ(::kill(gala.application->pid(), SIGTERM), 0);
    EXPECT_GE(gala.application->wait(ChildProcess::Clock::now() + patience, &gala.out), 0)
        << "killed, or never ended: " << readText(gala.errors);
    EXPECT_THAT(readText(gala.errors), testing::HasSubstr("are kept on this computer"));
    if (pending.valid()) {
        pending.wait();
    }
    const auto kept = KeptCopies::find(showID);
    ASSERT_TRUE(kept) << "no kept copy: " << readText(gala.errors);
    if (row.kept == Kept::importedWhileHeld) {
        ASSERT_EQ(kept->media.size(), 1u);
        EXPECT_TRUE(isWholePNG(KeptCopies::place(showID) / "Media" / kept->media.front()))
            << "the picture's file isn't kept";
        std::filesystem::remove(poster);
    } else {
        ASSERT_TRUE(kept->import) << "the pending import isn't kept";
        ASSERT_EQ(kept->import->files.size(), 1u);
        EXPECT_TRUE(kept->import->addCues);
        EXPECT_TRUE(isWholePNG(KeptCopies::place(showID) / kept->import->files.front()))
            << "the pending import's file isn't kept";
    }

    // The next start.
    gala.mount->release();
    if (row.kept == Kept::pendingImportFolderGone) {
        std::filesystem::remove_all(gala.onTheShare);
    }
    std::unique_ptr<ChildProcess> application;
    std::unique_ptr<AgentSocketClient> agent;
    ASSERT_NO_FATAL_FAILURE(startAgainOnTheKeptCopy(gala.url, gala.errors, gala.out, application, agent));
    const auto show = agent->call("get_show", JSONValue::object({}), answerSeconds);
    EXPECT_THAT(answerText(show), testing::HasSubstr("Kept with the picture"));
    if (row.kept == Kept::pendingImportShareBack) {
        EXPECT_TRUE(waitFor(
            *application, gala.out, [&] { return holdsThePoster(gala.onTheShare); }, patience))
            << "the picture and its cue never reached the show's folder: " << readText(gala.errors);
    } else {
        EXPECT_TRUE(waitFor(
            *application, gala.out, [&] { return anUnsavedShowHoldsThePoster(); }, patience))
            << "the show opened from the kept copy never held the picture and its cue: "
            << readText(gala.errors);
    }
    // Once the show holds them, the kept copy goes with its files.
    EXPECT_TRUE(waitFor(*application, gala.out,
                        [&] { return !std::filesystem::exists(KeptCopies::place(showID)); }, patience))
        << "the kept copy's folder stayed";
    forceTheQuit(*application, *agent, gala.out);
}
