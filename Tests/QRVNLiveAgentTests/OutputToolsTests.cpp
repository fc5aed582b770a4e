/*
 * Checks how the agent's set_screens and set_network_feeds tools turn JSON arguments into a show's
 * output setup. The fixture opens a show whose screens, look and feed refer to one another by id,
 * and the tests send requests, then read the setup back from the host. One table calls the
 * whole-setup check directly, without a show; the refusal tables go through the tools and also
 * require that nothing in the show has changed. The remaining tests follow how screens, feeds and
 * the older display fields are kept in step when one of them is edited.
 */
#include "AgentServiceFixture.hpp"

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

// Unreadable JSON marks the test as failed and prints the text, then gives an empty object so that
// the test can carry on instead of throwing.
JSONValue parsed(const std::string& text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(JSONValue::Object{});
}

// Replaces every "{F}" with the fixture feed's id and "{L}" with the saved look's id.
std::string filled(std::string text, const UUID& feed, const UUID& look)
{
    for (auto [key, id] : {std::pair{std::string("{F}"), feed.string()}, std::pair{std::string("{L}"), look.string()}}) {
        // Searches from the start after each replacement. That ends because the text of a UUID
        // holds no braces, so a replacement cannot bring the key back.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), id);
        }
    }
    return text;
}

// Builds a screen with the default layers of its own. When a look is given as well, the screen
// follows the look, and its own layers are still required by the setup check.
LogicalScreen screen(std::string id, std::string name, ScreenRole role, ScreenDestination destination,
                     std::optional<UUID> look = std::nullopt)
{
    return LogicalScreen(std::move(id), std::move(name), role, std::move(destination), defaultLayers(), std::nullopt, look);
}

// Builds a feed with a fresh random id, so two feeds made with the same name are still different
// feeds. Tests that need a known id overwrite it.
NetworkFeed feed(std::string name, std::int64_t width = 1920, std::int64_t height = 1080, VideoFrameRate rate = {30, 1})
{
    NetworkFeed made(UUID::random(), std::move(name), LayerSet(defaultLayers().begin(), defaultLayers().end()), false, 30,
                     width, height, std::nullopt);
    // The constructor takes a whole number of frames per second, so a ratio such as 120000/1001
    // can only be set afterwards.
    made.frameRate = rate;
    return made;
}

// A show with logical screens: an audience screen on "d1" following the look Warm, a stage screen
// on "d3", and a stream screen sending to the feed Stream, which mirrors it. Displays "d1" and
// "d2" are both called LG (in different cases); "d3" is Side.
class OutputToolsTest : public AgentServiceTest {
protected:
    OutputToolsTest()
    {
        // Two names that differ only in case make any lookup of that name ambiguous, while Side
        // can be found by name. d3 is the only display the tests reach both ways.
        host->displays = {{"d1", "LG", 1920, 1080, true}, {"d2", "lg", 1920, 1080, false}, {"d3", "Side", 1280, 720, false}};
        OutputSetup outputs;
        outputs.usesLogicalScreens = true;
        // Two layers and two lyric lines, unlike the defaults, so a test can tell whether a screen
        // that leaves this look took its settings along.
        outputs.looks = {OutputLook(lookID, "Warm", {LayerKind::slides, LayerKind::messages}, 2)};
        NetworkFeed stream = feed("Stream");
        // Replaces the random id, because the stream screen below and every {F} in the arguments
        // point at feedID.
        stream.id = feedID;
        stream.source = NetworkFeedSource::screen("S3");
        outputs.feeds = {stream};
        outputs.screens = {screen("S1", "Front", ScreenRole::audience, ScreenDestination::display("d1"), lookID),
                           screen("S2", "Stage", ScreenRole::stage, ScreenDestination::display("d3")),
                           screen("S3", "Web", ScreenRole::stream, ScreenDestination::ndi(feedID))};
        // The older fields repeat what the screens say: S1 is on d1 and the stage screen on d3.
        // Tests later check that the tools keep both forms in agreement.
        outputs.audienceDisplayIDs = {"d1"};
        outputs.confidenceDisplayID = "d3";
        outputs.audienceWindowForTesting = false;
        open(withOutputs(outputs));
    }

    Show withOutputs(OutputSetup outputs)
    {
        Show show = makeShow({makeSection("Opening", {})});
        show.outputs = std::move(outputs);
        return show;
    }

    // Returns a copy, so a setup taken before a call can be compared with the one after it.
    OutputSetup outputs() const { return host->show()->outputs; }

    // Ids are compared exactly, including case. The pointer leads into current, which the next
    // call to find overwrites, so use it before calling find again and do not keep two results
    // side by side.
    const LogicalScreen* find(const std::string& id) const
    {
        current = outputs();
        for (const LogicalScreen& s : current.screens) {
            if (s.id == id) {
                return &s;
            }
        }
        return nullptr;
    }

