/*
 * Decodes show actions from hand-built JSON, encodes them again and compares both directions. A
 * helper assembles one action object from the required keys, and the tests vary it by splicing in
 * extra keys or another payload, or by editing the parsed tree. Together they pin down which keys
 * may be left out, what replaces them, in which order keys are written, and at which path a bad
 * value is reported. The payload samples come from the shared fixtures.
 */
#include "QRVNShowCore/Actions/ShowAction.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

const std::string waitPayload = R"({"wait": {"duration": {"seconds": 2}}})";

// Splices extraKeys in directly after the notes value, so a non-empty argument must begin with a
// comma, as in R"(, "timing": null)". The payload goes in unquoted and has to be complete JSON
// itself.
std::string actionJSON(const std::string& extraKeys, const std::string& payload = waitPayload) {
    return R"({"id": ")" + fixtureID(1).string() + R"(", "cueID": ")" + fixtureID(2).string() +
           R"(", "title": "Go", "order": {"value": "a0"}, "isEnabled": true, "notes": "")" + extraKeys +
           R"(, "payload": )" + payload + "}";
}

} // namespace

TEST(ShowAction, MissingOptionalKeysTakeTheirDefaultsAndAreWrittenBack) {
    // The first round leaves the four optional keys out and the second gives them as null; both
    // must decode to the same defaults.
    for (const std::string& extra : {std::string(), std::string(R"(, "timing": null, "target": null,
            "concurrencyPolicy": null, "failurePolicy": null)")}) {
        SCOPED_TRACE(extra);
        const ShowAction action = decodeJSON<ShowAction>(actionJSON(extra));
        EXPECT_EQ(action.timing, CueTiming::standard());
        EXPECT_EQ(action.target, ActionTarget::none());
        EXPECT_EQ(action.concurrencyPolicy, ActionConcurrencyPolicy::allowMultipleInstances);
        EXPECT_EQ(action.failurePolicy, ShowFailurePolicy::holdOnRequiredFailure());
        EXPECT_EQ(action.payload, ActionPayload::wait(DurationValue(2)));

        const Json written = encodeValue(action);
        std::vector<std::string> keys;
        for (const auto& item : written.items()) {
            keys.push_back(item.key());
        }
        // Eleven keys come back although the input had seven or held nulls. The defaults are
        // written out between notes and payload, and the comparison is sensitive to order.
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "cueID", "title", "order", "isEnabled", "notes", "timing",
                                                  "target", "concurrencyPolicy", "failurePolicy", "payload"}));
        EXPECT_EQ(written["concurrencyPolicy"], "allowMultipleInstances");
        EXPECT_EQ(written["target"], Json::parse(R"({"none": {}})"));
    }
}

TEST(ShowAction, RequiredKeysMissingOrNullFailAtTheirKey) {
    // These seven plus the four keys with defaults make up the eleven keys an action writes, so a
    // new required field belongs in this list too.
    const std::vector<std::string> required = {"id", "cueID", "title", "order", "isEnabled", "notes", "payload"};
    const Json valid = Json::parse(actionJSON(""));
    for (const std::string& key : required) {
        SCOPED_TRACE(key);
        // Starts again from the valid object for each key, so exactly one key is at fault per
        // round.
        Json missing = valid;
        missing.erase(key);
        // An absent key is reported at the object that lacks it, here the root, while a null is
        // reported at the key itself.
        expectDecodingFailure<ShowAction>(missing.dump(), {keyNotFound, "", ""});
        Json null = valid;
        null[key] = nullptr;
        expectDecodingFailure<ShowAction>(null.dump(), {valueNotFound, "", key});
    }
}

TEST(ShowAction, ConcurrencyPolicyNamesAreExact) {
    for (const ActionConcurrencyPolicy policy : allEnumCases<ActionConcurrencyPolicy>()) {
        const std::string name(rawValue(policy));
        const ShowAction action = decodeJSON<ShowAction>(actionJSON(R"(, "concurrencyPolicy": ")" + name + "\""));
        EXPECT_EQ(action.concurrencyPolicy, policy);
        EXPECT_EQ(encodeValue(action)["concurrencyPolicy"], name);
    }
    // Differs from the valid name "replace" in its first letter alone, which shows that matching
    // is case-sensitive.
    expectDecodingFailure<ShowAction>(actionJSON(R"(, "concurrencyPolicy": "Replace")"),
                                      {dataCorrupted, "", "concurrencyPolicy"});
}

