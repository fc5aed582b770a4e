/*
 * Checks the order in which ShowCueOrder puts the cues of a show and how its lookups move through
 * that order. Tests describe acts, scenes and cues as small specs, documentOf turns these into a
 * ShowDocument in the same stored order, and names reduces the resulting cues to titles for
 * comparison. Storage order often differs from the expected order, so a pass shows that sorting
 * took place.
 */
#include "QRVNShowCore/Session/ShowCueOrder.hpp"

#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// The rank decides the order and the id breaks ties; the name only labels the cue in the expected
// lists.
struct CueSpec {
    std::string name;
    std::string rank;
    std::string id;
    bool enabled = true;
};
struct SceneSpec {
    std::string rank;
    bool enabled;
    std::vector<CueSpec> cues;
};
struct ActSpec {
    std::string rank;
    bool enabled;
    std::vector<SceneSpec> scenes;
};

// Pads the prefix with zeros to the first eight digits: "1B" becomes
// 1B000000-0000-4000-8000-000000000000. The ids thus sort by their prefixes. It takes at most
// eight hex digits, since a longer prefix would make the padding count wrap around and other text
// would not parse.
UUID idFrom(const std::string& prefix) {
    std::string text = prefix + std::string(8 - prefix.size(), '0') + "-0000-4000-8000-000000000000";
    return *UUID::parse(text);
}

// Acts, scenes and cues stored in the order given; ids of acts and scenes come from their place.
ShowDocument documentOf(const std::vector<ActSpec>& acts) {
    ShowDocument document;
    document.id = fixtureID(1);
    // One counter serves acts and scenes: the first act gets 100, its scenes 101 onwards, and the
    // next act the number after those.
    int next = 100;
    for (const auto& actSpec : acts) {
        ShowAct act{.id = fixtureID(next++), .showID = document.id, .title = "Act", .order = actSpec.rank,
                    .isEnabled = actSpec.enabled, .notes = {}, .scenes = {}};
        for (const auto& sceneSpec : actSpec.scenes) {
            Scene scene{.id = fixtureID(next++), .actID = act.id, .title = "Scene", .order = sceneSpec.rank,
                        .isEnabled = sceneSpec.enabled, .notes = {}, .triggerMode = SceneTriggerMode::sequential,
                        .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(), .cues = {}};
            for (const auto& cueSpec : sceneSpec.cues) {
                Cue cue;
                cue.id = idFrom(cueSpec.id);
                cue.sceneID = scene.id;
                cue.title = cueSpec.name;
                cue.order = cueSpec.rank;
                cue.isEnabled = cueSpec.enabled;
                scene.cues.push_back(cue);
            }
            // Added once its cues are filled in, because the act stores a copy of the scene.
            act.scenes.push_back(scene);
        }
        document.acts.push_back(act);
    }
    return document;
}

std::vector<std::string> names(const std::vector<Cue>& cues) {
    std::vector<std::string> result;
    for (const auto& cue : cues) {
        result.push_back(cue.title);
    }
    return result;
}

using Names = std::vector<std::string>;

} // namespace