    // Lets the tests write arguments as plain JSON text, with {F} and {L} standing for ids that
    // are random in each run.
    JSONValue args(const std::string& text) const { return parsed(filled(text, feedID, lookID)); }

    // A refused call leaves the outputs, the history and the notes as they were.
    void expectRefused(const std::string& tool, const std::string& arguments, const std::string& sentence)
    {
        // Takes the setup and the two counts just before the call, so the helper also works after
        // earlier edits and can be run many times on one show.
        const OutputSetup before = outputs();
        const auto edits = host->edits.size();
        const auto notes = host->notes.size();
        // The expected sentence is filled in too, so it may quote an id.
        EXPECT_EQ(refusal(tool, args(arguments)), filled(sentence, feedID, lookID)) << arguments;
        EXPECT_EQ(outputs(), before) << arguments;
        EXPECT_EQ(host->edits.size(), edits) << arguments;
        EXPECT_EQ(host->notes.size(), notes) << arguments;
    }

    // Both ids are set before the constructor's body runs, although they are declared below it,
    // which is why the body can use them.
    const UUID lookID = UUID::random();
    const UUID feedID = UUID::random();
    // Mutable because find is const but has to store the copy its result points into.
    mutable OutputSetup current;
};

// MARK: the whole-setup check

struct ValidationCase {
    const char* what;
    std::function<void(OutputSetup&)> change;
    std::string sentence; // empty: accepted
};

