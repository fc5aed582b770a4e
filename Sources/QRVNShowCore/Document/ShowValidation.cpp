/*
 * Checks a whole show document and throws a ShowValidationError at the first problem found.
 * validateShowDocument runs the phases in order: repeated ids, parent links, lookup tables,
 * catalogues, then actions and controls. The phases share one ShowValidationLookups, which the
 * second and third fill and the later ones only read. The order of checks decides which error a
 * document with several faults reports, so moving a check changes the visible result. The
 * functions after the unnamed namespace apply single rules and can also be called without a full
 * document.
 */
#include "QRVNShowCore/Document/ShowValidation.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace QRVNShowCore {

using QRVNSupport::UUID;

ShowValidationError::ShowValidationError(Case errorCase, std::string kind, const UUID& id)
    : case_(errorCase), kind_(std::move(kind)), id_(id) {
    // Indexed by the numeric value of the error case, so the order here has to follow the enum.
    static constexpr const char* caseNames[] = {"duplicateIdentity", "parentMismatch", "unresolvedReference",
                                                "invalidManagedAsset", "invalidValue"};
    // Reads kind_ because the parameter has been moved from. An empty kind leaves out the comma
    // too: "invalidValue(look, <id>)" against "invalidValue(<id>)".
    text_ = std::string(caseNames[static_cast<int>(case_)]) + "(" + (kind_.empty() ? "" : kind_ + ", ") +
            id_.string() + ")";
}

