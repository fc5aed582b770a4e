#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/AgentSocketError.hpp"
#include "QRVNLiveAgentKit/AgentSocketServer.hpp"

#include "AgentKitTestSupport.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "QRVNTestSupport/TestEnvironment.hpp"
#include "QRVNTestSupport/WithoutFiles.hpp"
#include "SocketTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace QRVNLiveAgentKit;
using namespace SocketTestSupport;


#if defined(__SANITIZE_ADDRESS__)
#define QRVN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRVN_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// A handler that keeps each request and its reply until the test answers it.
class HeldRequests {
public:
    AgentSocketServer::Handler handler()
    {
        return [this](AgentRequest request, AgentSocketServer::Reply reply) {
            reply.onCancel([this, id = request.id] {
                std::lock_guard lock(mutex_);
                ++cancels_[id];
            });
            std::lock_guard lock(mutex_);
            held_.push_back({std::move(request), std::move(reply)});
            ++received_;
        };
    }
    std::size_t received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t waiting()
    {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    AgentRequest front()
    {
        std::lock_guard lock(mutex_);
        return held_.front().first;
    }
    // Answers the oldest held request with its tool name as the result.
    void answerOldest()
    {
        std::pair<AgentRequest, AgentSocketServer::Reply> entry;
        {
            std::lock_guard lock(mutex_);
            entry = std::move(held_.front());
            held_.pop_front();
        }
        entry.second(AgentResponse::success(entry.first.id, entry.first.tool));
    }

    // Answers the held request for `tool` with the tool name as the result.
    void answer(const std::string& tool)
    {
        std::pair<AgentRequest, AgentSocketServer::Reply> entry;
        {
            std::lock_guard lock(mutex_);
            auto found = std::find_if(held_.begin(), held_.end(), [&](const auto& each) { return each.first.tool == tool; });
            ASSERT_NE(found, held_.end()) << tool << " is not held";
            entry = std::move(*found);
            held_.erase(found);
        }
        entry.second(AgentResponse::success(entry.first.id, entry.first.tool));
    }
    AgentSocketServer::Reply replyOf(const std::string& tool)
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(held_.begin(), held_.end(), [&](const auto& each) { return each.first.tool == tool; });
        return found == held_.end() ? AgentSocketServer::Reply() : found->second;
    }
    bool holds(const std::string& tool)
    {
        std::lock_guard lock(mutex_);
        return std::any_of(held_.begin(), held_.end(), [&](const auto& each) { return each.first.tool == tool; });
    }
    // How many times the client cancelled the request with this id while it was in hand.
    int cancelsOf(std::int64_t id)
    {
        std::lock_guard lock(mutex_);
        return cancels_[id];
    }

private:
    std::mutex mutex_;
    std::deque<std::pair<AgentRequest, AgentSocketServer::Reply>> held_;
    std::size_t received_ = 0;
    std::map<std::int64_t, int> cancels_;
};

class Counts {
public:
    AgentSocketServer::CountCallback callback()
    {
        return [this](std::size_t count) {
            std::lock_guard lock(mutex_);
            values_.push_back(count);
        };
    }
    std::vector<std::size_t> values()
    {
        std::lock_guard lock(mutex_);
        return values_;
    }
    std::optional<std::size_t> last()
    {
        std::lock_guard lock(mutex_);
        return values_.empty() ? std::nullopt : std::optional<std::size_t>(values_.back());
    }

private:
    std::mutex mutex_;
    std::vector<std::size_t> values_;
};

AgentSocketServer::Handler echo()
{
    return [](AgentRequest request, AgentSocketServer::Reply reply) {
        reply(AgentResponse::success(request.id, JSONValue::object({{"tool", request.tool}, {"arguments", request.arguments}})));
    };
}

std::string requestLine(std::int64_t id, const std::string& tool)
{
    return AgentMessage::encode(AgentRequest{id, tool, JSONValue(JSONValue::Object{})}) + "\n";
}

// One client on every connection the server allows, each sending one request for `tool` (ids 1…).
std::vector<std::unique_ptr<RawClient>> clientsOnEverySlot(const std::string& path, const std::string& tool)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < AgentSocketServer::maxConnections; ++i) {
        clients.push_back(std::make_unique<RawClient>(path));
        clients.back()->send(requestLine(static_cast<std::int64_t>(i + 1), tool));
    }
    return clients;
}

AgentResponse response(const std::optional<std::string>& line)
{
    EXPECT_TRUE(line.has_value());
    return AgentMessage::decodeResponse(line.value_or(""));
}

class AgentSocket : public ::testing::Test {
protected:
    QRVNTestSupport::TemporaryFolder folder;
    std::string path = (folder / "run" / "agent.sock").string();
};

TEST_F(AgentSocket, RequestSplitOverTwoWritesIsHandledOnceTheLineEnds)
{
    AgentSocketServer server(path, echo());
    server.start();
    RawClient client(path);
    std::string line = requestLine(1, "get_show");
    client.send(line.substr(0, 10));
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
    client.send(line.substr(10));
    EXPECT_EQ(response(client.readLine()).id, 1);
    server.stop();
}

// Each request of a connection goes to the handler as it is read, never behind the one with the
// handler (a Save As taking twenty minutes holds no GO or Panic sent after it), and each answer
// goes as soon as it is done, its progress under its own id; a line that is no request is answered
// without waiting for the requests in hand.
TEST_F(AgentSocket, EveryRequestOfAConnectionGoesOnAtOnceAndIsAnsweredAsItIsDone)
{
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    RawClient client(path);
    client.send(requestLine(1, "save_show") + "nonsense\n" + requestLine(2, "go") + requestLine(3, "panic"));
    EXPECT_EQ(response(client.readLine()), AgentResponse::failure(0, AgentSocketServer::invalidRequestSentence));
    ASSERT_TRUE(waitUntil([&] { return held.received() == 3; })) << "the requests after the first waited for it";

    held.replyOf("save_show").progress(1, 4.0, "Saving the show");
    EXPECT_EQ(client.readLine(), AgentMessage::encode(AgentProgress{1, 1, 4.0, std::string("Saving the show")}));
    held.answer("panic");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(3, "panic"));
    held.replyOf("save_show").progress(2, 4.0, "Saving the show");
    EXPECT_EQ(client.readLine(), AgentMessage::encode(AgentProgress{1, 2, 4.0, std::string("Saving the show")}));
    held.answer("go");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(2, "go"));
    client.send(std::string(AgentMessage::helloLine) + "\n" + requestLine(4, "get_state"));
    EXPECT_EQ(client.readLine(), std::string(AgentMessage::helloLine));
    ASSERT_TRUE(waitUntil([&] { return held.received() == 4; }));
    held.answer("get_state");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(4, "get_state"));
    held.answer("save_show");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(1, "save_show"));
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
    server.stop();
}

// Several requests are in hand at once, and a cancel stops the one it names, whichever it is, and
// no other.
TEST_F(AgentSocket, ACancelStopsOnlyTheRequestItNames)
{
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    RawClient client(path);
    client.send(requestLine(1, "save_show") + requestLine(2, "add_song") + requestLine(3, "import_media"));
    ASSERT_TRUE(waitUntil([&] { return held.received() == 3; }));
    client.send(AgentMessage::encodeCancel(2) + "\n");
    ASSERT_TRUE(waitUntil([&] { return held.cancelsOf(2) == 1; })) << "the cancel never reached its request";
    EXPECT_EQ(held.cancelsOf(1), 0);
    EXPECT_EQ(held.cancelsOf(3), 0);
    held.answer("import_media");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(3, "import_media"));
    held.answer("add_song");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(2, "add_song"));
    held.answer("save_show");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(1, "save_show"));
    server.stop();
}

