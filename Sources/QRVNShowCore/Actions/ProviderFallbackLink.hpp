#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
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
    const std::optional<QRVNSupport::UUID>& fallbackCueID() const { return fallbackCueID_; }
    ProviderLossPolicy policy() const { return policy_; }
    const std::optional<ShowDate>& lastVerifiedAt() const { return lastVerifiedAt_; }

    // The cue and the policy change together, under the constructor's check: a link the show reader
    // would refuse can never be stored. Throws as the constructor does and then leaves the link as it was.
    void setFallback(std::optional<QRVNSupport::UUID> fallbackCueID, ProviderLossPolicy policy);
    void setLastVerifiedAt(std::optional<ShowDate> date) { lastVerifiedAt_ = date; }
    // The fallback cue is gone: no cue, hold progression, no verification date.
    void dropFallbackCue();

    friend bool operator==(const ProviderFallbackLink&, const ProviderFallbackLink&) = default;

    void encode(Encoder& encoder) const;
    // Fails with "A local-fallback policy requires an exact fallback cue" at the link's path.
    static ProviderFallbackLink decode(const Decoder& decoder);

private:
    QRVNSupport::UUID id_;
    QRVNSupport::UUID primaryCueID_;
    std::optional<QRVNSupport::UUID> fallbackCueID_;
    ProviderLossPolicy policy_;
    std::optional<ShowDate> lastVerifiedAt_;
};

} // namespace QRVNShowCore
