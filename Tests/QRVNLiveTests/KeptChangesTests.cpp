// The owner of a show's changes kept on this computer, on its own: each line of work writes its own
// slot, says kept only once the newest copy landed, says why one couldn't be written, and ends by
// one reset that either removes its slot (a save carried every edit) or leaves it for the next
// start; what a line posted before its reset lands nowhere.

#include "QRVNLive/Model/Kept/KeptChanges.hpp"

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using QRVNLive::KeptChanges;
using QRVNLiveModel::Show;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

Show titled(const QRVNSupport::UUID& id, const std::string& title) {
    Show show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, title);
    show.id = id;
    show.title = title;
    return show;
}

class KeptChangesTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(KeptCopies::folder());
        time.setWaitsForOutsideWork(true);
        owner = make();
    }
    std::shared_ptr<KeptChanges> make() {
        KeptChanges::Listener listener;
        listener.keptChanged = [this](bool kept) { said.push_back(kept ? "kept" : "not kept"); };
        listener.failed = [this](const std::string& reason) { said.push_back("failed: " + reason); };
        return std::make_shared<KeptChanges>(time, std::move(listener));
    }
    KeptChanges::Asked asked(const std::string& title, std::uint64_t generation, const char* base = nullptr) {
        QRVNLiveModel::Keeping keeping{.show = titled(showID, title),
                                       .from = "/shares/Gala.quorvane",
                                       .keptAt = 1000 + static_cast<int>(generation),
                                       .base = base ? std::optional<std::string>(base) : std::nullopt};
        return KeptChanges::Asked{std::move(keeping), {}, generation, {}, std::nullopt};
    }
    void settle(KeptChanges& line) {
        line.queue().drain();
        time.runUntilIdle();
    }
    std::vector<std::string> titlesKept() {
        std::vector<std::string> titles;
        for (const auto& copy : KeptCopies::list()) {
            titles.push_back(copy.title);
        }
        return titles;
    }

    QRVNSupport::VirtualTime time;
    QRVNSupport::UUID showID = QRVNSupport::UUID::random();
    std::vector<std::string> said;
    std::shared_ptr<KeptChanges> owner;
};

TEST_F(KeptChangesTest, AKeepLandsInItsOwnSlotAndIsSaidKeptOnceTheNewestLanded) {
    const std::string base(64, 'a');
    ASSERT_TRUE(owner->wants(1, {}, std::nullopt));
    owner->keep(asked("First", 1, base.c_str()));
    EXPECT_FALSE(owner->landed()) << "said kept before the copy landed";
    // A second keep before the first landed: only the newest says what is kept.
    owner->keep(asked("Second", 2, base.c_str()));
    owner->queue().drain();
    time.runUntilIdle();
    EXPECT_TRUE(owner->landed());
    EXPECT_TRUE(owner->holds(2, {}, std::nullopt));
    EXPECT_FALSE(owner->holds(1, {}, std::nullopt));
    EXPECT_EQ(said, std::vector<std::string>{"kept"});
    ASSERT_TRUE(owner->slot());
    const auto copy = KeptCopies::findSlot(*owner->slot());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title, "Second");
    EXPECT_EQ(copy->base, base);
    EXPECT_EQ(KeptCopies::readSlot(*owner->slot()).title, "Second");
    // The same state again writes nothing.
    EXPECT_FALSE(owner->wants(2, {}, std::nullopt));
}

TEST_F(KeptChangesTest, TheResetEndsTheLineEitherRemovingItsSlotOrLeavingItForTheNextStart) {
    owner->keep(asked("Left for later", 1));
    settle(*owner);
    const auto left = *owner->slot();
    owner->reset(KeptChanges::End::leftForLater);
    settle(*owner);
    EXPECT_FALSE(owner->landed());
    EXPECT_FALSE(owner->slot());
    EXPECT_TRUE(KeptCopies::findSlot(left)) << "the changes left with the show are gone";
    EXPECT_FALSE(KeptCopies::heldElsewhere(left));

    // A new line never writes over the slot before: each stays, listed with its time.
    owner->keep(asked("Landed elsewhere", 2));
    settle(*owner);
    ASSERT_TRUE(owner->slot());
    EXPECT_NE(*owner->slot(), left);
    EXPECT_EQ(titlesKept(), (std::vector<std::string>{"Landed elsewhere", "Left for later"}));
    const auto second = *owner->slot();
    owner->reset(KeptChanges::End::landedElsewhere);
    settle(*owner);
    EXPECT_FALSE(KeptCopies::findSlot(second)) << "a slot whose changes a save carried stayed";
    EXPECT_TRUE(KeptCopies::findSlot(left));
}

