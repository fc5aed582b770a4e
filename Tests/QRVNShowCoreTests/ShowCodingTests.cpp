/*
 * Exercises the JSON coding layer from both ends: values are encoded to text, text is decoded to
 * values, and failures are compared by kind, wording and path. Two local types drive most of it:
 * Pick, an enumeration with payloads kept in a variant, and Sample, a record that contains a Pick
 * among its fields. fullSample gives a record with its optionals set and minimalSampleJSON a text
 * with the required keys alone, and the tests change one thing at a time from there. Number
 * limits, nesting depth, text encoding, dates and URLs are then checked on their own.
 */
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "QRVNShowCore/Actions/ActionConcurrencyPolicy.hpp"
#include "QRVNSupport/JSONNesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// idA contains letters, so it can show upper and lower case handling; idB is all digits and reads
// the same in both.
const UUID idA = *UUID::parse("0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6");
const UUID idB = *UUID::parse("11111111-2222-4333-8444-555555555555");

// A small enumeration with payloads, coded the way every show-core one is.
struct Pick {
    // Empty, but it still needs an equality operator, because comparing two variants requires one
    // for each alternative.
    struct Nothing {
        friend bool operator==(const Nothing&, const Nothing&) = default;
    };
    struct One {
        UUID id;
        friend bool operator==(const One&, const One&) = default;
    };
    struct Two {
        UUID first;
        UUID second;
        friend bool operator==(const Two&, const Two&) = default;
    };
    // The order of the alternatives must match names below, since encode looks the name up by
    // value.index() and decode switches on the same positions.
    std::variant<Nothing, One, Two> value;
    friend bool operator==(const Pick&, const Pick&) = default;

    static constexpr std::array<std::string_view, 3> names = {"nothing", "one", "two"};

    void encode(Encoder& encoder) const {
        // Opens the case object before looking at the payload, so a Nothing still writes
        // {"nothing":{}}.
        KeyedEncoder payload = encoder.encodeCase(names[value.index()]);
        if (const auto* one = std::get_if<One>(&value)) {
            payload.encode("_0", one->id);
        } else if (const auto* two = std::get_if<Two>(&value)) {
            payload.encode("first", two->first);
            payload.encode("second", two->second);
        }
    }
    static Pick decode(const Decoder& decoder) {
        // Yields the position of the matching name in names together with a decoder for that
        // case's content; 1 is "one" and 2 is "two".
        const EnumCase found = decoder.decodeCase(names, "Pick");
        switch (found.index) {
        case 1:
            return {One{found.payload.decode<UUID>("_0")}};
        case 2: {
            const UUID first = found.payload.decode<UUID>("first");
            return {Two{first, found.payload.decode<UUID>("second")}};
        }
        default:
            return {Nothing{}};
        }
    }
};

// A record holding one field of every kind the kit codes.
struct Sample {
    std::string name;
    std::optional<double> level;
    // The same 3 is passed as the default in decode. The two must agree, or a decoded record
    // without a count would differ from a fresh one.
    std::int64_t count = 3;
    std::vector<UUID> ids;
    ShowDate createdAt;
    std::optional<ShowURL> url;
    ActionConcurrencyPolicy policy = ActionConcurrencyPolicy::mix;
    Pick pick;
    // A std::map keeps its keys sorted, so the text has "a" before "b" whatever the order of
    // insertion.
    std::map<std::string, std::string> labels;
    friend bool operator==(const Sample&, const Sample&) = default;

