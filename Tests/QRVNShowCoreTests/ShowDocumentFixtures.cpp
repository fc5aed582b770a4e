/*
 * Builds the show documents and payloads that the tests share. richDocument makes one connected
 * document by hand, in which records refer to one another through named ids. randomDocument and
 * generatedDocument both start from it and replace its acts, the first with seeded random content
 * and the second with a chosen number of regular cues. Small builders supply the common fields of
 * actions and cues, and two lookup functions return writable references into a document. Some
 * tests and builders depend on list positions and counts here, so additions are best made at the
 * end of a list.
 */
#include "ShowDocumentFixtures.hpp"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace QRVNShowCoreTests {

using namespace QRVNShowCore;
using QRVNSupport::UUID;

// Pads the number with zeros to the twelve digits of the last group, so 5 gives
// 00000000-0000-4000-8000-000000000005. The text takes 37 bytes with its terminator. The number
// must not be negative, because a minus sign would take the place of a digit.
UUID fixtureID(int number) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return *UUID::parse(text);
}

// Repeats one byte as two hex digits up to 64 characters: seed 1 gives 0101 and so on. Seeds that
// share their low byte, such as 1 and 257, give the same hash.
std::string fixtureHash(int seed) {
    char text[8];
    // The mask keeps the text at exactly two digits, which lets the loop below end on 64 and not
    // beyond it.
    std::snprintf(text, sizeof text, "%02x", seed & 0xff);
    std::string hash;
    while (hash.size() < 64) {
        hash += text;
    }
    return hash;
}

namespace {

// Supplies neutral values for the fields that the callers do not vary. The order is "a0" for all
// actions made here, so a caller that needs distinct ranks must set them afterwards.
ShowAction makeAction(const UUID& id, const UUID& cueID, ActionPayload payload,
                      ActionTarget target = ActionTarget::none()) {
    // Designated initializers have to follow the declaration order of the fields, here and in the
    // other records below.
    return ShowAction{.id = id,
                      .cueID = cueID,
                      .title = "Action",
                      .order = SortRank("a0"),
                      .isEnabled = true,
                      .notes = {},
                      .timing = CueTiming::standard(),
                      .target = std::move(target),
                      .concurrencyPolicy = ActionConcurrencyPolicy::allowMultipleInstances,
                      .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
                      .payload = std::move(payload)};
}

// The type is wait whatever the actions contain, and the failure policy is hold; a caller that
// needs another policy changes the returned cue.
Cue makeCue(const UUID& id, const UUID& sceneID, std::string title, SortRank order, std::vector<ShowAction> actions) {
    return Cue{.id = id,
               .sceneID = sceneID,
               .type = CueType::wait,
               .title = std::move(title),
               .order = std::move(order),
               .isEnabled = true,
               .notes = {},
               .tags = {},
               .timing = CueTiming::standard(),
               .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
               .actions = std::move(actions)};
}

// Joins the parts without escaping, and the result of parse is dereferenced at once, so the
// filename must already be valid in a URL.
ShowURL managedURL(const std::string& hash, const std::string& filename) {
    return *ShowURL::parse("qrvn-managed:/Assets/Managed/" + hash + "/" + filename);
}

// Uses hash 1 and song.wav, the same pair as the assetAudio record in richDocument, so that the
// URL and the asset agree. The loop runs from 1 to 2.
LocalAudioPayload managedAudio() {
    LocalAudioPayload audio(managedURL(fixtureHash(1), "song.wav"));
    audio.assetID = Rich::assetAudio;
    audio.busID = Rich::busMusic;
    audio.loops = true;
    audio.loopStartOffset = DurationValue(1);
    audio.loopEndOffset = DurationValue(2);
    return audio;
}

// Starts the window at the given second and leaves its optional second value empty.
ProviderPlaybackWindow fromStart(double seconds) {
    return ProviderPlaybackWindow(DurationValue(seconds), std::nullopt);
}

} // namespace

// Returns one payload for each of the thirteen cases, a number that a test checks. The ids are
// plain numbered ones and need not exist in a document. randomPayload picks from this list by
// position, so a case added here can also turn up in random documents.
std::vector<ActionPayload> samplePayloadOfEveryCase() {
    LocalAudioPayload audio(*ShowURL::parse("file:///media/song.wav"));
    audio.assetID = fixtureID(5);
    audio.endOffset = DurationValue(30);
    VideoPayload video;
    video.assetID = fixtureID(6);
    video.endOffset = DurationValue(4);
    ImagePayload image;
    image.assetID = fixtureID(7);
    TextPayload text;
    text.text = "Hello";
    text.fontName = "Helvetica Neue";
    text.fontSize = 40;
    text.foregroundHex = "#FFFFFF";
    ProviderAudioPayload provider;
    provider.providerReferenceID = fixtureID(8);
    provider.playbackWindow = fromStart(3);
    provider.fallbackLinkID = fixtureID(9);
    // The timer entry adjusts by a negative amount, -5, so a signed value passes through the
    // coding as well.
    return {
        ActionPayload::wait(DurationValue(1.5)),
        ActionPayload::internalCommand("Standby"),
        ActionPayload::localAudio(audio),
        ActionPayload::presentationSlide(PresentationSlidePayload{.presentationID = fixtureID(10), .slideID = fixtureID(11)}),
        ActionPayload::providerAudio(provider),
        ActionPayload::timer(TimerActionPayload{.timerID = fixtureID(12), .operation = ShowTimerOperation::adjust(-5)}),
        ActionPayload::video(video),
        ActionPayload::image(image),
        ActionPayload::text(text),
        ActionPayload::look(LookActionPayload{.lookID = fixtureID(13)}),
        ActionPayload::stopCue(StopCuePayload{.targetCueID = fixtureID(14), .fade = DurationValue(2)}),
        ActionPayload::fadeCue(FadeCuePayload(fixtureID(15), 0.5, DurationValue(3), FadeCurve::sCurve)),
        ActionPayload::oscOut(OSCOutPayload{.host = "10.0.0.2", .port = 53000, .path = "/go", .value = 1.0}),
    };
}

