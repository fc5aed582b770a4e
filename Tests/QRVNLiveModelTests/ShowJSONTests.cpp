/*
 * Checks how values pass between JSON text, JSON trees and C++ types, using small types made for
 * the purpose instead of real show data. Colour is an enumeration stored by name, Shape one with
 * payloads, Sample an object with required and optional keys, and Holder a list that adds an index
 * to error paths. Many tests take the same valid sample object, change one key, read it, and
 * compare the value or the error's kind and path. Others write a Sample and look at the resulting
 * tree or text.
 */
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNSupport/JSONNesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

enum class Colour { red, green };

// A payload enumeration in the shape the show uses: one unlabelled case, one labelled, one empty.
struct Shape {
    // The order matters: JSONCoding<Shape>::read casts an index into its list of names straight to
    // this type.
    enum class Case { dot, box, none };
    Case kind = Case::none;
    double radius = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    // Compares the fields of every case, even those the current kind does not use. Round trips
    // still compare equal because reading leaves the unused ones at zero.
    friend bool operator==(const Shape&, const Shape&) = default;
};

} // namespace

// Specialised outside the unnamed namespace, because a specialisation must sit in a namespace that
// encloses its template. The names stand in enumerator order, so green, with value 1, is written
// as the second one.
template <> struct QRVNLiveModel::RawEnum<Colour> {
    static constexpr std::string_view typeName = "Colour";
    static constexpr std::array<std::string_view, 2> rawValues{"red", "green"};
};

template <> struct QRVNLiveModel::JSONCoding<Shape> {
    static Shape read(const ShowJSONReader& in) {
        // readCase gives the position of the key found in this list and a reader for the object
        // under it. For {"box": {"width": 4, "height": 2}} the index is 1, and the second reader
        // sees width and height. The name box is used for the dot payload too.
        const auto [index, box] = in.readCase("Shape", {"dot", "box", "none"});
        Shape shape;
        shape.kind = static_cast<Shape::Case>(index);
        if (shape.kind == Shape::Case::dot)
            shape.radius = box.template required<double>("_0");
        if (shape.kind == Shape::Case::box) {
            shape.width = box.template required<std::int64_t>("width");
            shape.height = box.template required<std::int64_t>("height");
        }
        return shape;
    }
    static void write(ShowJSONWriter& out, const Shape& shape) {
        switch (shape.kind) {
        case Shape::Case::dot:
            // The single unlabelled value lands under the key _0, giving {"dot": {"_0": 2.5}} for
            // a radius of 2.5.
            out.putCase("dot", shape.radius);
            break;
        case Shape::Case::box: {
            // The returned writer fills the object under "box", so the labelled values go through
            // it and not through out.
            ShowJSONWriter box = out.openCase("box");
            box.put("width", shape.width);
            box.put("height", shape.height);
            break;
        }
        case Shape::Case::none:
            // Opening the case without putting anything in it leaves an empty object, {"none":
            // {}}, which is the form read expects.
            out.openCase("none");
            break;
        }
    }
};

namespace {

// Covers the field forms in one object: integer, real, identifier, both kinds of enumeration,
// optional text, optional list and a map. Reading and writing must name the same keys, or the
// round-trip tests fail.
struct Sample {
    std::int64_t count = 0;
    double level = 0;
    UUID id;
    Colour colour = Colour::red;
    Shape shape;
    std::optional<std::string> note;
    std::optional<std::vector<std::string>> tags;
    std::map<std::string, std::int64_t, std::less<>> lines;