    // The order of these calls is the order of the keys in the text, which a test below compares
    // character by character.
    void encode(Encoder& encoder) const {
        KeyedEncoder object = encoder.object();
        object.encode("name", name);
        // An empty optional leaves its key out altogether instead of writing null.
        object.encodeIfPresent("level", level);
        object.encode("count", count);
        object.encode("ids", ids);
        object.encode("createdAt", createdAt);
        object.encodeIfPresent("url", url);
        object.encode("policy", policy);
        object.encode("pick", pick);
        object.encode("labels", labels);
    }
    static Sample decode(const Decoder& decoder) {
        const KeyedDecoder object = decoder.object();
        Sample sample;
        sample.name = object.decode<std::string>("name");
        sample.level = object.decodeIfPresent<double>("level");
        // The two-argument form accepts an absent or null count and gives 3 in both cases; the
        // one-argument calls around it fail on either.
        sample.count = object.decode<std::int64_t>("count", 3);
        sample.ids = object.decode<std::vector<UUID>>("ids");
        sample.createdAt = object.decode<ShowDate>("createdAt");
        sample.url = object.decodeIfPresent<ShowURL>("url");
        sample.policy = object.decode<ActionConcurrencyPolicy>("policy");
        sample.pick = object.decode<Pick>("pick");
        sample.labels = object.decode<std::map<std::string, std::string>>("labels");
        return sample;
    }
};

// Sets both optionals and moves count and policy off their defaults, so a field lost in a round
// trip makes the comparison fail.
Sample fullSample() {
    Sample sample;
    sample.name = "Walk-in";
    sample.level = 0.25;
    sample.count = -7;
    sample.ids = {idA, idB};
    // Doubles of this size lie about 0.0000001 apart, so the last digits cannot be held and the
    // text reads 786000000.1234568.
    sample.createdAt = ShowDate{786'000'000.123456789};
    sample.url = ShowURL::parse("qrvn-managed:/Assets/Managed/abc/song.wav");
    sample.policy = ActionConcurrencyPolicy::allowMultipleInstances;
    sample.pick = {Pick::Two{idA, idB}};
    sample.labels = {{"b", "2"}, {"a", "1"}};
    return sample;
}

// Leaves out level, count and url, the three keys that Sample can do without.
const char* const minimalSampleJSON =
    R"({"name":"x","ids":[],"createdAt":0,"policy":"mix","pick":{"nothing":{}},"labels":{}})";

} // namespace

