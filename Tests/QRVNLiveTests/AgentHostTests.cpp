// AppModel as the agent service's host, and agent control's socket server.

#include "AppModelFixture.hpp"
#include "NoAgentPlatform.hpp"

#include "QRVNLive/Model/AgentControl.hpp"
#include "QRVNLiveAgentTestSupport/AgentHostContract.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"
#include "QRVNTestSupport/TestEnvironment.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <map>
#include <cstdlib>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace AppModelTesting;
using QRVNLiveAgent::AgentFailure;
using QRVNLiveAgent::QuitMode;
using QRVNLiveAgentKit::AgentTier;
using QRVNLiveModel::ShowTemplate;
using QRVNLiveAgentTestSupport::AgentHostContract;

using QRVNTestSupport::ScopedEnvironment;

namespace {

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
    model->agentNewShow("  ", ShowTemplate::blank); // the template names it "Untitled show"
    time.runUntilIdle();
    EXPECT_EQ(model->currentShow()->title, "Untitled show");
    const auto destination = folder / "Named.quorvane";
    model->agentNewShow("Named", ShowTemplate::panel); // once the open show's save landed
    time.runUntilIdle();
    EXPECT_EQ(agentSave(destination), std::nullopt);
    EXPECT_EQ(model->currentPackage()->url, destination);
}

TEST_F(AppModelTest, AgentNewShowFailsWhenTheOpenShowCannotBeSaved) {
    const auto url = openNamedShow("Stuck");
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Unsaved", "")));
    std::filesystem::remove_all(url);
    std::vector<std::optional<std::string>> answers;
    model->agentNewShowAside("Next", ShowTemplate::blank,
                             [&](std::optional<std::string> failure) { answers.push_back(std::move(failure)); });
    time.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]) << "no failure";
    EXPECT_EQ(answers[0]->rfind("Couldn't save: ", 0), 0u) << *answers[0];
    EXPECT_EQ(model->currentShow()->title, "Unsaved");
}

TEST_F(AppModelTest, AgentSaveShowOfANeverSavedShowAsksForAPath) {
    ASSERT_TRUE(model->newShow(ShowTemplate::blank, "Scratch"));
    EXPECT_EQ(agentSave(std::nullopt),
              std::optional<std::string>(
                  "This show hasn't been saved to a file yet. Give a path, such as ~/Documents/Quorvane Shows/Name.quorvane."));
    EXPECT_EQ(agentSave(folder / "Placed.quorvane"), std::nullopt);
    EXPECT_EQ(model->currentPackage()->url, folder / "Placed.quorvane");
    const auto url = model->currentPackage()->url;
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Saved by agent", "")));
    EXPECT_EQ(agentSave(std::nullopt), std::nullopt);
    EXPECT_EQ(savedShow(url).title, "Saved by agent");
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Lost", "")));
    std::filesystem::remove_all(url);
    EXPECT_NE(agentSave(std::nullopt), std::nullopt) << "a failed save is not reported as success";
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
    time.runUntilIdle(); // the save is written off this thread
    EXPECT_EQ(desktop->quits, 0);
    EXPECT_FALSE(model->skipsQuitQuestion());
    ASSERT_EQ(engine().warnings.size(), 1u);
    EXPECT_EQ(engine().warnings[0].rfind("An agent asked to quit, but the show couldn't be saved", 0), 0u);
    EXPECT_TRUE(defaults->value("live.session.openShow"));
}

