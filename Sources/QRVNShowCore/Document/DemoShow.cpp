/*
 * Builds two fixed demo documents: a small one with five cues, and a showcase that adds a slide
 * deck, a timer, destinations and a control pad. Both start from the same four rows, which
 * makeDocument turns into cues with their actions inside one scene and one act. Ids, dates and
 * texts are constants or derived from positions, so repeated calls give the same content. The
 * parts refer to each other by id, so the showcase must contain every object that its cues, timer
 * and pad slots name.
 */
#include "QRVNShowCore/Document/DemoShow.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace QRVNShowCore {

using QRVNSupport::UUID;

namespace {

// "<prefix>-0000-0000-0000-<n as twelve digits>", e.g. prefix "40000000" and n 3.
UUID patternID(const char* prefix, int number) {
    // The text takes 36 characters and a terminator when the prefix has eight, so 40 is enough.
    char text[40];
    std::snprintf(text, sizeof text, "%s-0000-0000-0000-%012d", prefix, number);
    // The parse result is used without a test, so the prefix must be eight hexadecimal digits and
    // the number must not be negative.
    return *UUID::parse(text);
}

// The leading zero keeps text order equal to number order: "09" comes before "10", while a bare
// "9" would come after it. This holds up to 99.
std::string twoDigits(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

// These ids are computed during static initialisation, so the make functions must not be called
// from another file's static initialiser. Each kind of object has its own prefix, which keeps ids
// apart when their numbers are equal: the first destination and the first layer both end in 1.
const UUID documentID = patternID("10000000", 1);
const UUID actID = patternID("20000000", 1);
const UUID sceneID = patternID("30000000", 1);
const UUID connection1ID = patternID("60000000", 1);
const UUID connection2ID = patternID("60000000", 2);
const UUID destination1ID = patternID("61000000", 1);
const UUID destination2ID = patternID("61000000", 2);
const UUID layer1ID = patternID("62000000", 1);
const UUID layer2ID = patternID("62000000", 2);
const UUID presentationID = patternID("70000000", 1);
const UUID themeID = patternID("71000000", 1);
const UUID timerID = patternID("74000000", 1);
const UUID timerStyleID = patternID("75000000", 1);
const UUID padPageID = patternID("80000000", 1);
const UUID profileID = patternID("82000000", 1);

// 2025-01-01 00:00:00 UTC.
constexpr ShowDate fixedInstant = ShowDate::fromUnixSeconds(1735689600);

// Serves both as the document's notes and as the second text on each slide.
constexpr const char* showNotes = "Cue. Present. Perform.";

// Holds what differs from cue to cue. The payload also decides the cue's type and its first
// action's target, so neither is stored here.
struct CueRow {
    std::string title;
    std::string order;
    bool isEnabled;
    CueProgression progression;
    ActionPayload payload;
};

// Payloads for stopping or fading a cue and for OSC output have no cue type of their own and end
// as controlCommand. Leaving out a default label lets a compiler with switch warnings enabled
// point out a newly added case.
CueType cueType(const ActionPayload& payload) {
    switch (payload.payloadCase()) {
    case ActionPayload::Case::wait: return CueType::wait;
    case ActionPayload::Case::internalCommand: return CueType::internalCommand;
    case ActionPayload::Case::localAudio: return CueType::localAudio;
    case ActionPayload::Case::presentationSlide: return CueType::presentationSlide;
    case ActionPayload::Case::providerAudio: return CueType::appleMusicAudio;
    case ActionPayload::Case::timer: return CueType::timer;
    case ActionPayload::Case::video: return CueType::video;
    case ActionPayload::Case::image: return CueType::image;
    case ActionPayload::Case::text: return CueType::text;
    case ActionPayload::Case::look: return CueType::look;
    case ActionPayload::Case::stopCue:
    case ActionPayload::Case::fadeCue:
    case ActionPayload::Case::oscOut: break;
    }
    return CueType::controlCommand;
}

// A timer payload targets the timer it names, and a slide targets the layer of the Main
// destination. Only makeShowcase adds that destination, so slide rows belong there; the other
// payloads have no target.
ActionTarget demoTarget(const ActionPayload& payload) {
    if (const auto* timer = payload.as<TimerActionPayload>()) {
        return ActionTarget::timer(timer->timerID);
    }
    if (payload.payloadCase() == ActionPayload::Case::presentationSlide) {
        return ActionTarget::visualLayer(destination1ID, layer1ID);
    }
    return ActionTarget::none();
}

ShowAction makeAction(const UUID& id, const UUID& cueID, std::string title, SortRank order, ActionTarget target,
                      ActionPayload payload) {
    return ShowAction{.id = id,
                      .cueID = cueID,
                      .title = std::move(title),
                      .order = std::move(order),
                      .isEnabled = true,
                      .notes = {},
                      .timing = CueTiming::standard(),
                      .target = std::move(target),
                      .concurrencyPolicy = ActionConcurrencyPolicy::allowMultipleInstances,
                      .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
                      .payload = std::move(payload)};
}

// The position of a row gives its cue number and thus its ids, so inserting a row here renumbers
// the later ones. Ranks stop at "d0", and callers continue from "e0".
std::vector<CueRow> sharedRows() {
    return {
        {"House to Half", "a0", true, CueProgression::startWithNext(DurationValue::zero()),
         ActionPayload::wait(DurationValue(1))},
        {"Log Standby", "b0", true, CueProgression::manual(), ActionPayload::internalCommand("Standby confirmed")},
        {"Optional Sponsor Roll", "c0", false, CueProgression::manual(),
         ActionPayload::internalCommand("Disabled demo cue")},
        {"Opening Hold", "d0", true, CueProgression::startAfterThis(DurationValue(0.25)),
         ActionPayload::wait(DurationValue(0.5))},
    };
}

ShowDocument makeDocument(std::vector<CueRow> rows, bool showcase) {
    SharedList<Cue> cues;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        CueRow& row = rows[k];
        // Numbers start at 1, so row 0 becomes the cue and the action whose ids end in 1.
        const int number = static_cast<int>(k) + 1;
        const UUID cueID = patternID("40000000", number);
        std::vector<ShowAction> actions;
        // Title and payload are copied rather than moved, because the cue built below still reads
        // them.
        actions.push_back(makeAction(patternID("50000000", number), cueID, row.title, SortRank("a0"),
                                     demoTarget(row.payload), row.payload));
        // Row six of the showcase is the Welcome slide, which also goes to the Preview destination
        // as a second action. The six rows use action numbers 1 to 6, so this one takes 7; a
        // seventh row would need that same id.
        if (showcase && number == 6) {
            actions.push_back(makeAction(patternID("50000000", 7), cueID, "Welcome Preview", SortRank("b0"),
                                         ActionTarget::visualLayer(destination2ID, layer2ID), row.payload));
        }
        CueTiming timing;
        // Only the progression comes from the row; the rest of the timing keeps its defaults.
        timing.progression = row.progression;
        cues.push_back(Cue{.id = cueID,
                           .sceneID = sceneID,
                           .type = cueType(row.payload),
                           .title = row.title,
                           .order = SortRank(row.order),
                           .isEnabled = row.isEnabled,
                           .notes = "Deterministic demo cue " + std::to_string(number),
                           .tags = {},
                           .timing = std::move(timing),
                           .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
                           .actions = std::move(actions)});
    }

    // Each level carries the id of its parent: cues hold sceneID, the scene holds actID and the
    // act holds documentID. They must match the object that contains them.
    Scene scene{.id = sceneID,
                .actID = actID,
                .title = "Doors Open",
                .order = SortRank("a0"),
                .isEnabled = true,
                .notes = {},
                .triggerMode = SceneTriggerMode::sequential,
                .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
                .cues = std::move(cues)};

    ShowDocument document;
    document.id = documentID;
    document.title = "Quorvane Demo";
    document.schemaVersion = 1;
    document.modelRevision = 8;
    document.createdAt = fixedInstant;
    document.modifiedAt = fixedInstant;
    document.notes = showNotes;
    document.acts = {ShowAct{.id = actID,
                             .showID = documentID,
                             .title = "Main Event",
                             .order = SortRank("a0"),
                             .isEnabled = true,
                             .notes = {},
                             .scenes = {std::move(scene)}}};
    document.settings = ShowSettings::standard();
    return document;
}

// The layer repeats the id of its destination, and layerID must be the one that slide actions use
// in their target. The connection itself is not made here, so connectionID has to match an entry
// in the document's connections.
ShowDestination demoDestination(const UUID& id, const char* name, DestinationRole role, const UUID& connectionID,
                                const UUID& layerID, const char* layerName) {
    return ShowDestination{
        .id = id,
        .name = name,
        .role = role,
        .format = DestinationFormat{.pixelWidth = 640, .pixelHeight = 360, .framesPerSecond = 30},
        .lookID = std::nullopt,
        .clearPolicy = DestinationClearPolicy::clearToBlack,
        .connectionID = connectionID,
        .transitionID = std::nullopt,
        .layers = {VisualLayerDefinition{.id = layerID,
                                         .destinationID = id,
                                         .name = layerName,
                                         .order = SortRank("a0"),
                                         .concurrencyPolicy = ActionConcurrencyPolicy::replace}},
    };
}

NativeSlideText slideText(int number, std::string text, double y, double width, double height, double fontSize,
                          const char* foregroundHex, NativeTextWeight weight, NativeTextOverflowBehavior overflow) {
    NativeSlideText element;
    element.id = patternID("73000000", number);
    element.text = std::move(text);
    // Shared by all texts, so they line up on the left. For the headline, 150 + 1620 = 1770, which
    // is again 150 short of the theme's canvas width of 1920.
    element.x = 150;
    element.y = y;
    element.width = width;
    element.height = height;
    element.fontName = "Helvetica Neue";
    element.fontSize = fontSize;
    element.foregroundHex = foregroundHex;
    element.weight = weight;
    element.alignment = NativeTextAlignment::leading;
    element.lineSpacing = 1;
    element.listStyle = NativeTextListStyle::none;
    element.overflowBehavior = overflow;
    return element;
}

ShowPresentation demoPresentation() {
    // The size of this array sets the number of slides, and the group bounds below are written for
    // six.
    static const std::array<const char*, 6> slideTexts = {"Welcome to QRVN",      "Tonight's Story", "Meet the Team",
                                                          "A Better Way Forward", "Questions",       "Thank You"};
    ShowPresentation presentation;
    presentation.id = presentationID;
    presentation.sourceAssetID = std::nullopt;
    presentation.title = "QRVN Main Deck";
    presentation.importKind = PresentationImportKind::native;
    presentation.refreshState = PresentationRefreshState::current;
    presentation.themeID = themeID;
    presentation.transitionID = std::nullopt;
    for (int i = 0; i < static_cast<int>(slideTexts.size()); ++i) {
        NativeSlideDocument native;
        // Backgrounds alternate, so slides 0, 2 and 4 get the first colour and slides 1, 3 and 5
        // the second.
        native.backgroundHex = i % 2 == 0 ? "#08090B" : "#10131A";
        native.backgroundAssetID = std::nullopt;
        native.safeArea = NativeSlideSafeArea{.top = 0.05, .leading = 0.05, .bottom = 0.05, .trailing = 0.05};
        // Two texts per slide take consecutive numbers, so ids never repeat within the deck: slide
        // 0 uses 1 and 2, slide 5 uses 11 and 12. The first headline is larger, at 96 instead of
        // 76.
        native.textElements = {
            slideText(2 * i + 1, slideTexts[static_cast<std::size_t>(i)], 350, 1620, 250, i == 0 ? 96 : 76,
                      "#F5F6FA", NativeTextWeight::semibold, NativeTextOverflowBehavior::autoFit),
            slideText(2 * i + 2, showNotes, 650, 1000, 100, 30, "#6B83F6", NativeTextWeight::medium,
                      NativeTextOverflowBehavior::warn),
        };
        native.imageElements = {};

        PresentationSlide slide;
        // The id counts from 1 but the rank below from 0, so the first slide has an id ending in 1
        // and the rank "00".
        slide.id = patternID("72000000", i + 1);
        slide.presentationID = presentationID;
        slide.sourcePageIndex = std::nullopt;
        slide.fingerprint = "demo-native-slide-" + std::to_string(i + 1);
        slide.order = SortRank(twoDigits(i));
        slide.isSkipped = false;
        slide.notes = i == 0 ? std::string("Opening title") : "Demo slide " + std::to_string(i + 1);
        // Slides 0 and 1 form "Opening", 2 to 4 "Program", and 5 "Close".
        slide.group = i <= 1 ? "Opening" : (i <= 4 ? "Program" : "Close");
        slide.pageAssetID = std::nullopt;
        slide.transitionID = std::nullopt;
        slide.document = std::move(native);
        presentation.slides.push_back(std::move(slide));
    }
    return presentation;
}

} // namespace

