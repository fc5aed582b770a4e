/*
 * Checks the tool catalog and the MCP server within one process, with no socket and no child
 * process. The catalog tests read AgentTools directly; the server tests wrap an MCPServer around a
 * stub call function and hand it one JSON-RPC line at a time through handle. What comes back is an
 * optional reply line, mostly compared as exact text, so key order and the spelling of numbers
 * count, and nullopt means silence. What reaches the stub shows which requests got past the checks
 * on version, id, tool name and arguments. Server tests build their own server, so no state passes
 * from one test to the next.
 */
#include "QRVNLiveAgentKit/MCPServer.hpp"
#include "QRVNLiveAgentKit/AgentTools.hpp"

#include "AgentKitTestSupport.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <vector>

using namespace QRVNLiveAgentKit;

namespace {

// Text that does not parse records a failure without ending the test, and the caller goes on with
// a default JSONValue.
JSONValue json(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(JSONValue());
}

// The catalog's order is part of what is checked, because the loop pairs entry i with expected[i].
// Adding or moving a tool therefore means changing this table at the same position, the totals
// below it and the positions checked in the golden catalog test.
TEST(AgentTools, CatalogOrderAndTiers)
{
    const std::pair<const char*, AgentTier> expected[] = {
        {"get_show", AgentTier::observe}, {"get_state", AgentTier::observe}, {"ready_check", AgentTier::observe},
        {"list_displays", AgentTier::observe}, {"list_ndi_sources", AgentTier::observe}, {"go", AgentTier::run},
        {"fire_cue", AgentTier::run}, {"set_next", AgentTier::run}, {"panic", AgentTier::run},
        {"pause_all", AgentTier::run}, {"resume_all", AgentTier::run}, {"talk_over", AgentTier::run},
        {"clear", AgentTier::run}, {"safe_slide", AgentTier::run}, {"slide", AgentTier::run},
        {"send_message", AgentTier::run}, {"adjust_timer", AgentTier::run}, {"quit_app", AgentTier::run},
        {"restart_app", AgentTier::run}, {"launch_app", AgentTier::observe}, {"lock_show", AgentTier::run},
        {"new_show", AgentTier::edit}, {"open_show", AgentTier::edit}, {"save_show", AgentTier::edit},
        {"set_title", AgentTier::edit}, {"import_media", AgentTier::edit}, {"add_ndi_source", AgentTier::edit},
        {"set_network_feeds", AgentTier::edit}, {"add_section", AgentTier::edit}, {"update_section", AgentTier::edit},
        {"delete_section", AgentTier::edit}, {"add_cue", AgentTier::edit}, {"update_cue", AgentTier::edit},
        {"delete_cue", AgentTier::edit}, {"move_cue", AgentTier::edit}, {"create_cue_group", AgentTier::edit},
        {"update_cue_group", AgentTier::edit}, {"remove_cue_group", AgentTier::edit}, {"add_song", AgentTier::edit},
        {"update_song", AgentTier::edit}, {"set_screens", AgentTier::edit}, {"set_safe_slide", AgentTier::edit},
        {"undo", AgentTier::edit}, {"redo", AgentTier::edit},
    };
    const auto& all = AgentTools::all();
    // Has to be an ASSERT: the loop indexes expected, which has 44 entries, by the catalog's own
    // size, and a longer catalog would read past its end.
    ASSERT_EQ(all.size(), 44u);
    int counts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, expected[i].first) << i;
        EXPECT_EQ(all[i].tier, expected[i].second) << all[i].name;
        // The tier's integer value is the index, so the totals below rely on observe being 0, run
        // 1 and edit 2. A fourth tier would need a larger array.
        ++counts[static_cast<int>(all[i].tier)];
        const JSONValue& schema = all[i].inputSchema;
        EXPECT_EQ(*schema.member("type"), JSONValue("object")) << all[i].name;
        // objectValue and arrayValue give nullptr for a value of another kind, so these two lines
        // check the type as well as the presence of a value. An empty required list still passes.
        EXPECT_NE(schema.member("properties")->objectValue(), nullptr) << all[i].name;
        EXPECT_NE(schema.member("required")->arrayValue(), nullptr) << all[i].name;
        // With additionalProperties false, a schema accepts no argument names beyond those it
        // lists, so a misspelt argument does not fit it.
        EXPECT_EQ(*schema.member("additionalProperties"), JSONValue(false)) << all[i].name;
        EXPECT_FALSE(all[i].description.empty());
    }
    // 6 + 15 + 23 makes the 44 tools. launch_app counts as observe although it stands among the
    // run tools, so the tiers are not contiguous blocks of the list.
    EXPECT_EQ(counts[0], 6);
    EXPECT_EQ(counts[1], 15);
    EXPECT_EQ(counts[2], 23);
    EXPECT_EQ(AgentTools::tool("add_cue")->inputSchema.member("properties")->objectValue()->size(), 49u);
    EXPECT_EQ(AgentTools::tool("update_cue")->inputSchema.member("properties")->objectValue()->size(), 47u);
}