TEST_F(AppModelTest, AgentControlStartsOnceRetriesAfterAFailureAndStopsToZero) {
    QRVNLive::AgentControl control(model, std::make_shared<NoAgentPlatform>(), time);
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

// Requests still on their way through the main thread when the application quits are each answered:
// each request of a connection is handed on as it is read, so both are in hand when it quits, and
// agent control answers them before it closes the connection.
TEST_F(AppModelTest, AgentControlAnswersEveryRequestStillInHandWhenItStops) {
    const auto url = openNamedShow();
    const auto socket = folder / "agent.sock";
    ScopedEnvironment path("QUORVANE_AGENT_SOCKET", socket.string());
    QRVNLive::AgentControl control(model, std::make_shared<NoAgentPlatform>(), time);
    control.start();
    ASSERT_TRUE(control.isRunning());
    const int client = connectTo(socket);
    ASSERT_TRUE(runUntilReported(time, [&] { return model->agentConnections() == 1; }));
    const std::size_t timers = time.scheduledCount();
    const std::string lines = "{\"arguments\":{},\"id\":1,\"tool\":\"get_show\"}\n"
                              "{\"arguments\":{\"path\":\"" + url.string() + "\"},\"id\":2,\"tool\":\"open_show\"}\n";
    ASSERT_EQ(::send(client, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
    // Both requests reached the main thread's queue, which runs no more: the application quits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (time.scheduledCount() < timers + 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(time.scheduledCount(), timers + 2);
    control.stop();
    std::string received;
    char chunk[4096];
    while (true) {
        pollfd entry{client, POLLIN, 0};
        if (::poll(&entry, 1, 20000) <= 0) {
            break;
        }
        const ssize_t count = ::recv(client, chunk, sizeof chunk, 0);
        if (count <= 0) {
            break;
        }
        received.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(client);
    using QRVNLiveAgentKit::AgentMessage::decodeResponse;
    using QRVNLiveAgentKit::AgentResponse;
    using QRVNLiveAgentKit::AgentSocketServer;
    const auto feed = received.find('\n');
    ASSERT_NE(feed, std::string::npos) << "no answer at all";
    EXPECT_EQ(decodeResponse(received.substr(0, feed)), AgentResponse::failure(1, AgentSocketServer::quitSentence));
    EXPECT_EQ(decodeResponse(received.substr(feed + 1, received.size() - feed - 2)),
              AgentResponse::failure(2, AgentSocketServer::quitSentence));
    // The service's own answer, had the queue run after all, goes nowhere.
    time.runUntilIdle();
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
    void finishWork() override {
        model->drainOpening();
        model->drainSaves();
        time.runUntilIdle();
    }

    QRVNSupport::VirtualTime time;
    std::shared_ptr<AppModel> model;
};

INSTANTIATE_TEST_SUITE_P(AppModel, AgentHostContract,
                         ::testing::Values(QRVNLiveAgentTestSupport::AgentHostFactory(
                             [] { return std::make_unique<AppModelUnderTest>(); })),
                         QRVNLiveAgentTestSupport::contractTestName);

} // namespace

// While the autosave fails (a read-only package, a full disk) an edit still lands in the open
// show; the agent's answer says the show is not saved, until a save goes through again.
TEST_F(AppModelTest, WhileSavesFailTheAgentsEditAnswersSayTheShowIsNotSaved) {
    using QRVNLiveAgentKit::AgentResponse;
    using QRVNLiveAgentKit::JSONValue;
    const auto url = openNamedShow("Stuck");
    model->setAgentMayEdit(true);
    auto service = QRVNLiveAgent::AgentService::make(model, std::make_shared<NoAgentPlatform>(), time);
    std::int64_t nextID = 1;
    auto retitle = [&](const std::string& title) {
        std::optional<AgentResponse> answer;
        service->handle({nextID++, "set_title", JSONValue::object({{"title", title}})},
                        [&](AgentResponse response) { answer = std::move(response); });
        time.runUntilIdle();
        EXPECT_TRUE(answer && answer->ok && answer->result) << title;
        const JSONValue* note = answer && answer->result ? answer->result->member("not_saved") : nullptr;
        return note && note->ifString() ? std::optional<std::string>(*note->ifString()) : std::nullopt;
    };
    const std::string notSaved = " The change is in the open show, but the show isn't saved to its file.";

    EXPECT_EQ(retitle("First"), std::nullopt);
    settle();
    {
        FailingSaves failing(url);
        EXPECT_EQ(retitle("Second"), std::nullopt) << "no save has failed yet";
        settle();
        ASSERT_EQ(model->status().rfind("Autosave failed: ", 0), 0u) << model->status();
        ASSERT_TRUE(model->saveFailure());
        // The kept copy can't be written either (the same limit holds it): the status line says so.
        EXPECT_EQ(model->status().rfind(*model->saveFailure(), 0), 0u) << model->status();
        EXPECT_NE(model->status().find("The changes are on no disk"), std::string::npos) << model->status();
        EXPECT_EQ(retitle("Third"), *model->saveFailure() + notSaved);
        settle();
        EXPECT_EQ(retitle("Fourth"), *model->saveFailure() + notSaved) << "every answer while it fails";
        // A cue added, changed, a section added: each edit's answer says it alike.
        const std::pair<const char*, JSONValue> edits[] = {
            {"add_cue", JSONValue::object({{"type", "timer"}, {"name", "Late"}})},
            {"update_cue", JSONValue::object({{"cue", "Late"}, {"name", "Later"}})},
            {"add_section", JSONValue::object({{"title", "More"}})}};
        for (const auto& [tool, arguments] : edits) {
            std::optional<AgentResponse> answer;
            service->handle({nextID++, tool, arguments},
                            [&](AgentResponse response) { answer = std::move(response); });
            time.runUntilIdle();
            ASSERT_TRUE(answer && answer->ok && answer->result) << tool;
            const JSONValue* note = answer->result->member("not_saved");
            ASSERT_TRUE(note && note->ifString()) << tool << ": " << answer->result->text();
            EXPECT_EQ(*note->ifString(), *model->saveFailure() + notSaved) << tool;
        }
        EXPECT_EQ(savedShow(url).title, "First");
    }
    EXPECT_EQ(retitle("Fifth"), model->saveFailure().value_or("") + notSaved) << "not saved until a save goes through";
    settle();
    EXPECT_EQ(model->saveFailure(), std::nullopt);
    EXPECT_EQ(savedShow(url).title, "Fifth");
    EXPECT_EQ(retitle("Sixth"), std::nullopt);
}

namespace {

// The agent service over the app model, as the application wires it.
class AgentOverAppModel : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        model->setAgentMayRun(true);
        model->setAgentMayEdit(true);
        service = QRVNLiveAgent::AgentService::make(model, std::make_shared<NoAgentPlatform>(), time);
    }
    QRVNLiveAgentKit::AgentResponse call(const std::string& tool,
                                         QRVNLiveAgentKit::JSONValue arguments = QRVNLiveAgentKit::JSONValue::Object{}) {
        std::vector<QRVNLiveAgentKit::AgentResponse> answers;
        service->handle(QRVNLiveAgentKit::AgentRequest{++lastID, tool, std::move(arguments)},
                        [&](QRVNLiveAgentKit::AgentResponse response) { answers.push_back(std::move(response)); });
        time.runUntil([&] { return !answers.empty(); }, std::chrono::seconds(60));
        EXPECT_EQ(answers.size(), 1u) << tool;
        return answers.empty() ? QRVNLiveAgentKit::AgentResponse::failure(lastID, "no answer") : answers.front();
    }

    std::shared_ptr<QRVNLiveAgent::AgentService> service;
    std::int64_t lastID = 0;
};

} // namespace

// open_show reads show.json off the main thread: requests that come meanwhile are answered from
// the show still open, and the open's own answer comes once the new show is open.
TEST_F(AgentOverAppModel, OpenShowIsAnsweredOnceTheShowIsReadAndOtherRequestsAreAnsweredMeanwhile) {
    using QRVNLiveAgentKit::AgentResponse;
    using QRVNLiveAgentKit::JSONValue;
    openNamedShow("Before", "Before the open");
    const auto url = folder / "Large.quorvane";
    ShowPackage::create(url, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::conference, "Large"));
    std::vector<AgentResponse> opens;
    service->handle({++lastID, "open_show", JSONValue::object({{"path", url.string()}})},
                    [&](AgentResponse response) { opens.push_back(std::move(response)); });
    EXPECT_TRUE(opens.empty()) << "answered before show.json was read off the main thread";
    std::vector<AgentResponse> shows;
    service->handle({++lastID, "get_show", JSONValue::Object{}}, [&](AgentResponse response) { shows.push_back(std::move(response)); });
    ASSERT_EQ(shows.size(), 1u) << "another request waits for the read";
    ASSERT_TRUE(shows.front().result);
    EXPECT_EQ(*shows.front().result->member("title"), JSONValue("Before the open"));
    opened();
    ASSERT_EQ(opens.size(), 1u);
    ASSERT_TRUE(opens.front().result) << opens.front().error.value_or("");
    EXPECT_EQ(*opens.front().result->member("title"), JSONValue("Large"));
    EXPECT_EQ(model->currentShow()->title, "Large");
    EXPECT_EQ(engine().notes, std::vector<std::string>{"Agent opened Large.quorvane"});

    // A package that is no show: the same refusal as before, and the open show stays.
    std::filesystem::create_directories(folder / "Empty.quorvane");
    service->handle({++lastID, "open_show", JSONValue::object({{"path", (folder / "Empty.quorvane").string()}})},
                    [&](AgentResponse response) { opens.push_back(std::move(response)); });
    opened();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens.back().error, std::optional<std::string>("That isn't a Quorvane show."));
    EXPECT_EQ(model->currentShow()->title, "Large");
}

