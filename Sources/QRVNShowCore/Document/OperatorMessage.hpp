#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Document/ShowDate.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <string>
#include <vector>

namespace QRVNShowCore {

// A short text for chosen destinations. Nothing acts on the expiry; it is carried and compared.
struct OperatorMessage {
    QRVNSupport::UUID id;
    std::string text;
    std::vector<QRVNSupport::UUID> destinationIDs;
    ShowDate createdAt;
    std::optional<ShowDate> expiresAt; // none: does not expire

    friend bool operator==(const OperatorMessage&, const OperatorMessage&) = default;

    void encode(Encoder& encoder) const;
    static OperatorMessage decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