ShowDocument DemoShow::make() {
    std::vector<CueRow> rows = sharedRows();
    // Here Welcome is an internal command rather than a slide, so this document needs no
    // presentation or destination.
    rows.push_back({"Welcome", "e0", true, CueProgression::manual(), ActionPayload::internalCommand("Welcome live")});
    return makeDocument(std::move(rows), false);
}

ShowDocument DemoShow::makeShowcase() {
    // Made before the rows, because the Welcome row needs the id of the first slide.
    const ShowPresentation presentation = demoPresentation();

    std::vector<CueRow> rows = sharedRows();
    // As the fifth row this pushes Welcome to sixth place, the number for which makeDocument adds
    // the preview action. Moving either row means changing that test as well.
    rows.push_back({"Start Speaker Clock", "e0", true, CueProgression::manual(),
                    ActionPayload::timer(TimerActionPayload{.timerID = timerID, .operation = ShowTimerOperation::start()})});
    rows.push_back({"Welcome", "f0", true, CueProgression::manual(),
                    ActionPayload::presentationSlide(
                        PresentationSlidePayload{.presentationID = presentationID, .slideID = presentation.slides.front().id})});
    ShowDocument document = makeDocument(std::move(rows), true);

    // Each destination is paired with its own connection and layer. The ids must agree with the
    // connections listed next and with the layer targets that the slide actions already carry.
    document.destinations = {
        demoDestination(destination1ID, "Main", DestinationRole::main, connection1ID, layer1ID, "Presentation"),
        demoDestination(destination2ID, "Preview", DestinationRole::preview, connection2ID, layer2ID, "Preview"),
    };
    document.connections = {
        DestinationConnection{.id = connection1ID,
                              .kind = DestinationConnectionKind::operatorPreviewWindow,
                              .persistentIdentity = std::nullopt,
                              .name = "Built-in Main Preview"},
        DestinationConnection{.id = connection2ID,
                              .kind = DestinationConnectionKind::operatorPreviewWindow,
                              .persistentIdentity = std::nullopt,
                              .name = "Operator Preview"},
    };

    PresentationTheme theme;
    theme.id = themeID;
    theme.title = "QRVN Editorial";
    theme.canvasWidth = 1920;
    theme.canvasHeight = 1080;
    theme.backgroundHex = "#08090B";
    theme.foregroundHex = "#F5F6FA";
    // Copied into the document after the rows have taken the slide id from it, so the Welcome cue
    // and the stored deck refer to the same slide.
    document.presentations = {presentation};
    document.presentationThemes = {theme};

    document.timerStyles = {ShowTimerStyle{.id = timerStyleID,
                                           .name = "Speaker",
                                           .foregroundHex = "#F5F6FA",
                                           .backgroundHex = "#08090B",
                                           .completionForegroundHex = "#E84845"}};
    // This is the timer that the "Start Speaker Clock" cue starts. It lists only the Preview
    // destination, not Main, and its styleID refers to the style added just above.
    document.timers = {ShowTimer{.id = timerID,
                                 .title = "Speaker",
                                 .kind = ShowTimerKind::countdown(DurationValue(1500)),
                                 .completionPolicy = ShowTimerCompletionPolicy::holdAtZero(),
                                 .styleID = timerStyleID,
                                 .destinationIDs = {destination2ID},
                                 .isOperatorOnly = false}};

    ControlPadPage page;
    page.id = padPageID;
    page.title = "Main Show";
    page.order = SortRank("a0");
    page.isFavoritesEmergency = true;
    // A reference into the document, so its acts must not be changed while the loop runs.
    const Scene& scene = document.acts.front().scenes.front();
    // Each cue gets a slot, including the disabled one: for k = 2 the slot id ends in 3, its rank
    // is "02" and it targets the "Optional Sponsor Roll" cue.
    for (std::size_t k = 0; k < scene.cues.size(); ++k) {
        const Cue& cue = scene.cues[k];
        page.slots.push_back(ControlPadSlot{.id = patternID("81000000", static_cast<int>(k) + 1),
                                            .title = cue.title,
                                            .order = SortRank(twoDigits(static_cast<int>(k))),
                                            .target = ControlTarget::cue(cue.id)});
    }
    ControlProfile profile;
    profile.id = profileID;
    profile.name = "QRVN Operator";
    profile.padPages = {std::move(page)};
    document.controlProfiles = {std::move(profile)};
    // Must name a profile in controlProfiles, here the only one.
    document.activeControlProfileID = profileID;
    return document;
}

} // namespace QRVNShowCore
