/*
 * Pins how assets and derived assets are written to JSON and what reading them back accepts. The
 * tests start from a managed deck or a linked song, compare the exact text, then alter parsed
 * copies and expect an error of a given kind at a given path. They separate two levels of rule:
 * shape and file name limits are enforced while reading, whereas agreement between an asset and
 * its locator is left to a separate query and does not stop a document from being read.
 */
#include "QRVNShowCore/Media/DerivedAsset.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Media/ShowAsset.hpp"

#include "RecordTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

const UUID assetID = *UUID::parse("D0000000-0000-4000-8000-000000000001");
const UUID derivedID = *UUID::parse("D0000000-0000-4000-8000-000000000002");
// Must stay 64 hexadecimal digits, since the cases below shorten, lengthen and patch it to land
// just outside that rule.
const std::string hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The locator repeats the asset's own content hash, which together with the managed policy makes
// this the consistent example that later tests spoil one field at a time.
ShowAsset managedDeck() {
    return ShowAsset{assetID,
                     hash,
                     AssetMediaKind::presentationOriginal,
                     AssetStoragePolicy::managed,
                     AssetLocator::managed(hash, "Keynote Talk.pdf"),
                     {{"pageCount", "12"}, {"sourceKind", "pdf"}, {"staticDerivative", "pdf/png"}}};
}

ShowAsset linkedSong() {
    return ShowAsset{assetID,
                     hash,
                     AssetMediaKind::audio,
                     AssetStoragePolicy::linked,
                     AssetLocator::linked(ShowURL::fileURL("/home/op/Music/Walk in.wav"), "size:1024"),
                     {}};
}

// Builds the text from plain strings rather than from an AssetLocator, so that unacceptable names
// reach the reader, with the JSON writer doing the escaping.
std::string locatorJSON(const std::string& contentHash, const std::string& filename) {
    Json json;
    json["managed"]["contentHash"] = contentHash;
    json["managed"]["filename"] = filename;
    return writeJSON(json);
}

} // namespace

// The expected text fixes the order of the keys as well as their names, and the slash in "pdf/png"
// is written without an escape.
TEST(ShowAsset, RoundTripsManagedAndLinkedWithEveryKeyRequired) {
    const std::string json = encodeJSON(managedDeck());
    EXPECT_EQ(json,
              R"({"id":"D0000000-0000-4000-8000-000000000001","contentHash":")" + hash +
                  R"(","mediaKind":"presentationOriginal","storagePolicy":"managed","locator":{"managed":)"
                  R"({"contentHash":")" +
                  hash +
                  R"(","filename":"Keynote Talk.pdf"}},"metadata":{"pageCount":"12","sourceKind":"pdf",)"
                  R"("staticDerivative":"pdf/png"}})");
    EXPECT_EQ(roundTrip(managedDeck()), managedDeck());
    EXPECT_EQ(roundTrip(linkedSong()), linkedSong());
    // The space in the path becomes %20 in the file URL.
    EXPECT_EQ(encodeJSON(linkedSong().locator),
              R"({"linked":{"fileURL":"file:///home/op/Music/Walk%20in.wav","fingerprint":"size:1024"}})");
    expectRequiredKeys<ShowAsset>(json,
                                  {"id", "contentHash", "mediaKind", "storagePolicy", "locator", "metadata"});
    // Metadata is a required key even when there is nothing in it, so an empty map has to be
    // written out and read back as empty.
    EXPECT_TRUE(decodeJSON<ShowAsset>(encodeJSON(linkedSong())).metadata.empty());
    Json kind = parseJSON(json);
    kind["mediaKind"] = "Video";
    expectDecodingFailure<ShowAsset>(writeJSON(kind), {dataCorrupted, "", "mediaKind"});
}

