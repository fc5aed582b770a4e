#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"
#include "QRVNLiveAgentKit/AgentSocketServer.hpp"

#include "AgentKitTestSupport.hpp"
#include "ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "SocketTestSupport.hpp"
#include "quorvane-mcp/SessionEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace QRVNLiveAgentKit;
using namespace std::chrono_literals;

namespace {

// Turns a reply line into a value, and a missing or broken line into null after recording the
// failure. It uses EXPECT because GoogleTest's ASSERT macros can't be used in a function that
// returns a value, so the caller goes on and must cope with null.
JSONValue json(const std::optional<std::string>& line)
{
    EXPECT_TRUE(line.has_value());
    auto value = JSONValue::parse(line.value_or(""));
    EXPECT_TRUE(value.has_value()) << line.value_or("");
    return value.value_or(JSONValue());
}

// The tool and the arguments are pasted in as they are, without escaping, so arguments must
// already be JSON text, such as {"force":true}.
std::string callLine(int id, const std::string& tool, const std::string& arguments = "{}")
{
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool
        + "\",\"arguments\":" + arguments + "}}";
}

// The text and error flag of a tools/call reply.
std::pair<std::string, bool> toolResult(const JSONValue& reply)
{
    const JSONValue* result = reply.member("result");
    EXPECT_NE(result, nullptr) << reply.text();
    // A reply with an error in place of a result ends here, recorded as a failure, before the
    // missing member would be dereferenced.
    if (result == nullptr) {
        return {"", false};
    }
    // From here on the reply must have the shape of a tool result: a content array whose first
    // item has a text, and an isError that reads as a boolean. at(0) throws on an empty array.
    const auto& content = *result->member("content")->arrayValue();
    return {*content.at(0).member("text")->stringValue(), *result->member("isError")->boolValue()};
}

// Gone, or a zombie that nobody has reaped yet.
bool hasEnded(pid_t pid)
{
    // On Linux this file begins with the process id, the name in parentheses and a one-letter
    // state. Splitting at white space finds the state as long as the program's name has no space
    // in it. A file that can't be read means the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state)) {
        return true;
    }
    return state == "Z";
}

// The application's socket as a test stand-in, recording what reaches it.
class StandInApplication {
public:
    // The handler records the request before it chooses an answer, so a refused call is in the
    // record too. Three kinds of answer follow: a refusal for a restart without force, the import
    // with its progress, and for the rest an echo of the tool and its arguments.
    explicit StandInApplication(const std::string& path)
        : server_(path, [this](AgentRequest request, AgentSocketServer::Reply reply) {
              {
                  // The lock ends with this block, before anything is answered. importMedia()
                  // takes the same mutex for /gate, and locking it twice on one thread would be
                  // undefined and likely hang.
                  std::lock_guard lock(mutex_);
                  requests_.push_back(request);
              }
              // Only the presence of force counts, not its value. A restart that has it falls
              // through to the echo below and so is accepted.
              if (request.tool == "restart_app" && request.arguments.member("force") == nullptr) {
                  reply(AgentResponse::failure(request.id, "Cues are playing. Give force true to restart anyway."));
                  return;
              }
              if (request.tool == "import_media") {
                  importMedia(request, reply);
                  return;
              }
              reply(AgentResponse::success(request.id,
                  JSONValue::object({{"tool", request.tool}, {"arguments", request.arguments}})));
          })
    {
        server_.start();
    }
    // Stops the server while the mutex and the records its handler uses still exist.
    ~StandInApplication() { server_.stop(); }

    // Gives back a copy made under the lock, so a test can walk through it while the handler goes
    // on recording.
    std::vector<AgentRequest> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    int cancels() const { return cancels_; }

    // Answers the import of /gate that waits.
    void openGate()
    {
        // Takes the stored reply and id out under the lock and answers after releasing it. A /gate
        // import must have arrived first, since until then gate_ is an empty Reply; the test makes
        // sure by reading that import's progress line before it calls this.
        AgentSocketServer::Reply reply;
        std::int64_t id = 0;
        {
            std::lock_guard lock(mutex_);
            reply = gate_;
            id = gateID_;
        }
        reply(AgentResponse::success(id, JSONValue::object({{"imported", JSONValue::array({"gate"})}})));
    }

private:
    // Three reports, then the answer; the file /hold reports once and waits for a cancel, /gate
    // reports once and waits for openGate().
    void importMedia(const AgentRequest& request, const AgentSocketServer::Reply& reply)
    {
        // The first path alone decides how the import behaves. A paths array must not be empty
        // here, because front() is called on it without a check; importLine() puts one file in it.
        const JSONValue* paths = request.arguments.member("paths");
        if (paths != nullptr && paths->arrayValue() != nullptr && paths->arrayValue()->front() == JSONValue("/gate")) {
            {
                std::lock_guard lock(mutex_);
                // Stored before the progress goes out. Once the test has seen the progress line,
                // openGate() is certain to find the reply.
                gate_ = reply;
                gateID_ = request.id;
            }
            reply.progress(0.5, 1.0, std::string("Importing gate"));
            return;
        }
        if (paths != nullptr && paths->arrayValue() != nullptr && paths->arrayValue()->front() == JSONValue("/hold")) {
            // Registered before the progress is reported, because the test sends its cancel as
            // soon as it has read that line. The id and the reply are captured by value, since the
            // request is gone by the time a cancel comes. The cancelled import still answers, with
            // an empty list, which gives the bridge a late reply that it must not pass on.
            reply.onCancel([this, reply, id = request.id] {
                ++cancels_;
                reply(AgentResponse::success(id, JSONValue::object({{"imported", JSONValue::Array{}}})));
            });
            reply.progress(0.5, 1.0, std::string("Importing hold · 1 of 2 pages"));
            return;
        }
        // Progress counts pages out of 3, so the client should see 1, 2 and 3 with a total of 3,
        // and then the answer.
        for (int page = 1; page <= 3; ++page) {
            reply.progress(page, 3.0, "Importing Talk.pdf · " + std::to_string(page) + " of 3 pages");
        }
        reply(AgentResponse::success(request.id, JSONValue::object({{"imported", JSONValue::array({"Talk"})}})));
    }