// A cancel of a request still waiting for room (past the requests a connection may have in hand)
// reaches it: it never runs once its turn comes.
TEST_F(AgentSocket, ACancelReachesARequestStillWaitingForRoom)
{
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    RawClient client(path);
    const auto inHand = static_cast<std::int64_t>(AgentSocketServer::maxRequestsInHand);
    std::string lines;
    for (std::int64_t id = 1; id <= inHand; ++id) {
        lines += requestLine(id, "hold");
    }
    // Two wait for room, and the first of them is cancelled twice while it waits.
    lines += requestLine(inHand + 1, "second") + requestLine(inHand + 2, "third")
        + AgentMessage::encodeCancel(inHand + 1) + "\n" + AgentMessage::encodeCancel(inHand + 1) + "\n";
    client.send(lines);
    ASSERT_TRUE(waitUntil([&] { return held.received() == AgentSocketServer::maxRequestsInHand; }));
    EXPECT_EQ(response(client.readLine()), AgentResponse::failure(inHand + 1, AgentSocketServer::cancelledSentence))
        << "answered once, needing no room";
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(held.received(), AgentSocketServer::maxRequestsInHand);
    held.answerOldest();
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(1, "hold"));
    ASSERT_TRUE(waitUntil([&] { return held.received() == AgentSocketServer::maxRequestsInHand + 1; }));
    EXPECT_FALSE(held.holds("second")) << "the cancelled request never reached the handler";
    held.answer("third");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(inHand + 2, "third"));
    while (held.waiting() > 0) {
        held.answerOldest();
    }
    for (std::int64_t id = 2; id <= inHand; ++id) {
        EXPECT_EQ(response(client.readLine()).id, id);
    }
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(100)));
    EXPECT_EQ(held.received(), AgentSocketServer::maxRequestsInHand + 1);
    server.stop();
}

// Requests in hand are bounded by their bytes as well as their count, so a client can't hold the
// application's memory with long lines; a short request still goes beside the longest line, and the
// next long one waits until room comes, in its turn.
TEST_F(AgentSocket, ALongRequestInHandLeavesRoomForAShortOneButNotForAnotherLongOne)
{
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    RawClient client(path);
    const std::string text(AgentSocketServer::maxLineBytes - 1024, 'x');
    const auto longLine = [&](std::int64_t id, const std::string& tool) {
        return AgentMessage::encode(AgentRequest{id, tool, JSONValue::object({{"lyrics", text}})}) + "\n";
    };
    // The hello after them is answered once every line before it went to the handler.
    std::thread writer([&] {
        client.send(longLine(1, "add_song") + requestLine(2, "go") + longLine(3, "update_song")
            + std::string(AgentMessage::helloLine) + "\n");
    });
    ASSERT_TRUE(waitUntil([&] { return held.received() == 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(held.holds("go")) << "the short request waited behind the long one";
    writer.join();
    held.answer("go");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(2, "go"));
    EXPECT_TRUE(client.silentFor(std::chrono::milliseconds(200))) << "the second long line went beside the first";
    EXPECT_FALSE(held.holds("update_song"));
    held.answer("add_song");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(1, "add_song"));
    EXPECT_EQ(client.readLine(std::chrono::seconds(60)), std::string(AgentMessage::helloLine));
    EXPECT_TRUE(held.holds("update_song"));
    held.answer("update_song");
    EXPECT_EQ(response(client.readLine()), AgentResponse::success(3, "update_song"));
    server.stop();
}

// A request with the handler when the application quits, and those waiting behind it, are each
// answered once before the connection closes.
TEST_F(AgentSocket, StopAnswersEveryRequestInHandOrWaitingOnce)
{
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    RawClient client(path);
    RawClient other(path);
    client.send(requestLine(1, "open_show") + "nonsense\n" + requestLine(2, "get_show") + requestLine(3, "go")
        + AgentMessage::encodeCancel(3) + "\n");
    other.send(requestLine(7, "import_media"));
    ASSERT_TRUE(waitUntil([&] { return held.received() == 4 && held.cancelsOf(3) == 1; }));
    EXPECT_EQ(response(client.readLine()), AgentResponse::failure(0, AgentSocketServer::invalidRequestSentence));
    server.stop();
    // In the order they went to the handler; the cancelled one was never answered by it.
    EXPECT_EQ(response(client.readLine()), AgentResponse::failure(1, AgentSocketServer::quitSentence));
    EXPECT_EQ(response(client.readLine()), AgentResponse::failure(2, AgentSocketServer::quitSentence));
    EXPECT_EQ(response(client.readLine()), AgentResponse::failure(3, AgentSocketServer::quitSentence));
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(response(other.readLine()), AgentResponse::failure(7, AgentSocketServer::quitSentence));
    EXPECT_TRUE(other.closedByPeer());
    // The handler's late answers go nowhere: each request was answered once.
    while (held.waiting() > 0) {
        held.answerOldest();
    }
    EXPECT_EQ(held.received(), 4u);
}

// Lines already read past the waiting cap are answered at stop too, none dropped.
TEST_F(AgentSocket, StopAnswersTheLinesReadPastTheWaitingCapToo)
{
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    RawClient client(path);
    const auto inHand = static_cast<std::int64_t>(AgentSocketServer::maxRequestsInHand);
    const auto last = inHand + static_cast<std::int64_t>(AgentSocketServer::maxPendingRequests) + 40;
    const std::int64_t nonsense = last - 1;
    std::string lines;
    for (std::int64_t id = 1; id <= last; ++id) {
        lines += id == nonsense ? std::string("nonsense\n") : requestLine(id, "go");
    }
    ASSERT_LT(lines.size(), 60000u) << "one read takes them all";
    client.send(lines);
    ASSERT_TRUE(waitUntil([&] { return held.received() == AgentSocketServer::maxRequestsInHand; }));
    server.stop();
    for (std::int64_t id = 1; id <= last; ++id) {
        const AgentResponse expected = id == nonsense ? AgentResponse::failure(0, AgentSocketServer::invalidRequestSentence)
            : id <= inHand                            ? AgentResponse::failure(id, AgentSocketServer::quitSentence)
                                                      : AgentResponse::failure(id, AgentSocketServer::quitBeforeStartSentence);
        EXPECT_EQ(response(client.readLine()), expected) << id;
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_TRUE(client.closedByPeer());
    while (held.waiting() > 0) {
        held.answerOldest();
    }
    EXPECT_EQ(held.received(), AgentSocketServer::maxRequestsInHand);
}

TEST_F(AgentSocket, LineFraming)
{
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    RawClient client(path);
    // An empty line gets nothing; blanks and two objects get the invalid-request answer with id 0;
    // CR LF ends a line like LF.
    client.send("\n \n{}{}\n{\"id\":5,\"tool\":\"go\",\"arguments\":{}}\r\n");
    for (int i = 0; i < 2; ++i) {
        AgentResponse answer = response(client.readLine());
        EXPECT_EQ(answer, AgentResponse::failure(0, "That request wasn't valid JSON."));
    }
    ASSERT_TRUE(waitUntil([&] { return held.received() == 1; }));
    EXPECT_EQ(held.front().id, 5);
    // A bad line while a request is with the handler is answered without waiting for it.
    client.send("nonsense\n");
    EXPECT_EQ(response(client.readLine()).id, 0);
    held.answerOldest();
    EXPECT_EQ(response(client.readLine()).id, 5);
    server.stop();
}

TEST_F(AgentSocket, ClientClosingDuringARequest)
{
    HeldRequests held;
    Counts counts;
    AgentSocketServer server(path, held.handler());
    server.setConnectionCountCallback(counts.callback());
    server.start();
    {
        RawClient client(path);
        ASSERT_TRUE(waitUntil([&] { return counts.last() == 1u; }));
        client.send(requestLine(1, "slow"));
        ASSERT_TRUE(waitUntil([&] { return held.received() == 1; }));
    }
    EXPECT_TRUE(waitUntil([&] { return counts.last() == 0u; })) << "the count drops at once";
    held.answerOldest(); // dropped at delivery
    RawClient other(path);
    other.send(requestLine(2, "next"));
    ASSERT_TRUE(waitUntil([&] { return held.received() == 2; }));
    held.answerOldest();
    EXPECT_EQ(response(other.readLine()).id, 2);
    server.stop();
}

// The sockets this process holds now.
std::size_t openSockets()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        count += !error && target.string().starts_with("socket:") ? 1 : 0;
    }
    return count;
}