// Calls the check directly on setups built by hand, so rules can be tried that no tool argument
// would reach on its own.
TEST(OutputConfigurationCheck, refusesCollisionsMissingReferencesAndFormatsOutOfRange)
{
    const UUID look = UUID::random();
    // The format rows sit at the edges: an odd height such as 1081 passes but an odd width does
    // not, 8194 is the first even width above the limit, and 120000/1001 is about 119.88 frames
    // per second, just inside 120, while 121/1 is outside. The looks rows show that ids must be
    // unique as well as names, and that names are compared without case.
    const std::vector<ValidationCase> cases{
        {"looks differing only in case", [](OutputSetup& o) { o.looks = {OutputLook(UUID::random(), "Warm", defaultLayers(), std::nullopt), OutputLook(UUID::random(), "warm", defaultLayers(), std::nullopt)}; },
         "Saved looks need unique ids and names."},
        {"looks sharing an id", [&](OutputSetup& o) { o.looks = {OutputLook(look, "A", defaultLayers(), std::nullopt), OutputLook(look, "B", defaultLayers(), std::nullopt)}; },
         "Saved looks need unique ids and names."},
        {"legacy: speaker display also an audience display", [](OutputSetup& o) { o.audienceDisplayIDs = {"d1"}; o.confidenceDisplayID = "d1"; },
         "A screen id was listed twice."},
        {"legacy: one audience display twice", [](OutputSetup& o) { o.audienceDisplayIDs = {"d1", "d1"}; }, "A screen id was listed twice."},
        {"two logical screens on one display", [](OutputSetup& o) {
             o.usesLogicalScreens = true;
             o.screens = {screen("A", "A", ScreenRole::audience, ScreenDestination::display("d1")), screen("B", "B", ScreenRole::lobby, ScreenDestination::display("d1"))};
         }, "Each display or NDI feed can be connected to only one logical screen."},
        {"two placeholders", [](OutputSetup& o) {
             // A placeholder is connected to nothing, so two of them do not collide.
             o.usesLogicalScreens = true;
             o.screens = {screen("A", "A", ScreenRole::audience, ScreenDestination::placeholder()), screen("B", "B", ScreenRole::audience, ScreenDestination::placeholder())};
         }, ""},
        {"a display id equal to a feed id's text", [](OutputSetup& o) {
             // Displays and feeds are told apart by kind as well as id. Comparing the id text
             // alone would wrongly report these two screens as sharing a connection.
             o.usesLogicalScreens = true;
             o.feeds = {feed("F")};
             o.screens = {screen("A", "A", ScreenRole::audience, ScreenDestination::display(o.feeds[0].id.string())), screen("B", "B", ScreenRole::stream, ScreenDestination::ndi(o.feeds[0].id))};
         }, ""},
        {"two screens on one feed", [](OutputSetup& o) {
             o.usesLogicalScreens = true;
             o.feeds = {feed("F")};
             o.screens = {screen("A", "A", ScreenRole::stream, ScreenDestination::ndi(o.feeds[0].id)), screen("B", "B", ScreenRole::stream, ScreenDestination::ndi(o.feeds[0].id))};
         }, "Each display or NDI feed can be connected to only one logical screen."},
        {"a removed look", [](OutputSetup& o) {
             o.usesLogicalScreens = true;
             o.screens = {screen("A", "Front", ScreenRole::audience, ScreenDestination::placeholder(), UUID::random())};
         }, "Screen Front refers to a missing look."},
        {"a removed look and no layers of its own", [](OutputSetup& o) {
             // Two rules are broken at once, and the missing layers are reported before the
             // missing look.
             o.usesLogicalScreens = true;
             o.screens = {screen("A", "Front", ScreenRole::audience, ScreenDestination::placeholder(), UUID::random())};
             o.screens[0].layers.clear();
         }, "Screen Front must show at least one layer."},
        {"a missing feed", [](OutputSetup& o) {
             o.usesLogicalScreens = true;
             o.screens = {screen("A", "Web", ScreenRole::stream, ScreenDestination::ndi(UUID::random()))};
         }, "Screen Web refers to a missing NDI feed."},
        {"1920 × 1081", [](OutputSetup& o) { o.feeds = {feed("F", 1920, 1081)}; }, ""},
        {"16 × 16 at 1/1", [](OutputSetup& o) { o.feeds = {feed("F", 16, 16, {1, 1})}; }, ""},
        {"120000/1001", [](OutputSetup& o) { o.feeds = {feed("F", 1920, 1080, {120000, 1001})}; }, ""},
        {"an odd width", [](OutputSetup& o) { o.feeds = {feed("F", 1921)}; },
         "NDI feed F needs layers, an even width from 16–8192, a height from 16–8192, and a frame rate from 1–120."},
        {"8194 wide", [](OutputSetup& o) { o.feeds = {feed("F", 8194)}; },
         "NDI feed F needs layers, an even width from 16–8192, a height from 16–8192, and a frame rate from 1–120."},
        {"121/1", [](OutputSetup& o) { o.feeds = {feed("F", 1920, 1080, {121, 1})}; },
         "NDI feed F needs layers, an even width from 16–8192, a height from 16–8192, and a frame rate from 1–120."},
        {"no layers", [](OutputSetup& o) { o.usesLogicalScreens = true; o.feeds = {feed("F")}; o.feeds[0].layers.clear(); },
         "NDI feed F needs layers, an even width from 16–8192, a height from 16–8192, and a frame rate from 1–120."},
        {"a source screen differing in case", [](OutputSetup& o) {
             // Without logical screens, a feed's source is looked for among the audience display
             // ids, and case matters: D1 does not satisfy d1.
             o.audienceDisplayIDs = {"D1"};
             o.feeds = {feed("F")};
             o.feeds[0].source = NetworkFeedSource::screen("d1");
         }, "NDI feed F refers to a missing source screen: d1."},
        {"an unused feed's source is not looked at", [](OutputSetup& o) {
             // With logical screens in use, no screen sends to this feed, so its missing source is
             // accepted. The next row shows that its format is still checked.
             o.usesLogicalScreens = true;
             o.feeds = {feed("F")};
             o.feeds[0].source = NetworkFeedSource::screen("gone");
         }, ""},
        {"an unused feed's format is", [](OutputSetup& o) {
             o.usesLogicalScreens = true;
             o.feeds = {feed("F", 1921)};
         }, "NDI feed F needs layers, an even width from 16–8192, a height from 16–8192, and a frame rate from 1–120."},
    };
    for (const ValidationCase& c : cases) {
        // A new setup for each row, so one row's change cannot affect the next.
        OutputSetup outputs;
        outputs.audienceWindowForTesting = false;
        c.change(outputs);
        // Stays empty when nothing is thrown, which is what an accepted row expects. Only
        // AgentFailure is caught, so another kind of exception fails the test.
        std::string sentence;
        try {
            QRVNLiveAgent::AgentService::validateOutputConfiguration(outputs);
        } catch (const QRVNLiveAgent::AgentFailure& failure) {
            sentence = failure.what();
        }
        EXPECT_EQ(sentence, c.sentence) << c.what;
    }
}

// MARK: set_screens

