/*
 * Checks how a show document is written to JSON and read back, and which documents the reader
 * refuses. Many tests start from the JSON of the rich fixture document, relabel or damage one part
 * of it, and compare either the document read or the kind, sentence and coding path of the error.
 * The model revision steers the reading: it decides which keys are looked at, whether the
 * references between records are checked, and whether the document is opened at all. The last
 * tests leave JSON aside and check equality and the storage that copies share.
 */
#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Document/ShowValidation.hpp"
#include "QRVNSupport/JSONNesting.hpp"

#include "CodingTestSupport.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// The order counts: the tests compare this list with the written keys as a sequence, so a field
// added to the document or moved within it has to change here in the same place.
const std::vector<std::string> documentKeys = {
    "id", "title", "schemaVersion", "modelRevision", "createdAt", "modifiedAt", "notes", "acts", "destinations",
    "connections", "assets", "derivedAssets", "presentations", "presentationThemes", "providerReferences",
    "providerFallbackLinks", "controlProfiles", "activeControlProfileID", "settings", "timers", "timerStyles",
    "operatorMessages", "audioBuses", "audioDuckingRules", "transitions", "defaultTransitionID", "looks"};

// Gives the keys in the order the object iterates them. The comparison with documentKeys therefore
// checks order as well as presence, which needs a Json type that keeps insertion order, since that
// list isn't alphabetical.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// The rich document's JSON labelled with a model revision (none: the key left out).
Json documentJSON(std::optional<std::int64_t> revision) {
    // The whole document is encoded first and only the label is changed after that. Under an old
    // revision the JSON still holds all the later keys, so a test can tell keys that were ignored
    // from keys that weren't there.
    Json json = encodeValue(richDocument());
    if (revision) {
        json["modelRevision"] = *revision;
    } else {
        json.erase("modelRevision");
    }
    return json;
}

// Unwraps the validation error that a decoding error carries. The stored error has to be thrown
// again for its type to be found by a catch clause. An underlying error of another type isn't
// caught here and goes on to the caller, which fails the test.
ShowValidationError underlyingValidationError(const DecodingError& error) {
    try {
        rethrowUnderlying(error);
    } catch (const ShowValidationError& validation) {
        return validation;
    }
    throw std::logic_error("no validation error beneath");
}

} // namespace

TEST(ShowDocument, WritesItsKeysInFieldOrderAndLeavesOutAbsentIDs) {
    const ShowDocument document = richDocument();
    const Json written = encodeValue(document);
    EXPECT_EQ(keysOf(written), documentKeys);
    EXPECT_EQ(written["activeControlProfileID"], Rich::profile.string());
    EXPECT_EQ(written["defaultTransitionID"], Rich::transitionDissolve.string());
    EXPECT_EQ(written["activeControlProfileID"].get<std::string>().find_first_of("abcdef"), std::string::npos);

    ShowDocument bare = document;
    bare.activeControlProfileID = std::nullopt;
    bare.defaultTransitionID = std::nullopt;
    // An empty list is treated differently from an absent id: only the two id keys are struck from
    // the expected keys, so "looks" must still be written, as [].
    bare.looks.clear();
    std::vector<std::string> expected = documentKeys;
    std::erase(expected, "activeControlProfileID");
    std::erase(expected, "defaultTransitionID");
    const Json bareJSON = encodeValue(bare);
    EXPECT_EQ(keysOf(bareJSON), expected);
    EXPECT_EQ(bareJSON["looks"], Json::array());
}

