/*
 * Checks the rules applied by validateForPersistence, mostly as table rows. For each row runRules
 * builds a fresh rich document, makes the row's change and compares the thrown error with the
 * expected kind, label and id. The unchanged rich document passes, so the error must come from the
 * change. Rows with two faults pin the order of the checks, since only one error is thrown.
 * Separate tests cover boundary values that pass, the match between audio URLs and assets, and
 * that validation leaves the document as it was.
 */
#include "QRVNShowCore/Document/ShowValidation.hpp"

#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;
using Error = ShowValidationError;

namespace {

// Stands for a reference that resolves to nothing, so the rich fixture must not use this id for
// any object. If it did, rows that expect an unresolved reference would find a target.
const UUID dangling = fixtureID(777777);

// The validation's error, or none when the document passes.
std::optional<ShowValidationError> validationError(const ShowDocument& document) {
    // Turns the throw into a value so that tests can compare it with nullopt or an expected error.
    // Another exception type is not caught here and fails the test by escaping.
    try {
        document.validateForPersistence();
    } catch (const ShowValidationError& error) {
        return error;
    }
    return std::nullopt;
}

// One table row: the name labels a failure in the test output, the change breaks the document in
// place, and the expected error must match in full, including the id it carries.
struct Rule {
    std::string name;
    std::function<void(ShowDocument&)> change;
    ShowValidationError expected;
};

// The copy keeps its nested ids as well. Duplicating an act therefore repeats its scenes and cues
// too, and the row still expects the act to be named, so the outer kind has to be checked before
// the inner ones.
template <class T> void duplicateFirst(SharedList<T>& list) {
    list.push_back(list[0]);
}
template <class T> void duplicateFirst(std::vector<T>& list) {
    list.push_back(list[0]);
}

// Items of a SharedList are changed through edit, and a nested list needs it at each level, here
// for the act and then for the scene. Slides, bindings and pad pages are plain indexed lists and
// need no such call.
Scene& sceneOf(ShowDocument& document) {
    return document.acts.edit(0).scenes.edit(0);
}
ShowPresentation& deckOf(ShowDocument& document) {
    return document.presentations.edit(0);
}
// The index is tied to the fixture's slide order: slide 0 is drawn from a page asset and slide 1
// from a native document. Reordering the fixture's slides would break the rows that use either.
PresentationSlide& nativeSlideOf(ShowDocument& document) {
    return deckOf(document).slides[1];
}
// Dereferences the slide's document without a test, so the fixture's second slide must have one.
NativeSlideDocument& nativeOf(ShowDocument& document) {
    return *nativeSlideOf(document).document;
}
ControlProfile& profileOf(ShowDocument& document) {
    return document.controlProfiles.edit(0);
}
// Changes the payload of one action. The named action must already hold a payload of this type,
// because the result of as is dereferenced at once. The change is made on a copy and reaches the
// action only through the factory call below, so a payload type used with this helper needs its
// own branch.
template <class Payload> void changePayload(ShowDocument& document, const UUID& actionID,
                                            const std::function<void(Payload&)>& change) {
    ShowAction& action = actionOf(document, actionID);
    Payload payload = *action.payload.as<Payload>();
    change(payload);
    // The branch is chosen at compile time because each factory takes a different payload type;
    // with an ordinary if, every call would have to compile for every type.
    if constexpr (std::is_same_v<Payload, VideoPayload>) {
        action.payload = ActionPayload::video(payload);
    } else if constexpr (std::is_same_v<Payload, ImagePayload>) {
        action.payload = ActionPayload::image(payload);
    } else if constexpr (std::is_same_v<Payload, TextPayload>) {
        action.payload = ActionPayload::text(payload);
    } else if constexpr (std::is_same_v<Payload, LocalAudioPayload>) {
        action.payload = ActionPayload::localAudio(payload);
    } else if constexpr (std::is_same_v<Payload, ProviderAudioPayload>) {
        action.payload = ActionPayload::providerAudio(payload);
    } else if constexpr (std::is_same_v<Payload, PresentationSlidePayload>) {
        action.payload = ActionPayload::presentationSlide(payload);
    } else if constexpr (std::is_same_v<Payload, TimerActionPayload>) {
        action.payload = ActionPayload::timer(payload);
    } else if constexpr (std::is_same_v<Payload, LookActionPayload>) {
        action.payload = ActionPayload::look(payload);
    }
}
// The managed audio action is the one that carries a bus and loop points, so the gain, pan, bus
// and loop rows share this shortcut. The linked audio action goes through changePayload directly.
void changeAudio(ShowDocument& document, const std::function<void(LocalAudioPayload&)>& change) {
    changePayload<LocalAudioPayload>(document, Rich::actionManagedAudio, change);
}

void runRules(const std::vector<Rule>& rules) {
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.name);
        // A new document for each row keeps one row's damage from reaching the next, so rows can
        // be added or moved freely.
        ShowDocument document = richDocument();
        rule.change(document);
        const auto error = validationError(document);
        // A row that passes validation ends the whole table here, since ASSERT returns from this
        // function, and that also guards the dereference below. A wrong error only records a
        // failure, and the later rows still run.
        ASSERT_TRUE(error.has_value()) << "passed";
        EXPECT_EQ(*error, rule.expected);
    }
}

} // namespace