    // Atomic because the cancel handler raises it while the test's thread polls it through
    // cancels().
    std::atomic<int> cancels_{0};
    std::mutex mutex_;
    std::vector<AgentRequest> requests_;
    // Both this and gateID_ are written and read under mutex_, and belong to the same request.
    AgentSocketServer::Reply gate_;
    std::int64_t gateID_ = 0;
    // Declared last so that it is built after the members its handler uses and destroyed before
    // them.
    AgentSocketServer server_;
};

// Gives each test a fresh folder, so sockets, scripts and process id files from one test can't be
// met by another. The helpers build on that folder: one starts the bridge against socketPath, the
// others prepare a fake session and a fake installation for the tests of launch_app.
class QuorvaneMCP : public ::testing::Test {
protected:
    QRVNTestSupport::TemporaryFolder folder;
    // Nothing here creates the app folder. A test that binds the socket by hand has to make it
    // first.
    std::string socketPath = (folder / "app" / "agent.sock").string();

    std::unique_ptr<ChildProcess> startBridge(const std::string& program = QRVN_MCP_BRIDGE)
    {
        return std::make_unique<ChildProcess>(std::vector<std::string>{program},
            std::map<std::string, std::optional<std::string>>{{"QUORVANE_AGENT_SOCKET", socketPath}});
    }

    // A copy of the bridge with a stand-in application beside it, as they are installed.
    // A stand-in for `systemctl --user show-environment` that prints `output` and exits with `status`.
    std::string fakeSystemctl(const std::string& output, int status = 0)
    {
        // The quoted 'END' keeps the shell from expanding anything in the output. The output must
        // be empty or end with a line feed, as "DISPLAY=:42\n" does, or END wouldn't stand on a
        // line of its own and the text wouldn't stop there. The stream is a temporary, so the file
        // is written and closed before the script can be run. A second call replaces the script.
        auto script = folder / "systemctl";
        std::ofstream(script) << "#!/bin/sh\ncat <<'END'\n" << output << "END\nexit " << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script.string();
    }

    // The environment an MCP client may give: none of the session's display or folder variables.
    std::map<std::string, std::optional<std::string>> bareEnvironment(const std::string& systemctl)
    {
        // QT_QPA_PLATFORM is among the cleared ones because a value like offscreen would do away
        // with the need for a display. The process id file is named even for tests where nothing
        // should start: its absence afterwards is their proof.
        return {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt}, {"QUORVANE_AGENT_SOCKET", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
            {"QRVN_SYSTEMCTL", systemctl},
            {"QRVN_FAKE_APP_PID_FILE", (folder / "fake.pid").string()}};
    }

    // Puts both programs in one folder under their installed names, since launch_app starts the
    // application that lies beside the bridge. Call it once in a test: copy_file fails when the
    // target is already there.
    std::filesystem::path installBridgeWithFakeApplication()
    {
        auto install = folder / "install";
        std::filesystem::create_directories(install);
        std::filesystem::copy_file(QRVN_MCP_BRIDGE, install / "quorvane-mcp");
        std::filesystem::copy_file(QRVN_FAKE_APPLICATION, install / "quorvane");
        return install;
    }
};

