// Any tool with any arguments on the stand-in host: no crash, and exactly one answer per request.
// The tools that write files where their arguments say are left out, so that the fuzzer never
// writes outside its own folder.
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveAgentTestSupport/StandInAgentHost.hpp"
#include "QRVNLiveAgentTestSupport/StandInAgentPlatform.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

using namespace QRVNLiveAgent;
using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;

namespace {

struct World {
    QRVNSupport::VirtualTime time;
    std::shared_ptr<QRVNLiveAgentTestSupport::StandInAgentHost> host = std::make_shared<QRVNLiveAgentTestSupport::StandInAgentHost>();
    std::shared_ptr<QRVNLiveAgentTestSupport::StandInAgentPlatform> platform =
        std::make_shared<QRVNLiveAgentTestSupport::StandInAgentPlatform>(time);
    QRVNLiveModel::Show fixture = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Fuzz");
    std::vector<std::string> tools;

    World()
    {
        // The process id in the name gives fuzzers running side by side separate homes.
        const std::filesystem::path home = std::filesystem::temp_directory_path() / ("qrvn-agent-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        host->open(fixture, home / "Fuzz.quorvane");
        host->allowEverything();
        platform->senders = {{"Camera", std::nullopt}};
        for (const auto& tool : QRVNLiveAgentKit::AgentTools::all()) {
            if (tool.name != "new_show" && tool.name != "open_show" && tool.name != "save_show" && tool.name != "import_media") {
                tools.push_back(tool.name);
            }
        }
    }
};

World& world()
{
    static World instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World& w = world();
    // Both leading bytes are read below, and a shorter input would make size - 2 wrap round.
    if (size < 2) {
        return 0;
    }
    w.host->replaceShow(w.fixture);
    w.host->history.isLocked = (data[1] & 1) != 0;
    w.host->notes.clear();
    w.host->commands.clear();
    w.host->quits.clear();
    // The remainder keeps any byte within the list: with 20 tools, byte 45 picks index 5.
    const std::string tool = w.tools[data[0] % w.tools.size()];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    // Bytes that don't parse as JSON still reach the tool, as its cue, title and name together.
    JSONValue arguments = JSONValue::parse(rest).value_or(JSONValue::object({{"cue", rest}, {"title", rest}, {"name", rest}}));

    auto service = AgentService::make(w.host, w.platform, w.time);
    int answers = 0;
    service->handle(AgentRequest{1, tool, arguments}, [&](AgentResponse response) {
        ++answers;
        if (!response.ok && (!response.error || response.error->empty())) {
            __builtin_trap(); // a refusal always says why
        }
    });
    // Virtual time moves only when told to, so work that waits on the clock gets ten seconds here
    // to answer before the count.
    w.time.advance(10.0);
    if (answers != 1) {
        __builtin_trap();
    }
    return 0;
}