TEST(ShowValidation, TheRichFixtureAndAnEmptyDocumentPass) {
    EXPECT_EQ(validationError(richDocument()), std::nullopt);
    // A default document has nothing to check, so having no acts is not an error.
    ShowDocument empty;
    EXPECT_EQ(validationError(empty), std::nullopt);
    ShowDocument oneAct;
    oneAct.id = fixtureID(1);
    // The act's showID must equal the document's id, here fixtureID(1), or the parent check would
    // fail. Empty title, order and notes and a lack of scenes are accepted.
    oneAct.acts = {ShowAct{.id = fixtureID(2), .showID = fixtureID(1), .title = "", .order = "", .isEnabled = true,
                           .notes = "", .scenes = {}}};
    EXPECT_EQ(validationError(oneAct), std::nullopt);
}

TEST(ShowValidation, EachIdentityIsUniqueWithinItsKind) {
    // The error names the kind of object and the repeated id. Most rows append a copy of the first
    // item, so the id expected is that of the fixture's first item in that list. The visual layer
    // row instead gives a layer of the second destination the id of one in the first, which shows
    // that layers are compared across destinations.
    runRules({
        {"act", [](ShowDocument& d) { duplicateFirst(d.acts); }, Error::duplicateIdentity("act", Rich::act)},
        {"scene", [](ShowDocument& d) { duplicateFirst(d.acts.edit(0).scenes); },
         Error::duplicateIdentity("scene", Rich::scene)},
        {"cue", [](ShowDocument& d) { duplicateFirst(sceneOf(d).cues); }, Error::duplicateIdentity("cue", Rich::cueMedia)},
        {"action", [](ShowDocument& d) { duplicateFirst(cueOf(d, Rich::cueLinks).actions); },
         Error::duplicateIdentity("action", Rich::actionLook)},
        {"destination", [](ShowDocument& d) { duplicateFirst(d.destinations); },
         Error::duplicateIdentity("destination", Rich::destinationMain)},
        {"connection", [](ShowDocument& d) { duplicateFirst(d.connections); },
         Error::duplicateIdentity("connection", Rich::connection)},
        {"visual layer", [](ShowDocument& d) { d.destinations.edit(1).layers[0].id = Rich::layerMain; },
         Error::duplicateIdentity("visual layer", Rich::layerMain)},
        {"asset", [](ShowDocument& d) { duplicateFirst(d.assets); }, Error::duplicateIdentity("asset", Rich::assetAudio)},
        {"derived asset", [](ShowDocument& d) { duplicateFirst(d.derivedAssets); },
         Error::duplicateIdentity("derived asset", Rich::derivedPage)},
        {"presentation", [](ShowDocument& d) { duplicateFirst(d.presentations); },
         Error::duplicateIdentity("presentation", Rich::presentation)},
        {"slide", [](ShowDocument& d) { duplicateFirst(deckOf(d).slides); }, Error::duplicateIdentity("slide", Rich::slidePage)},
        {"presentation theme", [](ShowDocument& d) { duplicateFirst(d.presentationThemes); },
         Error::duplicateIdentity("presentation theme", Rich::theme)},
        {"provider reference", [](ShowDocument& d) { duplicateFirst(d.providerReferences); },
         Error::duplicateIdentity("provider reference", Rich::providerReference)},
        {"provider fallback", [](ShowDocument& d) { duplicateFirst(d.providerFallbackLinks); },
         Error::duplicateIdentity("provider fallback", Rich::fallbackLink)},
        {"control profile", [](ShowDocument& d) { duplicateFirst(d.controlProfiles); },
         Error::duplicateIdentity("control profile", Rich::profile)},
        {"control binding", [](ShowDocument& d) { duplicateFirst(profileOf(d).bindings); },
         Error::duplicateIdentity("control binding", Rich::binding)},
        {"control pad page", [](ShowDocument& d) { duplicateFirst(profileOf(d).padPages); },
         Error::duplicateIdentity("control pad page", Rich::padPage)},
        {"control pad slot", [](ShowDocument& d) { duplicateFirst(profileOf(d).padPages[0].slots); },
         Error::duplicateIdentity("control pad slot", Rich::padSlot)},
        {"native slide text", [](ShowDocument& d) { duplicateFirst(nativeOf(d).textElements); },
         Error::duplicateIdentity("native slide text", Rich::nativeText)},
        {"native slide image", [](ShowDocument& d) { duplicateFirst(nativeOf(d).imageElements); },
         Error::duplicateIdentity("native slide image", Rich::nativeImage)},
        {"timer", [](ShowDocument& d) { duplicateFirst(d.timers); }, Error::duplicateIdentity("timer", Rich::timerStyled)},
        {"timer style", [](ShowDocument& d) { duplicateFirst(d.timerStyles); },
         Error::duplicateIdentity("timer style", Rich::timerStyle)},
        {"operator message", [](ShowDocument& d) { duplicateFirst(d.operatorMessages); },
         Error::duplicateIdentity("operator message", Rich::message)},
        {"audio bus", [](ShowDocument& d) { duplicateFirst(d.audioBuses); },
         Error::duplicateIdentity("audio bus", Rich::busMusic)},
        {"audio ducking rule", [](ShowDocument& d) { duplicateFirst(d.audioDuckingRules); },
         Error::duplicateIdentity("audio ducking rule", Rich::duckingRule)},
        {"transition", [](ShowDocument& d) { duplicateFirst(d.transitions); },
         Error::duplicateIdentity("transition", Rich::transitionCut)},
        {"look", [](ShowDocument& d) { duplicateFirst(d.looks); }, Error::duplicateIdentity("look", Rich::look)},
        {"look rule", [](ShowDocument& d) { duplicateFirst(d.looks.edit(0).rules); },
         Error::duplicateIdentity("look rule", Rich::lookRule)},
    });
}

