// The control socket server alone in a process, so that its memory can be measured from outside.
// Arguments: the socket path and the size of every answer in bytes. Prints "ready" once it listens
// and stops when its standard input closes.
#include "QRVNLiveAgentKit/AgentSocketServer.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace QRVNLiveAgentKit;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <socket path> <answer bytes>\n", argv[0]);
        return 2;
    }
    std::size_t answerBytes = std::strtoull(argv[2], nullptr, 10);
    AgentSocketServer server(argv[1], [answerBytes](AgentRequest request, AgentSocketServer::Reply reply) {
        reply(AgentResponse::success(request.id, JSONValue(std::string(answerBytes, 'a'))));
    });
    server.start();
    std::printf("ready\n");
    std::fflush(stdout);
    char ignored[64];
    while (::read(0, ignored, sizeof ignored) > 0) {
    }
    server.stop();
    return 0;
}
