/*
 * Prepares a rank's comparison key when the rank is built, orders siblings by it with the id as
 * tie-break, and codes only the original text. The composed form is worked out again on decoding.
 */
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <algorithm>

namespace QRVNShowCore {

SortRank::SortRank(std::string value) : value_(std::move(value)) {
    const bool ascii = std::all_of(value_.begin(), value_.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII text is already in NFC, so normalising is skipped.
    if (!ascii) {
        std::string composed = QRVNSupport::Unicode::normalizedNFC(value_);
        // When both are equal composed_ stays empty, which makes key() fall back to value_.
        if (composed != value_) {
            composed_ = std::move(composed);
        }
    }
}

bool SortRank::precedes(const SortRank& other, const QRVNSupport::UUID& id,
                        const QRVNSupport::UUID& otherID) const {
    if (*this != other) {
        return *this < other;
    }
    // Hyphens sit at the same places in every UUID text, so byte order is text order.
    return id.bytes() < otherID.bytes();
}

void SortRank::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("value", value_);
}

SortRank SortRank::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    return SortRank(object.decode<std::string>("value"));
}

} // namespace QRVNShowCore