TEST(ShowValidation, IdentitiesArePerKindAndFlattenedAcrossParents) {
    ShowDocument shared = richDocument();
    // One UUID as an act's and an action's id is fine: kinds are checked apart.
    actionOf(shared, Rich::actionStop).id = Rich::act;
    EXPECT_EQ(validationError(shared), std::nullopt);

    // Two scenes of different acts still clash.
    ShowDocument twoActs = richDocument();
    // The second act starts as a copy of the first, then gets its own id and an empty scene list,
    // so that the one scene added below is the only clash.
    ShowAct second = twoActs.acts[0];
    second.id = fixtureID(11);
    second.scenes = {};
    Scene copy = twoActs.acts[0].scenes[0];
    // The copied scene is given the right parent and no cues. That leaves its repeated id as the
    // only fault, even though the two scenes sit in different acts.
    copy.actID = second.id;
    copy.cues = {};
    second.scenes.push_back(copy);
    twoActs.acts.push_back(second);
    EXPECT_EQ(validationError(twoActs), Error::duplicateIdentity("scene", Rich::scene));

    // A disabled cue with a repeated id fails like an enabled one.
    ShowDocument disabled = richDocument();
    // The third cue is the one named cueControl, as the expected error shows. The copy goes back
    // into the same scene, so its parent link stays valid.
    Cue repeated = disabled.acts[0].scenes[0].cues[2];
    repeated.isEnabled = false;
    // Without this the copied actions would repeat their ids as well, and the document would hold
    // a second fault.
    repeated.actions = {};
    sceneOf(disabled).cues.push_back(repeated);
    EXPECT_EQ(validationError(disabled), Error::duplicateIdentity("cue", Rich::cueControl));
}

TEST(ShowValidation, ParentLinksAreCheckedActsFirst) {
    // A child stores its parent's id, and that must agree with where the child sits in the tree.
    // The error names the child, not the wrong parent id. The last three rows hold two faults each
    // and fix the order in which the tree is walked.
    runRules({
        {"act", [](ShowDocument& d) { d.acts.edit(0).showID = dangling; }, Error::parentMismatch("act", Rich::act)},
        {"scene", [](ShowDocument& d) { sceneOf(d).actID = dangling; }, Error::parentMismatch("scene", Rich::scene)},
        {"cue", [](ShowDocument& d) { cueOf(d, Rich::cueLinks).sceneID = dangling; },
         Error::parentMismatch("cue", Rich::cueLinks)},
        {"action", [](ShowDocument& d) { actionOf(d, Rich::actionStop).cueID = Rich::cueMedia; },
         Error::parentMismatch("action", Rich::actionStop)},
        {"the identity phase runs first",
         [](ShowDocument& d) {
             // The wrong parent link is still there when the cue list gets its duplicate.
             // Expecting the duplicate shows that identities are checked over the document before
             // parent links are.
             cueOf(d, Rich::cueLinks).sceneID = dangling;
             duplicateFirst(sceneOf(d).cues);
         },
         Error::duplicateIdentity("cue", Rich::cueMedia)},
        {"every act before any scene",
         [](ShowDocument& d) {
             // Both acts hold a fault: the first has a scene with a wrong parent, the second a
             // wrong showID. A walk that went down into the first act straight away would report
             // the scene, so naming act 11 shows that acts are finished first.
             ShowAct second = d.acts[0];
             second.id = fixtureID(11);
             second.showID = dangling;
             second.scenes = {};
             d.acts.push_back(second);
             sceneOf(d).actID = dangling;
         },
         Error::parentMismatch("act", fixtureID(11))},
        {"every scene of an act before its first cue",
         [](ShowDocument& d) {
             // The same idea one level down. The first scene contains a faulty cue and the second
             // scene is itself faulty, so naming scene 21 shows that an act's scenes are all
             // checked before its cues.
             cueOf(d, Rich::cueMedia).sceneID = dangling;
             Scene second = d.acts[0].scenes[0];
             second.id = fixtureID(21);
             second.actID = dangling;
             second.cues = {};
             d.acts.edit(0).scenes.push_back(second);
         },
         Error::parentMismatch("scene", fixtureID(21))},
    });
}

