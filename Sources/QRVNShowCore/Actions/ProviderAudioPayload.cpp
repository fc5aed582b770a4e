/*
 * Codes a provider-audio payload as a flat object, leaving the playback window to its own type's
 * coding. The fallback link is the one optional key: it is omitted when empty and stays empty when
 * missing.
 */
#include "QRVNShowCore/Actions/ProviderAudioPayload.hpp"

#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void ProviderAudioPayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("providerReferenceID", providerReferenceID);
    object.encode("playbackWindow", playbackWindow);
    object.encodeIfPresent("fallbackLinkID", fallbackLinkID);
    object.encode("requiresVerifiedFallbackForShow", requiresVerifiedFallbackForShow);
}

ProviderAudioPayload ProviderAudioPayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ProviderAudioPayload payload;
    payload.providerReferenceID = object.decode<QRVNSupport::UUID>("providerReferenceID");
    payload.playbackWindow = object.decode<ProviderPlaybackWindow>("playbackWindow");
    payload.fallbackLinkID = object.decodeIfPresent<QRVNSupport::UUID>("fallbackLinkID");
    // Required in the file: the member's default of false serves payloads built in code and
    // doesn't stand in for a missing key.
    payload.requiresVerifiedFallbackForShow = object.decode<bool>("requiresVerifiedFallbackForShow");
    return payload;
}

} // namespace QRVNShowCore