TEST(ActionPayload, OneCaseKeyOnlyAndThePayloadUnderItsOwnKey) {
    // One payload and its outcome. With expected set, the decoded payload must equal it; otherwise
    // decoding must fail at failurePath, and a non-empty sentence must match the error's
    // description.
    struct Row {
        std::string payload;
        std::optional<ActionPayload> expected; // none: must fail
        std::string failurePath;
        std::string sentence;
    };
    // The rows cover no case key, two case keys, an unknown key beside a valid one (ignored), a
    // wait without its duration, a negative duration, a null case, an empty message (accepted) and
    // a video holding nothing but an assetID. That last one fails at payload.video itself, not at
    // a key inside it.
    const std::vector<Row> rows = {
        {"{}", std::nullopt, "payload", oneKeySentence},
        {R"({"wait": {"duration": {"seconds": 1}}, "internalCommand": {"message": "x"}})", std::nullopt, "payload",
         oneKeySentence},
        {R"({"wait": {"duration": {"seconds": 2}}, "comment": 1})", ActionPayload::wait(DurationValue(2)), "", ""},
        {R"({"wait": {"seconds": 2}})", std::nullopt, "payload.wait", ""},
        {R"({"wait": {"duration": {"seconds": -1}}})", std::nullopt, "payload.wait.duration.seconds",
         durationSentence},
        {R"({"wait": null})", std::nullopt, "payload.wait", ""},
        {R"({"internalCommand": {"message": ""}})", ActionPayload::internalCommand(""), "", ""},
        {R"({"video": {"assetID": "00000000-0000-4000-8000-000000000001"}})", std::nullopt, "payload.video", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.payload);
        const std::string json = actionJSON("", row.payload);
        if (row.expected) {
            EXPECT_EQ(decodeJSON<ShowAction>(json).payload, *row.expected);
        } else {
            const auto error = decodingError<ShowAction>(json);
            // Must be an ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(codingPathText(error->codingPath()), row.failurePath) << error->debugDescription();
            if (!row.sentence.empty()) {
                EXPECT_EQ(error->description(), row.sentence);
            }
        }
    }
}

TEST(ActionPayload, EveryCaseRoundTripsUnderItsCaseName) {
    for (const ActionPayload& payload : samplePayloadOfEveryCase()) {
        const Json written = encodeValue(payload);
        // Stops the test unless there is exactly one key, since begin() is read straight
        // afterwards.
        ASSERT_EQ(written.size(), 1u);
        const std::string caseName = written.begin().key();
        SCOPED_TRACE(caseName);
        const Json& inner = written.begin().value();
        // Two cases name their value, duration and message; the remaining cases put theirs under
        // "_0".
        const std::string payloadKey = caseName == "wait" ? "duration" : caseName == "internalCommand" ? "message" : "_0";
        EXPECT_TRUE(inner.contains(payloadKey));
        EXPECT_EQ(inner.size(), 1u);
        EXPECT_EQ(roundTrip(payload), payload);
    }
    // Guards the loop above: a case dropped from the samples would otherwise go unnoticed.
    EXPECT_EQ(samplePayloadOfEveryCase().size(), 13u);
}

TEST(ShowAction, EqualityIsFieldByFieldAndKeyOrderDoesNotMatter) {
    const ShowAction action = decodeJSON<ShowAction>(actionJSON(""));
    ShowAction other = action;
    other.notes = "b";
    EXPECT_NE(action, other);

    // Holds the required keys of actionJSON in reverse order with the same values, so both texts
    // must decode to equal actions.
    const std::string reordered = R"({"payload": )" + waitPayload + R"(, "notes": "", "isEnabled": true,
        "order": {"value": "a0"}, "title": "Go", "cueID": ")" + fixtureID(2).string() + R"(", "id": ")" +
                                  fixtureID(1).string() + R"("})";
    EXPECT_EQ(decodeJSON<ShowAction>(reordered), decodeJSON<ShowAction>(actionJSON("")));
    EXPECT_EQ(roundTrip(action), action);
}