TEST(ShowValidation, CatalogueReferencesAndRanges) {
    // An unresolved reference usually carries the id that was not found, but the ducking and look
    // rows carry the id of the rule that holds it. An invalid value carries the id of the object
    // it belongs to. An asset that exists but has the wrong kind also counts as unresolved, as the
    // native background row shows with a video asset.
    runRules({
        {"destination connection", [](ShowDocument& d) { d.destinations.edit(0).connectionID = dangling; },
         Error::unresolvedReference("destination connection", dangling)},
        {"destination transition", [](ShowDocument& d) { d.destinations.edit(0).transitionID = dangling; },
         Error::unresolvedReference("destination transition", dangling)},
        {"destination look", [](ShowDocument& d) { d.destinations.edit(0).lookID = dangling; },
         Error::unresolvedReference("destination look", dangling)},
        {"connection before look",
         [](ShowDocument& d) {
             // Two missing references with different ids, set in the reverse of the order in which
             // they are checked. The connection is reported, so the order of checking does not
             // follow the order of the edits.
             d.destinations.edit(0).lookID = fixtureID(5);
             d.destinations.edit(0).connectionID = dangling;
         },
         Error::unresolvedReference("destination connection", dangling)},
        {"layer parent", [](ShowDocument& d) { d.destinations.edit(1).layers[0].destinationID = Rich::destinationMain; },
         Error::parentMismatch("visual layer", Rich::layerSide)},
        {"default transition", [](ShowDocument& d) { d.defaultTransitionID = dangling; },
         Error::unresolvedReference("default transition", dangling)},
        {"transition above 10 seconds",
         [](ShowDocument& d) { d.transitions.edit(1).duration = DurationValue(std::nextafter(10.0, 11.0)); },
         Error::invalidValue("transition duration", Rich::transitionDissolve)},
        {"cut with a duration", [](ShowDocument& d) { d.transitions.edit(0).duration = DurationValue(0.5); },
         Error::invalidValue("transition duration", Rich::transitionCut)},
        {"bus gain", [](ShowDocument& d) { d.audioBuses.edit(0).gain = 1.01; },
         Error::invalidValue("audio bus gain", Rich::busMusic)},
        {"bus gain not a number",
         [](ShowDocument& d) { d.audioBuses.edit(1).gain = std::numeric_limits<double>::quiet_NaN(); },
         Error::invalidValue("audio bus gain", Rich::busSpeech)},
        {"ducking trigger bus", [](ShowDocument& d) { d.audioDuckingRules.edit(0).triggerBusID = dangling; },
         Error::unresolvedReference("audio ducking bus", Rich::duckingRule)},
        {"ducking affected bus", [](ShowDocument& d) { d.audioDuckingRules.edit(0).affectedBusID = dangling; },
         Error::unresolvedReference("audio ducking bus", Rich::duckingRule)},
        {"ducking one bus", [](ShowDocument& d) { d.audioDuckingRules.edit(0).affectedBusID = Rich::busSpeech; },
         Error::invalidValue("audio ducking rule", Rich::duckingRule)},
        {"ducking depth", [](ShowDocument& d) { d.audioDuckingRules.edit(0).reductionDecibels = 60.5; },
         Error::invalidValue("audio ducking rule", Rich::duckingRule)},
        {"look destination", [](ShowDocument& d) { d.looks.edit(0).rules[0].destinationID = dangling; },
         Error::unresolvedReference("look destination", Rich::lookRule)},
        {"look layer of another destination",
         [](ShowDocument& d) { d.looks.edit(0).rules[0].hiddenLayerIDs = {Rich::layerSide}; },
         Error::unresolvedReference("look layer", Rich::lookRule)},
        {"derived source asset", [](ShowDocument& d) { d.derivedAssets.edit(0).sourceAssetID = dangling; },
         Error::unresolvedReference("derived source asset", dangling)},
        {"presentation source asset", [](ShowDocument& d) { deckOf(d).sourceAssetID = dangling; },
         Error::unresolvedReference("presentation source asset", dangling)},
        {"presentation theme", [](ShowDocument& d) { deckOf(d).themeID = dangling; },
         Error::unresolvedReference("presentation theme", dangling)},
        {"presentation transition", [](ShowDocument& d) { deckOf(d).transitionID = dangling; },
         Error::unresolvedReference("presentation transition", dangling)},
        {"slide parent", [](ShowDocument& d) { deckOf(d).slides[0].presentationID = dangling; },
         Error::parentMismatch("presentation slide", Rich::slidePage)},
        {"slide page is an asset, not a derived asset",
         [](ShowDocument& d) { deckOf(d).slides[0].pageAssetID = Rich::assetImage; },
         Error::unresolvedReference("slide page asset", Rich::assetImage)},
        {"slide transition", [](ShowDocument& d) { deckOf(d).slides[0].transitionID = dangling; },
         Error::unresolvedReference("slide transition", dangling)},
        {"slide with two render sources", [](ShowDocument& d) { nativeSlideOf(d).pageAssetID = Rich::derivedPage; },
         Error::invalidValue("slide render source", Rich::slideNative)},
        {"slide with no render source", [](ShowDocument& d) { deckOf(d).slides[0].pageAssetID = std::nullopt; },
         Error::invalidValue("slide render source", Rich::slidePage)},
        {"native background of another kind",
         [](ShowDocument& d) { nativeOf(d).backgroundAssetID = Rich::assetVideo; },
         Error::unresolvedReference("native slide background", Rich::assetVideo)},
        {"safe area", [](ShowDocument& d) { nativeOf(d).safeArea.bottom = 0.51; },
         Error::invalidValue("native slide safe area", Rich::slideNative)},
        {"text font size", [](ShowDocument& d) { nativeOf(d).textElements[0].fontSize = 0.5; },
         Error::invalidValue("native slide text", Rich::nativeText)},
        {"text font name", [](ShowDocument& d) { nativeOf(d).textElements[0].fontName = ""; },
         Error::invalidValue("native slide text", Rich::nativeText)},
        {"text line spacing", [](ShowDocument& d) { nativeOf(d).textElements[0].lineSpacing = 4.5; },
         Error::invalidValue("native slide text", Rich::nativeText)},
        {"text width", [](ShowDocument& d) { nativeOf(d).textElements[0].width = 0; },
         Error::invalidValue("native slide text", Rich::nativeText)},
        {"image asset missing before its numbers",
         [](ShowDocument& d) {
             // Opacity 5 is out of range as well, yet the missing asset is reported, so the asset
             // is looked up before the image's numbers are tested.
             nativeOf(d).imageElements[0].assetID = dangling;
             nativeOf(d).imageElements[0].opacity = 5;
         },
         Error::unresolvedReference("native slide image", dangling)},
        {"image opacity", [](ShowDocument& d) { nativeOf(d).imageElements[0].opacity = 1.2; },
         Error::invalidValue("native slide image", Rich::nativeImage)},
        {"provider primary cue", [](ShowDocument& d) {
             // Replaces the link whole under the same id and without a fallback cue, so the
             // missing primary cue is the only reference that can fail.
             d.providerFallbackLinks.edit(0) = ProviderFallbackLink(Rich::fallbackLink, dangling, std::nullopt,
                                                                          ProviderLossPolicy::holdProgression);
         },
         Error::unresolvedReference("provider primary cue", dangling)},
        {"provider fallback cue", [](ShowDocument& d) {
             // The policy is read back and passed in again, so only the fallback cue changes and
             // the primary cue still resolves.
             auto& link = d.providerFallbackLinks.edit(0);
             link.setFallback(dangling, link.policy());
         },
         Error::unresolvedReference("provider fallback cue", dangling)},
        {"timer style", [](ShowDocument& d) { d.timers.edit(0).styleID = dangling; },
         Error::unresolvedReference("timer style", dangling)},
        {"timer destination", [](ShowDocument& d) { d.timers.edit(0).destinationIDs.push_back(dangling); },
         Error::unresolvedReference("timer destination", dangling)},
        {"timer completion style",
         [](ShowDocument& d) { d.timers.edit(0).completionPolicy = ShowTimerCompletionPolicy::changeStyle(dangling); },
         Error::unresolvedReference("timer completion style", dangling)},
        {"timer completion cue",
         [](ShowDocument& d) { d.timers.edit(1).completionPolicy = ShowTimerCompletionPolicy::fireCue(dangling); },
         Error::unresolvedReference("timer completion cue", dangling)},
        {"timer control slot",
         [](ShowDocument& d) {
             // A timer's control target is reported with the same labels as a binding's target:
             // control slot, control cue and control presentation. The error does not mention the
             // timer.
             d.timers.edit(2).completionPolicy = ShowTimerCompletionPolicy::sendControl(ControlTarget::slot(dangling));
         },
         Error::unresolvedReference("control slot", dangling)},
        {"timer control cue",
         [](ShowDocument& d) {
             d.timers.edit(2).completionPolicy = ShowTimerCompletionPolicy::sendControl(ControlTarget::cue(dangling));
         },
         Error::unresolvedReference("control cue", dangling)},
        {"timer control presentation",
         [](ShowDocument& d) {
             d.timers.edit(2).completionPolicy = ShowTimerCompletionPolicy::sendControl(
                 ControlTarget::focus(ControlFocusTarget::presentation(dangling)));
         },
         Error::unresolvedReference("control presentation", dangling)},
        {"message destination", [](ShowDocument& d) { d.operatorMessages.edit(0).destinationIDs = {dangling}; },
         Error::unresolvedReference("message destination", dangling)},
    });
}

