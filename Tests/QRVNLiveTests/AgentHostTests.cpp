// AppModel as the agent service's host, and agent control's socket server.

#include "AppModelFixture.hpp"

#include "QRVNLive/Model/AgentControl.hpp"
#include "QRVNLiveAgentTestSupport/AgentHostContract.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace AppModelTesting;
using QRVNLiveAgent::AgentFailure;
using QRVNLiveAgent::QuitMode;
using QRVNLiveAgentKit::AgentTier;
using QRVNLiveModel::ShowTemplate;
using QRVNLiveAgentTestSupport::AgentHostContract;

namespace {

// Answers nothing of this computer: the host is what these tests look at.
class NoPlatform final : public QRVNLiveAgent::AgentPlatform {
public:
    std::vector<QRVNLiveAgent::AudioOutputInfo> audioOutputs() override { return {}; }
    void findNDISources(double, SourcesHandler done) override { done({}); }
    void importFiles(std::vector<std::filesystem::path>, ShowPackage, ImportHandler done) override { done({}); }
    void drawSongSlides(QRVNLiveModel::MediaItem item, ShowPackage, std::vector<QRVNLiveModel::MediaItem>,
                        SlidesHandler done) override {
        done(std::move(item));
    }
};

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

int connectTo(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// The server reports from its own thread; its reports reach the model through the executor.
bool runUntilReported(QRVNSupport::VirtualTime& time, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        time.runUntilIdle();
        if (done()) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

} // namespace

TEST_F(AppModelTest, TiersFollowTheOperatorsSwitches) {
    EXPECT_EQ(model->allowedTiers(), std::set<AgentTier>{AgentTier::observe});
    model->setAgentMayRun(true);
    model->setAgentMayEdit(true);
    EXPECT_EQ(model->allowedTiers(), (std::set<AgentTier>{AgentTier::observe, AgentTier::run, AgentTier::edit}));
}

TEST_F(AppModelTest, AgentEditGivesTheRefusalSentence) {
    EXPECT_EQ(model->agentEdit(ShowEdit::setTitle("X", "")), std::string("That change was refused."));
    openNamedShow();
    EXPECT_EQ(model->agentEdit(ShowEdit::setTitle("Agent title", "")), std::nullopt);
    model->agentLock();
    EXPECT_EQ(model->agentEdit(ShowEdit::setTitle("Locked", "")),
              std::string("Show Mode is on. Return to Edit to make changes."));
}

TEST_F(AppModelTest, AgentUndoInShowModeChangesNothing) {
    openNamedShow();
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Changed", "")));
    model->setLocked(true);
    EXPECT_FALSE(model->agentUndo());
    EXPECT_EQ(model->currentShow()->title, "Changed");
    model->setLocked(false);
    EXPECT_TRUE(model->agentUndo());
    EXPECT_TRUE(model->agentRedo());
    EXPECT_FALSE(model->agentRedo());
}

TEST_F(AppModelTest, AgentNewShowIsJudgedByTheNewShowsID) {
    model->agentNewShow("  ", ShowTemplate::blank, std::nullopt); // the template names it "Untitled show"
    EXPECT_EQ(model->currentShow()->title, "Untitled show");
    const auto destination = folder / "Named.quorvane";
    model->agentNewShow("Named", ShowTemplate::panel, destination);
    EXPECT_EQ(model->currentPackage()->url, destination);
}

TEST_F(AppModelTest, AgentNewShowThrowsWhenTheOpenShowCannotBeSaved) {
    const auto url = openNamedShow("Stuck");
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Unsaved", "")));
    std::filesystem::remove_all(url);
    try {
        model->agentNewShow("Next", ShowTemplate::blank, std::nullopt);
        FAIL() << "no failure";
    } catch (const AgentFailure& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Couldn't save: ", 0), 0u) << failure.what();
    }
    EXPECT_EQ(model->currentShow()->title, "Unsaved");
}

TEST_F(AppModelTest, AgentSaveShowOfANeverSavedShowAsksForAPath) {
    ASSERT_TRUE(model->newShow(ShowTemplate::blank, "Scratch"));
    try {
        model->agentSaveShow(std::nullopt);
        FAIL() << "no failure";
    } catch (const AgentFailure& failure) {
        EXPECT_STREQ(failure.what(),
                     "This show hasn't been saved to a file yet. Give a path, such as ~/Documents/Quorvane Shows/Name.quorvane.");
    }
    model->agentSaveShow(folder / "Placed.quorvane");
    EXPECT_EQ(model->currentPackage()->url, folder / "Placed.quorvane");
    const auto url = model->currentPackage()->url;
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Saved by agent", "")));
    model->agentSaveShow(std::nullopt);
    EXPECT_EQ(savedShow(url).title, "Saved by agent");
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Lost", "")));
    std::filesystem::remove_all(url);
    EXPECT_THROW(model->agentSaveShow(std::nullopt), AgentFailure) << "a failed save is not reported as success";
}

TEST_F(AppModelTest, AgentNoteAndReadyItemsWithoutAShowDoNothing) {
    model->agentNote("hello");
    EXPECT_TRUE(model->agentReadyItems().empty());
    EXPECT_FALSE(model->engineState());
    openNamedShow();
    model->agentNote("hello");
    EXPECT_EQ(engine().notes, std::vector<std::string>{"hello"});
    EXPECT_TRUE(model->engineState());
}

TEST_F(AppModelTest, AgentQuitWithRestartStartsTheShellThenQuits) {
    model->agentQuit(QuitMode::restart);
    ASSERT_EQ(desktop->started.size(), 1u);
    EXPECT_EQ(desktop->started[0].first, "/bin/sh");
    ASSERT_EQ(desktop->started[0].second.size(), 3u) << "no show path without a show";
    EXPECT_EQ(desktop->quits, 1);
    EXPECT_TRUE(model->skipsQuitQuestion());

    const auto url = openNamedShow();
    model->agentQuit(QuitMode::restart);
    ASSERT_EQ(desktop->started.size(), 2u);
    EXPECT_EQ(desktop->started[1].second.back(), url.string());
    EXPECT_FALSE(defaults->value("live.session.openShow"));
}

TEST_F(AppModelTest, AnAgentQuitThatCannotSaveIsNotCarriedOut) {
    const auto url = openNamedShow();
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Unsaved", "")));
    std::filesystem::remove_all(url);
    model->agentQuit(QuitMode::quit);
    EXPECT_EQ(desktop->quits, 0);
    EXPECT_FALSE(model->skipsQuitQuestion());
    ASSERT_EQ(engine().warnings.size(), 1u);
    EXPECT_EQ(engine().warnings[0].rfind("An agent asked to quit, but the show couldn't be saved", 0), 0u);
    EXPECT_TRUE(defaults->value("live.session.openShow"));
}

TEST_F(AppModelTest, AgentControlStartsOnceRetriesAfterAFailureAndStopsToZero) {
    QRVNLive::AgentControl control(model, std::make_shared<NoPlatform>(), time);
    {
        ScopedEnvironment tooLong("QUORVANE_AGENT_SOCKET", "/tmp/" + std::string(200, 'x') + ".sock");
        control.start();
    }
    EXPECT_FALSE(control.isRunning());
    EXPECT_EQ(model->agentError(), std::string("The control socket's path is too long."));

    const auto socket = folder / "agent.sock";
    ScopedEnvironment good("QUORVANE_AGENT_SOCKET", socket.string());
    control.start();
    ASSERT_TRUE(control.isRunning());
    EXPECT_FALSE(model->agentError());
    EXPECT_TRUE(std::filesystem::exists(socket));
    control.start(); // a second start does nothing
    EXPECT_TRUE(control.isRunning());

    const int first = connectTo(socket);
    const int second = connectTo(socket);
    EXPECT_TRUE(runUntilReported(time, [&] { return model->agentConnections() == 2; }));
    control.stop();
    EXPECT_EQ(model->agentConnections(), 0);
    ::close(first);
    ::close(second);
    time.runUntilIdle();
    EXPECT_EQ(model->agentConnections(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(QRVNLive::AgentControl::helperPath().filename(), "quorvane-mcp");
}

namespace {

// The app model as the contract sees it: fake engines, real packages.
class AppModelUnderTest final : public QRVNLiveAgentTestSupport::AgentHostUnderTest {
public:
    AppModelUnderTest() {
        QRVNLive::AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.makeEngine = [](const Show& show, const ShowPackage&, bool) { return std::make_shared<FakeEngine>(show); };
        model = std::make_shared<AppModel>(std::move(services));
    }
    QRVNLiveAgent::AgentHost& host() override { return *model; }
    void openShow(const Show& show, const std::filesystem::path& packageURL) override {
        ShowPackage::create(packageURL, show);
        model->openShow(packageURL);
    }
    std::vector<std::string> agentNotes() override {
        auto* engine = dynamic_cast<FakeEngine*>(model->engine().get());
        return engine ? engine->notes : std::vector<std::string>{};
    }

    QRVNSupport::VirtualTime time;
    std::shared_ptr<AppModel> model;
};

INSTANTIATE_TEST_SUITE_P(AppModel, AgentHostContract,
                         ::testing::Values(QRVNLiveAgentTestSupport::AgentHostFactory(
                             [] { return std::make_unique<AppModelUnderTest>(); })),
                         QRVNLiveAgentTestSupport::contractTestName);

} // namespace