// Lookup is by exact name: other capitals, a space on either side and the empty string all find
// nothing. Tier names are just as strict, so \"Edit\" is not a tier.
TEST(AgentTools, LookupAndTiers)
{
    EXPECT_EQ(AgentTools::tool("get_show")->name, "get_show");
    EXPECT_EQ(AgentTools::tool("launch_app")->tier, AgentTier::observe);
    for (const char* name : {"Get_Show", " get_show", "get_show ", ""}) {
        EXPECT_FALSE(AgentTools::tool(name).has_value()) << name;
    }
    EXPECT_EQ(agentTierFromRawValue("edit"), AgentTier::edit);
    EXPECT_EQ(agentTierFromRawValue("Edit"), std::nullopt);
    JSONValue description = AgentTools::tool("go")->mcpDescription();
    // A client's description of a tool has three members, and the tier is not among them. Adding
    // the tier there would change what tools/list sends.
    EXPECT_EQ(description.objectValue()->size(), 3u);
    EXPECT_EQ(*description.member("name"), JSONValue("go"));
    EXPECT_EQ(description.member("tier"), nullptr);
}

TEST(AgentTools, SchemaDetailsFromTheTables)
{
    // The return type is deduced by value, so the caller gets its own copy of the property's
    // schema. Pointers that member returns from that copy are used within the same expression,
    // before the temporary is gone. The tool and the property must both exist, because the results
    // are dereferenced unchecked.
    auto property = [](const char* tool, const char* name) {
        return *AgentTools::tool(tool)->inputSchema.member("properties")->member(name);
    };
    // Compared as parsed values, so the order in which this literal writes its keys does not have
    // to match text().
    EXPECT_EQ(property("fire_cue", "cue"),
        json(R"({"type":"string","description":"A cue: its id, its number in the run of show (\"4\"), or its exact name."})"));
    // A property that may be cleared lists null as a second type. An enum has to list null among
    // its values too, as operator_view does next, or the null would be refused there.
    EXPECT_EQ(property("update_cue", "out_point"),
        json(R"({"type":["number","null"],"description":"video, audio: seconds into the file to stop; null plays to the end."})"));
    EXPECT_EQ(property("update_cue", "operator_view").member("enum")->text(), R"(["cues","slides",null])");
    EXPECT_EQ(property("update_cue", "geometry").member("properties")->text(),
        R"({"opacity":{"type":"number"},"rotation":{"type":"number"},"scale":{"type":"number"},"x":{"type":"number"},"y":{"type":"number"}})");
    // Without a required list, JSON Schema lets an update give some of the geometry members, such
    // as x alone.
    EXPECT_EQ(property("update_cue", "geometry").member("required"), nullptr);
    EXPECT_EQ(*property("set_screens", "screens").member("items")->member("properties")->member("shows")->member("description"),
        JSONValue("everything | clean | overlay | backdrop, or an array of layers: background, media, slides, graphics, "
                  "holding, messages"));
    // text() writes keys in sorted order and whole numbers without a fraction, so this also pins 5
    // rather than 5.0 and 0.3 without stray digits.
    EXPECT_EQ(property("list_ndi_sources", "wait_seconds").text(),
        R"({"description":"Seconds to wait for discovery, 0.3–5 (default 2).","maximum":5,"minimum":0.3,"type":"number"})");
    EXPECT_EQ(property("create_cue_group", "cues").member("minItems")->text(), "2");
    // text() gives JSON, so a string comes back with its quotes; stringValue would give the bare
    // characters.
    EXPECT_EQ(property("add_song", "follow").member("description")->text(), "\"When the song's cue starts.\"");
}

// The tools/list answer is compared with a reviewed copy; a mismatch writes the new answer beside it.
TEST(MCPServer, ToolsListMatchesTheGoldenCatalog)
{
    // The stub returns an empty result, so the tools compared below can come from the server
    // alone.
    MCPServer server([](const std::string&, const JSONValue&) { return AgentResponse::success(0, nullptr); });
    auto reply = server.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    ASSERT_TRUE(reply.has_value());
    JSONValue tools = *json(*reply).member("result");
    const std::string goldenPath = QRVN_SOURCE_DIR "/Tests/QRVNLiveAgentKitTests/golden/tools-list.json";
    // Both sides are compared as parsed values, so the layout of the golden file does not matter.
    // A golden file that does not parse counts as a mismatch and also leads to the new answer
    // being written.
    auto golden = JSONValue::parse(QRVNTestSupport::readText(goldenPath));
    if (!golden || *golden != tools) {
        // The golden file itself is left alone: accepting a changed catalog takes a deliberate
        // copy of the .actual file over it. FAIL returns from the test, so the checks below run on
        // a matching list.
        std::ofstream(goldenPath + ".actual") << tools.prettyText() << "\n";
        FAIL() << "tools/list differs from " << goldenPath << "; the answer was written beside it (.actual)";
    }
    // A reference into tools, which therefore has to stay alive and unchanged while list is used.
    const auto& list = *tools.member("tools")->arrayValue();
    ASSERT_EQ(list.size(), 44u);
    EXPECT_EQ(*list.front().member("name"), JSONValue("get_show"));
    EXPECT_EQ(*list[19].member("name"), JSONValue("launch_app"));
    EXPECT_EQ(*list.back().member("name"), JSONValue("redo"));
}

// Holds copies, so a call can still be examined after the stub has returned and the request it
// came from is gone.
struct RecordedCall {
    std::string tool;
    JSONValue arguments;
};

// Sends one server a table of request lines, covering refusals, silence and calls that run. No
// initialize comes first, and handle still answers pings and calls, so it does not enforce the
// handshake.
TEST(MCPServer, JSONRPCCases)
{
    std::vector<RecordedCall> calls;
    // The tool name picks the kind of answer. All answers carry id 1 while the four calls that get
    // here have ids 5 to 8, so the expected replies prove that the id sent out comes from the
    // request and not from the AgentResponse.
    MCPServer server([&](const std::string& tool, const JSONValue& arguments) {
        calls.push_back({tool, arguments});
        // A success with no result at all; the reply shows it as the text null.
        if (tool == "get_state") {
            return AgentResponse(1, true);
        }
        // A failure with no error text, for which the server supplies \"Failed\".
        if (tool == "panic") {
            return AgentResponse(1, false);
        }
        if (tool == "fire_cue") {
            return AgentResponse::failure(1, "That cue no longer exists.");
        }
        // The keys are given as b, then a, so that the reply shows them being sorted.
        return AgentResponse::success(1, JSONValue::object({{"b", JSONValue::array({true})}, {"a", 1}}));
    });
    // JSON-RPC answers with a null id when the request's id could not be read, as with text that
    // does not parse.
    const std::string parseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
    const std::string invalidRequest = R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";
    struct Case {
        const char* name;
        const char* line;
        // nullopt means handle returns no line, which differs from an empty one.
        std::optional<std::string> reply;
    };
    // The rows separate two kinds of failure. A request the server turns down gets a JSON-RPC
    // error member, with -32602 for an unknown tool or bad arguments; a tool that ran and failed
    // gets an ordinary result with isError true. The version is checked before silence is granted:
    // a notification marked 1.0 is answered with Invalid Request, while the same one marked 2.0
    // gets nothing. Row order matters too, since calls is indexed below.
    const Case cases[] = {
        {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"unknown method, string id", R"({"jsonrpc":"2.0","id":"a","method":"nope"})",
            R"({"error":{"code":-32601,"message":"Method not found"},"id":"a","jsonrpc":"2.0"})"},
        {"no jsonrpc member", R"({"id":2,"method":"ping"})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":2,"jsonrpc":"2.0"})"},
        {"another jsonrpc version", R"({"jsonrpc":"1.0","id":"v","method":"ping"})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":"v","jsonrpc":"2.0"})"},
        {"jsonrpc as a number", R"({"jsonrpc":2.0,"id":2,"method":"tools/call","params":{"name":"go"}})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":2,"jsonrpc":"2.0"})"},
        {"notification of another version", R"({"jsonrpc":"1.0","method":"notifications/initialized"})", invalidRequest},
        {"object id refused", R"({"jsonrpc":"2.0","id":{"k":[1]},"method":"ping"})", invalidRequest},
        {"fractional id echoed", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        {"empty object", "{}", invalidRequest},
        {"blank line", "   ", parseError},
        {"empty line", "", parseError},
        {"not JSON", "{nope", parseError},
        {"array", "[1]", invalidRequest},
        {"numeric method", R"({"jsonrpc":"2.0","id":1,"method":5})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":1,"jsonrpc":"2.0"})"},
        {"method not text", R"({"jsonrpc":"2.0","id":9,"method":true})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":9,"jsonrpc":"2.0"})"},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"null id is refused, not taken as a notification", R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
            invalidRequest},
        {"null id of a call", R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{"name":"go"}})",
            invalidRequest},
        {"call without id is not carried out", R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"go"}})", std::nullopt},
        {"unknown tool", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"GO"}})",
            R"({"error":{"code":-32602,"message":"Unknown tool"},"id":3,"jsonrpc":"2.0"})"},
        {"numeric tool name", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":5}})",
            R"({"error":{"code":-32602,"message":"Unknown tool"},"id":3,"jsonrpc":"2.0"})"},
        {"no tool name", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{}})",
            R"({"error":{"code":-32602,"message":"Unknown tool"},"id":3,"jsonrpc":"2.0"})"},
        {"params not an object", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":[1]})",
            R"({"error":{"code":-32602,"message":"Unknown tool"},"id":3,"jsonrpc":"2.0"})"},
        {"validation failure", R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"fire_cue","arguments":{}}})",
            R"({"error":{"code":-32602,"message":"Give cue for fire_cue."},"id":4,"jsonrpc":"2.0"})"},
        {"null arguments fail validation", R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"go","arguments":null}})",
            R"({"error":{"code":-32602,"message":"arguments must be object for go."},"id":4,"jsonrpc":"2.0"})"},
        {"success without result", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_state"}})",
            R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"null","type":"text"}],"isError":false}})"},
        {"failure without error text", R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"panic","arguments":{}}})",
            R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"Failed","type":"text"}],"isError":true}})"},
        {"tool failure is a result", R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"fire_cue","arguments":{"cue":"9"}}})",
            R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"That cue no longer exists.","type":"text"}],"isError":true}})"},
        {"result as pretty text", R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"get_show"}})",
            R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"a\" : 1,\n  \"b\" : [\n    true\n  ]\n}","type":"text"}],"isError":false}})"},
    };
    for (const auto& testCase : cases) {
        auto reply = server.handle(testCase.line);
        EXPECT_EQ(reply, testCase.reply) << testCase.name;
    }
    // Also guards the indexing that follows. The four are get_state, panic, fire_cue and get_show,
    // in table order.
    ASSERT_EQ(calls.size(), 4u) << "notifications and refused calls never reach the call function";
    EXPECT_EQ(calls[0].tool, "get_state");
    // Leaving arguments out differs from sending null, which the table shows being refused with
    // -32602.
    EXPECT_EQ(calls[0].arguments, JSONValue(JSONValue::Object{})) << "absent arguments are an empty object";
    EXPECT_EQ(calls[2].arguments, JSONValue::object({{"cue", "9"}}));
}