TEST_F(OutputToolsTest, screenRefusalsLeaveTheOutputsUnchanged)
{
    // The rows mix faults in a single argument with faults that show only in the finished setup.
    // Lg matches both LG and lg, and "LG " is trimmed before it is looked up. d3 and Side are the
    // same display, given once by id and once by name. Dropping the looks leaves Front pointing at
    // a removed one. A new screen without a name or role is called Audience, which is why the last
    // messages name it so.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({})", "Give screens, logical_screens, looks, speaker_display, or test_window."},
        {R"({"logical_screens":[],"speaker_display":""})", "Use logical_screens separately from the legacy display settings."},
        {R"({"looks":[{"name":"  "}]})", "Give look name."},
        {R"({"looks":[{"name":"Cool","id":"nope"}]})", "look id must be a UUID from get_show."},
        {R"({"logical_screens":[{"id":" "}]})", "Give screen id."},
        {R"({"logical_screens":[{"name":""}]})", "Give screen name."},
        {R"({"logical_screens":[{"destination":{"type":"display"}}]})", "A display destination needs an id."},
        {R"({"logical_screens":[{"destination":{"type":"ndi"}}]})", "An NDI destination needs a feed id."},
        {R"({"logical_screens":[{"destination":{"type":"ndi","id":"{F}x"}}]})", "NDI destination id must be a UUID from get_show."},
        {R"({"logical_screens":[{"destination":{"type":"placeholder","id":"d1"}}]})", "A placeholder has no connection id."},
        {R"({"logical_screens":[{"destination":{"type":"display","id":"Lg"}}]})", "More than one display is called Lg. Use its id from list_displays."},
        {R"({"logical_screens":[{"id":"S1","look_id":"{L}","shows":"clean"}]})", "Give a screen's look_id or its custom shows/lyric_lines, not both."},
        {R"({"logical_screens":[{"id":"S1","look_id":"warm"}]})", "look id must be a UUID from get_show."},
        {R"({"logical_screens":[{"shows":[]}]})", "A picture must show at least one layer."},
        {R"({"speaker_display":"   "})", "Give display id."},
        {R"({"looks":[]})", "Screen Front refers to a missing look."},
        {R"({"looks":[{"name":"Warm"},{"name":"WARM","id":"00000000-0000-0000-0000-000000000001"}]})", "Saved looks need unique ids and names."},
        {R"({"logical_screens":[{"id":"A","destination":{"type":"display","id":"d1"}},{"id":"B","destination":{"type":"display","id":"LG "}}]})",
         "More than one display is called LG. Use its id from list_displays."},
        {R"({"logical_screens":[{"id":"A","destination":{"type":"display","id":"d3"}},{"id":"B","destination":{"type":"display","id":"Side"}}]})",
         "Each display or NDI feed can be connected to only one logical screen."},
        {R"({"logical_screens":[{"id":"A"},{"id":"A"}]})", "A screen id was listed twice."},
        {R"({"logical_screens":[{"id":"A","destination":{"type":"ndi","id":"00000000-0000-0000-0000-000000000001"}}]})",
         "Screen Audience refers to a missing NDI feed."},
        {R"({"logical_screens":[{"id":"A","look_id":"00000000-0000-0000-0000-000000000001"}]})", "Screen Audience refers to a missing look."},
        {R"({"screens":[{"display":"d1"},{"display":"d1"}]})", "A screen id was listed twice."},
    };
    // The rows share one show, which works only because a refused call leaves it unchanged.
    for (const auto& [arguments, sentence] : cases) {
        expectRefused("set_screens", arguments, sentence);
    }
}

TEST_F(OutputToolsTest, logicalScreensReuseByIdOrConnectionAndNameNewOnesAfterTheirRole)
{
    // The list replaces the old one, in its own order. The first and fourth entries have no id and
    // are matched through their display, S3 is matched by id, and the other two match nothing and
    // become new screens.
    JSONValue summary = ok("set_screens", args(R"({"logical_screens":[
        {"destination":{"type":"display","id":"d1"}},
        {"id":"S3"},
        {"name":"  Foyer  "},
        {"role":"stage","destination":{"type":"display","id":"Side"}},
        {"role":"lobby","destination":{"type":"display","id":"not-plugged-in"}}]})"));
    const OutputSetup after = outputs();
    // Stops the test here if the count is wrong, since the lines below index up to 4.
    ASSERT_EQ(after.screens.size(), 5u);
    EXPECT_EQ(after.screens[0].id, "S1");
    EXPECT_EQ(after.screens[0].name, "Front");
    EXPECT_EQ(after.screens[0].lookID, lookID) << "a reused screen keeps its look";
    EXPECT_EQ(after.screens[1].destination, ScreenDestination::ndi(feedID));
    EXPECT_EQ(after.screens[2].name, "Foyer");
    // An entry with neither role nor destination becomes an audience screen on a placeholder.
    EXPECT_EQ(after.screens[2].role, ScreenRole::audience);
    EXPECT_EQ(after.screens[2].destination, ScreenDestination::placeholder());
    // A new screen given no id gets a generated UUID.
    EXPECT_TRUE(UUID::parse(after.screens[2].id)) << after.screens[2].id;
    EXPECT_EQ(after.screens[3].id, "S2") << "matched by its display, found by name";
    EXPECT_EQ(after.screens[3].name, "Stage");
    EXPECT_EQ(after.screens[4].name, "Lobby");
    // A display that is not connected is accepted and stored under the text given, so a show can
    // be prepared away from its screens.
    EXPECT_EQ(after.screens[4].destination, ScreenDestination::display("not-plugged-in"));
    // The older fields follow the screens.
    EXPECT_EQ(after.audienceDisplayIDs, std::vector<std::string>{"d1"});
    EXPECT_EQ(after.confidenceDisplayID, "d3");
    EXPECT_FALSE(after.audienceWindowForTesting);
    EXPECT_EQ(after.feeds[0].source, NetworkFeedSource::screen("S3")) << "a screen that kept its feed leaves the feed's source";
    EXPECT_EQ(host->notes.back(), "Agent: updated outputs");
    EXPECT_EQ(*summary.member("logical_screens")->arrayValue()->at(4).member("name"), JSONValue("Lobby"));
}