namespace {

// Both ends are allowed. NaN and the infinities fail, so a gain of 1.0 passes in the range 0 to 1
// and 1.01 does not.
bool isFiniteWithin(double value, double minimum, double maximum) {
    return std::isfinite(value) && value >= minimum && value <= maximum;
}

// Being noreturn lets callers use a looked-up pointer or iterator right after the failed branch,
// without an else.
[[noreturn]] void unresolved(std::string_view kind, const UUID& id) {
    throw ShowValidationError::unresolvedReference(std::string(kind), id);
}
[[noreturn]] void invalid(std::string_view kind, const UUID& id) {
    throw ShowValidationError::invalidValue(std::string(kind), id);
}

void requireMember(const UUIDSet& set, const UUID& id, std::string_view kind) {
    if (set.count(id) == 0) {
        unresolved(kind, id);
    }
}

// An absent id passes; a present one must resolve.
void requireOptionalMember(const UUIDSet& set, const std::optional<UUID>& id, std::string_view kind) {
    if (id) {
        requireMember(set, *id, kind);
    }
}

template <class Record> const UUID& recordID(const Record& record) {
    return record.id;
}
// A fallback link gives its id through a method, not a field. Overload resolution prefers this
// plain function to the template, which lets all() take both sorts of record.
const UUID& recordID(const ProviderFallbackLink& link) {
    return link.id();
}

// Reports, per kind, the first id seen twice in walk order. The ids of a kind are gathered and
// sorted: most shows repeat nothing, and a sort finds that without a hash node per id (a large
// show's tens of thousands of actions). Only a kind that does repeat is walked again to name the
// first repeat. Call finish() after the last kind.
class UniquenessCheck {
public:
    void begin(std::string_view kind) {
        // Checks the kind gathered so far before its name is replaced; otherwise its repeats would
        // be reported under the next kind, and ids of two kinds would be compared with each other.
        // On the first call the list is empty and nothing happens.
        finish();
        // Keeps a view, not a copy, so the text must live until this kind has been finished.
        kind_ = kind;
    }
    void add(const UUID& id) { ids_.push_back(id); }
    template <class List> void all(const List& records, std::string_view kind) {
        begin(kind);
        for (const auto& record : records) {
            add(recordID(record));
        }
    }
    void finish() {
        // A list of none or one cannot repeat.
        if (ids_.size() > 1) {
            // Any total order finds repeats; two machine words compare faster than 16 bytes.
            sorted_.clear();
            for (const UUID& id : ids_) {
                std::pair<std::uint64_t, std::uint64_t> words;
                // Copies the bytes instead of casting the pointer, which avoids alignment and
                // aliasing trouble. Together the two words hold all 16 bytes, so equal pairs mean
                // equal ids.
                std::memcpy(&words.first, id.bytes().data(), 8);
                std::memcpy(&words.second, id.bytes().data() + 8, 8);
                sorted_.push_back(words);
            }
            std::sort(sorted_.begin(), sorted_.end());
            // Sorting puts equal ids side by side, so comparing neighbours is enough to learn that
            // a repeat exists, though not which came first.
            if (std::adjacent_find(sorted_.begin(), sorted_.end()) != sorted_.end()) {
                UUIDSet seen;
                // Walks the unsorted list to keep the document's order. For the ids A, B, C, B, A
                // it reports B, whose second appearance comes before that of A.
                for (const UUID& id : ids_) {
                    if (!seen.insert(id).second) {
                        throw ShowValidationError::duplicateIdentity(std::string(kind_), id);
                    }
                }
            }
        }
        // Empties the list for the next kind; clear() leaves the capacity in place, so later kinds
        // can reuse the memory.
        ids_.clear();
    }

private:
    std::vector<UUID> ids_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted_;
    std::string_view kind_;
};

template <class List> void collectIDs(const List& records, UUIDSet& ids) {
    // Sizes the set once, so that filling it does not rehash over and over.
    ids.reserve(records.size());
    for (const auto& record : records) {
        ids.insert(record.id);
    }
}

// ---- Phase 1: identities ----

void checkIdentities(const ShowDocument& document) {
    // One checker serves every kind in turn. Ids must be unique per kind over the whole document,
    // not just within their parent: two scenes with the same id fail even in different acts. An
    // act and a scene may share an id, since they are separate kinds.
    UniquenessCheck unique;
    unique.all(document.acts, "act");
    unique.begin("scene");
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            unique.add(scene.id);
        }
    }
    unique.begin("cue");
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            for (const Cue& cue : scene.cues) {
                unique.add(cue.id);
            }
        }
    }
    unique.begin("action");
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            for (const Cue& cue : scene.cues) {
                for (const ShowAction& action : cue.actions) {
                    unique.add(action.id);
                }
            }
        }
    }
    unique.all(document.destinations, "destination");
    unique.all(document.connections, "connection");
    unique.begin("visual layer");
    for (const ShowDestination& destination : document.destinations) {
        for (const VisualLayerDefinition& layer : destination.layers) {
            unique.add(layer.id);
        }
    }
    unique.all(document.assets, "asset");
    unique.all(document.derivedAssets, "derived asset");
    unique.all(document.presentations, "presentation");
    unique.begin("slide");
    for (const ShowPresentation& presentation : document.presentations) {
        for (const PresentationSlide& slide : presentation.slides) {
            unique.add(slide.id);
        }
    }
    unique.all(document.presentationThemes, "presentation theme");
    unique.all(document.providerReferences, "provider reference");
    unique.all(document.providerFallbackLinks, "provider fallback");
    unique.all(document.controlProfiles, "control profile");
    unique.begin("control binding");
    for (const ControlProfile& profile : document.controlProfiles) {
        for (const ControlBinding& binding : profile.bindings) {
            unique.add(binding.id);
        }
    }
    unique.begin("control pad page");
    for (const ControlProfile& profile : document.controlProfiles) {
        for (const ControlPadPage& page : profile.padPages) {
            unique.add(page.id);
        }
    }
    unique.begin("control pad slot");
    for (const ControlProfile& profile : document.controlProfiles) {
        for (const ControlPadPage& page : profile.padPages) {
            for (const ControlPadSlot& slot : page.slots) {
                unique.add(slot.id);
            }
        }
    }
    unique.begin("native slide text");
    for (const ShowPresentation& presentation : document.presentations) {
        for (const PresentationSlide& slide : presentation.slides) {
            // Slides without a native document have no text elements to gather.
            if (slide.document) {
                for (const NativeSlideText& element : slide.document->textElements) {
                    unique.add(element.id);
                }
            }
        }
    }
    unique.begin("native slide image");
    for (const ShowPresentation& presentation : document.presentations) {
        for (const PresentationSlide& slide : presentation.slides) {
            if (slide.document) {
                for (const NativeSlideImage& element : slide.document->imageElements) {
                    unique.add(element.id);
                }
            }
        }
    }
    unique.all(document.timers, "timer");
    unique.all(document.timerStyles, "timer style");
    unique.all(document.operatorMessages, "operator message");
    unique.all(document.audioBuses, "audio bus");
    unique.all(document.audioDuckingRules, "audio ducking rule");
    unique.all(document.transitions, "transition");
    unique.all(document.looks, "look");
    unique.begin("look rule");
    for (const ShowLook& look : document.looks) {
        for (const DestinationLookRule& rule : look.rules) {
            unique.add(rule.id);
        }
    }
    // Each begin() checks the kind before it, but nothing follows "look rule", so without this
    // call its repeats would go unnoticed.
    unique.finish();
}