// The server closes a connection once its client has closed, whatever it still owes it (a request
// still with the handler, answers waiting unread past the backpressure mark), so clients that asked
// and closed never take every place.
TEST_F(AgentSocket, ConnectionsOfClientsThatClosedAreClosedWhateverTheyWereOwed)
{
    // Past the connection cap: a connection kept after its client closed would lock the next out.
    constexpr int heavyClients = int(AgentSocketServer::maxConnections) + 8;
    constexpr std::size_t largeAnswerBytes = 1024 * 1024; // far more than a socket buffer holds
    // Enough large answers to reach the mark at which the connection is no longer read.
    constexpr int largeRequests = int(AgentSocketServer::outputHighWater / largeAnswerBytes) + 4;
    enum class Handler { answers, holds };
    struct Case {
        const char* what;
        Handler handler;
        // Requests the client sends before it closes, and how many must have reached the handler.
        int sent;
        int reached;
        bool readsFirstAnswer = false;
        bool shutsSendingFirst = false;
        int clients = 200;
    };
    const Case cases[] = {
        {"answered and read", Handler::answers, 1, 1, true},
        {"answered and never read", Handler::answers, 1, 1},
        {"its request still with the handler", Handler::holds, 1, 1},
        {"more requests waiting behind the one in hand", Handler::holds, 3, 1},
        {"sending side shut first, its answer owed", Handler::holds, 1, 1, false, true},
        {"unread answers past the backpressure mark", Handler::answers, largeRequests,
         int(AgentSocketServer::outputHighWater / largeAnswerBytes), false, false, heavyClients},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldRequests held;
        std::atomic<int> answered{0};
        AgentSocketServer server(path, [&](AgentRequest request, AgentSocketServer::Reply reply) {
            if (c.handler == Handler::holds) {
                held.handler()(std::move(request), std::move(reply));
                return;
            }
            ++answered;
            const bool large = c.sent > 1;
            reply(AgentResponse::success(request.id, JSONValue(std::string(large ? largeAnswerBytes : 8, 'a'))));
        });
        server.start();
        const std::size_t atStart = openSockets();
        const auto reached = [&] { return c.handler == Handler::holds ? int(held.received()) : answered.load(); };
        for (int i = 0; i < c.clients; ++i) {
            const int before = reached();
            RawClient client(path);
            std::string lines;
            for (int r = 0; r < c.sent; ++r) {
                lines += requestLine(r + 1, "ask");
            }
            ASSERT_TRUE(client.send(lines));
            ASSERT_TRUE(waitUntil([&] { return reached() >= before + c.reached; }, std::chrono::milliseconds(30000)))
                << "client " << i << " was never taken: the server holds " << openSockets() - atStart
                << " sockets beyond its listener";
            if (c.readsFirstAnswer) {
                ASSERT_TRUE(client.readLine(std::chrono::milliseconds(30000)));
            }
            if (c.shutsSendingFirst) {
                ::shutdown(client.fd(), SHUT_WR);
            }
        }
        EXPECT_TRUE(waitUntil([&] { return openSockets() == atStart; }, std::chrono::milliseconds(30000)))
            << "the server still holds " << openSockets() - atStart << " sockets of clients that closed";
        while (held.waiting() > 0) {
            held.answerOldest(); // dropped: nobody waits for them
        }
        server.stop();
    }
}