// Ids come back exactly as sent, one past 2^53 or with 30 digits too, never through a double;
// batches, methods that are not text and ids of the wrong kind are answered as the JSON-RPC rules
// say, neither served nor called parse errors.
TEST(MCPServer, IdsAndRequestsAsTheJSONRPCRulesSay)
{
    MCPServer server([](const std::string&, const JSONValue&) { return AgentResponse(0, true); });
    const std::string invalidRequest = R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";
    // 9007199254740993 is 2^53 + 1, which a double would turn into ...992; the next ids fall
    // outside signed and unsigned 64 bits, and 1.50e3 must not become 1500. With a repeated id the
    // last one counts, and an id inside params, inside a list or inside a string's text is passed
    // over. String ids keep their value but not their escapes: a\\/b returns as a/b. A batch of
    // two pings gets one refusal, not two replies.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})",
            R"({"id":9007199254740993,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":-9223372036854775809,"method":"ping"})",
            R"({"id":-9223372036854775809,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"nope"})",
            R"({"error":{"code":-32601,"message":"Method not found"},"id":123456789012345678901234567890,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id" : 1.50e3 , "method":"ping"})", R"({"id":1.50e3,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","params":{"id":7},"method":"ping","id":1,"id":18446744073709551617})",
            R"({"id":18446744073709551617,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"a\/b","method":"ping"})", R"({"id":"a/b","jsonrpc":"2.0","result":{}})"},
        {R"( {"jsonrpc":"2.0","note":"}\",\"id\":5,[","list":[{"id":6},"]"],"id"	:	-0.0e-0	,"method":"ping"} )",
            R"({"id":-0.0e-0,"jsonrpc":"2.0","result":{}})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])", invalidRequest},
        {"[]", invalidRequest},
        {"7", invalidRequest},
        {R"({"jsonrpc":"2.0","method":["ping"]})", invalidRequest},
        {R"({"jsonrpc":"2.0","id":3,"method":null})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":{"n":1},"method":"ping"})", invalidRequest},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", invalidRequest},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", invalidRequest},
        {R"({"jsonrpc":"2.0","id":false,"method":"tools/call","params":{"name":"go"}})", invalidRequest},
    };
    for (const auto& [line, reply] : cases) {
        EXPECT_EQ(server.handle(line), reply) << line;
    }
}