// Builds the smallest full chain, with one act, one scene, one cue and one action, numbered 1 to
// 4. Each child carries the id of its parent, and showID 100 is a number with no document behind
// it here.
ShowAct sampleAct() {
    const UUID actID = fixtureID(1);
    const UUID sceneID = fixtureID(2);
    const UUID cueID = fixtureID(3);
    // The scene's fallback names the single cue that it contains, so the reference can be resolved
    // within the act itself.
    Scene scene{.id = sceneID,
                .actID = actID,
                .title = "Scene",
                .order = SortRank("a0"),
                .isEnabled = true,
                .notes = "n",
                .triggerMode = SceneTriggerMode::together,
                .failurePolicy = ShowFailurePolicy::useVerifiedFallback(cueID),
                .cues = {makeCue(cueID, sceneID, "Cue", "a0",
                                 {makeAction(fixtureID(4), cueID, ActionPayload::wait(DurationValue(1)))})}};
    return ShowAct{.id = actID,
                   .showID = fixtureID(100),
                   .title = "Act",
                   .order = SortRank("a0"),
                   .isEnabled = false,
                   .notes = {},
                   .scenes = {scene}};
}

// Assembles a document with at least one record in each list it fills, linked through the ids in
// Rich. Payload structs come first, then the cues that use them, then the lists that those cues
// refer to. When an id is changed or a record removed, look for the other places that name it.
ShowDocument richDocument() {
    using namespace Rich;
    // This local hides the id of the same name from the using directive, so the id has to be
    // written Rich::document from here on. The locals sceneRecord, themeRecord and profileRecord
    // have longer names and leave the ids scene, theme and profile usable.
    ShowDocument document;
    document.id = Rich::document;
    document.title = "Rich";
    document.createdAt = ShowDate{100};
    document.modifiedAt = ShowDate{200};
    document.notes = "Every kind of record";

    VideoPayload video;
    video.assetID = assetVideo;
    video.transitionID = transitionDissolve;
    ImagePayload image;
    image.assetID = assetImage;
    image.placement = VisualPlacement::fullFrame();
    TextPayload text;
    text.text = "Welcome";
    text.fontName = "Helvetica Neue";
    text.fontSize = 48;
    text.foregroundHex = "#FFFFFF";
    text.transitionID = transitionCut;

    // The dots in this path reduce to /media/music/intro.wav, the URL held by the assetLinkedAudio
    // record. The two therefore match after the path is normalized, not as plain text.
    LocalAudioPayload linkedAudio(*ShowURL::parse("file:///media/./music/../music/intro.wav"));
    linkedAudio.assetID = assetLinkedAudio;

    // Names both the provider reference and the fallback link that are added further down.
    ProviderAudioPayload provider;
    provider.providerReferenceID = providerReference;
    provider.playbackWindow = fromStart(0);
    provider.fallbackLinkID = fallbackLink;

    // Four actions with three kinds of target: an audio bus, a whole destination, and a layer
    // given together with its destination. The layer ids must belong to the destination they are
    // paired with, layerMain to destinationMain and layerSide to destinationSide.
    Cue media = makeCue(cueMedia, scene, "Media", "a0",
                        {makeAction(actionManagedAudio, cueMedia, ActionPayload::localAudio(managedAudio()),
                                    ActionTarget::audioBus(busMusic)),
                         makeAction(actionVideo, cueMedia, ActionPayload::video(video), ActionTarget::destination(destinationMain)),
                         makeAction(actionImage, cueMedia, ActionPayload::image(image),
                                    ActionTarget::visualLayer(destinationMain, layerMain)),
                         makeAction(actionText, cueMedia, ActionPayload::text(text), ActionTarget::visualLayer(destinationSide, layerSide))});
    // Set after makeCue, which always gives the hold policy. The fallback is the control cue,
    // whose last action in turn falls back to this cue.
    media.failurePolicy = ShowFailurePolicy::useVerifiedFallback(cueControl);
    // These actions refer to records outside the acts: a look, a slide, a provider reference and a
    // timer. The timer is named twice, in the payload and in the target.
    Cue links = makeCue(cueLinks, scene, "Links", "b0",
                        {makeAction(actionLook, cueLinks, ActionPayload::look(LookActionPayload{.lookID = look})),
                         makeAction(actionSlide, cueLinks,
                                    ActionPayload::presentationSlide(
                                        PresentationSlidePayload{.presentationID = presentation, .slideID = slideNative})),
                         makeAction(actionProvider, cueLinks, ActionPayload::providerAudio(provider)),
                         makeAction(actionTimer, cueLinks,
                                    ActionPayload::timer(TimerActionPayload{.timerID = timerStyled,
                                                                            .operation = ShowTimerOperation::start()}),
                                    ActionTarget::timer(timerStyled))});
    // The stop action names the ids 999999 and 999998 by number and not through Rich. They lie
    // just below 1000000, where generatedDocument begins to number, so generated records do not
    // take them.
    Cue control = makeCue(cueControl, scene, "Control", "c0",
                          {makeAction(actionLinkedAudio, cueControl, ActionPayload::localAudio(linkedAudio)),
                           makeAction(actionStop, cueControl,
                                      ActionPayload::stopCue(StopCuePayload{.targetCueID = fixtureID(999999),
                                                                            .fade = DurationValue(1)}),
                                      ActionTarget::control(fixtureID(999998)))});
    // back() is the stop action because it was listed last; an action added after it would receive
    // this policy instead.
    control.actions.back().failurePolicy = ShowFailurePolicy::useVerifiedFallback(cueMedia);

    // The lists take copies of the three cues, so changes to media, links or control must be made
    // before this point.
    Scene sceneRecord{.id = scene,
                      .actID = act,
                      .title = "Scene",
                      .order = SortRank("a0"),
                      .isEnabled = true,
                      .notes = {},
                      .triggerMode = SceneTriggerMode::sequential,
                      .failurePolicy = ShowFailurePolicy::useVerifiedFallback(cueLinks),
                      .cues = {media, links, control}};
    document.acts = {ShowAct{.id = act,
                             .showID = Rich::document,
                             .title = "Act",
                             .order = SortRank("a0"),
                             .isEnabled = true,
                             .notes = {},
                             .scenes = {sceneRecord}}};

    // The main destination fills its three optional ids and the side one leaves them empty, so
    // both forms are present in one document.
    document.destinations = {
        ShowDestination{.id = destinationMain,
                        .name = "Main",
                        .role = DestinationRole::main,
                        .format = DestinationFormat{.pixelWidth = 1920, .pixelHeight = 1080, .framesPerSecond = 60},
                        .lookID = look,
                        .clearPolicy = DestinationClearPolicy::clearToBlack,
                        .connectionID = connection,
                        .transitionID = transitionCut,
                        .layers = {VisualLayerDefinition{.id = layerMain,
                                                         .destinationID = destinationMain,
                                                         .name = "Program",
                                                         .order = SortRank("a0"),
                                                         .concurrencyPolicy = ActionConcurrencyPolicy::replace}}},
        ShowDestination{.id = destinationSide,
                        .name = "Side",
                        .role = DestinationRole::confidence,
                        .format = DestinationFormat{.pixelWidth = 1280, .pixelHeight = 720, .framesPerSecond = 30},
                        .lookID = std::nullopt,
                        .clearPolicy = DestinationClearPolicy::holdLastFrame,
                        .connectionID = std::nullopt,
                        .transitionID = std::nullopt,
                        .layers = {VisualLayerDefinition{.id = layerSide,
                                                         .destinationID = destinationSide,
                                                         .name = "Overlay",
                                                         .order = SortRank("a0"),
                                                         .concurrencyPolicy = ActionConcurrencyPolicy::mix}}},
    };
    // This is the connection that destinationMain names.
    document.connections = {DestinationConnection{.id = connection,
                                                  .kind = DestinationConnectionKind::display,
                                                  .persistentIdentity = "display-1",
                                                  .name = "Projector"}};

    // For the managed assets the locator repeats the content hash, so the two must be changed
    // together; the linked ones hold a file URL and a short text instead. assetAudio comes first,
    // and randomDocument may erase that first entry.
    document.assets = {
        ShowAsset{.id = assetAudio,
                  .contentHash = fixtureHash(1),
                  .mediaKind = AssetMediaKind::audio,
                  .storagePolicy = AssetStoragePolicy::managed,
                  .locator = AssetLocator::managed(fixtureHash(1), "song.wav"),
                  .metadata = {{"assetTitle", "Song"}}},
        ShowAsset{.id = assetVideo,
                  .contentHash = fixtureHash(2),
                  .mediaKind = AssetMediaKind::video,
                  .storagePolicy = AssetStoragePolicy::managed,
                  .locator = AssetLocator::managed(fixtureHash(2), "clip.mov"),
                  .metadata = {}},
        ShowAsset{.id = assetImage,
                  .contentHash = fixtureHash(3),
                  .mediaKind = AssetMediaKind::image,
                  .storagePolicy = AssetStoragePolicy::linked,
                  .locator = AssetLocator::linked(*ShowURL::parse("file:///media/still.png"), "fp"),
                  .metadata = {}},
        ShowAsset{.id = assetLinkedAudio,
                  .contentHash = fixtureHash(4),
                  .mediaKind = AssetMediaKind::audio,
                  .storagePolicy = AssetStoragePolicy::linked,
                  .locator = AssetLocator::linked(*ShowURL::parse("file:///media/music/intro.wav"), "fp"),
                  .metadata = {}},
    };
    // Made from assetImage and named after its own hash, number 5, with .png added. The page slide
    // below uses the same hash as its fingerprint.
    document.derivedAssets = {DerivedAsset{.id = derivedPage,
                                           .sourceAssetID = assetImage,
                                           .kind = DerivedAssetKind::presentationPage,
                                           .contentHash = fixtureHash(5),
                                           .generatorVersion = "qrvn-pdf-raster-v1",
                                           .filename = fixtureHash(5) + ".png"}};

    // The native slide uses assetImage twice, as its background and in an image element, so both
    // references depend on that asset record.
    NativeSlideDocument native;
    native.backgroundHex = "#08090B";
    native.backgroundAssetID = assetImage;
    NativeSlideText textElement;
    textElement.id = nativeText;
    textElement.text = "Title";
    textElement.x = 10;
    textElement.y = 10;
    textElement.width = 100;
    textElement.height = 50;
    textElement.fontName = "Helvetica Neue";
    textElement.fontSize = 30;
    textElement.foregroundHex = "#FFFFFF";
    native.textElements = {textElement};
    NativeSlideImage imageElement;
    imageElement.id = nativeImage;
    imageElement.assetID = assetImage;
    imageElement.x = 0;
    imageElement.y = 0;
    imageElement.width = 200;
    imageElement.height = 100;
    imageElement.opacity = 1;
    native.imageElements = {imageElement};
    native.safeArea = NativeSlideSafeArea::standard();

    // The two slides show the two forms in use: this one points to a derived page image and has a
    // source page index, the next one carries its content in a document.
    PresentationSlide pageSlide;
    pageSlide.id = slidePage;
    pageSlide.presentationID = presentation;
    pageSlide.sourcePageIndex = 0;
    pageSlide.fingerprint = fixtureHash(5);
    // Ranks padded to equal length sort the same as text and as numbers, so 00000000 comes before
    // 00000001.
    pageSlide.order = SortRank("00000000");
    pageSlide.pageAssetID = derivedPage;
    pageSlide.transitionID = transitionDissolve;
    PresentationSlide nativeSlide;
    nativeSlide.id = slideNative;
    nativeSlide.presentationID = presentation;
    nativeSlide.fingerprint = "native";
    nativeSlide.order = SortRank("00000001");
    nativeSlide.document = native;
    ShowPresentation deck;
    deck.id = presentation;
    deck.sourceAssetID = assetImage;
    deck.title = "Deck";
    deck.importKind = PresentationImportKind::pdf;
    deck.refreshState = PresentationRefreshState::current;
    deck.themeID = theme;
    deck.transitionID = transitionCut;
    // Both slides name this deck as their presentationID, and their position in the list agrees
    // with their ranks.
    deck.slides = {pageSlide, nativeSlide};
    document.presentations = {deck};
    PresentationTheme themeRecord;
    themeRecord.id = theme;
    themeRecord.title = "Theme";
    themeRecord.canvasWidth = 1920;
    themeRecord.canvasHeight = 1080;
    themeRecord.backgroundHex = "#000000";
    themeRecord.foregroundHex = "#FFFFFF";
    document.presentationThemes = {themeRecord};

    document.providerReferences = {ProviderReference{
        .id = providerReference,
        .provider = MusicProvider::appleMusic,
        .catalogID = "12345",
        .storefront = "us",
        .metadataSnapshot = ProviderMetadataSnapshot{.title = "Song", .artist = "Band", .album = std::nullopt,
                                                     .duration = DurationValue(200)}}};
    // Connects cueLinks, which contains the provider action, with cueMedia. generatedDocument has
    // to replace this record, because it drops both cues.
    document.providerFallbackLinks = {ProviderFallbackLink(fallbackLink, cueLinks, cueMedia,
                                                                 ProviderLossPolicy::useVerifiedLocalFallback,
                                                                 std::nullopt)};

    ControlPadPage page;
    page.id = padPage;
    page.title = "Pads";
    page.order = SortRank("a0");
    // The slot's target is a presentation to focus, while the binding below sends the same slot to
    // a cue.
    page.slots = {ControlPadSlot{.id = padSlot,
                                 .title = "Go Media",
                                 .order = SortRank("00"),
                                 .target = ControlTarget::focus(ControlFocusTarget::presentation(presentation))}};
    // The id must be qualified, because the new variable is already in scope inside its own
    // initializer and hides the id. The source names the page and the slot built just above.
    ControlBinding binding{.id = Rich::binding,
                           .title = "Pad",
                           .source = PadControlDescriptor{.pageID = padPage, .slotID = padSlot},
                           .target = ControlTarget::cue(cueMedia),
                           .behavior = ControlBindingBehavior::toggle(),
                           .isEnabled = true};
    ControlProfile profileRecord;
    profileRecord.id = profile;
    profileRecord.name = "Operator";
    profileRecord.bindings = {binding};
    profileRecord.padPages = {page};
    document.controlProfiles = {profileRecord};
    // Names the one profile in the list.
    document.activeControlProfileID = profile;

    document.timerStyles = {ShowTimerStyle{.id = timerStyle,
                                           .name = "Speaker",
                                           .foregroundHex = "#FFFFFF",
                                           .backgroundHex = "#000000",
                                           .completionForegroundHex = "#FF0000"}};
    // Three timers with three different completions: change a style, fire a cue, send a control.
    // Their order matters, because generatedDocument edits the entry at index 1, the one that
    // fires a cue.
    document.timers = {
        ShowTimer{.id = timerStyled,
                  .title = "Styled",
                  .kind = ShowTimerKind::countdown(DurationValue(300)),
                  .completionPolicy = ShowTimerCompletionPolicy::changeStyle(timerStyle),
                  .styleID = timerStyle,
                  .destinationIDs = {destinationMain},
                  .isOperatorOnly = false},
        ShowTimer{.id = timerFiring,
                  .title = "Firing",
                  .kind = ShowTimerKind::targetTime(ShowDate{1000}),
                  .completionPolicy = ShowTimerCompletionPolicy::fireCue(cueControl),
                  .styleID = std::nullopt,
                  .destinationIDs = {},
                  .isOperatorOnly = true},
        ShowTimer{.id = timerControl,
                  .title = "Control",
                  .kind = ShowTimerKind::countdown(DurationValue(10)),
                  .completionPolicy = ShowTimerCompletionPolicy::sendControl(ControlTarget::slot(padSlot)),
                  .styleID = std::nullopt,
                  .destinationIDs = {destinationSide},
                  .isOperatorOnly = false},
    };
    // Addressed to the side destination and given no expiry.
    document.operatorMessages = {OperatorMessage{.id = message,
                                                 .text = "Stand by",
                                                 .destinationIDs = {destinationSide},
                                                 .createdAt = ShowDate{150},
                                                 .expiresAt = std::nullopt}};
    // The two buses differ in gain, mute state and in whether an output is named, so set and empty
    // optionals both occur.
    document.audioBuses = {
        AudioBusDefinition{.id = busMusic, .name = "Music", .role = AudioBusRole::programMusic, .gain = 1,
                           .isMuted = false, .outputPersistentIdentity = std::nullopt},
        AudioBusDefinition{.id = busSpeech, .name = "Speech", .role = AudioBusRole::programSpeech, .gain = 0,
                           .isMuted = true, .outputPersistentIdentity = "sink-2"},
    };
    // Speech is the trigger and music the affected bus; both ids must exist in the bus list above.
    document.audioDuckingRules = {AudioDuckingRule{.id = duckingRule,
                                                   .triggerBusID = busSpeech,
                                                   .affectedBusID = busMusic,
                                                   .reductionDecibels = 60,
                                                   .attack = DurationValue(0.2),
                                                   .release = DurationValue(0.5),
                                                   .isEnabled = false}};
    // The cut has zero duration and the dissolve lasts 10; slides, destinations, payloads and the
    // document default refer to these two records.
    document.transitions = {
        ShowTransition{.id = transitionCut, .name = "Cut", .style = TransitionStyle::cut,
                       .duration = DurationValue::zero(), .direction = TransitionDirection::left},
        ShowTransition{.id = transitionDissolve, .name = "Dissolve", .style = TransitionStyle::dissolve,
                       .duration = DurationValue(10), .direction = TransitionDirection::up},
    };
    document.defaultTransitionID = transitionDissolve;
    // The rule hides layerMain on destinationMain, the destination whose lookID names this look,
    // so the reference runs both ways.
    document.looks = {ShowLook{.id = look,
                               .name = "Dark",
                               .rules = {DestinationLookRule{.id = lookRule,
                                                             .destinationID = destinationMain,
                                                             .backgroundHex = "#000000",
                                                             .hiddenLayerIDs = {layerMain}}}}};
    return document;
}