TEST_F(OutputToolsTest, aFeedNewlyGivenToAScreenMirrorsIt)
{
    // S3 is left out of the list and so removed, and its feed goes to a new screen. The feed's
    // source has to move from S3 to New, or it would mirror a screen that no longer exists.
    ok("set_screens", args(R"({"logical_screens":[{"id":"S1"},{"id":"New","destination":{"type":"ndi","id":"{F}"}}]})"));
    EXPECT_EQ(outputs().feeds[0].source, NetworkFeedSource::screen("New"));
}

TEST_F(OutputToolsTest, anEmptyLogicalListSwitchesALegacyShowAndClearsItsDisplayFields)
{
    // The starting setup has displays but does not use logical screens.
    OutputSetup legacy;
    legacy.audienceDisplayIDs = {"d1"};
    legacy.confidenceDisplayID = "d3";
    host->replaceShow(withOutputs(legacy));
    // An empty list is not the same as leaving the argument out: it switches the show to logical
    // screens and leaves it with none, so the older display fields must empty as well.
    ok("set_screens", args(R"({"logical_screens":[]})"));
    const OutputSetup after = outputs();
    EXPECT_TRUE(after.usesLogicalScreens);
    EXPECT_TRUE(after.screens.empty());
    EXPECT_TRUE(after.audienceDisplayIDs.empty());
    EXPECT_FALSE(after.confidenceDisplayID);
    EXPECT_FALSE(after.audienceWindowForTesting);
}

TEST_F(OutputToolsTest, looksAndScreenLookSettings)
{
    // A look named like a saved one, ignoring case, keeps its id and settings.
    ok("set_screens", args(R"({"looks":[{"name":"warm"},{"name":"Cool","shows":"overlay"}]})"));
    OutputSetup after = outputs();
    ASSERT_EQ(after.looks.size(), 2u);
    // The name takes the new spelling, while the id, layers and lyric lines, none of them given,
    // stay as saved.
    EXPECT_EQ(after.looks[0], OutputLook(lookID, "warm", {LayerKind::slides, LayerKind::messages}, 2));
    // The overlay preset stands for graphics and messages.
    EXPECT_EQ(after.looks[1].layers, (std::vector<LayerKind>{LayerKind::graphics, LayerKind::messages}));
    EXPECT_FALSE(after.looks[1].lyricLines);

    // Leaving a look keeps what it showed; custom settings start from there.
    ok("set_screens", args(R"({"logical_screens":[{"id":"S1","look_id":null},{"id":"S2","shows":["slides","media","slides"]},{"id":"S3","lyric_lines":3}]})"));
    ASSERT_TRUE(find("S1"));
    EXPECT_FALSE(find("S1")->lookID);
    // S1 followed Warm until this call, so it takes over that look's two layers and two lyric
    // lines as its own instead of going back to the defaults.
    EXPECT_EQ(find("S1")->layers, (std::vector<LayerKind>{LayerKind::slides, LayerKind::messages}));
    EXPECT_EQ(find("S1")->lyricLines, 2);
    // Repeated layers are dropped and the rest put in the layers' own order, so slides, media,
    // slides is stored as media, slides.
    EXPECT_EQ(find("S2")->layers, (std::vector<LayerKind>{LayerKind::media, LayerKind::slides}));
    EXPECT_EQ(find("S3")->lyricLines, 3);
    EXPECT_EQ(find("S3")->layers, defaultLayers());

    // A screen can follow a look made in the same call.
    ok("set_screens", args(R"({"looks":[{"name":"Bright","id":"00000000-0000-0000-0000-00000000000B"}],"logical_screens":[{"id":"S1","look_id":"00000000-0000-0000-0000-00000000000b"}]})"));
    // The id was written with a capital B in the look and a small b in the screen; both read as
    // the same UUID. The call's looks list also leaves out Warm, which is accepted because S1
    // stopped following it in the call before.
    EXPECT_EQ(find("S1")->lookID, UUID::parse("00000000-0000-0000-0000-00000000000B"));
}

