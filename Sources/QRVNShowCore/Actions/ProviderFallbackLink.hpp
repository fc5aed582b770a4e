#pragma once

#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Document/ShowDate.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace QRVNShowCore {

enum class ProviderLossPolicy { useVerifiedLocalFallback, holdProgression, failAndContinue };

template <> struct EnumCases<ProviderLossPolicy> {
    static constexpr std::string_view typeName = "ProviderLossPolicy";
    static constexpr std::array<std::string_view, 3> names = {"useVerifiedLocalFallback", "holdProgression",
                                                              "failAndContinue"};
};

// Which local cue stands in when a provider cannot play a cue's item.
class ProviderFallbackLink {
public:
    // Throws ProviderModelError::localFallbackCueRequired for useVerifiedLocalFallback without a cue.
    ProviderFallbackLink(QRVNSupport::UUID id, QRVNSupport::UUID primaryCueID,
                         std::optional<QRVNSupport::UUID> fallbackCueID, ProviderLossPolicy policy,
                         std::optional<ShowDate> lastVerifiedAt = std::nullopt);

    const QRVNSupport::UUID& id() const { return id_; }
    const QRVNSupport::UUID& primaryCueID() const { return primaryCueID_; }

    // May be changed in place without a check; code that clears the cue also changes the policy.
    std::optional<QRVNSupport::UUID> fallbackCueID;
    ProviderLossPolicy policy;
    std::optional<ShowDate> lastVerifiedAt;

    friend bool operator==(const ProviderFallbackLink&, const ProviderFallbackLink&) = default;

    void encode(Encoder& encoder) const;
    // Fails with "A local-fallback policy requires an exact fallback cue" at the link's path.
    static ProviderFallbackLink decode(const Decoder& decoder);

private:
    QRVNSupport::UUID id_;
    QRVNSupport::UUID primaryCueID_;
};

} // namespace QRVNShowCore