TEST_F(AgentSocket, StopReportsFallingCountsAndRemovesTheFile)
{
    Counts counts;
    AgentSocketServer server(path, echo());
    server.setConnectionCountCallback(counts.callback());
    server.start();
    RawClient a(path);
    RawClient b(path);
    ASSERT_TRUE(waitUntil([&] { return counts.last() == 2u; }));
    server.stop();
    EXPECT_EQ(counts.values(), (std::vector<std::size_t>{1, 2, 1, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    EXPECT_TRUE(a.closedByPeer());
    EXPECT_TRUE(b.closedByPeer());
}

TEST_F(AgentSocket, SocketIsPrivate)
{
    AgentSocketServer server(path, echo());
    server.start();
    struct stat info;
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((folder / "run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "a folder made for the socket is private";
    server.stop();
}

TEST_F(AgentSocket, StaleSocketIsReplacedButALiveOneOrAFileIsNot)
{
    std::filesystem::create_directories(folder / "run");
    {
        // A socket file left by a run that ended: bound, never unlinked, nobody listening.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = AgentSocketPath::makeAddress(path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::chmod(path.c_str(), 0666);
        ::close(fd);
    }
    AgentSocketServer server(path, echo());
    ASSERT_NO_THROW(server.start());
    struct stat info;
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    AgentSocketServer second(path, echo());
    try {
        second.start();
        ADD_FAILURE() << "a second server took over a live socket";
    } catch (const AgentSocketError& error) {
        EXPECT_EQ(error.errorCase(), AgentSocketError::Case::alreadyServing);
    }
    RawClient client(path);
    client.send(requestLine(3, "still_first"));
    EXPECT_EQ(response(client.readLine()).id, 3) << "the first server still answers";
    server.stop();

    std::ofstream(path) << "keep me";
    AgentSocketServer third(path, echo());
    try {
        third.start();
        ADD_FAILURE() << "a regular file was replaced";
    } catch (const AgentSocketError& error) {
        EXPECT_EQ(error.errorCase(), AgentSocketError::Case::pathOccupied);
    }
    std::ifstream kept(path);
    std::string contents;
    std::getline(kept, contents);
    EXPECT_EQ(contents, "keep me");
}

TEST_F(AgentSocket, StartFailures)
{
    auto caseOf = [](const std::string& socketPath) {
        AgentSocketServer server(socketPath, echo());
        try {
            server.start();
        } catch (const AgentSocketError& error) {
            return std::make_pair(error.errorCase(), std::string(error.what()));
        }
        return std::make_pair(AgentSocketError::Case::closed, std::string("started"));
    };
    EXPECT_EQ(caseOf("relative/x/agent.sock").first, AgentSocketError::Case::invalidPath);
    EXPECT_FALSE(std::filesystem::exists("relative")) << "nothing is created for a refused path";
    EXPECT_EQ(caseOf("").first, AgentSocketError::Case::invalidPath);
    std::ofstream(folder / "plain-file") << "x";
    auto [errorCase, sentence] = caseOf((folder / "plain-file" / "agent.sock").string());
    EXPECT_EQ(errorCase, AgentSocketError::Case::system);
    EXPECT_EQ(sentence, "Couldn't create the control socket's folder: Not a directory");
}

TEST_F(AgentSocket, OverlongLineIsRefusedAfterTheRequestsBeforeItAndTheConnectionClosed)
{
    AgentSocketServer server(path, echo());
    server.start();
    RawClient client(path);
    client.send(requestLine(1, "first") + requestLine(2, "second"));
    std::string chunk(1024 * 1024, 'x');
    std::atomic<bool> sending{true};
    std::thread writer([&] {
        for (int i = 0; i < 20 && sending; ++i) {
            if (!client.send(chunk)) {
                break;
            }
        }
    });
    std::vector<AgentResponse> answers;
    for (int i = 0; i < 3; ++i) {
        answers.push_back(response(client.readLine(std::chrono::milliseconds(20000))));
    }
    sending = false;
    writer.join();
    EXPECT_EQ(answers[0].id, 1);
    EXPECT_EQ(answers[1].id, 2);
    EXPECT_EQ(answers[2], AgentResponse::failure(0, "That request is too long."));
    EXPECT_TRUE(client.closedByPeer());
    server.stop();
}

// Pipelined requests past the waiting cap wait to be read: none is refused nor the connection
// closed, so every answer goes out, in order, also to a client that shut its sending side.
TEST_F(AgentSocket, PipelinedRequestsPastTheWaitingCapAreAllAnsweredInOrder)
{
    constexpr std::int64_t count = 1000;
    // More than one read of the server's, and a client that stops sending but still reads.
    const std::string padding(100, 'p');
    for (bool halfClosed : {false, true}) {
        SCOPED_TRACE(halfClosed ? "client shut its sending side" : "client kept its connection open");
        AgentSocketServer server(path, echo());
        server.start();
        RawClient client(path);
        std::string lines;
        for (std::int64_t id = 1; id <= count; ++id) {
            lines += AgentMessage::encode(AgentRequest{id, "ping", JSONValue::object({{"pad", padding}})}) + "\n";
        }
        ASSERT_GT(lines.size(), 2 * 65536u);
        std::thread writer([&] {
            client.send(lines);
            if (halfClosed) {
                ::shutdown(client.fd(), SHUT_WR);
            }
        });
        std::int64_t answered = 0;
        while (auto line = client.readLine()) {
            AgentResponse answer = AgentMessage::decodeResponse(*line);
            ASSERT_TRUE(answer.ok) << *line;
            ASSERT_EQ(answer.id, answered + 1);
            ++answered;
            if (answered == count) {
                break;
            }
        }
        writer.join();
        EXPECT_EQ(answered, count);
        if (halfClosed) {
            EXPECT_TRUE(client.closedByPeer()) << "closed once everything it sent was answered";
        } else {
            client.send(requestLine(count + 1, "still_open"));
            EXPECT_EQ(response(client.readLine()).id, count + 1);
        }
        server.stop();
    }
}

// Control socket memory: for a client that keeps answers waiting and reads slowly, sent bytes are
// dropped as they go, so the server doesn't grow without bound.
TEST_F(AgentSocket, SlowReaderKeepsTheServersMemoryFlat)
{
    constexpr std::size_t answerBytes = 1024 * 1024;
    constexpr std::int64_t count = 40;
    AgentSocketServer server(path, [](AgentRequest request, AgentSocketServer::Reply reply) {
        reply(AgentResponse::success(request.id, JSONValue(std::string(answerBytes, 'a'))));
    });
    server.start();
    RawClient client(path);
    std::string lines;
    for (std::int64_t id = 1; id <= count; ++id) {
        lines += requestLine(id, "get_show");
    }
    client.send(lines);
    // The client reads 64 KiB at a time, far behind a server that answers at once. A loaded machine
    // may take seconds over a 1 MiB answer: this measures memory, not speed.
    for (std::int64_t id = 1; id <= count; ++id) {
        auto line = client.readLine(std::chrono::seconds(60));
        ASSERT_TRUE(line) << "answer " << id << (client.atEnd() ? ": the server closed the connection" : ": nothing came for a minute")
                          << "; the server holds " << server.bufferedBytes() << " bytes";
        ASSERT_GT(line->size(), answerBytes);
        EXPECT_EQ(line->substr(0, line->find(',')), "{\"id\":" + std::to_string(id));
    }
    EXPECT_LE(server.peakBufferedBytes(), AgentSocketServer::outputHighWater + 2 * (answerBytes + 64))
        << "40 MiB of answers went through, but the server held only what the client had not read";
    EXPECT_TRUE(waitUntil([&] { return server.bufferedBytes() == 0; }));
    server.stop();
}

// A request that waits for room is handed on once the answers before it all went out, also when
// they went in one go and nothing is left to send. A slow reader that caught up at once would meet
// this by chance only; held at the server's cap, a connection waits for room whenever it has an
// answer unsent, and a line answered at once between two requests leaves one every time.
TEST_F(AgentSocket, ARequestWaitingForRoomGoesOnceTheAnswersBeforeItAreOut)
{
    // Larger than what the cap leaves for ordinary work, which keeps back room for a long line.
    constexpr std::size_t unreadBytes = AgentSocketServer::maxBufferedBytes - AgentSocketServer::maxLineBytes;
    HeldRequests held;
    auto keep = held.handler();
    AgentSocketServer server(path, [keep](AgentRequest request, AgentSocketServer::Reply reply) {
        if (request.tool == "huge") {
            reply(AgentResponse::success(request.id, JSONValue(std::string(unreadBytes, 'h'))));
            return;
        }
        keep(std::move(request), std::move(reply));
    });
    server.start();
    // Its client never reads, so the answer keeps the server at its cap.
    RawClient hoarder(path);
    hoarder.send(requestLine(1, "huge"));
    ASSERT_TRUE(waitUntil([&] { return server.bufferedBytes() > unreadBytes; }, std::chrono::seconds(30)));

    const std::string invalid = AgentMessage::encode(AgentResponse::failure(0, AgentSocketServer::invalidRequestSentence));
    struct Case {
        const char* name;
        std::string between;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"a line that isn't a request", "nonsense\n", {invalid}},
        {"a request cancelled while it waits",
            "nonsense\n" + requestLine(2, "second") + AgentMessage::encodeCancel(2) + "\n",
            {invalid, AgentMessage::encode(AgentResponse::failure(2, AgentSocketServer::cancelledSentence))}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RawClient client(path);
        client.send(requestLine(1, "first") + each.between + requestLine(3, "third"));
        for (const std::string& answer : each.answers) {
            EXPECT_EQ(client.readLine(std::chrono::seconds(30)), answer);
        }
        if (!waitUntil([&] { return held.waiting() == 2; }, std::chrono::seconds(30))) {
            ADD_FAILURE() << "the request after it never went to the handler; the server holds "
                          << server.bufferedBytes() << " bytes";
            continue;
        }
        EXPECT_FALSE(held.holds("second"));
        held.answer("third");
        EXPECT_EQ(response(client.readLine(std::chrono::seconds(30))), AgentResponse::success(3, "third"));
        held.answer("first");
        EXPECT_EQ(response(client.readLine(std::chrono::seconds(30))), AgentResponse::success(1, "first"));
    }
    server.stop();
}

// Control socket memory: connections each holding an unfinished long line stay under the server's
// cap together, never growing it by the sum of their lines.
TEST_F(AgentSocket, ConnectionsHoldingLongUnfinishedLinesStayUnderTheServersCap)
{
    constexpr std::size_t textBytes = AgentSocketServer::maxLineBytes - 1024 * 1024;
    constexpr std::size_t clients = AgentSocketServer::maxBufferedBytes / textBytes + 4;
    AgentSocketServer server(path, [](AgentRequest request, AgentSocketServer::Reply reply) {
        const JSONValue* text = request.arguments.member("text");
        double length = text && text->ifString() ? static_cast<double>(text->ifString()->size()) : -1;
        reply(AgentResponse::success(request.id, JSONValue(length)));
    });
    server.start();
    const std::string body = R"({"id":7,"tool":"set_notes","arguments":{"text":")" + std::string(textBytes, 'n') + "\"}}";
    std::vector<std::unique_ptr<RawClient>> connections;
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < clients; ++i) {
        connections.push_back(std::make_unique<RawClient>(path));
    }
    // Every client sends its whole line and is held up by the server until its turn.
    for (auto& connection : connections) {
        writers.emplace_back([&body, client = connection.get()] {
            client->send(body);
            client->send("\n");
        });
    }
    for (auto& connection : connections) {
        auto line = connection->readLine(std::chrono::milliseconds(60000));
        EXPECT_EQ(response(line), AgentResponse::success(7, JSONValue(static_cast<double>(textBytes))));
    }
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_LE(server.peakBufferedBytes(), AgentSocketServer::maxBufferedBytes)
        << clients << " lines of " << textBytes << " bytes were read";
    EXPECT_TRUE(waitUntil([&] { return server.bufferedBytes() == 0; })) << "memory is given back";
    server.stop();
}

// 64 idle connections never lock a later client out: the one idle longest gives way, so the client
// doesn't wait in the listen queue for as long as they stay.
TEST_F(AgentSocket, TheConnectionIdleLongestGivesWayToANewClient)
{
    Counts counts;
    AgentSocketServer server(path, echo());
    server.setConnectionCountCallback(counts.callback());
    server.start();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (std::size_t i = 0; i < AgentSocketServer::maxConnections; ++i) {
        idle.push_back(std::make_unique<RawClient>(path));
    }
    ASSERT_TRUE(waitUntil([&] { return counts.last() == AgentSocketServer::maxConnections; }));
    // The first connection is used again, so the second is now the one idle longest.
    idle[0]->send(requestLine(1, "early"));
    EXPECT_EQ(response(idle[0]->readLine()).id, 1);

    AgentSocketClient late(path);
    AgentResponse answer = late.call("late", JSONValue(JSONValue::Object{}), 30);
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(idle[1]->closedByPeer()) << "the connection idle longest gave way";
    for (std::size_t i : {std::size_t(0), std::size_t(2), idle.size() - 1}) {
        idle[i]->send(requestLine(static_cast<std::int64_t>(10 + i), "still_open"));
        EXPECT_EQ(response(idle[i]->readLine()).id, static_cast<std::int64_t>(10 + i)) << i;
    }
    auto values = counts.values();
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), AgentSocketServer::maxConnections);
    server.stop();
}

// The bridge keeps its connection between calls: once it gave way, the next call goes on a new one.
TEST_F(AgentSocket, AKeptClientThatGaveWayReconnectsOnItsNextCall)
{
    Counts counts;
    AgentSocketServer server(path, echo());
    server.setConnectionCountCallback(counts.callback());
    server.start();
    AgentSocketClient kept(path);
    EXPECT_TRUE(kept.call("first", JSONValue(JSONValue::Object{}), 30).ok);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (std::size_t i = 1; i < AgentSocketServer::maxConnections; ++i) {
        idle.push_back(std::make_unique<RawClient>(path));
    }
    ASSERT_TRUE(waitUntil([&] { return counts.last() == AgentSocketServer::maxConnections; }));
    AgentSocketClient late(path);
    EXPECT_TRUE(late.call("late", JSONValue(JSONValue::Object{}), 30).ok);
    AgentResponse again = kept.call("again", JSONValue(JSONValue::Object{}), 30);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(*again.result->member("tool"), JSONValue("again"));
    EXPECT_EQ(kept.connections(), 2u) << "its first connection gave way to the late client";
    EXPECT_TRUE(idle.front()->closedByPeer()) << "and the next idle one gave way to it";
    server.stop();
}

TEST_F(AgentSocket, ConnectionsWithARequestInHandNeverGiveWay)
{
    HeldRequests held;
    Counts counts;
    AgentSocketServer server(path, held.handler());
    server.setConnectionCountCallback(counts.callback());
    server.start();
    auto busy = clientsOnEverySlot(path, "slow");
    ASSERT_TRUE(waitUntil([&] { return held.received() == AgentSocketServer::maxConnections; }));
    // Connecting still succeeds: the client waits in the listen queue until a connection is idle.
    RawClient late(path);
    late.send(requestLine(100, "late"));
    EXPECT_TRUE(late.silentFor(std::chrono::milliseconds(200)));
    EXPECT_EQ(held.received(), AgentSocketServer::maxConnections);
    // The first answer makes its connection idle: it gets the answer, then gives way.
    held.answerOldest();
    EXPECT_EQ(response(busy[0]->readLine()).id, 1);
    EXPECT_TRUE(busy[0]->closedByPeer());
    ASSERT_TRUE(waitUntil([&] { return held.received() == AgentSocketServer::maxConnections + 1; }));
    while (held.waiting() > 0) {
        held.answerOldest();
    }
    EXPECT_EQ(response(late.readLine()).id, 100);
    EXPECT_EQ(response(busy[1]->readLine()).id, 2) << "the others were answered in place";
    auto values = counts.values();
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), AgentSocketServer::maxConnections);
    server.stop();
}

