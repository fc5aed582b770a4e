/*
 * Drives an AgentHost through edits, undo, the lock, notes, new shows, opening and saving, and
 * checks the state each leaves behind. The fixture builds its host from the factory parameter and
 * gives it a temporary folder for its packages. Calls that answer through a callback are followed
 * by finishWork(), as a host may do the work elsewhere, and only then are the collected answers
 * counted. Edits, saves, new shows and opens answer with no value on success and a sentence on
 * refusal, so a comparison with nullopt checks for success.
 */
#pragma once

// What every AgentHost must do, as a suite run over a host factory. Include this header in one
// test file and instantiate it there:
//
//     INSTANTIATE_TEST_SUITE_P(MyHost, AgentHostContract, ::testing::Values(AgentHostFactory(makeMine)),
//                              contractTestName);
//
// The test program links QRVNTestSupport (temporary folders and a private XDG home).

#include "QRVNLiveAgent/AgentHost.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveAgentTestSupport {

// A host together with what the contract needs to set it up and look behind it.
class AgentHostUnderTest {
public:
    // The fixture owns the object through a pointer to this base, so deleting it has to reach the
    // derived destructor.
    virtual ~AgentHostUnderTest() = default;
    virtual QRVNLiveAgent::AgentHost& host() = 0;
    // Opens `show` in a new package at `packageURL`, with its engine, in Edit mode.
    virtual void openShow(const QRVNLiveModel::Show& show, const std::filesystem::path& packageURL) = 0;
    // The agent lines of the open show's operator history, oldest first; empty without an engine.
    virtual std::vector<std::string> agentNotes() = 0;
    // Runs the host's work in hand to its end (a show being read on a worker).
    virtual void finishWork() {}
};

using AgentHostFactory = std::function<std::unique_ptr<AgentHostUnderTest>()>;

// Names the instantiated tests "host" rather than after the factory's bytes.
inline std::string contractTestName(const ::testing::TestParamInfo<AgentHostFactory>&)
{
    // The name is constant, so one instantiation can hold only one factory: GoogleTest needs the
    // names of its parameters to be unique.
    return "host";
}

class AgentHostContract : public ::testing::TestWithParam<AgentHostFactory> {
protected:
    // The parameter is the factory itself; the second pair of parentheses calls it, once for each
    // test.
    void SetUp() override { subject = GetParam()(); }

    QRVNLiveAgent::AgentHost& host() { return subject->host(); }
    void openShow(const std::string& title)
    {
        // The title is also the package's file name, so it must be valid in a path and differ
        // between two shows opened in one test.
        subject->openShow(QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, title),
                          folder / (title + ".quorvane"));
    }

    // agentSaveShow run to its end: nothing once saved, else the sentence why not.
    std::optional<std::string> save(const std::optional<std::filesystem::path>& to)
    {
        // A list rather than a single value, so that an answer given twice or not at all is
        // noticed. The callback holds it by reference, so the host must have answered by the time
        // finishWork() returns.
        std::vector<std::optional<std::string>> answers;
        host().agentSaveShow(to, [&](std::optional<std::string> failure) { answers.push_back(std::move(failure)); });
        subject->finishWork();
        EXPECT_EQ(answers.size(), 1u);
        // EXPECT_EQ does not stop the function, so the empty case is handled here. "no answer"
        // also fails a caller that expects nullopt.
        return answers.empty() ? std::optional<std::string>("no answer") : answers.front();
    }

    // agentNewShowAside run to its end: nothing once the new show is open, else the sentence why not.
    std::optional<std::string> newShow(const std::string& title, QRVNLiveModel::ShowTemplate showTemplate)
    {
        // Collected as in save(): exactly one answer is accepted, and it has to come before
        // finishWork() returns.
        std::vector<std::optional<std::string>> answers;
        host().agentNewShowAside(title, showTemplate,
                                 [&](std::optional<std::string> failure) { answers.push_back(std::move(failure)); });
        subject->finishWork();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? std::optional<std::string>("no answer") : answers.front();
    }

    QRVNTestSupport::TemporaryFolder folder;
    // Declared after the folder and so destroyed before it: the host is gone by the time the
    // folder that holds its packages is cleaned up.
    std::unique_ptr<AgentHostUnderTest> subject;
};

