/*
 * Writes a show document as one keyed object and reads it back according to the model revision
 * stored in it. Reading goes in stages: schema and model revision are checked early, then come the
 * lists read for every accepted revision, then the keys read from revision 6 on, then those from
 * revision 7 on. A document of the current revision is validated last, when all its lists are in
 * place. Writing does not branch on the revision.
 */
#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Document/ShowValidation.hpp"

#include <exception>

namespace QRVNShowCore {

std::string unsupportedSchemaSentence(std::int64_t schemaVersion) {
    return "This show uses document schema version " + std::to_string(schemaVersion) +
           ", which this version of Quorvane cannot read.";
}

std::string newerModelRevisionSentence(std::int64_t modelRevision) {
    return "This show was saved by a newer version of Quorvane (model revision " + std::to_string(modelRevision) +
           ") and cannot be opened here.";
}

// Decoding calls this too, so a rule added to the validation also decides which current-revision
// files still open.
void ShowDocument::validateForPersistence() const {
    validateShowDocument(*this);
}

void ShowDocument::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("title", title);
    object.encode("schemaVersion", schemaVersion);
    object.encode("modelRevision", modelRevision);
    object.encode("createdAt", createdAt);
    object.encode("modifiedAt", modifiedAt);
    object.encode("notes", notes);
    object.encode("acts", acts);
    object.encode("destinations", destinations);
    object.encode("connections", connections);
    object.encode("assets", assets);
    object.encode("derivedAssets", derivedAssets);
    object.encode("presentations", presentations);
    object.encode("presentationThemes", presentationThemes);
    object.encode("providerReferences", providerReferences);
    object.encode("providerFallbackLinks", providerFallbackLinks);
    object.encode("controlProfiles", controlProfiles);
    object.encodeIfPresent("activeControlProfileID", activeControlProfileID);
    object.encode("settings", settings);
    object.encode("timers", timers);
    object.encode("timerStyles", timerStyles);
    object.encode("operatorMessages", operatorMessages);
    object.encode("audioBuses", audioBuses);
    object.encode("audioDuckingRules", audioDuckingRules);
    object.encode("transitions", transitions);
    object.encodeIfPresent("defaultTransitionID", defaultTransitionID);
    object.encode("looks", looks);
}

ShowDocument ShowDocument::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ShowDocument document;
    document.id = object.decode<QRVNSupport::UUID>("id");
    document.title = object.decode<std::string>("title");
    document.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    // Tested before the content is read, since another schema could give the same keys another
    // meaning. Only equality passes, so 0 is refused as well as 2.
    if (document.schemaVersion != currentSchemaVersion) {
        object.decoder("schemaVersion").dataCorrupted(unsupportedSchemaSentence(document.schemaVersion));
    }
    // A file without this key counts as revision 1 and so takes the shortest path below.
    document.modelRevision = object.decode<std::int64_t>("modelRevision", 1);
    // Revision 8 goes on and 9 is refused. Without this test a 9 would pass both early returns and
    // then miss the validation, which asks for equality.
    if (document.modelRevision > currentModelRevision) {
        object.decoder("modelRevision").dataCorrupted(newerModelRevisionSentence(document.modelRevision));
    }
    const std::int64_t revision = document.modelRevision;

    document.createdAt = object.decode<ShowDate>("createdAt");
    document.modifiedAt = object.decode<ShowDate>("modifiedAt");
    document.notes = object.decode<std::string>("notes");
    document.acts = object.decode<SharedList<ShowAct>>("acts");

    // From here to the control profiles a missing key gives an empty list, even in the current
    // revision. The keys read without a fallback, above and below, are required.
    document.destinations = object.decode<SharedList<ShowDestination>>("destinations", {});
    document.connections = object.decode<SharedList<DestinationConnection>>("connections", {});
    document.assets = object.decode<SharedList<ShowAsset>>("assets", {});
    document.derivedAssets = object.decode<SharedList<DerivedAsset>>("derivedAssets", {});
    document.presentations = object.decode<SharedList<ShowPresentation>>("presentations", {});
    document.presentationThemes = object.decode<SharedList<PresentationTheme>>("presentationThemes", {});
    document.providerReferences = object.decode<SharedList<ProviderReference>>("providerReferences", {});
    document.providerFallbackLinks = object.decode<SharedList<ProviderFallbackLink>>("providerFallbackLinks", {});
    document.controlProfiles = object.decode<SharedList<ControlProfile>>("controlProfiles", {});
    document.activeControlProfileID = object.decodeIfPresent<QRVNSupport::UUID>("activeControlProfileID");

    // Older revisions did not know the keys below: whatever a file holds under them is not read.
    if (revision < 6) {
        // Revisions below 6 end here without validation. The later fields keep their member
        // defaults: standard settings, empty lists and no default transition.
        return document;
    }
    // Required from revision 6 on: a revision-6 file without timers fails instead of getting an
    // empty list.
    document.settings = object.decode<ShowSettings>("settings");
    document.timers = object.decode<SharedList<ShowTimer>>("timers");
    document.timerStyles = object.decode<SharedList<ShowTimerStyle>>("timerStyles");
    document.operatorMessages = object.decode<SharedList<OperatorMessage>>("operatorMessages");
    if (revision == 6) {
        return document;
    }
    document.audioBuses = object.decode<SharedList<AudioBusDefinition>>("audioBuses");
    document.audioDuckingRules = object.decode<SharedList<AudioDuckingRule>>("audioDuckingRules");
    document.transitions = object.decode<SharedList<ShowTransition>>("transitions");
    document.defaultTransitionID = object.decodeIfPresent<QRVNSupport::UUID>("defaultTransitionID");
    document.looks = object.decode<SharedList<ShowLook>>("looks");

    // Revision 7 has read the same keys by now but is returned unvalidated, so a document decoded
    // from an older revision has not been shown to meet the persistence rules.
    if (revision == currentModelRevision) {
        try {
            document.validateForPersistence();
        } catch (const ShowValidationError&) {
            // The validation error travels inside the decoding error, so the broken rule is not
            // lost. Exceptions of other types pass through unwrapped.
            decoder.dataCorrupted(invalidRevision8GraphSentence, std::current_exception());
        }
    }
    return document;
}

} // namespace QRVNShowCore