// Searches with plain indexing and calls edit only along the path that matched, so the other acts,
// scenes and cues are not opened for writing. Positions are used because edit takes an index. The
// first match in document order wins, and the reference points into the document, so it must not
// outlive it.
Cue& cueOf(ShowDocument& document, const UUID& cueID) {
    for (std::size_t a = 0; a < document.acts.size(); ++a) {
        for (std::size_t s = 0; s < document.acts[a].scenes.size(); ++s) {
            for (std::size_t c = 0; c < document.acts[a].scenes[s].cues.size(); ++c) {
                if (document.acts[a].scenes[s].cues[c].id == cueID) {
                    return document.acts.edit(a).scenes.edit(s).cues.edit(c);
                }
            }
        }
    }
    // An unknown id raises an exception, as there is no cue to which a reference could be
    // returned.
    throw std::logic_error("no such cue");
}

// Finds the action by reading alone, then asks cueOf for the writable cue and uses the same
// position in it. This relies on cue ids being unique: with a repeated id, cueOf would return the
// first such cue, and the position would belong to another list.
ShowAction& actionOf(ShowDocument& document, const UUID& actionID) {
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            for (const Cue& cue : scene.cues) {
                for (std::size_t i = 0; i < cue.actions.size(); ++i) {
                    if (cue.actions[i].id == actionID) {
                        return cueOf(document, cue.id).actions[i];
                    }
                }
            }
        }
    }
    throw std::logic_error("no such action");
}

