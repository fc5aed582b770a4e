/*
 * Checks the tools that save, create and open show files, and those that undo, redo and lock. The
 * tests work on real folders and compare the answer with what is on disk and with the show the
 * host has open. A path may lack the extension, start with ~ or go through a link, and is resolved
 * before it is compared with the open package. Destinations that clash must be refused before
 * either the disk or the open show changes.
 */
#include "AgentServiceFixture.hpp"

#include <fstream>

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;
namespace fs = std::filesystem;

// The wording is compared in full. The first sentence also covers an ordinary folder or file that
// happens to have the show extension.
constexpr const char* taken = "There's already a show at that path.";
constexpr const char* overlap = "A show can't be saved inside itself or in place of a folder that holds it.";

class ShowFileToolsTest : public AgentServiceTest {
protected:
    // The name passed to open decides where the package lands, so it has to agree with packagePath
    // below.
    ShowFileToolsTest() { open(makeShow({makeSection("Main", {makeCue("Walk in")})}), "Gala"); }
    fs::path packagePath() const { return folder / "Gala.quorvane"; }
};

TEST_F(ShowFileToolsTest, saveOntoTheOpenPackageSavesInPlace)
{
    // Named through a link and without the extension: still the same package.
    fs::create_directory_symlink(folder.path(), folder / "Link");
    // Gives the save something new to write; reading the title back from disk at the end proves
    // that it was written.
    ok("set_title", JSONValue::object({{"title", "Gala night"}}));
    JSONValue result = ok("save_show", JSONValue::object({{"path", (folder / "Link" / "Gala").string()}}));
    // The answer gives the package's own path, not the one through the link.
    EXPECT_EQ(*result.member("file"), JSONValue(packagePath().string()));
    EXPECT_EQ(ShowPackage(packagePath()).open().title, "Gala night");
}

TEST_F(ShowFileToolsTest, destinationsThatOverlapOrExistAreRefusedBeforeAnythingChanges)
{
    fs::create_directories(folder / "Busy.quorvane");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tools look at it.
    std::ofstream(folder / "File.quorvane") << "not a show";
    struct Case {
        const char* tool;
        fs::path path;
        std::string sentence;
    };
    // The open package's own path is taken for new_show but isn't listed for save_show, where it
    // means saving in place. Paths inside the package get the overlap sentence, although nothing
    // exists there yet.
    const Case cases[] = {
        {"save_show", packagePath() / "Media" / "Copy.quorvane", overlap},
        {"save_show", folder / "Busy.quorvane", taken},
        {"save_show", folder / "File.quorvane", taken},
        {"new_show", packagePath(), taken},
        {"new_show", folder / "Busy.quorvane", taken},
        {"new_show", packagePath() / "Inner.quorvane", overlap},
    };
    for (const Case& c : cases) {
        JSONValue arguments = JSONValue::object({{"title", "Next"}, {"path", c.path.string()}});
        if (std::string(c.tool) == "save_show") {
            arguments = JSONValue::object({{"path", c.path.string()}});
        }
        EXPECT_EQ(refusal(c.tool, arguments), c.sentence) << c.tool << " " << c.path;
    }
    // Checked once after all rows: the same package is open under its old title, the busy folder
    // is still empty and nothing was noted.
    EXPECT_EQ(host->package()->url, packagePath());
    EXPECT_EQ(host->show()->title, "Gala");
    EXPECT_TRUE(fs::is_empty(folder / "Busy.quorvane"));
    EXPECT_TRUE(host->notes.empty());
}