TEST(ShowCoding, RoundTripsWithOptionalsPresentAndAbsent) {
    const Sample full = fullSample();
    EXPECT_EQ(roundTrip(full), full);

    Sample bare = full;
    bare.level.reset();
    bare.url.reset();
    EXPECT_EQ(roundTrip(bare), bare);
    const std::string text = encodeJSON(bare);
    // Searching the whole text works because no remaining key or value contains these words.
    EXPECT_EQ(text.find("level"), std::string::npos);
    EXPECT_EQ(text.find("url"), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST(ShowCoding, WritesKeysInDeclarationOrderAndUUIDsInUpperCase) {
    EXPECT_EQ(encodeJSON(fullSample()),
              R"({"name":"Walk-in","level":0.25,"count":-7,"ids":["0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6",)"
              R"("11111111-2222-4333-8444-555555555555"],"createdAt":786000000.1234568,)"
              R"("url":"qrvn-managed:/Assets/Managed/abc/song.wav","policy":"allowMultipleInstances",)"
              R"("pick":{"two":{"first":"0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6",)"
              R"("second":"11111111-2222-4333-8444-555555555555"}},"labels":{"a":"1","b":"2"}})");
}

TEST(ShowCoding, ReadsMissingAndNullOptionalsAlikeAndIgnoresUnknownKeys) {
    const auto missing = decodeJSON<Sample>(minimalSampleJSON);
    EXPECT_FALSE(missing.level);
    EXPECT_EQ(missing.count, 3);
    // Gives the three optional keys as null and adds an unknown key whose nested content includes
    // a null of its own; the result must equal the record read from the minimal text.
    const auto nulls = decodeJSON<Sample>(
        R"({"extra":[1,{"x":null}],"name":"x","level":null,"count":null,"ids":[],"createdAt":0,"url":null,)"
        R"("policy":"mix","pick":{"nothing":{}},"labels":{}})");
    EXPECT_EQ(nulls, missing);
}

TEST(ShowCoding, RequiredKeysMissingOrNullFailWithTheirPath) {
    // The name is absent here and null in the next text: the first fails at the root, the second
    // at "name".
    expectDecodingFailure<Sample>(R"({"ids":[],"createdAt":0,"policy":"mix","pick":{"nothing":{}},"labels":{}})",
                                  {keyNotFound, "No value associated with key \"name\".", ""});
    expectDecodingFailure<Sample>(
        R"({"name":null,"ids":[],"createdAt":0,"policy":"mix","pick":{"nothing":{}},"labels":{}})",
        {valueNotFound, "Expected a string but found null instead.", "name"});
    expectDecodingFailure<Sample>(
        R"({"name":"x","ids":[],"createdAt":0,"policy":"mix","pick":null,"labels":{}})",
        {valueNotFound, "", "pick"});
    // The null is the second array element, so the path carries the index 1 after the key.
    expectDecodingFailure<Sample>(
        R"({"name":"x","ids":["0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6",null],"createdAt":0,"policy":"mix",)"
        R"("pick":{"nothing":{}},"labels":{}})",
        {valueNotFound, "", "ids[1]"});
    expectDecodingFailure<Sample>("[]", {typeMismatch, "Expected to decode an object but found an array instead.", ""});
}

TEST(ShowCoding, ScalarsAreStrict) {
    struct Case {
        const char* json;
        DecodingError::Kind kind;
        const char* description;
    };
    // A number of the wrong size or with a fraction counts as corrupted data, while a string or
    // Boolean in its place is a type mismatch. 9223372036854775808 is 2^63, one more than the
    // largest Int64.
    const Case integerCases[] = {
        {"24.5", dataCorrupted, "Parsed JSON number <24.5> does not fit in Int64."},
        {"\"24\"", typeMismatch, "Expected to decode an integer but found a string instead."},
        {"true", typeMismatch, "Expected to decode an integer but found a Boolean instead."},
        {"9223372036854775808", dataCorrupted, "Parsed JSON number <9223372036854775808> does not fit in Int64."},
        {"1e19", dataCorrupted, ""},
        {"-1e300", dataCorrupted, ""},
    };
    for (const Case& c : integerCases) {
        expectDecodingFailure<std::int64_t>(c.json, {c.kind, c.description, ""});
    }
    // A fraction of zero or an exponent is accepted as long as the value is whole: 24.0 gives 24
    // and 1e2 gives 100.
    EXPECT_EQ(decodeJSON<std::int64_t>("24.0"), 24);
    EXPECT_EQ(decodeJSON<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(decodeJSON<std::int64_t>("1e2"), 100);

    // A 16-bit unsigned integer runs from 0 to 65535, so -1 and 65536 are the nearest whole
    // numbers outside it.
    for (const char* json : {"-1", "65536", "70000", "0.5"}) {
        expectDecodingFailure<std::uint16_t>(json, {dataCorrupted, "", ""});
    }
    EXPECT_EQ(decodeJSON<std::uint16_t>("0"), 0);
    EXPECT_EQ(decodeJSON<std::uint16_t>("65535"), 65535);
    expectDecodingFailure<std::uint8_t>("256", {dataCorrupted, "Parsed JSON number <256> does not fit in UInt8.", ""});

    // Numbers are not taken as Booleans: 1 is refused, not read as true.
    expectDecodingFailure<bool>("1", {typeMismatch, "Expected to decode a Boolean but found a number instead.", ""});
    expectDecodingFailure<double>("\"1\"", {typeMismatch, "", ""});
    // The largest double is about 1.8e308, so 1e400 has no finite value to give.
    expectDecodingFailure<double>("1e400", {dataCorrupted, "", ""});
    expectDecodingFailure<std::string>("{}", {typeMismatch, "", ""});
    EXPECT_EQ(decodeJSON<double>("7"), 7.0);
}

// -9223372036854775809 is refused as 2^63 is, never rounded to the lowest 64-bit integer and read.
TEST(ShowCoding, IntegersJustBeyondTheirRangeAreRefusedOnBothSides) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // With value set the text must decode to it; without one it must be refused. An empty
    // description leaves the wording open, as for 2^63, whose message is compared in the test
    // above.
    struct Case {
        const char* json;
        std::optional<std::int64_t> value;
        const char* description = "";
    };
    // Near 2^63 doubles are 1024 or 2048 apart, so -9223372036854775808.5 would round to the
    // lowest integer and 9223372036854775807.0 to 2^63. The expected results hold only if the
    // digits are judged. The message for -9223372036854775809 does print a rounded number, but
    // that concerns the wording, not the decision.
    const Case cases[] = {
        {"-9223372036854775808", lowest},
        {"-9223372036854775809", std::nullopt, "Parsed JSON number <-9.223372036854776e+18> does not fit in Int64."},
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
        {"-0.0", 0},
    };
    for (const Case& c : cases) {
        if (c.value) {
            EXPECT_EQ(decodeJSON<std::int64_t>(c.json), *c.value) << c.json;
        } else {
            expectDecodingFailure<std::int64_t>(c.json, {dataCorrupted, c.description, ""});
        }
    }
    // The narrower types keep their own edges, in every form.
    for (const char* json : {"2147483648", "2147483648.0", "-2147483649", "-2.147483649e9"}) {
        // A 32-bit integer runs from -2147483648 to 2147483647, so these texts are one step
        // outside, as plain digits, with a fraction and with an exponent.
        expectDecodingFailure<std::int32_t>(json, {dataCorrupted, "", ""});
    }
    EXPECT_EQ(decodeJSON<std::int32_t>("-2.147483648e9"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(decodeJSON<std::uint8_t>("255.0"), 255);
}

// Nesting past the limit is refused while parsing, without gigabytes and seconds spent first.
TEST(ShowCoding, NestingDeeperThanTheLimitIsNotJSON) {
    constexpr std::size_t limit = QRVNSupport::JSONNesting::maximumDepth;
    // Builds depth opening brackets followed by as many closing ones; a depth of 3 gives [[[]]].
    const auto lists = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parseJSON(lists(limit)));
    // Three ways past the limit: one list too many, four million brackets that are never closed,
    // and lists of exactly the limit inside an object, which adds the one level too many.
    for (const std::string& json : {lists(limit + 1), std::string(4'000'000, '['),
                                    R"({"keep":1,"extra":)" + lists(limit) + "}"}) {
        try {
            parseJSON(json);
            // Reached when nothing was thrown; the text is cut to 40 characters so that a failure
            // does not print megabytes.
            ADD_FAILURE() << "parsed " << json.substr(0, 40);
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), dataCorrupted);
            EXPECT_EQ(error.description(), "The given data was not valid JSON.");
            // Parsing fails before a key or index is entered, so there is no path to report.
            EXPECT_TRUE(error.codingPath().empty());
        }
    }
}

TEST(ShowCoding, UUIDsReadInEitherCaseAndRefuseOtherText) {
    EXPECT_EQ(decodeJSON<UUID>(R"("0f8e3c1a-9b2d-4c5e-8f70-a1b2c3d4e5f6")"), idA);
    EXPECT_EQ(encodeJSON(idA), R"("0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6")");
    // The empty text, the form without hyphens and the form in braces are all refused; the
    // hyphenated form is the one that the tests read.
    for (const char* json : {R"("")", R"("0F8E3C1A9B2D4C5E8F70A1B2C3D4E5F6")", R"("{0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6}")"}) {
        expectDecodingFailure<UUID>(json, {dataCorrupted, "Attempted to decode UUID from invalid UUID string.", ""});
    }
    expectDecodingFailure<UUID>("12", {typeMismatch, "", ""});
}

TEST(ShowCoding, DatesRoundTripExactly) {
    // 0.1 + 0.2 and the double just above 1.0 need 17 significant digits, as in
    // 0.30000000000000004, so a writer that used fewer would hand back a neighbouring value.
    for (const double seconds : {0.0, -0.0, 0.1 + 0.2, 1e-300, -978307200.5, 786000000.123456789, 4.0e12,
                                 std::nextafter(1.0, 2.0)}) {
        const ShowDate date{seconds};
        EXPECT_EQ(roundTrip(date), date) << seconds;
    }
    // Unix second 978307200 is the start of 2001 in UTC, which is where a ShowDate counts from.
    EXPECT_EQ(ShowDate::fromUnixSeconds(978307200.0), ShowDate{0});
    expectDecodingFailure<ShowDate>(R"("2001-01-01T00:00:00Z")", {typeMismatch, "", ""});
}

TEST(ShowCoding, WriterRefusesNumbersThatAreNotFinite) {
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        Sample sample = fullSample();
        sample.level = bad;
        try {
            (void)encodeJSON(sample);
            ADD_FAILURE() << "wrote " << bad;
        } catch (const EncodingError& error) {
            EXPECT_EQ(error.description(), "Unable to encode a number that is not finite.");
            EXPECT_EQ(codingPathText(error.codingPath()), "level");
        }
        // Builds the record afresh, because the bad level would otherwise raise the error before
        // createdAt is reached.
        sample = fullSample();
        sample.createdAt = ShowDate{bad};
        EXPECT_THROW((void)encodeJSON(sample), EncodingError);
    }
}

