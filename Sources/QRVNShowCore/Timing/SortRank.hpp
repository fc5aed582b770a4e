#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace QRVNShowCore {

// The ordering key of a record among its siblings. Any text is a rank; ranks compare as their
// canonically composed texts (so a decomposed "é" equals the precomposed one), scalar by scalar.
class SortRank {
public:
    SortRank() = default;
    SortRank(std::string value); // NOLINT(google-explicit-constructor): a text stands for a rank
    SortRank(const char* value) : SortRank(std::string(value)) {}

    // The text as it was given.
    const std::string& value() const { return value_; }

    // Whether the record with this rank and `id` goes before the record with `other` and `otherID`:
    // by rank, then by the upper-case text of the ids; false for the same rank and id.
    bool precedes(const SortRank& other, const QRVNSupport::UUID& id, const QRVNSupport::UUID& otherID) const;

    friend bool operator==(const SortRank& a, const SortRank& b) { return a.key() == b.key(); }
    // UTF-8 byte order of the composed texts is their scalar order.
    friend std::strong_ordering operator<=>(const SortRank& a, const SortRank& b) {
        return a.key().compare(b.key()) <=> 0;
    }

    std::size_t hash() const { return std::hash<std::string_view>()(key()); }

    // For test failure messages.
    friend std::ostream& operator<<(std::ostream& stream, const SortRank& rank) {
        return stream << '"' << rank.value_ << '"';
    }

    void encode(Encoder& encoder) const;
    static SortRank decode(const Decoder& decoder);

private:
    std::string_view key() const { return composed_.empty() ? std::string_view(value_) : composed_; }

    std::string value_;
    // The NFC form when it differs from the value; empty otherwise (every ASCII rank).
    std::string composed_;
};

} // namespace QRVNShowCore

template <> struct std::hash<QRVNShowCore::SortRank> {
    std::size_t operator()(const QRVNShowCore::SortRank& rank) const noexcept { return rank.hash(); }
};