// The flake of the test above: the removal was posted to both workers, and the one the settling
// waited for stopped at the first file the other had taken already, while the other was still
// part-way; the slot still read whole. With the files a keep copies beside the show the other's
// part takes long enough to be seen most times.
TEST_F(KeptChangesTest, ASlotWhoseChangesASaveCarriedIsGoneOnceTheLineSettled) {
    for (int run = 0; run < 20; ++run) {
        owner->keep(asked("Landed elsewhere", 1 + static_cast<std::uint64_t>(run)));
        settle(*owner);
        const auto slot = *owner->slot();
        std::filesystem::create_directories(KeptCopies::placeOf(slot) / "Media");
        for (int file = 0; file < 200; ++file) {
            std::ofstream(KeptCopies::placeOf(slot) / ("Media/picture " + std::to_string(file) + ".png")) << file;
            std::ofstream(KeptCopies::placeOf(slot) / ("kept " + std::to_string(file))) << file;
        }
        owner->reset(KeptChanges::End::landedElsewhere);
        settle(*owner);
        ASSERT_FALSE(KeptCopies::findSlot(slot)) << "run " << run << ": a slot whose changes a save carried stayed";
        ASSERT_FALSE(std::filesystem::exists(KeptCopies::placeOf(slot)));
    }
}

TEST_F(KeptChangesTest, ALateLandingOfALineEndedMarksNothingKept) {
    owner->keep(asked("Posted", 1));
    // Reset before the worker's answer reached the model's thread.
    owner->queue().drain();
    owner->reset(KeptChanges::End::leftForLater);
    time.runUntilIdle();
    EXPECT_FALSE(owner->landed());
    EXPECT_EQ(said, std::vector<std::string>{}) << "a late answer of the line before was taken for this one";
}

// Who waits for the copy hears once the newest on its way answers (landed, or failed), or once the
// line ends; while none is on its way nothing is told (the waiter looks again on its own time).
TEST_F(KeptChangesTest, AWaiterHearsOnceTheCopyOnItsWayAnswersOrTheLineEnds) {
    int heard = 0;
    const auto hear = [&] { ++heard; };
    owner->whenAnswered(hear);
    time.runUntilIdle();
    EXPECT_EQ(heard, 0) << "told with no copy on its way";

    owner->keep(asked("First", 1));
    owner->whenAnswered(hear);
    owner->keep(asked("Second", 2));
    owner->queue().drain();
    time.runUntilIdle();
    EXPECT_EQ(heard, 1) << "told before the newest answered, or more than once";
    EXPECT_TRUE(owner->holds(2, {}, std::nullopt));

    owner->keep(asked("Third", 3));
    owner->whenAnswered(hear);
    owner->reset(KeptChanges::End::leftForLater);
    time.runUntilIdle();
    EXPECT_EQ(heard, 2) << "a waiter of a line that ended was never told";
    settle(*owner);
    EXPECT_EQ(heard, 2) << "the late answer of the line ended told again";
}

TEST_F(KeptChangesTest, ACopyThatCantBeWrittenIsSaidSoWithTheSystemsReason) {
    // The kept copies' folder can't be made: a file stands where it goes.
    std::filesystem::create_directories(KeptCopies::folder().parent_path());
    std::ofstream(KeptCopies::folder()) << "not a folder";
    owner->keep(asked("Nowhere", 1));
    settle(*owner);
    EXPECT_FALSE(owner->landed());
    ASSERT_TRUE(owner->failure());
    EXPECT_NE(owner->failure()->find("Not a directory"), std::string::npos) << *owner->failure();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().rfind("failed: ", 0), 0u);
    EXPECT_FALSE(owner->finish(std::chrono::seconds(5))) << "the quit would say kept";
    std::filesystem::remove(KeptCopies::folder());
}

TEST_F(KeptChangesTest, AnotherApplicationsLiveSlotIsNeitherOfferedAsFreeNorRemoved) {
    owner->keep(asked("Live", 1));
    settle(*owner);
    const auto slot = *owner->slot();
    // Another process's view: held elsewhere, so marked live and never removed there.
    const pid_t child = ::fork();
    if (child == 0) {
        const auto copies = KeptCopies::list();
        const bool live = !copies.empty() && copies.front().live && KeptCopies::heldElsewhere(slot);
        KeptCopies::discardSlot(slot);
        ::_exit(live && KeptCopies::findSlot(slot) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another application took the live slot as free";
    EXPECT_TRUE(KeptCopies::findSlot(slot));
}

TEST_F(KeptChangesTest, NamesReadBackThatWouldLeadOutOfTheSlotAreLeftOut) {
    owner->keep(asked("Named", 1));
    settle(*owner);
    const auto place = KeptCopies::placeOf(*owner->slot());
    std::string about = QRVNTestSupport::readText(place / KeptCopies::aboutName);
    const auto at = about.rfind('}');
    about.insert(at, ",\"media\":[\"Images/Logo.png\",\"../../../etc/passwd\",\"/etc/passwd\",\"a//b\"],"
                     "\"import\":{\"files\":[\"Import/0/Poster.png\",\"Media/../../x\",\"elsewhere.png\"]}");
    std::ofstream(place / KeptCopies::aboutName, std::ios::trunc) << about;
    const auto copy = KeptCopies::findSlot(*owner->slot());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->media, std::vector<std::string>{"Images/Logo.png"});
    ASSERT_TRUE(copy->import);
    EXPECT_EQ(copy->import->files, std::vector<std::filesystem::path>{"Import/0/Poster.png"});
}

} // namespace

