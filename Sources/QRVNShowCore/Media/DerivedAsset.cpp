/*
 * Writes a generated file's record under six keys and reads it back, refusing a file name that
 * could lead to another folder.
 */
#include "QRVNShowCore/Media/DerivedAsset.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Media/AssetLocator.hpp"

namespace QRVNShowCore {

void DerivedAsset::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("sourceAssetID", sourceAssetID);
    object.encode("kind", kind);
    object.encode("contentHash", contentHash);
    object.encode("generatorVersion", generatorVersion);
    object.encode("filename", filename);
}

// The name is tested after all six keys have been read, and a failure is reported at the
// "filename" key. For example "page-1.png" passes, while "../page-1.png" holds a slash and is
// refused. The content hash is taken as stored, without a check of its form.
DerivedAsset DerivedAsset::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    DerivedAsset asset;
    asset.id = object.decode<QRVNSupport::UUID>("id");
    asset.sourceAssetID = object.decode<QRVNSupport::UUID>("sourceAssetID");
    asset.kind = object.decode<DerivedAssetKind>("kind");
    asset.contentHash = object.decode<std::string>("contentHash");
    asset.generatorVersion = object.decode<std::string>("generatorVersion");
    asset.filename = object.decode<std::string>("filename");
    if (!AssetLocator::isSinglePathComponent(asset.filename)) {
        object.decoder("filename")
            .dataCorrupted("A derived asset's file name must be a single path component.");
    }
    return asset;
}

} // namespace QRVNShowCore
