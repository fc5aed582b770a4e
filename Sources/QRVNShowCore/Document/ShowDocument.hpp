#pragma once

#include "QRVNShowCore/Outputs/AudioBusDefinition.hpp"
#include "QRVNShowCore/Outputs/AudioDuckingRule.hpp"
#include "QRVNShowCore/Control/ControlProfile.hpp"
#include "QRVNShowCore/Media/DerivedAsset.hpp"
#include "QRVNShowCore/Document/OperatorMessage.hpp"
#include "QRVNShowCore/Media/PresentationTheme.hpp"
#include "QRVNShowCore/Actions/ProviderFallbackLink.hpp"
#include "QRVNShowCore/Actions/ProviderReference.hpp"
#include "QRVNShowCore/Document/SharedList.hpp"
#include "QRVNShowCore/Document/ShowAct.hpp"
#include "QRVNShowCore/Media/ShowAsset.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Document/ShowDate.hpp"
#include "QRVNShowCore/Outputs/ShowDestination.hpp"
#include "QRVNShowCore/Outputs/ShowLook.hpp"
#include "QRVNShowCore/Media/ShowPresentation.hpp"
#include "QRVNShowCore/Document/ShowSettings.hpp"
#include "QRVNShowCore/Document/ShowTimer.hpp"
#include "QRVNShowCore/Outputs/ShowTransition.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace QRVNShowCore {

// The root record of the show core: one show as a single value. The run of the show is a tree
// (acts > scenes > cues > actions); beside it stand the show-wide catalogues that the tree names by
// id. `id`, `schemaVersion`, `modelRevision` and `createdAt` are fixed once the document is made.
//
// Copies are cheap and share every list they have not changed (see SharedList), so that the editor
// can keep many snapshots and compare them quickly.
struct ShowDocument {
    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr std::int64_t currentModelRevision = 8;

    QRVNSupport::UUID id;
    std::string title;
    std::int64_t schemaVersion = currentSchemaVersion;
    std::int64_t modelRevision = currentModelRevision;
    ShowDate createdAt;
    ShowDate modifiedAt;
    std::string notes;
    SharedList<ShowAct> acts;
    SharedList<ShowDestination> destinations;
    SharedList<DestinationConnection> connections;
    SharedList<ShowAsset> assets;
    SharedList<DerivedAsset> derivedAssets;
    SharedList<ShowPresentation> presentations;
    SharedList<PresentationTheme> presentationThemes;
    SharedList<ProviderReference> providerReferences;
    SharedList<ProviderFallbackLink> providerFallbackLinks;
    SharedList<ControlProfile> controlProfiles;
    std::optional<QRVNSupport::UUID> activeControlProfileID;
    ShowSettings settings = ShowSettings::standard();
    SharedList<ShowTimer> timers;
    SharedList<ShowTimerStyle> timerStyles;
    SharedList<OperatorMessage> operatorMessages;
    SharedList<AudioBusDefinition> audioBuses;
    SharedList<AudioDuckingRule> audioDuckingRules;
    SharedList<ShowTransition> transitions;
    std::optional<QRVNSupport::UUID> defaultTransitionID;
    SharedList<ShowLook> looks;

    friend bool operator==(const ShowDocument&, const ShowDocument&) = default;

    // Throws the ShowValidationError of the first rule the document breaks (ShowValidation.hpp).
    void validateForPersistence() const;

    // All 27 keys in field order, but the two optional ids when absent. Checks nothing.
    void encode(Encoder& encoder) const;
    // Reads the keys that the document's model revision knows. A revision-8 document must pass the
    // persistence validation. A document of another schema or of a newer model revision is refused
    // (see the sentences below), so that it is never written back without what it held.
    static ShowDocument decode(const Decoder& decoder);
};

// "This show uses document schema version 2, which this version of Quorvane cannot read."
std::string unsupportedSchemaSentence(std::int64_t schemaVersion);
// "This show was saved by a newer version of Quorvane (model revision 9) and cannot be opened here."
std::string newerModelRevisionSentence(std::int64_t modelRevision);
// The description of the decoding error that wraps a failed validation of a revision-8 document.
inline constexpr const char* invalidRevision8GraphSentence =
    "Show graph contains invalid revision-8 identities or references";

} // namespace QRVNShowCore
