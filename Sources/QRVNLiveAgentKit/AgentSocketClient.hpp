#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"

#include <cstdint>
#include <string>

namespace QRVNLiveAgentKit {

// The bridge's end of the control socket: blocking, one request at a time, with a time-out on the
// connect and on every read and write. Connects on first use, keeps the connection, and reconnects once by itself when
// writing on a kept connection fails (the application restarted). One thread at a time.
class AgentSocketClient {
public:
    // The longest a connect waits for a server whose listen queue is full (less when the call's
    // time-out is shorter).
    static constexpr int connectTimeoutSeconds = 5;

    explicit AgentSocketClient(std::string path) : path_(std::move(path)) {}
    ~AgentSocketClient() { disconnect(); }
    AgentSocketClient(const AgentSocketClient&) = delete;
    AgentSocketClient& operator=(const AgentSocketClient&) = delete;

    // Sends one request and returns the response with its id. Throws AgentSocketError, or
    // AgentMessageError when the request cannot be written or the answer cannot be read; after a
    // throw the client is not connected.
    AgentResponse call(const std::string& tool, const JSONValue& arguments, int timeoutSeconds);
    void disconnect();

    const std::string& path() const { return path_; }
    bool isConnected() const { return fd_ >= 0; }
    std::int64_t nextID() const { return nextID_; }
    // How many connections this client has made; a change tells that a call reached a new one.
    std::uint64_t connections() const { return connections_; }

private:
    AgentResponse exchange(const std::string& tool, const JSONValue& arguments, int timeoutSeconds);
    void connectIfNeeded(int timeoutSeconds);

    std::string path_;
    int fd_ = -1;
    std::int64_t nextID_ = 1;
    std::uint64_t connections_ = 0;
    std::string buffer_;
};

} // namespace QRVNLiveAgentKit