// ---- Phase 2: parent links (builds cueIDs, the first lookup table) ----

void checkParents(const ShowDocument& document, ShowValidationLookups& lookups) {
    // All acts are checked before any scene, so a wrong act is reported ahead of a wrong scene in
    // an earlier act.
    for (const ShowAct& act : document.acts) {
        if (act.showID != document.id) {
            throw ShowValidationError::parentMismatch("act", act.id);
        }
    }
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            if (scene.actID != act.id) {
                throw ShowValidationError::parentMismatch("scene", scene.id);
            }
        }
        // Runs once all scenes of this act are known to be linked rightly. Cues of the first act
        // are therefore checked before scenes of the second.
        for (const Scene& scene : act.scenes) {
            for (const Cue& cue : scene.cues) {
                if (cue.sceneID != scene.id) {
                    throw ShowValidationError::parentMismatch("cue", cue.id);
                }
            }
        }
    }
    // Gathers the cue ids only after the scene and cue links have held, and for the whole
    // document, because later phases let a reference name a cue in any act.
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            for (const Cue& cue : scene.cues) {
                lookups.cueIDs.insert(cue.id);
            }
        }
    }
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            for (const Cue& cue : scene.cues) {
                for (const ShowAction& action : cue.actions) {
                    // checkPayload later compares action.cueID with a link's primary cue, and
                    // relies on this check for it to be the cue that holds the action.
                    if (action.cueID != cue.id) {
                        throw ShowValidationError::parentMismatch("action", action.id);
                    }
                }
            }
        }
    }
}

// ---- Phase 3: the remaining lookup tables, in their fixed order ----

void buildLookups(const ShowDocument& document, ShowValidationLookups& lookups) {
    // Ids are already unique at this point, so each set ends up as large as its list and hides no
    // repeat.
    collectIDs(document.destinations, lookups.destinationIDs);
    collectIDs(document.connections, lookups.connectionIDs);
    collectIDs(document.timers, lookups.timerIDs);
    collectIDs(document.timerStyles, lookups.timerStyleIDs);
    collectIDs(document.assets, lookups.assetIDs);
    collectIDs(document.derivedAssets, lookups.derivedAssetIDs);
    collectIDs(document.presentations, lookups.presentationIDs);
    collectIDs(document.presentationThemes, lookups.presentationThemeIDs);
    collectIDs(document.providerReferences, lookups.providerReferenceIDs);
    for (const ShowAsset& asset : document.assets) {
        // Stores a pointer into the document, not a copy. The table is valid only while the
        // document lives and its list of assets is not changed; the same goes for the
        // presentations and fallback links below.
        lookups.assetsByID.emplace(asset.id, &asset);
    }
    collectIDs(document.audioBuses, lookups.audioBusIDs);
    collectIDs(document.transitions, lookups.transitionIDs);
    collectIDs(document.looks, lookups.lookIDs);
    for (const ShowPresentation& presentation : document.presentations) {
        lookups.presentationsByID.emplace(presentation.id, &presentation);
    }
    for (const ProviderFallbackLink& link : document.providerFallbackLinks) {
        lookups.fallbackLinksByID.emplace(link.id(), &link);
    }
    // Holds the slots of every profile together. It serves timers, which belong to no profile;
    // bindings and pad slots are checked against a set of their own profile in
    // checkActionsAndControls.
    for (const ControlProfile& profile : document.controlProfiles) {
        for (const ControlPadPage& page : profile.padPages) {
            for (const ControlPadSlot& slot : page.slots) {
                lookups.padSlotIDs.insert(slot.id);
            }
        }
    }
}

// ---- Phase 4: catalogues ----

const ShowDestination* findDestination(const ShowDocument& document, const UUID& id) {
    // Searches the list one by one, since the lookups hold only the ids of destinations, and
    // callers here need the record to reach its layers. Gives null for an unknown id.
    for (const ShowDestination& destination : document.destinations) {
        if (destination.id == id) {
            return &destination;
        }
    }
    return nullptr;
}

bool destinationHoldsLayer(const ShowDestination& destination, const UUID& layerID) {
    for (const VisualLayerDefinition& layer : destination.layers) {
        if (layer.id == layerID) {
            return true;
        }
    }
    return false;
}

