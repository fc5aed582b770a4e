// The wording and the edits of output routing as tables, without widgets.

#include "QRVNLive/Outputs/OutputRouting.hpp"

#include <gtest/gtest.h>

using namespace QRVNLive;
using QRVNLiveModel::LayerSet;
using QRVNLiveModel::NDISenderStatus;
using QRVNLiveModel::NetworkFeedSource;
using QRVNLiveModel::OutputHealth;
using QRVNLiveModel::OutputLook;
using QRVNSupport::UUID;

namespace {

// The result of parse is dereferenced without a check, so these literals have to stay well-formed
// UUIDs. The two differ only in the last digit, which is enough for the lookups by id to tell the
// feeds apart.
const UUID feedA = *UUID::parse("AAAAAAAA-0000-4000-8000-000000000001");
const UUID feedB = *UUID::parse("AAAAAAAA-0000-4000-8000-000000000002");

// Without further arguments this gives an audience screen that sends nowhere, with the default
// layers and both trailing optionals empty. Tests that need lyric lines or other layers set them
// on the returned value.
LogicalScreen screen(std::string id, std::string name, ScreenDestination destination = ScreenDestination::placeholder(),
                     ScreenRole role = ScreenRole::audience) {
    return LogicalScreen(std::move(id), std::move(name), role, std::move(destination), QRVNLiveModel::defaultLayers(),
                         std::nullopt, std::nullopt);
}

// The values 1920, 1080 and 30 are relied on further down: the custom format test expects the
// width and height back for fields that were not typed in, and the size face reads "1920 × 1080".
NetworkFeed feed(UUID id, std::string name, NetworkFeedSource source = NetworkFeedSource::audience()) {
    // The layers are bound to one name so that begin and end come from the same container. Two
    // separate calls could give iterators of two different objects if the function returned by
    // value.
    const auto& all = QRVNLiveModel::defaultLayers();
    return NetworkFeed(id, std::move(name), LayerSet(all.begin(), all.end()), false, 30, 1920, 1080, std::nullopt,
                       std::move(source));
}

// Setting usesLogicalScreens marks the list as the stored one, also when it is empty. A default
// OutputSetup leaves the flag false and has its screen derived instead, which the legacy test
// below depends on.
OutputSetup logical(std::vector<LogicalScreen> screens, std::vector<NetworkFeed> feeds = {}) {
    OutputSetup outputs;
    outputs.usesLogicalScreens = true;
    outputs.screens = std::move(screens);
    outputs.feeds = std::move(feeds);
    return outputs;
}

// The order of the setup is kept, so a comparison with this list checks where a screen was
// inserted as well as what it is called.
std::vector<std::string> names(const OutputSetup& outputs) {
    std::vector<std::string> list;
    for (const auto& s : outputs.screens) {
        list.push_back(s.name);
    }
    return list;
}

// The last field is what adds " · main screen" to the entry of this display in the destination
// list; the side display has it false and is listed by its bare name.
const DisplayInfo mainDisplay{"D1", "Studio Panel", 1920, 1080, true};
const DisplayInfo sideDisplay{"D2", "Projector", 1280, 720, false};

} // namespace

TEST(OutputRoutingPresentation, RolesNamesAndConnectionsReadAsOneLine) {
    EXPECT_EQ(OutputRoutingPresentation::roleName(ScreenRole::audience), "Audience");
    EXPECT_EQ(OutputRoutingPresentation::roleName(ScreenRole::stage), "Stage Display");
    EXPECT_EQ(OutputRoutingPresentation::roleName(ScreenRole::stream), "Stream");
    EXPECT_EQ(OutputRoutingPresentation::roleName(ScreenRole::lobby), "Lobby");

    // Two screens share the id S1 on purpose: a lookup by id has to stop at the first, so the
    // answer is "Front" and not "Twin". An id that is not in the setup gets the fixed fallback
    // text instead of an empty name.
    const auto outputs = logical({screen("S1", "Front"), screen("S1", "Twin"), screen("S2", "Back")}, {feed(feedA, "Main")});
    EXPECT_EQ(OutputRoutingPresentation::name("S1", outputs), "Front");
    EXPECT_EQ(OutputRoutingPresentation::name("S9", outputs), "Saved output · unavailable");
    EXPECT_EQ(OutputRoutingPresentation::name("S1", logical({})), "Saved output · unavailable");

    struct Case {
        ScreenDestination destination;
        std::vector<DisplayInfo> displays;
        std::string text;
    };
    // The second row lists a display whose own id is test-window, and the fixed text still wins
    // over its name "Odd". The other rows pair a destination that can be found with one that
    // cannot: D2 against D3 in the displays, feedA against feedB in the feeds.
    for (const Case& c : {
             Case{ScreenDestination::display("test-window"), {}, "Local test window"},
             Case{ScreenDestination::display("test-window"), {{"test-window", "Odd", 1, 1, false}}, "Local test window"},
             Case{ScreenDestination::display("D2"), {mainDisplay, sideDisplay}, "Display · Projector"},
             Case{ScreenDestination::display("D3"), {mainDisplay, sideDisplay}, "Saved display · unavailable"},
             Case{ScreenDestination::ndi(feedA), {}, "NDI® · Main"},
             Case{ScreenDestination::ndi(feedB), {}, "Saved NDI® output · unavailable"},
             Case{ScreenDestination::placeholder(), {}, "Placeholder · not sending"},
         }) {
        // The screen is built anew per row and is not the one stored in outputs. The setup only
        // serves to look up the name of the feed, and the displays come from the row.
        EXPECT_EQ(OutputRoutingPresentation::connection(screen("S1", "Front", c.destination), outputs, c.displays), c.text);
    }
}

