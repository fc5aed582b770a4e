/*
 * Holds what a show stores about an item in a music catalogue: its identity, its provider and a
 * copy of descriptive metadata. The reference contains the snapshot by value, and the two are
 * coded and compared member by member.
 */
#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNShowCore {

enum class MusicProvider { appleMusic, spotifyMetadataOnly };

// The texts stand in enumerator order: spotifyMetadataOnly is 1 and names[1] is its text. A new
// provider needs its text at the matching position.
template <> struct EnumCases<MusicProvider> {
    static constexpr std::string_view typeName = "MusicProvider";
    static constexpr std::array<std::string_view, 2> names = {"appleMusic", "spotifyMetadataOnly"};
};

// A catalogue item's metadata as recorded when the reference was made.
struct ProviderMetadataSnapshot {
    std::string title;
    std::string artist;
    std::optional<std::string> album;
    std::optional<DurationValue> duration;

    friend bool operator==(const ProviderMetadataSnapshot&, const ProviderMetadataSnapshot&) = default;

    void encode(Encoder& encoder) const;
    static ProviderMetadataSnapshot decode(const Decoder& decoder);
};

// One item of a music provider's catalogue.
struct ProviderReference {
    QRVNSupport::UUID id;
    MusicProvider provider = MusicProvider::appleMusic;
    // Not checked or interpreted.
    std::string catalogID;
    std::optional<std::string> storefront;
    ProviderMetadataSnapshot metadataSnapshot;

    // The id takes part, so two references to the same catalogue item with different ids are
    // unequal.
    friend bool operator==(const ProviderReference&, const ProviderReference&) = default;

    void encode(Encoder& encoder) const;
    static ProviderReference decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