TEST(ShowCoding, WriterRefusesTextThatIsNotUTF8) {
    Sample sample = fullSample();
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is an opening parenthesis and not a
    // continuation byte, so the text is malformed.
    sample.name = "bad \xC3\x28";
    EXPECT_THROW((void)encodeJSON(sample), EncodingError);
}

TEST(ShowCoding, RawEnumerationsUseExactCaseNames) {
    for (const ActionConcurrencyPolicy policy : allEnumCases<ActionConcurrencyPolicy>()) {
        EXPECT_EQ(encodeJSON(policy), "\"" + std::string(rawValue(policy)) + "\"");
        EXPECT_EQ(roundTrip(policy), policy);
    }
    // The random fixtures cast the integers 0 to 6 to this enumeration, so a change in the count
    // also concerns them.
    EXPECT_EQ(allEnumCases<ActionConcurrencyPolicy>().size(), 7u);
    EXPECT_EQ(enumFromRawValue<ActionConcurrencyPolicy>("Mix"), std::nullopt);
    expectDecodingFailure<ActionConcurrencyPolicy>(
        R"("Mix")", {dataCorrupted, "Cannot initialize ActionConcurrencyPolicy from invalid String value \"Mix\".", ""});
    // An enumeration without payloads is a bare string; the object form that Pick uses is a type
    // mismatch here.
    expectDecodingFailure<ActionConcurrencyPolicy>(R"({"mix":{}})", {typeMismatch, "", ""});
}

