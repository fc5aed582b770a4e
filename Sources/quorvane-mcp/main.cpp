// quorvane-mcp: serves MCP (JSON-RPC 2.0 lines) on standard input and output and forwards tool calls
// to the running application over its control socket. Standard output carries only replies.

#include "MCPBridge.hpp"
#include "SessionEnvironment.hpp"

#include "QRVNLiveAgentKit/AgentSocketPath.hpp"
#include "QRVNLiveAgentKit/MCPServer.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// A line longer than this is answered with a parse error and skipped, so no input can grow memory
// without bound.
constexpr std::size_t maxLineBytes = 16 * 1024 * 1024;

bool writeAll(const std::string& text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        ssize_t written = ::write(STDOUT_FILENO, text.data() + offset, text.size() - offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        offset += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

int main()
{
    // A closed standard output or socket shows as a write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    // Before the socket path is worked out, so the bridge and the application it starts look in
    // the same data folder.
    if (quorvane_mcp::SessionEnvironment::anyMissing()) {
        if (auto session = quorvane_mcp::SessionEnvironment::query()) {
            quorvane_mcp::SessionEnvironment::fillMissing(quorvane_mcp::SessionEnvironment::parse(*session));
        }
    }

    std::filesystem::path application;
    if (auto executable = QRVNSupport::StandardFolders::executableFile()) {
        application = executable->parent_path() / "quorvane";
    }
    quorvane_mcp::MCPBridge bridge(QRVNLiveAgentKit::AgentSocketPath::standard(), application);
    QRVNLiveAgentKit::MCPServer server(
        [&bridge](const std::string& tool, const QRVNLiveAgentKit::JSONValue& arguments) {
            return bridge.call(tool, arguments);
        });

    auto handleLine = [&](std::string line) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            return true;
        }
        auto reply = server.handle(line);
        return !reply || writeAll(*reply + "\n");
    };

    std::string buffer;
    bool skippingLongLine = false;
    char chunk[65536];
    while (true) {
        ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(count));
        std::size_t start = 0;
        std::size_t feed;
        while ((feed = buffer.find('\n', start)) != std::string::npos) {
            std::string line = buffer.substr(start, feed - start);
            start = feed + 1;
            if (skippingLongLine) {
                skippingLongLine = false;
                continue;
            }
            if (!handleLine(std::move(line))) {
                return 1;
            }
        }
        buffer.erase(0, start);
        if (buffer.size() > maxLineBytes) {
            buffer.clear();
            if (!skippingLongLine) {
                skippingLongLine = true;
                if (!writeAll(server.handle("").value_or("") + "\n")) {
                    return 1;
                }
            }
        }
    }
    if (!buffer.empty() && !skippingLongLine && !handleLine(std::move(buffer))) {
        return 1;
    }
    return 0;
}
