// quorvane-mcp: serves MCP (JSON-RPC 2.0 lines) on standard input and output and forwards tool calls
// to the running application over its control socket. Standard output carries only replies.

#include "MCPBridge.hpp"
#include "SessionEnvironment.hpp"

#include "QRVNLiveAgentKit/AgentSocketPath.hpp"
#include "QRVNLiveAgentKit/MCPSession.hpp"
#include "QRVNSupport/StandardFolders.hpp"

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

// Standard input as lines.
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
            lines_.push_back(std::move(line));
        }
        buffer_.erase(0, start);
        if (buffer_.size() > maxLineBytes) {
            buffer_.clear();
            if (!skippingLongLine_) {
                skippingLongLine_ = true;
                lines_.push_back(std::nullopt);
            }
        }
        return true;
    }

    // Complete lines not handled yet, oldest first; no value for a line too long to keep.
    std::deque<std::optional<std::string>>& lines() { return lines_; }
    // What is left after the last line feed once the input has ended.
    std::optional<std::string> rest()
    {
        if (buffer_.empty() || skippingLongLine_) {
            return std::nullopt;
        }
        return std::exchange(buffer_, std::string());
    }

private:
    std::string buffer_;
    std::deque<std::optional<std::string>> lines_;
    bool skippingLongLine_ = false;
    bool ended_ = false;
};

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
    // Every call goes on at once on a thread of its own, and is answered as soon as it is done.
    QRVNLiveAgentKit::MCPSession session(
        [&bridge](QRVNLiveAgentKit::MCPSession::Call& call) { return bridge.call(call); },
        [](const std::string& line) { return writeAll(line + "\n"); });
    InputLines input;

    auto take = [&](std::optional<std::string> line) {
        if (!line) {
            // A line too long to keep is answered as one that is no JSON.
            session.take("");
            return;
        }
        if (!line->empty() && line->back() == '\r') {
            line->pop_back();
        }
        if (!line->empty()) {
            session.take(*line);
        }
    };
    while (session.writing() && input.fill()) {
        while (!input.lines().empty() && session.writing()) {
            std::optional<std::string> line = std::move(input.lines().front());
            input.lines().pop_front();
            take(std::move(line));
        }
    }
    if (session.writing()) {
        if (auto rest = input.rest()) {
            take(std::move(rest));
        }
        // Every call read is answered before the bridge ends.
        session.finish();
    }
    const int status = session.writing() ? 0 : 1;
    if (!session.idle()) {
        // Calls whose replies are not due (cancelled) or can't be written any more still wait on
        // the application; nobody wants their answers.
        ::_exit(status);
    }
    return status;
}
