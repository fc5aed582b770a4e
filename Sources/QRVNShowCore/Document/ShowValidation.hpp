#pragma once

#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNShowCore/Document/ShowValidationError.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The persistence validation of a whole show-core document: one pure routine in fixed phases
// (identities, parent links, lookup tables, catalogues, then actions, control profiles and managed
// assets). The first rule that fails is thrown as a ShowValidationError; the document never changes.

namespace QRVNShowCore {

using UUIDSet = std::unordered_set<QRVNSupport::UUID>;

// Tables built once per run, after the parent links have passed, for the later phases. The maps
// point into the document being validated and live only as long as the run.
struct ShowValidationLookups {
    UUIDSet cueIDs;
    UUIDSet destinationIDs;
    UUIDSet connectionIDs;
    UUIDSet timerIDs;
    UUIDSet timerStyleIDs;
    UUIDSet assetIDs;
    UUIDSet derivedAssetIDs;
    UUIDSet presentationIDs;
    UUIDSet presentationThemeIDs;
    UUIDSet providerReferenceIDs;
    std::unordered_map<QRVNSupport::UUID, const ShowAsset*> assetsByID;
    UUIDSet audioBusIDs;
    UUIDSet transitionIDs;
    UUIDSet lookIDs;
    std::unordered_map<QRVNSupport::UUID, const ShowPresentation*> presentationsByID;
    std::unordered_map<QRVNSupport::UUID, const ProviderFallbackLink*> fallbackLinksByID;
    UUIDSet padSlotIDs;
};

// The whole check; ShowDocument::validateForPersistence() calls it.
void validateShowDocument(const ShowDocument& document);

// Throws duplicateIdentity(kind, id) for the first id seen twice.
void requireUnique(const std::vector<QRVNSupport::UUID>& ids, std::string_view kind);

// A control target's id must name a cue, a pad slot of `padSlotIDs` or a presentation.
void validateControlTarget(const ControlTarget& target, const UUIDSet& cueIDs, const UUIDSet& presentationIDs,
                           const UUIDSet& padSlotIDs);

// Throws invalidValue("visual placement", actionID) for a placement out of its ranges.
void validatePlacement(const VisualPlacement& placement, const QRVNSupport::UUID& actionID);

// The asset must exist and be of the expected kind, the placement valid and the transition known.
void validateVisualAsset(const QRVNSupport::UUID& assetID, AssetMediaKind expected,
                         const std::optional<QRVNSupport::UUID>& transitionID, const VisualPlacement& placement,
                         const QRVNSupport::UUID& actionID,
                         const std::unordered_map<QRVNSupport::UUID, const ShowAsset*>& assetsByID,
                         const UUIDSet& transitionIDs);

// Whether `url` is where the asset's file lives: "qrvn-managed:/Assets/Managed/<hash>/<file name>"
// for a managed asset, the same file URL once standardised for a linked one.
bool localAudioSource(const ShowURL& url, const ShowAsset& asset);

} // namespace QRVNShowCore
