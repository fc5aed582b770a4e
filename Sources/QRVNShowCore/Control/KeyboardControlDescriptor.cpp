/*
 * Builds, compares and codes a keyboard source. Decoding ends in make(), so a stored key is
 * normalised again and may be written back differently from how it was read. The struct's fields
 * are open, so code that fills them directly skips that step.
 */
#include "QRVNShowCore/Control/KeyboardControlDescriptor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Control/ControlModelError.hpp"
#include "QRVNSupport/Unicode.hpp"
#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNShowCore {

KeyboardControlDescriptor KeyboardControlDescriptor::make(std::string_view key,
                                                          std::set<ControlModifier> modifiers) {
    namespace Unicode = QRVNSupport::Unicode;
    // " A " becomes "a". A key given as a lone space is trimmed to nothing and refused, so the
    // space bar needs a spelled-out name.
    std::string normalizedKey = Unicode::lowercased(Unicode::trimmingWhitespaceAndNewlines(key));
    if (normalizedKey.empty()) {
        throw ControlModelError::emptyKeyboardKey();
    }
    return KeyboardControlDescriptor{std::move(normalizedKey), std::move(modifiers)};
}

bool operator==(const KeyboardControlDescriptor& a, const KeyboardControlDescriptor& b) {
    // Modifiers are a set, so the order in which they were added does not matter.
    return QRVNSupport::Unicode::canonicallyEquivalent(a.key, b.key) && a.modifiers == b.modifiers;
}

void KeyboardControlDescriptor::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("key", key);
    object.encode("modifiers", modifiers);
}

KeyboardControlDescriptor KeyboardControlDescriptor::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    const auto key = object.decode<std::string>("key");
    auto modifiers = object.decode<std::set<ControlModifier>>("modifiers");
    return make(key, std::move(modifiers));
}

} // namespace QRVNShowCore