// The three versions the server knows are echoed back. An unknown one, a number in its place or no
// params at all gets 2025-06-18 instead of an error, which leaves the client to decide whether to
// go on.
TEST(MCPServer, InitializeNegotiatesTheProtocolVersion)
{
    MCPServer server([](const std::string&, const JSONValue&) { return AgentResponse(0, true); });
    const std::pair<const char*, const char*> cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})", "2024-11-05"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})", "2025-03-26"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})", "2025-06-18"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})", "2025-06-18"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", "2025-06-18"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":7}})", "2025-06-18"},
    };
    for (const auto& [line, version] : cases) {
        JSONValue result = *json(*server.handle(line)).member("result");
        EXPECT_EQ(*result.member("protocolVersion"), JSONValue(version)) << line;
        EXPECT_EQ(result.member("capabilities")->text(), R"({"tools":{"listChanged":false}})");
        // Exact text, so a new server version has to be entered here as well.
        EXPECT_EQ(result.member("serverInfo")->text(), R"({"name":"quorvane","version":"2.0-alpha.9"})");
        // rfind with position 0 can match at the very start alone, so this checks the prefix and
        // leaves the rest of the instructions free to change.
        EXPECT_EQ(result.member("instructions")->stringValue()->rfind("Quorvane runs live events:", 0), 0u);
    }
}