TEST(OutputRoutingActions, AddedScreensTakeTheFirstFreeNameOfTheirRole) {
    auto outputs = logical({});
    for (const auto* id : {"N1", "N2", "N3"}) {
        // The action hands back a whole setup, so the result has to be passed in again. Otherwise
        // the names could not clash and the three screens would not add up.
        outputs = OutputRoutingActions::addedScreen(outputs, ScreenRole::audience, id);
    }
    // The bare role name comes first and the numbering starts at 2, so there is no "Audience 1".
    EXPECT_EQ(names(outputs), (std::vector<std::string>{"Audience", "Audience 2", "Audience 3"}));
    for (const auto& s : outputs.screens) {
        EXPECT_EQ(s.destination, ScreenDestination::placeholder());
        EXPECT_EQ(s.layers, QRVNLiveModel::defaultLayers());
        // These check that the optionals are absent. A stored zero would fail here, since an
        // engaged optional counts as true whatever it holds.
        EXPECT_FALSE(s.lyricLines);
        EXPECT_FALSE(s.lookID);
    }
    EXPECT_EQ(outputs.screens[1].id, "N2");

    // The name is searched for, not counted: with only "Audience 2" present the bare "Audience" is
    // still free and is taken. The new screen goes to the end of the list, even though its name
    // would sort first.
    EXPECT_EQ(names(OutputRoutingActions::addedScreen(logical({screen("A", "Audience 2")}), ScreenRole::audience, "N")),
              (std::vector<std::string>{"Audience 2", "Audience"}));
    EXPECT_EQ(names(OutputRoutingActions::addedScreen(logical({screen("A", "Audience"), screen("B", "Audience 2")}),
                                                      ScreenRole::audience, "N")),
              (std::vector<std::string>{"Audience", "Audience 2", "Audience 3"}));
    // Names are exact text: another case is no clash.
    EXPECT_EQ(OutputRoutingActions::addedScreen(logical({screen("A", "stage display")}), ScreenRole::stage, "N").screens[1].name,
              "Stage Display");
}

TEST(OutputRoutingActions, LegacySetupsAreStoredAsScreensBeforeAnyChange) {
    OutputSetup legacy; // the audience test window, derived
    // The rest of the test only means something if a default setup is still a legacy one, so a
    // changed default stops it here.
    ASSERT_FALSE(legacy.usesLogicalScreens);
    const auto derived = legacy.effectiveScreens();
    ASSERT_EQ(derived.size(), 1u);

    // The three actions start from the same legacy value and not from each other's result. The
    // expected sizes therefore count from one derived screen: two after adding, one after
    // renaming, none after removing.
    const auto added = OutputRoutingActions::addedScreen(legacy, ScreenRole::lobby, "N");
    EXPECT_TRUE(added.usesLogicalScreens);
    ASSERT_EQ(added.screens.size(), 2u);
    EXPECT_EQ(added.screens[0], derived[0]);
    EXPECT_EQ(added.screens[1].name, "Lobby");

    // The edited screen comes from effectiveScreens and was not stored before. The edit has to
    // store it first and then change it, which leaves one screen and not a derived one beside a
    // renamed one.
    const auto renamed = OutputRoutingActions::editedScreen(legacy, derived[0], [](LogicalScreen& s) { s.name = "Hall"; });
    EXPECT_TRUE(renamed.usesLogicalScreens);
    ASSERT_EQ(renamed.screens.size(), 1u);
    EXPECT_EQ(renamed.screens[0].name, "Hall");
    EXPECT_EQ(renamed.screens[0].destination, derived[0].destination);

    const auto removed = OutputRoutingActions::removedScreen(legacy, derived[0].id);
    // The flag matters most here, where the list ends up empty. A setup without it derives a
    // screen, as the legacy value did above, so the removed one could come back.
    EXPECT_TRUE(removed.usesLogicalScreens);
    EXPECT_TRUE(removed.screens.empty());
}

TEST(OutputRoutingActions, EditingChangesTheStoredScreenOrAddsItBack) {
    auto stored = screen("S1", "Front", ScreenDestination::display("D1"));
    stored.lyricLines = 3;
    const auto outputs = logical({stored, screen("S2", "Back")});
    // The caller's copy is stale: only what the change touches comes from the edit.
    auto stale = screen("S1", "Old name");
    // The change runs on the stored screen found by the id S1, and the passed copy only tells
    // which one is meant. Writing the whole copy back would reset the name to "Old name", drop the
    // 3 lyric lines and lose the display D1.
    const auto edited = OutputRoutingActions::editedScreen(outputs, stale, [](LogicalScreen& s) { s.role = ScreenRole::stream; });
    EXPECT_EQ(edited.screens[0].name, "Front");
    EXPECT_EQ(edited.screens[0].lyricLines, 3);
    EXPECT_EQ(edited.screens[0].role, ScreenRole::stream);
    EXPECT_EQ(edited.screens[0].destination, ScreenDestination::display("D1"));

    // S1 is not in this setup, so there is no stored screen to edit. The passed copy is then
    // appended with the change applied, and that is why "Old name" survives here while it was
    // ignored above.
    const auto readded = OutputRoutingActions::editedScreen(logical({screen("S2", "Back")}), stale,
                                                           [](LogicalScreen& s) { s.destination = ScreenDestination::display("D2"); });
    ASSERT_EQ(readded.screens.size(), 2u);
    EXPECT_EQ(readded.screens[1].name, "Old name");
    EXPECT_EQ(readded.screens[1].destination, ScreenDestination::display("D2"));
}