TEST_F(OutputToolsTest, legacyFormInALogicalShowMovesDisplayScreensAndKeepsTheRest)
{
    // The older form replaces only the screens on displays. The NDI screen S3 stays, the empty
    // speaker_display removes the stage screen, and the audience screens follow in the order
    // given: d2, then d1.
    ok("set_screens", args(R"({"screens":[{"display":"d2","lyric_lines":0},{"display":"d1","shows":["slides","media","slides"]}],"speaker_display":""})"));
    const OutputSetup after = outputs();
    ASSERT_EQ(after.screens.size(), 3u);
    EXPECT_EQ(after.screens[0].id, "S3");
    // d2 had no screen, so one is made with the display's id as its own and a name numbered by its
    // place in the list.
    EXPECT_EQ(after.screens[1].id, "d2");
    EXPECT_EQ(after.screens[1].name, "Audience 1");
    EXPECT_EQ(after.screens[2].id, "S1") << "the screen already on d1 is kept, moved to the end";
    // Giving shows for d1 makes S1 leave the look it followed and keep custom layers.
    EXPECT_FALSE(after.screens[2].lookID);
    EXPECT_EQ(after.screens[2].layers, (std::vector<LayerKind>{LayerKind::media, LayerKind::slides}));
    EXPECT_EQ(after.audienceDisplayIDs, (std::vector<std::string>{"d2", "d1"}));
    EXPECT_FALSE(after.confidenceDisplayID);
    EXPECT_EQ(after.screenLayers.at("d1"), (std::vector<LayerKind>{LayerKind::media, LayerKind::slides}));
    // lyric_lines of 0 means no setting, so no entry is stored for d2.
    EXPECT_FALSE(after.screenLyricLines.contains("d2"));
}

TEST_F(OutputToolsTest, theTestWindowStandsInOnlyWithoutAnAudienceDisplay)
{
    // Accepted without an error, but no window screen is made while an audience screen has a
    // display.
    ok("set_screens", args(R"({"test_window":true})"));
    EXPECT_FALSE(find("test-window")) << "S1 is still on a display";
    // The empty screens list takes S1 off its display in the same call, and only then does the
    // test window get a screen, under the fixed id test-window.
    ok("set_screens", args(R"({"screens":[],"test_window":true})"));
    ASSERT_TRUE(find("test-window"));
    EXPECT_EQ(find("test-window")->name, "Audience test window");
    EXPECT_TRUE(outputs().audienceWindowForTesting);
    ok("set_screens", args(R"({"test_window":false})"));
    EXPECT_FALSE(find("test-window"));
}

TEST_F(OutputToolsTest, legacyShowKeepsItsDisplayFields)
{
    OutputSetup legacy;
    host->replaceShow(withOutputs(legacy));
    // Without logical screens the tool fills only the older fields. The unknown display is kept as
    // written, while Side is resolved to its id, d3.
    ok("set_screens", args(R"({"screens":[{"display":"unplugged","lyric_lines":4}],"speaker_display":"Side"})"));
    const OutputSetup after = outputs();
    EXPECT_FALSE(after.usesLogicalScreens);
    EXPECT_TRUE(after.screens.empty());
    EXPECT_EQ(after.audienceDisplayIDs, std::vector<std::string>{"unplugged"});
    EXPECT_EQ(after.confidenceDisplayID, "d3");
    EXPECT_EQ(after.screenLyricLines.at("unplugged"), 4);
}

// MARK: set_network_feeds

TEST_F(OutputToolsTest, feedRefusalsLeaveTheOutputsUnchanged)
{
    // Some rows turn on small differences. Rounded, 30000/1001 is 30, so an fps of 29 disagrees
    // with it. 1/2 is half a frame per second, below the minimum of 1. Feed A takes the saved
    // feed's id while Stream matches that same feed by name, so one id is used twice. S1 does not
    // send to Stream, so the feed cannot set that screen's lyric lines. Screen ids keep their
    // case, so s3 is not S3.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"feeds":[{"name":" "}]})", "Give feed name."},
        {R"({"feeds":[{"name":"Stream"},{"name":"stream"}]})", "Each NDI output needs a different name: stream is repeated."},
        {R"({"feeds":[{"name":"A","id":"F"}]})", "NDI feed id must be a UUID from get_show."},
        {R"({"feeds":[{"name":"A","id":"{F}"},{"name":"Stream"}]})", "An NDI feed id was listed more than once."},
        {R"({"feeds":[{"name":"A","preset":"clean","layers":["media"]}]})", "Give preset or layers for an NDI feed, not both."},
        {R"({"feeds":[{"name":"A","transparent":false,"alpha_mode":"straight"}]})", "transparent and alpha_mode disagree for A."},
        {R"({"feeds":[{"name":"A","transparent":true,"alpha_mode":"off"}]})", "transparent and alpha_mode disagree for A."},
        {R"({"feeds":[{"name":"A","frame_rate":{"numerator":1,"denominator":2}}]})", "The frame_rate ratio for A must be from 1–120 frames per second."},
        {R"({"feeds":[{"name":"A","fps":29,"frame_rate":{"numerator":30000,"denominator":1001}}]})", "fps and frame_rate disagree for A."},
        {R"({"feeds":[{"name":"A","source":{"screen":""}}]})", "Give source screen id."},
        {R"({"feeds":[{"name":"A","source":"stage","preset":"clean"}]})",
         "NDI feed A uses the stage picture; its preset, layers, and lyric_lines do not apply."},
        {R"({"feeds":[{"name":"Stream","source":{"screen":"S1"},"lyric_lines":2}]})",
         "NDI feed Stream mirrors a screen. Edit that screen's look, or choose source audience before setting feed layers or lyric_lines."},
        {R"({"feeds":[{"name":"A","width":1921}]})",
         "NDI feed A needs layers, an even width from 16–8192, a height from 16–8192, and a frame rate from 1–120."},
        {R"({"feeds":[{"name":"Stream","source":{"screen":"s3"}}]})", "NDI feed Stream refers to a missing source screen: s3."},
    };
    for (const auto& [arguments, sentence] : cases) {
        expectRefused("set_network_feeds", arguments, sentence);
    }
}

