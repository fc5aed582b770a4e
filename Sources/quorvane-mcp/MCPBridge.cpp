#include "MCPBridge.hpp"

#include "SessionEnvironment.hpp"

#include "QRVNLiveAgentKit/AgentSocketError.hpp"
#include "QRVNSupport/DetachedProcess.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane_mcp {

using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;

MCPBridge::MCPBridge(std::string socketPath, std::filesystem::path application)
    : socketPath_(socketPath), client_(std::move(socketPath)), application_(std::move(application))
{
}

std::optional<AgentResponse> MCPBridge::call(QRVNLiveAgentKit::MCPSession::Call& call)
{
    const std::string& tool = call.request().tool;
    if (tool == "launch_app") {
        // Keeps its turn until the application answers, so the calls after it find it running.
        return launchApp();
    }
    using Watch = QRVNLiveAgentKit::AgentSocketClient::Watch;
    Watch watch;
    watch.progress = [&call](const QRVNLiveAgentKit::AgentProgress& progress) {
        call.progress(progress.progress, progress.total, progress.message);
    };
    watch.wakeFD = call.cancelFD();
    watch.woken = [] { return Watch::Wake::cancel; };
    // The next call goes to the application once this one is written, so they arrive in order.
    watch.sent = [&call] { call.started(); };
    AgentResponse response;
    try {
        response = client_.call(tool, call.request().arguments, forwardTimeoutSeconds, &watch);
    } catch (const std::exception& error) {
        if (call.cancelled()) {
            return std::nullopt;
        }
        return AgentResponse::failure(0, error.what());
    }
    if (call.cancelled()) {
        return std::nullopt;
    }
    if (tool == "restart_app" && response.ok) {
        // The application answers before it quits, and may go on answering for a while: a probe
        // that reaches the old instance proves nothing. Wait until our connection to it closes or
        // is refused, and only then look for the new instance, all within the one limit.
        const auto deadline = std::chrono::steady_clock::now() + restartWait;
        const auto oldConnection = client_.connections();
        bool oldGone = false;
        while (!oldGone && std::chrono::steady_clock::now() < deadline) {
            try {
                client_.call("get_state", JSONValue(JSONValue::Object{}), probeTimeoutSeconds);
                // The client reconnects by itself when the old connection is closed: an answer on
                // a new connection comes from the new instance.
                if (client_.connections() != oldConnection) {
                    return AgentResponse::success(0, JSONValue::object({{"restarted", true}}));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            } catch (const std::exception&) {
                oldGone = true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
        if (oldGone && waitForApp(std::max(left, std::chrono::seconds(1)))) {
            return AgentResponse::success(0, JSONValue::object({{"restarted", true}}));
        }
        return AgentResponse::failure(0, "Quorvane quit but hasn't come back yet. Try launch_app.");
    }
    return response;
}

bool MCPBridge::probe()
{
    // A connection of its own: the kept one may carry other calls.
    try {
        QRVNLiveAgentKit::AgentSocketClient probe(socketPath_);
        probe.call("get_state", JSONValue(JSONValue::Object{}), probeTimeoutSeconds);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

AgentResponse MCPBridge::launchApp()
{
    try {
        client_.call("get_state", JSONValue(JSONValue::Object{}), probeTimeoutSeconds);
        return AgentResponse::success(0, JSONValue::object({{"running", true}, {"launched", false}}));
    } catch (const QRVNLiveAgentKit::AgentSocketError& error) {
        // A running copy that doesn't answer would only be handed the launch and not answer it either.
        if (error.errorCase() == QRVNLiveAgentKit::AgentSocketError::Case::notAnswering) {
            return AgentResponse::failure(0, error.what());
        }
    } catch (const std::exception&) {
    }
    // Without a display the application could not open its windows; waiting would only time out.
    if (!SessionEnvironment::hasDisplay()) {
        return AgentResponse::failure(0, SessionEnvironment::noDisplaySentence);
    }
    spawnApplication();
    if (waitForApp(launchWait)) {
        return AgentResponse::success(0, JSONValue::object({{"running", true}, {"launched", true}}));
    }
    return AgentResponse::failure(0,
        "Quorvane opened but agent control didn't answer. Turn it on in Quorvane \u2192 Settings \u2192 Agent control.");
}

bool MCPBridge::waitForApp(std::chrono::seconds limit)
{
    // A monotonic deadline: a wall-clock change must not cut the wait short or stretch it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (probe()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

void MCPBridge::spawnApplication() const
{
    if (application_.empty()) {
        return;
    }
    QRVNSupport::startDetached(application_, {});
}

} // namespace quorvane_mcp