namespace {

// This process's threads, all of them or those of one name.
std::size_t processThreads(const std::string& name = {}) {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        count += name.empty() || comm == name ? 1 : 0;
    }
    return count;
}

using QRVNTestSupport::residentMiB;

} // namespace

// A burst of open_show requests, a large show and a small one by turns: every request is answered
// once, one show is read at a time, and afterwards no reading threads and no superseded shows'
// memory are left beyond what one open of the large show needs.
TEST_F(AgentOverAppModel, ABurstOfOpensReadsOneShowAtATimeAndLeavesNothingBehind) {
    using QRVNLiveAgentKit::AgentResponse;
    using QRVNLiveAgentKit::JSONValue;
    const auto large = folder / "Large.quorvane";
    ShowPackage::create(large, showOfManyCues(20000));
    const auto small = folder / "Small.quorvane";
    ShowPackage::create(small, QRVNLiveModel::ShowTemplates::makeShow(ShowTemplate::conference, "Small"));
    std::map<std::int64_t, std::vector<AgentResponse>> answers;
    const auto open = [&](const std::filesystem::path& url) {
        const std::int64_t id = ++lastID;
        answers[id];
        service->handle({id, "open_show", JSONValue::object({{"path", url.string()}})},
                        [&answers, id](AgentResponse response) { answers[id].push_back(std::move(response)); });
        return id;
    };
    const double start = residentMiB();
    // What one open of the large show needs, and the reading worker started.
    open(large);
    opened();
    open(small);
    opened();
    ASSERT_EQ(model->currentShow()->title, "Small");
    const double oneOpen = std::max(residentMiB() - start, 1.0);
    const std::size_t threadsBefore = processThreads();

    const int requests = 200;
    std::size_t mostReading = 0;
    for (int n = 0; n < requests; ++n) {
        open(n % 2 == 0 ? large : small);
        mostReading = std::max(mostReading, processThreads("qrvn.live.open"));
        if (n % 10 == 9) {
            time.runUntilIdle();
        }
    }
    opened();
    EXPECT_LE(mostReading, 1u) << "one show is read at a time";

    ASSERT_EQ(answers.size(), std::size_t(requests + 2));
    for (const auto& [id, heard] : answers) {
        ASSERT_EQ(heard.size(), 1u) << "request " << id;
        if (!heard.front().ok) {
            EXPECT_EQ(heard.front().error, std::optional<std::string>(AppModel::openSupersededSentence)) << "request " << id;
        }
    }
    ASSERT_TRUE(answers.rbegin()->second.front().ok) << "the newest open is carried out";
    EXPECT_EQ(model->currentShow()->title, "Small");

    EXPECT_EQ(processThreads(), threadsBefore) << "no reading threads are left";
    const double after = residentMiB() - start;
    EXPECT_LT(after, 2 * oneOpen + 64) << "MiB kept after the burst, against " << oneOpen << " for one open";
}