namespace {

// Wraps one random engine whose state advances with each draw. A seed therefore fixes the whole
// sequence, and adding, removing or moving a draw changes the values that follow it. The engine's
// output is set by the C++ standard, but that of the distributions is not, so another standard
// library may give other values for the same seed.
class RandomSource {
public:
    explicit RandomSource(std::uint32_t seed) : engine_(seed) {}

    // Both ends are included, so integer(0, 6) has seven outcomes; the minimum must not exceed the
    // maximum.
    int integer(int minimum, int maximum) { return std::uniform_int_distribution<int>(minimum, maximum)(engine_); }
    bool chance() { return integer(0, 1) == 1; }
    // The minimum can occur, while the maximum is meant as the open end of the range.
    double number(double minimum, double maximum) {
        return std::uniform_real_distribution<double>(minimum, maximum)(engine_);
    }
    // Fills the bytes freely and sets no version or variant bits, so these ids need not look like
    // the fixture ids.
    UUID id() {
        UUID::Bytes bytes;
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(integer(0, 255));
        }
        return UUID(bytes);
    }
    // Joins up to three pieces, so the result may be empty. The pieces include quotes, a
    // backslash, a line break, a tab and UTF-8 sequences of two, three and four bytes, which a
    // writer has to escape or carry through unchanged.
    std::string text() {
        static const std::vector<std::string> pieces = {"Intro", " ", "caf\xC3\xA9", "\"quoted\"", "\xE2\x80\x94",
                                                        "line\nbreak", "", "\xF0\x9F\x8E\xB5", "tab\t", "\\"};
        std::string result;
        for (int i = integer(0, 3); i > 0; --i) {
            result += pieces[static_cast<std::size_t>(integer(0, static_cast<int>(pieces.size()) - 1))];
        }
        return result;
    }
    DurationValue duration() { return DurationValue(number(0, 1000)); }
    // The caller computes the value before the coin is tossed, so maybe(id()) uses up the draws
    // for the id even when it returns nothing.
    template <class T> std::optional<T> maybe(T value) { return chance() ? std::optional<T>(std::move(value)) : std::nullopt; }

private:
    std::mt19937 engine_;
};