TEST(OutputRoutingActions, NewFeedsShowTheirScreenAndTakeTheScreenAlong) {
    const auto audience = screen("S1", "Audience", ScreenDestination::display("D1"));
    // One call does two things: it appends a feed whose source is the screen, and it moves the
    // screen from display D1 to that feed.
    auto outputs = OutputRoutingActions::createdFeed(logical({audience}), audience, feedA);
    ASSERT_EQ(outputs.feeds.size(), 1u);
    // This refers into outputs.feeds and must not be read once outputs is assigned again below,
    // since the assignment may replace the storage it points into.
    const auto& made = outputs.feeds[0];
    EXPECT_EQ(made.name, "Quorvane Audience");
    EXPECT_EQ(made.source, NetworkFeedSource::screen("S1"));
    EXPECT_EQ(made.alphaMode, QRVNLiveModel::NDIAlphaMode::off);
    EXPECT_EQ(made.frameRate, QRVNLiveModel::VideoFrameRate(30, 1));
    EXPECT_EQ(made.width, 1920);
    EXPECT_EQ(made.height, 1080);
    EXPECT_FALSE(made.lyricLines);
    EXPECT_FALSE(made.sendsSound);
    EXPECT_EQ(made.layers, QRVNLiveModel::defaultLayers());
    EXPECT_EQ(outputs.screens[0].destination, ScreenDestination::ndi(feedA));

    // The passed copy still says display D1 although the stored screen already sends to feedA.
    // Only its id counts, and the stored screen moves on to feedB. The name made from the screen
    // is taken by the first feed, so the second gets the number 2.
    outputs = OutputRoutingActions::createdFeed(outputs, audience, feedB);
    EXPECT_EQ(outputs.feeds[1].name, "Quorvane Audience 2");
    EXPECT_EQ(outputs.screens[0].destination, ScreenDestination::ndi(feedB));
    EXPECT_EQ(outputs.feeds[0].source, NetworkFeedSource::screen("S1")) << "the older feed keeps its source";
}

TEST(DestinationLogic, OccupationNamesTheFirstOtherUser) {
    // Display D1 has two users, S1 and S2, two screens are placeholders, feedA is used by S5 and
    // feedB is free. The cases below read from this one setup, so a change to a screen here shifts
    // several expected texts.
    const auto outputs = logical({screen("S1", "Front", ScreenDestination::display("D1")),
                                  screen("S2", "Back", ScreenDestination::display("D1")), screen("S3", "Wait"),
                                  screen("S4", "Also waiting"), screen("S5", "Net", ScreenDestination::ndi(feedA))},
                                 {feed(feedA, "Main"), feed(feedB, "Spare")});
    const auto front = outputs.screens[0];
    const auto wait = outputs.screens[2];
    EXPECT_FALSE(DestinationLogic::occupied(outputs, front, ScreenDestination::display("D2")));
    // The asking screen is left out of the search. S1 therefore hears about Back, the other user
    // of D1, while S3, which does not use D1, hears about Front because it comes first in the
    // list.
    EXPECT_EQ(DestinationLogic::occupiedSuffix(outputs, front, ScreenDestination::display("D1")), " · used by Back");
    EXPECT_EQ(DestinationLogic::occupiedSuffix(outputs, wait, ScreenDestination::display("D1")), " · used by Front");

    using Kind = DestinationLogic::Entry::Kind;
    // The last argument tells whether the NDI runtime is available. With true the list ends in the
    // entry that creates a feed; with false, as further down, it ends in a disabled note.
    const auto list = DestinationLogic::entries(outputs, wait, {mainDisplay, sideDisplay}, true);
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& entry : list) {
        // Dividers are left out so that the expected table holds only rows with something to read.
        // Headings stay in and show up as disabled entries.
        if (entry.kind != Kind::divider) {
            seen.emplace_back(entry.text, entry.enabled);
        }
    }
    // A false means either a heading or a destination used by another screen. The placeholder
    // stays enabled although S4 has it too, and Projector and Spare are free because no screen
    // uses D2 or feedB.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"Placeholder — prepare without sending", true},
                        {"Local test window", true},
                        {"Connected displays", false},
                        {"Studio Panel · main screen · used by Front", false},
                        {"Projector", true},
                        {"NDI® outputs", false},
                        {"Main · used by Net", false},
                        {"Spare", true},
                        {"Create NDI® output for this screen", true},
                    }));
    // A screen's own destination is never occupied, and the placeholder takes any number.
    const auto own = DestinationLogic::entries(outputs, outputs.screens[4], {}, false);
    // S5 itself sends to feedA, so the entry reads plain "Main". With the suffix " · used by Net",
    // as S3 saw it, the exact comparison would count 0.
    EXPECT_EQ(std::count_if(own.begin(), own.end(), [](const auto& e) { return e.text == "Main"; }), 1);
    EXPECT_TRUE(own.front().enabled);
    // Unlike the table above, this index counts dividers too. A divider or heading added before
    // the displays moves the expected row.
    EXPECT_EQ(own[4].text, "No displays available");
    EXPECT_EQ(own.back().text, "NDI runtime unavailable · configuration can be saved");
    EXPECT_FALSE(own.back().enabled);
}

