/*
 * Tests how an output setup works out which screens and feeds are in force and what each screen
 * shows. There are two modes: either the screens are derived from the older display fields and the
 * feeds, or the stored list of logical screens is used, and usesLogicalScreens decides which.
 * materializeScreens moves a setup from the first mode to the second without changing what is
 * shown. resolvedLook then turns a screen into the layers and lyric lines that apply to it. Most
 * tests start from a fixture of one mode and end with a round trip or a comparison of whole
 * setups.
 */
#include "QRVNLiveModel/Outputs/OutputSetup.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "FixtureFile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;
using enum LayerKind;

namespace {

using QRVNLiveModelTests::fixture;

// Must match the feed in the legacy fixture, whose id serves both as the screen's id text and as
// its NDI destination.
const UUID streamID = *UUID::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
// Kept in the order that layer lists are sorted into, since the tests compare vectors element by
// element.
const std::vector<LayerKind> allLayers{background, media, slides, graphics, holding, messages};

std::vector<std::string> names(const std::vector<LogicalScreen>& screens) {
    std::vector<std::string> result;
    for (const auto& screen : screens)
        result.push_back(screen.name);
    return result;
}

// The layers and format are fixed, so tests using this vary just the id, the source and the line
// limit.
NetworkFeed feed(const UUID& id, NetworkFeedSource source, std::optional<std::int64_t> lines = std::nullopt) {
    return NetworkFeed(id, "Feed", {slides}, false, 30, 1920, 1080, lines, std::move(source));
}

} // namespace