// Covers an input that ends before a single line and one that ends after an answered ping. Both
// must end with status 0, and the first must print nothing.
TEST_F(QuorvaneMCP, EndOfInputExitsZero)
{
    {
        auto bridge = startBridge();
        bridge->closeInput();
        EXPECT_EQ(bridge->waitForExit(), 0);
        EXPECT_EQ(bridge->remainingOutput(), "");
    }
    auto bridge = startBridge();
    bridge->writeLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    EXPECT_EQ(bridge->readLine(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
}

TEST_F(QuorvaneMCP, StandardOutputCarriesOnlyReplies)
{
    auto bridge = startBridge();
    // Three lines: an empty one, one with just a carriage return, and one of spaces. Together they
    // may draw a single parse error, the first line of the expected output. The notification after
    // them gets no reply, as JSON-RPC demands, so the pings' replies follow directly.
    bridge->writeRaw("\n\r\n   \n");
    bridge->writeLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    bridge->writeRaw("{\"jsonrpc\":\"2.0\",\"id\":\"p\",\"method\":\"ping\"}\r\n");
    bridge->writeRaw(R"({"jsonrpc":"2.0","id":9,"method":"ping"})"); // the last line needs no line feed
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
    EXPECT_EQ(bridge->remainingOutput(),
        "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
        "{\"id\":\"p\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"
        "{\"id\":9,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(bridge->errorOutput(), "");
}

TEST_F(QuorvaneMCP, NoApplicationGivesAToolErrorWithinASecond)
{
    auto bridge = startBridge();
    // The clock starts at the request. The limit checked below is 10 s, not the second in the
    // test's name.
    auto started = std::chrono::steady_clock::now();
    bridge->writeLine(callLine(1, "get_show"));
    auto [text, isError] = toolResult(json(bridge->readLine()));
    // Far below the 30 s a launch may wait and far above what a loaded sanitizer build needs.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "it waited for an application to appear";
    EXPECT_TRUE(isError);
    EXPECT_EQ(text,
        "Quorvane isn't running or its local connection is unavailable. Open Quorvane; check Settings \u2192 Agent "
        "control for connection errors.");
}

// The two sentences are compared whole, because the tests that follow are about telling the two
// causes apart: an application that takes nothing at all, and one that works but has no connection
// left.
constexpr const char* notAnsweringSentence = "Quorvane isn't answering (it may be stopped or frozen), so the "
                                            "action did not happen. Check Quorvane on its computer, then try again.";
constexpr const char* busySentence = "Quorvane didn't take the request because all of its agent connections are "
                                     "busy, so the action did not happen. Try again once another agent is done.";

// The bridge's connect gives up at its limit while the application's listen queue is full, with a
// tool error that says why; a socket that takes nothing at all isn't reported as connections all
// busy.
TEST_F(QuorvaneMCP, AFullListenQueueGivesAToolErrorThatSaysWhy)
{
    std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path());
    // A bare socket is used because an AgentSocketServer would accept the connections, and the
    // queue would never stay full.
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = AgentSocketPath::makeAddress(socketPath);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0 Linux still lets one connection wait. The client below takes that place
    // and must stay alive until the bridge has given up.
    ASSERT_EQ(::listen(listener, 0), 0);
    SocketTestSupport::RawClient waiting(socketPath); // nobody accepts: it fills the queue
    auto bridge = startBridge();
    bridge->writeLine(callLine(1, "get_state"));
    auto [text, isError] = toolResult(json(bridge->readLine(60s)));
    EXPECT_TRUE(isError);
    EXPECT_EQ(text, notAnsweringSentence);
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
    ::close(listener);
}

// A stopped application, taking connections into its listen queue and answering nothing, is said
// not to be answering, not to have all of its connections busy.
TEST_F(QuorvaneMCP, AStoppedApplicationIsNotAnsweringRatherThanBusy)
{
    // A process of its own, because SIGSTOP halts a whole process and would stop the test along
    // with a server inside it.
    ChildProcess application({QRVN_FAKE_APPLICATION}, {{"QUORVANE_AGENT_SOCKET", socketPath}});
    AgentSocketClient probe(socketPath);
    // Until the fake application listens, the call throws, which counts as not ready yet. It has
    // to have answered once before it is stopped, or the test would merely show an application
    // that isn't there.
    ASSERT_TRUE(SocketTestSupport::waitUntil([&] {
        try {
            return probe.call("get_state", JSONValue(JSONValue::Object{}), 5).ok;
        } catch (const std::exception&) {
            return false;
        }
    }, 30s));
    probe.disconnect();
    // SIGSTOP can't be caught or ignored. The kernel still queues connections for the stopped
    // process, so connecting succeeds and the silence comes afterwards.
    ASSERT_EQ(::kill(application.pid(), SIGSTOP), 0);
    auto bridge = startBridge();
    // Its listen queue has room, then it is full.
    bridge->writeLine(callLine(1, "get_state"));
    EXPECT_EQ(toolResult(json(bridge->readLine(60s))), std::pair(std::string(notAnsweringSentence), true));
    std::vector<int> fillers;
    // EAGAIN is what a non-blocking connect gives when the queue of a Unix socket is full. The
    // descriptors are kept open so that they hold their places during the next two calls.
    EXPECT_EQ(SocketTestSupport::fillListenQueue(socketPath, fillers), EAGAIN);
    bridge->writeLine(callLine(2, "go"));
    EXPECT_EQ(toolResult(json(bridge->readLine(60s))), std::pair(std::string(notAnsweringSentence), true));
    // Launching another copy would only hand the launch to the stopped one.
    bridge->writeLine(callLine(3, "launch_app"));
    EXPECT_EQ(toolResult(json(bridge->readLine(60s))), std::pair(std::string(notAnsweringSentence), true));
    // Frees the queue and then wakes the application, since a stopped process doesn't act on
    // SIGTERM until it is continued.
    for (int fd : fillers) {
        ::close(fd);
    }
    ::kill(application.pid(), SIGCONT);
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
}

// Where every connection really is busy, the bridge says so.
TEST_F(QuorvaneMCP, AFullApplicationIsBusy)
{
    std::atomic<std::size_t> received{0};
    // Counts requests and never replies, so every client below keeps its connection busy with an
    // unfinished call. The counter is declared before the server and so outlives it.
    AgentSocketServer server(socketPath, [&](AgentRequest, AgentSocketServer::Reply) { ++received; });
    server.start();
    std::vector<std::unique_ptr<SocketTestSupport::RawClient>> clients;
    for (std::size_t i = 0; i < AgentSocketServer::maxConnections; ++i) {
        clients.push_back(std::make_unique<SocketTestSupport::RawClient>(socketPath));
        clients.back()->send(AgentMessage::encode(AgentRequest{1, "slow", JSONValue(JSONValue::Object{})}) + "\n");
    }
    // The bridge may start only when all the requests have arrived. Before that a connection could
    // still be free or idle, and the bridge might get in.
    ASSERT_TRUE(SocketTestSupport::waitUntil([&] { return received == AgentSocketServer::maxConnections; }, 30s));
    auto bridge = startBridge();
    bridge->writeLine(callLine(1, "get_state"));
    EXPECT_EQ(toolResult(json(bridge->readLine(60s))), std::pair(std::string(busySentence), true));
    // The bridge's call would have raised the counter by one, so an unchanged count shows that it
    // was turned away before it sent anything.
    EXPECT_EQ(received, AgentSocketServer::maxConnections) << "the request was never sent";
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
    server.stop();
}

// 64 clients that never read their answers but write a byte a second give way: a new agent finds a
// place while they write.
TEST_F(QuorvaneMCP, ClientsThatWriteButNeverReadGiveWayToTheBridge)
{
    constexpr std::size_t answerBytes = 1024 * 1024; // far more than a socket buffer holds
    // The large answer goes to get_show alone. The bridge later asks for get_state, whose short
    // answer shows that it was really served.
    AgentSocketServer server(socketPath, [](AgentRequest request, AgentSocketServer::Reply reply) {
        if (request.tool == "get_show") {
            reply(AgentResponse::success(request.id, JSONValue(std::string(answerBytes, 's'))));
            return;
        }
        reply(AgentResponse::success(request.id, JSONValue::object({{"tool", request.tool}})));
    });
    server.start();
    std::vector<std::unique_ptr<SocketTestSupport::RawClient>> stuck;
    for (std::size_t i = 0; i < AgentSocketServer::maxConnections; ++i) {
        stuck.push_back(std::make_unique<SocketTestSupport::RawClient>(socketPath));
        stuck.back()->send(AgentMessage::encode(AgentRequest{1, "get_show", JSONValue(JSONValue::Object{})}) + "\n");
    }
    // With 64 clients and 1 MiB answers this waits for more than 32 MiB held in the server, which
    // proves that the answers are stuck there and not in the sockets' own buffers.
    ASSERT_TRUE(SocketTestSupport::waitUntil(
        [&] { return server.bufferedBytes() > AgentSocketServer::maxConnections * answerBytes / 2; }, 30s));
    std::vector<int> fds;
    for (auto& client : stuck) {
        fds.push_back(client->fd());
    }
    // Sends bare line feeds, so the clients look active without asking for anything. The writer is
    // declared after the clients and destroyed before them, so it doesn't write to descriptors
    // they have closed.
    SocketTestSupport::TrickleWriter writer(fds, '\n');
    // A first newcomer waits as long as it takes the writers to count as stalled; by then all have.
    SocketTestSupport::RawClient first(socketPath);
    first.send(std::string(AgentMessage::helloLine) + "\n");
    // The newcomer may first be told that it is queued; in that case the line after it must be the
    // greeting that says it has a place.
    std::optional<std::string> line = first.readLine(60s);
    if (line == std::string(AgentMessage::queuedLine)) {
        line = first.readLine(60s);
    }
    ASSERT_EQ(line, std::string(AgentMessage::helloLine)) << "a writer that reads nothing gave way";
    auto bridge = startBridge();
    bridge->writeLine(callLine(1, "get_state"));
    auto [text, isError] = toolResult(json(bridge->readLine(60s)));
    EXPECT_FALSE(isError) << text;
    EXPECT_EQ(text, "{\n  \"tool\" : \"get_state\"\n}");
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
    server.stop();
}

// Raw lines to the bridge: ids echoed exactly, batches and bad methods and ids refused.
TEST_F(QuorvaneMCP, JSONRPCEdgesOnRawLines)
{
    auto bridge = startBridge();
    // 9007199254740993 is 2^53 + 1, which a double can't hold and would turn into ...992, so a
    // correct echo shows that the id is kept as text. A refused request gets its own id back if
    // that was a number, as with 2, 4 and 5. An object, array, boolean or null as the id is
    // refused itself and answered with a null id, and so is a batch.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"ping"})", R"({"id":9007199254740993,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"})",
            R"({"id":123456789012345678901234567890,"jsonrpc":"2.0","result":{}})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":2,"method":42})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":[3],"method":"ping"})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"ping"})", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"1.0","id":5,"method":"ping"})",
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":5,"jsonrpc":"2.0"})"},
    };
    for (const auto& [line, reply] : cases) {
        // One bridge takes all the lines in turn, so each row also shows that the refusal before
        // it left the bridge working.
        bridge->writeLine(line);
        EXPECT_EQ(bridge->readLine(), reply) << line;
    }
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
    EXPECT_EQ(bridge->errorOutput(), "");
}