    static Sample readJSON(const ShowJSONReader& in) {
        Sample s;
        s.count = in.required<std::int64_t>("count");
        s.level = in.required<double>("level");
        s.id = in.required<UUID>("id");
        s.colour = in.required<Colour>("colour");
        s.shape = in.required<Shape>("shape");
        s.note = in.optional<std::string>("note");
        s.tags = in.optional<std::vector<std::string>>("tags");
        s.lines = in.required<std::map<std::string, std::int64_t, std::less<>>>("lines");
        return s;
    }
    void writeJSON(ShowJSONWriter& out) const {
        out.put("count", count);
        out.put("level", level);
        out.put("id", id);
        out.put("colour", colour);
        out.put("shape", shape);
        // An absent optional leaves its key out altogether, whereas put writes its key in any
        // case.
        out.putOptional("note", note);
        out.putOptional("tags", tags);
        out.put("lines", lines);
    }
    friend bool operator==(const Sample&, const Sample&) = default;
};

struct Holder {
    std::vector<Sample> samples;
    static Holder readJSON(const ShowJSONReader& in) { return {in.required<std::vector<Sample>>("samples")}; }
    void writeJSON(ShowJSONWriter& out) const { out.put("samples", samples); }
};

// Holds every required key and leaves out note and tags, so the plain sample also covers missing
// optionals. The lower-case id and the unknown key "extra" are deliberate: tests rely on the first
// being written in upper case and on the second being dropped.
const char* const sampleText = R"({
  "count": 3, "level": 0.5, "id": "0f8e3c1a-9b2d-4c5e-8f70-a1b2c3d4e5f6", "colour": "green",
  "shape": {"box": {"width": 4, "height": 2}}, "lines": {"a": 1}, "extra": [1, 2, 3]
})";

JSON sampleJSON() {
    return ShowJSON::parse(sampleText);
}

// Reads `json` as a Sample and returns the failure, or fails the test when reading succeeds.
ShowJSONError readFailure(const JSON& json) {
    try {
        ShowJSON::fromJSON<Sample>(json);
    } catch (const ShowJSONError& error) {
        return error;
    }
    ADD_FAILURE() << "reading succeeded: " << json.dump();
    // ADD_FAILURE does not end the test, so the caller still needs an error to inspect. This one
    // has an empty path, so a caller's check for a key such as "count" fails as well.
    return ShowJSONError(ShowJSONError::Kind::dataCorrupted, {}, "");
}

} // namespace