TEST_F(OutputToolsTest, aNewFeedGetsDefaultsAStreamScreenAndMirrorsIt)
{
    // The first name finds the saved feed, ignoring case, and the second is new once trimmed.
    JSONValue result = ok("set_network_feeds", args(R"({"feeds":[{"name":"stream"},{"name":" Lobby TV "}]})"));
    const OutputSetup after = outputs();
    ASSERT_EQ(after.feeds.size(), 2u);
    EXPECT_EQ(after.feeds[0].id, feedID) << "matched by name, ignoring case";
    EXPECT_EQ(after.feeds[0].name, "stream");
    // Refers into after, the local copy, so it stays valid through the find call below.
    const NetworkFeed& lobby = after.feeds[1];
    EXPECT_EQ(lobby.name, "Lobby TV");
    EXPECT_EQ(lobby.layers, defaultLayers());
    EXPECT_EQ(lobby.alphaMode, NDIAlphaMode::off);
    EXPECT_EQ(std::pair(lobby.width, lobby.height), std::pair(std::int64_t(1920), std::int64_t(1080)));
    EXPECT_EQ(lobby.frameRate, VideoFrameRate(30, 1));
    // The screen made for a new feed uses the feed's id as its own. The two point at each other:
    // the screen sends to the feed, and the feed's source is the screen.
    const LogicalScreen* made = find(lobby.id.string());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "Lobby TV");
    EXPECT_EQ(made->role, ScreenRole::stream);
    EXPECT_EQ(made->destination, ScreenDestination::ndi(lobby.id));
    EXPECT_EQ(lobby.source, NetworkFeedSource::screen(lobby.id.string()));
    EXPECT_EQ(result.member("feeds")->arrayValue()->size(), 2u);
}

TEST_F(OutputToolsTest, removingAFeedLeavesAPlaceholderThatReAddingReconnects)
{
    // The list replaces the feeds, so an empty one removes Stream. S3 is kept but loses its
    // connection, because a screen sending to a missing feed would fail the setup check.
    ok("set_network_feeds", args(R"({"feeds":[]})"));
    ASSERT_TRUE(find("S3"));
    EXPECT_EQ(find("S3")->destination, ScreenDestination::placeholder());
    EXPECT_TRUE(outputs().feeds.empty());

    // Replaces S3 with a placeholder whose screen id is the removed feed's id, the same id the
    // tool gives to screens it makes for feeds.
    ok("set_screens", args(R"({"logical_screens":[{"id":"S1"},{"id":"S2"},{"id":"{F}","name":"Old web"}]})"));
    ok("set_network_feeds", args(R"({"feeds":[{"name":"Back","id":"{F}"}]})"));
    const OutputSetup after = outputs();
    // The returning feed reconnects to the screen bearing its id. Had it been treated as new,
    // there would be four screens.
    EXPECT_EQ(after.screens.size(), 3u) << "no second screen for the feed";
    EXPECT_EQ(find(feedID.string())->destination, ScreenDestination::ndi(feedID));
    EXPECT_EQ(after.feeds[0].source, NetworkFeedSource::screen(feedID.string()));
}

// set prepares the feed before the call, and expect applies to a copy of that feed the one change
// the call should make. An empty function means no preparation, or no change.
struct FeedCase {
    std::string element;
    std::function<void(NetworkFeed&)> set; // what it does to the starting feed
    std::function<void(NetworkFeed&)> expect;
};

