// A stand-in for the application that quorvane-mcp's launch_app starts: it serves the control
// socket at the standard path and answers every tool with its name. It writes its process id to
// $QRVN_FAKE_APP_PID_FILE, waits $QRVN_FAKE_APP_DELAY_MS before it listens, and ends on SIGTERM
// or after a minute, so that a test that fails never leaves it behind for long.

#include "QRVNLiveAgentKit/AgentSocketPath.hpp"
#include "QRVNLiveAgentKit/AgentSocketServer.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace QRVNLiveAgentKit;

namespace {
volatile std::sig_atomic_t stopping = 0;
}

int main()
{
    std::signal(SIGTERM, [](int) { stopping = 1; });
    if (const char* pidFile = std::getenv("QRVN_FAKE_APP_PID_FILE")) {
        std::ofstream(pidFile) << ::getpid() << "\n";
    }
    if (const char* delay = std::getenv("QRVN_FAKE_APP_DELAY_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }
    AgentSocketServer server(AgentSocketPath::standard(), [](AgentRequest request, AgentSocketServer::Reply reply) {
        reply(AgentResponse::success(request.id, JSONValue::object({{"fake_application", request.tool}})));
    });
    try {
        server.start();
    } catch (const std::exception&) {
        return 1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!stopping && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.stop();
    return 0;
}
