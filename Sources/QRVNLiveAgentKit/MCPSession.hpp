#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"
#include "QRVNLiveAgentKit/MCPServer.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveAgentKit {

// MCP over one stream of lines with many tool calls in flight, as MCP lets a client keep them: each
// tools/call runs on a thread of its own and is answered as soon as it is done, whatever other call
// still runs. Calls start in the order they came; a notifications/cancelled ends only the call it
// names; each call's progress goes out under its own token. Every other line is answered at once.
class MCPSession {
public:
    // One call as its thread sees it. Any thread.
    class Call {
    public:
        const MCPServer::ToolCall& request() const { return request_; }
        // A notifications/progress line under the call's token, when it gave one and the progress
        // grew; nothing once the call was cancelled.
        void progress(double done, std::optional<double> total, const std::optional<std::string>& message);
        // Readable from the client's cancel on; stays readable.
        int cancelFD() const { return cancelFD_; }
        bool cancelled() const;
        // What must happen in order has happened (the request went on): the next call may start.
        void started();

        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        ~Call();

    private:
        friend class MCPSession;
        struct Shared;
        Call(MCPServer::ToolCall request, std::uint64_t turn, std::shared_ptr<Shared> shared);
        void cancel();

        MCPServer::ToolCall request_;
        std::uint64_t turn_;
        std::shared_ptr<Shared> shared_;
        int cancelFD_ = -1;
        std::atomic<bool> cancelled_{false};
        // Under the session's lock.
        bool started_ = false;
        std::optional<double> lastProgress_;
    };

    // Carries out the call on its thread; no value when no reply is due (it was cancelled).
    using CallFunction = std::function<std::optional<AgentResponse>(Call& call)>;
    // Writes one line without its line end; false once the client's side is gone.
    using WriteFunction = std::function<bool(const std::string& line)>;

    // Calls running at once; later ones wait their turn, in order.
    static constexpr std::size_t maxCallsRunning = 64;
    // Calls read and waiting for a thread; past them, take() waits for one to start.
    static constexpr std::size_t maxCallsWaiting = 256;

    MCPSession(CallFunction call, WriteFunction write);
    // Waits for every call's thread to end.
    ~MCPSession();
    MCPSession(const MCPSession&) = delete;
    MCPSession& operator=(const MCPSession&) = delete;

    // One line as the client sent it, without its line end. Returns at once, unless the calls
    // waiting for a thread are at their cap.
    void take(std::string_view line);
    // Waits until every call that is owed a reply has its reply written; a call cancelled while it
    // runs is not waited for.
    void finish();
    // False once a write failed: the client is gone.
    bool writing() const;
    // No call's thread still runs.
    bool idle() const;

private:
    std::shared_ptr<Call::Shared> shared_;
};

} // namespace QRVNLiveAgentKit