TEST_F(ShowFileToolsTest, aFolderThatHoldsTheOpenPackageIsNotADestination)
{
    fs::create_directories(folder / "Outer.quorvane");
    // The slash in the name puts the open package inside Outer.quorvane. Saving to "Outer" gains
    // the extension and so points at that folder. It exists, but the overlap sentence must win
    // over the one for a taken path.
    open(makeShow({makeSection("Main", {})}), "Outer.quorvane/Inner");
    EXPECT_EQ(refusal("save_show", JSONValue::object({{"path", (folder / "Outer").string()}})), overlap);
    // The open show's file must still be there, since replacing the outer folder would have
    // removed it.
    EXPECT_TRUE(fs::exists(folder / "Outer.quorvane" / "Inner.quorvane" / "show.json"));
}

TEST_F(ShowFileToolsTest, saveAsMovesTheWorkToTheCopy)
{
    // The expected paths are built from HOME, which must be set, because the tool has to expand ~
    // to the same folder.
    const std::string home = std::getenv("HOME");
    fs::create_directories(home + "/Shows");
    JSONValue result = ok("save_show", JSONValue::object({{"path", "~/Shows/Copy"}}));
    ASSERT_TRUE(result.member("file"));
    EXPECT_EQ(*result.member("file"), JSONValue(home + "/Shows/Copy.quorvane"));
    EXPECT_TRUE(fs::exists(home + "/Shows/Copy.quorvane/show.json"));
    EXPECT_EQ(host->notes, std::vector<std::string>{"Agent saved the show"});
}

TEST_F(ShowFileToolsTest, newShowOpensAndNamesIt)
{
    // Without a path the show has no file yet, which is why a plain save_show is refused below.
    // The title is trimmed.
    JSONValue summary = ok("new_show", JSONValue::object({{"title", "  Awards  "}}));
    EXPECT_EQ(*summary.member("title"), JSONValue("Awards"));
    EXPECT_EQ(*summary.member("saved_to_a_file"), JSONValue(false));
    EXPECT_EQ(host->notes, std::vector<std::string>{"Agent started the show Awards"});
    EXPECT_EQ(refusal("save_show"), QRVNLiveAgent::AgentHost::neverSavedSentence);

    JSONValue saved = ok("new_show", JSONValue::object({{"title", "Panel"}, {"template", "panel"}, {"path", (folder / "Panel").string()}}));
    EXPECT_EQ(*saved.member("saved_to_a_file"), JSONValue(true));
    EXPECT_EQ(*saved.member("file"), JSONValue((folder / "Panel.quorvane").string()));
}

TEST_F(ShowFileToolsTest, openUndoRedoAndLock)
{
    // Writes a second package to disk without opening it; the tool has to do that.
    ShowPackage::create(folder / "Other.quorvane", makeShow({makeSection("Other", {})}));
    EXPECT_EQ(refusal("open_show", JSONValue::object({{"path", ""}})), "Give the show's path.");
    EXPECT_EQ(refusal("open_show", JSONValue::object({{"path", "Other"}})), "Give the full path, starting with / or ~.");
    ok("open_show", JSONValue::object({{"path", (folder / "Other").string()}}));
    EXPECT_EQ(host->notes.back(), "Agent opened Other.quorvane");

    // A show just opened starts with no undo steps.
    EXPECT_EQ(refusal("undo"), "There's nothing to undo.");
    ok("set_title", JSONValue::object({{"title", "Changed"}}));
    EXPECT_EQ(ok("undo"), JSONValue::object({{"undone", true}}));
    // The second show comes from the same helper as the first, so its title before the change is
    // also Gala.
    EXPECT_EQ(host->show()->title, "Gala");
    EXPECT_EQ(ok("redo"), JSONValue::object({{"redone", true}}));
    EXPECT_EQ(refusal("redo"), "There's nothing to redo.");
    EXPECT_EQ(ok("lock_show"), JSONValue::object({{"locked", true}}));
    // Locking a locked show gives the same answer instead of a refusal.
    EXPECT_EQ(ok("lock_show"), JSONValue::object({{"locked", true}}));
    EXPECT_EQ(host->notes.back(), "Agent entered Show Mode");
    EXPECT_TRUE(host->isLocked());
}

} // namespace
} // namespace QRVNLiveAgentTests