TEST(ShowJSON, IntegerForms) {
    struct Row {
        const char* text;
        bool reads;
        std::int64_t value;
    };
    // What counts is the value, not the notation: 3.0 and 1e3 are whole and read as integers,
    // while 3.5 is not. The limits are 2^63 - 1 and -2^63; one more than the highest is refused,
    // and so are text and booleans.
    const Row rows[] = {
        {"3", true, 3},
        {"-3", true, -3},
        {"3.0", true, 3},
        {"1e3", true, 1000},
        {"3.5", false, 0},
        {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", false, 0}, // 2^63
        {"9223372036854775808.0", false, 0},
        {"18446744073709551616", false, 0},
        {"\"3\"", false, 0},
        {"true", false, 0},
    };
    for (const Row& row : rows) {
        JSON json = sampleJSON();
        // Parsing the row's text, instead of assigning a C++ number, keeps the notation under
        // test.
        json["count"] = ShowJSON::parse(row.text);
        if (row.reads) {
            EXPECT_EQ(ShowJSON::fromJSON<Sample>(json).count, row.value) << row.text;
        } else {
            const ShowJSONError error = readFailure(json);
            EXPECT_EQ(error.pathText(), "count") << row.text;
        }
    }
}

// -9223372036854775809 is refused as 2^63 is, never rounded to the lowest 64-bit integer and read.
TEST(ShowJSON, IntegersJustBeyond64BitsAreRefusedOnBothSides) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    struct Row {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // Doubles near 2^63 are too far apart to settle these rows. As a double,
    // -9223372036854775809.0 rounds to -2^63, which would fit, so a reader that went through
    // double would accept it with the wrong value.
    const Row rows[] = {
        {"-9223372036854775808", lowest},
        {"-9223372036854775809", std::nullopt},
        {"9223372036854775807", highest},
        {"9223372036854775808", std::nullopt},
        // Written with a fraction or an exponent, judged by the digits and not by a rounded double.
        {"-9223372036854775808.0", lowest},
        {"-9.223372036854775808e18", lowest},
        {"-9223372036854775809.0", std::nullopt},
        {"-9223372036854775808.5", std::nullopt},
        {"-9223372036854776832", std::nullopt}, // the next double below -2^63
        {"9223372036854775807.0", highest},
        {"9007199254740993.0", 9007199254740993}, // a double would make it 2^53
        {"3.0", 3},
        {"1e3", 1000},
        {"-0.0", 0},
    };
    for (const Row& row : rows) {
        JSON json = sampleJSON();
        json["count"] = ShowJSON::parse(row.text);
        if (row.value) {
            EXPECT_EQ(ShowJSON::fromJSON<Sample>(json).count, *row.value) << row.text;
        } else {
            const ShowJSONError error = readFailure(json);
            // The kind is dataCorrupted and not typeMismatch: the value is a number, but not one
            // that the integer can hold.
            EXPECT_EQ(error.kind(), ShowJSONError::Kind::dataCorrupted) << row.text;
            EXPECT_EQ(error.pathText(), "count") << row.text;
        }
    }
}

// Reals keep what the text says: a whole number written plainly or with a fraction is the same
// double, and negative zero keeps its sign.
TEST(ShowJSON, RealsReadTheSameWhateverTheFormOfAWholeNumber) {
    for (const char* text : {"2", "2.0", "2e0", "200e-2"}) {
        JSON json = sampleJSON();
        json["level"] = ShowJSON::parse(text);
        EXPECT_EQ(ShowJSON::fromJSON<Sample>(json).level, 2.0) << text;
    }
    JSON json = sampleJSON();
    json["level"] = ShowJSON::parse("-0.0");
    // The sign bit is tested because -0.0 == 0.0 is true, so EXPECT_EQ would not notice a lost
    // sign.
    EXPECT_TRUE(std::signbit(ShowJSON::fromJSON<Sample>(json).level));
    json["level"] = ShowJSON::parse("1e300");
    EXPECT_EQ(ShowJSON::fromJSON<Sample>(json).level, 1e300);
}

// 50 MB of "[" is refused while parsing, once nesting passes the limit, without gigabytes and
// seconds spent first.
TEST(ShowJSON, NestingDeeperThanTheLimitIsNotJSON) {
    constexpr std::size_t limit = QRVNSupport::JSONNesting::maximumDepth;
    // Repeats the opening text depth times, puts 0 in the middle and closes each level, so the
    // result is well formed and depth alone decides whether it parses.
    const auto nested = [](std::size_t depth, std::string_view open, char close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += open;
        return text + "0" + std::string(depth, close);
    };
    EXPECT_NO_THROW(ShowJSON::parse(nested(limit, "[", ']')));
    EXPECT_NO_THROW(ShowJSON::parse(nested(limit, R"({"a":)", '}')));
    struct Row {
        std::string text;
        std::size_t byte;
    };
    // byte is the one-based position of the first bracket that goes too deep. Each {"a": takes 5
    // bytes, so the brace after limit of them is byte 5 * limit + 1. In the last row {"extra":
    // takes 9 bytes and one level, so the last of the limit brackets, at 9 + limit, is one too
    // many. The unclosed row must fail at the same byte as the first, not at the end of its text.
    const Row rows[] = {
        {nested(limit + 1, "[", ']'), limit + 1},
        {std::string(4'000'000, '['), limit + 1},
        {nested(limit + 1, R"({"a":)", '}'), 5 * limit + 1},
        {R"({"extra":)" + nested(limit, "[", ']') + "}", 9 + limit},
    };
    for (const Row& row : rows) {
        try {
            ShowJSON::parse(row.text);
            ADD_FAILURE() << "parsed " << row.text.substr(0, 40);
        } catch (const ShowJSONError& error) {
            EXPECT_EQ(error.kind(), ShowJSONError::Kind::dataCorrupted);
            EXPECT_EQ(error.description(), "The data is not valid JSON (near byte " + std::to_string(row.byte) + ").");
        }
    }
}

TEST(ShowJSON, RealsReadAnyNumberAndRefuseOtherForms) {
    JSON json = sampleJSON();
    // Assigning an int stores an integer in the tree, so this covers a real read from a number
    // that has no fraction.
    json["level"] = 2;
    EXPECT_EQ(ShowJSON::fromJSON<Sample>(json).level, 2.0);
    json["level"] = "0.5";
    EXPECT_EQ(readFailure(json).kind(), ShowJSONError::Kind::typeMismatch);
}

TEST(ShowJSON, NonFiniteNumberIsRefusedOnWriting) {
    Sample sample = ShowJSON::fromJSON<Sample>(sampleJSON());
    // JSON has no notation for these values, so writing has to throw instead of producing text
    // that could not be read back.
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        Holder holder{{sample, sample}};
        // Only the second sample is spoilt, so the expected path proves that the writer tracks
        // list indexes as the reader does.
        holder.samples[1].level = bad;
        try {
            ShowJSON::encode(holder);
            ADD_FAILURE() << "wrote " << bad;
        } catch (const ShowJSONError& error) {
            EXPECT_EQ(error.kind(), ShowJSONError::Kind::invalidValue);
            EXPECT_EQ(error.pathText(), "samples[1].level");
        }
    }
}