// The three outcomes are equally likely, and the manual one draws no duration, so the number of
// draws differs between them.
CueProgression randomProgression(RandomSource& random) {
    switch (random.integer(0, 2)) {
    case 0: return CueProgression::manual();
    case 1: return CueProgression::startWithNext(random.duration());
    default: return CueProgression::startAfterThis(random.duration());
    }
}

CueTiming randomTiming(RandomSource& random) {
    // Braced initializers are evaluated from left to right, which fixes the order of the draws.
    // The play duration may be absent.
    return CueTiming{.preWait = random.duration(),
                     .playDuration = random.maybe(random.duration()),
                     .postWait = random.duration(),
                     .progression = randomProgression(random),
                     .timebase = random.chance() ? CueTimebase::monotonic : CueTimebase::wallClock};
}

// The ids are drawn freely and do not refer to records in the document, so a reader must not
// expect to resolve them. The default branch stands for 6, the last outcome.
ActionTarget randomTarget(RandomSource& random) {
    switch (random.integer(0, 6)) {
    case 0: return ActionTarget::none();
    case 1: return ActionTarget::destination(random.id());
    case 2: return ActionTarget::audioBus(random.id());
    case 3: return ActionTarget::visualLayer(random.id(), random.id());
    case 4: return ActionTarget::providerPlayer(random.id());
    case 5: return ActionTarget::timer(random.id());
    default: return ActionTarget::control(random.id());
    }
}

