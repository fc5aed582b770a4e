/*
 * Checks how destinations, their layers, formats and connections are stored as JSON. One fully
 * filled destination is the starting point: tests clear its optional ids, swap its layers, or edit
 * its encoded tree to plant a wrong name. The results show which keys may be absent, that numbers
 * are kept as given, and that enumeration names must match exactly.
 */
#include "QRVNShowCore/Outputs/ShowDestination.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"

#include <gtest/gtest.h>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

const UUID destinationID = *UUID::parse("DE570000-0000-4000-8000-000000000001");
const UUID lookID = *UUID::parse("100C0000-0000-4000-8000-000000000002");
const UUID connectionID = *UUID::parse("C0770000-0000-4000-8000-000000000003");
const UUID transitionID = *UUID::parse("7A050000-0000-4000-8000-000000000004");

// Fills the record by position, so the arguments follow its field order. The layer is tied to the
// shared destinationID and has the replace policy.
VisualLayerDefinition layer(const char* name, const char* rank, const char* id) {
    return {*UUID::parse(id), destinationID, name, SortRank(rank), ActionConcurrencyPolicy::replace};
}

// Sets the three optional ids as well, so that their keys appear in the encoded object.
ShowDestination fullDestination() {
    ShowDestination destination;
    destination.id = destinationID;
    destination.name = "Main screen";
    destination.role = DestinationRole::main;
    destination.format = {1920, 1080, 59.94};
    destination.lookID = lookID;
    destination.clearPolicy = DestinationClearPolicy::clearToBlack;
    destination.connectionID = connectionID;
    destination.transitionID = transitionID;
    destination.layers = {layer("Background", "a0", "1A000000-0000-4000-8000-000000000001"),
                          layer("Slides", "b0", "1A000000-0000-4000-8000-000000000002")};
    return destination;
}

} // namespace

TEST(ShowDestination, RoundTripsAndKeepsOptionalIdsOut) {
    const ShowDestination full = fullDestination();
    EXPECT_EQ(roundTrip(full), full);
    const Json json = encodeValue(full);
    // The two lists together name the nine fields that fullDestination sets.
    expectRequiredKeys<ShowDestination>(json, {"id", "name", "role", "format", "clearPolicy", "layers"});
    expectOptionalKeys<ShowDestination>(json, {"lookID", "connectionID", "transitionID"});

    ShowDestination bare = full;
    bare.lookID.reset();
    bare.connectionID.reset();
    bare.transitionID.reset();
    bare.layers.clear();
    // The cleared ids vanish from the text, but the cleared layer list stays as an empty array
    // because its key is required.
    EXPECT_EQ(encodeJSON(bare),
              R"({"id":"DE570000-0000-4000-8000-000000000001","name":"Main screen","role":"main",)"
              R"("format":{"pixelWidth":1920,"pixelHeight":1080,"framesPerSecond":59.94},)"
              R"("clearPolicy":"clearToBlack","layers":[]})");
    EXPECT_EQ(roundTrip(bare), bare);

    ShowDestination swapped = full;
    // The layers carry their ranks along, so the same two records are present; equality still
    // fails because it follows list position.
    std::swap(swapped.layers[0], swapped.layers[1]);
    EXPECT_FALSE(swapped == full);
}

TEST(ShowDestination, LayersFormatsAndConnections) {
    const Json layerJSON = encodeValue(fullDestination().layers[0]);
    expectRequiredKeys<VisualLayerDefinition>(layerJSON, {"id", "destinationID", "name", "order", "concurrencyPolicy"});
    expectRequiredKeys<DestinationFormat>(encodeValue(DestinationFormat{640, 480, 25}),
                                          {"pixelWidth", "pixelHeight", "framesPerSecond"});

    // Stored as given: zero, negative and odd values come back unchanged; widths are strict integers.
    for (const DestinationFormat& format :
         {DestinationFormat{0, 0, 0}, DestinationFormat{-1, 7, 0.5}, DestinationFormat{3840, 2160, 120}}) {
        EXPECT_EQ(roundTrip(format), format);
    }
    // A fractional width is refused at its own key, while framesPerSecond takes fractions such as
    // 59.94.
    expectDecodingFailure<DestinationFormat>(R"({"pixelWidth":1920.5,"pixelHeight":1080,"framesPerSecond":30})",
                                             {dataCorrupted, "", "pixelWidth"});

    // Filled by position: "HDMI-1" is the optional persistentIdentity and "Projector" the required
    // name.
    const DestinationConnection connection{connectionID, DestinationConnectionKind::operatorPreviewWindow, "HDMI-1",
                                           "Projector"};
    EXPECT_EQ(roundTrip(connection), connection);
    expectRequiredKeys<DestinationConnection>(encodeValue(connection), {"id", "kind", "name"});
    expectOptionalKeys<DestinationConnection>(encodeValue(connection), {"persistentIdentity"});
    DestinationConnection emptyIdentity = connection;
    // An empty identity is a value of its own: it survives the round trip and is not equal to an
    // absent one.
    emptyIdentity.persistentIdentity = "";
    EXPECT_EQ(roundTrip(emptyIdentity), emptyIdentity);
    DestinationConnection noIdentity = connection;
    noIdentity.persistentIdentity.reset();
    EXPECT_FALSE(emptyIdentity == noIdentity);
}

TEST(ShowDestination, EnumerationsMatchCaseNamesExactly) {
    // Edits the encoded tree, since the C++ enumeration has no value that would be written as
    // "Main".
    Json json = encodeValue(fullDestination());
    json["role"] = "Main";
    expectDecodingFailure<ShowDestination>(json.dump(), {dataCorrupted, "", "role"});
    // Encodes afresh, so the wrong role from the previous check cannot fail first and hide the
    // layer's path.
    json = encodeValue(fullDestination());
    json["layers"][1]["concurrencyPolicy"] = "Replace";
    expectDecodingFailure<ShowDestination>(json.dump(), {dataCorrupted, "", "layers[1].concurrencyPolicy"});
    expectDecodingFailure<DestinationConnectionKind>(R"("window")", {dataCorrupted, "", ""});

    // Pins the order of the cases as well as their names, because the vectors are compared element
    // by element.
    const auto roles = allEnumCases<DestinationRole>();
    EXPECT_EQ(roles, (std::vector<DestinationRole>{DestinationRole::main, DestinationRole::confidence,
                                                   DestinationRole::preview, DestinationRole::stream,
                                                   DestinationRole::auxiliary}));
    for (const auto role : roles) {
        EXPECT_EQ(roundTrip(role), role);
    }
    EXPECT_EQ(encodeJSON(DestinationClearPolicy::holdLastFrame), R"("holdLastFrame")");
    for (const auto policy : allEnumCases<DestinationClearPolicy>()) {
        EXPECT_EQ(roundTrip(policy), policy);
    }
    EXPECT_EQ(allEnumCases<DestinationConnectionKind>().back(), DestinationConnectionKind::operatorPreviewWindow);
    for (const auto kind : allEnumCases<DestinationConnectionKind>()) {
        EXPECT_EQ(roundTrip(kind), kind);
    }
}