// 64 clients that never read a large answer give way: a new client connected into the listen queue
// is taken, not left waiting there for good.
TEST_F(AgentSocket, ClientsThatStopReadingTheirAnswersGiveWayToANewClient)
{
    constexpr std::size_t answerBytes = 1024 * 1024; // far more than a socket buffer holds
    Counts counts;
    AgentSocketServer server(path, [](AgentRequest request, AgentSocketServer::Reply reply) {
        if (request.tool == "get_show") {
            reply(AgentResponse::success(request.id, JSONValue(std::string(answerBytes, 's'))));
            return;
        }
        reply(AgentResponse::success(request.id, request.tool));
    });
    server.setConnectionCountCallback(counts.callback());
    server.start();
    auto stuck = clientsOnEverySlot(path, "get_show");
    // Every answer is in and mostly unsent.
    ASSERT_TRUE(waitUntil([&] {
        return server.bufferedBytes() > AgentSocketServer::maxConnections * answerBytes / 2;
    }, std::chrono::milliseconds(30000)));

    AgentSocketClient late(path);
    AgentResponse answer = late.call("late", JSONValue(JSONValue::Object{}), 30);
    EXPECT_EQ(answer.result, JSONValue("late"));
    std::size_t gaveWay = 0;
    for (auto& client : stuck) {
        // Closed by the server, with the unread part of its answer still in its buffer.
        pollfd entry{client->fd(), POLLRDHUP, 0};
        gaveWay += ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLRDHUP)) != 0 ? 1 : 0;
    }
    EXPECT_EQ(gaveWay, 1u) << "one stalled connection made room";
    auto values = counts.values();
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), AgentSocketServer::maxConnections);
    server.stop();
}

// 64 clients that never read their answers but write a byte now and then still count as stalled: a
// byte coming in isn't activity, so they give way and a new client is never locked out for as long
// as they write.
TEST_F(AgentSocket, ClientsThatWriteButNeverReadTheirAnswersStillGiveWay)
{
    constexpr std::size_t answerBytes = 1024 * 1024; // far more than a socket buffer holds
    Counts counts;
    AgentSocketServer server(path, [](AgentRequest request, AgentSocketServer::Reply reply) {
        reply(AgentResponse::success(request.id, JSONValue(std::string(answerBytes, 's'))));
    });
    server.setConnectionCountCallback(counts.callback());
    server.start();
    auto stuck = clientsOnEverySlot(path, "get_show");
    ASSERT_TRUE(waitUntil([&] {
        return server.bufferedBytes() > AgentSocketServer::maxConnections * answerBytes / 2;
    }, std::chrono::milliseconds(30000)));
    // Each writes a blank, far more often than the time a stall takes, and reads nothing.
    std::vector<int> fds;
    for (auto& client : stuck) {
        fds.push_back(client->fd());
    }
    TrickleWriter writer(fds, ' ');
    RawClient late(path);
    late.send(std::string(AgentMessage::helloLine) + "\n");
    std::optional<std::string> first = late.readLine(std::chrono::milliseconds(60000));
    if (first == std::string(AgentMessage::queuedLine)) {
        first = late.readLine(std::chrono::milliseconds(60000));
    }
    ASSERT_EQ(first, std::string(AgentMessage::helloLine)) << "a writing client that reads nothing gave way";
    late.send(requestLine(100, "late"));
    AgentResponse answer = response(late.readLine(std::chrono::milliseconds(60000)));
    EXPECT_EQ(answer.id, 100);
    auto values = counts.values();
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), AgentSocketServer::maxConnections);
    server.stop();
}

