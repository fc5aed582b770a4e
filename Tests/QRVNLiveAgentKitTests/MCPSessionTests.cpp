#include "QRVNLiveAgentKit/MCPSession.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace QRVNLiveAgentKit;
using namespace std::chrono_literals;

namespace {

std::string callLine(const std::string& id, const std::string& tool, const std::string& meta = "")
{
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"tools/call\",\"params\":{" + meta + "\"name\":\"" + tool
        + "\",\"arguments\":{}}}";
}

std::string cancelLine(const std::string& id)
{
    return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + id + "}}";
}

// Tool calls that run until the test lets them end, and the lines the session writes.
class HeldCalls {
public:
    // save_show reports half its progress first; get_show keeps its turn (the calls after it wait)
    // until it ends; a call ends once let go, or once its client cancelled it.
    std::optional<AgentResponse> operator()(MCPSession::Call& call)
    {
        const std::string tool = call.request().tool;
        {
            std::lock_guard lock(mutex_);
            ran_.push_back(tool);
        }
        changed_.notify_all();
        if (tool != "get_show") {
            call.started();
        }
        if (tool == "save_show") {
            call.progress(1, 2.0, std::string("Saving the show"));
        }
        std::unique_lock lock(mutex_);
        // The cancel comes on its descriptor, not on this condition: looked at now and then.
        while (!released_.contains(tool) && !call.cancelled()) {
            changed_.wait_for(lock, 5ms);
        }
        sawCancel_[tool] = call.cancelled();
        changed_.notify_all();
        return AgentResponse::success(0, tool);
    }

    bool write(const std::string& line)
    {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        changed_.notify_all();
        return true;
    }

    void release(const std::string& tool)
    {
        {
            std::lock_guard lock(mutex_);
            released_.insert(tool);
        }
        changed_.notify_all();
    }

    // The next line written, within a minute.
    std::optional<std::string> nextLine()
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 60s, [&] { return read_ < lines_.size(); })) {
            return std::nullopt;
        }
        return lines_[read_++];
    }

    bool waitForRan(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return ran_.size() >= count; });
    }

    std::vector<std::string> ran()
    {
        std::lock_guard lock(mutex_);
        return ran_;
    }

    std::vector<std::string> lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Whether the call of `tool` had been cancelled when it ended, once it has.
    bool sawCancel(const std::string& tool)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 60s, [&] { return sawCancel_.contains(tool); });
        return sawCancel_[tool];
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> ran_;
    std::set<std::string> released_;
    std::map<std::string, bool> sawCancel_;
    std::vector<std::string> lines_;
    std::size_t read_ = 0;
};

std::string replyTo(const std::string& id, const std::string& tool)
{
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"content":[{"text":")" + "\\\"" + tool + "\\\""
        + R"(","type":"text"}],"isError":false}})";
}

// Through the bridge, every call runs at once, in the order it came, and is answered as soon as it
// is done: a GO and a Panic asked while a Save As crawls onto a share are answered; each call's
// progress goes out under its own token; a ping is answered meanwhile.
TEST(MCPSession, EveryCallRunsAtOnceAndIsAnsweredAsItIsDone)
{
    HeldCalls held;
    MCPSession session([&](MCPSession::Call& call) { return held(call); },
        [&](const std::string& line) { return held.write(line); });
    session.take(callLine("1", "save_show", R"("_meta":{"progressToken":"save"},)"));
    session.take(callLine("2", "go", R"("_meta":{"progressToken":"go"},)"));
    session.take(callLine("\"three\"", "panic"));
    EXPECT_EQ(held.nextLine(),
        R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"Saving the show","progress":1,"progressToken":"save","total":2}})");
    ASSERT_TRUE(held.waitForRan(3)) << "a call waited for the one before it to end";
    EXPECT_EQ(held.ran(), (std::vector<std::string>{"save_show", "go", "panic"})) << "in the order they came";
    session.take(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    EXPECT_EQ(held.nextLine(), R"({"id":4,"jsonrpc":"2.0","result":{}})");
    held.release("panic");
    EXPECT_EQ(held.nextLine(), replyTo("\"three\"", "panic"));
    held.release("go");
    EXPECT_EQ(held.nextLine(), replyTo("2", "go"));
    held.release("save_show");
    EXPECT_EQ(held.nextLine(), replyTo("1", "save_show"));
    session.finish();
    EXPECT_EQ(held.lines().size(), 5u) << "nothing more was written";
}

// Each cancel ends the call it names, not whichever is in hand: one running hears it and is not
// answered, one waiting its turn never runs, and every other call is answered.
TEST(MCPSession, ACancelEndsOnlyTheCallItNames)
{
    HeldCalls held;
    MCPSession session([&](MCPSession::Call& call) { return held(call); },
        [&](const std::string& line) { return held.write(line); });
    session.take(callLine("1", "save_show"));
    session.take(callLine("2", "get_show"));
    // These two wait for their turn, as get_show keeps it.
    session.take(callLine("3", "go"));
    session.take(callLine("4", "panic"));
    ASSERT_TRUE(held.waitForRan(2));
    session.take(cancelLine("3"));
    session.take(cancelLine("1"));
    held.release("get_show");
    EXPECT_EQ(held.nextLine(), replyTo("2", "get_show"));
    ASSERT_TRUE(held.waitForRan(3));
    EXPECT_EQ(held.ran(), (std::vector<std::string>{"save_show", "get_show", "panic"}))
        << "the call cancelled while it waited its turn ran";
    held.release("panic");
    EXPECT_EQ(held.nextLine(), replyTo("4", "panic"));
    session.finish();
    EXPECT_TRUE(held.sawCancel("save_show"));
    EXPECT_FALSE(held.sawCancel("panic"));
    EXPECT_EQ(held.lines(), (std::vector<std::string>{replyTo("2", "get_show"), replyTo("4", "panic")}))
        << "no reply for either cancelled call";
}

} // namespace
