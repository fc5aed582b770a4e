// The built quorvane with an import waiting on the show's share while a Save As to this computer
// goes on: an import stuck on a share that stopped answering is started again at the new place and
// lands there with its cue, its caller answered; one on a share that is only slow is never let go.

#include "ApplicationFixture.hpp"
#include "SongOnTheShare.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace ApplicationFixture;

namespace {

// The agent's Save As to `to`, asked again every tenth of a second while it is refused for an
// import that may still move.
AgentResponse saveAsOnceTaken(GalaOnTheShare& gala, const std::filesystem::path& to, bool& refused) {
    AgentResponse saved;
    const auto until = ChildProcess::Clock::now() + patience;
    do {
        saved = callAside(agentSocket(), "save_show", JSONValue::object({{"path", to.string()}}));
        if (!saved.ok && saved.error.value_or("").starts_with("Import in progress")) {
            refused = true;
            readFor(*gala.application, std::chrono::milliseconds(100), gala.out);
            continue;
        }
        break;
    } while (ChildProcess::Clock::now() < until);
    return saved;
}

// The Gala on the share with the picture made on this computer, its share then stopped answering
// under the agent's import of the picture (its call left out); the caller returns where the test is
// skipped or has failed.
void importOnADeadShare(GalaForWork& gala) {
    gala.start("", everyCall);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(makePicture(gala.poster));
    ASSERT_NO_FATAL_FAILURE(gala.askOnADeadShare(Work::import));
}

// The import asked aside is answered, and not as canceled; `answer` is its answer.
void expectAnsweredNotCanceled(std::future<AgentResponse>& imported, AgentResponse& answer) {
    ASSERT_EQ(imported.wait_for(patience), std::future_status::ready) << "the import was never answered";
    answer = imported.get();
    ASSERT_TRUE(answer.ok) << answerText(answer);
    EXPECT_EQ(answerText(answer).find("canceled"), std::string::npos) << answerText(answer);
}

} // namespace

// A Save As past an import silent on a share that stopped answering never drops the operator's
// files: the import starts again at the show's new place once the copy landed, and its picture
// and cue are in the show saved there.
TEST(ImportBesideSaveAs, AnImportStuckOnADeadShareLandsAtTheNewPlace) {
    GalaForWork gala;
    importOnADeadShare(gala);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }

    const auto kept = gala.folder / "local" / "Kept.quorvane";
    std::filesystem::create_directories(kept.parent_path());
    bool refused = false;
    const auto saved = saveAsOnceTaken(gala, kept, refused);
    ASSERT_TRUE(saved.ok) << "the Save As was refused: " << answerText(saved);

    // Its caller is answered: where it stands, or with the picture once it landed.
    AgentResponse answer;
    ASSERT_NO_FATAL_FAILURE(expectAnsweredNotCanceled(gala.aside, answer));
    EXPECT_TRUE(waitFor(*gala.application, gala.out, [&] { return holdsThePoster(kept); }, patience))
        << "the picture and its cue never landed in the show at the new place: " << readText(gala.errors);
    const auto show = callAside(agentSocket(), "get_show", JSONValue::object({}));
    EXPECT_NE(answerText(show).find("Poster"), std::string::npos) << answerText(show);

    gala.mount->release();
    forceTheQuit(*gala.application, gala.out);
}

// A Save As that fails past an import stuck on a share that stopped answering starts the import
// again where the show is: once the share answers, the picture and its cue land in the show there.
TEST(ImportBesideSaveAs, AnImportStuckOnADeadShareGoesOnWhereTheShowIsWhenTheSaveAsFails) {
    GalaForWork gala;
    importOnADeadShare(gala);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }

    // A place that can't be a folder: a file stands where its folder would be.
    const auto blocked = gala.folder / "blocked";
    std::ofstream(blocked) << "a file";
    bool refused = false;
    const auto saved = saveAsOnceTaken(gala, blocked / "Kept.quorvane", refused);
    ASSERT_FALSE(saved.ok) << "the Save As landed where no folder can be: " << answerText(saved);

    gala.mount->release();
    AgentResponse answer;
    ASSERT_NO_FATAL_FAILURE(expectAnsweredNotCanceled(gala.aside, answer));
    EXPECT_TRUE(waitFor(
        *gala.application, gala.out, [&] { return holdsThePoster(gala.onTheShare); }, patience))
        << "the picture and its cue never landed in the show's own folder: " << readText(gala.errors);
    forceTheQuit(*gala.application, gala.out);
}

// A share that is only slow (each call 0.2–0.5 s) keeps the import moving: the Save As beside it
// waits its turn ("Import in progress") and lets nothing go; the import lands with its cue and the
// show saved at the new place holds them.
TEST(ImportBesideSaveAs, AnImportOnASlowShareIsNeverLetGo) {
    GalaForWork gala;
    gala.start("", everyCall);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    makePicture(gala.poster);
    gala.mount->slow(200ms, 500ms);
    gala.aside = importPictureAside(gala.poster);
    // The Save As is asked once the import is writing into the show's folder on the share (seen
    // past the mount): its copy still has calls to make there.
    const auto images = gala.onTheShare / "Media" / "Images";
    ASSERT_TRUE(waitFor(
        *gala.application, gala.out, [&] { return std::filesystem::exists(images); }, patience))
        << "the import never reached the share";

    const auto kept = gala.folder / "local" / "Kept.quorvane";
    std::filesystem::create_directories(kept.parent_path());
    bool refused = false;
    const auto saved = saveAsOnceTaken(gala, kept, refused);
    ASSERT_TRUE(saved.ok) << "the Save As failed: " << answerText(saved);
    EXPECT_TRUE(refused) << "the Save As didn't wait for the import still moving";

    AgentResponse answer;
    ASSERT_NO_FATAL_FAILURE(expectAnsweredNotCanceled(gala.aside, answer));
    ASSERT_TRUE(answer.result);
    EXPECT_EQ(answer.result->member("importing"), nullptr)
        << "the import stopped moving: " << answerText(answer);
    EXPECT_NE(answerText(answer).find("Poster"), std::string::npos) << answerText(answer);
    EXPECT_TRUE(waitFor(*gala.application, gala.out, [&] { return holdsThePoster(kept); }, patience))
        << "the picture and its cue never reached the show saved at the new place: " << readText(gala.errors);

    gala.mount->release();
    forceTheQuit(*gala.application, gala.out);
}
