/*
 * Builds, compares and codes a remote's key in one normalised form. Decoding goes through make, so
 * text read from JSON gets the same trimming, lower-casing and blank checks as a value made in
 * code, while encoding writes the fields as they stand.
 */
#include "QRVNShowCore/Control/ClickerControlDescriptor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Control/ControlModelError.hpp"
#include "QRVNSupport/Unicode.hpp"
#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNShowCore {

ClickerControlDescriptor ClickerControlDescriptor::make(std::string_view persistentDeviceIdentity,
                                                        std::string_view key) {
    namespace Unicode = QRVNSupport::Unicode;
    std::string identity = Unicode::trimmingWhitespaceAndNewlines(persistentDeviceIdentity);
    // " Page Down\n" becomes "page down": inner spaces stay. The identity above keeps its case, so
    // "Unit-A" and "unit-a" remain different devices.
    std::string normalizedKey = Unicode::lowercased(Unicode::trimmingWhitespaceAndNewlines(key));
    if (identity.empty()) {
        throw ControlModelError::emptyPersistentDeviceIdentity();
    }
    if (normalizedKey.empty()) {
        throw ControlModelError::emptyKeyboardKey();
    }
    return ClickerControlDescriptor{std::move(identity), std::move(normalizedKey)};
}

bool operator==(const ClickerControlDescriptor& a, const ClickerControlDescriptor& b) {
    namespace Unicode = QRVNSupport::Unicode;
    // An accented letter stored as one code point equals the same letter followed by a combining
    // accent, which a byte comparison would tell apart.
    return Unicode::canonicallyEquivalent(a.persistentDeviceIdentity, b.persistentDeviceIdentity) &&
           Unicode::canonicallyEquivalent(a.key, b.key);
}

void ClickerControlDescriptor::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("persistentDeviceIdentity", persistentDeviceIdentity);
    object.encode("key", key);
}

ClickerControlDescriptor ClickerControlDescriptor::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    const auto identity = object.decode<std::string>("persistentDeviceIdentity");
    const auto key = object.decode<std::string>("key");
    return make(identity, key);
}

} // namespace QRVNShowCore