TEST(ShowDocument, KeysReadByModelRevision) {
    // A row sets either check or failure. The loop calls check only when failure is empty, and a
    // row with neither would call an empty std::function, which throws.
    struct Row {
        std::string name;
        std::optional<std::int64_t> revision;
        std::function<void(Json&)> change;
        // Checks on the document read; none when the read must fail.
        std::function<void(const ShowDocument&)> check;
        std::optional<ExpectedFailure> failure;
    };
    // Each of these values has the wrong type for its key, so a reader that so much as looked at
    // one of them would throw. A successful read shows that the keys were skipped, not read
    // leniently.
    const auto malformedLaterKeys = [](Json& json) {
        json["settings"] = "not settings";
        json["timers"] = Json::array({Json::object()});
        json["audioBuses"] = 3;
        json["looks"] = nullptr;
    };
    // The other later keys still hold the rich document's records, so the empty lists here can't
    // come from empty input.
    const auto readsDefaultsForLaterKeys = [](const ShowDocument& document) {
        EXPECT_EQ(document.settings, ShowSettings::standard());
        EXPECT_TRUE(document.timers.empty());
        EXPECT_TRUE(document.timerStyles.empty());
        EXPECT_TRUE(document.operatorMessages.empty());
        EXPECT_TRUE(document.audioBuses.empty());
        EXPECT_TRUE(document.audioDuckingRules.empty());
        EXPECT_TRUE(document.transitions.empty());
        EXPECT_TRUE(document.looks.empty());
        EXPECT_EQ(document.defaultTransitionID, std::nullopt);
    };
    // The rows walk up the thresholds. Below 6 the settings, timers and all later keys are
    // ignored; 6 reads settings and timers; 7 also reads buses, transitions and looks; 8 also
    // checks the references between records; 9 is refused. A missing or null revision counts as 1.
    const std::vector<Row> rows = {
        {"absent: revision 1 ignores the later keys", std::nullopt, malformedLaterKeys,
         [&](const ShowDocument& d) {
             EXPECT_EQ(d.modelRevision, 1);
             readsDefaultsForLaterKeys(d);
         },
         std::nullopt},
        {"null revision reads as 1", 5, [](Json& json) { json["modelRevision"] = nullptr; },
         [](const ShowDocument& d) { EXPECT_EQ(d.modelRevision, 1); }, std::nullopt},
        {"5 ignores a missing settings key", 5, [](Json& json) { json.erase("settings"); },
         [&](const ShowDocument& d) {
             EXPECT_EQ(d.modelRevision, 5);
             readsDefaultsForLaterKeys(d);
         },
         std::nullopt},
        {"5 ignores malformed timers", 5, malformedLaterKeys, readsDefaultsForLaterKeys, std::nullopt},
        {"6 needs settings", 6, [](Json& json) { json.erase("settings"); }, nullptr,
         ExpectedFailure{keyNotFound, "", ""}},
        {"6 refuses null settings", 6, [](Json& json) { json["settings"] = nullptr; }, nullptr,
         ExpectedFailure{valueNotFound, "", "settings"}},
        {"6 reads timers and ignores buses and looks", 6,
         [](Json& json) {
             // One later key is missing and another has the wrong type, and at revision 6 neither
             // may matter. The same missing "looks" is an error one revision later.
             json.erase("audioBuses");
             json["looks"] = "ignored";
         },
         [](const ShowDocument& d) {
             EXPECT_EQ(d.timers.size(), 3u);
             EXPECT_TRUE(d.audioBuses.empty());
             EXPECT_TRUE(d.looks.empty());
             EXPECT_TRUE(d.transitions.empty());
             EXPECT_EQ(d.defaultTransitionID, std::nullopt);
         },
         std::nullopt},
        {"7 needs looks", 7, [](Json& json) { json.erase("looks"); }, nullptr, ExpectedFailure{keyNotFound, "", ""}},
        {"7 reads a duplicate cue id without validation", 7,
         [](Json& json) {
             // The scene has three cues, so copying the first gives the four expected below. The
             // two cues share an id, which revision 7 accepts because it checks no references.
             Json& cues = json["acts"][0]["scenes"][0]["cues"];
             cues.push_back(cues[0]);
         },
         [](const ShowDocument& d) { EXPECT_EQ(d.acts[0].scenes[0].cues.size(), 4u); }, std::nullopt},
        {"7 reads a null default transition as none", 7, [](Json& json) { json["defaultTransitionID"] = nullptr; },
         [](const ShowDocument& d) {
             EXPECT_EQ(d.defaultTransitionID, std::nullopt);
             EXPECT_EQ(d.looks.size(), 1u);
         },
         std::nullopt},
        {"8 validates the graph", 8,
         [](Json& json) {
             // The same change as in the revision 7 row. Here it is refused, and the error has an
             // empty path because the fault belongs to the document as a whole and not to one key.
             Json& cues = json["acts"][0]["scenes"][0]["cues"];
             cues.push_back(cues[0]);
         },
         nullptr, ExpectedFailure{dataCorrupted, invalidRevision8GraphSentence, ""}},
        {"8 reads a valid document", 8, [](Json&) {},
         [](const ShowDocument& d) { EXPECT_EQ(d, richDocument()); }, std::nullopt},
        {"9 is refused", 9, [](Json&) {}, nullptr,
         ExpectedFailure{dataCorrupted, newerModelRevisionSentence(9), "modelRevision"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Json json = documentJSON(row.revision);
        row.change(json);
        // Expected failures are read from text, while good documents are decoded straight from the
        // Json value.
        if (row.failure) {
            expectDecodingFailure<ShowDocument>(json.dump(), *row.failure);
        } else {
            const ShowDocument document = decodeValue<ShowDocument>(json);
            row.check(document);
            // Nothing is upgraded: the revision read is the revision written.
            EXPECT_EQ(encodeValue(document)["modelRevision"], document.modelRevision);
        }
    }
}

// The outer error only says that the graph is invalid. The validation error beneath it names the
// rule and the record, here the first cue's id, now used twice. Callers that want to report the
// exact fault depend on that inner error being kept.
TEST(ShowDocument, ARevisionEightFailureCarriesTheFirstBrokenRule) {
    Json json = documentJSON(8);
    Json& cues = json["acts"][0]["scenes"][0]["cues"];
    cues.push_back(cues[0]);
    const auto error = decodingError<ShowDocument>(json.dump());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(underlyingValidationError(*error), ShowValidationError::duplicateIdentity("cue", Rich::cueMedia));
}

TEST(ShowDocument, NewerModelRevisionIsRefusedNotReadAndWrittenBackWithoutItsKeys) {
    // A newer program's document is refused with a sentence, not read without checks and written
    // back without the keys this program doesn't know.
    for (const std::int64_t revision : {9, 42}) {
        Json json = documentJSON(revision);
        json["someNewerKey"] = Json::object({{"keep", true}});
        expectDecodingFailure<ShowDocument>(
            json.dump(), {dataCorrupted, newerModelRevisionSentence(revision), "modelRevision"});
    }
    // The loop takes its expected sentence from the same function that the test is about, so only
    // this literal fixes the wording.
    EXPECT_EQ(newerModelRevisionSentence(9),
              "This show was saved by a newer version of Quorvane (model revision 9) and cannot be opened here.");
}

TEST(ShowDocument, OtherSchemaVersionIsRefusedNotReadAsIfItWereOurs) {
    // A document of another schema is refused, never kept as if it were ours.
    for (const std::int64_t schema : {0, 2, -1}) {
        // The model revision stays at a readable 8, so the schema version alone causes the
        // refusal. Unlike model revisions, where lower numbers are still read, 0 and -1 are
        // refused just as 2 is.
        Json json = documentJSON(8);
        json["schemaVersion"] = schema;
        expectDecodingFailure<ShowDocument>(json.dump(),
                                            {dataCorrupted, unsupportedSchemaSentence(schema), "schemaVersion"});
    }
    EXPECT_EQ(unsupportedSchemaSentence(2),
              "This show uses document schema version 2, which this version of Quorvane cannot read.");
}

TEST(ShowDocument, ARevisionJustBelowTheIntegerRangeIsRefusedNotReadAsTheOldest) {
    // -9223372036854775809 is refused, never rounded to the lowest integer and read as a very old
    // revision that skips every key it doesn't know.
    const std::string json = documentJSON(8).dump();
    // The number is put in as text because a 64-bit integer can't hold it: the lowest one is
    // -9223372036854775808, one above it. The search relies on dump() writing no space after the
    // colon. If the key weren't found, replace would throw std::out_of_range, so the test can't
    // pass on unchanged JSON.
    const std::string key = R"("modelRevision":8)";
    std::string hostile = json;
    hostile.replace(hostile.find(key), key.size(), R"("modelRevision":-9223372036854775809)");
    expectDecodingFailure<ShowDocument>(hostile, {dataCorrupted, "", "modelRevision"});
}

TEST(ShowDocument, DeeplyNestedUnknownKeyMakesTheDocumentUnreadable) {
    // An unknown key holding lists nested past the limit makes the document unreadable: it is never
    // built in full nor the show opened.
    const auto lists = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string json = documentJSON(8).dump();
    // Puts the unknown key first in the document: substr(1) drops the opening brace, and a new one
    // is written before "extra". With depth 2 the text begins {"extra":[[]], and goes on with the
    // document's own keys.
    const auto withUnknownKey = [&](std::size_t depth) {
        return "{\"extra\":" + lists(depth) + "," + json.substr(1);
    };
    // The document's own object is the first level.
    EXPECT_EQ(decodeJSON<ShowDocument>(withUnknownKey(QRVNSupport::JSONNesting::maximumDepth - 1)), richDocument());
    // The first depth is one level too many once the document's own object is counted. The second
    // is millions of levels deep and must end in the same error, which a reader that recursed once
    // per level before checking the limit would hardly reach without running out of stack.
    for (const std::size_t depth : {QRVNSupport::JSONNesting::maximumDepth, std::size_t{4'000'000}}) {
        expectDecodingFailure<ShowDocument>(withUnknownKey(depth),
                                            {dataCorrupted, "The given data was not valid JSON.", ""});
    }
}

TEST(ShowDocument, NullCollectionsAndRequiredKeys) {
    // Shows both ways a collection may be lacking, null and left out, and both must read as an
    // empty list. This leniency doesn't extend to "acts", which is among the required keys below.
    Json json = documentJSON(8);
    json["destinations"] = nullptr;
    json["connections"] = nullptr;
    json.erase("presentations");
    json.erase("presentationThemes");
    json["activeControlProfileID"] = nullptr;
    // The timers and looks named the removed destinations and presentation: read as revision 7.
    json["modelRevision"] = 7;
    const ShowDocument document = decodeValue<ShowDocument>(json);
    EXPECT_TRUE(document.destinations.empty());
    EXPECT_TRUE(document.connections.empty());
    EXPECT_TRUE(document.presentations.empty());
    EXPECT_EQ(document.activeControlProfileID, std::nullopt);

    // The two faults are reported at different places. A missing key is an error of the object
    // that lacks it, so the path is empty; a null is an error of the value, so the path names the
    // key.
    for (const std::string key : {"id", "title", "schemaVersion", "createdAt", "modifiedAt", "notes", "acts"}) {
        SCOPED_TRACE(key);
        Json missing = documentJSON(8);
        missing.erase(key);
        expectDecodingFailure<ShowDocument>(missing.dump(), {keyNotFound, "", ""});
        Json null = documentJSON(8);
        null[key] = nullptr;
        expectDecodingFailure<ShowDocument>(null.dump(), {valueNotFound, "", key});
    }
}

// Compares the text of a second encoding as well as the values, which catches differences that
// equality doesn't see, such as key order or the form of a number. The seed is traced so that a
// failing document can be made again. The rich document at the end adds revision 8, where reading
// also validates.
TEST(ShowDocument, RandomDocumentsRoundTrip) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const ShowDocument document = randomDocument(seed);
        const std::string text = encodeJSON(document);
        const ShowDocument read = decodeJSON<ShowDocument>(text);
        EXPECT_EQ(read, document);
        EXPECT_EQ(encodeJSON(read), text);
    }
    EXPECT_EQ(roundTrip(richDocument()), richDocument());
}

