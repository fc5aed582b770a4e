// quorvane-mcp against the official MCP TypeScript SDK client, the peer real MCP clients use.
// The SDK comes from the npm registry at the version pinned in mcp-client/package-lock.json and is
// installed with `npm ci` into the build folder when it is missing or its lock file changed.

#include "QRVNLiveAgentKit/AgentSocketServer.hpp"

#include "ChildProcess.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace QRVNLiveAgentKit;
using namespace std::chrono_literals;
using QRVNTestSupport::readText;

namespace {

std::optional<std::filesystem::path> findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) {
            continue;
        }
        auto candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Copies the client into the build folder and runs `npm ci` there unless the installed packages
// already match the lock file. Returns what went wrong, or "" when ready.
std::string prepareClient(const std::filesystem::path& npm, const std::filesystem::path& work)
{
    const std::filesystem::path source = QRVN_MCP_CLIENT_SOURCE;
    std::filesystem::create_directories(work);
    for (const char* file : {"package.json", "package-lock.json", "client.mjs"}) {
        std::filesystem::copy_file(source / file, work / file, std::filesystem::copy_options::overwrite_existing);
    }
    const auto stamp = work / "node_modules" / ".quorvane-installed-lock.json";
    const std::string lock = readText(source / "package-lock.json");
    if (std::filesystem::exists(work / "node_modules" / "@modelcontextprotocol" / "sdk" / "package.json") &&
        readText(stamp) == lock) {
        return "";
    }
    ChildProcess install({npm.string(), "ci", "--no-audit", "--no-fund", "--ignore-scripts"},
        {{"npm_config_cache", (work / ".npm-cache").string()}, {"npm_config_update_notifier", "false"}},
        work.string());
    install.closeInput();
    std::string output = install.remainingOutput();
    auto status = install.waitForExit(240s);
    if (status != 0) {
        return "npm ci failed:\n" + output + install.errorOutput();
    }
    std::ofstream(stamp, std::ios::binary) << lock;
    return "";
}

TEST(MCPClientSDK, OfficialClientInitializesListsCallsAndPings)
{
    auto node = findOnPath("node");
    if (!node) {
        GTEST_SKIP() << "node is not installed, so quorvane-mcp was NOT checked against the MCP SDK client";
    }
    auto npm = findOnPath("npm");
    ASSERT_TRUE(npm.has_value()) << "node is installed but npm is not; npm installs the MCP SDK client";
    const std::filesystem::path work = QRVN_MCP_CLIENT_WORK;
    std::string problem = prepareClient(*npm, work);
    ASSERT_EQ(problem, "");

    QRVNTestSupport::TemporaryFolder folder;
    const std::string socketPath = (folder / "agent.sock").string();
    AgentSocketServer application(socketPath, [](AgentRequest request, AgentSocketServer::Reply reply) {
        if (request.tool == "restart_app") {
            reply(AgentResponse::failure(request.id, "Cues are playing. Give force true to restart anyway."));
            return;
        }
        if (request.tool == "get_show") {
            // Past the 10 MiB the client takes in one message, as the show of a 20,000-cue show is.
            reply(AgentResponse::success(request.id, JSONValue(std::string(12'500'000, 's'))));
            return;
        }
        reply(AgentResponse::success(request.id, JSONValue::object({{"tool", request.tool}, {"arguments", request.arguments}})));
    });
    application.start();

    ChildProcess client({node->string(), (work / "client.mjs").string(), QRVN_MCP_BRIDGE},
        {{"QUORVANE_AGENT_SOCKET", socketPath}}, work.string());
    client.closeInput();
    std::string output = client.remainingOutput();
    auto status = client.waitForExit(60s);
    EXPECT_EQ(status, 0) << output << client.errorOutput();
    EXPECT_NE(output.find("mcp-client: every check passed"), std::string::npos) << output << client.errorOutput();
    application.stop();
}

} // namespace
