/*
 * Pins down the JSON value type by what it prints, coerces, compares and parses. Many of the tests
 * are tables of an input beside its exact expected result, walked by one loop that names the row
 * on failure. Printing and parsing are first checked apart, against literals, and then against
 * each other in the round trip at the end. Numbers JSON has no form for differ by route: NaN or
 * infinity turns a whole printed text into null, while the string coercion still spells them out.
 */
#include "QRVNLiveAgentKit/JSONValue.hpp"

#include "AgentKitTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using QRVNLiveAgentKit::JSONValue;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

struct TextCase {
    const char* name;
    JSONValue value;
    std::string text;
};

TEST(JSONValue, CompactTextForms)
{
    // Whole numbers print without a fraction while they are small enough: 1e18 comes out as
    // nineteen digits, 1e20 as an exponent. At the low end 0.0001 is still positional and 0.00001
    // becomes 1e-05. The control characters are built with an explicit length of 2. One NaN two
    // arrays down makes the whole object print as null, not just its own element.
    const TextCase cases[] = {
        {"three point zero", 3.0, "3"},
        {"negative zero", -0.0, "0"},
        {"half", 0.5, "0.5"},
        {"fifteen nines", 999999999999999.0, "999999999999999"},
        {"ten to the twenty", 1e20, "1e+20"},
        {"ten to the eighteen stays whole", 1e18, "1000000000000000000"},
        {"small stays exponent", 0.00001, "1e-05"},
        {"ten thousandth positional", 0.0001, "0.0001"},
        {"tenth", 0.1, "0.1"},
        {"negative fraction", -2.25, "-2.25"},
        {"top-level string", "a", "\"a\""},
        {"null", nullptr, "null"},
        {"true", true, "true"},
        {"solidus unescaped", "a/b", "\"a/b\""},
        {"accented letter as itself", "caf\u00e9", "\"caf\u00e9\""},
        {"tab escape", "a\tb", "\"a\\tb\""},
        {"two-character escapes", "\"\\\b\f\n\r", "\"\\\"\\\\\\b\\f\\n\\r\""},
        {"control as six characters", std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"delete as itself", "\x7f", "\"\x7f\""},
        {"keys sorted", JSONValue::object({{"b", 1}, {"a", 2}, {"c", 3}}), "{\"a\":2,\"b\":1,\"c\":3}"},
        {"underscore before letters", JSONValue::object({{"saved_to_a_file", 1}, {"safe_slide", 2}}),
            "{\"safe_slide\":2,\"saved_to_a_file\":1}"},
        {"nested array", JSONValue::array({1, "x", nullptr, JSONValue::array({})}), "[1,\"x\",null,[]]"},
        {"NaN deep inside", JSONValue::object({{"a", JSONValue::array({1, JSONValue::array({nan})})}}), "null"},
        {"infinity", infinity, "null"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.value.text(), testCase.text) << testCase.name;
    }
}

TEST(JSONValue, PrettyTextLaysOutNestedContainers)
{
    // The keys go in as b, a and must come out as a, b. Pretty text puts a space on both sides of
    // the colon, but an empty container stays on one line.
    JSONValue value = JSONValue::object({{"b", JSONValue::array({true})}, {"a", 1}});
    EXPECT_EQ(value.prettyText(), "{\n  \"a\" : 1,\n  \"b\" : [\n    true\n  ]\n}");
    EXPECT_EQ(JSONValue::array({}).prettyText(), "[]");
    EXPECT_EQ(JSONValue(JSONValue::Object{}).prettyText(), "{}");
    EXPECT_EQ(JSONValue::object({{"x", JSONValue::array({nan})}}).prettyText(), "null");
    EXPECT_EQ(JSONValue("a/b").prettyText(), "\"a/b\"");
}