TEST(ShowJSON, NumbersBeyondDoubleRangeAreNotJSON) {
    // The largest double is about 1.8e308. The failure comes from parse itself, before any type is
    // read from the tree.
    EXPECT_THROW(ShowJSON::parse(R"({"level": 1e400})"), ShowJSONError);
}

TEST(ShowJSON, UUIDReadsEitherCaseAndWritesUpperCase) {
    const Sample sample = ShowJSON::fromJSON<Sample>(sampleJSON());
    EXPECT_EQ(ShowJSON::toJSON(sample)["id"], "0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6");

    JSON json = sampleJSON();
    // The same digits without hyphens are refused. The value is still a string, hence
    // dataCorrupted and not typeMismatch.
    json["id"] = "0f8e3c1a9b2d4c5e8f70a1b2c3d4e5f6";
    const ShowJSONError error = readFailure(json);
    EXPECT_EQ(error.kind(), ShowJSONError::Kind::dataCorrupted);
    EXPECT_EQ(error.pathText(), "id");
}

TEST(ShowJSON, OptionalsMissingOrNullReadAbsentAndAreNeverWrittenAsNull) {
    JSON json = sampleJSON();
    // The sample text has no note, which covers the missing key; the nulls below cover the other
    // form of absence.
    EXPECT_FALSE(ShowJSON::fromJSON<Sample>(json).note);
    json["note"] = nullptr;
    json["tags"] = nullptr;
    const Sample sample = ShowJSON::fromJSON<Sample>(json);
    EXPECT_FALSE(sample.note);
    EXPECT_FALSE(sample.tags);
    const JSON written = ShowJSON::toJSON(sample);
    EXPECT_FALSE(written.contains("note"));
    EXPECT_FALSE(written.contains("tags"));
}

TEST(ShowJSON, AbsentListDiffersFromEmptyList) {
    Sample sample = ShowJSON::fromJSON<Sample>(sampleJSON());
    // An optional that holds an empty list is present, so it must be written as [] and come back
    // as an empty list, not as absent.
    sample.tags = std::vector<std::string>{};
    const JSON written = ShowJSON::toJSON(sample);
    ASSERT_TRUE(written.contains("tags"));
    EXPECT_EQ(written["tags"], JSON::array());
    const Sample back = ShowJSON::fromJSON<Sample>(written);
    ASSERT_TRUE(back.tags);
    EXPECT_TRUE(back.tags->empty());
}

TEST(ShowJSON, RequiredKeyMissingOrNullOrWrongForm) {
    struct Row {
        const char* key;
        JSON value; // null object marks a removed key
        // Tells the two count rows apart, since both hold null: true erases the key, false stores
        // a null under it.
        bool remove;
        ShowJSONError::Kind kind;
    };
    // The kinds separate four failures: no key, a null value, a value of the right JSON type with
    // unknown content ("Green" for "green"), and a value of another JSON type. The path names the
    // key even when the key is absent.
    const Row rows[] = {
        {"count", nullptr, true, ShowJSONError::Kind::keyNotFound},
        {"count", nullptr, false, ShowJSONError::Kind::valueNotFound},
        {"colour", "Green", false, ShowJSONError::Kind::dataCorrupted},
        {"colour", 1, false, ShowJSONError::Kind::typeMismatch},
        {"lines", JSON::array(), false, ShowJSONError::Kind::typeMismatch},
        {"shape", "box", false, ShowJSONError::Kind::typeMismatch},
    };
    for (const Row& row : rows) {
        JSON json = sampleJSON();
        if (row.remove)
            json.erase(row.key);
        else
            json[row.key] = row.value;
        const ShowJSONError error = readFailure(json);
        EXPECT_EQ(error.kind(), row.kind) << row.key;
        EXPECT_EQ(error.pathText(), row.key);
    }
}