// Every agent call read the open show as a copy: with a title of 100 MB each GO copied it on the
// main thread for seconds. The host hands its own show; calls answer from it.
TEST_F(AgentOverAppModel, AgentCallsReadTheShowInPlaceAndAnswerWithAHugeTitle) {
    using QRVNLiveAgentKit::JSONValue;
    openNamedShow("Huge", "Huge");
    std::string title;
    while (title.size() < (std::size_t(32) << 20)) {
        title += "Gala night \U0001F389 ";
    }
    ASSERT_TRUE(model->edit(ShowEdit::setTitle(title, "")));
    const QRVNLiveAgent::AgentHost& host = *model;
    ASSERT_TRUE(host.show());
    EXPECT_EQ(host.show()->title.data(), model->currentShow()->title.data()) << "the host handed a copy";

    for (const char* tool : {"go", "get_state", "set_next"}) {
        SCOPED_TRACE(tool);
        const auto answer = call(tool, std::string(tool) == "set_next"
                                           ? JSONValue::object({{"cue", model->currentShow()->allCues().front()->id.string()}})
                                           : JSONValue::Object{});
        EXPECT_TRUE(answer.ok) << answer.error.value_or("");
    }
    const auto shown = call("get_show");
    ASSERT_TRUE(shown.ok) << shown.error.value_or("");
    EXPECT_EQ(shown.result->member("title")->ifString()->size(), model->currentShow()->title.size());
}