TEST_F(OutputToolsTest, feedSettingsChangeOnlyWhatIsGiven)
{
    // transparent on its own turns an opaque feed to straight alpha but leaves a premultiplied one
    // alone. Turning sound off clears the setting instead of storing false. When fps comes with a
    // ratio it is only compared with the rounded ratio, and the ratio is stored: 30000/1001 rounds
    // to 30, and 25/2 = 12.5 rounds up to 13.
    const std::vector<FeedCase> cases{
        {R"("transparent":true)", [](NetworkFeed&) {}, [](NetworkFeed& f) { f.alphaMode = NDIAlphaMode::straight; }},
        {R"("transparent":true)", [](NetworkFeed& f) { f.alphaMode = NDIAlphaMode::premultiplied; }, [](NetworkFeed&) {}},
        {R"("transparent":true,"alpha_mode":"premultiplied")", [](NetworkFeed&) {}, [](NetworkFeed& f) { f.alphaMode = NDIAlphaMode::premultiplied; }},
        {R"("transparent":false)", [](NetworkFeed& f) { f.alphaMode = NDIAlphaMode::straight; }, [](NetworkFeed& f) { f.alphaMode = NDIAlphaMode::off; }},
        {R"("sound":false)", [](NetworkFeed& f) { f.sendsSound = true; }, [](NetworkFeed& f) { f.sendsSound.reset(); }},
        {R"("sound":true)", [](NetworkFeed&) {}, [](NetworkFeed& f) { f.sendsSound = true; }},
        {R"("fps":30,"frame_rate":{"numerator":30000,"denominator":1001})", [](NetworkFeed&) {}, [](NetworkFeed& f) { f.frameRate = {30000, 1001}; }},
        {R"("fps":13,"frame_rate":{"numerator":25,"denominator":2})", [](NetworkFeed&) {}, [](NetworkFeed& f) { f.frameRate = {25, 2}; }},
        {R"("fps":50)", [](NetworkFeed&) {}, [](NetworkFeed& f) { f.frameRate = {50, 1}; }},
        {R"("width":1280,"height":721)", [](NetworkFeed&) {}, [](NetworkFeed& f) { f.width = 1280; f.height = 721; }},
        {R"("preset":"clean","lyric_lines":3)", [](NetworkFeed&) {}, [](NetworkFeed& f) {
             f.layers = {LayerKind::background, LayerKind::media, LayerKind::slides, LayerKind::holding};
             f.lyricLines = 3;
         }},
        {R"("lyric_lines":null)", [](NetworkFeed& f) { f.lyricLines = 4; }, [](NetworkFeed& f) { f.lyricLines.reset(); }},
        {R"("source":"stage")", [](NetworkFeed&) {}, [](NetworkFeed& f) { f.source = NetworkFeedSource::stage(); }},
    };
    // Uses a show without logical screens, so picture settings such as preset and lyric_lines
    // belong to the feed itself and not to a screen it mirrors.
    OutputSetup legacy;
    legacy.audienceWindowForTesting = false;
    legacy.confidenceDisplayID = "d3";
    for (const FeedCase& c : cases) {
        NetworkFeed start = feed("Out");
        // A value other than unset, so a case that does not mention lyric lines shows whether the
        // call dropped them.
        start.lyricLines = 2;
        c.set(start);
        legacy.feeds = {start};
        // Puts the starting feed into a fresh setup for each case, so the cases do not build on
        // one another.
        host->replaceShow(withOutputs(legacy));
        // The element is spliced in after the name and its comma, so it must hold at least one
        // member. The feed is found by name, since no id is sent.
        ok("set_network_feeds", args(R"({"feeds":[{"name":"Out",)" + c.element + "}]}"));
        NetworkFeed expected = start;
        c.expect(expected);
        ASSERT_EQ(outputs().feeds.size(), 1u);
        // Compares the whole feed, id included, so a field changed by accident fails the case as
        // surely as a wrong value.
        EXPECT_EQ(outputs().feeds[0], expected) << c.element;
    }
}

TEST_F(OutputToolsTest, aFeedMirroringItsOwnScreenWritesItsPictureSettingsThere)
{
    // Makes S3 follow Warm first, so the next call has a look to leave.
    ok("set_screens", args(R"({"logical_screens":[{"id":"S1"},{"id":"S2"},{"id":"S3","look_id":"{L}"}]})"));
    // Picture settings are accepted here because S3 is the screen that sends to this feed. They
    // are written to the screen, which then stops following Warm, and to the feed as well, so both
    // describe the same picture.
    ok("set_network_feeds", args(R"({"feeds":[{"name":"Stream","id":"{F}","source":{"screen":"S3"},"preset":"overlay"}]})"));
    const std::vector<LayerKind> overlay{LayerKind::graphics, LayerKind::messages};
    ASSERT_TRUE(find("S3"));
    EXPECT_FALSE(find("S3")->lookID);
    EXPECT_EQ(find("S3")->layers, overlay);
    // Only the preset was given, so the layers change while the two lyric lines carry over from
    // Warm.
    EXPECT_EQ(find("S3")->lyricLines, 2) << "kept from the look it left";
    EXPECT_EQ(outputs().feeds[0].layers, overlay);
    EXPECT_EQ(outputs().feeds[0].lyricLines, 2);
}

} // namespace
} // namespace QRVNLiveAgentTests
