#pragma once

#include <stdexcept>
#include <string>

namespace QRVNLiveAgent {

// A bad argument or a refusal of the agent service; what() is the one sentence the agent reads,
// exactly as written.
class AgentFailure : public std::runtime_error {
public:
    explicit AgentFailure(const std::string& message) : std::runtime_error(message) {}

    std::string message() const { return what(); }
};

} // namespace QRVNLiveAgent
