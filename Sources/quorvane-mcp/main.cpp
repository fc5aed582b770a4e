// quorvane-mcp: serves MCP (JSON-RPC 2.0 lines) on standard input and output and forwards tool calls
// to the running application over its control socket. Standard output carries only replies.

#include "MCPBridge.hpp"
#include "SessionEnvironment.hpp"

#include "QRVNLiveAgentKit/AgentSocketPath.hpp"
#include "QRVNLiveAgentKit/MCPServer.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <utility>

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

// Standard input as lines. It is read by the main loop between calls, and while a call waits, so
// that a cancel gets through; lines read then wait their turn.
class InputLines {
public:
    // Reads once; false at the end of input (and from then on).
    bool fill()
    {
        if (ended_) {
            return false;
        }
        char chunk[65536];
        ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            return true;
        }
        if (count <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
        std::size_t start = 0;
        std::size_t feed;
        while ((feed = buffer_.find('\n', start)) != std::string::npos) {
            std::string line = buffer_.substr(start, feed - start);
            start = feed + 1;
            if (skippingLongLine_) {
                skippingLongLine_ = false;
                continue;
            }
            push(std::move(line));
        }
        buffer_.erase(0, start);
        if (buffer_.size() > maxLineBytes) {
            buffer_.clear();
            if (!skippingLongLine_) {
                skippingLongLine_ = true;
                lines_.push_back({});
            }
        }
        return true;
    }

    // A line, and the request it cancels when it is a notifications/cancelled.
    struct Line {
        // No value for a line too long to keep.
        std::optional<std::string> text;
        std::optional<QRVNLiveAgentKit::JSONValue> cancels;
    };

    bool ended() const { return ended_; }
    // Complete lines not handled yet, oldest first.
    std::deque<Line>& lines() { return lines_; }
    // Whether a line not handled yet cancels the request with this id.
    bool cancelsWaiting(const QRVNLiveAgentKit::JSONValue& id) const
    {
        return std::any_of(lines_.begin(), lines_.end(), [&](const Line& line) { return line.cancels == id; });
    }
    bool anyCancelWaiting() const
    {
        return std::any_of(lines_.begin(), lines_.end(), [](const Line& line) { return line.cancels.has_value(); });
    }
    // What is left after the last line feed once the input has ended.
    std::optional<std::string> rest()
    {
        if (buffer_.empty() || skippingLongLine_) {
            return std::nullopt;
        }
        return std::exchange(buffer_, std::string());
    }

private:
    void push(std::string line)
    {
        std::optional<QRVNLiveAgentKit::JSONValue> cancels;
        // Only lines that may be a cancel are read whole here.
        if (line.find("cancelled") != std::string::npos) {
            cancels = QRVNLiveAgentKit::MCPServer::cancelledRequest(line);
        }
        lines_.push_back({std::move(line), std::move(cancels)});
    }

    std::string buffer_;
    std::deque<Line> lines_;
    bool skippingLongLine_ = false;
    bool ended_ = false;
};

// A tools/call its client cancelled while the call still waited its turn here: it is dropped
// unsent, as no reply is due for a cancelled request.
bool cancelledWhileWaiting(const std::string& line, const InputLines& input)
{
    if (!input.anyCancelWaiting()) {
        return false;
    }
    auto request = QRVNLiveAgentKit::JSONValue::parse(line);
    const QRVNLiveAgentKit::JSONValue* id = request ? request->member("id") : nullptr;
    const QRVNLiveAgentKit::JSONValue* method = request ? request->member("method") : nullptr;
    if (id == nullptr || (id->ifString() == nullptr && id->ifNumber() == nullptr) || method == nullptr
        || method->ifString() == nullptr || *method->ifString() != "tools/call") {
        return false;
    }
    return input.cancelsWaiting(*id);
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
        [&bridge](const std::string& tool, const QRVNLiveAgentKit::JSONValue& arguments,
            const QRVNLiveAgentKit::MCPServer::CallInfo& info) { return bridge.call(tool, arguments, info); });
    InputLines input;
    using Wake = QRVNLiveAgentKit::AgentSocketClient::Watch::Wake;
    bridge.setClientChannel({
        // A notification that cannot be written is lost; the reply's own write tells.
        [](const std::string& line) { writeAll(line + "\n"); },
        STDIN_FILENO,
        [&input](const QRVNLiveAgentKit::JSONValue& id) {
            const std::size_t before = input.lines().size();
            if (!input.fill()) {
                return Wake::stopWatching;
            }
            auto& lines = input.lines();
            for (std::size_t i = before; i < lines.size(); ++i) {
                if (lines[i].cancels == id) {
                    return Wake::cancel;
                }
            }
            return Wake::nothing;
        },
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

    while (true) {
        while (!input.lines().empty()) {
            std::optional<std::string> line = std::move(input.lines().front().text);
            input.lines().pop_front();
            if (line && cancelledWhileWaiting(*line, input)) {
                continue;
            }
            // A line too long to keep is answered as one that is no JSON.
            if (!(line ? handleLine(std::move(*line)) : writeAll(server.handle("").value_or("") + "\n"))) {
                return 1;
            }
        }
        if (!input.fill()) {
            break;
        }
    }
    if (auto rest = input.rest(); rest && !handleLine(std::move(*rest))) {
        return 1;
    }
    return 0;
}
