/*
 * Tests the tools that change the show around its cues: its title, sections, cue order, groups and
 * safe slide. Each test opens the same small show, calls a tool by name and checks both the answer
 * and the show the host then holds. The notes are checked as well, since an accepted edit leaves
 * one and a refused edit must not.
 */
#include "AgentServiceFixture.hpp"

#include <limits>

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;

// The group covers both cues of the first section, so a cue put between them would split it.
// Subtitle and safe slide are filled in so that a test can tell a kept value from a cleared one.
class EditToolsTest : public AgentServiceTest {
protected:
    EditToolsTest()
    {
        walkIn = makeCue("Walk in");
        intro = makeCue("Intro");
        outro = makeCue("Outro");
        main = makeSection("Main", {walkIn, intro});
        end = makeSection("End", {outro});
        picture = makeItem("Sky", MediaKind::image);
        // The group refers to cues by id, so the cues must be made before it.
        group = CueGroup(QRVNSupport::UUID::random(), "Opening", {walkIn.id, intro.id}, false);
        Show show = makeShow({main, end}, {picture}, std::vector<CueGroup>{group});
        show.subtitle = "Friday";
        show.holding = HoldingScreen(picture.id, "Back soon", "Stay seated");
        open(show);
    }

    std::vector<std::string> sectionTitles() const
    {
        std::vector<std::string> titles;
        const auto show = host->show();
        for (const Section& section : show->sections) {
            titles.push_back(section.title);
        }
        return titles;
    }

    // These are the parts as first opened. Use them for ids, and ask the host for the current
    // state.
    Cue walkIn, intro, outro;
    Section main, end;
    MediaItem picture;
    CueGroup group;
};

// The title is trimmed and must not be blank. A missing subtitle is kept, whereas an empty one
// clears it.
TEST_F(EditToolsTest, titleKeepsOrClearsTheSubtitle)
{
    EXPECT_EQ(ok("set_title", JSONValue::object({{"title", "  Gala night "}})), JSONValue::object({{"title", "Gala night"}}));
    EXPECT_EQ(host->show()->subtitle, "Friday");
    EXPECT_EQ(host->notes.back(), "Agent: renamed show Gala night");
    ok("set_title", JSONValue::object({{"title", "Gala"}, {"subtitle", ""}}));
    EXPECT_EQ(host->show()->subtitle, "");
    EXPECT_EQ(refusal("set_title", JSONValue::object({{"title", "   "}})), "Give title.");
}

// The index counts from 1, and without one the section goes to the end. Anything below 1 means the
// top.
TEST_F(EditToolsTest, sectionsGoWhereTheIndexSays)
{
    // Taking one from the lowest integer to get a position from 0 would overflow, so the limit has
    // to be applied first. The value is a power of two and survives the conversion to double
    // exactly.
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    JSONValue top = ok("add_section", JSONValue::object({{"title", "Top"}, {"index", 1}, {"start", "9:05"}, {"minutes", 0}}));
    EXPECT_EQ(*top.member("start"), JSONValue("09:05"));
    EXPECT_EQ(*top.member("minutes"), JSONValue(0));
    EXPECT_EQ(*top.member("cues"), JSONValue(JSONValue::Array{}));
    ok("add_section", JSONValue::object({{"title", "Last"}}));
    ok("add_section", JSONValue::object({{"title", "Lowest"}, {"index", static_cast<double>(lowest)}}));
    EXPECT_EQ(sectionTitles(), (std::vector<std::string>{"Lowest", "Top", "Main", "End", "Last"}));
    EXPECT_EQ(host->notes.back(), "Agent: added section Lowest");
    EXPECT_EQ(refusal("add_section", JSONValue::object({{"title", "Late"}, {"start", "25:00"}})), "Times are 24-hour \"HH:MM\".");
    // The section is found although the case differs, and the answer gives the title as stored.
    EXPECT_EQ(ok("delete_section", JSONValue::object({{"section", "last"}})), JSONValue::object({{"deleted", "Last"}}));
    EXPECT_EQ(host->notes.back(), "Agent: deleted a section");
}

