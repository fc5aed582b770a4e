#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveAgentKit {

// The bridge's end of the control socket: blocking calls, any number at once from as many threads,
// all on one connection, each answered as soon as the application is done with it whatever the
// others still wait for, with a time-out on the connect and on every wait of its own. Connects on
// first use and sends nothing until the server has taken the connection, keeps the connection, and
// reconnects once by itself when writing on a kept connection fails (the application restarted).
class AgentSocketClient {
public:
    // The longest a connect, and the wait for the server to take the connection, last while the
    // server is at its connection cap or doesn't answer (less when the call's time-out is shorter).
    static constexpr int connectTimeoutSeconds = 5;
    // How much longer a connect waits once the server's listen queue stayed full for the first wait.
    static constexpr int fullQueueGraceSeconds = 5;

    // What a call does besides waiting for its answer.
    struct Watch {
        // Each progress report of the request, on the calling thread.
        std::function<void(const AgentProgress&)> progress;
        // Watched beside the socket while the answer is awaited (-1: none); when it is readable,
        // `woken` says what to do. A cancel stops this call's request alone.
        int wakeFD = -1;
        enum class Wake { nothing, cancel, stopWatching };
        std::function<Wake()> woken;
        // Called once the request is written, before its answer is awaited, so that the caller may
        // let the next request go on in order.
        std::function<void()> sent;
    };

    explicit AgentSocketClient(std::string path) : path_(std::move(path)) {}
    ~AgentSocketClient() { disconnect(); }
    AgentSocketClient(const AgentSocketClient&) = delete;
    AgentSocketClient& operator=(const AgentSocketClient&) = delete;

    // Sends one request and returns the response with its id. Any thread, beside other calls. The
    // time-out bounds each wait, and starts again whenever the server sends anything of this
    // request (its progress reports included) or of a line not yet whole. Throws AgentSocketError,
    // or AgentMessageError when the request cannot be written or a line cannot be read; after a
    // throw the connection is dropped, except after a time-out while other calls still wait on it.
    // A `busy`, `notAnswering` or `refused` error means the request was never sent: the server said
    // it was full, said nothing at all, or said why it couldn't take the connection.
    AgentResponse call(const std::string& tool, const JSONValue& arguments, int timeoutSeconds,
        const Watch* watch = nullptr);
    // Drops the connection; calls still waiting on it fail as their answers were lost.
    void disconnect();

    const std::string& path() const { return path_; }
    bool isConnected() const;
    std::int64_t nextID() const;
    // How many connections this client has made; a change tells that a call reached a new one.
    std::uint64_t connections() const;

private:
    struct Slot;
    struct Link;

    AgentResponse exchange(const std::string& tool, const JSONValue& arguments, int timeoutSeconds, const Watch* watch);
    // The kept connection, made when there is none.
    std::shared_ptr<Link> connected(int timeoutSeconds);
    // Connects and waits for the server to take the connection; the bytes it sent after its answer
    // to our hello are left in `rest`.
    int connectAndGreet(int timeoutSeconds, std::string& rest);
    // Reads what has come and hands each whole line to the call it answers.
    static void readSome(Link& link);
    // Marks the connection broken, wakes every call waiting on it, and forgets it.
    void drop(const std::shared_ptr<Link>& link);
    // The server's sentence when `line` refuses the connection (an answer with id 0, sent before
    // it closes), else none.
    static std::optional<std::string> refusal(std::string_view line);
    // Throws AgentSocketError::refused when the server's refusal already waits to be read.
    static void throwRefusal(int fd);
    static void sendAll(int fd, const std::string& line);

    std::string path_;
    // The kept connection and the counts; a connect is made by one call at a time.
    mutable std::mutex mutex_;
    std::mutex connectMutex_;
    std::shared_ptr<Link> link_;
    std::int64_t nextID_ = 1;
    std::uint64_t connections_ = 0;
};

} // namespace QRVNLiveAgentKit