TEST(OutputSetup, OlderDisplayFieldsBecomeEffectiveScreens) {
    const auto setup = ShowJSON::fromJSON<OutputSetup>(fixture("output-setup-legacy.json"));
    // With the flag off the list is built in a set order: audience displays, then the stage
    // display, then feeds. Names and indexes below rely on it.
    EXPECT_FALSE(setup.usesLogicalScreens);
    const auto screens = setup.effectiveScreens();
    EXPECT_EQ(names(screens), (std::vector<std::string>{"Audience 1", "Audience 2", "Stage", "Livestream"}));

    EXPECT_EQ(screens[0].id, "display-1");
    EXPECT_EQ(screens[0].destination, ScreenDestination::display("display-1"));
    EXPECT_EQ(screens[0].layers, allLayers);
    EXPECT_EQ(screens[0].lyricLines, 1); // 0 clamps to 1
    EXPECT_EQ(screens[1].layers, (std::vector<LayerKind>{slides, messages}));
    EXPECT_EQ(screens[1].lyricLines, 8); // 12 clamps to 8
    // The stage screen ignores the per-display maps.
    EXPECT_EQ(screens[2].role, ScreenRole::stage);
    EXPECT_EQ(screens[2].layers, allLayers);
    EXPECT_FALSE(screens[2].lyricLines);
    EXPECT_EQ(screens[3].id, "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    EXPECT_EQ(screens[3].role, ScreenRole::stream);
    EXPECT_EQ(screens[3].destination, ScreenDestination::ndi(streamID));
    EXPECT_EQ(screens[3].lyricLines, 2);
    EXPECT_EQ(setup.effectiveFeeds().size(), 1u);
    // One limit for each screen that has one: 1 and 8 after clamping, 2 from the feed. The stage
    // screen adds nothing.
    EXPECT_EQ(setup.lyricLineLimits(), (std::set<std::int64_t>{1, 8, 2}));
}

TEST(OutputSetup, OlderFeedShapeInsideTheSetup) {
    const auto setup = ShowJSON::fromJSON<OutputSetup>(fixture("output-setup-legacy.json"));
    const NetworkFeed& stream = setup.feeds.at(0);
    EXPECT_EQ(stream.alphaMode, NDIAlphaMode::straight);
    EXPECT_EQ(stream.frameRate, VideoFrameRate(25, 1));
    EXPECT_EQ(stream.source, NetworkFeedSource::audience());
    EXPECT_FALSE(stream.sendsSound);
    // Written back with the new keys and the older ones beside them, and read back unchanged.
    const JSON written = ShowJSON::toJSON(setup);
    const JSON& feedJSON = written["feeds"][0];
    EXPECT_EQ(feedJSON["alphaMode"], "straight");
    EXPECT_EQ(feedJSON["isTransparent"], true);
    EXPECT_EQ(feedJSON["framesPerSecond"], 25);
    // The exact rate is written as a fraction beside the rounded older key.
    EXPECT_EQ(feedJSON["frameRate"], ShowJSON::parse(R"({"numerator":25,"denominator":1})"));
    EXPECT_EQ(feedJSON["source"], ShowJSON::parse(R"({"audience":{}})"));
    EXPECT_EQ(written["usesLogicalScreens"], false);
    // An empty screen list is written as an empty array, not left out. The flag beside it is off,
    // so reading it back does not switch modes.
    EXPECT_EQ(written["screens"], JSON::array());
    EXPECT_FALSE(written.contains("defaultVisualOutputIDs"));
    EXPECT_EQ(ShowJSON::fromJSON<OutputSetup>(written), setup);
}

TEST(OutputSetup, StoredScreensLooksAndFeeds) {
    const auto setup = ShowJSON::fromJSON<OutputSetup>(fixture("output-setup-screens.json"));
    EXPECT_TRUE(setup.usesLogicalScreens);
    const auto screens = setup.effectiveScreens();
    EXPECT_EQ(names(screens), (std::vector<std::string>{"Main", "Spare", "Stream"}));
    EXPECT_EQ(screens[1].lyricLines, 20); // stored as read

    // The first screen points at a stored look, so the name and line limit come from that look and
    // not from the screen.
    const OutputLook mainLook = setup.resolvedLook(screens[0]);
    EXPECT_EQ(mainLook.name, "Lyrics");
    EXPECT_EQ(mainLook.lyricLines, 3);
    const OutputLook spare = setup.resolvedLook(screens[1]);
    // Without a stored look the result is made up from the screen itself and named "Custom". The
    // limit is clamped at this point: the 20 stored above comes out as 8.
    EXPECT_EQ(spare.name, "Custom");
    // A made-up look takes its id from the screen's id when that text is a UUID, and has a default
    // id otherwise.
    EXPECT_EQ(spare.id, *UUID::parse("01234567-89AB-4CDE-8F01-23456789ABCD"));
    EXPECT_EQ(spare.lyricLines, 8);
    EXPECT_EQ(setup.resolvedLook(screens[2]).id, UUID()); // "stream" is not UUID text

    // The unused feed is not in force, nor is its lyric line limit.
    const auto feeds = setup.effectiveFeeds();
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_EQ(feeds[0].name, "Stream");
    // These are resolved limits: 3 from the stored look, 8 from the clamped 20, and 5 for the
    // stream screen.
    EXPECT_EQ(setup.lyricLineLimits(), (std::set<std::int64_t>{3, 8, 5}));

    const JSON written = ShowJSON::toJSON(setup);
    // A key the reader does not know is no error, but it is not carried into the next save.
    EXPECT_FALSE(written.contains("futureKey"));
    EXPECT_EQ(ShowJSON::fromJSON<OutputSetup>(written), setup);
}

TEST(OutputSetup, UsesLogicalScreensKeyAndDefaultsOnReading) {
    JSON json = fixture("output-setup-screens.json");
    // An explicit false wins even though the file has stored screens.
    json["usesLogicalScreens"] = false;
    const auto kept = ShowJSON::fromJSON<OutputSetup>(json);
    EXPECT_FALSE(kept.usesLogicalScreens);
    // The screens are derived again here, so each feed gets one, including the feed that no stored
    // screen used.
    EXPECT_EQ(names(kept.effectiveScreens()), (std::vector<std::string>{"Audience 1", "Stream", "Unused"}));

    const auto minimal =
        ShowJSON::decode<OutputSetup>(R"({"audienceDisplayIDs":[],"audienceWindowForTesting":true})");
    // These two keys are enough to read a setup, and the rest take the values of the default
    // constructor.
    EXPECT_EQ(minimal, OutputSetup());
    ASSERT_EQ(minimal.effectiveScreens().size(), 1u);
    EXPECT_EQ(minimal.effectiveScreens()[0].name, "Audience test window");
    EXPECT_EQ(minimal.effectiveScreens()[0].destination, ScreenDestination::display("test-window"));
    // An empty list does not switch to logical screens when the flag is missing.
    EXPECT_FALSE(ShowJSON::decode<OutputSetup>(R"({"audienceDisplayIDs":[],"audienceWindowForTesting":true,
        "screens":[]})")
                     .usesLogicalScreens);

    // In turn: no audienceDisplayIDs, no audienceWindowForTesting, a destination naming two cases
    // at once, and a role with the wrong capital. One bad screen fails the whole setup.
    for (const char* text : {R"({"audienceWindowForTesting":true})", R"({"audienceDisplayIDs":[]})",
                             R"({"audienceDisplayIDs":[],"audienceWindowForTesting":true,"screens":[{"id":"a",
                                 "name":"A","role":"audience","destination":{"display":{"_0":"x"},
                                 "placeholder":{}},"layers":[]}]})",
                             R"({"audienceDisplayIDs":[],"audienceWindowForTesting":true,"screens":[{"id":"a",
                                 "name":"A","role":"Audience","destination":{"placeholder":{}},"layers":[]}]})"})
        EXPECT_THROW(ShowJSON::decode<OutputSetup>(text), ShowJSONError) << text;
}

