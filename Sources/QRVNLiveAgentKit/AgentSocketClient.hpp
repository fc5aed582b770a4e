#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveAgentKit {

// The bridge's end of the control socket: blocking, one request at a time, with a time-out on the
// connect and on every wait. Connects on first use and sends nothing until the server has taken the
// connection, keeps the connection, and reconnects once by itself when writing on a kept
// connection fails (the application restarted). One thread at a time.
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
        // `woken` says what to do.
        int wakeFD = -1;
        enum class Wake { nothing, cancel, stopWatching };
        std::function<Wake()> woken;
    };

    explicit AgentSocketClient(std::string path) : path_(std::move(path)) {}
    ~AgentSocketClient() { disconnect(); }
    AgentSocketClient(const AgentSocketClient&) = delete;
    AgentSocketClient& operator=(const AgentSocketClient&) = delete;

    // Sends one request and returns the response with its id. The time-out bounds each wait, and
    // starts again whenever the server sends anything, a progress report included. Throws
    // AgentSocketError, or AgentMessageError when the request cannot be written or the answer
    // cannot be read; after a throw the client is not connected. A `busy`, `notAnswering` or
    // `refused` error means the request was never sent: the server said it was full, said nothing
    // at all, or said why it couldn't take the connection.
    AgentResponse call(const std::string& tool, const JSONValue& arguments, int timeoutSeconds,
        const Watch* watch = nullptr);
    void disconnect();

    const std::string& path() const { return path_; }
    bool isConnected() const { return fd_ >= 0; }
    std::int64_t nextID() const { return nextID_; }
    // How many connections this client has made; a change tells that a call reached a new one.
    std::uint64_t connections() const { return connections_; }

private:
    AgentResponse exchange(const std::string& tool, const JSONValue& arguments, int timeoutSeconds, const Watch* watch);
    void connectIfNeeded(int timeoutSeconds);
    // The server's sentence when `line` refuses the connection (an answer with id 0, sent before
    // it closes), else none.
    static std::optional<std::string> refusal(std::string_view line);
    // Throws AgentSocketError::refused when the server's refusal already waits to be read.
    void throwRefusal();
    void sendAll(const std::string& line);

    std::string path_;
    int fd_ = -1;
    std::int64_t nextID_ = 1;
    std::uint64_t connections_ = 0;
    std::string buffer_;
};

} // namespace QRVNLiveAgentKit