TEST_P(AgentHostContract, observeIsTheOnlyTierUntilTheOperatorAllowsMore)
{
    // Compares the whole set, so an extra tier fails as surely as a missing observe.
    EXPECT_EQ(host().allowedTiers(), std::set<QRVNLiveAgentKit::AgentTier>{QRVNLiveAgentKit::AgentTier::observe});
}

TEST_P(AgentHostContract, aRefusedEditAlwaysSaysWhy)
{
    // No show has been opened yet, so even a valid edit has nothing to apply to.
    auto withoutShow = host().agentEdit(QRVNLiveModel::ShowEdit::setTitle("Nothing open", ""));
    ASSERT_TRUE(withoutShow.has_value());
    EXPECT_FALSE(withoutShow->empty());

    openShow("Gala");
    // A random identifier matches no cue in the show, so the refusal comes from the edit itself
    // and not from a missing show.
    auto missingCue = host().agentEdit(QRVNLiveModel::ShowEdit::deleteCue(QRVNSupport::UUID::random()));
    ASSERT_TRUE(missingCue.has_value());
    EXPECT_EQ(*missingCue, "That cue no longer exists.");
    EXPECT_EQ(host().show()->title, "Gala");
}

TEST_P(AgentHostContract, editsUndoAndRedoThroughTheEditHistory)
{
    openShow("Gala");
    // Opening a show must not count as an undoable step.
    EXPECT_FALSE(host().agentUndo()) << "nothing to undo yet";
    EXPECT_EQ(host().agentEdit(QRVNLiveModel::ShowEdit::setTitle("Gala night", "")), std::nullopt);
    EXPECT_EQ(host().show()->title, "Gala night");
    EXPECT_TRUE(host().agentUndo());
    EXPECT_EQ(host().show()->title, "Gala");
    EXPECT_TRUE(host().agentRedo());
    EXPECT_EQ(host().show()->title, "Gala night");
    // One edit was undone and redone, so no step is left to redo.
    EXPECT_FALSE(host().agentRedo());
}

TEST_P(AgentHostContract, showModeRefusesEditsAndUndoAndChangesNothing)
{
    openShow("Gala");
    // This edit leaves a step that could be undone. Without it the undo below would answer false
    // for want of a step, and prove nothing about the lock.
    ASSERT_EQ(host().agentEdit(QRVNLiveModel::ShowEdit::setTitle("Gala night", "")), std::nullopt);
    host().agentLock();
    EXPECT_TRUE(host().isLocked());
    EXPECT_EQ(host().agentEdit(QRVNLiveModel::ShowEdit::setTitle("Other", "")),
              std::optional<std::string>("Show Mode is on. Return to Edit to make changes."));
    EXPECT_FALSE(host().agentUndo()) << "undo steps are kept but not taken in Show Mode";
    EXPECT_EQ(host().show()->title, "Gala night");
}

TEST_P(AgentHostContract, notesReachTheHistoryOnlyWhenThereIsAnEngine)
{
    EXPECT_FALSE(host().engineState().has_value());
    // The host must drop this note, not hold it back.
    host().agentNote("Agent: nowhere to go");
    EXPECT_TRUE(subject->agentNotes().empty());

    openShow("Gala");
    ASSERT_TRUE(host().engineState().has_value());
    host().agentNote("Agent: GO");
    // The exact list also shows that the note sent before the engine existed did not turn up
    // later.
    EXPECT_EQ(subject->agentNotes(), std::vector<std::string>{"Agent: GO"});
}

TEST_P(AgentHostContract, aNewShowIsJudgedByItsIdentityNotItsTitle)
{
    openShow("Same");
    // A copy, since the show it is read from is replaced by the next call. With both titles
    // "Same", the identifier is all that tells the two shows apart.
    const auto oldID = host().show()->id;
    EXPECT_EQ(newShow("Same", QRVNLiveModel::ShowTemplate::blank), std::nullopt);
    ASSERT_NE(host().show(), nullptr);
    EXPECT_NE(host().show()->id, oldID);
    EXPECT_EQ(host().show()->title, "Same");
    ASSERT_TRUE(host().package().has_value());
    EXPECT_TRUE(host().package()->isScratch());
}