// The id is text so that it goes into the line unchanged. meta is a raw fragment set in front of
// "name" and must end with its own comma, as in "_meta":{"progressToken":"tok"}, with the comma
// after the brace.
std::string importLine(const std::string& id, const std::string& file, const std::string& meta = "")
{
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{)" + meta
        + R"("name":"import_media","arguments":{"paths":[")" + file + R"("]}}})";
}

// The application's progress reaches a client that asked for it as progress, never as a line taken
// for a broken answer, so a long import is answered.
TEST_F(QuorvaneMCP, ProgressReachesAClientThatAskedForIt)
{
    StandInApplication application(socketPath);
    auto bridge = startBridge();
    bridge->writeLine(importLine("1", "/Talk.pdf", R"("_meta":{"progressToken":"tok"},)"));
    for (int page = 1; page <= 3; ++page) {
        // Compared as whole lines in a fixed order, so a lost, doubled or reordered report fails
        // at its page.
        EXPECT_EQ(bridge->readLine(),
            R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"Importing Talk.pdf · )"
                + std::to_string(page) + R"( of 3 pages","progress":)" + std::to_string(page)
                + R"(,"progressToken":"tok","total":3}})")
            << page;
    }
    auto [text, isError] = toolResult(json(bridge->readLine()));
    EXPECT_FALSE(isError) << text;
    EXPECT_EQ(text, "{\n  \"imported\" : [\n    \"Talk\"\n  ]\n}");
    // Without a token the same call hears only its answer.
    bridge->writeLine(importLine("2", "/Talk.pdf"));
    JSONValue reply = json(bridge->readLine());
    EXPECT_EQ(reply.member("id") ? *reply.member("id") : JSONValue(), JSONValue(2));
    EXPECT_FALSE(toolResult(reply).second);
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
}

