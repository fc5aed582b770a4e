/*
 * Writes a catalogue reference and its recorded metadata as nested keyed objects and reads them
 * back. ProviderReference hands "metadataSnapshot" to the snapshot type, which codes its own keys.
 * A key text must be the same in both directions, because each method spells it out for itself.
 */
#include "QRVNShowCore/Actions/ProviderReference.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void ProviderMetadataSnapshot::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("title", title);
    object.encode("artist", artist);
    object.encodeIfPresent("album", album);
    object.encodeIfPresent("duration", duration);
}

// Fills a default snapshot key by key. A failed read leaves by exception, so a half-filled
// snapshot is not returned.
ProviderMetadataSnapshot ProviderMetadataSnapshot::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ProviderMetadataSnapshot snapshot;
    snapshot.title = object.decode<std::string>("title");
    snapshot.artist = object.decode<std::string>("artist");
    snapshot.album = object.decodeIfPresent<std::string>("album");
    snapshot.duration = object.decodeIfPresent<DurationValue>("duration");
    return snapshot;
}

void ProviderReference::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("provider", provider);
    object.encode("catalogID", catalogID);
    object.encodeIfPresent("storefront", storefront);
    object.encode("metadataSnapshot", metadataSnapshot);
}

ProviderReference ProviderReference::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ProviderReference reference;
    reference.id = object.decode<QRVNSupport::UUID>("id");
    reference.provider = object.decode<MusicProvider>("provider");
    reference.catalogID = object.decode<std::string>("catalogID");
    // The IfPresent form leaves the storefront empty instead of failing, whereas "catalogID" above
    // must be there.
    reference.storefront = object.decodeIfPresent<std::string>("storefront");
    reference.metadataSnapshot = object.decode<ProviderMetadataSnapshot>("metadataSnapshot");
    return reference;
}

} // namespace QRVNShowCore
