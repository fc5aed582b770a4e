/*
 * Pins the JSON form of action targets and failure policies, both of which are written as an
 * object with a single key naming the case and the case's values inside it. Tables pair values
 * with their exact text and check writing and reading against each other; further tables feed
 * malformed text and expect a certain kind of error at a certain path. Changing a key or a case
 * name breaks these tests, as it would break reading of text already written in this form.
 */
#include "QRVNShowCore/Actions/ActionTarget.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "QRVNShowCore/Actions/ShowFailurePolicy.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {
// The ids are spelled in upper case because that is how they are written out, and the expected
// strings below are compared letter by letter.
const UUID idA = *UUID::parse("AAAAAAAA-0000-4000-8000-000000000001");
const UUID idB = *UUID::parse("BBBBBBBB-0000-4000-8000-000000000002");
const std::string U = "aaaaaaaa-0000-4000-8000-000000000001"; // lower case reads too
} // namespace

// The unnamed value of a case goes under the key "_0", while the visual layer, having two, names
// both.
TEST(ActionTarget, EveryCaseWritesItsTableFormAndReadsBack) {
    const std::pair<ActionTarget, std::string> table[] = {
        {ActionTarget::none(), R"({"none":{}})"},
        {ActionTarget::destination(idA), R"({"destination":{"_0":"AAAAAAAA-0000-4000-8000-000000000001"}})"},
        {ActionTarget::audioBus(idA), R"({"audioBus":{"_0":"AAAAAAAA-0000-4000-8000-000000000001"}})"},
        {ActionTarget::visualLayer(idA, idB),
         R"({"visualLayer":{"destinationID":"AAAAAAAA-0000-4000-8000-000000000001",)"
         R"("layerID":"BBBBBBBB-0000-4000-8000-000000000002"}})"},
        {ActionTarget::providerPlayer(idA), R"({"providerPlayer":{"_0":"AAAAAAAA-0000-4000-8000-000000000001"}})"},
        {ActionTarget::timer(idA), R"({"timer":{"_0":"AAAAAAAA-0000-4000-8000-000000000001"}})"},
        {ActionTarget::control(idA), R"({"control":{"_0":"AAAAAAAA-0000-4000-8000-000000000001"}})"},
    };
    std::unordered_set<ActionTarget> distinct;
    for (const auto& [target, json] : table) {
        EXPECT_EQ(encodeJSON(target), json);
        EXPECT_EQ(decodeJSON<ActionTarget>(json), target);
        // Equal targets must hash alike, also when one of them has been through JSON, or lookups
        // in a hashed container would miss.
        EXPECT_EQ(std::hash<ActionTarget>()(roundTrip(target)), std::hash<ActionTarget>()(target));
        distinct.insert(target);
    }
    // Five of the seven targets carry nothing but idA, so they stay distinct only because the case
    // takes part in the comparison.
    EXPECT_EQ(distinct.size(), 7u);
    // The same two ids in swapped places make another target: the destination comes first, the
    // layer second.
    EXPECT_FALSE(ActionTarget::visualLayer(idA, idB) == ActionTarget::visualLayer(idB, idA));
    EXPECT_FALSE(ActionTarget::timer(idA) == ActionTarget::control(idA));
    EXPECT_EQ(ActionTarget::visualLayer(idA, idB).layerID(), idB);
    EXPECT_EQ(ActionTarget().targetCase(), ActionTarget::Case::none);
}

// The path names the innermost place reached. A missing value is reported at the case that should
// hold it, such as "visualLayer" without its layerID, whereas a value that is present but
// malformed is reported at its own key, as in "timer._0".
TEST(ActionTarget, ReadingTable) {
    struct Case {
        std::string json;
        DecodingError::Kind kind;
        std::string description;
        const char* path;
    };
    const Case failures[] = {
        {R"({"none":true})", typeMismatch, "", "none"},
        {R"({"none":null})", valueNotFound, "", "none"},
        {"{}", typeMismatch, oneKeySentence, ""},
        {R"({"none":{},"timer":{"_0":")" + U + R"("}})", typeMismatch, oneKeySentence, ""},
        {R"({"visualLayer":{"destinationID":")" + U + R"("}})", keyNotFound, "", "visualLayer"},
        {R"({"destination":{"id":")" + U + R"("}})", keyNotFound, "No value associated with key \"_0\".",
         "destination"},
        {R"({"timer":{"_0":"not-a-uuid"}})", dataCorrupted, "Attempted to decode UUID from invalid UUID string.",
         "timer._0"},
        {R"("none")", typeMismatch, "", ""},
    };
    for (const Case& c : failures) {
        expectDecodingFailure<ActionTarget>(c.json, {c.kind, c.description, c.path});
    }
    // A case without values ignores whatever its object contains, but it must be an object: true
    // and null are refused above.
    EXPECT_EQ(decodeJSON<ActionTarget>(R"({"none":{"_0":"junk"}})"), ActionTarget::none());
    // A key that names no case is skipped, so the rule of one key counts only known cases; "none"
    // beside "timer" fails.
    EXPECT_EQ(decodeJSON<ActionTarget>(R"({"timer":{"_0":")" + U + R"("},"comment":"x"})"), ActionTarget::timer(idA));
}

TEST(ShowFailurePolicy, EveryCaseWritesItsTableFormAndReadsBack) {
    const std::pair<ShowFailurePolicy, std::string> table[] = {
        {ShowFailurePolicy::holdOnRequiredFailure(), R"({"holdOnRequiredFailure":{}})"},
        {ShowFailurePolicy::continueWithWarning(), R"({"continueWithWarning":{}})"},
        {ShowFailurePolicy::useVerifiedFallback(idB),
         R"({"useVerifiedFallback":{"cueID":"BBBBBBBB-0000-4000-8000-000000000002"}})"},
        {ShowFailurePolicy::stopScene(), R"({"stopScene":{}})"},
    };
    for (const auto& [policy, json] : table) {
        EXPECT_EQ(encodeJSON(policy), json);
        EXPECT_EQ(decodeJSON<ShowFailurePolicy>(json), policy);
    }
    // A policy that nobody set holds on failure, so changing the default changes how such actions
    // behave.
    EXPECT_EQ(ShowFailurePolicy(), ShowFailurePolicy::holdOnRequiredFailure());
    EXPECT_FALSE(ShowFailurePolicy::useVerifiedFallback(idA) == ShowFailurePolicy::useVerifiedFallback(idB));
    EXPECT_EQ(ShowFailurePolicy::useVerifiedFallback(idA).fallbackCueID(), idA);
    // Only the fallback policy is built with a cue id; stopping the scene has none to give.
    EXPECT_EQ(ShowFailurePolicy::stopScene().fallbackCueID(), std::nullopt);

    expectDecodingFailure<ShowFailurePolicy>(R"({"useVerifiedFallback":{}})",
                                             {keyNotFound, "", "useVerifiedFallback"});
    expectDecodingFailure<ShowFailurePolicy>(R"("stopScene")", {typeMismatch, "", ""});
    expectDecodingFailure<ShowFailurePolicy>(R"({"stopScene":{},"continueWithWarning":{}})",
                                             {typeMismatch, oneKeySentence, ""});
}