bool isAssetOfKind(const ShowValidationLookups& lookups, const UUID& id, AssetMediaKind kind) {
    const auto found = lookups.assetsByID.find(id);
    // An unknown id and an asset of another kind both give false, so callers report the two alike
    // as unresolved.
    return found != lookups.assetsByID.end() && found->second->mediaKind == kind;
}

void checkNativeDocument(const NativeSlideDocument& native, const UUID& slideID,
                         const ShowValidationLookups& lookups) {
    // A background is optional, but one that is named must be an image: the id of an existing
    // video fails just as an unknown id does.
    if (native.backgroundAssetID && !isAssetOfKind(lookups, *native.backgroundAssetID, AssetMediaKind::image)) {
        unresolved("native slide background", *native.backgroundAssetID);
    }
    if (!native.safeArea.isWithinLimits()) {
        // The safe area has no id of its own, so the error names the slide.
        invalid("native slide safe area", slideID);
    }
    for (const NativeSlideText& element : native.textElements) {
        if (!element.hasValidValues()) {
            invalid("native slide text", element.id);
        }
    }
    for (const NativeSlideImage& element : native.imageElements) {
        // The reference is checked before the values, so an element with both faults is reported
        // by the id of its asset, not by its own.
        if (!isAssetOfKind(lookups, element.assetID, AssetMediaKind::image)) {
            unresolved("native slide image", element.assetID);
        }
        if (!element.hasValidValues()) {
            invalid("native slide image", element.id);
        }
    }
}

void checkCatalogues(const ShowDocument& document, const ShowValidationLookups& lookups) {
    for (const ShowDestination& destination : document.destinations) {
        requireOptionalMember(lookups.connectionIDs, destination.connectionID, "destination connection");
        requireOptionalMember(lookups.transitionIDs, destination.transitionID, "destination transition");
        requireOptionalMember(lookups.lookIDs, destination.lookID, "destination look");
        for (const VisualLayerDefinition& layer : destination.layers) {
            // Layers name their destination as scenes name their act, but this link is checked
            // here and not in phase 2, after the destination's own references.
            if (layer.destinationID != destination.id) {
                throw ShowValidationError::parentMismatch("visual layer", layer.id);
            }
        }
    }

    // A document need not have a default transition; one that it names has to exist.
    requireOptionalMember(lookups.transitionIDs, document.defaultTransitionID, "default transition");

    for (const ShowTransition& transition : document.transitions) {
        if (!transition.hasValidDuration()) {
            invalid("transition duration", transition.id);
        }
    }

    for (const AudioBusDefinition& bus : document.audioBuses) {
        if (!bus.hasValidGain()) {
            invalid("audio bus gain", bus.id);
        }
    }

    for (const AudioDuckingRule& rule : document.audioDuckingRules) {
        // Either bus may be the missing one, so the error carries the id of the rule and not that
        // of a bus.
        if (lookups.audioBusIDs.count(rule.triggerBusID) == 0 || lookups.audioBusIDs.count(rule.affectedBusID) == 0) {
            unresolved("audio ducking bus", rule.id);
        }
        // Comes after the lookup, so a rule that names an unknown bus is reported as unresolved
        // even if its reduction is wrong too.
        if (!rule.hasDistinctBuses() || !rule.hasValidReduction()) {
            invalid("audio ducking rule", rule.id);
        }
    }

    for (const ShowLook& look : document.looks) {
        for (const DestinationLookRule& rule : look.rules) {
            const ShowDestination* destination = findDestination(document, rule.destinationID);
            // Throws on null, so the pointer can be followed in the loop below.
            if (destination == nullptr) {
                unresolved("look destination", rule.id);
            }
            for (const UUID& layerID : rule.hiddenLayerIDs) {
                // A rule may hide only layers of the destination it is for; a layer that exists on
                // another destination counts as unresolved.
                if (!destinationHoldsLayer(*destination, layerID)) {
                    unresolved("look layer", rule.id);
                }
            }
        }
    }

    for (const DerivedAsset& derived : document.derivedAssets) {
        // The source must be one of the document's assets; the id of another derived asset does
        // not count, as those are kept in a separate set.
        requireMember(lookups.assetIDs, derived.sourceAssetID, "derived source asset");
    }

    for (const ShowPresentation& presentation : document.presentations) {
        requireOptionalMember(lookups.assetIDs, presentation.sourceAssetID, "presentation source asset");
        requireOptionalMember(lookups.presentationThemeIDs, presentation.themeID, "presentation theme");
        requireOptionalMember(lookups.transitionIDs, presentation.transitionID, "presentation transition");
        for (const PresentationSlide& slide : presentation.slides) {
            // The slide's parent link is checked before its contents, so its other references are
            // looked at only when it belongs to this presentation.
            if (slide.presentationID != presentation.id) {
                throw ShowValidationError::parentMismatch("presentation slide", slide.id);
            }
            // Looks among the derived assets, unlike the presentation's source above, which must
            // be in the main asset list.
            requireOptionalMember(lookups.derivedAssetIDs, slide.pageAssetID, "slide page asset");
            requireOptionalMember(lookups.transitionIDs, slide.transitionID, "slide transition");
            if (!slide.hasSingleRenderSource()) {
                invalid("slide render source", slide.id);
            }
            if (slide.document) {
                checkNativeDocument(*slide.document, slide.id, lookups);
            }
        }
    }

    for (const ProviderFallbackLink& link : document.providerFallbackLinks) {
        // The primary cue is required and the fallback cue is optional. That an action uses a link
        // made for its own cue is checked later, in checkPayload.
        requireMember(lookups.cueIDs, link.primaryCueID(), "provider primary cue");
        requireOptionalMember(lookups.cueIDs, link.fallbackCueID(), "provider fallback cue");
    }

    for (const ShowTimer& timer : document.timers) {
        requireOptionalMember(lookups.timerStyleIDs, timer.styleID, "timer style");
        for (const UUID& destinationID : timer.destinationIDs) {
            requireMember(lookups.destinationIDs, destinationID, "timer destination");
        }
        const ShowTimerCompletionPolicy& policy = timer.completionPolicy;
        // Only the three policies that carry a reference need a lookup. Following the optional or
        // pointer is allowed in each branch, because the accessor gives a value for just that
        // case.
        switch (policy.policyCase()) {
        case ShowTimerCompletionPolicy::Case::changeStyle:
            requireMember(lookups.timerStyleIDs, *policy.styleID(), "timer completion style");
            break;
        case ShowTimerCompletionPolicy::Case::fireCue:
            requireMember(lookups.cueIDs, *policy.cueID(), "timer completion cue");
            break;
        case ShowTimerCompletionPolicy::Case::sendControl:
            // Passes the slots of all profiles, since a timer is not tied to one.
            validateControlTarget(*policy.controlTarget(), lookups.cueIDs, lookups.presentationIDs,
                                  lookups.padSlotIDs);
            break;
        case ShowTimerCompletionPolicy::Case::holdAtZero:
        case ShowTimerCompletionPolicy::Case::continueNegative:
            break;
        }
    }

    for (const OperatorMessage& message : document.operatorMessages) {
        for (const UUID& destinationID : message.destinationIDs) {
            requireMember(lookups.destinationIDs, destinationID, "message destination");
        }
    }
}