TEST(ShowCoding, PayloadEnumerationsTakeExactlyOneCaseKey) {
    struct Case {
        const char* json;
        DecodingError::Kind kind;
        std::string description;
        const char* path;
    };
    // The first three have no case key, two, or one in the wrong case, and share one sentence.
    // Then come content that is not an object, a null, and a bare string. The last two show how
    // deep the path goes: an absent "_0" stops at pick.one, while a bad UUID is reported at
    // pick.two.second.
    const Case failures[] = {
        {R"({"pick":{}})", typeMismatch, oneKeySentence, "pick"},
        {R"({"pick":{"nothing":{},"one":{"_0":"0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6"}}})", typeMismatch,
         oneKeySentence, "pick"},
        {R"({"pick":{"Nothing":{}}})", typeMismatch, oneKeySentence, "pick"},
        {R"({"pick":{"nothing":true}})", typeMismatch, "", "pick.nothing"},
        {R"({"pick":{"nothing":null}})", valueNotFound, "", "pick.nothing"},
        {R"({"pick":"nothing"})", typeMismatch, "", "pick"},
        {R"({"pick":{"one":{"id":"0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6"}}})", keyNotFound, "", "pick.one"},
        {R"({"pick":{"two":{"first":"0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6","second":"x"}}})", dataCorrupted, "",
         "pick.two.second"},
    };
    // Puts the Pick under a key, so the expected paths have a first step to show.
    struct Holder {
        Pick pick;
        static Holder decode(const Decoder& decoder) { return {decoder.object().decode<Pick>("pick")}; }
        void encode(Encoder& encoder) const { encoder.object().encode("pick", pick); }
    };
    for (const Case& c : failures) {
        expectDecodingFailure<Holder>(c.json, {c.kind, c.description, c.path});
    }
    // Keys that are no case name do not count, and a payload-less case's content is not read.
    EXPECT_EQ(decodeJSON<Pick>(R"({"note":1,"one":{"_0":"0f8e3c1a-9b2d-4c5e-8f70-a1b2c3d4e5f6"}})").value,
              (Pick{Pick::One{idA}}.value));
    EXPECT_EQ(decodeJSON<Pick>(R"({"nothing":{"_0":"junk"}})"), Pick{Pick::Nothing{}});
    EXPECT_EQ(encodeJSON(Pick{Pick::Nothing{}}), R"({"nothing":{}})");
    EXPECT_EQ(encodeJSON(Pick{Pick::One{idB}}), R"({"one":{"_0":"11111111-2222-4333-8444-555555555555"}})");
}