TEST(DestinationLogic, TestWindowAndNoFeedsRead) {
    const auto outputs = logical({screen("S1", "Front", ScreenDestination::display("test-window")), screen("S2", "Back")});
    const auto list = DestinationLogic::entries(outputs, outputs.screens[1], {sideDisplay}, true);
    // The test window is shared like a display: once Front has it, the entry names Front and
    // cannot be chosen by another screen.
    EXPECT_EQ(list[1].text, "Local test window · used by Front");
    EXPECT_FALSE(list[1].enabled);
    // Without feeds the create entry follows the NDI heading directly, with no row in between that
    // says there are none. The second to last entry is therefore the heading itself.
    EXPECT_EQ(list.back().kind, DestinationLogic::Entry::Kind::createFeed);
    EXPECT_EQ(list[list.size() - 2].text, "NDI® outputs");
}

TEST(DestinationLogic, ChoosingAFeedPointsItAtTheScreenAndLeavingKeepsTheSource) {
    const auto outputs = logical({screen("S1", "Front", ScreenDestination::display("D1"))}, {feed(feedA, "Main")});
    // Assigning writes both ends of the link: the feed's source changes from the audience
    // composition to S1, and the screen's destination changes from D1 to the feed.
    auto routed = OutputRoutingActions::assignedFeed(outputs, outputs.screens[0], feedA);
    EXPECT_EQ(routed.feeds[0].source, NetworkFeedSource::screen("S1"));
    EXPECT_EQ(routed.screens[0].destination, ScreenDestination::ndi(feedA));
    routed = OutputRoutingActions::editedScreen(routed, routed.screens[0],
                                                [](LogicalScreen& s) { s.destination = ScreenDestination::display("D2"); });
    // Moving the screen to a display edits the screen only. The feed goes on showing S1 even
    // though S1 no longer sends to it.
    EXPECT_EQ(routed.feeds[0].source, NetworkFeedSource::screen("S1"));

    // The Assign menu's new stage screen is added by its first choice.
    const auto stage = screen("NEW", "Stage Display", ScreenDestination::placeholder(), ScreenRole::stage);
    // This starts from the untouched outputs, not from routed, and the stage screen's id is not
    // stored there. Assigning appends it with its role and its new destination in one step.
    const auto assigned = OutputRoutingActions::assignedFeed(outputs, stage, feedA);
    ASSERT_EQ(assigned.screens.size(), 2u);
    EXPECT_EQ(assigned.screens[1].role, ScreenRole::stage);
    EXPECT_EQ(assigned.screens[1].destination, ScreenDestination::ndi(feedA));
}

TEST(ScreenSettingsLogic, NamesAreRefusedWhenBlankOrTakenByAnotherScreen) {
    // The bytes C3 A9 are the single character é in UTF-8. The table below types the same name in
    // another spelling.
    const auto outputs = logical({screen("S1", "Audience"), screen("S2", "Stage"), screen("S3", "Caf\xC3\xA9")});
    struct Case {
        std::string name;
        std::string id;
        std::optional<std::string> refusal;
    };
    const std::string taken = "Choose a name different from your other screens.";
    // "Cafe" followed by CC 81 is e with a combining accent, which counts as the same name as the
    // stored é. Case and spaces do count: "audience" and "Audience " with its trailing space are
    // both accepted beside "Audience". "Stage" passes because S2 is compared with the other
    // screens only.
    for (const Case& c : {Case{"", "S2", "Give this screen a name."}, Case{"Audience", "S2", taken},
                          Case{"audience", "S2", std::nullopt}, Case{"Stage", "S2", std::nullopt},
                          Case{"Cafe\xCC\x81", "S1", taken}, Case{"Audience ", "S2", std::nullopt}}) {
        EXPECT_EQ(ScreenSettingsLogic::nameRefusal(c.name, c.id, outputs), c.refusal) << c.name;
    }
}

TEST(ScreenSettingsLogic, SourceNotesSayWhatAFeedShows) {
    struct Case {
        NetworkFeedSource source;
        std::optional<std::string> note;
    };
    // A note appears when the feed shows something other than the screen's own look. S1 is the
    // screen asked about, so its row gives none. For the id GONE the sentence is built around the
    // same fallback text that the name lookup gives.
    for (const Case& c : {
             Case{NetworkFeedSource::audience(), "This NDI output uses the audience composition. Choose this screen's look "
                                                 "below to use its role and look settings."},
             Case{NetworkFeedSource::stage(),
                  "This NDI output uses Stage Display. Choose this screen's look below to use its role and look settings."},
             Case{NetworkFeedSource::screen("S1"), std::nullopt},
             Case{NetworkFeedSource::screen("S2"),
                  "This NDI output uses the look of Back. This screen's own look is saved for when you choose it again."},
             Case{NetworkFeedSource::screen("GONE"), "This NDI output uses the look of Saved output · unavailable. This "
                                                     "screen's own look is saved for when you choose it again."},
         }) {
        // The setup differs between rows only in the source of feedA. S1 has to send to that feed,
        // as the note is found through the screen's destination.
        const auto outputs = logical({screen("S1", "Front", ScreenDestination::ndi(feedA)), screen("S2", "Back")},
                                     {feed(feedA, "Main", c.source)});
        EXPECT_EQ(ScreenSettingsLogic::sourceNote(outputs.screens[0], outputs), c.note);
    }
    // A deleted feed gives no note.
    const auto gone = logical({screen("S1", "Front", ScreenDestination::ndi(feedB))});
    EXPECT_FALSE(ScreenSettingsLogic::sourceNote(gone.screens[0], gone));
}