TEST_F(EditToolsTest, cuesMoveAndDelete)
{
    // The group would split if Outro moved between its cues.
    EXPECT_EQ(refusal("move_cue", JSONValue::object({{"cue", "Outro"}, {"section", "Main"}, {"index", 2}})),
              "Choose consecutive cues in one section.");
    // With the group gone, the same move is allowed.
    ok("remove_cue_group", JSONValue::object({{"group", "Opening"}}));
    struct Case {
        JSONValue index;
        std::size_t position;
    };
    // Index 2 gives position 1, while 0, -4 and the lowest integer all give position 0. After the
    // first row the cue is already in Main, so the later rows move it within its section.
    const Case cases[] = {{2, 1}, {0, 0}, {-4, 0}, {static_cast<double>(std::numeric_limits<std::int64_t>::min()), 0}};
    for (const Case& c : cases) {
        JSONValue summary = ok("move_cue", JSONValue::object({{"cue", "Outro"}, {"section", "Main"}, {"index", c.index}}));
        ASSERT_TRUE(summary.member("number")) << c.index.text();
        // Main is the first section, so a cue's number in the show is its position plus one.
        EXPECT_EQ(*summary.member("number"), JSONValue(static_cast<double>(c.position + 1))) << c.index.text();
        EXPECT_EQ(host->show()->location(outro.id)->index, c.position) << c.index.text();
        EXPECT_EQ(host->notes.back(), "Agent: reordered cues");
    }
    EXPECT_EQ(ok("delete_cue", JSONValue::object({{"cue", "Outro"}})), JSONValue::object({{"deleted", "Outro"}}));
    EXPECT_EQ(host->show()->cue(outro.id), nullptr);
}

// The cue and section names in the table exist, so the calls get past their own lookups and it is
// the host that refuses.
TEST_F(EditToolsTest, aRefusalPassesTheHostsSentenceAndWritesNoNote)
{
    host->refuseEditsWith = "That cue no longer exists.";
    const std::pair<const char*, JSONValue> cases[] = {
        {"set_title", JSONValue::object({{"title", "X"}})},
        {"add_section", JSONValue::object({{"title", "X"}})},
        {"delete_cue", JSONValue::object({{"cue", "Intro"}})},
        {"move_cue", JSONValue::object({{"cue", "Intro"}, {"section", "End"}, {"index", 1}})},
        {"set_safe_slide", JSONValue::object({{"title", "X"}})},
    };
    for (const auto& [tool, arguments] : cases) {
        EXPECT_EQ(refusal(tool, arguments), "That cue no longer exists.") << tool;
    }
    EXPECT_TRUE(host->notes.empty());
    EXPECT_EQ(host->show()->title, "Gala");
}

// The name is matched without regard to case or outer blanks. Removing the group deletes only the
// grouping, and a second attempt no longer finds it.
TEST_F(EditToolsTest, cueGroupsAreRemovedAndTheirCuesKept)
{
    EXPECT_EQ(ok("remove_cue_group", JSONValue::object({{"group", " opening "}})),
              JSONValue::object({{"removed", group.id.string()},
                                 {"name", "Opening"},
                                 {"cue_ids", JSONValue::array({walkIn.id.string(), intro.id.string()})}}));
    EXPECT_NE(host->show()->cue(walkIn.id), nullptr);
    EXPECT_EQ(host->notes.back(), "Agent: removed a cue group");
    EXPECT_EQ(refusal("remove_cue_group", JSONValue::object({{"group", "Opening"}})),
              "There's no cue group \"Opening\". get_show lists them.");
}

// An empty image takes the picture away and leaves both texts, and the answer then has no image
// key. An empty title is stored as empty.
TEST_F(EditToolsTest, theSafeSlideKeepsWhatIsNotGiven)
{
    EXPECT_EQ(ok("set_safe_slide", JSONValue::object({{"image", ""}})),
              JSONValue::object({{"title", "Back soon"}, {"subtitle", "Stay seated"}}));
    EXPECT_EQ(host->show()->holding.mediaID, std::nullopt);
    EXPECT_EQ(host->notes.back(), "Agent: updated the safe slide");
    ok("set_safe_slide", JSONValue::object({{"image", "Sky"}, {"title", ""}}));
    EXPECT_EQ(host->show()->holding, HoldingScreen(picture.id, "", "Stay seated"));
}

// The loop sends no settings, so it only shows that each tool refuses. The set_title call below is
// complete, which proves that the lock gives the refusal. No edit may reach the host.
TEST_F(EditToolsTest, showModeRefusesEveryEditBeforeItIsApplied)
{
    host->history.isLocked = true;
    for (const char* tool : {"set_title", "add_section", "delete_section", "delete_cue", "move_cue", "remove_cue_group", "set_safe_slide"}) {
        AgentResponse response = call(tool, JSONValue::Object{});
        EXPECT_FALSE(response.ok) << tool;
    }
    EXPECT_EQ(refusal("set_title", JSONValue::object({{"title", "X"}})), "Show Mode is on. Return to Edit to make changes.");
    EXPECT_TRUE(host->edits.empty());
    EXPECT_TRUE(host->notes.empty());
}

} // namespace
} // namespace QRVNLiveAgentTests
