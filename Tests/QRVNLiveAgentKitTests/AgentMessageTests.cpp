/*
 * Checks how requests and responses become single JSON lines and are read back, how the control
 * socket's path is chosen and checked, and how socket errors read and compare. Decoding is uneven
 * by design of the calls: a bad request line gives nullopt, while a bad response line throws. The
 * path tests go from makeAddress, which throws on a path it refuses, through resolve with explicit
 * inputs, to standard, which reads the process environment. That last test changes variables
 * shared by the whole process and puts them back at its end.
 */
#include "QRVNLiveAgentKit/AgentMessage.hpp"
#include "QRVNLiveAgentKit/AgentSocketError.hpp"
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"

#include "AgentKitTestSupport.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>

using namespace QRVNLiveAgentKit;

namespace {

TEST(AgentMessage, RequestLineEscapesTheSolidusAndReadsBack)
{
    AgentRequest request{7, "open_show", JSONValue::object({{"path", "/shows/a.quorvane"}, {"n", 2.0}})};
    std::string line = AgentMessage::encode(request);
    // On the wire the text is "\/shows\/a.quorvane"; the doubled backslashes belong to the C++
    // literal. JSON reads an escaped and a plain solidus as the same character, which is why the
    // round trip below still gives the original path.
    EXPECT_NE(line.find("\"\\/shows\\/a.quorvane\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"n\":2"), std::string::npos) << line;
    // None of the request's own strings holds a space, so one found here would have come from the
    // encoder's layout.
    EXPECT_EQ(line.find(' '), std::string::npos) << line;
    EXPECT_EQ(AgentMessage::decodeRequest(line), request);
}

TEST(AgentMessage, ResponseResultAndErrorKeys)
{
    std::string nullResult = AgentMessage::encode(AgentResponse::success(3, nullptr));
    EXPECT_NE(nullResult.find("\"result\":null"), std::string::npos) << nullResult;
    EXPECT_EQ(nullResult.find("\"error\""), std::string::npos) << nullResult;
    // A null result doesn't survive the round trip: the key is written, yet it reads back as no
    // result. That is why this response isn't compared with its original as the others are.
    EXPECT_EQ(AgentMessage::decodeResponse(nullResult).result, std::nullopt) << "a null result reads as absent";

    std::string failed = AgentMessage::encode(AgentResponse::failure(4, "No show is open."));
    EXPECT_EQ(failed.find("\"result\""), std::string::npos) << failed;
    EXPECT_EQ(AgentMessage::decodeResponse(failed), AgentResponse::failure(4, "No show is open."));

    AgentResponse full = AgentResponse::success(5, JSONValue::object({{"a", JSONValue::array({1, "x/y"})}}));
    EXPECT_EQ(AgentMessage::decodeResponse(AgentMessage::encode(full)), full);
}

TEST(AgentMessage, RequestLinesThatAreNotRequests)
{
    // Each line breaks one rule: arguments missing, an id that is text or has a fraction, a tool
    // that isn't text, an array in place of the object, a second value after the first, and lines
    // with no value at all.
    const char* lines[] = {
        R"({"id":1,"tool":"go"})",
        R"({"id":"1","tool":"go","arguments":{}})",
        R"({"id":1.5,"tool":"go","arguments":{}})",
        R"({"id":1,"tool":3,"arguments":{}})",
        R"([1,"go",{}])",
        R"({"id":1,"tool":"go","arguments":{}} {})",
        " ",
        "",
    };
    for (const char* line : lines) {
        EXPECT_EQ(AgentMessage::decodeRequest(line), std::nullopt) << line;
    }
    // The arguments key must be there, but its value may be null, unlike the first line above,
    // which lacks the key. Unknown keys are ignored and the order of keys doesn't matter.
    auto extra = AgentMessage::decodeRequest(R"({"arguments":null,"extra":true,"tool":"go","id":2})");
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(*extra, (AgentRequest{2, "go", JSONValue()}));
    // The carriage return left over from a CR LF line end is JSON whitespace, so it may follow the
    // object where a second value may not.
    EXPECT_TRUE(AgentMessage::decodeRequest("{\"id\":1,\"tool\":\"go\",\"arguments\":{}}\r").has_value());
}

TEST(AgentMessage, NonFiniteNumbersCannotBeWritten)
{
    // JSON has no way to write NaN, so encoding throws, also when the number sits inside an array.
    JSONValue nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(AgentMessage::encode(AgentRequest{1, "go", JSONValue::array({nan})}), AgentMessageError);
    EXPECT_THROW(AgentMessage::encode(AgentResponse::success(1, nan)), AgentMessageError);
    EXPECT_THROW(AgentMessage::decodeResponse("{\"id\":1}"), AgentMessageError);
    EXPECT_THROW(AgentMessage::decodeResponse(""), AgentMessageError);
}

TEST(AgentSocketPath, AddressRuleChecksInOrder)
{
    const std::string exactly103 = "/" + std::string(102, 'a');
    EXPECT_NO_THROW(AgentSocketPath::makeAddress(exactly103));
    // Returns system when nothing was thrown. No check below expects that case, so a path accepted
    // by mistake still fails its comparison.
    auto caseOf = [](const std::string& path) {
        try {
            AgentSocketPath::makeAddress(path);
        } catch (const AgentSocketError& error) {
            return error.errorCase();
        }
        return AgentSocketError::Case::system;
    };
    EXPECT_EQ(caseOf(exactly103 + "a"), AgentSocketError::Case::pathTooLong);
    EXPECT_EQ(caseOf(std::string(200, 'a')), AgentSocketError::Case::invalidPath) << "relative beats too long";
    EXPECT_EQ(caseOf(""), AgentSocketError::Case::invalidPath);
    // The length is given because a plain C string would end at the null byte and leave "/a", an
    // absolute path without the fault being tested.
    EXPECT_EQ(caseOf(std::string("/a\0b", 4)), AgentSocketError::Case::invalidPath);
    // 101 ASCII bytes and one two-byte letter: 103 bytes, accepted; one more byte is too long.
    EXPECT_NO_THROW(AgentSocketPath::makeAddress("/" + std::string(100, 'a') + "\u00e9"));
    // One slash, 101 letters and the two bytes of é make 104 bytes but only 103 characters, so
    // this fails only if the length is counted in bytes.
    EXPECT_EQ(caseOf("/" + std::string(101, 'a') + "\u00e9"), AgentSocketError::Case::pathTooLong);
    sockaddr_un address = AgentSocketPath::makeAddress("/tmp/x.sock");
    EXPECT_EQ(address.sun_family, AF_UNIX);
    EXPECT_STREQ(address.sun_path, "/tmp/x.sock");
}

TEST(AgentSocketPath, Precedence)
{
    QRVNTestSupport::TemporaryFolder install;
    QRVNTestSupport::TemporaryFolder other;
    auto writeSettings = [](const std::filesystem::path& folder, const std::string& contents) {
        // The stream is a temporary, closed at the end of this statement, so the contents are on
        // disk before resolve reads them.
        std::ofstream(folder / AgentSocketPath::settingsFileName) << contents;
    };
    writeSettings(install.path(), R"({"QRVNAgentSocketPath": "/from/setting.sock"})");
    writeSettings(other.path(), R"({"QRVNAgentSocketPath": 5})");
    QRVNTestSupport::TemporaryFolder broken;
    writeSettings(broken.path(), "{not json");

    struct Case {
        const char* name;
        AgentSocketPath::Inputs inputs;
        std::string expected;
    };
    const std::filesystem::path data = "/home/u/.local/share";
    // A source that is present wins even when it gives nothing usable: an empty variable, or a
    // setting that holds the number 5, yields "" and not the default. Only an absent source, or
    // settings that can't be read, lets the next one decide. makeAddress then refuses the empty
    // path as invalidPath.
    const Case cases[] = {
        {"environment wins", {"/env.sock", install.path(), data}, "/env.sock"},
        {"empty environment still wins", {"", install.path(), data}, ""},
        {"setting next", {std::nullopt, install.path(), data}, "/from/setting.sock"},
        {"setting of another kind is empty", {std::nullopt, other.path(), data}, ""},
        {"unreadable settings are ignored", {std::nullopt, broken.path(), data}, "/home/u/.local/share/Quorvane/agent.sock"},
        {"no settings file", {std::nullopt, std::filesystem::path("/nonexistent"), data},
            "/home/u/.local/share/Quorvane/agent.sock"},
        {"no program folder", {std::nullopt, std::nullopt, data}, "/home/u/.local/share/Quorvane/agent.sock"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(AgentSocketPath::resolve(testCase.inputs), testCase.expected) << testCase.name;
    }
}

TEST(AgentSocketPath, StandardReadsThisProcessEnvironment)
{
    // XDG_DATA_HOME must be set before this test runs. The value is copied because setenv below
    // may invalidate the pointer from getenv, and the copy is needed to restore the variable.
    const std::string dataHome = std::getenv("XDG_DATA_HOME");
    EXPECT_EQ(AgentSocketPath::standard(), dataHome + "/Quorvane/agent.sock");
    ::setenv("QUORVANE_AGENT_SOCKET", "", 1);
    EXPECT_EQ(AgentSocketPath::standard(), "");
    ::setenv("QUORVANE_AGENT_SOCKET", "/x/y.sock", 1);
    EXPECT_EQ(AgentSocketPath::standard(), "/x/y.sock");
    ::unsetenv("QUORVANE_AGENT_SOCKET");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    // A relative XDG_DATA_HOME counts as unset, so the path falls back to the home folder. The
    // socket variable had to be unset first, since it would win over both.
    EXPECT_EQ(AgentSocketPath::standard(), std::string(std::getenv("HOME")) + "/.local/share/Quorvane/agent.sock");
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
}

TEST(AgentSocketError, SentencesAndEquality)
{
    EXPECT_STREQ(AgentSocketError::notRunning().what(),
        "Quorvane isn't running or its local connection is unavailable. Open Quorvane; check Settings \u2192 Agent "
        "control for connection errors.");
    // The part after the colon is the system's own text for EMFILE, so this line depends on the C
    // library's wording.
    EXPECT_STREQ(AgentSocketError::system("Couldn't open a socket", EMFILE).what(),
        "Couldn't open a socket: Too many open files");
    EXPECT_EQ(AgentSocketError::closed(), AgentSocketError::closed());
    // Both errors have the same case; the differing text alone makes them unequal.
    EXPECT_FALSE(AgentSocketError::system("a") == AgentSocketError::system("b"));
    EXPECT_FALSE(AgentSocketError::timedOut() == AgentSocketError::responseLost());
}

} // namespace