TEST(LookLogic, SavedLooksTakeUniqueNamesAndTheResolvedLook) {
    auto front = screen("S1", "Front");
    front.layers = {QRVNLiveModel::LayerKind::slides};
    front.lyricLines = 12; // as stored by an older file
    auto outputs = logical({front});
    outputs.screens[0].lyricLines = 12;
    // Names are compared with their case: "main 3" does not block "Main 3", so the third row still
    // gets number 3. In the fourth row the exact "Main 3" is taken as well and the number goes to
    // 4.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "Main"}, {{"Main"}, "Main 2"}, {{"Main", "Main 2", "main 3"}, "Main 3"}, {{"Main", "Main 2", "main 3", "Main 3"}, "Main 4"}};
    for (const auto& [existing, expected] : cases) {
        // A copy per row keeps the looks of one row from taking names in the next.
        auto withLooks = outputs;
        for (const auto& name : existing) {
            withLooks.looks.emplace_back(UUID::random(), name, QRVNLiveModel::defaultLayers(), std::nullopt);
        }
        const auto lookID = UUID::random();
        // The typed name has spaces and a line break around it. They are trimmed before the clash
        // is looked for, or "  Main \n" would not meet the existing "Main".
        const auto saved = LookLogic::savedLook(withLooks, withLooks.screens[0], "  Main \n", lookID);
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->looks.size(), existing.size() + 1);
        EXPECT_EQ(saved->looks.back().name, expected);
        EXPECT_EQ(saved->looks.back().id, lookID);
        // The screen stores 12 lines and the saved look holds 8: the look takes the resolved
        // value, not the raw one.
        EXPECT_EQ(saved->looks.back().lyricLines, 8);
        EXPECT_EQ(saved->looks.back().layers, front.layers);
        // Saving also selects: the screen now points at the new look through the id that was
        // passed in.
        EXPECT_EQ(saved->screens[0].lookID, lookID);
    }
    // Nothing is left of this name after trimming, so no setup comes back at all, rather than one
    // with an unnamed look.
    EXPECT_FALSE(LookLogic::savedLook(outputs, outputs.screens[0], " \n ", UUID::random()));
}

TEST(LookLogic, LayersAreStoredInStackingOrderAndNeverEmpty) {
    using enum QRVNLiveModel::LayerKind;
    EXPECT_EQ(LookLogic::ordered({messages, background, slides}), (std::vector{background, slides, messages}));
    // Turning off the only layer gives no result instead of an empty set, so a caller has to
    // handle the missing value and leave the layers as they were.
    EXPECT_EQ(LookLogic::toggled({slides}, slides, false), std::nullopt);
    // Media is switched on last but is listed before slides, because the stacking order decides
    // and not the order of the clicks.
    EXPECT_EQ(LookLogic::toggled({slides}, media, true), (LayerSet{media, slides}));
    EXPECT_EQ(LookLogic::toggled({slides, media}, media, false), (LayerSet{slides}));

    struct Case {
        LayerSet layers;
        std::string face;
    };
    // The third row passes messages before media and reads them back in stacking order. The first
    // two rows are sets with a wording of their own instead of a list of layers, and an empty set
    // gives an empty text.
    for (const Case& c : {Case{{background, media, slides, graphics, holding, messages}, "Everything"},
                          Case{{background, media, slides, holding}, "Everything but lower thirds"},
                          Case{{messages, media}, "Video and pictures, Messages to the audience"},
                          Case{{slides}, "Slides"}, Case{{}, ""}}) {
        EXPECT_EQ(LookLogic::layerSummary(c.layers), c.face);
    }
    // No value means the whole slide, which is different from 0. Only 1 takes the singular, so 0
    // reads "0 lines".
    EXPECT_EQ(LookLogic::lyricLabel(std::nullopt), "Whole slides");
    EXPECT_EQ(LookLogic::lyricLabel(1), "1 line at a time");
    EXPECT_EQ(LookLogic::lyricLabel(0), "0 lines at a time");
    EXPECT_EQ(LookLogic::lyricLabel(6), "6 lines at a time");
}

TEST(FeedLogic, NamesAreRefusedWhenBlankOrTakenByAnotherFeed) {
    const auto outputs = logical({}, {feed(feedA, "Main"), feed(feedB, "Caf\xC3\xA9")});
    struct Case {
        std::string trimmed;
        UUID id;
        std::optional<std::string> refusal;
    };
    const std::string taken = "Choose a name different from your other NDI outputs.";
    // "Main" is refused for feedB but accepted for feedA, which already has it. As with screens,
    // case makes a difference and the two spellings of é do not.
    for (const Case& c : {Case{"", feedB, "Give this output a name."}, Case{"Main", feedB, taken},
                          Case{"main", feedB, std::nullopt}, Case{"Main", feedA, std::nullopt},
                          Case{"Cafe\xCC\x81", feedA, taken}}) {
        EXPECT_EQ(FeedLogic::nameRefusal(c.trimmed, c.id, &outputs), c.refusal) << c.trimmed;
    }
    // Without a setup there are no other feeds to clash with, so the name passes.
    EXPECT_EQ(FeedLogic::nameRefusal("Main", feedB, nullptr), std::nullopt);
}