TEST(OutputSetup, TestWindowOnlyWithoutAudienceDisplays) {
    // The test window is enabled here, but a real audience display suppresses it.
    OutputSetup setup({"display-1"}, std::nullopt, true);
    EXPECT_EQ(names(setup.effectiveScreens()), (std::vector<std::string>{"Audience 1"}));
    setup.audienceDisplayIDs.clear();
    setup.confidenceDisplayID = "display-9";
    // A stage display does not count as an audience display, so the test window appears beside it.
    EXPECT_EQ(names(setup.effectiveScreens()), (std::vector<std::string>{"Audience test window", "Stage"}));
}

TEST(OutputSetup, FeedSourceDecidesTheScreenRole) {
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    // With no displays and no test window, the feeds alone make the screens, in their own order.
    const OutputSetup setup({}, std::nullopt, false, {},
                            {feed(a, NetworkFeedSource::stage()), feed(b, NetworkFeedSource::audience()),
                             feed(c, NetworkFeedSource::screen("x"))});
    const auto screens = setup.effectiveScreens();
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[0].role, ScreenRole::stage);
    EXPECT_EQ(screens[1].role, ScreenRole::stream);
    // A feed that follows another screen counts as a stream, even though this setup has no screen
    // "x".
    EXPECT_EQ(screens[2].role, ScreenRole::stream);
}