// The exception's what() text becomes the answer of a failed tool, with isError true, rather than
// escaping handle or turning into a JSON-RPC error. The client thus still gets a reply to its id.
TEST(MCPServer, CallFunctionThatThrowsStillGetsAReply)
{
    // The return type has to be written out: a lambda that just throws would be deduced as
    // returning void.
    MCPServer server([](const std::string&, const JSONValue&) -> AgentResponse {
        throw std::runtime_error("Something broke.");
    });
    EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"go"}})"),
        R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Something broke.","type":"text"}],"isError":true}})");
}

// JSON has no way to write infinity. The whole result then becomes the text null, not an array
// holding null, and the call still counts as a success.
TEST(MCPServer, ResultWithNonFiniteNumberStillAnswers)
{
    MCPServer server([](const std::string&, const JSONValue&) {
        return AgentResponse::success(1, JSONValue::array({std::numeric_limits<double>::infinity()}));
    });
    auto reply = server.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_show"}})");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"null","type":"text"}],"isError":false}})");
}

// The official SDK's stdio client drops the whole connection on a line past 10 MiB, so a longer
// answer never goes out: it becomes a tool error giving its size, and the agent keeps its bridge.
TEST(MCPServer, AnswerPastWhatAClientTakesBecomesAToolErrorWithItsSize)
{
    // The stub captures both variables by reference and reads them when it is called, so they must
    // be set before handle runs.
    std::size_t answerBytes = 0;
    bool ok = true;
    MCPServer server([&](const std::string&, const JSONValue&) {
        return ok ? AgentResponse::success(1, JSONValue(std::string(answerBytes, 'x')))
                  : AgentResponse::failure(1, std::string(answerBytes, 'x'));
    });
    // The tool's name matters here, since the refusal text opens with it.
    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"open_show","arguments":{"path":"/s"}}})";
    struct Case {
        std::size_t bytes;
        bool ok;
        std::optional<std::string> refusal;
    };
    // The reply line around an answer of n bytes is n plus a fixed wrapper.
    answerBytes = 0;
    // Measured with an empty successful answer, whose text is two quotes, each escaped in the
    // line: 93 bytes in all. The letter x needs no escaping, so each further byte of the answer
    // adds exactly one. The figure holds for successes; a failure's text goes out without those
    // quotes.
    const std::size_t wrapper = server.handle(call)->size();
    const auto answerForReply = [&](std::size_t replyBytes) { return replyBytes - wrapper; };
    // The size is given to one decimal but not below 10.0, since a smaller figure would contradict
    // the limit named beside it. One byte over maxReplyBytes is about 9.94 MiB and still reads
    // 10.0.
    const std::string justOver = "open_show ran, but its answer was too large to send: it would have been 10.0 MiB, "
                                 "more than the 10 MiB an MCP client takes.";
    // The limit is inclusive: a reply of exactly maxReplyBytes goes out and one byte more is
    // refused. Larger sizes round to the nearest tenth, so 10 MiB + 60 KiB, about 10.06, reads
    // 10.1, and 12,500,000 bytes, about 11.92, reads 11.9. The last row is a failed call, whose
    // refusal says \"failed\" instead of \"ran\".
    const Case cases[] = {
        {MCPServer::maxReplyBytes - 200, true, std::nullopt},
        {answerForReply(MCPServer::maxReplyBytes - 1), true, std::nullopt},
        {answerForReply(MCPServer::maxReplyBytes), true, std::nullopt},
        // Just over our limit, 64 KiB short of 10 MiB, read "9.9 MiB, more than the 10 MiB".
        {answerForReply(MCPServer::maxReplyBytes + 1), true, justOver},
        {answerForReply(MCPServer::maxReplyBytes + 50 * 1024), true, justOver},
        {answerForReply(10 * 1024 * 1024), true, justOver},
        {answerForReply(10 * 1024 * 1024 + 60 * 1024), true,
            "open_show ran, but its answer was too large to send: it would have been 10.1 MiB, more than the 10 MiB "
            "an MCP client takes."},
        {12'500'000, true,
            "open_show ran, but its answer was too large to send: it would have been 11.9 MiB, more than the 10 MiB "
            "an MCP client takes."},
        {20 * 1024 * 1024, false,
            "open_show failed, and its answer was too large to send: it would have been 20.0 MiB, more than the 10 MiB "
            "an MCP client takes."},
    };
    for (const auto& testCase : cases) {
        answerBytes = testCase.bytes;
        ok = testCase.ok;
        auto reply = server.handle(call);
        ASSERT_TRUE(reply.has_value());
        // Holds for the refusals too: the message that replaces an answer must itself fit.
        EXPECT_LE(reply->size(), MCPServer::maxReplyBytes);
        // Runs at once and returns copies of the text and the flag, because result ends with the
        // lambda and pointers into it would dangle.
        auto [text, isError] = [&] {
            JSONValue result = *json(*reply).member("result");
            return std::pair(*result.member("content")->arrayValue()->at(0).member("text")->stringValue(),
                *result.member("isError")->boolValue());
        }();
        if (testCase.refusal) {
            // The flag is true even where the tool succeeded, so the words \"ran, but\" are what
            // tells the agent that the action took place and need not be repeated.
            EXPECT_TRUE(isError);
            EXPECT_EQ(text, *testCase.refusal) << testCase.bytes;
        } else {
            EXPECT_FALSE(isError);
            // The two extra bytes are the quotes around the string, since a result is sent as its
            // JSON text.
            EXPECT_EQ(text.size(), testCase.bytes + 2) << "an answer that fits goes as it is";
        }
    }
}