// A request that waits in the listen queue past the client's time-out is never taken: the client
// hears that the action did not happen, and it doesn't run when a slot comes free after it gave up.
TEST_F(AgentSocket, ARequestNeverTakenSaysSoAndNeverRuns)
{
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    auto busy = clientsOnEverySlot(path, "slow");
    ASSERT_TRUE(waitUntil([&] { return held.received() == AgentSocketServer::maxConnections; }));
    {
        AgentSocketClient late(path);
        try {
            late.call("late", JSONValue(JSONValue::Object{}), 1);
            ADD_FAILURE() << "a connection nobody took was answered";
        } catch (const AgentSocketError& error) {
            EXPECT_EQ(error.errorCase(), AgentSocketError::Case::busy);
            EXPECT_NE(std::string(error.what()).find("the action did not happen"), std::string::npos) << error.what();
        }
        EXPECT_EQ(late.nextID(), 1) << "no request was sent";
    }
    // Slots come free: the late client's connection is taken now, after it gave up.
    busy.front()->close();
    held.answerOldest();
    AgentSocketClient next(path);
    std::thread answering([&] {
        waitUntil([&] { return held.received() > AgentSocketServer::maxConnections; });
        while (held.waiting() > 0) {
            held.answerOldest();
        }
    });
    AgentResponse answer = next.call("next", JSONValue(JSONValue::Object{}), 30);
    answering.join();
    EXPECT_EQ(answer.result, JSONValue("next"));
    EXPECT_EQ(held.received(), AgentSocketServer::maxConnections + 1) << "the late request never reached the handler";
    server.stop();
}

// A call that the application keeps reporting on stays open past its time-out, and the client's
// cancel reaches the handler of the request in hand.
TEST_F(AgentSocket, ProgressKeepsACallOpenAndACancelReachesTheHandler)
{
    std::atomic<int> cancels{0};
    std::vector<std::thread> workers;
    std::mutex workersMutex;
    AgentSocketServer server(path, [&](AgentRequest request, AgentSocketServer::Reply reply) {
        if (request.tool == "import_media") {
            // Five reports 0.3 s apart, 1.5 s in all against a time-out of 1 s.
            std::lock_guard lock(workersMutex);
            workers.emplace_back([reply, id = request.id] {
                for (int step = 1; step <= 5; ++step) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    reply.progress(step, 5.0, "step " + std::to_string(step));
                }
                reply(AgentResponse::success(id, "imported"));
            });
            return;
        }
        reply.onCancel([&cancels, reply, id = request.id] {
            ++cancels;
            reply(AgentResponse::success(id, "stopped"));
        });
        reply.progress(1);
    });
    server.start();
    AgentSocketClient client(path);

    std::vector<AgentProgress> reports;
    AgentSocketClient::Watch watch;
    watch.progress = [&](const AgentProgress& progress) { reports.push_back(progress); };
    AgentResponse imported = client.call("import_media", JSONValue(JSONValue::Object{}), 1, &watch);
    EXPECT_EQ(imported.result, JSONValue("imported"));
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports.back(), (AgentProgress{1, 5, 5.0, std::string("step 5")}));

    // The first report makes the watched descriptor readable, and the client cancels.
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    watch.progress = [&](const AgentProgress&) { [[maybe_unused]] auto ignored = ::write(wake[1], "x", 1); };
    watch.wakeFD = wake[0];
    watch.woken = [&] {
        char byte;
        [[maybe_unused]] auto ignored = ::read(wake[0], &byte, 1);
        return AgentSocketClient::Watch::Wake::cancel;
    };
    AgentResponse stopped = client.call("wait", JSONValue(JSONValue::Object{}), 30, &watch);
    EXPECT_EQ(stopped.result, JSONValue("stopped"));
    EXPECT_EQ(stopped.id, 2);
    EXPECT_EQ(cancels, 1);
    ::close(wake[0]);
    ::close(wake[1]);
    server.stop();
    for (auto& worker : workers) {
        worker.join();
    }
}