TEST(FeedLogic, CustomTextsAreWholeNumbersOrNothing) {
    const auto base = feed(feedA, "Main");
    struct Case {
        std::string width;
        std::optional<std::int64_t> read;
    };
    // The whole text has to be one number: a comma, a decimal point or a space on either side
    // gives nothing. A sign is read, and -16 passes here since reading does not check the range.
    // The last two rows stand on either side of the largest 64-bit signed value,
    // 9223372036854775807; one more no longer fits and gives nothing.
    for (const Case& c : {Case{"+1920", 1920}, Case{"-16", -16}, Case{"1,920", std::nullopt}, Case{" 1920", std::nullopt},
                          Case{"1920 ", std::nullopt}, Case{"1920.0", std::nullopt}, Case{"", std::nullopt},
                          Case{"9223372036854775807", 9223372036854775807}, Case{"9223372036854775808", std::nullopt}}) {
        // The result is empty when a typed text cannot be read, and otherwise holds width, height,
        // rate numerator and rate denominator in that order. Index 0 is therefore the width.
        const auto values = FeedLogic::customFormat({{"Width", c.width}}, base);
        EXPECT_EQ(values ? std::optional((*values)[0]) : std::nullopt, c.read) << c.width;
    }
    // Untouched fields keep the feed's values.
    const auto rate = FeedLogic::customFormat({{"Rate numerator", "30000"}, {"Rate denominator", "1001"}}, base);
    EXPECT_EQ(rate, (std::array<std::int64_t, 4>{1920, 1080, 30000, 1001}));
}

TEST(FeedLogic, FormatsAreCheckedEvenWidthFirst) {
    const auto outputs = logical({}, {feed(feedA, "Main"), feed(feedB, "Spare")});
    struct Case {
        std::int64_t width, height, numerator, denominator;
        std::string error; // empty: sent
    };
    const std::string range(FeedLogic::badFormat);
    // 1921 × 9000 breaks two rules and reports the width, so evenness is checked before the range.
    // 8192 is the largest accepted side and 8194 is too much. For rates, 1/1 and 120/1 pass while
    // 1/2 and 121/1 fail. 120001/1001 is about 119.88, which is below 120 and still refused, so
    // the quotient alone does not decide.
    for (const Case& c : {Case{1921, 9000, 30, 1, "Use an even width."}, Case{8194, 1080, 30, 1, range},
                          Case{16, 16, 30, 1, ""}, Case{8192, 8192, 30, 1, ""}, Case{1920, 8194, 30, 1, range},
                          Case{1920, 1080, 30000, 1001, ""}, Case{1920, 1080, 1, 1, ""}, Case{1920, 1080, 120, 1, ""},
                          Case{1920, 1080, 121, 1, range}, Case{1920, 1080, 1, 2, range}, Case{1920, 1080, 0, 1, range},
                          Case{1920, 1080, 30, 0, range}, Case{1920, 1080, 120001, 1001, range}}) {
        // The edit is applied to the feed with the given id inside a new setup. The source outputs
        // is const and serves again for the next row.
        const auto update = FeedLogic::update(&outputs, feedB, [&](NetworkFeed& f) {
            f.width = c.width;
            f.height = c.height;
            f.frameRate = {c.numerator, c.denominator};
        });
        if (c.error.empty()) {
            // The assertion comes first because the lines after it index into the feeds of the
            // result, which are only meaningful when there is something to send.
            ASSERT_EQ(update.outcome, FeedLogic::Update::Outcome::send) << c.width << "×" << c.height;
            EXPECT_EQ(update.outputs.feeds[1].width, c.width);
            // The feed that was not edited has to come through unchanged, as the update carries
            // the whole setup and not just one feed.
            EXPECT_EQ(update.outputs.feeds[0], outputs.feeds[0]);
        } else {
            EXPECT_EQ(update.outcome, FeedLogic::Update::Outcome::refused);
            EXPECT_EQ(update.error, c.error) << c.width << "×" << c.height << " " << c.numerator << "/" << c.denominator;
        }
    }
    // No setup and an unknown feed are not refusals. They have an outcome of their own, so a
    // caller can stay silent instead of showing an error.
    EXPECT_EQ(FeedLogic::update(nullptr, feedA, [](NetworkFeed&) {}).outcome, FeedLogic::Update::Outcome::nothing);
    const auto gone = logical({}, {feed(feedA, "Main")});
    EXPECT_EQ(FeedLogic::update(&gone, feedB, [](NetworkFeed&) {}).outcome, FeedLogic::Update::Outcome::nothing);
}

TEST(FeedLogic, FacesReadTheFeed) {
    auto outputs = logical({screen("S1", "Front", ScreenDestination::ndi(feedA)), screen("S2", "Back")});
    // This feed is not stored in outputs. The name is made from the source of the feed that is
    // passed in, and the setup is needed only to look up the names of screens.
    auto f = feed(feedA, "Main", NetworkFeedSource::screen("S1"));
    // A source that points at the asking screen is worded as "This screen's look"; the same kind
    // of source with another id becomes "Screen look", with the fallback text when the id is
    // unknown.
    EXPECT_EQ(FeedLogic::sourceName(f, outputs.screens[0], outputs), "This screen's look — Front");
    f.source = NetworkFeedSource::screen("S2");
    EXPECT_EQ(FeedLogic::sourceName(f, outputs.screens[0], outputs), "Screen look — Back");
    f.source = NetworkFeedSource::screen("GONE");
    EXPECT_EQ(FeedLogic::sourceName(f, outputs.screens[0], outputs), "Screen look — Saved output · unavailable");
    f.source = NetworkFeedSource::stage();
    EXPECT_EQ(FeedLogic::sourceName(f, outputs.screens[0], outputs), "Stage Display");

    std::vector<std::string> entries;
    for (const auto& e : FeedLogic::sourceEntries(outputs.screens[0], outputs)) {
        entries.push_back(e.text);
    }
    // Front appears once, as the screen's own look at the top, and is not repeated among the other
    // screens. The entry without text separates the fixed choices from those screens.
    EXPECT_EQ(entries, (std::vector<std::string>{"This screen's look — Front", "Audience composition", "Stage Display", "",
                                                 "Screen look — Back"}));
    EXPECT_EQ(FeedLogic::sizeFace(f), "1920 × 1080");
    // 30000 divided by 1001 is 29.97003, shown with three decimals. A rate that divides evenly,
    // such as 25/1, is shown without decimals.
    EXPECT_EQ(FeedLogic::rateFace({30000, 1001}), "29.970 fps");
    EXPECT_EQ(FeedLogic::rateFace({25, 1}), "25 fps");
    EXPECT_EQ(FeedLogic::alphaFace(QRVNLiveModel::NDIAlphaMode::premultiplied), "Premultiplied");
}