// ---- Phase 5: actions, failure policies, control profiles, managed assets ----

void checkLocalAudio(const ShowAction& action, const LocalAudioPayload& audio, const ShowValidationLookups& lookups) {
    // The payload may lack an asset, but a document with such an action does not validate. The
    // error names the action, as there is no asset id to report.
    if (!audio.assetID) {
        invalid("unbound local audio", action.id);
    }
    const auto asset = lookups.assetsByID.find(*audio.assetID);
    if (asset == lookups.assetsByID.end()) {
        unresolved("local audio asset", *audio.assetID);
    }
    // The URL stored in the action must lead to the same file as the asset's locator; otherwise
    // the action could play something other than the asset it names.
    if (!localAudioSource(audio.sourceURL, *asset->second)) {
        throw ShowValidationError::invalidManagedAsset(*audio.assetID);
    }
    // Gain runs from 0 to 1 and pan from -1 to 1, ends included.
    if (!isFiniteWithin(audio.gain, 0, 1) || !isFiniteWithin(audio.pan, -1, 1)) {
        invalid("local audio", action.id);
    }
    requireOptionalMember(lookups.audioBusIDs, audio.busID, "local audio bus");
    const bool targetsBus = action.target.targetCase() == ActionTarget::Case::audioBus;
    // Bus and target must tell the same story. With a bus, the target must be exactly that bus;
    // without one, the target may be anything but a bus. Bus A with target bus B fails, and so
    // does no bus with target bus A.
    if (audio.busID ? action.target != ActionTarget::audioBus(*audio.busID) : targetsBus) {
        invalid("local audio bus target", action.id);
    }
    const bool noLoopPoints = !audio.loopStartOffset && !audio.loopEndOffset;
    // Loop points come as a pair, only with looping on, and with the start before the end. Looping
    // from 2 s to 8 s passes; 8 s to 8 s, a start alone, or both points with looping off fail.
    // Having neither point is fine with or without looping.
    const bool validLoop = audio.loops && audio.loopStartOffset && audio.loopEndOffset &&
                           audio.loopStartOffset->seconds() < audio.loopEndOffset->seconds();
    if (!noLoopPoints && !validLoop) {
        invalid("local audio loop", action.id);
    }
}