// An unknown key beside the case is ignored, but no case at all and two cases at once are both
// refused, as the reader could not tell which locator is meant.
TEST(ShowAsset, LocatorTakesExactlyOneCaseKey) {
    const auto extra = decodeJSON<AssetLocator>(R"({"managed":{"contentHash":")" + hash +
                                                R"(","filename":"a.wav"},"comment":"x"})");
    EXPECT_EQ(extra, AssetLocator::managed(hash, "a.wav"));
    expectDecodingFailure<AssetLocator>("{}", {typeMismatch, oneKeySentence, ""});
    expectDecodingFailure<AssetLocator>(
        R"({"managed":{"contentHash":")" + hash +
            R"(","filename":"a"},"linked":{"fileURL":"file:///a","fingerprint":""}})",
        {typeMismatch, oneKeySentence, ""});
    expectDecodingFailure<AssetLocator>(R"({"linked":{"fileURL":"file:///a"}})", {keyNotFound, "", "linked"});
}

// A managed file's hash and name are refused while reading unless the hash is exactly 64
// hexadecimal digits, in either letter case, and the name is a single path component. Dots are
// refused only when they make up the whole name, as "." or "..", so "..hidden" and "Song ..wav"
// pass.
TEST(ShowAsset, ManagedFilesMustStayInsideThePackage) {
    struct Case {
        std::string contentHash;
        std::string filename;
        const char* sentence; // null: accepted
        const char* path;
    };
    const char* hashSentence = "A managed asset's content hash must be 64 hexadecimal digits.";
    const char* nameSentence = "A managed asset's file name must be a single path component.";
    std::string upper = hash;
    for (char& c : upper) {
        // std::toupper is defined only for values of unsigned char and EOF, hence the cast before
        // the call.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Two hashes keep the length of 64 and break only the digit rule: 62 digits with "..", and 61
    // with "/..". The name with a NUL is built with its length of 9, since otherwise the string
    // would end after "song".
    const Case cases[] = {
        {hash, "song.wav", nullptr, ""},
        {upper, "Song ..wav", nullptr, ""},
        {hash, "..hidden", nullptr, ""},
        {hash.substr(1), "song.wav", hashSentence, "managed.contentHash"},
        {hash + "0", "song.wav", hashSentence, "managed.contentHash"},
        {hash.substr(2) + "..", "song.wav", hashSentence, "managed.contentHash"},
        {hash.substr(3) + "/..", "song.wav", hashSentence, "managed.contentHash"},
        {"", "song.wav", hashSentence, "managed.contentHash"},
        {hash, "", nameSentence, "managed.filename"},
        {hash, ".", nameSentence, "managed.filename"},
        {hash, "..", nameSentence, "managed.filename"},
        {hash, "../../../.ssh/id_rsa", nameSentence, "managed.filename"},
        {hash, "Audio/song.wav", nameSentence, "managed.filename"},
        {hash, "/etc/passwd", nameSentence, "managed.filename"},
        {hash, std::string("song\0.wav", 9), nameSentence, "managed.filename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentHash + " " + c.filename);
        const std::string json = locatorJSON(c.contentHash, c.filename);
        if (c.sentence == nullptr) {
            // An accepted name and hash come back as given; the upper case hash is not turned into
            // lower case.
            EXPECT_EQ(decodeJSON<AssetLocator>(json), AssetLocator::managed(c.contentHash, c.filename));
        } else {
            expectDecodingFailure<AssetLocator>(json, {dataCorrupted, c.sentence, c.path});
        }
    }
    // Inside a whole asset the error names the locator's place.
    Json asset = parseJSON(encodeJSON(managedDeck()));
    asset["locator"]["managed"]["filename"] = "../show.json";
    expectDecodingFailure<ShowAsset>(writeJSON(asset),
                                     {dataCorrupted, nameSentence, "locator.managed.filename"});
    // A linked file lives outside the package by design and keeps any URL.
    EXPECT_NO_THROW(
        decodeJSON<AssetLocator>(R"({"linked":{"fileURL":"file:///a/../b.wav","fingerprint":""}})"));
}

// These assets contradict themselves and still survive a round trip, so a reader must ask
// hasConsistentManagedLocator instead of relying on decoding to refuse them.
TEST(ShowAsset, StoredDocumentRulesAreNotReadTimeChecks) {
    ShowAsset linkedPolicy = managedDeck();
    linkedPolicy.storagePolicy = AssetStoragePolicy::linked;
    ShowAsset otherHash = managedDeck();
    // The hash begins with 9, so this makes the asset disagree with its locator while the length
    // stays right.
    otherHash.contentHash[0] = 'e';
    ShowAsset caseOnly = managedDeck();
    caseOnly.contentHash = "9F" + hash.substr(2); // differs from the locator only in letter case
    // For a managed locator the query wants the managed policy and the same hash, letter case
    // included.
    for (const ShowAsset& asset : {linkedPolicy, otherHash, caseOnly}) {
        EXPECT_EQ(roundTrip(asset), asset);
        EXPECT_FALSE(asset.hasConsistentManagedLocator());
    }
    ShowAsset managedPolicyLinkedFile = linkedSong();
    managedPolicyLinkedFile.storagePolicy = AssetStoragePolicy::managed;
    // The query has no objection to a linked locator, even under a managed policy.
    EXPECT_TRUE(managedPolicyLinkedFile.hasConsistentManagedLocator());
    EXPECT_TRUE(managedDeck().hasConsistentManagedLocator());
}

// The order of the metadata keys in the text plays no part in equality. The empty contentHash is
// accepted here because the 64 digit rule applies to the hash inside a managed locator, not to the
// asset's own.
TEST(ShowAsset, MetadataComparesAsAMap) {
    const auto forward = decodeJSON<ShowAsset>(
        R"({"id":"D0000000-0000-4000-8000-000000000001","contentHash":"","mediaKind":"other","storagePolicy":"linked",)"
        R"("locator":{"linked":{"fileURL":"file:///a","fingerprint":""}},"metadata":{"a":"1","b":"2"}})");
    const auto backward = decodeJSON<ShowAsset>(
        R"({"id":"D0000000-0000-4000-8000-000000000001","contentHash":"","mediaKind":"other","storagePolicy":"linked",)"
        R"("locator":{"linked":{"fileURL":"file:///a","fingerprint":""}},"metadata":{"b":"2","a":"1"}})");
    EXPECT_EQ(forward, backward);
    // Metadata values must be strings; the number 1 is refused at its own key and not converted.
    expectDecodingFailure<ShowAsset>(
        R"({"id":"D0000000-0000-4000-8000-000000000001","contentHash":"","mediaKind":"other","storagePolicy":"linked",)"
        R"("locator":{"linked":{"fileURL":"file:///a","fingerprint":""}},"metadata":{"a":1}})",
        {typeMismatch, "", "metadata.a"});
}

// A derived asset's file name follows the same single component rule as a managed file, with its
// own sentence in the error and the path "filename" at the top level.
TEST(DerivedAsset, RoundTripRequiredKeysAndConfinedFileName) {
    const DerivedAsset page{
        derivedID, assetID, DerivedAssetKind::presentationPage, hash, "qrvn-pdf-raster-v1", hash + ".png"};
    const std::string json = encodeJSON(page);
    EXPECT_EQ(
        json,
        R"({"id":"D0000000-0000-4000-8000-000000000002","sourceAssetID":"D0000000-0000-4000-8000-000000000001",)"
        R"("kind":"presentationPage","contentHash":")" +
            hash + R"(","generatorVersion":"qrvn-pdf-raster-v1","filename":")" + hash + R"(.png"})");
    EXPECT_EQ(roundTrip(page), page);
    expectRequiredKeys<DerivedAsset>(
        json, {"id", "sourceAssetID", "kind", "contentHash", "generatorVersion", "filename"});
    // Covers a step upwards, a subfolder, the parent directory alone and an empty name, each put
    // into an otherwise valid record so that only the name can cause the failure.
    for (const char* name : {"../page.png", "Slides/page.png", "..", ""}) {
        SCOPED_TRACE(name);
        Json bad = parseJSON(json);
        bad["filename"] = name;
        expectDecodingFailure<DerivedAsset>(
            writeJSON(bad),
            {dataCorrupted, "A derived asset's file name must be a single path component.", "filename"});
    }
    // A kind added to the enumeration has to be counted here too.
    EXPECT_EQ(allEnumCases<DerivedAssetKind>().size(), 2u);
    // Raw names are matched with their letter case; the written form is "presentationPage".
    EXPECT_FALSE(enumFromRawValue<DerivedAssetKind>("PresentationPage"));
}
