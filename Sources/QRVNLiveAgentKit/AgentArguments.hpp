#pragma once

#include "QRVNLiveAgentKit/AgentTools.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <stdexcept>
#include <string>

namespace QRVNLiveAgentKit {

// A tool's arguments do not fit its schema; what() is the sentence for the agent.
class InvalidArguments : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks arguments against the part of JSON Schema the catalog uses: anyOf, enum, type,
// minimum/maximum, items, properties/additionalProperties/required. Stateless; any thread.
namespace AgentArguments {
// Throws InvalidArguments with the first failure's sentence.
void validate(const JSONValue& arguments, const AgentTool& tool);
// The same check of value at path, naming toolName in the sentences.
void validate(const JSONValue& value, const JSONValue& schema, const std::string& path, const std::string& toolName);
} // namespace AgentArguments

} // namespace QRVNLiveAgentKit
