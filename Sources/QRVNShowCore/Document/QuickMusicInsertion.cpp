/*
 * Builds one cue with one provider-audio action from a provider reference. The ids are drawn
 * first, then the title and payload are made; the payload is moved into the action and the action
 * into the cue, so both records carry the same cue id. The payload names the reference by id
 * alone.
 */
#include "QRVNShowCore/Document/QuickMusicInsertion.hpp"

#include <cmath>

namespace QRVNShowCore {

Cue QuickMusicInsertion::makeCue(const QRVNSupport::UUID& sceneID, const ProviderReference& reference,
                                 double startSeconds, const SortRank& order,
                                 const std::optional<QRVNSupport::UUID>& busID,
                                 const ShowIdentifierSource& identifiers) {
    // Two separate statements fix the draw order, so a counting source gives the cue its first
    // value and the action its second.
    const QRVNSupport::UUID cueID = identifiers();
    const QRVNSupport::UUID actionID = identifiers();

    // Title "Song" with artist "Band" gives "Song — Band"; an empty artist leaves the title alone,
    // with no trailing dash.
    std::string title = reference.metadataSnapshot.title;
    if (!reference.metadataSnapshot.artist.empty()) {
        title += " \u2014 " + reference.metadataSnapshot.artist;
    }

    // The finite test turns away NaN and both infinities: 12.5 is kept, while -3 and NaN start at
    // 0.
    const bool usableStart = std::isfinite(startSeconds) && startSeconds >= 0;
    ProviderAudioPayload payload;
    payload.providerReferenceID = reference.id;
    // A start with no end cannot break the window's rule.
    payload.playbackWindow.setBounds(usableStart ? DurationValue(startSeconds) : DurationValue::zero(), std::nullopt);
    payload.fallbackLinkID = std::nullopt;
    payload.requiresVerifiedFallbackForShow = false;

    // Without a bus id the action gets no target at all, rather than a default bus.
    ShowAction action{
        .id = actionID,
        .cueID = cueID,
        .title = "Action",
        .order = SortRank("a0"),
        .isEnabled = true,
        .notes = {},
        .timing = CueTiming::standard(),
        .target = busID ? ActionTarget::audioBus(*busID) : ActionTarget::none(),
        .concurrencyPolicy = ActionConcurrencyPolicy::allowMultipleInstances,
        .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
        .payload = ActionPayload::providerAudio(std::move(payload)),
    };
    return Cue{
        .id = cueID,
        .sceneID = sceneID,
        .type = CueType::appleMusicAudio,
        .title = std::move(title),
        .order = order,
        .isEnabled = true,
        .notes = {},
        .tags = {},
        .timing = CueTiming::standard(),
        .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
        .actions = {std::move(action)},
    };
}

} // namespace QRVNShowCore
