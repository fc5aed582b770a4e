// An import request coded to JSON and read back, as the changes kept on this computer hold a
// pending import: the keys as kept.json has always written them, and a hand-edited or older file
// read leniently.

#include "QRVNLiveModel/Live/ImportRequest.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using QRVNLiveModel::CueInsertionPoint;
using QRVNLiveModel::ImportRequest;
using QRVNSupport::UUID;

// Each row goes to JSON and back and must compare equal to the request it began as. What is
// easiest to lose is the difference between no insertion point and an empty one: `std::nullopt`
// means none was given, while `CueInsertionPoint{}` means the show's end, so the two must not read
// back alike.
TEST(ImportRequestJSON, EveryPlacementReadsBackAsWritten) {
    const auto section = UUID::random();
    const auto cue = UUID::random();
    const std::vector<std::pair<const char*, ImportRequest>> cases{
        {"library only", {{"Import/0/Poster.png"}, false, std::nullopt, std::nullopt}},
        {"after the selection",
         {{"Import/0/Poster.png", "Import/1/Intro.mp4"}, true, std::nullopt, std::nullopt}},
        {"at a section's end",
         {{"/shows/a b/Poster.png"}, true, CueInsertionPoint{section, std::nullopt}, std::nullopt}},
        {"before a cue", {{"Import/0/Poster.png"}, true, CueInsertionPoint{section, cue}, std::nullopt}},
        {"at the show's end", {{"Import/0/Poster.png"}, true, CueInsertionPoint{}, std::nullopt}},
        {"each after a cue", {{"Import/0/Poster.png"}, true, std::nullopt, cue}},
        {"no files", {{}, false, std::nullopt, std::nullopt}}};
    for (const auto& [name, request] : cases) {
        // The expectations don't stop the loop, so the row's name in the trace is what tells
        // failures apart.
        SCOPED_TRACE(name);
        const auto json = toJSON(request);
        // Checked before the text round trip, so a failure here lies in the two conversions and
        // not in dumping or parsing.
        EXPECT_EQ(QRVNLiveModel::importRequestFromJSON(json), request);
        // Through its text, as kept.json is read at the next start.
        EXPECT_EQ(QRVNLiveModel::importRequestFromJSON(nlohmann::json::parse(json.dump())), request);
    }
}

TEST(ImportRequestJSON, TheKeysAreTheKeptCopysOwn) {
    // Three different ids, so that a value written under another's key fails the comparison.
    const auto section = UUID::random();
    const auto before = UUID::random();
    const auto after = UUID::random();
    const ImportRequest request{{"Import/0/Poster.png"}, true, CueInsertionPoint{section, before}, after};
    const auto expected = nlohmann::json{
        {"files", {"Import/0/Poster.png"}}, {"add_cues", true},          {"at_point", true},
        {"section", section.string()},      {"before", before.string()}, {"after", after.string()}};
    // Whole objects are compared, so an extra key fails as much as a missing or renamed one; the
    // order of keys doesn't count. In the second request `after` is empty too, and its key is left
    // out rather than written as null.
    EXPECT_EQ(toJSON(request), expected);
    // Without a point, neither its section nor its cue is written.
    EXPECT_EQ(toJSON(ImportRequest{{}, true, std::nullopt, std::nullopt}),
              (nlohmann::json{{"files", nlohmann::json::array()}, {"add_cues", true}, {"at_point", false}}));
}

TEST(ImportRequestJSON, WhatIsMissingOrOfAnotherTypeReadsAsAbsent) {
    const auto cue = UUID::random();
    // Each row pairs a text with the request it must read as. One bad value costs only itself: of
    // the four entries in `files`, just the string is kept. A section of 7 is dropped while
    // `at_point` still holds, which leaves an empty point, the show's end. With `at_point` false,
    // a valid section id is ignored.
    const std::vector<std::pair<const char*, std::pair<std::string, ImportRequest>>> cases{
        {"not an object", {"[1, 2]", {}}},
        {"empty", {"{}", {}}},
        {"files of other types",
         {R"({"files": ["Import/0/a.png", 3, null, {"x": 1}]})", {{"Import/0/a.png"}}}},
        {"files not a list", {R"({"files": "Import/0/a.png"})", {}}},
        {"flags as text", {R"({"add_cues": "true", "at_point": 1})", {}}},
        {"a point's ids without the point",
         {R"({"at_point": false, "section": ")" + cue.string() + R"("})", {}}},
        {"an id that isn't one", {R"({"add_cues": true, "after": "not an id"})", {{}, true}}},
        {"a point at the show's end",
         {R"({"at_point": true, "section": 7})", {{}, false, CueInsertionPoint{}}}},
        {"an id in lower case",
         {R"({"after": ")" +
              [&] {
                  auto text = cue.string();
                  for (auto& c : text) {
                      // `std::tolower` is undefined for a negative `char`, hence the cast to
                      // unsigned first.
                      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                  }
                  return text;
              }() +
              R"("})",
          {{}, false, std::nullopt, cue}}}};
    for (const auto& [name, row] : cases) {
        SCOPED_TRACE(name);
        // The texts must all be well-formed JSON: `parse` throws on anything else, before the
        // lenient reading is reached.
        EXPECT_EQ(QRVNLiveModel::importRequestFromJSON(nlohmann::json::parse(row.first)), row.second);
    }
}

} // namespace
