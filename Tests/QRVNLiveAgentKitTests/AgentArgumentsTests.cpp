/*
 * Runs AgentArguments::validate over pairs of JSON text and compares the sentence it throws with
 * the expected one. Two failureOf overloads turn the outcome into a string, one for a schema
 * written in the test and one for a tool looked up by name in AgentTools. The first table pins the
 * rules of the validator itself, such as which check wins when several fail. The second table pins
 * what the catalog's own schemas accept and refuse, so a change to a tool's fields can break it
 * while the first still passes.
 */
#include "QRVNLiveAgentKit/AgentArguments.hpp"
#include "QRVNLiveAgentKit/AgentTools.hpp"

#include "AgentKitTestSupport.hpp"

#include <gtest/gtest.h>

using namespace QRVNLiveAgentKit;

namespace {

// EXPECT_TRUE doesn't end the test, so text that fails to parse is reported with the text itself
// and the caller goes on with a default value. A failure here can therefore bring a second,
// misleading one from the comparison that follows.
JSONValue json(const char* text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(JSONValue());
}

// The sentence validation gives, or "" when it passes.
std::string failureOf(const JSONValue& value, const JSONValue& schema, const std::string& path = "arguments")
{
    try {
        // The fixed tool name "t" is why expected sentences in the small-schema table end in "for
        // t.", apart from the enum ones, which leave the tool out. The path is the root that
        // nested names grow from: "arguments" becomes "arguments[2]" for the third element.
        AgentArguments::validate(value, schema, path, "t");
    } catch (const InvalidArguments& error) {
        // Only InvalidArguments becomes a sentence. An exception of another type leaves the helper
        // and fails the test, so it can't pass for a refusal.
        return error.what();
    }
    return "";
}

// Two C strings pick this overload, although JSONValue can also be built from text. Its first
// parameter is a tool's name, not a value, so a small-schema case must go through json() first to
// reach the other overload.
std::string failureOf(const char* tool, const char* arguments)
{
    auto entry = AgentTools::tool(tool);
    EXPECT_TRUE(entry.has_value()) << tool;
    try {
        // No path or tool name is passed here: the catalog entry has to supply the name, and the
        // root has to come out as "arguments", as in "arguments.cue must be string for fire_cue."
        AgentArguments::validate(json(arguments), *entry);
    } catch (const InvalidArguments& error) {
        return error.what();
    }
    return "";
}

TEST(AgentArguments, SentencesOverSmallSchemas)
{
    // The schema and value are JSON text, parsed anew for each row, and the sentence must match in
    // full. An empty sentence means that the value is accepted.
    struct Case {
        const char* name;
        const char* schema;
        const char* value;
        const char* sentence;
    };
    // Rows where two checks would fail show which comes first: true breaks both the enum and the
    // type in "enum before type", and the enum's sentence comes out. Bounds print as doubles, so a
    // minimum of 2 reads "2.0" and the text "16" reads "16.0". Unknown keys are taken in name
    // order, so "cue_name" is reported though "zz" is written first, whereas missing ones follow
    // the required list, so ["b","a"] reports b. A missing or unknown field at the top goes by its
    // bare name, a nested one by its full path.
    const Case cases[] = {
        // anyOf: the first passing alternative ends the check, even over an enum it would fail.
        {"anyOf passes", R"({"anyOf":[{"type":"string"},{"type":"number"}],"enum":["x"]})", "3", ""},
        {"anyOf fails", R"({"anyOf":[{"type":"string"},{"type":"number"}]})", "true",
            "arguments has an unsupported value for t."},
        {"empty anyOf", R"({"anyOf":[]})", "1", "arguments has an unsupported value for t."},
        {"anyOf not an array is ignored", R"({"anyOf":{},"type":"number"})", "1", ""},
        // enum before type, and without the tool's name.
        {"enum before type", R"({"enum":["a",null,1],"type":"string"})", "true",
            "arguments must be one of: \"a\", null, 1."},
        {"empty enum admits nothing", R"({"enum":[]})", "\"a\"", "arguments must be one of: ."},
        {"enum compares numbers as numbers", R"({"enum":[1]})", "1.0", ""},
        // type
        {"wrong kind", R"({"type":"string"})", "3", "arguments must be string for t."},
        {"several names", R"({"type":["number","null"]})", "\"2\"", "arguments must be number or null for t."},
        {"integer accepts 3.0", R"({"type":"integer"})", "3.0", ""},
        {"integer refuses 3.5", R"({"type":"integer"})", "3.5", "arguments must be integer for t."},
        {"integer refuses 1e19", R"({"type":"integer"})", "1e19", "arguments must be integer for t."},
        {"number accepts 1e19", R"({"type":"number"})", "1e19", ""},
        {"unknown type name matches nothing", R"({"type":"float"})", "1", "arguments must be float for t."},
        {"number element of a type list reads as text", R"({"type":[1,"string"]})", "true",
            "arguments must be 1 or string for t."},
        {"no type goes on by kind", R"({"minimum":2})", "1", "arguments must be at least 2.0 for t."},
        // bounds
        {"below minimum", R"({"type":"number","minimum":1})", "0.5", "arguments must be at least 1.0 for t."},
        {"above maximum", R"({"type":"number","maximum":0.3})", "0.31", "arguments must be at most 0.3 for t."},
        {"equal to a bound", R"({"type":"number","minimum":1,"maximum":1})", "1", ""},
        {"bound written as text", R"({"maximum":"16"})", "17", "arguments must be at most 16.0 for t."},
        {"bound text that is no number", R"({"maximum":"x"})", "17", ""},
        {"exclusiveMinimum is not checked", R"({"type":"number","exclusiveMinimum":0})", "-5", ""},
        // items
        {"element path", R"({"type":"array","items":{"type":"string"}})", R"(["a","b",3])",
            "arguments[2] must be string for t."},
        {"minItems is not checked", R"({"type":"array","minItems":2})", "[]", ""},
        // objects: unknown before required, hint, valid fields, nested names
        {"unknown before missing", R"({"properties":{"name":{}},"required":["name"],"additionalProperties":false})",
            R"({"zz":1,"cue_name":1})", "Unknown parameter \"cue_name\" for t. Did you mean \"name\"?"},
        {"valid fields listed", R"({"properties":{"b":{},"a":{}},"additionalProperties":false})", R"({"c":1})",
            "Unknown parameter \"c\" for t. Valid fields: a, b."},
        {"no fields to list", R"({"properties":{},"additionalProperties":false})", R"({"x":1})",
            "Unknown parameter \"x\" for t. Valid fields: ."},
        {"additional allowed unless false", R"({"properties":{},"additionalProperties":true})", R"({"x":1})", ""},
        {"missing required", R"({"properties":{"a":{},"b":{}},"required":["b","a"]})", "{}", "Give b for t."},
        {"null counts as present", R"({"properties":{"a":{"type":"string"}},"required":["a"]})", R"({"a":null})",
            "arguments.a must be string for t."},
        {"nested missing named by path",
            R"({"properties":{"s":{"type":"array","items":{"properties":{"d":{}},"required":["d"]}}}})",
            R"({"s":[{"d":1},{}]})", "Give arguments.s[1].d for t."},
        {"nested unknown named by path",
            R"({"properties":{"o":{"properties":{},"additionalProperties":false}}})", R"({"o":{"q":1}})",
            "Unknown parameter \"arguments.o.q\" for t. Valid fields: ."},
        {"members visited in name order", R"({"properties":{"a":{"type":"string"},"b":{"type":"string"}}})",
            R"({"b":1,"a":2})", "arguments.a must be string for t."},
        {"schema that is not an object checks nothing", "true", "1", ""},
    };
    for (const auto& testCase : cases) {
        // The value goes first and the schema second. Both are JSONValue, so swapping them would
        // still compile. The left side is a std::string, which makes this a comparison of contents
        // and not of pointers.
        EXPECT_EQ(failureOf(json(testCase.value), json(testCase.schema)), testCase.sentence) << testCase.name;
    }
}

// Expected sentences here depend on the real schemas, including the sorted list of valid fields.
// Adding, renaming or removing a field of a listed tool can call for a change to these rows.
TEST(AgentArguments, CatalogExamples)
{
    // Unlike in the table above, the sentence is only the start of what must come out. A row can
    // stop in the middle of a long field list, as the add_cue row does after "after, artist, ",
    // and so survive new fields that sort later.
    struct Case {
        const char* tool;
        const char* arguments;
        const char* sentence;
    };
    // Several rows come in pairs that differ by one detail. A lyric_lines of 0 passes under
    // screens but fails under logical_screens, where the minimum is 1. A null passes for
    // operator_view, whose enum lists it, and fails for songs, which must be an array. For
    // wait_seconds, 0.29 and 5.01 fall just outside the range 0.3 to 5, and 5 itself is accepted.
    const Case cases[] = {
        {"fire_cue", "{}", "Give cue for fire_cue."},
        {"fire_cue", R"({"cue":4})", "arguments.cue must be string for fire_cue."},
        {"fire_cue", R"({"cue":"4"})", ""},
        {"go", "[]", "arguments must be object for go."},
        {"go", "null", "arguments must be object for go."},
        {"go", "\"x\"", "arguments must be object for go."},
        {"go", "{}", ""},
        {"go", R"({"force":true})", "Unknown parameter \"force\" for go. Valid fields: ."},
        {"get_show", R"({"x":1})", "Unknown parameter \"x\" for get_show. Valid fields: ."},
        {"import_media", R"({"paths":[1]})", "arguments.paths[0] must be string for import_media."},
        {"import_media", R"({"paths":"a.mov"})", "arguments.paths must be array for import_media."},
        {"update_cue", R"({"cue":"3","out_point":"5"})", "arguments.out_point must be number or null for update_cue."},
        {"update_cue", R"({"cue":"3","type":"audio"})",
            "Unknown parameter \"type\" for update_cue. Valid fields: artist, audio_device_id, bus, crossfade, cue, "},
        {"update_cue", R"({"cue":"3","level":0.5})", ""},
        {"update_cue", R"({"cue":"3"})", ""},
        {"add_cue", R"({"type":"video","cue_name":"x"})", "Unknown parameter \"cue_name\" for add_cue. Did you mean \"name\"?"},
        {"add_cue", R"({"type":"video","media":"Intro"})", ""},
        {"add_cue", R"({"kind":"video"})", "Unknown parameter \"kind\" for add_cue. Valid fields: after, artist, "},
        {"set_screens", R"({"screens":[{"shows":"clean"}]})", "Give arguments.screens[0].display for set_screens."},
        {"set_screens", R"({"screens":[{"display":"1","shows":["media","lasers"]}]})",
            "arguments.screens[0].shows has an unsupported value for set_screens."},
        {"set_screens", R"({"screens":[{"display":"1","lyric_lines":0}]})", ""},
        {"set_screens", R"({"screens":[{"display":"1","lyric_lines":null}]})",
            "arguments.screens[0].lyric_lines must be integer for set_screens."},
        {"set_screens", R"({"logical_screens":[{"lyric_lines":0}]})",
            "arguments.logical_screens[0].lyric_lines must be at least 1.0 for set_screens."},
        {"set_screens", R"({"logical_screens":[{}],"looks":[{"name":"L","lyric_lines":null}]})", ""},
        {"set_screens", R"({"logical_screens":[{"destination":{}}]})",
            "Give arguments.logical_screens[0].destination.type for set_screens."},
        {"list_ndi_sources", R"({"wait_seconds":0.29})", "arguments.wait_seconds must be at least 0.3 for list_ndi_sources."},
        {"list_ndi_sources", R"({"wait_seconds":5.01})", "arguments.wait_seconds must be at most 5.0 for list_ndi_sources."},
        {"list_ndi_sources", R"({"wait_seconds":5})", ""},
        {"list_ndi_sources", R"({"wait_seconds":"2"})", "arguments.wait_seconds must be number for list_ndi_sources."},
        {"clear", R"({"target":"all"})",
            "arguments.target must be one of: \"slides\", \"media\", \"graphics\", \"music\", \"messages\", \"everything\"."},
        {"slide", R"({"action":"goto","index":2.5})", "arguments.index must be integer for slide."},
        {"set_network_feeds", R"({"feeds":[{"name":"A","width":15}]})",
            "arguments.feeds[0].width must be at least 16.0 for set_network_feeds."},
        {"set_network_feeds", R"({"feeds":[{"name":"A","frame_rate":{"numerator":1}}]})",
            "Give arguments.feeds[0].frame_rate.denominator for set_network_feeds."},
        {"set_network_feeds", R"({"feeds":[{"name":"A","source":{"screen":"S1"}},{"name":"B","source":"stage"}]})", ""},
        {"set_network_feeds", R"({"feeds":[{"name":"A","source":"program"}]})",
            "arguments.feeds[0].source has an unsupported value for set_network_feeds."},
        {"update_cue", R"({"cue":"1","geometry":{"width":1}})",
            "Unknown parameter \"arguments.geometry.width\" for update_cue. Valid fields: opacity, rotation, scale, x, y."},
        {"update_cue", R"({"cue":"1","geometry":null,"operator_view":null,"group_duration":-5,"visual_output_ids":[]})", ""},
        {"update_cue", R"({"cue":"1","operator_view":"Cues"})",
            "arguments.operator_view must be one of: \"cues\", \"slides\", null."},
        {"update_cue", R"({"cue":"1","songs":null})", "arguments.songs must be array for update_cue."},
        {"update_cue", R"({"cue":"1","visual_output_ids":["D1",3]})",
            "arguments.visual_output_ids[1] must be string for update_cue."},
        {"update_cue", R"({"cue":"1","slide_dissolve":10.5})", "arguments.slide_dissolve must be at most 10.0 for update_cue."},
        {"new_show", R"({"title":"T","template":"Blank"})",
            "arguments.template must be one of: \"blank\", \"presentation\", \"conference\", \"panel\", \"awards\"."},
        {"create_cue_group", R"({"name":"G","cues":["1"]})", ""},
        {"add_ndi_source", R"({"name":"N","url":5})", "arguments.url must be string or null for add_ndi_source."},
        {"move_cue", R"({"cue":"1","section":"A"})", "Give index for move_cue."},
    };
    for (const auto& testCase : cases) {
        std::string sentence = failureOf(testCase.tool, testCase.arguments);
        // The empty sentence needs its own branch: an empty prefix matches at position 0 of any
        // string, so the check below would let a refusal through in a row that expects acceptance.
        if (std::string(testCase.sentence).empty()) {
            EXPECT_EQ(sentence, "") << testCase.tool << " " << testCase.arguments;
        } else {
            // Searching backwards from position 0 can only match at the very start, so the result
            // is 0 for a prefix and npos otherwise. Text after the prefix isn't checked, even in
            // rows that spell out a whole sentence.
            EXPECT_EQ(sentence.rfind(testCase.sentence, 0), 0u)
                << testCase.tool << " " << testCase.arguments << "\n  got: " << sentence;
        }
    }
}

} // namespace
