#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <string>
#include <string_view>

namespace QRVNShowCore {

// A key of a presentation remote.
struct ClickerControlDescriptor {
    // Trimmed, letter case kept; never empty once made.
    std::string persistentDeviceIdentity;
    // Trimmed and lower-cased; never empty once made.
    std::string key;

    // Throws ControlModelError: a blank identity is reported before a blank key.
    static ClickerControlDescriptor make(std::string_view persistentDeviceIdentity, std::string_view key);

    friend bool operator==(const ClickerControlDescriptor& a, const ClickerControlDescriptor& b);

    void encode(Encoder& encoder) const;
    static ClickerControlDescriptor decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