TEST(ShowValidation, CatalogueBoundariesThatPass) {
    // The limits are tried together in one document, so a failure shows the error of whichever
    // value was refused first. Their counterparts just outside the range stand in the tables.
    ShowDocument document = richDocument();
    // Ten seconds is still allowed. The table uses nextafter(10.0, 11.0), the smallest double
    // above 10, and expects a failure, which makes the limit exact and inclusive.
    document.transitions.edit(1).duration = DurationValue(10);
    // A cut with a duration is refused, as the 0.5 second row shows, so the style is set to one
    // that may last.
    document.transitions.edit(1).style = TransitionStyle::dissolve;
    // Silence is a valid gain. At the other end 1.01 is refused, and so is a value that is not a
    // number.
    document.audioBuses.edit(0).gain = 0;
    document.audioDuckingRules.edit(0).reductionDecibels = 0;
    // Half is the largest inset shown to pass, while 0.51 is refused.
    nativeOf(document).safeArea.top = 0.5;
    // The size 512 passes and 0.5 is refused. For line spacing, 0.5 passes and 4.5 is refused.
    nativeOf(document).textElements[0].fontSize = 512;
    nativeOf(document).textElements[0].lineSpacing = 0.5;
    // A single space is accepted as text, so the text is not trimmed before it is judged.
    nativeOf(document).textElements[0].text = " ";
    nativeOf(document).imageElements[0].opacity = 0;
    // A message may name no destination; only a destination that is named must exist.
    document.operatorMessages.edit(0).destinationIDs = {};
    // A timer may send a control to a pad slot of any profile.
    ControlProfile other = document.controlProfiles[0];
    // The copied profile needs new ids for itself, its page and its slot, because ids are unique
    // across profiles. Its bindings are cleared so that no binding id repeats.
    other.id = fixtureID(95);
    other.bindings = {};
    other.padPages[0].id = fixtureID(96);
    other.padPages[0].slots[0].id = fixtureID(97);
    document.controlProfiles.push_back(other);
    // The slot belongs to the second profile, which a timer may use. A binding may not reach into
    // another profile, as the row for that case shows later.
    document.timers.edit(2).completionPolicy =
        ShowTimerCompletionPolicy::sendControl(ControlTarget::slot(fixtureID(97)));
    EXPECT_EQ(validationError(document), std::nullopt);
}