// Tries the payload types one after another and runs the checks of the one that matches. A payload
// of a type not named here passes unchecked, so a new type that holds references needs a branch.
void checkPayload(const ShowAction& action, const ShowValidationLookups& lookups) {
    const ActionPayload& payload = action.payload;
    if (const auto* timer = payload.as<TimerActionPayload>()) {
        requireMember(lookups.timerIDs, timer->timerID, "timer action");
    } else if (const auto* audio = payload.as<LocalAudioPayload>()) {
        checkLocalAudio(action, *audio, lookups);
    } else if (const auto* video = payload.as<VideoPayload>()) {
        if (!video->hasValidPlayback()) {
            invalid("video playback", action.id);
        }
        // The asset's kind has to fit the payload: a video action that names an image is reported
        // as an unresolved asset.
        validateVisualAsset(video->assetID, AssetMediaKind::video, video->transitionID, video->placement, action.id,
                            lookups.assetsByID, lookups.transitionIDs);
    } else if (const auto* image = payload.as<ImagePayload>()) {
        validateVisualAsset(image->assetID, AssetMediaKind::image, image->transitionID, image->placement, action.id,
                            lookups.assetsByID, lookups.transitionIDs);
    } else if (const auto* text = payload.as<TextPayload>()) {
        // The placement is checked before the content, so a text action with both faults reports
        // the placement.
        validatePlacement(text->placement, action.id);
        if (!text->hasValidContent()) {
            invalid("text payload", action.id);
        }
        requireOptionalMember(lookups.transitionIDs, text->transitionID, "text transition");
    } else if (const auto* look = payload.as<LookActionPayload>()) {
        requireMember(lookups.lookIDs, look->lookID, "look action");
    } else if (const auto* slide = payload.as<PresentationSlidePayload>()) {
        const auto presentation = lookups.presentationsByID.find(slide->presentationID);
        if (presentation == lookups.presentationsByID.end()) {
            unresolved("presentation action", slide->presentationID);
        }
        bool found = false;
        // The slide must belong to the presentation named by the action. A slide id that exists in
        // another presentation is unresolved here.
        for (const PresentationSlide& candidate : presentation->second->slides) {
            found = found || candidate.id == slide->slideID;
        }
        if (!found) {
            unresolved("slide action", slide->slideID);
        }
    } else if (const auto* provider = payload.as<ProviderAudioPayload>()) {
        requireMember(lookups.providerReferenceIDs, provider->providerReferenceID, "provider action");
        if (provider->fallbackLinkID) {
            const auto link = lookups.fallbackLinksByID.find(*provider->fallbackLinkID);
            // A link made for another cue is treated like a missing one. If a link has primary cue
            // A, an action in cue B that names it fails.
            if (link == lookups.fallbackLinksByID.end() || link->second->primaryCueID() != action.cueID) {
                unresolved("provider fallback action", *provider->fallbackLinkID);
            }
        }
    }
}

void checkTarget(const ShowAction& action, const ShowDocument& document, const ShowValidationLookups& lookups) {
    const ActionTarget& target = action.target;
    // Checked apart from the payload, so an action whose payload is valid can still fail on its
    // target. The targets at the end of the switch are accepted without a lookup.
    switch (target.targetCase()) {
    case ActionTarget::Case::destination:
        requireMember(lookups.destinationIDs, *target.id(), "action destination");
        break;
    case ActionTarget::Case::audioBus:
        requireMember(lookups.audioBusIDs, *target.id(), "action audio bus");
        break;
    case ActionTarget::Case::visualLayer: {
        const ShowDestination* destination = findDestination(document, *target.id());
        // For a layer target, id() names the destination and layerID() the layer within it. If
        // either is missing, the error carries the layer's id.
        if (destination == nullptr || !destinationHoldsLayer(*destination, *target.layerID())) {
            unresolved("action visual layer", *target.layerID());
        }
        break;
    }
    case ActionTarget::Case::timer:
        requireMember(lookups.timerIDs, *target.id(), "action timer target");
        break;
    case ActionTarget::Case::none:
    case ActionTarget::Case::providerPlayer:
    case ActionTarget::Case::control:
        break;
    }
}