TEST(ShowJSON, UnknownKeysAreIgnoredAndLostOnWriting) {
    const Sample sample = ShowJSON::fromJSON<Sample>(sampleJSON());
    EXPECT_FALSE(ShowJSON::toJSON(sample).contains("extra"));
}

TEST(ShowJSON, PayloadEnumerationShapes) {
    struct Row {
        const char* shape;
        bool reads;
        // Null when only the failure matters. Rows that read do not use it.
        const char* description;
    };
    // Only known case names are counted. "dot" beside "circle" therefore reads as dot, "circle"
    // alone counts as none found, and "dot" with "box" counts as two. Unknown keys inside a
    // payload are ignored too.
    const Row rows[] = {
        {R"({"dot": {"_0": 2.5}})", true, ""},
        {R"({"dot": {"_0": 2.5, "other": 1}})", true, ""},
        {R"({"dot": {"_0": 2.5}, "circle": {}})", true, ""},
        {R"({"box": {"width": 1, "height": 2}})", true, ""},
        {R"({"none": {}})", true, ""},
        {R"({"dot": {"_0": 1}, "box": {"width": 1, "height": 2}})", false,
         "Invalid number of keys found, expected one."},
        {R"({})", false, "Invalid number of keys found, expected one."},
        {R"({"circle": {}})", false, "Invalid number of keys found, expected one."},
        {R"({"none": true})", false, nullptr},
        {R"({"none": null})", false, nullptr},
        {R"({"dot": {}})", false, nullptr},
        {R"({"dot": {"_0": null}})", false, nullptr},
        {R"({"box": {"width": 1}})", false, nullptr},
        {R"("none")", false, nullptr},
    };
    for (const Row& row : rows) {
        JSON json = sampleJSON();
        json["shape"] = ShowJSON::parse(row.shape);
        if (row.reads) {
            const Sample sample = ShowJSON::fromJSON<Sample>(json);
            // Writing and reading again must give the same value, although unknown keys in the row
            // are gone by then.
            EXPECT_EQ(ShowJSON::fromJSON<Sample>(ShowJSON::toJSON(sample)), sample) << row.shape;
            continue;
        }
        const ShowJSONError error = readFailure(json);
        if (row.description) {
            EXPECT_EQ(error.kind(), ShowJSONError::Kind::typeMismatch) << row.shape;
            EXPECT_EQ(error.description(), row.description) << row.shape;
            // The path stops at the enumeration's own key, as no single case can be blamed.
            EXPECT_EQ(error.pathText(), "shape") << row.shape;
        }
    }
}

TEST(ShowJSON, PayloadEnumerationWrittenForms) {
    Sample sample = ShowJSON::fromJSON<Sample>(sampleJSON());
    sample.shape = Shape{Shape::Case::none};
    // Comparing the whole tree also catches stray keys, such as a width written for a case that
    // has none.
    EXPECT_EQ(ShowJSON::toJSON(sample)["shape"], ShowJSON::parse(R"({"none": {}})"));
    sample.shape = Shape{Shape::Case::dot, 2.5};
    EXPECT_EQ(ShowJSON::toJSON(sample)["shape"], ShowJSON::parse(R"({"dot": {"_0": 2.5}})"));
}