TEST_F(AgentOverAppModel, AQuitTheShowCantBeSavedForIsRefusedAndALaterOneIsCarriedOut) {
    const auto url = openNamedShow();
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Unsaved", "")));
    std::filesystem::remove_all(url);
    for (const char* tool : {"quit_app", "restart_app"}) {
        const auto answer = call(tool);
        EXPECT_FALSE(answer.ok) << tool;
        EXPECT_EQ(answer.error.value_or("").rfind("Couldn't save: ", 0), 0u) << answer.error.value_or("");
    }
    time.advance(1.0);
    EXPECT_EQ(desktop->quits, 0);
    EXPECT_FALSE(model->skipsQuitQuestion());
    EXPECT_EQ(model->currentShow()->title, "Unsaved");

    std::filesystem::create_directories(url); // the show's folder is back
    const auto answer = call("restart_app");
    ASSERT_TRUE(answer.ok) << answer.error.value_or("");
    EXPECT_EQ(*answer.result, QRVNLiveAgentKit::JSONValue::object({{"restarting", true}}));
    EXPECT_EQ(savedShow(url).title, "Unsaved") << "saved before the answer";
    time.advance(0.5);
    EXPECT_EQ(desktop->quits, 1);
    ASSERT_EQ(desktop->started.size(), 1u);
    EXPECT_EQ(desktop->started[0].second.back(), url.string());
}

// An autosave stuck on a share that stopped answering (held here, let go afterwards) never holds a
// forced quit: it goes on at once, its answer and the operator are told which save may not have
// landed, and the show as last saved stays whole; the saves go on and land once the share answers.
TEST_F(AgentOverAppModel, AForcedQuitWhileASaveHangsGoesOnAtOnceAndSaysWhichSaveMayNotHaveLanded) {
    using QRVNLiveAgentKit::JSONValue;
    const auto url = openNamedShow("Gala", "As saved");
    QRVNTestSupport::HeldWorker held("qrvn.live.autosave");
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Autosaved", "")));
    time.advance(AppModel::autosaveDelaySeconds + 0.1);
    ASSERT_TRUE(held.waitUntilHeld());
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Latest", "")));

    std::optional<QRVNLiveAgentKit::AgentResponse> answer;
    time.setWaitsForOutsideWork(false);
    EXPECT_TRUE(held.returnsWhileHeld([&] {
        answer = call("quit_app", JSONValue::object({{"force", true}}));
        time.advance(1.0); // the quit itself, after the answer
    })) << "the quit waited for the stuck save";
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error.value_or("") : "");
    const std::string lost = AppModel::unsavedAtQuit("the save of \u201CAutosaved\u201D into " + url.string());
    EXPECT_EQ(*answer->result, JSONValue::object({{"quitting", true}, {"warning", lost}}));
    EXPECT_EQ(desktop->quits, 1);
    EXPECT_EQ(model->status(), lost);
    EXPECT_EQ(model->saveFailure(), std::optional<std::string>(lost));
    EXPECT_EQ(std::count(engine().warnings.begin(), engine().warnings.end(), lost), 1);
    EXPECT_FALSE(defaults->value("live.session.openShow")) << "the quit was not carried out";
    EXPECT_EQ(savedShow(url).title, "As saved") << "the show on disk is whole while the save hangs";

    held.release();
    model->drainSaves(); // before the executor it answers on goes
    EXPECT_NE(savedShow(url).title, "As saved") << "the save never landed once the share answered";
}