// A progress token past 2^53 comes back exactly as the client wrote it, never as the double it
// reads as, so the client matches the notifications to its call.
TEST_F(QuorvaneMCP, ProgressTokensComeBackExactlyAsTheClientWroteThem)
{
    StandInApplication application(socketPath);
    auto bridge = startBridge();
    // Two integers too long for a double, a string whose escape must come back as an escape and
    // not as the letter, and a number that must not be tidied to -500.
    for (const std::string token : {"9007199254740993", "123456789012345678901234567890", "\"t\\u00e9\"", "-0.5e3"}) {
        // The id 1 can be used again, because each call is answered before the next one is sent.
        bridge->writeLine(importLine("1", "/Talk.pdf", R"("_meta":{"progressToken":)" + token + "},"));
        for (int page = 1; page <= 3; ++page) {
            EXPECT_EQ(bridge->readLine(),
                R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"Importing Talk.pdf · )"
                    + std::to_string(page) + R"( of 3 pages","progress":)" + std::to_string(page) + R"(,"progressToken":)"
                    + token + R"(,"total":3}})")
                << token;
        }
        EXPECT_FALSE(toolResult(json(bridge->readLine())).second);
    }
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
}

// Every call through the bridge goes on at once and is answered when it is done, each with its own
// progress: while an import waits on the application a get_state is answered, and a cancel ends
// only the call it names.
TEST_F(QuorvaneMCP, EveryCallGoesOnAtOnceAndACancelEndsOnlyItsOwn)
{
    StandInApplication application(socketPath);
    auto bridge = startBridge();
    // The progress line is read before the next call goes out. It proves that the application has
    // this import in hand, which fixes the order of the requests and makes openGate() usable
    // later.
    bridge->writeLine(importLine("1", "/gate", R"("_meta":{"progressToken":1},)"));
    EXPECT_EQ(bridge->readLine(), R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"Importing gate","progress":0.5,"progressToken":1,"total":1}})");
    bridge->writeLine(importLine("2", "/hold", R"("_meta":{"progressToken":2},)"));
    EXPECT_EQ(bridge->readLine(), R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"Importing hold · 1 of 2 pages","progress":0.5,"progressToken":2,"total":1}})");
    bridge->writeLine(callLine(3, "get_state"));
    JSONValue state = json(bridge->readLine());
    EXPECT_EQ(state.member("id") ? *state.member("id") : JSONValue(), JSONValue(3)) << "answered while two calls wait";
    EXPECT_FALSE(toolResult(state).second);

    bridge->writeLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2,"reason":"user"}})");
    // The ping below must not go out before the cancel has taken effect, or its reply would say
    // nothing about the cancelled call.
    EXPECT_TRUE(SocketTestSupport::waitUntil([&] { return application.cancels() == 1; }, 30s))
        << "the cancel never reached the application";
    bridge->writeLine(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    EXPECT_EQ(bridge->readLine(), R"({"id":4,"jsonrpc":"2.0","result":{}})") << "no reply for the cancelled call";
    application.openGate();
    auto [text, isError] = toolResult(json(bridge->readLine()));
    EXPECT_FALSE(isError) << text;
    EXPECT_EQ(text, "{\n  \"imported\" : [\n    \"gate\"\n  ]\n}") << "the call beside the cancelled one went on";
    auto requests = application.requests();
    // The gate, the hold and the get_state. The cancel reaches the application as a cancel, not as
    // a request, and the ping is answered by the bridge itself.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].tool, "import_media");
    EXPECT_EQ(requests[2].tool, "get_state") << "they reached the application in the order they came";
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
    EXPECT_EQ(bridge->remainingOutput(), "");
}

