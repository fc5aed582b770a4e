/*
 * Checks the agent's tools for changing sections and grouping cues against a show with one filled
 * and three empty sections. Each test calls a tool by name, then compares the JSON answer with the
 * show the host now holds, its notes and its undo history. Arguments left out must keep their
 * values, and a call with one bad argument must change nothing at all. Cues are given by number or
 * id, so the order built by the fixture matters to the expected results.
 */
#include "AgentServiceFixture.hpp"

#include <limits>

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;

class SectionToolsTest : public AgentServiceTest {
protected:
    SectionToolsTest()
    {
        // Cue numbers start at 1 and the vector at 0, so "4" in a tool call means cues[3].
        for (int i = 1; i <= 6; ++i) {
            cues.push_back(makeCue("Cue " + std::to_string(i)));
        }
        Section first = makeSection("Opening", {cues[0], cues[1], cues[2], cues[3], cues[4], cues[5]});
        // Planned starts are minutes after midnight: 540 / 60 = 9, which the tools show as
        // "09:00".
        first.plannedStart = 540;
        first.plannedMinutes = 30;
        open(makeShow({first, makeSection("Two", {}), makeSection("Three", {}), makeSection("Four", {})}));
    }

    // Copies the host's current show into a member and returns a reference into that copy, so the
    // result holds until the next call. An unknown title gives an empty section, static so that
    // the reference stays valid.
    const Section& section(const std::string& title)
    {
        shown = *host->show();
        for (const Section& s : shown->sections) {
            if (s.title == title) {
                return s;
            }
        }
        static Section none;
        return none;
    }

    std::vector<Cue> cues;
    std::optional<Show> shown;
};

TEST_F(SectionToolsTest, onlyWhatIsGivenChanges)
{
    // Naming the section without any change still answers with its state, but records no edit and
    // no note.
    JSONValue unchanged = ok("update_section", JSONValue::object({{"section", "Opening"}}));
    EXPECT_EQ(*unchanged.member("start"), JSONValue("09:00"));
    EXPECT_TRUE(host->notes.empty());
    EXPECT_TRUE(host->edits.empty());

    ok("update_section", JSONValue::object({{"section", "Opening"}, {"minutes", 45}}));
    EXPECT_EQ(section("Opening").plannedStart, 540);
    EXPECT_EQ(section("Opening").plannedMinutes, 45);
    // An empty start and zero minutes are how the agent removes a planned time; leaving the
    // argument out keeps it.
    ok("update_section", JSONValue::object({{"section", "Opening"}, {"start", ""}, {"minutes", 0}}));
    EXPECT_EQ(section("Opening").plannedStart, std::nullopt);
    EXPECT_EQ(section("Opening").plannedMinutes, std::nullopt);
}

TEST_F(SectionToolsTest, aBadTimeChangesNothingAndEachChangeIsItsOwnStep)
{
    // The new title is valid, yet it must not be applied, so the arguments have to be checked
    // before the first edit.
    EXPECT_EQ(refusal("update_section", JSONValue::object({{"section", "Opening"}, {"title", "Welcome"}, {"start", "25:00"}})),
              "Times are 24-hour \"HH:MM\".");
    EXPECT_EQ(section("Opening").title, "Opening");
    EXPECT_EQ(refusal("update_section", JSONValue::object({{"section", "Opening"}, {"title", ""}, {"index", 3}})), "Names can't be empty.");
    EXPECT_EQ(host->show()->sections[0].title, "Opening");

    // Three changes in one call give three notes and three undo steps. Index 99 is clamped to the
    // last of four places, array index 3. The stored title is trimmed, while the note keeps the
    // text as given.
    ok("update_section", JSONValue::object({{"section", "Opening"}, {"title", "  Welcome "}, {"minutes", 10}, {"index", 99}}));
    EXPECT_EQ(host->show()->sections[3].title, "Welcome");
    EXPECT_EQ(host->notes, (std::vector<std::string>{"Agent: renamed section   Welcome ", "Agent: updated the schedule", "Agent: reordered sections"}));
    EXPECT_EQ(host->history.undoStack().size(), 3u);
}

TEST_F(SectionToolsTest, movesClampToTheTop)
{
    // The lowest 64-bit integer is a power of two, so a double holds it exactly. It checks that
    // turning the index into a zero-based one doesn't overflow.
    const double lowest = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    for (const JSONValue& index : {JSONValue(1), JSONValue(0), JSONValue(-3), JSONValue(lowest)}) {
        ok("update_section", JSONValue::object({{"section", "Four"}, {"index", index}}));
        EXPECT_EQ(host->show()->sections[0].title, "Four") << index.text();
        // Back to the end, so that the next index has a real move to make.
        ok("update_section", JSONValue::object({{"section", "Four"}, {"index", 4}}));
    }
}

TEST_F(SectionToolsTest, groupsAreMadeInRunOfShowOrder)
{
    // The cues are given in reverse, and the ids must come back in show order.
    JSONValue group = ok("create_cue_group", JSONValue::object({{"name", "  Walk-in "}, {"cues", JSONValue::array({"5", "4"})}}));
    EXPECT_EQ(*group.member("cue_ids"), JSONValue::array({cues[3].id.string(), cues[4].id.string()}));
    EXPECT_EQ(*group.member("name"), JSONValue("Walk-in"));
    EXPECT_EQ(*group.member("repeat"), JSONValue(false));
    EXPECT_EQ(host->notes.back(), "Agent: created cue group Walk-in");

    // The last row relies on the group of cues 4 and 5 made above. The third row names one cue by
    // number and by id, so duplicates have to be found after the references are resolved.
    const std::pair<JSONValue, std::string> refusals[] = {
        {JSONValue::array({"1"}), "A cue group needs at least two cues."},
        {JSONValue::array({"1", "1"}), "A cue was selected more than once. Give each group member once."},
        {JSONValue::array({"1", cues[0].id.string()}), "A cue was selected more than once. Give each group member once."},
        {JSONValue::array({"1", "3"}), "Choose consecutive cues in one section."},
        {JSONValue::array({"4", "5"}), "A cue can belong to only one playback group."},
    };
    for (const auto& [references, sentence] : refusals) {
        EXPECT_EQ(refusal("create_cue_group", JSONValue::object({{"name", "Other"}, {"cues", references}})), sentence) << references.text();
    }
    EXPECT_EQ(refusal("create_cue_group", JSONValue::object({{"name", "  "}, {"cues", JSONValue::array({"1", "2"})}})), "Give group name.");

    // Setting repeat alone must leave the name as it was.
    JSONValue updated = ok("update_cue_group", JSONValue::object({{"group", "Walk-in"}, {"repeat", true}}));
    EXPECT_EQ(*updated.member("repeat"), JSONValue(true));
    EXPECT_EQ(*updated.member("name"), JSONValue("Walk-in"));
    ok("update_cue_group", JSONValue::object({{"group", "Walk-in"}}));
    EXPECT_EQ(host->notes.back(), "Agent: updated cue group Walk-in");
}

} // namespace
} // namespace QRVNLiveAgentTests