// Calls from several threads share the one connection, and each returns as soon as its own answer
// comes, with its own progress: a GO asked while a Save As crawls never waits for the save's
// answer.
TEST_F(AgentSocket, CallsFromSeveralThreadsShareOneConnectionAndEachReturnsWithItsOwnAnswer)
{
    HeldRequests held;
    Counts counts;
    AgentSocketServer server(path, held.handler());
    server.setConnectionCountCallback(counts.callback());
    server.start();
    AgentSocketClient client(path);
    std::mutex reportsMutex;
    std::map<std::string, std::vector<double>> reports;
    auto callAside = [&](const std::string& tool) {
        return std::async(std::launch::async, [&client, &reports, &reportsMutex, tool] {
            AgentSocketClient::Watch watch;
            watch.progress = [&reports, &reportsMutex, tool](const AgentProgress& progress) {
                std::lock_guard lock(reportsMutex);
                reports[tool].push_back(progress.progress);
            };
            return client.call(tool, JSONValue(JSONValue::Object{}), 60, &watch);
        });
    };
    auto save = callAside("save_show");
    ASSERT_TRUE(waitUntil([&] { return held.received() == 1; }));
    auto go = callAside("go");
    auto panic = callAside("panic");
    ASSERT_TRUE(waitUntil([&] { return held.received() == 3; })) << "a call waited for the one before it";
    held.replyOf("save_show").progress(1, 2.0);
    held.replyOf("go").progress(5);
    held.answer("panic");
    EXPECT_EQ(panic.get().result, JSONValue("panic"));
    held.answer("go");
    EXPECT_EQ(go.get().result, JSONValue("go"));
    EXPECT_EQ(save.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the save returned with another call's answer";
    held.replyOf("save_show").progress(2, 2.0);
    held.answer("save_show");
    const AgentResponse saved = save.get();
    EXPECT_EQ(saved, AgentResponse::success(1, "save_show"));
    std::lock_guard lock(reportsMutex);
    EXPECT_EQ(reports["save_show"], (std::vector<double>{1, 2}));
    EXPECT_EQ(reports["go"], (std::vector<double>{5}));
    EXPECT_EQ(reports.count("panic"), 0u);
    EXPECT_EQ(counts.values(), (std::vector<std::size_t>{1})) << "one connection for every call";
    server.stop();
}

// A call's cancel stops its own request, never another the connection has in hand, and every other
// call goes on to its answer.
TEST_F(AgentSocket, ACallsCancelStopsItsOwnRequestAndNoOther)
{
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    AgentSocketClient client(path);
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    auto importing = std::async(std::launch::async, [&] {
        AgentSocketClient::Watch watch;
        watch.wakeFD = wake[0];
        watch.woken = [] { return AgentSocketClient::Watch::Wake::cancel; };
        return client.call("import_media", JSONValue(JSONValue::Object{}), 60, &watch);
    });
    ASSERT_TRUE(waitUntil([&] { return held.received() == 1; }));
    auto song = std::async(std::launch::async, [&] { return client.call("add_song", JSONValue(JSONValue::Object{}), 60); });
    ASSERT_TRUE(waitUntil([&] { return held.received() == 2; }));
    ASSERT_EQ(::write(wake[1], "x", 1), 1);
    ASSERT_TRUE(waitUntil([&] { return held.cancelsOf(1) == 1; })) << "the cancel never reached its request";
    EXPECT_EQ(held.cancelsOf(2), 0);
    held.answer("add_song");
    EXPECT_EQ(song.get(), AgentResponse::success(2, "add_song"));
    held.answer("import_media");
    EXPECT_EQ(importing.get(), AgentResponse::success(1, "import_media")) << "the cancelled call still hears its answer";
    EXPECT_EQ(held.cancelsOf(1), 1) << "said once, though the descriptor stayed readable";
    ::close(wake[0]);
    ::close(wake[1]);
    server.stop();
}

// A call's wait never starts again when something else comes on the connection: a call whose
// request the application never answers gives up at its limit though another call's progress flows.
TEST_F(AgentSocket, AnotherCallsProgressNeverKeepsACallWaiting)
{
    std::atomic<bool> reporting{false};
    std::atomic<bool> stop{false};
    std::thread reporter;
    HeldRequests held;
    auto keep = held.handler();
    AgentSocketServer server(path, [&](AgentRequest request, AgentSocketServer::Reply reply) {
        if (request.tool == "save_show") {
            reporting = true;
            // Reports every 50 ms until told, a minute at most.
            reporter = std::thread([&, reply, id = request.id] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                for (int step = 1; !stop && std::chrono::steady_clock::now() < until; ++step) {
                    reply.progress(step);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                reporting = false;
                reply(AgentResponse::success(id, "saved"));
            });
            return;
        }
        keep(std::move(request), std::move(reply));
    });
    server.start();
    AgentSocketClient client(path);
    auto save = std::async(std::launch::async, [&] { return client.call("save_show", JSONValue(JSONValue::Object{}), 120); });
    ASSERT_TRUE(waitUntil([&] { return reporting.load(); }));
    std::optional<AgentSocketError::Case> outcome;
    try {
        client.call("get_state", JSONValue(JSONValue::Object{}), 1);
    } catch (const AgentSocketError& error) {
        outcome = error.errorCase();
    }
    EXPECT_EQ(outcome, AgentSocketError::Case::timedOut);
    EXPECT_TRUE(reporting) << "the silent call gave up only once the other's progress stopped";
    stop = true;
    EXPECT_EQ(save.get(), AgentResponse::success(1, "saved")) << "the call that moved kept the connection";
    EXPECT_EQ(client.connections(), 1u);
    reporter.join();
    held.answerOldest(); // the late answer of the call that gave up goes nowhere
    auto next = std::async(std::launch::async, [&] { return client.call("go", JSONValue(JSONValue::Object{}), 60); });
    ASSERT_TRUE(waitUntil([&] { return held.holds("go"); }));
    held.answer("go");
    EXPECT_EQ(next.get(), AgentResponse::success(3, "go")) << "the late answer was taken for the next call's";
    server.stop();
}

// A connect to a server whose listen queue is full gives up at its limit, and a server that takes
// nothing at all (the application stopped) is reported as not answering, not as one whose
// connections are all busy.
TEST_F(AgentSocket, ClientGivesUpOnAServerThatTakesNothingAndSaysItIsNotAnswering)
{
    std::filesystem::create_directories(folder / "run");
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = AgentSocketPath::makeAddress(path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Nobody accepts: the first client gets into the queue and hears nothing; then it is full.
    std::vector<int> fillers;
    for (const char* queue : {"with room", "full"}) {
        AgentSocketClient client(path);
        try {
            client.call("get_state", JSONValue(JSONValue::Object{}), 1);
            ADD_FAILURE() << "a server that takes nothing answered";
        } catch (const AgentSocketError& error) {
            EXPECT_EQ(error.errorCase(), AgentSocketError::Case::notAnswering) << queue;
            EXPECT_STREQ(error.what(), "Quorvane isn't answering (it may be stopped or frozen), so the action did not "
                                       "happen. Check Quorvane on its computer, then try again.");
        }
        EXPECT_FALSE(client.isConnected());
        EXPECT_EQ(client.nextID(), 1) << "an exchange that was never taken takes no id";
        // Fill the rest of the queue.
        EXPECT_EQ(SocketTestSupport::fillListenQueue(path, fillers, 100), EAGAIN);
    }
    for (int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}

// A running server whose every place, waiting room and listen queue are full for the whole of a
// connect's wait is reported as full, not as stopped: it takes the client a moment later and says
// so.
TEST_F(AgentSocket, ARunningServerWhoseListenQueueStaysFullAWhileIsBusyNotStopped)
{
    std::atomic<std::size_t> received{0};
    AgentSocketServer server(path, [&](AgentRequest, AgentSocketServer::Reply) { ++received; });
    server.start();
    std::vector<std::unique_ptr<RawClient>> holders;
    for (std::size_t i = 0; i < AgentSocketServer::maxConnections; ++i) {
        holders.push_back(std::make_unique<RawClient>(path));
        holders.back()->send(requestLine(1, "slow"));
    }
    ASSERT_TRUE(waitUntil([&] { return received == AgentSocketServer::maxConnections; }, std::chrono::milliseconds(30000)));
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (std::size_t i = 0; i < AgentSocketServer::maxWaitingClients; ++i) {
        waiting.push_back(std::make_unique<RawClient>(path));
        waiting.back()->send(std::string(AgentMessage::helloLine) + "\n");
        ASSERT_EQ(waiting.back()->readLine(std::chrono::milliseconds(30000)), std::string(AgentMessage::queuedLine));
    }
    std::vector<int> fillers;
    ASSERT_EQ(SocketTestSupport::fillListenQueue(path, fillers, 100), EAGAIN);

    std::atomic<bool> started{false};
    std::optional<AgentSocketError::Case> outcome;
    std::thread caller([&] {
        AgentSocketClient client(path);
        started = true;
        try {
            client.call("get_state", JSONValue(JSONValue::Object{}), 1);
        } catch (const AgentSocketError& error) {
            outcome = error.errorCase();
        }
    });
    while (!started) {
        std::this_thread::yield();
    }
    // Past the caller's first wait for the queue, the waiting room empties and the queue drains.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    waiting.clear();
    caller.join();
    EXPECT_EQ(outcome, AgentSocketError::Case::busy);
    EXPECT_EQ(received, AgentSocketServer::maxConnections) << "the request was never sent";
    for (int fd : fillers) {
        ::close(fd);
    }
    server.stop();
}

TEST_F(AgentSocket, NonFiniteResultIsAnsweredNotDropped)
{
    AgentSocketServer server(path, [](AgentRequest request, AgentSocketServer::Reply reply) {
        reply(AgentResponse::success(request.id, JSONValue::array({std::numeric_limits<double>::quiet_NaN()})));
    });
    server.start();
    AgentSocketClient client(path);
    AgentResponse answer = client.call("get_state", JSONValue(JSONValue::Object{}), 5);
    EXPECT_EQ(answer, AgentResponse::failure(1, "The answer held a number that isn't finite, so it couldn't be sent."));
    server.stop();
}

TEST_F(AgentSocket, PeerOfAnotherUserIsClosed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    Counts counts;
    AgentSocketServer server(path, echo());
    server.setConnectionCountCallback(counts.callback());
    server.start();
    // Open the way for user nobody, so that only the peer check stands between it and the server.
    for (auto p = std::filesystem::path(path).parent_path(); p != QRVNTestSupport::hermeticHome().parent_path();
         p = p.parent_path()) {
        ::chmod(p.c_str(), 0755);
    }
    ::chmod(path.c_str(), 0666);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        try {
            RawClient client(path);
            client.send(requestLine(1, "get_show"));
            ::_exit(client.closedByPeer() ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not closed, 2: could not connect, 3: could not change user";
    EXPECT_TRUE(counts.values().empty()) << "the stranger never counted as a connection";
    server.stop();
}

TEST_F(AgentSocket, ClientKeepsItsConnectionAndCountsIDs)
{
    Counts counts;
    AgentSocketServer server(path, echo());
    server.setConnectionCountCallback(counts.callback());
    server.start();
    AgentSocketClient client(path);
    EXPECT_FALSE(client.isConnected());
    for (std::int64_t id = 1; id <= 3; ++id) {
        AgentResponse answer = client.call("set_title", JSONValue::object({{"title", "A/B"}}), 5);
        EXPECT_EQ(answer.id, id);
        EXPECT_EQ(*answer.result->member("arguments"), JSONValue::object({{"title", "A/B"}}));
    }
    EXPECT_EQ(counts.values(), (std::vector<std::size_t>{1})) << "one connection for every call";
    server.stop();
}

TEST_F(AgentSocket, ClientReconnectsOnceAfterTheServerRestarted)
{
    AgentSocketClient client(path);
    {
        AgentSocketServer server(path, echo());
        server.start();
        EXPECT_EQ(client.call("go", JSONValue(JSONValue::Object{}), 5).id, 1);
        server.stop();
    }
    AgentSocketServer restarted(path, echo());
    restarted.start();
    AgentResponse answer = client.call("go", JSONValue(JSONValue::Object{}), 5);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.id, 3) << "the failed write used id 2, the retry the next";
    restarted.stop();
}

TEST_F(AgentSocket, ClientWithoutAServer)
{
    AgentSocketClient client(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            client.call("get_show", JSONValue(JSONValue::Object{}), 5);
            ADD_FAILURE() << "no server, yet an answer";
        } catch (const AgentSocketError& error) {
            EXPECT_EQ(error.errorCase(), AgentSocketError::Case::notRunning);
        }
        EXPECT_FALSE(client.isConnected());
    }
    EXPECT_EQ(client.nextID(), 1) << "an exchange that never connected takes no id";
    AgentSocketClient relative("agent.sock");
    EXPECT_THROW(relative.call("go", JSONValue(JSONValue::Object{}), 1), AgentSocketError);
}

// A client that connects while the application has no descriptor left hears why, and its
// connection closes: it never waits in the listen queue for ever. Once descriptors are free
// again the same server answers as before.
TEST_F(AgentSocket, AClientTakenWhileNoDescriptorIsFreeHearsTheSystemRanOutOfOpenFiles)
{
#if defined(QRVN_ADDRESS_SANITIZER)
    // The sanitizers' runtime opens a pipe to look at memory it checks, and finds none free here.
    GTEST_SKIP() << "the sanitizers need descriptors of their own while none is free";
#endif
    HeldRequests held;
    AgentSocketServer server(path, held.handler());
    server.start();
    AgentSocketClient client(path);
    {
        // One free: the client's own socket.
        QRVNTestSupport::DescriptorsTaken taken(1);
        try {
            client.call("get_state", JSONValue(JSONValue::Object{}), 60);
            ADD_FAILURE() << "a client the server had no descriptor for was answered";
        } catch (const AgentSocketError& error) {
            EXPECT_EQ(error.errorCase(), AgentSocketError::Case::refused);
            EXPECT_STREQ(error.what(), AgentSocketServer::outOfFilesSentence);
        }
        EXPECT_FALSE(client.isConnected());
        // Again, with a client that sends its request at once: the server keeps one in reserve.
        RawClient raw(path);
        raw.send(requestLine(1, "go"));
        const AgentResponse refusal = response(raw.readLine(60s));
        EXPECT_EQ(refusal.id, 0);
        EXPECT_FALSE(refusal.ok);
        EXPECT_EQ(refusal.error, std::optional<std::string>(AgentSocketServer::outOfFilesSentence));
        EXPECT_TRUE(raw.closedByPeer(60s));
    }
    EXPECT_EQ(held.received(), 0u) << "a refused client's request went to the handler";

    auto answer = std::async(std::launch::async, [&] { return client.call("go", JSONValue(JSONValue::Object{}), 60); });
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }, 60s));
    held.answerOldest();
    EXPECT_TRUE(answer.get().ok);
    server.stop();
}