TEST(StatusLogic, SummariesSayWhetherThePictureGoesOut) {
    const auto display = screen("S1", "Front", ScreenDestination::display("D1"));
    const auto ndi = screen("S1", "Front", ScreenDestination::ndi(feedA));
    const auto waiting = screen("S1", "Front");
    // Only the number of connections, the error and the sending flag vary between rows. The
    // remaining figures are fixed so that the line of figures can be checked once after the table.
    const auto sending = [](std::int64_t connections, std::optional<std::string> error = std::nullopt, bool isSending = true) {
        NDISenderStatus sender;
        sender.connections = connections;
        sender.lastError = std::move(error);
        sender.isSending = isSending;
        sender.framesPerSecond = 29.97;
        sender.videoFrames = 12345678901ULL;
        sender.droppedVideoFrames = 3;
        return OutputHealth(OutputHealth::Role::feed, "Front", true, "S1", sender);
    };
    const OutputHealth connected(OutputHealth::Role::audience, "Front", true, "S1");
    const OutputHealth lost(OutputHealth::Role::audience, "Front", false, "S1");
    struct Case {
        LogicalScreen screen;
        std::optional<OutputHealth> health;
        std::string summary;
        bool healthy;
    };
    // The placeholder row comes with a failed health and still counts as healthy, so the
    // destination is judged before the health. For NDI, a stopped sender and an error are
    // unhealthy, but 0 receivers is not: the output sends and waits. Missing health is unhealthy
    // for a display and for NDI.
    for (const Case& c : {
             Case{waiting, lost, "Placeholder · preview only, not sending", true},
             Case{ndi, sending(1, std::nullopt, false), "NDI® output stopped", false},
             Case{ndi, sending(1, "No runtime"), "NDI® output needs attention", false},
             Case{ndi, sending(0), "Sending · no receiver connected", true},
             Case{ndi, sending(1), "Sending · 1 receiver connected", true},
             Case{ndi, sending(3), "Sending · 3 receivers connected", true},
             Case{ndi, std::nullopt, "NDI® output not sending", false},
             Case{display, connected, "Connected", true},
             Case{display, lost, "Output unavailable", false},
             Case{display, std::nullopt, "Output unavailable", false},
         }) {
        const auto lines = StatusLogic::lines(c.screen, c.health);
        EXPECT_EQ(lines.summary, c.summary);
        EXPECT_EQ(lines.healthy, c.healthy) << c.summary;
    }
    const auto lines = StatusLogic::lines(ndi, sending(1));
    // The rate is rounded to one decimal, so 29.97 reads 30.0. The frame count is above
    // 4294967295, the largest 32-bit value, so it shows that the number is carried in a wider type
    // and printed without grouping.
    EXPECT_EQ(lines.figures, "30.0 fps sent · 12345678901 frames · 3 dropped");
    EXPECT_FALSE(lines.error);
}

// The outputs sheet of capture mode lists sample displays: the sample show's screen sent to one of
// them read "Output unavailable", since the engine looks only at this computer's displays.
TEST(StatusLogic, PreviewDisplaysStandInForTheConnectedOnes) {
    using StatusLogic::DisplaySource;
    const std::vector<DisplayInfo> samples{{"P1", "Center projector", 1920, 1080, false}};
    const auto onSample = screen("S1", "Front", ScreenDestination::display("P1"));
    const auto elsewhere = screen("S1", "Front", ScreenDestination::display("D9"));
    const auto ndi = screen("S1", "Front", ScreenDestination::ndi(feedA));
    const OutputHealth lost(OutputHealth::Role::audience, "Front", false, "S1", std::nullopt, false,
                            "The selected display is disconnected.");
    struct Case {
        LogicalScreen screen;
        std::optional<OutputHealth> health;
        DisplaySource source;
        std::string summary;
        bool healthy;
        bool detail;
    };
    // The override needs both the preview source and a display that is among the samples. It then
    // drops the detail about the lost display and works without any health. With the connected
    // source, with D9, or with NDI the health passes through as it was. The last row is healthy
    // because of its placeholder wording and keeps its detail.
    for (const Case& c : {
             Case{onSample, lost, DisplaySource::preview, "Connected", true, false},
             Case{onSample, std::nullopt, DisplaySource::preview, "Connected", true, false},
             Case{onSample, lost, DisplaySource::connected, "Output unavailable", false, true},
             Case{elsewhere, lost, DisplaySource::preview, "Output unavailable", false, true},
             Case{ndi, std::nullopt, DisplaySource::preview, "NDI® output not sending", false, false},
             Case{screen("S1", "Front"), lost, DisplaySource::preview, "Placeholder · preview only, not sending", true, true},
         }) {
        // The health is replaced first and turned into text second, so lines needs no knowledge of
        // samples or of where the displays come from.
        const auto shown = StatusLogic::shownHealth(c.screen, c.health, samples, c.source);
        const auto lines = StatusLogic::lines(c.screen, shown);
        EXPECT_EQ(lines.summary, c.summary);
        EXPECT_EQ(lines.healthy, c.healthy) << c.summary;
        EXPECT_EQ(lines.detail.has_value(), c.detail) << c.summary;
    }
}