// An autosave held on a share that answers no call for now (let go afterwards): the agent's save
// asked behind it waits its turn, is answered once the saves were silent for the agent's limit with
// where it stands (never as saved, never as given up), and lands with the latest edit once the
// share answers. A later save that is merely slow is waited for: a save in place and a quit during
// it save the latest edits, with no warning.
TEST_F(AgentOverAppModel, ASaveBehindOneThatHangsIsAnsweredWhereItStandsAndLandsLater) {
    using QRVNLiveAgentKit::JSONValue;
    const auto url = openNamedShow("Gala", "As saved");
    {
        QRVNTestSupport::HeldWorker hung("qrvn.live.autosave");
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Autosaved", "")));
        time.advance(AppModel::autosaveDelaySeconds + 0.1);
        ASSERT_TRUE(hung.waitUntilHeld());
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Latest", "")));
        // The save behind the held one never posts back meanwhile.
        time.setWaitsForOutsideWork(false);
        const auto answer = call("save_show");
        ASSERT_TRUE(answer.ok) << answer.error.value_or("");
        const auto disk = url.parent_path().string();
        EXPECT_EQ(*answer.result,
                  JSONValue::object({{"saved", false},
                                     {"saving", true},
                                     {"file", url.string()},
                                     {"waiting_on", disk},
                                     {"note", AppModel::saveNotLandedSentence(
                                                  disk, QRVNSupport::Limits::agentSaveAnswer)}}));
        EXPECT_EQ(model->status(), AppModel::savingSentence(disk, QRVNSupport::Limits::agentSaveAnswer));
        // What a quit asks of the saves meanwhile: how long they have been silent, and which one.
        EXPECT_GE(model->saveSilence(), QRVNSupport::Limits::agentSaveAnswer);
        EXPECT_EQ(model->unlandedSave(), "the save of \u201CAutosaved\u201D into " + url.string());
        EXPECT_TRUE(model->isDirty());
        EXPECT_EQ(savedShow(url).title, "As saved") << "the show on disk is whole while the save hangs";
        hung.release();
        time.setWaitsForOutsideWork(true);
        model->drainSaves();
        time.runUntilIdle();
        EXPECT_EQ(savedShow(url).title, "Latest");
        EXPECT_FALSE(model->isDirty());
        EXPECT_EQ(model->status(), "") << "what the save waited on is past";
        EXPECT_EQ(model->saveSilence(), QRVNSupport::Duration::zero());
        EXPECT_THAT(engine().notes,
                    testing::Contains(std::string("The save the agent was told is still going has landed.")));
    }
    for (const std::string step : {"save_show", "quit_app"}) {
        // A teardown limit far beyond the slow save, which the test ends after a moment.
        QRVNTestSupport::HeldWorker slow("qrvn.live.autosave", std::chrono::seconds(60));
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Before " + step, "")));
        time.advance(AppModel::autosaveDelaySeconds + 0.1);
        ASSERT_TRUE(slow.waitUntilHeld()) << step;
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Latest " + step, "")));
        std::thread ending([&slow] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            slow.release();
        });
        const auto answer = call(step);
        ending.join();
        ASSERT_TRUE(answer.ok) << step << ": " << answer.error.value_or("");
        if (step == "quit_app") {
            EXPECT_EQ(*answer.result, JSONValue::object({{"quitting", true}})) << "no warning";
        } else {
            EXPECT_EQ(*answer.result->member("saved"), JSONValue(true));
        }
        EXPECT_EQ(savedShow(url).title, "Latest " + step);
    }
}

// A quit while a save hangs waits for it however long, moving or not: the operator's never goes on
// by itself, and was once cut off at the silence limit without asking. A quit nobody can answer
// (a signal) goes on once the save made no step for the file limit. Going on names the save.
TEST_F(AppModelTest, AQuitWhileASaveHangsWaitsUntilItGoesOnWithoutItAndNamesTheSave) {
    const struct {
        const char* name;
        std::optional<QRVNSupport::Duration> silence;
    } cases[] = {{"the operator's", std::nullopt}, {"a signal's", QRVNSupport::Limits::file}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        makeModel();
        time.setWaitsForOutsideWork(true);
        const auto url = openNamedShow(std::string("Gala ") + row.name);
        QRVNTestSupport::HeldWorker held("qrvn.live.autosave");
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Autosaved", "")));
        time.advance(AppModel::autosaveDelaySeconds + 0.1);
        ASSERT_TRUE(held.waitUntilHeld());
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Latest", "")));
        const std::string lost = AppModel::unsavedAtQuit("the save of \u201CAutosaved\u201D into " + url.string());
        std::optional<AppModel::QuitPrepared> prepared;
        time.setWaitsForOutsideWork(false);
        EXPECT_TRUE(held.returnsWhileHeld([&] {
            if (row.silence) {
                model->quitAfterSilence(*row.silence);
            }
            model->prepareToQuit([&](AppModel::QuitPrepared outcome) { prepared = std::move(outcome); });
            time.advance(QRVNSupport::Limits::seconds(QRVNSupport::Limits::file) - 1);
            EXPECT_FALSE(prepared) << "went on before the file limit";
            EXPECT_TRUE(model->quitWaits());
            time.advance(600);
            if (!row.silence) {
                EXPECT_FALSE(prepared) << "the quit went on without the save";
                EXPECT_EQ(model->quitWithoutWaiting(), std::optional(lost));
            }
        })) << "the quit held this thread";
        ASSERT_TRUE(prepared);
        EXPECT_TRUE(prepared->saved);
        EXPECT_EQ(prepared->givenUp, std::optional(lost));
        EXPECT_FALSE(model->quitWaits());
        EXPECT_EQ(model->status(), lost);
        EXPECT_FALSE(defaults->value("live.session.openShow")) << "the quit was not carried out";
        held.release();
        model->drainSaves(); // before the executor it answers on goes
    }
}