TEST_F(QuorvaneMCP, ForwardsCallsAndPassesRefusalsOn)
{
    StandInApplication application(socketPath);
    auto bridge = startBridge();
    // The title has a slash in it, which must reach the client unescaped. The echo shows that the
    // arguments went through unchanged.
    bridge->writeLine(callLine(1, "set_title", R"({"title":"Gala / 2026"})"));
    auto [text, isError] = toolResult(json(bridge->readLine()));
    EXPECT_FALSE(isError);
    EXPECT_EQ(text, "{\n  \"arguments\" : {\n    \"title\" : \"Gala / 2026\"\n  },\n  \"tool\" : \"set_title\"\n}");
    bridge->writeLine(callLine(2, "restart_app"));
    auto started = std::chrono::steady_clock::now();
    auto [refusal, refused] = toolResult(json(bridge->readLine()));
    EXPECT_TRUE(refused);
    EXPECT_EQ(refusal, "Cues are playing. Give force true to restart anyway.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "a refused restart does not pause"; // 45 s if it did
    // The cue isn't named, so the bridge refuses the call itself with -32602, JSON-RPC's code for
    // invalid parameters. That is a protocol error and not a tool result, so the reply has an
    // error member and toolResult() wouldn't fit.
    bridge->writeLine(callLine(3, "fire_cue", "{}"));
    EXPECT_EQ(json(bridge->readLine()).member("error")->member("code")->text(), "-32602");
    auto requests = application.requests();
    ASSERT_EQ(requests.size(), 2u) << "invalid arguments never reach the application";
    EXPECT_EQ(requests[0].id, 1);
    EXPECT_EQ(requests[1].id, 2);
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(), 0);
}

TEST_F(QuorvaneMCP, AcceptedRestartWaitsForTheOldInstanceToGoAndTheNewOneToAnswer)
{
    // The old instance goes on answering for 2 s after it accepted, as a slow quit does.
    auto old = std::make_unique<StandInApplication>(socketPath);
    auto bridge = startBridge();
    bridge->writeLine(callLine(1, "restart_app", R"({"force":true})"));
    const auto accepted = std::chrono::steady_clock::now();
    // Waits at most 10 s for the restart to arrive, so the 2 s of slow quitting are counted from
    // then and not from the start of the bridge.
    while (old->requests().empty() && std::chrono::steady_clock::now() - accepted < 10s) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(2s);
    // The count includes the restart itself, so the 2 asked for below means at least one probe of
    // the old instance. It has to be taken before the old instance is destroyed.
    const std::size_t probesOfTheOld = old->requests().size();
    old.reset();
    StandInApplication fresh(socketPath);
    auto [text, isError] = toolResult(json(bridge->readLine(50s)));
    EXPECT_FALSE(isError) << text;
    EXPECT_EQ(text, "{\n  \"restarted\" : true\n}");
    EXPECT_GE(probesOfTheOld, 2u) << "the bridge watched the old instance until it went";
    auto requests = fresh.requests();
    ASSERT_FALSE(requests.empty()) << "the restart is reported only once the new instance answered";
    // The last request is the bridge's own probe; the client never asked for get_state.
    EXPECT_EQ(requests.back().tool, "get_state");
}

TEST_F(QuorvaneMCP, LaunchAppWithTheApplicationRunningStartsNothing)
{
    StandInApplication application(socketPath);
    auto install = installBridgeWithFakeApplication();
    auto pidFile = folder / "fake.pid";
    // Run from the fake installation, where there is an application beside it that could be
    // started. Otherwise the missing process id file would prove nothing.
    ChildProcess bridge({(install / "quorvane-mcp").string()},
        {{"QUORVANE_AGENT_SOCKET", socketPath}, {"QRVN_FAKE_APP_PID_FILE", pidFile.string()}});
    bridge.writeLine(callLine(1, "launch_app"));
    auto [text, isError] = toolResult(json(bridge.readLine()));
    EXPECT_FALSE(isError);
    EXPECT_EQ(text, "{\n  \"launched\" : false,\n  \"running\" : true\n}");
    EXPECT_FALSE(std::filesystem::exists(pidFile)) << "no process was started";
    // Finding out whether the application runs costs one get_state and no more.
    ASSERT_EQ(application.requests().size(), 1u);
    EXPECT_EQ(application.requests()[0].tool, "get_state");
}