namespace {

// A write of show.json still under way when the copy is kept may land there later: the copy names
// it, so the way back takes it for this application's own, not for another's save.
TEST_F(KeptChangesTest, TheWritesStillUnderWayAreNamedAsThisApplicationsOwn) {
    auto keeping = asked("Kept", 1);
    const Show writing = titled(showID, "Being written");
    keeping.keeping.writing.push_back(writing);
    owner->keep(std::move(keeping));
    settle(*owner);
    const auto copy = KeptCopies::findSlot(*owner->slot());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->landing,
              std::vector<std::string>{KeptCopies::digestOf(QRVNLiveModel::ShowJSON::encode(writing))});
}

} // namespace

namespace {

// A run of edits on an active line, `spacing` apart for 10 s, each owing a keep as the model owes
// one (the autosave's wait never ends while they come): a keep lands within Limits::keptWithin of
// the first edit it lacks, and the line holds no edit between the edit and the keep that carries it.
TEST_F(KeptChangesTest, ARunOfEditsIsKeptWithinTheLimitHoweverCloseTogetherTheyCome) {
    using namespace std::chrono_literals;
    for (const auto spacing : {QRVNSupport::Duration(500ms), QRVNSupport::Duration(15ms)}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(spacing).count());
        std::filesystem::remove_all(KeptCopies::folder());
        owner = make();
        std::uint64_t generation = 1;
        owner->keep(asked("Edit 1", generation));
        settle(*owner);
        ASSERT_TRUE(owner->holds(generation, {}, std::nullopt));
        const auto slot = *owner->slot();
        // When each edit was made, by its generation.
        std::map<std::uint64_t, QRVNSupport::Duration> madeAt{{generation, QRVNSupport::Duration::zero()}};
        QRVNSupport::Duration now = QRVNSupport::Duration::zero();
        while (now < 10s) {
            ++generation;
            madeAt[generation] = now;
            // As the model keeps: the show as it is when the keep is due.
            owner->owe([this, &generation] {
                owner->keep(asked("Edit " + std::to_string(generation), generation));
            });
            EXPECT_TRUE(owner->owing());
            EXPECT_FALSE(owner->holds(generation, {}, std::nullopt)) << "kept before its copy landed";
            time.advance(spacing);
            now += spacing;
            // The newest edit the slot holds, and every edit made a limit ago is in it.
            const auto kept = std::stoull(std::string(KeptCopies::readSlot(slot).title).substr(5));
            for (const auto& [edit, at] : madeAt) {
                if (at + QRVNSupport::Limits::keptWithin <= now) {
                    ASSERT_GE(kept, edit) << "an edit " << std::chrono::duration<double>(now - at).count()
                                          << " s old isn't kept";
                }
            }
        }
        // The edits stop: the last one is kept within the limit, and said so.
        time.advance(QRVNSupport::Limits::keptWithin);
        settle(*owner);
        EXPECT_TRUE(owner->holds(generation, {}, std::nullopt));
        EXPECT_FALSE(owner->owing());
        EXPECT_FALSE(owner->writing());
    }
}

// A copy opened as it is holds the show as opened: kept at once, and the line active.
TEST_F(KeptChangesTest, ASlotAdoptedHoldingTheShowIsKeptAtOnce) {
    owner->keep(asked("Opened", 1));
    settle(*owner);
    const auto slot = *owner->slot();
    const auto fresh = make();
    said.clear();
    fresh->adoptHolding(slot, 7, {}, std::nullopt);
    EXPECT_TRUE(fresh->active());
    EXPECT_TRUE(fresh->landed());
    EXPECT_TRUE(fresh->holds(7, {}, std::nullopt));
    EXPECT_FALSE(fresh->wants(7, {}, std::nullopt)) << "the slot would be written again as it is";
    EXPECT_EQ(said, std::vector<std::string>{"kept"});
}

} // namespace