TEST(JSONValue, StringCoercions)
{
    // The switch to an exponent follows the 64-bit integer range: -9223372036854775808 is -2^63,
    // the lowest value that fits, and prints whole, while 1e19 lies past the top at about 9.22e18
    // and prints as 1e+19. Booleans, null and containers have no string form, so they give nothing
    // rather than "true" or "null".
    const std::pair<JSONValue, std::optional<std::string>> cases[] = {
        {42.0, "42"},
        {2.5, "2.5"},
        {1e19, "1e+19"},
        {1e18, "1000000000000000000"},
        {-0.0, "0"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {nan, "nan"},
        {-infinity, "-inf"},
        {"text", "text"},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {JSONValue::array({}), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(value.stringValue(), expected) << value.text();
    }
}

TEST(JSONValue, IntAndDoubleCoercions)
{
    // Text is read as a number and then cut toward zero, so "-4.9" gives -4 and not -5. White
    // space on either side refuses the text. 9.3e18 is past 2^63, where a cast to a 64-bit integer
    // would be undefined, so it gives nothing.
    const std::pair<JSONValue, std::optional<std::int64_t>> ints[] = {
        {"42", 42},
        {"4.9", 4},
        {"-4.9", -4},
        {"7.99", 7},
        {"1e3", 1000},
        {" 4", std::nullopt},
        {"4 ", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {9.3e18, std::nullopt},
        {-9.3e18, std::nullopt},
        {4.9, 4},
        {-4.9, -4},
        {true, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [value, expected] : ints) {
        EXPECT_EQ(value.intValue(), expected) << value.text();
    }
    // The coercion takes more than JSON's own grammar: "0x1p3" is 1 times 2^3, so 8, and a leading
    // plus or "Infinity" is read too, though parse() refuses such text.
    EXPECT_EQ(JSONValue("0x10").doubleValue(), 16.0);
    EXPECT_EQ(JSONValue("0x1p3").doubleValue(), 8.0);
    EXPECT_EQ(JSONValue("+2.5").doubleValue(), 2.5);
    EXPECT_EQ(JSONValue("-Infinity").doubleValue(), -infinity);
    EXPECT_TRUE(std::isnan(*JSONValue("NaN").doubleValue()));
    EXPECT_EQ(JSONValue("").doubleValue(), std::nullopt);
    EXPECT_EQ(JSONValue("\n1").doubleValue(), std::nullopt);
    // The explicit length keeps the zero byte inside the string. Reading has to cover the whole
    // length; stopping at the zero byte, as a C string would, would give 1.
    EXPECT_EQ(JSONValue(std::string("1\0", 2)).doubleValue(), std::nullopt);
    EXPECT_EQ(JSONValue(false).doubleValue(), std::nullopt);
}

TEST(JSONValue, BoolCoercions)
{
    // Text always has an answer here: the words for yes count in the cases shown, and unknown or
    // empty text is false, not absent. A number is true unless it equals zero, which makes NaN
    // true.
    const std::pair<JSONValue, std::optional<bool>> cases[] = {
        {"YES", true},
        {"On", true},
        {"TRUE", true},
        {"1", true},
        {"no", false},
        {"false", false},
        {"maybe", false},
        {"", false},
        {0.0, false},
        {-0.0, false},
        {0.1, true},
        {nan, true},
        {true, true},
        {nullptr, std::nullopt},
        {JSONValue::object({}), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(value.boolValue(), expected) << value.text();
    }
}

TEST(JSONValue, MembersAndAbsence)
{
    // A key that holds null and a key that isn't there must stay distinguishable: the first gives
    // a pointer to a null value, the second a null pointer.
    JSONValue value = JSONValue::object({{"k", nullptr}, {"a", 1}, {"a", 2}});
    ASSERT_NE(value.member("k"), nullptr);
    EXPECT_TRUE(value.member("k")->isNull());
    EXPECT_EQ(value.member("missing"), nullptr);
    EXPECT_EQ(*value.member("a"), JSONValue(2)) << "the later pair wins";
    EXPECT_EQ(JSONValue::array({1}).member("k"), nullptr);
    EXPECT_EQ(JSONValue(1).objectValue(), nullptr);
    EXPECT_EQ(JSONValue(1).arrayValue(), nullptr);
}

TEST(JSONValue, Equality)
{
    EXPECT_NE(JSONValue(nan), JSONValue(nan));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    // Equality doesn't coerce: 1 and true differ, although boolValue() reads both as true.
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue("1"), JSONValue(1));
    EXPECT_EQ(JSONValue(nullptr), JSONValue());
    EXPECT_EQ(JSONValue("caf\u00e9"), JSONValue("cafe\u0301")) << "canonically equivalent text is equal";
    EXPECT_EQ(JSONValue::object({{"caf\u00e9", 1}}), JSONValue::object({{"cafe\u0301", 1}}));
    EXPECT_NE(JSONValue::array({1, 2}), JSONValue::array({2, 1}));
    EXPECT_NE(JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 1}, {"b", 2}}));
}

TEST(JSONValue, ParseAcceptsExactlyOneValue)
{
    EXPECT_EQ(JSONValue::parse("  {}  "), JSONValue(JSONValue::Object{}));
    EXPECT_EQ(JSONValue::parse("null"), JSONValue());
    EXPECT_EQ(JSONValue::parse("1"), JSONValue(1));
    EXPECT_EQ(JSONValue::parse("\"1\"")->kind(), JSONValue::Kind::string);
    EXPECT_EQ(JSONValue::parse("true")->kind(), JSONValue::Kind::boolean);
    // The two escapes are a surrogate pair for one character: 0x10000 + 0x3d * 0x400 + 0x200 is
    // 0x1F600.
    EXPECT_EQ(JSONValue::parse("\"\\u00e9\\ud83d\\ude00\\/\""), JSONValue("\u00e9\U0001F600/"));
    EXPECT_EQ(JSONValue::parse("{\"a\":1,\"a\":2}"), JSONValue::object({{"a", 2}}));
    EXPECT_EQ(JSONValue::parse("1e-400"), JSONValue(0.0)) << "underflow reads as zero";
    EXPECT_EQ(JSONValue::parse("[1,{\"b\":[true,false,null]},-0.5e1]"),
        JSONValue::array({1, JSONValue::object({{"b", JSONValue::array({true, false, nullptr})}}), -5}));
    EXPECT_EQ(JSONValue::parse("{\"k\":1}\r\n"), JSONValue::object({{"k", 1}})) << "CR is white space";
}

TEST(JSONValue, ParseRejections)
{
    // The last rows are about bytes rather than grammar: a byte that can't occur in UTF-8, an
    // overlong form, an encoded surrogate, and a vertical tab, which JSON doesn't count as white
    // space. 1e400 overflows and is refused, whereas 1e-400 above reads as zero.
    const char* rejected[] = {
        "",
        "  ",
        "1 2",
        "{} {}",
        "[1,]",
        "{\"a\":1,}",
        "'a'",
        "NaN",
        "Infinity",
        "-Infinity",
        "// c\n1",
        "/* c */ 1",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"a\tb\"",
        "01",
        "1.",
        ".5",
        "+1",
        "1e",
        "-",
        "1e400",
        "tru",
        "nul",
        "{a:1}",
        "[1 2]",
        "{\"a\" 1}",
        "\"unterminated",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "\x0b 1",
    };
    for (const char* text : rejected) {
        EXPECT_EQ(JSONValue::parse(text), std::nullopt) << text;
    }
}

TEST(JSONValue, NestingPastTheCapIsRefusedWithoutCrashing)
{
    // Opens and closes the same number of times, so nested(2, '[', ']') is "[[]]". The text is
    // well formed at any depth, which leaves depth as the one reason to refuse it.
    auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_TRUE(JSONValue::parse(nested(JSONValue::maxParseDepth, '[', ']')).has_value());
    EXPECT_FALSE(JSONValue::parse(nested(JSONValue::maxParseDepth + 1, '[', ']')).has_value());
    EXPECT_FALSE(JSONValue::parse(nested(1'000'000, '[', ']')).has_value());
    std::string objects;
    // Objects must count toward the cap as arrays do. A parser that went down a level per brace
    // without a cap could run out of stack here.
    for (int i = 0; i < 100'000; ++i) {
        objects += "{\"a\":";
    }
    EXPECT_FALSE(JSONValue::parse(objects + "1" + std::string(100'000, '}')).has_value());
}

TEST(JSONValue, TextRoundTripsThroughParse)
{
    // The numbers need all of their digits to come back equal: 4503599627370497 is 2^52 + 1, and
    // one digit fewer would read as another double.
    JSONValue value = JSONValue::object({
        {"numbers", JSONValue::array({0.1, -3, 1e-7, 123456.789, 1e300, 4503599627370497.0})},
        {"text", "line\nbreak \"quoted\" \u00e9 \U0001F600 \x01"},
        {"nested", JSONValue::object({{"deeper", JSONValue::array({nullptr, true})}})},
    });
    EXPECT_EQ(JSONValue::parse(value.text()), value);
    EXPECT_EQ(JSONValue::parse(value.prettyText()), value);
    EXPECT_EQ(JSONValue::parse(*value.write({.escapeSolidus = true, .pretty = false})), value);
}

} // namespace