void checkFailurePolicy(const ShowFailurePolicy& policy, const ShowValidationLookups& lookups) {
    // A policy without a fallback cue has nothing to resolve.
    if (const auto cueID = policy.fallbackCueID()) {
        requireMember(lookups.cueIDs, *cueID, "failure fallback cue");
    }
}

void checkActionsAndControls(const ShowDocument& document, const ShowValidationLookups& lookups) {
    // Walks the show three times: actions first, then the policies of scenes, then those of cues.
    // A bad action late in the show is thus reported before a bad scene policy at its start.
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            for (const Cue& cue : scene.cues) {
                for (const ShowAction& action : cue.actions) {
                    checkPayload(action, lookups);
                    checkTarget(action, document, lookups);
                    checkFailurePolicy(action.failurePolicy, lookups);
                }
            }
        }
    }
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            checkFailurePolicy(scene.failurePolicy, lookups);
        }
    }
    for (const ShowAct& act : document.acts) {
        for (const Scene& scene : act.scenes) {
            for (const Cue& cue : scene.cues) {
                checkFailurePolicy(cue.failurePolicy, lookups);
            }
        }
    }

    // A show may have no active profile, but an id that is set must be found in the list.
    if (document.activeControlProfileID) {
        bool found = false;
        for (const ControlProfile& profile : document.controlProfiles) {
            found = found || profile.id == *document.activeControlProfileID;
        }
        if (!found) {
            unresolved("active control profile", *document.activeControlProfileID);
        }
    }

    for (const ControlProfile& profile : document.controlProfiles) {
        // Starts afresh for each profile, so a control target can reach only the slots of its own
        // profile. A slot that exists in another profile fails here, although lookups.padSlotIDs
        // contains it. It is filled before any target is checked, because slots may point to slots
        // on later pages.
        UUIDSet profileSlotIDs;
        for (const ControlPadPage& page : profile.padPages) {
            for (const ControlPadSlot& slot : page.slots) {
                profileSlotIDs.insert(slot.id);
            }
        }
        for (const ControlBinding& binding : profile.bindings) {
            validateControlTarget(binding.target, lookups.cueIDs, lookups.presentationIDs, profileSlotIDs);
            // Applies only to bindings whose source is a pad. The slot must lie on the very page
            // that the source names: slot S on page 2 does not satisfy a source that says page 1
            // and slot S.
            if (const PadControlDescriptor* pad = binding.source.pad()) {
                bool found = false;
                for (const ControlPadPage& page : profile.padPages) {
                    if (page.id != pad->pageID) {
                        continue;
                    }
                    for (const ControlPadSlot& slot : page.slots) {
                        found = found || slot.id == pad->slotID;
                    }
                }
                if (!found) {
                    unresolved("pad binding source", pad->slotID);
                }
            }
        }
        for (const ControlPadPage& page : profile.padPages) {
            for (const ControlPadSlot& slot : page.slots) {
                validateControlTarget(slot.target, lookups.cueIDs, lookups.presentationIDs, profileSlotIDs);
            }
        }
    }

    // Asset locators come last, so a mismatch between a locator and its asset shows only when all
    // references have resolved.
    for (const ShowAsset& asset : document.assets) {
        if (!asset.hasConsistentManagedLocator()) {
            throw ShowValidationError::invalidManagedAsset(asset.id);
        }
    }
}

std::string percentDecoded(const std::string& path) {
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Decodes only a "%" with two hex digits after it: "%41" gives "A", while "100%" and "%zz"
        // stay as they are. The digit test also means that std::stoi always gets a valid number,
        // from 0 to 255.
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            decoded.push_back(static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
            // Steps over the two digits, so the result is not decoded again: "%2541" becomes
            // "%41", not "A".
            i += 2;
        } else {
            decoded.push_back(path[i]);
        }
    }
    return decoded;
}