TEST_P(AgentHostContract, aNewShowSavedToAPathWorksInThatPackage)
{
    openShow("Gala");
    const auto path = folder / "Next.quorvane";
    // The new show starts in a scratch package; the save below is what moves the host to the
    // chosen path.
    EXPECT_EQ(newShow("Next", QRVNLiveModel::ShowTemplate::panel), std::nullopt);
    EXPECT_EQ(save(path), std::nullopt);
    ASSERT_TRUE(host().package().has_value());
    // Both sides are resolved first, as one folder can be spelled in two ways, for instance
    // through a symbolic link.
    EXPECT_EQ(std::filesystem::weakly_canonical(host().package()->url), std::filesystem::weakly_canonical(path));
    EXPECT_TRUE(std::filesystem::exists(path / "show.json"));
    EXPECT_EQ(host().show()->title, "Next");
}

TEST_P(AgentHostContract, whenSavingTheOpenShowFailsTheNewShowIsNotMade)
{
    openShow("Gala");
    const auto oldID = host().show()->id;
    // Deleting the package on disk while its show is open makes the next save of that show fail.
    std::filesystem::remove_all(host().package()->url);
    const auto failure = newShow("Next", QRVNLiveModel::ShowTemplate::blank);
    ASSERT_TRUE(failure) << "the save of the open show failed, so no new show may replace it";
    EXPECT_NE(*failure, "");
    ASSERT_NE(host().show(), nullptr);
    EXPECT_EQ(host().show()->id, oldID);
}

TEST_P(AgentHostContract, aShowNeverSavedToAFileNeedsAPath)
{
    EXPECT_EQ(newShow("Scratch", QRVNLiveModel::ShowTemplate::blank), std::nullopt);
    EXPECT_EQ(save(std::nullopt), std::optional<std::string>(QRVNLiveAgent::AgentHost::neverSavedSentence))
        << "a show in the unsaved-shows folder cannot be saved in place";
    const auto path = folder / "Kept.quorvane";
    EXPECT_EQ(save(path), std::nullopt);
    EXPECT_FALSE(host().package()->isScratch());
    EXPECT_TRUE(std::filesystem::exists(path / "show.json"));
    // The save to a path took the show out of its scratch package, so the call refused above now
    // succeeds.
    EXPECT_EQ(save(std::nullopt), std::nullopt);
}

TEST_P(AgentHostContract, openingWhatIsNotAShowKeepsTheOpenShow)
{
    openShow("Gala");
    const auto id = host().show()->id;
    // The folder exists, so the refusal has to come from what it lacks and not from a wrong path.
    std::filesystem::create_directories(folder / "Empty.quorvane");
    std::vector<std::optional<std::string>> answers;
    host().agentOpenShow(folder / "Empty.quorvane", [&](std::optional<std::string> failure) { answers.push_back(failure); });
    subject->finishWork();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers.front()) << "a folder without show.json is not a show";
    EXPECT_NE(*answers.front(), "");
    EXPECT_EQ(host().show()->id, id);
}

TEST_P(AgentHostContract, anOpenedShowIsOpenWhenItsAnswerComes)
{
    openShow("Gala");
    const auto other = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::panel, "Other");
    const auto url = folder / "Other.quorvane";
    // Written straight to disk without the host, so "Gala" is still the open show when the host is
    // asked to open this one.
    QRVNLiveModel::ShowPackage::create(url, other);
    std::vector<std::optional<std::string>> answers;
    std::optional<QRVNSupport::UUID> openWhenAnswered;
    host().agentOpenShow(url, [&](std::optional<std::string> failure) {
        answers.push_back(failure);
        // Read inside the callback. A look after finishWork() would also pass for a host that
        // answers first and swaps the show later.
        openWhenAnswered = host().show() ? std::optional(host().show()->id) : std::nullopt;
    });
    subject->finishWork();
    ASSERT_EQ(answers.size(), 1u);
    // The streamed text is evaluated only when the check fails, and then there is a sentence to
    // dereference.
    EXPECT_FALSE(answers.front()) << *answers.front();
    EXPECT_EQ(openWhenAnswered, other.id);
}

} // namespace QRVNLiveAgentTestSupport