TEST(StatusLogic, DetailShowsOnlyWhenItAddsSomething) {
    const auto ndi = screen("S1", "Front", ScreenDestination::ndi(feedA));
    NDISenderStatus sender;
    sender.lastError = "Receiver gone";
    // The detail repeats the sender's error word for word. Shown twice it would add nothing, so it
    // appears as the error only. The same value is changed in the steps below to try an empty and
    // a different detail.
    OutputHealth health(OutputHealth::Role::feed, "Front", true, "S1", sender, false, "Receiver gone");
    auto lines = StatusLogic::lines(ndi, health);
    EXPECT_EQ(lines.error, "Receiver gone");
    EXPECT_FALSE(lines.detail);
    health.detail = "";
    EXPECT_FALSE(StatusLogic::lines(ndi, health).detail);
    health.detail = "1280 × 720";
    EXPECT_EQ(StatusLogic::lines(ndi, health).detail, "1280 × 720");
    // A placeholder still shows its detail.
    const OutputHealth placeholderHealth(OutputHealth::Role::audience, "Front", false, "S1", std::nullopt, true, "Waiting");
    EXPECT_EQ(StatusLogic::lines(screen("S1", "Front"), placeholderHealth).detail, "Waiting");

    QRVNLiveModel::EngineState state;
    // Two entries belong to S1 and disagree on whether they are connected. The first one in order
    // is used, after S2 is passed over.
    state.outputs = {OutputHealth(OutputHealth::Role::audience, "Other", true, "S2"),
                     OutputHealth(OutputHealth::Role::audience, "First", true, "S1"),
                     OutputHealth(OutputHealth::Role::audience, "Second", false, "S1")};
    EXPECT_EQ(StatusLogic::health("S1", &state)->name, "First");
    // Without an engine state there is no health, which the summaries above treat as a case of its
    // own.
    EXPECT_FALSE(StatusLogic::health("S1", nullptr));
}

TEST(TestLogic, EntriesNameThePatternAndTheScreen) {
    using enum QRVNLiveModel::OutputTestPattern;
    // The pattern name is lower case within an entry and gets a capital where it begins the
    // sentence, as in "Color bars is covering Stage".
    EXPECT_EQ(TestLogic::patternEntry(colorBars, "Stage"), "Show color bars on Stage");
    EXPECT_EQ(TestLogic::patternEntry(grid, "Stage"), "Show alignment grid on Stage");
    EXPECT_EQ(TestLogic::patternEntry(black, "Audience"), "Show black on Audience");
    EXPECT_EQ(TestLogic::returnEntry("Stage"), "Return Stage to live content");
    EXPECT_EQ(TestLogic::covering(colorBars, "Stage"), "Color bars is covering Stage");
}

TEST(DefaultRoutesLogic, ChoicesKeepSavedOnesAndCountOwnChoices) {
    auto outputs = logical({screen("S1", "Front"), screen("S2", "Stage", ScreenDestination::placeholder(), ScreenRole::stage),
                            screen("S3", "Lobby")});
    // S2 is left out for its stage role. S3 is offered because its role is the helper's default,
    // audience; its name "Lobby" plays no part.
    EXPECT_EQ(DefaultRoutesLogic::choices(outputs), (std::vector<std::string>{"S1", "S3"}));
    outputs.defaultVisualOutputIDs = std::vector<std::string>{"GONE", "S2", "S1"};
    // The offered screens come first in setup order, then saved ids not yet listed, in saved
    // order. S1 is not repeated, while the stage screen S2 and the id GONE, which has no screen,
    // stay visible so that they can be switched off.
    EXPECT_EQ(DefaultRoutesLogic::choices(outputs), (std::vector<std::string>{"S1", "S3", "GONE", "S2"}));

    // A fresh setup is built from the screens alone, which drops the saved list. Switching "every
    // screen" off then writes out the current choices S1 and S3, so the routes stay the same until
    // one is changed.
    auto off = DefaultRoutesLogic::everyScreen(logical(outputs.screens), false);
    EXPECT_EQ(off.defaultVisualOutputIDs, (std::vector<std::string>{"S1", "S3"}));
    off = DefaultRoutesLogic::chosen(off, "S1", false);
    off = DefaultRoutesLogic::chosen(off, "S3", false);
    // Switching off the last choice leaves a list that is present but empty, meaning no screen. It
    // must not collapse into an absent list, which stands for every screen as shown below.
    EXPECT_EQ(off.defaultVisualOutputIDs, std::vector<std::string>{});
    off = DefaultRoutesLogic::chosen(off, "S3", true);
    // Choosing the same screen twice leaves one entry, so a repeated click cannot store a
    // duplicate.
    off = DefaultRoutesLogic::chosen(off, "S3", true);
    EXPECT_EQ(off.defaultVisualOutputIDs, std::vector<std::string>{"S3"});
    // Going back to every screen clears the list instead of filling it with today's ids.
    EXPECT_FALSE(DefaultRoutesLogic::everyScreen(off, true).defaultVisualOutputIDs);

    EXPECT_EQ(DefaultRoutesLogic::ownChoiceSentence(0), "0 cues have their own picture output choice.");
    EXPECT_EQ(DefaultRoutesLogic::ownChoiceSentence(1), "1 cue has its own picture output choice.");
    EXPECT_EQ(DefaultRoutesLogic::ownChoiceSentence(2), "2 cues have their own picture output choice.");
    // With nothing to count in, the result is 0 and not an error.
    EXPECT_EQ(DefaultRoutesLogic::ownChoiceCount(nullptr), 0u);
}