// Closing the show while a save hangs waits for it, moving or not. Closing again asks "Close
// without saving?": answered Close, the show closes at once and says which save didn't land;
// answered Cancel, it stays open until the save lands, and then closes.
TEST_F(AppModelTest, ClosingAgainWhileASaveHangsAsksAndCloseGoesOnWithoutIt) {
    for (const bool closeNow : {true, false}) {
        SCOPED_TRACE(closeNow ? "Close" : "Cancel");
        makeModel();
        time.setWaitsForOutsideWork(true);
        const auto url = openNamedShow(closeNow ? "Closed now" : "Closed later");
        QRVNTestSupport::HeldWorker held("qrvn.live.autosave");
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Autosaved", "")));
        time.advance(AppModel::autosaveDelaySeconds + 0.1);
        ASSERT_TRUE(held.waitUntilHeld());
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Latest", "")));
        time.setWaitsForOutsideWork(false);
        EXPECT_TRUE(held.returnsWhileHeld([&] {
            model->close();
            time.advance(600);
            EXPECT_TRUE(model->currentShow()) << "the close went on without the save";
            EXPECT_FALSE(panels->waiting) << "asked before the operator closed again";
            model->close();
            panels->confirmAnswer = closeNow;
            panels->answer();
            time.advance(1);
        })) << "the close held this thread";
        if (closeNow) {
            EXPECT_FALSE(model->currentShow());
            EXPECT_EQ(model->status(),
                      AppModel::unsavedAtClose("the save of \u201CAutosaved\u201D into " + url.string()));
            held.release();
            model->drainSaves();
            continue;
        }
        EXPECT_TRUE(model->currentShow()) << "Cancel closed the show";
        held.release();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (model->currentShow() && std::chrono::steady_clock::now() < giveUp) {
            model->drainSaves();
            time.advance(0.25);
        }
        EXPECT_FALSE(model->currentShow()) << "the close never went on once the save landed";
        EXPECT_EQ(savedShow(url).title, "Latest");
    }
}

// A save asked while an earlier save hangs, whatever asks (the agent's save, the operator's Save, a
// close, a new show), waits its turn and is never refused: nothing says it failed however long the
// first is silent, and the edit is on disk once that one ends, without another edit.
TEST_F(AppModelTest, ASaveAskedWhileAnotherHangsWaitsItsTurnAndTheEditLands) {
    const struct {
        const char* name;
        std::function<void(AppModel&)> ask;
    } askers[] = {
        {"save_show",
         [](AppModel& model) { model.agentSaveShow(std::nullopt, [](std::optional<std::string>) {}); }},
        {"Save", [](AppModel& model) { model.save(); }},
        {"close", [](AppModel& model) { model.close(); }},
        {"new show", [](AppModel& model) { model.newShow(ShowTemplate::blank, "Next"); }},
    };
    for (const auto& asker : askers) {
        SCOPED_TRACE(asker.name);
        makeModel();
        const auto url = openNamedShow(asker.name);
        {
            QRVNTestSupport::HeldWorker hung("qrvn.live.autosave");
            ASSERT_TRUE(model->edit(ShowEdit::setTitle("First", "")));
            time.advance(AppModel::autosaveDelaySeconds + 0.1);
            ASSERT_TRUE(hung.waitUntilHeld());
            ASSERT_TRUE(model->edit(ShowEdit::setTitle("Kept", "")));
            time.setWaitsForOutsideWork(false);
            asker.ask(*model);
            // Many times any silence limit, with no step.
            time.advance(60);
            EXPECT_EQ(model->status().find("Couldn't"), std::string::npos) << model->status();
            EXPECT_EQ(model->status().find("stopped"), std::string::npos) << model->status();
            EXPECT_FALSE(model->saveFailure());
            ASSERT_TRUE(model->currentShow());
            EXPECT_EQ(model->currentShow()->title, "Kept") << "the show stays open while its save waits";
            hung.release();
            time.setWaitsForOutsideWork(true);
            model->drainSaves();
            time.runUntilIdle();
        }
        EXPECT_EQ(savedShow(url).title, "Kept");
    }
}