TEST(ShowValidation, ActionPayloadRules) {
    // An unresolved reference carries the missing or unsuitable id, while an invalid value carries
    // the id of the action. Most rows break one field of a payload the fixture already has; rows
    // that break two show which is checked first, or keep another rule from being the cause.
    runRules({
        {"timer action", [](ShowDocument& d) {
             changePayload<TimerActionPayload>(d, Rich::actionTimer, [](auto& p) { p.timerID = dangling; });
         }, Error::unresolvedReference("timer action", dangling)},
        {"unbound local audio", [](ShowDocument& d) { changeAudio(d, [](auto& p) { p.assetID = std::nullopt; }); },
         Error::invalidValue("unbound local audio", Rich::actionManagedAudio)},
        {"local audio asset", [](ShowDocument& d) { changeAudio(d, [](auto& p) { p.assetID = dangling; }); },
         Error::unresolvedReference("local audio asset", dangling)},
        {"local audio gain", [](ShowDocument& d) { changeAudio(d, [](auto& p) { p.gain = 1.5; }); },
         Error::invalidValue("local audio", Rich::actionManagedAudio)},
        {"local audio pan", [](ShowDocument& d) { changeAudio(d, [](auto& p) { p.pan = -1.01; }); },
         Error::invalidValue("local audio", Rich::actionManagedAudio)},
        {"local audio bus", [](ShowDocument& d) {
             // The target is moved to the same missing bus, so payload and target still agree and
             // the mismatch rule cannot be the cause. The label is that of the payload's bus and
             // not of the action's target, so the payload is checked first.
             changeAudio(d, [](auto& p) { p.busID = dangling; });
             actionOf(d, Rich::actionManagedAudio).target = ActionTarget::audioBus(dangling);
         }, Error::unresolvedReference("local audio bus", dangling)},
        {"bus without a bus target", [](ShowDocument& d) {
             // An audio payload that names a bus must target that same bus. A destination is
             // refused here although it exists.
             actionOf(d, Rich::actionManagedAudio).target = ActionTarget::destination(Rich::destinationMain);
         }, Error::invalidValue("local audio bus target", Rich::actionManagedAudio)},
        {"bus target of another bus", [](ShowDocument& d) {
             actionOf(d, Rich::actionManagedAudio).target = ActionTarget::audioBus(Rich::busSpeech);
         }, Error::invalidValue("local audio bus target", Rich::actionManagedAudio)},
        {"bus target without a bus", [](ShowDocument& d) {
             // The linked audio names no bus, so a bus target is refused even though the bus
             // itself exists. The rule therefore holds in both directions.
             actionOf(d, Rich::actionLinkedAudio).target = ActionTarget::audioBus(Rich::busSpeech);
         }, Error::invalidValue("local audio bus target", Rich::actionLinkedAudio)},
        {"loop points equal", [](ShowDocument& d) {
             // The loop end must lie after the start. With both at 5 seconds the loop would have
             // no length, so equal points are refused.
             changeAudio(d, [](auto& p) { p.loopStartOffset = DurationValue(5); p.loopEndOffset = DurationValue(5); });
         }, Error::invalidValue("local audio loop", Rich::actionManagedAudio)},
        {"loop end without start", [](ShowDocument& d) { changeAudio(d, [](auto& p) { p.loopStartOffset = std::nullopt; }); },
         Error::invalidValue("local audio loop", Rich::actionManagedAudio)},
        {"loop points without looping", [](ShowDocument& d) {
             // Loop points are only allowed while looping is on. The end is given a value here, so
             // the payload clearly holds points when loops is turned off.
             changeAudio(d, [](auto& p) { p.loops = false; p.loopEndOffset = DurationValue(8); });
         }, Error::invalidValue("local audio loop", Rich::actionManagedAudio)},
        {"video gain", [](ShowDocument& d) { changePayload<VideoPayload>(d, Rich::actionVideo, [](auto& p) { p.gain = 2; }); },
         Error::invalidValue("video playback", Rich::actionVideo)},
        {"video end at its start", [](ShowDocument& d) {
             // Start and end at 3 seconds leave nothing to play, so an end equal to the start is
             // refused, as for loop points.
             changePayload<VideoPayload>(d, Rich::actionVideo, [](auto& p) {
                 p.startOffset = DurationValue(3);
                 p.endOffset = DurationValue(3);
             });
         }, Error::invalidValue("video playback", Rich::actionVideo)},
        {"video fade", [](ShowDocument& d) {
             changePayload<VideoPayload>(d, Rich::actionVideo, [](auto& p) { p.fadeOut = DurationValue(10.5); });
         }, Error::invalidValue("video playback", Rich::actionVideo)},
        {"video of an image asset", [](ShowDocument& d) {
             // The asset exists but is an image, so for a video it counts as unresolved and the
             // error carries the image's id. The image action is checked the same way against a
             // video asset.
             changePayload<VideoPayload>(d, Rich::actionVideo, [](auto& p) { p.assetID = Rich::assetImage; });
         }, Error::unresolvedReference("visual asset", Rich::assetImage)},
        {"video placement", [](ShowDocument& d) {
             changePayload<VideoPayload>(d, Rich::actionVideo, [](auto& p) { p.placement.width = 0; });
         }, Error::invalidValue("visual placement", Rich::actionVideo)},
        {"video transition", [](ShowDocument& d) {
             changePayload<VideoPayload>(d, Rich::actionVideo, [](auto& p) { p.transitionID = dangling; });
         }, Error::unresolvedReference("visual transition", dangling)},
        {"image of a video asset", [](ShowDocument& d) {
             changePayload<ImagePayload>(d, Rich::actionImage, [](auto& p) { p.assetID = Rich::assetVideo; });
         }, Error::unresolvedReference("visual asset", Rich::assetVideo)},
        {"image crop", [](ShowDocument& d) {
             changePayload<ImagePayload>(d, Rich::actionImage, [](auto& p) {
                 // The two crops add up to 0.5 + 0.5 = 1, which leaves none of the image's width
                 // to show.
                 p.placement.crop.leading = 0.5;
                 p.placement.crop.trailing = 0.5;
             });
         }, Error::invalidValue("visual placement", Rich::actionImage)},
        {"text placement before text", [](ShowDocument& d) {
             // Both the text and the placement are bad, and the placement is reported, so the
             // shared placement rule runs before the rules for text.
             changePayload<TextPayload>(d, Rich::actionText, [](auto& p) { p.text = ""; p.placement.width = 0; });
         }, Error::invalidValue("visual placement", Rich::actionText)},
        {"text empty", [](ShowDocument& d) { changePayload<TextPayload>(d, Rich::actionText, [](auto& p) { p.text = ""; }); },
         Error::invalidValue("text payload", Rich::actionText)},
        {"text font size", [](ShowDocument& d) {
             changePayload<TextPayload>(d, Rich::actionText, [](auto& p) { p.fontSize = 513; });
         }, Error::invalidValue("text payload", Rich::actionText)},
        {"text transition", [](ShowDocument& d) {
             changePayload<TextPayload>(d, Rich::actionText, [](auto& p) { p.transitionID = dangling; });
         }, Error::unresolvedReference("text transition", dangling)},
        {"look action", [](ShowDocument& d) {
             changePayload<LookActionPayload>(d, Rich::actionLook, [](auto& p) { p.lookID = dangling; });
         }, Error::unresolvedReference("look action", dangling)},
        {"presentation action", [](ShowDocument& d) {
             changePayload<PresentationSlidePayload>(d, Rich::actionSlide, [](auto& p) { p.presentationID = dangling; });
         }, Error::unresolvedReference("presentation action", dangling)},
        {"slide of another presentation", [](ShowDocument& d) {
             // The second presentation is a copy with a new id and no slides, so no slide id
             // repeats. The payload's presentation is then found, and only its slide, which stays
             // in the first presentation, fails to resolve.
             ShowPresentation other = d.presentations[0];
             other.id = fixtureID(76);
             other.slides = {};
             d.presentations.push_back(other);
             changePayload<PresentationSlidePayload>(d, Rich::actionSlide, [](auto& p) { p.presentationID = fixtureID(76); });
         }, Error::unresolvedReference("slide action", Rich::slideNative)},
        {"provider action", [](ShowDocument& d) {
             changePayload<ProviderAudioPayload>(d, Rich::actionProvider, [](auto& p) { p.providerReferenceID = dangling; });
         }, Error::unresolvedReference("provider action", dangling)},
        {"provider fallback link of another cue", [](ShowDocument& d) {
             // The link still exists under its id but now belongs to another cue. A provider
             // action may only use a link whose primary cue is the cue that holds the action, so
             // the link counts as unresolved.
             d.providerFallbackLinks.edit(0) = ProviderFallbackLink(Rich::fallbackLink, Rich::cueControl,
                                                                          std::nullopt, ProviderLossPolicy::failAndContinue);
         }, Error::unresolvedReference("provider fallback action", Rich::fallbackLink)},
        {"provider fallback link missing", [](ShowDocument& d) {
             // A link that does not exist gets the same label as one that belongs to another cue;
             // only the id in the error differs.
             changePayload<ProviderAudioPayload>(d, Rich::actionProvider, [](auto& p) { p.fallbackLinkID = dangling; });
         }, Error::unresolvedReference("provider fallback action", dangling)},
    });
}