// A file URL's path with "." removed and ".." applied, percent escapes decoded.
std::string standardizedPath(const std::string& path) {
    // Decodes before splitting, so "%2E%2E" acts as ".." and an escaped slash separates
    // components. "/a/./b/../c%20d" becomes "/a/c d".
    const std::string decoded = percentDecoded(path);
    std::vector<std::string> components;
    std::size_t start = 0;
    // The "<=" lets the last component through and still ends the loop: once end is the size,
    // start becomes one more than the size.
    while (start <= decoded.size()) {
        std::size_t end = decoded.find('/', start);
        if (end == std::string::npos) {
            end = decoded.size();
        }
        const std::string component = decoded.substr(start, end - start);
        if (component == "..") {
            // A ".." at the root has nothing to remove and is dropped: "/../a" gives "/a".
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& component : components) {
        result += "/" + component;
    }
    // An empty result stands for the root. A slash at the end of the decoded path is kept, so
    // "/a/b/" and "/a/b" remain different.
    if (result.empty() || (!decoded.empty() && decoded.back() == '/')) {
        result += "/";
    }
    return result;
}

} // namespace

// Gives callers outside this validation the same check for a single list, with the same error: the
// first id that is seen for a second time. An empty list passes.
void requireUnique(const std::vector<UUID>& ids, std::string_view kind) {
    UniquenessCheck unique;
    unique.begin(kind);
    for (const UUID& id : ids) {
        unique.add(id);
    }
    // The list is only compared here; add() merely gathers.
    unique.finish();
}

// The caller chooses the slot set and with it the scope: one profile's slots for bindings and pad
// slots, those of all profiles for a timer's completion. A command refers to nothing in the
// document and always passes.
void validateControlTarget(const ControlTarget& target, const UUIDSet& cueIDs, const UUIDSet& presentationIDs,
                           const UUIDSet& padSlotIDs) {
    switch (target.targetCase()) {
    case ControlTarget::Case::cue:
        requireMember(cueIDs, *target.identifier(), "control cue");
        break;
    case ControlTarget::Case::command:
        break;
    case ControlTarget::Case::slot:
        requireMember(padSlotIDs, *target.identifier(), "control slot");
        break;
    case ControlTarget::Case::focus:
        requireMember(presentationIDs, *target.identifier(), "control presentation");
        break;
    }
}

void validatePlacement(const VisualPlacement& placement, const UUID& actionID) {
    if (!placement.isWithinLimits()) {
        invalid("visual placement", actionID);
    }
}

// Shared by video and image actions. The asset comes first, then the placement, then the optional
// transition, and the first fault is thrown. Asset errors name the asset and placement errors the
// action, because a placement has no id.
void validateVisualAsset(const UUID& assetID, AssetMediaKind expected, const std::optional<UUID>& transitionID,
                         const VisualPlacement& placement, const UUID& actionID,
                         const std::unordered_map<UUID, const ShowAsset*>& assetsByID, const UUIDSet& transitionIDs) {
    const auto asset = assetsByID.find(assetID);
    if (asset == assetsByID.end() || asset->second->mediaKind != expected) {
        unresolved("visual asset", assetID);
    }
    validatePlacement(placement, actionID);
    requireOptionalMember(transitionIDs, transitionID, "visual transition");
}

bool localAudioSource(const ShowURL& url, const ShowAsset& asset) {
    if (const auto* managed = asset.locator.managedFile()) {
        return url.scheme() == std::optional<std::string>("qrvn-managed") && !url.host() &&
               percentDecoded(url.path()) == "/Assets/Managed/" + managed->contentHash + "/" + managed->filename && !url.query() &&
               !url.fragment();
    }
    if (const auto* linked = asset.locator.linkedFile()) {
        return url.isFileURL() && linked->fileURL.isFileURL() && url.host() == linked->fileURL.host() &&
               standardizedPath(url.path()) == standardizedPath(linked->fileURL.path());
    }
    // An asset whose locator is neither managed nor linked cannot be a source for local audio.
    return false;
}

void validateShowDocument(const ShowDocument& document) {
    // Has to be first: the sets and maps built later would silently merge records that share an
    // id, and a reference could then resolve to the wrong one.
    checkIdentities(document);
    ShowValidationLookups lookups;
    // Also fills lookups.cueIDs, which buildLookups does not do, so both calls must come before
    // the checks that follow.
    checkParents(document, lookups);
    buildLookups(document, lookups);
    checkCatalogues(document, lookups);
    checkActionsAndControls(document, lookups);
}

} // namespace QRVNShowCore