// As with the targets, a fallback names a random id and not a cue of the document.
ShowFailurePolicy randomPolicy(RandomSource& random) {
    switch (random.integer(0, 3)) {
    case 0: return ShowFailurePolicy::holdOnRequiredFailure();
    case 1: return ShowFailurePolicy::continueWithWarning();
    case 2: return ShowFailurePolicy::useVerifiedFallback(random.id());
    default: return ShowFailurePolicy::stopScene();
    }
}

// Picks one of the thirteen samples, which selects the case, and then draws new content for five
// of those cases. The others return the sample as it is.
ActionPayload randomPayload(RandomSource& random) {
    const std::vector<ActionPayload> samples = samplePayloadOfEveryCase();
    ActionPayload payload = samples[static_cast<std::size_t>(random.integer(0, static_cast<int>(samples.size()) - 1))];
    switch (payload.payloadCase()) {
    case ActionPayload::Case::wait: return ActionPayload::wait(random.duration());
    case ActionPayload::Case::internalCommand: return ActionPayload::internalCommand(random.text());
    case ActionPayload::Case::localAudio: {
        // Copies the sample to keep its URL and redraws the other fields set here. The offsets are
        // drawn separately, so a loop may end before it starts.
        LocalAudioPayload audio = *payload.as<LocalAudioPayload>();
        audio.assetID = random.maybe(random.id());
        audio.gain = random.number(-1, 2);
        audio.pan = random.number(-2, 2);
        audio.busID = random.maybe(random.id());
        audio.loops = random.chance();
        audio.loopStartOffset = random.maybe(random.duration());
        audio.loopEndOffset = random.maybe(random.duration());
        audio.endOffset = random.maybe(random.duration());
        return ActionPayload::localAudio(audio);
    }
    case ActionPayload::Case::fadeCue:
        return ActionPayload::fadeCue(FadeCuePayload(random.id(), random.number(0, 1), random.duration(),
                                                     random.maybe(FadeCurve::easeIn)));
    case ActionPayload::Case::oscOut:
        // The port covers the whole 16-bit range, including 0 and 65535, so the cast loses
        // nothing.
        return ActionPayload::oscOut(OSCOutPayload{.host = random.text(),
                                                   .port = static_cast<std::uint16_t>(random.integer(0, 65535)),
                                                   .path = "/x",
                                                   .value = random.maybe(random.number(-5, 5))});
    default: return payload;
    }
}

} // namespace

