#pragma once

#include "QRVNShowCore/Media/AssetLocator.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace QRVNShowCore {

enum class AssetStoragePolicy { managed, linked };

template <> struct EnumCases<AssetStoragePolicy> {
    static constexpr std::string_view typeName = "AssetStoragePolicy";
    static constexpr std::array<std::string_view, 2> names = {"managed", "linked"};
};

enum class AssetMediaKind { audio, video, image, document, presentationOriginal, font, other };

template <> struct EnumCases<AssetMediaKind> {
    static constexpr std::string_view typeName = "AssetMediaKind";
    static constexpr std::array<std::string_view, 7> names = {
        "audio", "video", "image", "document", "presentationOriginal", "font", "other"};
};

// One media file that a show-core document uses. Every key is required when read.
struct ShowAsset {
    QRVNSupport::UUID id;
    // SHA-256 of the file's bytes as 64 lower-case hexadecimal digits.
    std::string contentHash;
    AssetMediaKind mediaKind = AssetMediaKind::other;
    AssetStoragePolicy storagePolicy = AssetStoragePolicy::managed;
    AssetLocator locator = AssetLocator::managed({}, {});
    // Open named facts ("assetTitle", "bin", "category", "originalFilename", "pageCount", ...).
    std::map<std::string, std::string> metadata;

    // The stored-document rule for a managed locator: managed storage, and the locator's hash equal
    // to the asset's character for character. A linked locator has no rule.
    bool hasConsistentManagedLocator() const;

    friend bool operator==(const ShowAsset&, const ShowAsset&) = default;

    void encode(Encoder& encoder) const;
    static ShowAsset decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