TEST(ShowValidation, LocalAudioSourceMustBeTheAssetsFile) {
    // The hash is part of the path of the managed audio asset, and the first row below is the URL
    // that matches it. The other rows each change one part of that URL.
    const std::string hash = fixtureHash(1);
    struct Row {
        std::string url;
        bool matches;
    };
    // Apart from the letter case of the scheme, the URL has to agree exactly. A query, a fragment,
    // a host, a doubled slash, another file name, another scheme or no scheme at all makes it a
    // mismatch.
    const std::vector<Row> rows = {
        {"qrvn-managed:/Assets/Managed/" + hash + "/song.wav", true},
        {"QRVN-MANAGED:/Assets/Managed/" + hash + "/song.wav", true}, // schemes compare without case
        {"qrvn-managed:/Assets/Managed/" + hash + "/song.wav?x=1", false},
        {"qrvn-managed:/Assets/Managed/" + hash + "/song.wav#t", false},
        {"qrvn-managed://host/Assets/Managed/" + hash + "/song.wav", false},
        {"qrvn-managed:/Assets/Managed/" + hash + "//song.wav", false},
        {"qrvn-managed:/Assets/Managed/" + hash + "/other.wav", false},
        {"file:///Assets/Managed/" + hash + "/song.wav", false},
        {"/Assets/Managed/" + hash + "/song.wav", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        ShowDocument document = richDocument();
        // The parse result is dereferenced without a test, so each URL in the table must parse,
        // even those that validation is meant to refuse.
        changeAudio(document, [&](auto& p) { p.sourceURL = *ShowURL::parse(row.url); });
        // The error names the asset and not the action whose URL is wrong. A matching row must
        // pass the whole validation, not just this rule.
        EXPECT_EQ(validationError(document),
                  row.matches ? std::nullopt : std::optional<Error>(Error::invalidManagedAsset(Rich::assetAudio)));
    }

    // A linked file is compared by its resolved path, unlike a managed one. For example,
    // /media/other/../music/intro.wav becomes /media/music/intro.wav and matches, while the same
    // path under https is refused because the scheme differs.
    const std::vector<Row> linkedRows = {
        {"file:///media/music/intro.wav", true},
        {"file:///media/./music/intro.wav", true},
        {"file:///media/other/../music/intro.wav", true},
        {"file:///media/music/outro.wav", false},
        {"https://example.com/media/music/intro.wav", false},
    };
    for (const Row& row : linkedRows) {
        SCOPED_TRACE(row.url);
        ShowDocument document = richDocument();
        changePayload<LocalAudioPayload>(document, Rich::actionLinkedAudio,
                                         [&](auto& p) { p.sourceURL = *ShowURL::parse(row.url); });
        EXPECT_EQ(validationError(document),
                  row.matches ? std::nullopt : std::optional<Error>(Error::invalidManagedAsset(Rich::assetLinkedAudio)));
    }
}

TEST(ShowValidation, TargetsFailurePoliciesAndControls) {
    // Covers references that sit outside the payloads: action targets, fallback cues, control
    // bindings and pads, and the storage of managed assets. An id that exists in the wrong place
    // fails just like one that does not exist.
    runRules({
        {"action destination", [](ShowDocument& d) { actionOf(d, Rich::actionVideo).target = ActionTarget::destination(dangling); },
         Error::unresolvedReference("action destination", dangling)},
        {"action audio bus", [](ShowDocument& d) { actionOf(d, Rich::actionStop).target = ActionTarget::audioBus(dangling); },
         Error::unresolvedReference("action audio bus", dangling)},
        {"layer under another destination", [](ShowDocument& d) {
             // Both ids exist, but the layer belongs to the other destination. The pair has to fit
             // together, and the error names the layer.
             actionOf(d, Rich::actionImage).target = ActionTarget::visualLayer(Rich::destinationMain, Rich::layerSide);
         }, Error::unresolvedReference("action visual layer", Rich::layerSide)},
        {"action timer target", [](ShowDocument& d) { actionOf(d, Rich::actionTimer).target = ActionTarget::timer(dangling); },
         Error::unresolvedReference("action timer target", dangling)},
        {"action fallback", [](ShowDocument& d) {
             // Actions, scenes and cues can each carry a failure policy, and the three rows share
             // one label and the missing cue's id. The error alone does not tell which level held
             // the policy.
             actionOf(d, Rich::actionStop).failurePolicy = ShowFailurePolicy::useVerifiedFallback(dangling);
         }, Error::unresolvedReference("failure fallback cue", dangling)},
        {"scene fallback", [](ShowDocument& d) { sceneOf(d).failurePolicy = ShowFailurePolicy::useVerifiedFallback(dangling); },
         Error::unresolvedReference("failure fallback cue", dangling)},
        {"cue fallback", [](ShowDocument& d) {
             cueOf(d, Rich::cueMedia).failurePolicy = ShowFailurePolicy::useVerifiedFallback(dangling);
         }, Error::unresolvedReference("failure fallback cue", dangling)},
        {"active control profile", [](ShowDocument& d) { d.activeControlProfileID = dangling; },
         Error::unresolvedReference("active control profile", dangling)},
        {"binding cue", [](ShowDocument& d) { profileOf(d).bindings[0].target = ControlTarget::cue(dangling); },
         Error::unresolvedReference("control cue", dangling)},
        {"binding to a slot of another profile", [](ShowDocument& d) {
             // Builds a second profile with fresh ids, as in the boundary test, so that nothing
             // clashes and the slot truly exists in the document.
             ControlProfile other = d.controlProfiles[0];
             other.id = fixtureID(95);
             other.bindings = {};
             other.padPages[0].id = fixtureID(96);
             other.padPages[0].slots[0].id = fixtureID(97);
             d.controlProfiles.push_back(other);
             // The binding sits in the first profile and the slot in the second. Bindings look for
             // slots only in their own profile, so the existing slot 97 is still unresolved.
             profileOf(d).bindings[0].target = ControlTarget::slot(fixtureID(97));
         }, Error::unresolvedReference("control slot", fixtureID(97))},
        {"pad source slot on another page", [](ShowDocument& d) {
             // The second page is in the same profile and has its own slot 99, so both ids in the
             // binding's source exist.
             ControlPadPage second = profileOf(d).padPages[0];
             second.id = fixtureID(98);
             second.slots[0].id = fixtureID(99);
             profileOf(d).padPages.push_back(second);
             // The source names the first page together with the second page's slot. The slot has
             // to be on the page that is named, so being in the same profile is not enough.
             profileOf(d).bindings[0].source = PadControlDescriptor{.pageID = Rich::padPage, .slotID = fixtureID(99)};
         }, Error::unresolvedReference("pad binding source", fixtureID(99))},
        {"pad slot presentation", [](ShowDocument& d) {
             // The target of a pad slot is checked like that of a binding and gets the same label.
             profileOf(d).padPages[0].slots[0].target = ControlTarget::focus(ControlFocusTarget::presentation(dangling));
         }, Error::unresolvedReference("control presentation", dangling)},
        {"managed locator with linked storage", [](ShowDocument& d) {
             // A managed locator needs managed storage. The reverse pairing, a linked locator with
             // managed storage, passes at the end of this test.
             d.assets.edit(1).storagePolicy = AssetStoragePolicy::linked;
         }, Error::invalidManagedAsset(Rich::assetVideo)},
        {"managed locator hash differing in letter case", [](ShowDocument& d) {
             // Sets both the content hash and the locator's hash, so the two differ only in letter
             // case. They spell the same hex digits, yet the comparison is exact and refuses them.
             ShowAsset& video = d.assets.edit(1);
             video.contentHash = std::string(64, 'a');
             video.locator = AssetLocator::managed(std::string(64, 'A'), "clip.mov");
         }, Error::invalidManagedAsset(Rich::assetVideo)},
    });

    // A linked locator with managed storage has no rule; a stop cue's target cue is never resolved.
    ShowDocument document = richDocument();
    document.assets.edit(2).storagePolicy = AssetStoragePolicy::managed;
    EXPECT_EQ(validationError(document), std::nullopt);
}

TEST(ShowValidation, NeverChangesTheDocument) {
    ShowDocument document = richDocument();
    // Breaks the document on purpose, so that the comparison covers the path on which validation
    // throws and not only a run that succeeds.
    document.activeControlProfileID = dangling;
    // The copy is taken after the change, so a difference found later could only come from the
    // validation itself.
    const ShowDocument before = document;
    EXPECT_TRUE(validationError(document).has_value());
    EXPECT_EQ(document, before);
}