// Both documents get the same extra act, one at the end and the other at the front. They hold
// equal acts and differ in nothing but order.
TEST(ShowDocument, StoredOrderCountsInEquality) {
    ShowDocument document = richDocument();
    ShowDocument swapped = document;
    ShowAct second = document.acts[0];
    second.id = fixtureID(11);
    document.acts.push_back(second);
    swapped.acts.insert(0, second);
    EXPECT_NE(document, swapped);
}

TEST(ShowDocument, CopiesShareWhatTheyDoNotChange) {
    // 200 cues in 10 scenes of 2 acts make 20 cues a scene and 5 scenes an act, so the indices
    // edited below exist and have neighbours to compare with.
    const ShowDocument original = generatedDocument(200, 4);
    ShowDocument edited = original;
    EXPECT_TRUE(edited.acts.sharesStorageWith(original.acts));
    EXPECT_EQ(edited, original);

    // Change one cue: only its act, scene and cue are copied.
    edited.acts.edit(1).scenes.edit(2).cues.edit(5).title = "Changed";
    EXPECT_NE(edited, original);
    // The original must keep its title, since edit() may only change storage that the edited copy
    // owns. The number follows from the position: act 1, scene 2 is the eighth scene, with 7 * 20
    // = 140 cues before it, and index 5 is the sixth cue in it, which gives 146.
    EXPECT_EQ(original.acts[1].scenes[2].cues[5].title, "Cue 146");
    EXPECT_TRUE(edited.acts.sharesElementStorage(0, original.acts, 0));
    // Act 1 lies on the path to the changed cue and had to be copied, but the copy still points to
    // the old storage for everything beside that path. The next lines check this one level at a
    // time: the neighbouring scene and the neighbouring cue stay shared, the changed cue doesn't.
    EXPECT_FALSE(edited.acts.sharesElementStorage(1, original.acts, 1));
    EXPECT_TRUE(edited.acts[1].scenes.sharesElementStorage(1, original.acts[1].scenes, 1));
    EXPECT_TRUE(edited.acts[1].scenes[2].cues.sharesElementStorage(4, original.acts[1].scenes[2].cues, 4));
    EXPECT_FALSE(edited.acts[1].scenes[2].cues.sharesElementStorage(5, original.acts[1].scenes[2].cues, 5));
    EXPECT_TRUE(edited.assets.sharesStorageWith(original.assets));

    // Changing it back makes the two equal again, by value.
    edited.acts.edit(1).scenes.edit(2).cues.edit(5).title = "Cue 146";
    EXPECT_EQ(edited, original);
}
