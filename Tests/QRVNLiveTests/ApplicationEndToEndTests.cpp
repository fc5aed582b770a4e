// The built quorvane program, started as the operator starts it: agent control on its socket,
// saving, undo, the quit path, and a second start handing its show over.

#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::ChildProcess;

namespace {

constexpr auto patience = std::chrono::seconds(60);

std::filesystem::path dataFolder() { return QRVNSupport::StandardFolders::dataHome() / "Quorvane"; }

// Waits for the application's agent socket; the program starts in its own time.
bool waitForSocket(const std::filesystem::path& socket, ChildProcess& application) {
    const auto deadline = ChildProcess::Clock::now() + patience;
    std::string ignored;
    while (ChildProcess::Clock::now() < deadline) {
        if (std::filesystem::exists(socket)) {
            return true;
        }
        application.read(ignored, ChildProcess::Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return false;
}

std::string preferencesText() {
    std::ifstream in(QRVNSupport::StandardFolders::configHome() / "Quorvane" / "preferences.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(ApplicationEndToEnd, AnAgentBuildsSavesUndoesAndQuitsAndASecondStartHandsOver) {
    const auto config = QRVNSupport::StandardFolders::configHome() / "Quorvane";
    std::filesystem::create_directories(config);
    std::ofstream(config / "preferences.json") << R"({"live.agent.run": true, "live.agent.edit": true})";
    QRVNTestSupport::TemporaryFolder folder;
    const auto socket = dataFolder() / "agent.sock";

    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen"});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(waitForSocket(socket, application));

    AgentSocketClient client(socket.string());
    auto created = client.call("new_show", JSONValue::object({{"title", "Gala"}}), 30);
    ASSERT_TRUE(created.ok) << created.error.value_or("");
    const auto saved = folder / "Gala.quorvane";
    auto save = client.call("save_show", JSONValue::object({{"path", saved.string()}}), 30);
    ASSERT_TRUE(save.ok) << save.error.value_or("");
    EXPECT_EQ(QRVNLiveModel::ShowPackage(saved).open().title, "Gala");
    auto undone = client.call("undo", JSONValue::object({}), 30);
    EXPECT_FALSE(undone.ok) << "Save As of a titled show leaves nothing to undo";
    auto shown = client.call("get_show", JSONValue::object({}), 30);
    ASSERT_TRUE(shown.ok);
    EXPECT_NE(preferencesText().find(saved.string()), std::string::npos) << "the open-show record names the package";

    // A second start hands its show over and ends at once.
    const auto other = folder / "Other.quorvane";
    QRVNLiveModel::ShowPackage::create(other, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::panel, "Other"));
    ChildProcess second(QRVN_QUORVANE, {"-platform", "offscreen", other.string()});
    EXPECT_EQ(second.wait(ChildProcess::Clock::now() + patience), 0);
    bool opened = false;
    for (int attempt = 0; attempt < 600 && !opened; ++attempt) {
        auto state = client.call("get_show", JSONValue::object({}), 30);
        opened = state.ok && state.result && state.result->text().find("Other.quorvane") != std::string::npos;
        if (!opened) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(opened);

    auto quit = client.call("quit_app", JSONValue::object({}), 30);
    EXPECT_TRUE(quit.ok) << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(preferencesText().find("live.session.openShow"), std::string::npos);
}
