/*
 * Keeps a link's fallback cue and loss policy consistent and codes the link. The constructor and
 * decode both end up in setFallback, so the rule that a verified local fallback needs a cue is
 * checked in one place.
 */
#include "QRVNShowCore/Actions/ProviderFallbackLink.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Actions/ProviderModelError.hpp"

namespace QRVNShowCore {

ProviderFallbackLink::ProviderFallbackLink(QRVNSupport::UUID id, QRVNSupport::UUID primaryCueID,
                                           std::optional<QRVNSupport::UUID> fallbackCueID,
                                           ProviderLossPolicy policy, std::optional<ShowDate> lastVerifiedAt)
    : id_(id), primaryCueID_(primaryCueID), lastVerifiedAt_(lastVerifiedAt) {
    // Gives policy_ its first value, as the initializer list leaves it out. If this throws, no
    // link comes into being.
    setFallback(fallbackCueID, policy);
}

void ProviderFallbackLink::setFallback(std::optional<QRVNSupport::UUID> fallbackCueID, ProviderLossPolicy policy) {
    if (policy == ProviderLossPolicy::useVerifiedLocalFallback && !fallbackCueID) {
        throw ProviderModelError::localFallbackCueRequired();
    }
    // Assigned only after the check, so a refused pair changes nothing. The verification date is
    // not touched here.
    fallbackCueID_ = fallbackCueID;
    policy_ = policy;
}

// Needs no check, since holdProgression is valid without a cue. The date goes too, as it would
// otherwise outlive the cue it was recorded with.
void ProviderFallbackLink::dropFallbackCue() {
    fallbackCueID_ = std::nullopt;
    policy_ = ProviderLossPolicy::holdProgression;
    lastVerifiedAt_ = std::nullopt;
}

void ProviderFallbackLink::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id_);
    object.encode("primaryCueID", primaryCueID_);
    object.encodeIfPresent("fallbackCueID", fallbackCueID_);
    object.encode("policy", policy_);
    object.encodeIfPresent("lastVerifiedAt", lastVerifiedAt_);
}

ProviderFallbackLink ProviderFallbackLink::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    const auto id = object.decode<QRVNSupport::UUID>("id");
    const auto primaryCueID = object.decode<QRVNSupport::UUID>("primaryCueID");
    const auto fallbackCueID = object.decodeIfPresent<QRVNSupport::UUID>("fallbackCueID");
    const auto policy = object.decode<ProviderLossPolicy>("policy");
    const auto lastVerifiedAt = object.decodeIfPresent<ShowDate>("lastVerifiedAt");
    // Turns the model's error into a decoding error that carries the original as its cause. No
    // return follows the catch, so it relies on dataCorrupted not coming back.
    try {
        return ProviderFallbackLink(id, primaryCueID, fallbackCueID, policy, lastVerifiedAt);
    } catch (const ProviderModelError&) {
        decoder.dataCorrupted("A local-fallback policy requires an exact fallback cue",
                              std::current_exception());
    }
}

} // namespace QRVNShowCore
