/*
 * Runs the socket server that agents connect to and carries its connection count and start error
 * into the model. The service and server become members only once the server has started, so
 * server_ alone tells whether it runs. A generation number shared with the server's callback ties
 * each reported count to the start it came from.
 */
#include "QRVNLive/Model/AgentControl.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveAgentKit/AgentSocketPath.hpp"
#include "QRVNSupport/StandardFolders.hpp"

namespace QRVNLive {

AgentControl::AgentControl(std::weak_ptr<AppModel> model, std::shared_ptr<QRVNLiveAgent::AgentPlatform> platform,
                           QRVNSupport::Executor& executor)
    : model_(std::move(model)), platform_(std::move(platform)), executor_(executor) {}

AgentControl::~AgentControl() { stop(); }

void AgentControl::start() {
    if (server_) {
        return;
    }
    auto model = model_.lock();
    if (!model) {
        return;
    }
    auto service = QRVNLiveAgent::AgentService::make(std::weak_ptr<QRVNLiveAgent::AgentHost>(model), platform_, executor_);
    auto server = std::make_unique<QRVNLiveAgentKit::AgentSocketServer>(
        QRVNLiveAgentKit::AgentSocketPath::standard(), QRVNLiveAgent::AgentService::socketHandler(service, executor_));
    std::weak_ptr<AppModel> weak = model_;
    auto& executor = executor_;
    const auto generation = ++*generation_;
    // The callback holds this number weakly and does not capture this object, so a count posted
    // late finds it expired once the object is gone.
    std::weak_ptr<std::uint64_t> current = generation_;
    // Called on the server's thread: the count reaches the model on the main thread.
    server->setConnectionCountCallback([weak, &executor, generation, current](std::size_t count) {
        executor.post([weak, generation, current, count] {
            auto model = weak.lock();
            auto now = current.lock();
            if (model && now && *now == generation) {
                model->setAgentConnections(static_cast<int>(count));
            }
        });
    });
    try {
        server->start();
    } catch (const std::exception& error) {
        model->setAgentError(std::string(error.what()));
        return;
    }
    service_ = std::move(service);
    server_ = std::move(server);
    model->setAgentError(std::nullopt);
}

void AgentControl::stop() {
    if (server_) {
        server_->stop();
    }
    server_.reset();
    service_.reset();
    // Counts still queued on the executor would overwrite the 0 set below. If start made the
    // number 1, this makes it 2, and a count tagged 1 is dropped.
    ++*generation_;
    if (auto model = model_.lock()) {
        model->setAgentConnections(0);
    }
}

std::filesystem::path AgentControl::helperPath() {
    const auto executable = QRVNSupport::StandardFolders::executableFile();
    // Without a known executable the bare name is returned, a relative path.
    return executable ? executable->parent_path() / "quorvane-mcp" : std::filesystem::path("quorvane-mcp");
}

} // namespace QRVNLive
