#pragma once

#include "QRVNShowCore/Actions/ProviderPlaybackWindow.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNShowCore {

// The work of one provider-audio action.
struct ProviderAudioPayload {
    QRVNSupport::UUID providerReferenceID;
    ProviderPlaybackWindow playbackWindow;
    std::optional<QRVNSupport::UUID> fallbackLinkID;
    // Stored, coded and compared; no rule of the show core reads it.
    bool requiresVerifiedFallbackForShow = false;

    friend bool operator==(const ProviderAudioPayload&, const ProviderAudioPayload&) = default;

    void encode(Encoder& encoder) const {
        KeyedEncoder object = encoder.object();
        object.encode("providerReferenceID", providerReferenceID);
        object.encode("playbackWindow", playbackWindow);
        object.encodeIfPresent("fallbackLinkID", fallbackLinkID);
        object.encode("requiresVerifiedFallbackForShow", requiresVerifiedFallbackForShow);
    }
    static ProviderAudioPayload decode(const Decoder& decoder) {
        const KeyedDecoder object = decoder.object();
        ProviderAudioPayload payload;
        payload.providerReferenceID = object.decode<QRVNSupport::UUID>("providerReferenceID");
        payload.playbackWindow = object.decode<ProviderPlaybackWindow>("playbackWindow");
        payload.fallbackLinkID = object.decodeIfPresent<QRVNSupport::UUID>("fallbackLinkID");
        payload.requiresVerifiedFallbackForShow = object.decode<bool>("requiresVerifiedFallbackForShow");
        return payload;
    }
};

} // namespace QRVNShowCore