// Keeps most of the rich document's lists and redraws its titles, dates, optional ids and all of
// its acts. The records need not fit together: parents, targets and fallbacks have unrelated ids.
// The result suits checks on storing and comparing, not on resolving references.
ShowDocument randomDocument(std::uint32_t seed) {
    RandomSource random(seed);
    ShowDocument document = richDocument();
    document.modelRevision = 7;
    document.title = random.text();
    document.notes = random.text();
    document.createdAt = ShowDate{random.number(-1e9, 1e9)};
    document.modifiedAt = ShowDate{random.number(-1e9, 1e9)};
    document.activeControlProfileID = random.maybe(random.id());
    document.defaultTransitionID = random.maybe(random.id());
    // Clearing the looks leaves the look ids in destinations and actions as they are, so they may
    // point to nothing.
    if (random.chance()) {
        document.looks.clear();
    }
    if (random.chance()) {
        document.presentations.clear();
    }
    if (random.chance()) {
        // Removes the first asset, assetAudio; the rich document has four, so index 0 exists.
        document.assets.erase(0);
    }

    SharedList<ShowAct> acts;
    // The count is drawn once, when the loop starts, and may be 0, which leaves the document
    // without acts. At most there are 2 acts of 3 scenes, each with up to 4 cues of up to 4
    // actions, or 96 actions.
    for (int a = random.integer(0, 2); a > 0; --a) {
        ShowAct act{.id = random.id(), .showID = random.id(), .title = random.text(), .order = SortRank(random.text()),
                    .isEnabled = random.chance(), .notes = random.text(), .scenes = {}};
        for (int s = random.integer(0, 3); s > 0; --s) {
            // Three further fields below are made by casting an integer to an enumeration: 0 to 2
            // for the trigger mode, 0 to 11 for the cue type and 0 to 6 for the concurrency
            // policy. A range must stay within the enumerators, and a newly added one is not drawn
            // until its range is widened.
            Scene scene{.id = random.id(),
                        .actID = random.id(),
                        .title = random.text(),
                        .order = SortRank(random.text()),
                        .isEnabled = random.chance(),
                        .notes = random.text(),
                        .triggerMode = static_cast<SceneTriggerMode>(random.integer(0, 2)),
                        .failurePolicy = randomPolicy(random),
                        .cues = {}};
            for (int c = random.integer(0, 4); c > 0; --c) {
                Cue cue{.id = random.id(),
                        .sceneID = random.id(),
                        .type = static_cast<CueType>(random.integer(0, 11)),
                        .title = random.text(),
                        .order = SortRank(random.text()),
                        .isEnabled = random.chance(),
                        .notes = random.text(),
                        .tags = {},
                        .timing = randomTiming(random),
                        .failurePolicy = randomPolicy(random),
                        .actions = {}};
                // Tags come from the same text pieces, so a tag may be empty or repeated.
                for (int t = random.integer(0, 2); t > 0; --t) {
                    cue.tags.push_back(random.text());
                }
                for (int i = random.integer(0, 4); i > 0; --i) {
                    // The draws follow the order of the fields, as in the timing above, so
                    // reordering the fields changes what a given seed produces.
                    cue.actions.push_back(ShowAction{
                        .id = random.id(),
                        .cueID = random.id(),
                        .title = random.text(),
                        .order = SortRank(random.text()),
                        .isEnabled = random.chance(),
                        .notes = random.text(),
                        .timing = randomTiming(random),
                        .target = randomTarget(random),
                        .concurrencyPolicy = static_cast<ActionConcurrencyPolicy>(random.integer(0, 6)),
                        .failurePolicy = randomPolicy(random),
                        .payload = randomPayload(random)});
                }
                scene.cues.push_back(std::move(cue));
            }
            act.scenes.push_back(std::move(scene));
        }
        acts.push_back(std::move(act));
    }
    // Replaces the rich acts in one step, after the draws for the new ones are done.
    document.acts = std::move(acts);
    return document;
}