TEST(ShowJSON, ErrorCarriesKeyPathThroughListsAndObjects) {
    JSON json = {{"samples", {sampleJSON(), sampleJSON()}}};
    // 1.5 is a valid number but not a whole one, so reading fails at the deepest level, inside the
    // payload of the second sample.
    json["samples"][1]["shape"] = ShowJSON::parse(R"({"box": {"width": 1.5, "height": 2}})");
    try {
        ShowJSON::fromJSON<Holder>(json);
        FAIL();
    } catch (const ShowJSONError& error) {
        EXPECT_EQ(error.pathText(), "samples[1].shape.box.width");
        // Keys are held as strings and list positions as std::size_t, and the payload's case name
        // is a step of its own.
        const std::vector<CodingPathItem> expected{std::string("samples"), std::size_t{1},
                                                   std::string("shape"), std::string("box"),
                                                   std::string("width")};
        EXPECT_EQ(error.codingPath(), expected);
        EXPECT_NE(std::string(error.what()).find("samples[1].shape.box.width"), std::string::npos);
    }
}

TEST(ShowJSON, TextThatIsNotJSONOrNotAnObject) {
    // Cut off after the colon, so this fails as text. The "[1]" below is valid JSON and fails only
    // because a Sample must be an object; that happens at the root, so its path is empty.
    EXPECT_THROW(ShowJSON::decode<Sample>("{\"count\": "), ShowJSONError);
    try {
        ShowJSON::decode<Sample>("[1]");
        FAIL();
    } catch (const ShowJSONError& error) {
        EXPECT_EQ(error.kind(), ShowJSONError::Kind::typeMismatch);
        EXPECT_TRUE(error.codingPath().empty());
    }
}

TEST(ShowJSON, OutputIsPrettyWithSortedKeys) {
    const Sample sample = ShowJSON::fromJSON<Sample>(sampleJSON());
    const std::string text = ShowJSON::encode(sample);
    // Sample puts count first, yet colour must come first in the text, so the order comes from
    // sorting and not from the calls to put.
    EXPECT_LT(text.find("\"colour\""), text.find("\"count\""));
    EXPECT_LT(text.find("\"count\""), text.find("\"id\""));
    EXPECT_LT(text.find("\"level\""), text.find("\"lines\""));
    EXPECT_NE(text.find("\n  \"colour\": \"green\","), std::string::npos) << text;
    EXPECT_EQ(ShowJSON::decode<Sample>(text), sample);
}

TEST(ShowJSON, InvalidUTF8TextDoesNotStopWriting) {
    Sample sample = ShowJSON::fromJSON<Sample>(sampleJSON());
    // The byte C3 opens a two-byte UTF-8 sequence that never gets its second byte. The test asks
    // only that the output can be decoded, not what becomes of the note.
    sample.note = std::string("caf\xC3", 4);
    const std::string text = ShowJSON::encode(sample);
    EXPECT_NO_THROW(ShowJSON::decode<Sample>(text));
}

TEST(ShowJSON, RawEnumerationHelpers) {
    EXPECT_EQ(rawValue(Colour::green), "green");
    EXPECT_EQ(fromRawValue<Colour>("red"), Colour::red);
    // Names match exactly, including case, and an unknown name gives an empty result instead of an
    // exception.
    EXPECT_FALSE(fromRawValue<Colour>("Red"));
    const auto cases = allCases<Colour>();
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[1], Colour::green);
}

TEST(ShowJSON, SharedHoldersCodeAsTheirValues) {
    const JSON json = {{"samples", {sampleJSON(), sampleJSON(), sampleJSON()}}};
    const auto list = ShowJSON::fromJSON<QRVNSupport::SharedList<Sample>>(json["samples"]);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], ShowJSON::fromJSON<Sample>(sampleJSON()));
    // The shared list must have the same JSON as a plain vector, so sharing leaves no trace in the
    // file format.
    EXPECT_EQ(ShowJSON::toJSON(list), ShowJSON::toJSON(list.toVector()));
    const auto one = ShowJSON::fromJSON<QRVNSupport::Shared<Sample>>(sampleJSON());
    EXPECT_EQ(ShowJSON::toJSON(one), ShowJSON::toJSON(list[0]));
    JSON bad = json["samples"];
    bad[1]["count"] = 0.5;
    try {
        ShowJSON::fromJSON<QRVNSupport::SharedList<Sample>>(bad);
        FAIL();
    } catch (const ShowJSONError& error) {
        // The list itself is the root here, so the path begins with the index and has no key
        // before it.
        EXPECT_EQ(error.pathText(), "[1].count");
    }
}