TEST(ShowCueOrderTests, CuesRunByRankTextThenIdTextLevelByLevel) {
    struct Row {
        const char* name;
        std::vector<ActSpec> acts;
        Names all;
        Names runnable;
    };
    // Two UTF-8 spellings of one letter, which Unicode treats as canonically equal. The row that
    // uses them expects a tie, so id 1 comes before id 2.
    const std::string composed = "\xC3\xA9";   // é
    const std::string decomposed = "e\xCC\x81"; // e + combining acute
    // Ids are often set against the ranks to show which one decides. A10 has the highest id of its
    // row yet comes first, since '1' sorts before '2' and capitals before small letters. Likewise
    // "lower" has id FF but leads with rank w before x.
    const std::vector<Row> rows = {
        {"nothing", {}, {}, {}},
        {"acts without scenes, scenes without cues", {{"a", true, {}}, {"b", true, {{"a", true, {}}}}}, {}, {}},
        {"ranks are text: A10 before A2, B before a",
         {{"a", true, {{"a", true, {{"a", "a", "1"}, {"A2", "A2", "2"}, {"B", "B", "3"}, {"A10", "A10", "4"}}}}}},
         {"A10", "A2", "B", "a"},
         {"A10", "A2", "B", "a"}},
        {"padded numbers sort as numbers",
         {{"a", true, {{"a", true, {{"r-10", "r-00000010", "1"}, {"r-9", "r-00000009", "2"}}}}}},
         {"r-9", "r-10"},
         {"r-9", "r-10"}},
        {"equal ranks by id text: 0A before 1B, stored order aside",
         {{"a", true, {{"a", true, {{"1B", "x", "1B"}, {"0A", "x", "0A"}, {"lower", "w", "FF"}}}}}},
         {"lower", "0A", "1B"},
         {"lower", "0A", "1B"}},
        {"canonically equal ranks tie and fall to the id",
         {{"a", true, {{"a", true, {{"second", composed, "2"}, {"first", decomposed, "1"}}}}}},
         {"first", "second"},
         {"first", "second"}},
        {"levels never mix: an earlier scene's cues first whatever their ranks",
         {{"b", true, {{"z", true, {{"act b scene z", "a", "1"}}}, {"a", true, {{"act b scene a", "z", "2"}}}}},
          {"a", true, {{"m", true, {{"act a", "zz", "3"}}}}}},
         {"act a", "act b scene a", "act b scene z"},
         {"act a", "act b scene a", "act b scene z"}},
        {"a disabled act or scene drops its subtree from the runnable list only",
         {{"a", false, {{"a", true, {{"off act", "a", "1"}}}}},
          {"b", true,
           {{"a", false, {{"off scene", "a", "2"}}}, {"b", true, {{"on", "a", "3"}, {"off cue", "b", "4", false}}}}}},
         {"off act", "off scene", "on", "off cue"},
         {"on"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ShowCueOrder order(documentOf(row.acts));
        EXPECT_EQ(names(order.allCues()), row.all);
        // Same order as the full list, minus cues that are disabled themselves or sit in a
        // disabled scene or act.
        EXPECT_EQ(names(order.runnableCues()), row.runnable);
    }
}

TEST(ShowCueOrderTests, LookupsWalkTheOrderTheyWereBuiltWith) {
    // The full order is one, off, two in the first scene, then three in the second, with ids 1 to
    // 4; only off is disabled.
    const ShowCueOrder order(documentOf({{"a", true,
                                          {{"a", true, {{"one", "a", "1"}, {"off", "b", "2", false}, {"two", "c", "3"}}},
                                           {"b", true, {{"three", "a", "4"}}}}}}));
    // Lookup by id covers disabled cues as well; an unknown id gives null.
    EXPECT_EQ(order.cue(idFrom("2"))->title, "off");
    EXPECT_EQ(order.cue(idFrom("9")), nullptr);
    EXPECT_FALSE(order.isRunnable(idFrom("2")));
    EXPECT_TRUE(order.isRunnable(idFrom("4")));
    EXPECT_EQ(order.firstRunnableCue()->title, "one");
    // Steps over the disabled cue between them.
    EXPECT_EQ(order.nextRunnableCue(idFrom("1"))->title, "two");
    // Two is the last cue of its scene, so the walk goes on into the next scene.
    EXPECT_EQ(order.nextRunnableCue(idFrom("3"))->title, "three");
    EXPECT_EQ(order.nextRunnableCue(idFrom("4")), std::nullopt);
    // A disabled cue has no place in the runnable order, so nothing follows it, even though two
    // comes after it in the full list.
    EXPECT_EQ(order.nextRunnableCue(idFrom("2")), std::nullopt);
    // An order built from no document is empty and answers with nothing.
    EXPECT_EQ(ShowCueOrder().firstRunnableCue(), std::nullopt);
}