TEST(ShowCoding, ErrorsCarryNestedArrayPaths) {
    // The first record is valid and the second has a bad UUID, so the path must count both the
    // record and the position within ids.
    const auto error = decodingError<std::vector<Sample>>(std::string("[") + minimalSampleJSON +
                                                          R"(,{"name":"y","ids":["nope"],"createdAt":0,"policy":"mix","pick":{"nothing":{}},"labels":{}}])");
    ASSERT_TRUE(error);
    EXPECT_EQ(codingPathText(error->codingPath()), "[1].ids[0]");
    // The path is stored from the outside in: the array index comes first, then the key.
    EXPECT_EQ(error->codingPath().front(), CodingKey::index(1));
    EXPECT_EQ(error->codingPath()[1], CodingKey::key("ids"));
}

TEST(ShowCoding, TextThatIsNotJSONIsDataCorrupted) {
    // Empty text, an unclosed object, a trailing comma, a cut-off literal and malformed UTF-8
    // inside a string all give the same sentence at the root.
    for (const char* text : {"", "{", R"({"a":1,})", "nul", "\"\xC3\x28\""}) {
        expectDecodingFailure<Sample>(text, {dataCorrupted, "The given data was not valid JSON.", ""});
    }
}

TEST(ShowCoding, TextMapsAndURLs) {
    expectDecodingFailure<std::map<std::string, std::string>>(R"({"a":1})", {typeMismatch, "", "a"});
    expectDecodingFailure<ShowURL>(R"("")", {dataCorrupted, "Invalid URL string.", ""});

    const auto managed = *ShowURL::parse("qrvn-managed:/Assets/Managed/ab/x.wav");
    EXPECT_EQ(managed.scheme(), "qrvn-managed");
    // With a single slash after the scheme there is no authority part, so the host is absent and
    // the path begins at once.
    EXPECT_EQ(managed.host(), std::nullopt);
    EXPECT_EQ(managed.path(), "/Assets/Managed/ab/x.wav");
    EXPECT_EQ(managed.query(), std::nullopt);
    // The scheme comes back in lower case, the host without user name or port, and the query and
    // fragment without their leading marks.
    const auto web = *ShowURL::parse("HTTP://user@example.com:8080/a/b?q=1#frag");
    EXPECT_EQ(web.scheme(), "http");
    EXPECT_EQ(web.host(), "example.com");
    EXPECT_EQ(web.path(), "/a/b");
    EXPECT_EQ(web.query(), "q=1");
    EXPECT_EQ(web.fragment(), "frag");
    // The space becomes %20 and the number sign %23; left as it is, the number sign would begin a
    // fragment and cut the path short.
    const ShowURL file = ShowURL::fileURL("/home/show/Sound Check #1.wav");
    EXPECT_EQ(file.absoluteString(), "file:///home/show/Sound%20Check%20%231.wav");
    EXPECT_TRUE(file.isFileURL());
    // The three slashes enclose an authority that is present but empty, so the host is an empty
    // string, unlike the absent host of the managed URL above.
    EXPECT_EQ(file.host(), "");
}