TEST(OutputSetup, MaterializeScreensPointsFeedsAtTheirScreensAndIsIdempotent) {
    auto setup = ShowJSON::fromJSON<OutputSetup>(fixture("output-setup-legacy.json"));
    // Taken first, because the call below must store exactly the screens that were in force.
    const auto before = setup.effectiveScreens();
    setup.materializeScreens();
    EXPECT_TRUE(setup.usesLogicalScreens);
    EXPECT_EQ(setup.screens, before);
    EXPECT_EQ(setup.audienceDisplayIDs.size(), 2u); // older fields keep their values
    // The feed's earlier audience source gives way to the id of the screen made for it. With
    // logical screens in use, a feed that no screen uses would drop out of force.
    EXPECT_EQ(setup.feeds[0].source, NetworkFeedSource::screen("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    EXPECT_EQ(setup.effectiveFeeds().size(), 1u);
    const OutputSetup once = setup;
    // The second call finds the flag already on and must leave the setup as it is.
    setup.materializeScreens();
    EXPECT_EQ(setup, once);
    EXPECT_EQ(ShowJSON::fromJSON<OutputSetup>(ShowJSON::toJSON(setup)), setup);
}

TEST(OutputSetup, RemoveLookKeepsWhatScreensShowed) {
    auto setup = ShowJSON::fromJSON<OutputSetup>(fixture("output-setup-screens.json"));
    // Copied out, because the look itself is gone after the removal and the id is needed again for
    // the second call.
    const UUID lookID = setup.looks[0].id;
    // Resolved before the removal, while the look still exists to be compared with.
    const OutputLook shown = setup.resolvedLook(setup.screens[0]);
    setup.removeLook(lookID);
    EXPECT_TRUE(setup.looks.empty());
    // The look's layers and line limit are copied into the screen that used it, and its link is
    // cleared, so the picture does not change.
    EXPECT_FALSE(setup.screens[0].lookID);
    EXPECT_EQ(setup.screens[0].layers, shown.layers);
    EXPECT_EQ(setup.screens[0].lyricLines, shown.lyricLines);
    const OutputSetup after = setup;
    // Removing an id that is no longer there changes nothing.
    setup.removeLook(lookID);
    EXPECT_EQ(setup, after);
}

TEST(OutputSetup, LookIDOfADeletedLookFallsBackToTheScreen) {
    auto setup = ShowJSON::fromJSON<OutputSetup>(fixture("output-setup-screens.json"));
    // Emptying the list directly skips the copying that removeLook does, so the screen keeps an id
    // that leads nowhere. Its own layers then apply.
    setup.looks.clear();
    const OutputLook look = setup.resolvedLook(setup.screens[0]);
    EXPECT_EQ(look.name, "Custom");
    EXPECT_EQ(look.layers, (std::vector<LayerKind>{slides}));
}

TEST(OutputSetup, PerDisplayLayersAndLyricLines) {
    OutputSetup setup;
    // A display without an entry shows every layer.
    EXPECT_EQ(setup.layers("d"), LayerSet(allLayers.begin(), allLayers.end()));
    setup.setLayers({messages, slides}, "d");
    // The set is stored as a list in layer order, whatever order the caller used.
    EXPECT_EQ(setup.screenLayers.at("d"), (std::vector<LayerKind>{slides, messages}));
    // An empty set is ignored and the previous choice stays.
    setup.setLayers({}, "d");
    EXPECT_EQ(setup.screenLayers.at("d"), (std::vector<LayerKind>{slides, messages}));
    // Choosing every layer erases the entry, since a missing entry already means that.
    setup.setLayers(LayerSet(allLayers.begin(), allLayers.end()), "d");
    EXPECT_FALSE(setup.screenLayers.contains("d"));

    // Limits are held between 1 and 8, so 12 is stored as 8 and 0 as 1. No value erases the entry.
    setup.setLyricLines(12, "d");
    EXPECT_EQ(setup.screenLyricLines.at("d"), 8);
    setup.setLyricLines(0, "d");
    EXPECT_EQ(setup.screenLyricLines.at("d"), 1);
    setup.setLyricLines(std::nullopt, "d");
    EXPECT_FALSE(setup.screenLyricLines.contains("d"));
}

TEST(OutputSetup, ConstructorsAndNames) {
    // Passing a non-empty screen list to the constructor is enough to turn the flag on.
    EXPECT_TRUE(OutputSetup({}, std::nullopt, false, {}, {}, {}, std::nullopt,
                            {LogicalScreen("a", "A", ScreenRole::lobby, ScreenDestination::placeholder(), {},
                                           0, std::nullopt)})
                    .usesLogicalScreens);
    EXPECT_EQ(
        LogicalScreen("a", "A", ScreenRole::lobby, ScreenDestination::placeholder(), {}, 0, std::nullopt)
            .lyricLines,
        1);
    EXPECT_EQ(OutputLook(UUID(), "L", {}, 99).lyricLines, 8);
    EXPECT_EQ(name(ScreenRole::lobby), "Lobby");
    EXPECT_EQ(name(OutputTestPattern::grid), "Alignment grid");
    EXPECT_EQ(allCases<OutputTestPattern>()[0], OutputTestPattern::colorBars);
    // A case without a payload is written as its name holding an empty object.
    EXPECT_EQ(ShowJSON::toJSON(ScreenDestination::placeholder()), ShowJSON::parse(R"({"placeholder":{}})"));
}
