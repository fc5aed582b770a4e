#pragma once

#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveAgentKit {

// The permission a tool needs. Observe is always allowed; the operator allows run and edit.
enum class AgentTier { observe, run, edit };

inline constexpr AgentTier allAgentTiers[] = {AgentTier::observe, AgentTier::run, AgentTier::edit};
std::string_view rawValue(AgentTier tier);
// Exactly "observe", "run" or "edit" (case-sensitive), else no value.
std::optional<AgentTier> agentTierFromRawValue(std::string_view text);

// One catalog entry.
struct AgentTool {
    std::string name;
    AgentTier tier = AgentTier::observe;
    std::string description;
    JSONValue inputSchema;

    // The tool as tools/list sends it: name, description and inputSchema; never the tier.
    JSONValue mcpDescription() const;
};

namespace AgentTools {
// The 44 tools in catalog order, built once on first use (thread-safe) and never changed.
const std::vector<AgentTool>& all();
// The first tool whose name equals name exactly, else no value.
std::optional<AgentTool> tool(std::string_view name);
} // namespace AgentTools

} // namespace QRVNLiveAgentKit