TEST_F(AgentOverAppModel, ANewShowWhoseSaveFailsSaysItIsOpenUnsaved) {
    openNamedShow("Gala");
    std::ofstream(folder / "plain.txt") << "not a folder";
    const auto destination = folder / "plain.txt" / "Next.quorvane";
    const auto answer = call("new_show", QRVNLiveAgentKit::JSONValue::object({{"title", "Next"}, {"path", destination.string()}}));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.error.value_or("").rfind("The new show is open but unsaved, as it couldn't be saved there (", 0), 0u)
        << answer.error.value_or("");
    EXPECT_TRUE(answer.error.value_or("").ends_with(").")) << answer.error.value_or("");
    ASSERT_TRUE(model->currentShow());
    EXPECT_EQ(model->currentShow()->title, "Next") << "what the sentence says is so";
    EXPECT_NE(model->currentPackage()->url, destination);
}

// Where the home folder has no Documents folder, a save_show to the path the agent is told to
// give (~/Documents/Quorvane Shows/…) failed: the places the application suggests are made when
// saved to, with their missing parents; a missing folder anywhere else is not.
TEST_F(AgentOverAppModel, ASaveToASuggestedFolderThatIsMissingMakesIt) {
    using QRVNLiveAgentKit::JSONValue;
    openNamedShow("Gala");
    const auto home = QRVNSupport::StandardFolders::home();
    ASSERT_FALSE(std::filesystem::exists(home / "Documents"));
    EXPECT_NE(std::string(QRVNLiveAgent::AgentHost::neverSavedSentence).find("~/Documents/Quorvane Shows/"),
              std::string::npos);
    struct Case {
        std::string path;
        std::filesystem::path folder;
        bool made;
    };
    // The Documents folder made last: it then holds the suggested folder.
    const Case cases[] = {
        {(ShowPackage::showsFolder() / "Suggested.quorvane").string(), ShowPackage::showsFolder(), true},
        {"~/Documents/Quorvane Shows/Told.quorvane", home / "Documents" / "Quorvane Shows", true},
        {"~/Elsewhere/Gone.quorvane", home / "Elsewhere", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::error_code ignored;
        std::filesystem::remove_all(c.folder, ignored);
        const auto answer = call("save_show", JSONValue::object({{"path", c.path}}));
        const auto saved = c.folder / std::filesystem::path(c.path).filename();
        if (c.made) {
            ASSERT_TRUE(answer.ok) << answer.error.value_or("");
            EXPECT_EQ(savedShow(saved).id, model->currentShow()->id);
            EXPECT_EQ(model->currentPackage()->url, saved);
        } else {
            EXPECT_FALSE(answer.ok);
            EXPECT_FALSE(std::filesystem::exists(c.folder)) << "a folder nobody suggested was made";
        }
    }
}

TEST_F(AgentOverAppModel, AGOTheEnginesLockoutDroppedIsRefused) {
    openNamedShow();
    std::optional<QRVNSupport::MonotonicTime> lastGo;
    // The engine takes a GO 0.25 s after the last one at the soonest, writes each it takes, and
    // tells what each did.
    engine().onPerform = [&](const EngineCommand& command) {
        if (!command.get<EngineCommand::Go>()) {
            return;
        }
        if (lastGo && time.clock().now() - *lastGo < std::chrono::milliseconds(250)) {
            engine().goOutcome = QRVNLiveModel::GoOutcome{QRVNLiveModel::GoOutcome::Kind::lockedOut, std::nullopt};
            return;
        }
        engine().goOutcome = QRVNLiveModel::GoOutcome{QRVNLiveModel::GoOutcome::Kind::fired, std::nullopt};
        lastGo = time.clock().now();
        auto state = engine().engineState;
        state.history.push_back(QRVNLiveModel::HistoryEntry(QRVNLiveModel::HistoryEntry::Kind::fired, "1 · Walk-in",
                                                            time.wallClock().now()));
        engine().publish(std::move(state));
    };
    EXPECT_TRUE(call("go").ok);
    const auto dropped = call("go");
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.error, "That GO came within 0.25 seconds of the last one, so the GO lockout dropped it.");
    time.advance(0.3);
    EXPECT_TRUE(call("go").ok);
    EXPECT_EQ(engine().notes, (std::vector<std::string>{"Agent: GO", "Agent: GO"}));
}
