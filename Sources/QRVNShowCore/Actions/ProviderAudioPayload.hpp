#pragma once

#include "QRVNShowCore/Actions/ProviderPlaybackWindow.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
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

    void encode(Encoder& encoder) const;
    static ProviderAudioPayload decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