TEST_F(QuorvaneMCP, LaunchAppStartsTheSiblingApplicationDetached)
{
    auto install = installBridgeWithFakeApplication();
    auto pidFile = folder / "fake.pid";
    // The 700 ms delay means that the application isn't listening yet when it has been started, so
    // the bridge has to keep trying. DISPLAY need only be set: the fake application opens no
    // window.
    ChildProcess bridge({(install / "quorvane-mcp").string()},
        {{"QUORVANE_AGENT_SOCKET", socketPath}, {"QRVN_FAKE_APP_PID_FILE", pidFile.string()},
            {"QRVN_FAKE_APP_DELAY_MS", "700"}, {"DISPLAY", ":42"}});
    bridge.writeLine(callLine(1, "launch_app"));
    auto [text, isError] = toolResult(json(bridge.readLine(40s)));
    EXPECT_FALSE(isError) << text;
    EXPECT_EQ(text, "{\n  \"launched\" : true,\n  \"running\" : true\n}");

    pid_t application = 0;
    // The fake application writes this file before it listens, so the id is there by the time the
    // bridge reports it as running.
    std::ifstream(pidFile) >> application;
    ASSERT_GT(application, 0);
    // A session of its own keeps the application from being ended with the bridge's terminal or
    // session. The next line rules out the test's session as well.
    EXPECT_NE(::getsid(application), ::getsid(bridge.pid())) << "the application runs in a session of its own";
    EXPECT_NE(::getsid(application), ::getsid(0));
    // The bridge's standard output carries the protocol. An application that inherited it could
    // print into the replies, or hold the pipe open after the bridge has ended.
    for (const char* stream : {"0", "1", "2"}) {
        auto target = std::filesystem::read_symlink("/proc/" + std::to_string(application) + "/fd/" + stream);
        EXPECT_EQ(target, "/dev/null") << "standard stream " << stream;
    }
    // A forwarded call now reaches the launched application.
    bridge.writeLine(callLine(2, "go"));
    EXPECT_EQ(toolResult(json(bridge.readLine())).first, "{\n  \"fake_application\" : \"go\"\n}");
    bridge.closeInput();
    EXPECT_EQ(bridge.waitForExit(), 0);
    ::kill(application, SIGTERM);
    // The application looks at its stop flag every 20 ms, so its end has to be waited for.
    EXPECT_TRUE(SocketTestSupport::waitUntil([&] { return hasEnded(application); }));
}

TEST_F(QuorvaneMCP, InstallationSettingChoosesTheSocket)
{
    auto install = installBridgeWithFakeApplication();
    std::string settingPath = (folder / "setting" / "agent.sock").string();
    // The setting lies beside the bridge and names a socket outside the fixture's usual path. The
    // environment variable is taken away below so that it can't decide the path instead.
    std::ofstream(install / "quorvane-settings.json") << JSONValue::object({{"QRVNAgentSocketPath", settingPath}}).text();
    StandInApplication application(settingPath);
    ChildProcess bridge({(install / "quorvane-mcp").string()}, {{"QUORVANE_AGENT_SOCKET", std::nullopt}});
    bridge.writeLine(callLine(1, "get_state"));
    auto [text, isError] = toolResult(json(bridge.readLine()));
    EXPECT_FALSE(isError) << text;
    // The count shows that the call arrived at the socket from the setting and not at some other
    // one.
    EXPECT_EQ(application.requests().size(), 1u);
}

