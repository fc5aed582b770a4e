/*
 * Turns destinations, with their formats and layers, and the connections they can be bound to into
 * keyed objects and back. A destination carries its format and layers inside its own object, while
 * its look, connection and transition are held only as ids to be looked up elsewhere. Each decode
 * starts from a default value and fills it field by field, without testing ranges or whether an id
 * refers to anything.
 */
#include "QRVNShowCore/Outputs/ShowDestination.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

using QRVNSupport::UUID;

void DestinationFormat::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    // Zero and negative sizes are not refused here or in decode, so code that divides by them has
    // to check first.
    object.encode("pixelWidth", pixelWidth);
    object.encode("pixelHeight", pixelHeight);
    object.encode("framesPerSecond", framesPerSecond);
}

DestinationFormat DestinationFormat::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    DestinationFormat format;
    format.pixelWidth = object.decode<std::int64_t>("pixelWidth");
    format.pixelHeight = object.decode<std::int64_t>("pixelHeight");
    format.framesPerSecond = object.decode<double>("framesPerSecond");
    return format;
}

void VisualLayerDefinition::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    // Repeats the id of the destination that holds the layer. Nothing here compares the two, so
    // code that copies a destination under a new id has to change this one too.
    object.encode("destinationID", destinationID);
    object.encode("name", name);
    object.encode("order", order);
    object.encode("concurrencyPolicy", concurrencyPolicy);
}

VisualLayerDefinition VisualLayerDefinition::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    VisualLayerDefinition layer;
    layer.id = object.decode<UUID>("id");
    layer.destinationID = object.decode<UUID>("destinationID");
    layer.name = object.decode<std::string>("name");
    layer.order = object.decode<SortRank>("order");
    layer.concurrencyPolicy = object.decode<ActionConcurrencyPolicy>("concurrencyPolicy");
    return layer;
}

void ShowDestination::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("name", name);
    object.encode("role", role);
    object.encode("format", format);
    // The three ids written with encodeIfPresent must be read with decodeIfPresent, since a
    // destination may have none of them.
    object.encodeIfPresent("lookID", lookID);
    object.encode("clearPolicy", clearPolicy);
    object.encodeIfPresent("connectionID", connectionID);
    object.encodeIfPresent("transitionID", transitionID);
    object.encode("layers", layers);
}

ShowDestination ShowDestination::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ShowDestination destination;
    destination.id = object.decode<UUID>("id");
    destination.name = object.decode<std::string>("name");
    destination.role = object.decode<DestinationRole>("role");
    destination.format = object.decode<DestinationFormat>("format");
    destination.lookID = object.decodeIfPresent<UUID>("lookID");
    destination.clearPolicy = object.decode<DestinationClearPolicy>("clearPolicy");
    destination.connectionID = object.decodeIfPresent<UUID>("connectionID");
    destination.transitionID = object.decodeIfPresent<UUID>("transitionID");
    // The list is kept as it was stored; the layers' order rank is not applied here.
    destination.layers = object.decode<std::vector<VisualLayerDefinition>>("layers");
    return destination;
}

void DestinationConnection::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("kind", kind);
    object.encodeIfPresent("persistentIdentity", persistentIdentity);
    object.encode("name", name);
}

DestinationConnection DestinationConnection::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    DestinationConnection connection;
    connection.id = object.decode<UUID>("id");
    connection.kind = object.decode<DestinationConnectionKind>("kind");
    // A missing identity and an empty text are different values and compare unequal.
    connection.persistentIdentity = object.decodeIfPresent<std::string>("persistentIdentity");
    connection.name = object.decode<std::string>("name");
    return connection;
}

} // namespace QRVNShowCore