// Spreads cueCount cues over two acts of five scenes and gives each cue actionsPerCue actions of
// rotating kinds. No randomness is involved, so equal arguments give equal documents. cueCount
// must be at least 20, because the first scene receives a tenth of it, rounded down, and its first
// two cues are read at the end.
ShowDocument generatedDocument(int cueCount, int actionsPerCue) {
    ShowDocument document = richDocument();
    document.title = "Generated";
    const UUID bus = Rich::busMusic;
    const UUID timer = Rich::timerStyled;
    int nextID = 1000000;
    // Hands out consecutive ids from 1000000 upwards, so acts, scenes, cues and actions share one
    // sequence without repeats.
    const auto newID = [&nextID] { return fixtureID(nextID++); };

    constexpr int actCount = 2;
    constexpr int scenesPerAct = 5;
    SharedList<ShowAct> acts;
    // Counts cues across all scenes and not per scene; titles, ranks and the choice of payload are
    // taken from it.
    int made = 0;
    for (int a = 0; a < actCount; ++a) {
        ShowAct act{.id = newID(), .showID = document.id, .title = "Act " + std::to_string(a + 1),
                    .order = SortRank("a" + std::to_string(a)), .isEnabled = true, .notes = {}, .scenes = {}};
        for (int s = 0; s < scenesPerAct; ++s) {
            Scene scene{.id = newID(), .actID = act.id, .title = "Scene " + std::to_string(s + 1),
                        .order = SortRank("s" + std::to_string(s)), .isEnabled = true, .notes = {},
                        .triggerMode = SceneTriggerMode::sequential,
                        .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(), .cues = {}};
            // Counts the scenes still to be filled, this one included: 10 at the start and 1 for
            // the last, so the division below never meets a zero.
            const int remainingScenes = (actCount - a) * scenesPerAct - s;
            // Rounding down leaves the surplus to later scenes, and the last one takes what
            // remains. With 25 cues the first five scenes get 2 each and the other five get 3, 25
            // in all.
            const int cuesHere = (cueCount - made) / remainingScenes;
            scene.cues.reserve(static_cast<std::size_t>(cuesHere));
            for (int c = 0; c < cuesHere; ++c, ++made) {
                char rank[16];
                // Pads the number to eight digits, so cue 9 has r-00000009 and sorts as text
                // before r-00000010.
                std::snprintf(rank, sizeof rank, "r-%08d", made);
                Cue cue = makeCue(newID(), scene.id, "Cue " + std::to_string(made + 1), SortRank(rank), {});
                cue.notes = "Generated cue for measuring";
                // Counts within the scene, so its first, fourth and seventh cues start the next
                // one after 0.5 and those between them are manual.
                cue.timing.progression = c % 3 == 0 ? CueProgression::startAfterThis(DurationValue(0.5))
                                                    : CueProgression::manual();
                for (int i = 0; i < actionsPerCue; ++i) {
                    // Stays in place when the remainder below is 5, since the default branch
                    // changes nothing.
                    ActionPayload payload = ActionPayload::wait(DurationValue(i));
                    ActionTarget target = ActionTarget::none();
                    // Adding the cue number shifts the rotation from cue to cue. With three
                    // actions, cue number 4 gets the remainders 4, 5 and 0: an OSC message, a wait
                    // and local audio.
                    switch ((made + i) % 6) {
                    case 0: payload = ActionPayload::localAudio(managedAudio()); target = ActionTarget::audioBus(bus); break;
                    case 1: payload = ActionPayload::internalCommand("Standby " + std::to_string(made)); break;
                    case 2:
                        payload = ActionPayload::timer(TimerActionPayload{.timerID = timer,
                                                                          .operation = ShowTimerOperation::start()});
                        target = ActionTarget::timer(timer);
                        break;
                    case 3:
                        // The fade names the cue that contains it, an id that is certain to exist
                        // in the document.
                        payload = ActionPayload::fadeCue(FadeCuePayload(cue.id, 0.5, DurationValue(2), FadeCurve::linear));
                        break;
                    case 4:
                        payload = ActionPayload::oscOut(OSCOutPayload{.host = "10.0.0.2", .port = 53000,
                                                                      .path = "/cue/" + std::to_string(made),
                                                                      .value = std::nullopt});
                        target = ActionTarget::destination(Rich::destinationMain);
                        break;
                    default: break;
                    }
                    ShowAction action = makeAction(newID(), cue.id, std::move(payload), std::move(target));
                    // Replaces the shared "a0" from makeAction with a0, b0, c0 and so on, so the
                    // ranks follow list order. They stay within the letters for up to 26 actions.
                    action.order = SortRank(std::string(1, static_cast<char>('a' + i)) + "0");
                    cue.actions.push_back(std::move(action));
                }
                scene.cues.push_back(std::move(cue));
            }
            act.scenes.push_back(std::move(scene));
        }
        acts.push_back(std::move(act));
    }
    // The rich document's own cues are gone, so the records that named them name generated ones.
    document.acts = std::move(acts);
    // Read from the document after the acts have been moved into it, since the local list no
    // longer holds them.
    const UUID firstCue = document.acts[0].scenes[0].cues[0].id;
    const UUID secondCue = document.acts[0].scenes[0].cues[1].id;
    document.providerFallbackLinks = {ProviderFallbackLink(Rich::fallbackLink, firstCue, secondCue,
                                                                 ProviderLossPolicy::useVerifiedLocalFallback,
                                                                 std::nullopt)};
    // Index 1 is timerFiring, which until now named the control cue of the rich document.
    document.timers.edit(1).completionPolicy = ShowTimerCompletionPolicy::fireCue(firstCue);
    // The single binding pointed to the media cue; the pad slot's own target is a presentation
    // that still exists, so it can stay.
    document.controlProfiles.edit(0).bindings[0].target = ControlTarget::cue(firstCue);
    return document;
}

} // namespace QRVNShowCoreTests