// Covers the path of a long call: the token goes in with the request, progress lines carry it back
// out, and a cancel line names the request to stop.
TEST(MCPServer, ProgressTokensReachTheCallAndCancelsAreRead)
{
    std::vector<std::optional<JSONValue>> tokens;
    // This form of call function also receives CallInfo and returns an optional, so it can say
    // that there is nothing to answer.
    MCPServer server([&](const std::string&, const JSONValue&, const MCPServer::CallInfo& info) {
        tokens.push_back(info.progressToken);
        return std::optional<AgentResponse>(info.id == JSONValue("gone") ? std::nullopt
                                                                           : std::optional(AgentResponse(0, true)));
    });
    server.handle(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_state","_meta":{"progressToken":"t1"}}})");
    server.handle(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_state","_meta":{"progressToken":7}}})");
    server.handle(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_state"}})");
    // Tokens keep their JSON type, so 7 stays a number, and a call without _meta gives nullopt.
    // The comparison comes before the \"gone\" call, which adds a fourth entry.
    EXPECT_EQ(tokens, (std::vector<std::optional<JSONValue>>{JSONValue("t1"), JSONValue(7), std::nullopt}));
    EXPECT_EQ(server.handle(R"({"jsonrpc":"2.0","id":"gone","method":"tools/call","params":{"name":"get_state"}})"),
        std::nullopt)
        << "a cancelled call gets no reply";

    // A double with a whole value is written without a fraction, so 5000.0 goes out as 5000.
    EXPECT_EQ(MCPServer::progressNotification(JSONValue("t1"), 120, 5000.0, std::string("Importing Talk.pdf")),
        R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"Importing Talk.pdf","progress":120,"progressToken":"t1","total":5000}})");
    // A missing total or message is left out of params instead of being sent as null.
    EXPECT_EQ(MCPServer::progressNotification(JSONValue(7), 0.5, std::nullopt, std::nullopt),
        R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":0.5,"progressToken":7}})");

    // Gives the id of the request to cancel in its own JSON type, number or string, to be matched
    // against the id that CallInfo carries. The reason plays no part in the result.
    EXPECT_EQ(MCPServer::cancelledRequest(
                  R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":4,"reason":"AbortError"}})"),
        JSONValue(4));
    EXPECT_EQ(MCPServer::cancelledRequest(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"a"}})"),
        JSONValue("a"));
    // The method decides, not the presence of a requestId: a progress notification that has one is
    // still no cancel.
    EXPECT_EQ(MCPServer::cancelledRequest(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"requestId":4}})"),
        std::nullopt);
    EXPECT_EQ(MCPServer::cancelledRequest(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), std::nullopt);
}

} // namespace
