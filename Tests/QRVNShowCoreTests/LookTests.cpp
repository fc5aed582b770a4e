/*
 * Checks that looks and the look action payload survive a trip through JSON unchanged. One sample
 * look feeds most checks: it is encoded, compared with exact text, decoded again and compared by
 * value. Other checks break the JSON, to see that a missing key or a malformed identifier is
 * refused. The fixed identifiers at the top are shared by the tests and also appear as literals in
 * the expected text, so the two must change together.
 */
#include "QRVNShowCore/Actions/LookActionPayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Outputs/ShowLook.hpp"

#include "RecordTestSupport.hpp"

#include <gtest/gtest.h>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

const UUID lookID = *UUID::parse("1A000000-0000-4000-8000-000000000001");
const UUID ruleA = *UUID::parse("1A000000-0000-4000-8000-000000000002");
const UUID ruleB = *UUID::parse("1A000000-0000-4000-8000-000000000003");
const UUID destinationID = *UUID::parse("1A000000-0000-4000-8000-000000000004");
const UUID layerID = *UUID::parse("1A000000-0000-4000-8000-000000000005");

// The sample holds awkward values on purpose: both rules target the same destination, the first
// lists one layer twice, and the second has an empty background and no layers. Code that dropped
// duplicates or left out empty values would change the encoded text.
ShowLook sermonLook() {
    return ShowLook{lookID,
                    "Sermon",
                    {DestinationLookRule{ruleA, destinationID, "#08090B", {layerID, layerID}},
                     DestinationLookRule{ruleB, destinationID, "", {}}}};
}

} // namespace

TEST(ShowLook, RoundTripWithEveryKeyRequired) {
    const std::string json = encodeJSON(sermonLook());
    // Comparing the whole string fixes key order and the absence of whitespace as well as the
    // values.
    EXPECT_EQ(
        json,
        R"({"id":"1A000000-0000-4000-8000-000000000001","name":"Sermon","rules":[)"
        R"({"id":"1A000000-0000-4000-8000-000000000002","destinationID":"1A000000-0000-4000-8000-000000000004",)"
        R"("backgroundHex":"#08090B","hiddenLayerIDs":["1A000000-0000-4000-8000-000000000005",)"
        R"("1A000000-0000-4000-8000-000000000005"]},{"id":"1A000000-0000-4000-8000-000000000003",)"
        R"("destinationID":"1A000000-0000-4000-8000-000000000004","backgroundHex":"","hiddenLayerIDs":[]}]})");
    EXPECT_EQ(roundTrip(sermonLook()), sermonLook());
    expectRequiredKeys<ShowLook>(json, {"id", "name", "rules"});
    expectRequiredKeys<DestinationLookRule>(encodeJSON(sermonLook().rules[0]),
                                            {"id", "destinationID", "backgroundHex", "hiddenLayerIDs"});
    // An empty name and an empty rule list are valid values, distinct from absent keys.
    const ShowLook empty{lookID, "", {}};
    EXPECT_EQ(roundTrip(empty), empty);
    // Only the layer entry "x" is malformed, so the reported path has to lead through both arrays
    // to that element.
    expectDecodingFailure<ShowLook>(
        R"({"id":"1A000000-0000-4000-8000-000000000001","name":"x","rules":[{"id":"1A000000-0000-4000-8000-000000000002",)"
        R"("destinationID":"1A000000-0000-4000-8000-000000000004","backgroundHex":"","hiddenLayerIDs":["x"]}]})",
        {dataCorrupted, "", "rules[0].hiddenLayerIDs[0]"});
}

TEST(ShowLook, RuleOrderCountsInEquality) {
    ShowLook reordered = sermonLook();
    // The rules keep their content and only trade places, so a comparison that ignored order would
    // find the looks equal.
    std::swap(reordered.rules[0], reordered.rules[1]);
    EXPECT_NE(reordered, sermonLook());
}

TEST(LookActionPayload, RoundTripAndRequiredKey) {
    const LookActionPayload payload{lookID};
    EXPECT_EQ(encodeJSON(payload), R"({"lookID":"1A000000-0000-4000-8000-000000000001"})");
    EXPECT_EQ(roundTrip(payload), payload);
    expectRequiredKeys<LookActionPayload>(encodeJSON(payload), {"lookID"});
    // Identifiers read in either case and are written in upper case.
    EXPECT_EQ(decodeJSON<LookActionPayload>(R"({"lookID":"1a000000-0000-4000-8000-000000000001"})"), payload);
}
