/*
 * Stores and restores an asset record and tests whether a managed locator agrees with the asset
 * around it; reading does not run that test.
 */
#include "QRVNShowCore/Media/ShowAsset.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

bool ShowAsset::hasConsistentManagedLocator() const {
    const auto* file = locator.managedFile();
    // A linked locator has no managed part and passes whatever the storage policy says.
    if (file == nullptr) {
        return true;
    }
    return storagePolicy == AssetStoragePolicy::managed && file->contentHash == contentHash;
}

void ShowAsset::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("contentHash", contentHash);
    object.encode("mediaKind", mediaKind);
    object.encode("storagePolicy", storagePolicy);
    object.encode("locator", locator);
    object.encode("metadata", metadata);
}

ShowAsset ShowAsset::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ShowAsset asset;
    asset.id = object.decode<QRVNSupport::UUID>("id");
    asset.contentHash = object.decode<std::string>("contentHash");
    asset.mediaKind = object.decode<AssetMediaKind>("mediaKind");
    asset.storagePolicy = object.decode<AssetStoragePolicy>("storagePolicy");
    // Replaces the managed locator with empty parts that a new asset starts with. The locator
    // reads its own nested form, and its hash is not compared with the asset's here.
    asset.locator = object.decode<AssetLocator>("locator");
    asset.metadata = object.decode<std::map<std::string, std::string>>("metadata");
    return asset;
}

} // namespace QRVNShowCore