// A server made of a raw listening socket and a script, for answers a real server never gives.
class ScriptedServer {
public:
    ScriptedServer(const std::string& path, std::function<void(int fd)> script)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = AgentSocketPath::makeAddress(path);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) {
            throw std::runtime_error("scripted server could not listen");
        }
        thread_ = std::thread([this, script] {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd >= 0) {
                // The client sends nothing until its hello is answered.
                std::string hello;
                char c;
                while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
                    hello.push_back(c);
                }
                hello.push_back('\n');
                [[maybe_unused]] auto ignored = ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
                script(fd);
                ::close(fd);
            }
        });
    }
    ~ScriptedServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

private:
    int listener_ = -1;
    std::thread thread_;
};

std::string readRequestLine(int fd)
{
    std::string line;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

void sendText(int fd, const std::string& text)
{
    [[maybe_unused]] auto ignored = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

TEST_F(AgentSocket, ClientSkipsStrayAnswersAndKeepsTheNextLine)
{
    ScriptedServer server(path, [](int fd) {
        readRequestLine(fd);
        sendText(fd, "{\"id\":0,\"ok\":false,\"error\":\"That request wasn't valid JSON.\"}\n"
                     "{\"id\":1,\"ok\":true,\"result\":\"one\"}\n{\"id\":2,\"ok\":true,\"result\":\"t");
        readRequestLine(fd);
        sendText(fd, "wo\"}\n");
        readRequestLine(fd);
    });
    AgentSocketClient client(path);
    EXPECT_EQ(client.call("a", JSONValue(JSONValue::Object{}), 5).result, JSONValue("one"));
    EXPECT_EQ(client.call("b", JSONValue(JSONValue::Object{}), 5).result, JSONValue("two"))
        << "the line begun in the read that answered the first answers the next call";
}

TEST_F(AgentSocket, ClientFailures)
{
    {
        std::atomic<int> requests{0};
        ScriptedServer server(path, [&](int fd) {
            readRequestLine(fd);
            ++requests;
        });
        AgentSocketClient client(path);
        try {
            client.call("go", JSONValue(JSONValue::Object{}), 5);
            ADD_FAILURE();
        } catch (const AgentSocketError& error) {
            EXPECT_EQ(error.errorCase(), AgentSocketError::Case::responseLost);
        }
        EXPECT_EQ(requests, 1) << "a request that may have run is never retried";
        EXPECT_FALSE(client.isConnected());
    }
    std::filesystem::remove(path);
    {
        ScriptedServer server(path, [](int fd) {
            readRequestLine(fd);
            sendText(fd, "not json\n");
        });
        AgentSocketClient client(path);
        EXPECT_THROW(client.call("go", JSONValue(JSONValue::Object{}), 5), AgentMessageError);
        EXPECT_FALSE(client.isConnected());
    }
    std::filesystem::remove(path);
    {
        ScriptedServer server(path, [](int fd) {
            readRequestLine(fd);
            char c;
            ::recv(fd, &c, 1, 0); // silent until the client gives up
        });
        AgentSocketClient client(path);
        auto started = std::chrono::steady_clock::now();
        try {
            client.call("go", JSONValue(JSONValue::Object{}), 0);
            ADD_FAILURE();
        } catch (const AgentSocketError& error) {
            EXPECT_EQ(error.errorCase(), AgentSocketError::Case::timedOut);
        }
        auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, std::chrono::milliseconds(900)) << "a time-out of 0 means 1 second";
        EXPECT_LT(waited, std::chrono::seconds(4));
    }
}

} // namespace