TEST(SessionEnvironmentText, readsPlainLinesAndSkipsQuotedValues)
{
    // A value in the $'...' form is left out, not unquoted. Lines without a name or without an
    // equals sign are dropped, but EMPTY= stays as an empty value, spaces in a value are kept, and
    // the last line counts without a line feed.
    auto parsed = quorvane_mcp::SessionEnvironment::parse(
        "DISPLAY=:0\nXDG_DATA_HOME=/home/a b/data\nODD=$'tab\\there'\n=novalue\nnoequals\nEMPTY=\nWAYLAND_DISPLAY=wayland-0");
    std::map<std::string, std::string> expected{
        {"DISPLAY", ":0"}, {"XDG_DATA_HOME", "/home/a b/data"}, {"EMPTY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}};
    EXPECT_EQ(parsed, expected);
}

TEST(SessionEnvironmentDisplay, followsThePlatformTheApplicationWillUse)
{
    struct Case {
        const char* platform; // nullptr: unset
        const char* display;
        const char* wayland;
        bool opens;
    };
    // With no platform set, either display will do. xcb needs DISPLAY and the wayland names need
    // WAYLAND_DISPLAY, so having just the other one isn't enough. offscreen and minimal need
    // neither, and options after a colon don't change that. In a list such as wayland;xcb one
    // usable name suffices, and an empty platform counts like an unset one.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, ":0", nullptr, true},
        {nullptr, nullptr, "wayland-0", true},
        {"offscreen", nullptr, nullptr, true},
        {"offscreen:size=1920x1080", nullptr, nullptr, true},
        {"minimal", nullptr, nullptr, true},
        {"xcb", nullptr, "wayland-0", false},
        {"xcb", ":0", nullptr, true},
        {"wayland", ":0", nullptr, false},
        {"wayland-egl", nullptr, "wayland-0", true},
        {"wayland;xcb", ":0", nullptr, true},
        {"", ":0", nullptr, true},
        // Qt reads platform names in any case.
        {"XCB", nullptr, "wayland-0", false},
        {"XCB", ":0", nullptr, true},
        {"Wayland-EGL", ":0", nullptr, false},
        {"Offscreen", nullptr, nullptr, true},
    };
    // Unset and empty are different states in the environment, so a null pointer removes the
    // variable instead of setting it to "".
    const auto put = [](const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    // The values are copied into strings, because the pointers from getenv may no longer be good
    // once setenv has changed the same variables.
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    for (const Case& c : cases) {
        put("QT_QPA_PLATFORM", c.platform);
        put("DISPLAY", c.display);
        put("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(quorvane_mcp::SessionEnvironment::hasDisplay(), c.opens)
            << (c.platform ? c.platform : "(unset)") << " " << (c.display ? c.display : "-") << " "
            << (c.wayland ? c.wayland : "-");
    }
    // The variables belong to the whole test process, so they are put back for the tests that run
    // after this one. The loop above uses EXPECT, which doesn't leave the function, so a failed
    // row still gets here.
    for (const auto& [name, value] : saved) {
        put(name.c_str(), value ? value->c_str() : nullptr);
    }
}

TEST_F(QuorvaneMCP, LaunchAppOnTheOffscreenPlatformNeedsNoDisplay)
{
    auto install = installBridgeWithFakeApplication();
    auto data = folder / "session-data";
    // The session offers a data folder but no display. The launch can therefore succeed only
    // because of the offscreen platform set on the next line.
    auto environment = bareEnvironment(fakeSystemctl("XDG_DATA_HOME=" + data.string() + "\n"));
    environment["QT_QPA_PLATFORM"] = "offscreen";
    ChildProcess bridge({(install / "quorvane-mcp").string()}, environment);
    bridge.writeLine(callLine(1, "launch_app"));
    auto [text, isError] = toolResult(json(bridge.readLine(40s)));
    EXPECT_FALSE(isError) << text;
    EXPECT_EQ(text, "{\n  \"launched\" : true,\n  \"running\" : true\n}");
    bridge.closeInput();
    EXPECT_EQ(bridge.waitForExit(), 0);
    pid_t application = 0;
    std::ifstream(folder / "fake.pid") >> application;
    // Without this check a missing file would leave the id at 0, and kill() with 0 would signal
    // the test's own process group.
    ASSERT_GT(application, 0);
    ::kill(application, SIGTERM);
    EXPECT_TRUE(SocketTestSupport::waitUntil([&] { return hasEnded(application); }));
}

TEST_F(QuorvaneMCP, LaunchAppFromABareEnvironmentTakesTheSessionsDisplayAndDataFolder)
{
    auto install = installBridgeWithFakeApplication();
    auto data = folder / "session-data";
    // The display comes from the systemctl script alone, since the bridge's own environment has
    // none. The data folder comes the same way and decides where the socket lies.
    ChildProcess bridge({(install / "quorvane-mcp").string()},
        bareEnvironment(fakeSystemctl("DISPLAY=:42\nXDG_DATA_HOME=" + data.string() + "\n")));
    bridge.writeLine(callLine(1, "launch_app"));
    auto [text, isError] = toolResult(json(bridge.readLine(40s)));
    EXPECT_FALSE(isError) << text;
    EXPECT_EQ(text, "{\n  \"launched\" : true,\n  \"running\" : true\n}");
    // The launched application made this socket, and the bridge found it there, without either
    // being given a socket path.
    EXPECT_TRUE(std::filesystem::is_socket(data / "Quorvane" / "agent.sock")) << "both ends use the session's data folder";
    bridge.closeInput();
    EXPECT_EQ(bridge.waitForExit(), 0);
    pid_t application = 0;
    std::ifstream(folder / "fake.pid") >> application;
    ASSERT_GT(application, 0);
    ::kill(application, SIGTERM);
    EXPECT_TRUE(SocketTestSupport::waitUntil([&] { return hasEnded(application); }));
}

TEST_F(QuorvaneMCP, LaunchAppWithNoDisplayAnywhereSaysToStartQuorvaneByHand)
{
    auto install = installBridgeWithFakeApplication();
    // Two ways to have no display: systemctl works but lists none, and systemctl fails with status
    // 1. The client must be told the same in both.
    for (const auto& [output, status] : std::vector<std::pair<std::string, int>>{
             {"XDG_RUNTIME_DIR=/run/user/1\n", 0}, {"Failed to connect to bus\n", 1}}) {
        // The script is written anew for each round, while the installation is made once before
        // the loop, because copying the programs again would fail.
        ChildProcess bridge({(install / "quorvane-mcp").string()}, bareEnvironment(fakeSystemctl(output, status)));
        bridge.writeLine(callLine(1, "launch_app"));
        // 10 s is well below the 30 s that a launch may wait, so a bridge that started something
        // and waited for it would be noticed.
        auto [text, isError] = toolResult(json(bridge.readLine(10s)));
        EXPECT_TRUE(isError);
        EXPECT_EQ(text, quorvane_mcp::SessionEnvironment::noDisplaySentence);
        bridge.closeInput();
        EXPECT_EQ(bridge.waitForExit(), 0);
        EXPECT_FALSE(std::filesystem::exists(folder / "fake.pid")) << "nothing was started";
    }
}

} // namespace
