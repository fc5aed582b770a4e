// The built quorvane with a timer running in a local show while another show, or a path the agent
// asks about, lies on a share that stopped answering or answers slowly (the tests' own FUSE file
// system): what was answered as not done never acts once the share answers, and what answers
// slowly is waited for.

#include "HungShareApplication.hpp"
#include "QRVNLiveAgent/AgentHost.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gtest/gtest.h>

#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <sys/stat.h>

using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::ChildProcess;
using namespace HungShareApplication;

namespace {

constexpr auto patience = std::chrono::seconds(60);
// Only ends a test whose application is held; every answer here comes within the limit or as the
// share answers.
constexpr int answerSeconds = 60;

// A local show whose first cue starts a timer counting up.
std::filesystem::path makeTimedShow(const std::filesystem::path& folder) {
    using namespace RailTesting;
    auto show = showOf({namedCue("Doors", CueKind::timer(TimerCue(TimerMode::countUp(), 0, true, false, std::nullopt, std::nullopt))),
                        namedCue("Welcome")});
    const auto url = folder / "Local.quorvane";
    QRVNLiveModel::ShowPackage::create(url, show);
    return url;
}

// The application with `show` open and its timer started by the agent.
class TimedApplication {
public:
    explicit TimedApplication(const std::filesystem::path& show)
        : show_(show), application_(QRVN_QUORVANE, {"-platform", "offscreen", show.string()}) {}

    ::testing::AssertionResult start() {
        if (!application_.started()) {
            return ::testing::AssertionFailure() << "the application didn't start";
        }
        if (!waitForPreference(application_, show_.filename().string())) {
            return ::testing::AssertionFailure() << "the local show never opened";
        }
        agent_.emplace(agentSocket().string());
        const auto go = agent_->call("go", JSONValue::object({}), answerSeconds);
        if (!go.ok) {
            return ::testing::AssertionFailure() << "go: " << go.error.value_or("");
        }
        return timerRuns("after its GO");
    }

    // The local show is the open one and its timer runs.
    ::testing::AssertionResult timerRuns(const std::string& when) {
        const auto heading = agent_->call("get_show", JSONValue::object({}), answerSeconds);
        if (!heading.ok || !heading.result) {
            return ::testing::AssertionFailure() << when << ", get_show: " << heading.error.value_or("");
        }
        const JSONValue* file = heading.result->member("file");
        if (!file || file->stringValue() != show_.string()) {
            return ::testing::AssertionFailure() << when << ", another show is open: " << heading.result->text();
        }
        const auto state = agent_->call("get_state", JSONValue::object({}), answerSeconds);
        if (!state.ok || !state.result) {
            return ::testing::AssertionFailure() << when << ", get_state: " << state.error.value_or("");
        }
        const JSONValue* timer = state.result->member("timer");
        if (!timer || !timer->member("paused") || timer->member("paused")->boolValue() != false) {
            return ::testing::AssertionFailure() << when << ", the timer doesn't run: " << state.result->text();
        }
        return ::testing::AssertionSuccess();
    }

    AgentSocketClient& agent() { return *agent_; }

    int quit() {
        const auto quit = agent_->call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
        EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
        return application_.wait(ChildProcess::Clock::now() + patience);
    }

private:
    std::filesystem::path show_;
    ChildProcess application_;
    std::optional<AgentSocketClient> agent_;
};

// Once the test's own look through the share returns, the share answers the application too.
void shareAnswers(const std::filesystem::path& path) {
    struct stat status {};
    [[maybe_unused]] const int looked = ::stat(path.c_str(), &status);
}

} // namespace

// An open answered "wasn't opened" while the show's folder hangs never opens once the folder
// answers: the show open meanwhile and its running timer stay.
TEST(HungShareLanding, AnOpenAnsweredAsNotOpenedLeavesTheOpenShowAndItsTimerOnceTheShareAnswers) {
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane",
                                       QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala"));
    const auto local = makeTimedShow(folder.path());
    BlockingMount mount(folder / "share", folder / "mounted", "Gala.quorvane", BlockingMount::listings);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    allowTheAgent();
    TimedApplication application(local);
    ASSERT_TRUE(application.start());

    const auto hung = folder / "mounted" / "Gala.quorvane";
    const auto opened = application.agent().call("open_show", JSONValue::object({{"path", hung.string()}}), answerSeconds);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.error.value_or(""), QRVNLive::AppModel::openNotAnsweredSentence);
    EXPECT_GE(mount.waitingReads(), 1) << "the listing still hangs";
    EXPECT_TRUE(application.timerRuns("while the share hangs"));

    mount.release();
    shareAnswers(hung / "show.json");
    EXPECT_TRUE(application.timerRuns("once the share answered"));
    EXPECT_EQ(application.quit(), 0);
    EXPECT_EQ(preferencesText().find("Gala.quorvane"), std::string::npos) << "the answered open was remembered as opened";
}

namespace {

// An agent request that looks at a path before it acts there.
struct LateLook {
    const char* tool;
    JSONValue arguments;
    friend void PrintTo(const LateLook& look, std::ostream* out) { *out << look.tool; }
};

} // namespace

class HungShareLateLook : public testing::TestWithParam<LateLook> {};

INSTANTIATE_TEST_SUITE_P(Requests, HungShareLateLook,
                         testing::Values(LateLook{"save_show", JSONValue::object({})},
                                         LateLook{"new_show", JSONValue::object({{"title", "Tour"}})}),
                         [](const testing::TestParamInfo<LateLook>& info) { return std::string(info.param.tool); });

// The path lies on a share whose lookups hang: the request is answered with a sentence, the
// connection's next requests are answered, and once the share answers the open show and its
// running timer stay, and nothing was written at the path.
TEST_P(HungShareLateLook, ARequestAnsweredAsNotDoneLeavesTheOpenShowAndItsTimerOnceTheShareAnswers) {
    QRVNTestSupport::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "share");
    const auto local = makeTimedShow(folder.path());
    BlockingMount mount(folder / "share", folder / "mounted", "Tour.quorvane", BlockingMount::lookups);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    allowTheAgent();
    TimedApplication application(local);
    ASSERT_TRUE(application.start());

    auto arguments = GetParam().arguments;
    (*arguments.objectValue())["path"] = JSONValue((folder / "mounted" / "Tour.quorvane").string());
    const auto asked = application.agent().call(GetParam().tool, arguments, answerSeconds);
    EXPECT_FALSE(asked.ok);
    EXPECT_EQ(asked.error.value_or(""), QRVNLiveAgent::AgentHost::lookNotAnsweredSentence);
    EXPECT_GE(mount.waitingReads(), 1) << "the lookup still hangs";
    EXPECT_TRUE(application.timerRuns("while the share hangs"));

    mount.release();
    shareAnswers(folder / "mounted" / "Tour.quorvane");
    EXPECT_TRUE(application.timerRuns("once the share answered"));
    EXPECT_EQ(application.quit(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "share" / "Tour.quorvane")) << "the late look acted there";
}

// Saves to the share hang on connections of their own, as many as the share's looks may leave
// stuck: the local show's save_show to a local folder is answered and lands while they still
// hang, and they are answered as not done and never act once the share answers.
TEST(HungShareLanding, ASaveToALocalFolderLandsWhileSavesToADeadShareHangOnOtherConnections) {
    QRVNTestSupport::TemporaryFolder folder;
    const int hung = QRVNSupport::SerialQueue::givenUpPerLane;
    // Each in a folder of its own: a lookup that hangs holds the others in its folder.
    const auto onTheShare = [&](int look) { return std::to_string(look) + "/Tour.quorvane"; };
    for (int look = 0; look < hung; ++look) {
        std::filesystem::create_directories(folder / "share" / std::to_string(look));
    }
    const auto local = makeTimedShow(folder.path());
    BlockingMount mount(folder / "share", folder / "mounted", "Tour.quorvane", BlockingMount::lookups);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    allowTheAgent();
    TimedApplication application(local);
    ASSERT_TRUE(application.start());

    std::vector<std::future<QRVNLiveAgentKit::AgentResponse>> saves;
    for (int look = 0; look < hung; ++look) {
        saves.push_back(std::async(std::launch::async, [path = (folder / "mounted" / onTheShare(look)).string()] {
            AgentSocketClient other(agentSocket().string());
            return other.call("save_show", JSONValue::object({{"path", path}}), answerSeconds);
        }));
    }
    // Each look stuck in turn is given up for the next: every one the share may leave now hangs.
    ASSERT_GE(mount.waitForWaitingReads(hung), hung) << "the looks at the share don't all hang";

    const auto copy = folder / "Copies" / "Kept.quorvane";
    std::filesystem::create_directories(copy.parent_path());
    const auto saved = application.agent().call("save_show", JSONValue::object({{"path", copy.string()}}), answerSeconds);
    ASSERT_TRUE(saved.ok) << "save_show: " << saved.error.value_or("");
    EXPECT_EQ(saved.result->member("file")->stringValue(), copy.string());
    EXPECT_TRUE(std::filesystem::exists(copy / QRVNLiveModel::ShowPackage::documentName));
    for (auto& save : saves) {
        const auto answer = save.get();
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error.value_or(""), QRVNLiveAgent::AgentHost::lookNotAnsweredSentence);
    }

    mount.release();
    shareAnswers(folder / "mounted" / onTheShare(0));
    const auto heading = application.agent().call("get_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(heading.ok && heading.result) << heading.error.value_or("");
    EXPECT_EQ(heading.result->member("file")->stringValue(), copy.string()) << "a late look moved the show";
    EXPECT_EQ(application.quit(), 0);
    for (int look = 0; look < hung; ++look) {
        EXPECT_FALSE(std::filesystem::exists(folder / "share" / onTheShare(look))) << "a late look acted there";
    }
}

namespace {

// How a share answers an open: which names are slow (the empty suffix ends every name), and how
// long each of their calls takes.
struct SlowOpen {
    const char* name;
    const char* suffix;
    std::chrono::milliseconds every;
    // Files in the show's Media folder, each looked at on the way (a name ending in '/' is a folder).
    std::vector<std::string> files;
    friend void PrintTo(const SlowOpen& open, std::ostream* out) { *out << open.name; }
};

} // namespace

class HungShareSlowOpen : public testing::TestWithParam<SlowOpen> {};

INSTANTIATE_TEST_SUITE_P(
    Shares, HungShareSlowOpen,
    testing::Values(
        SlowOpen{"ThePackageAndItsDocument", "Gala.quorvane|show.json", std::chrono::milliseconds(700), {}},
        SlowOpen{"EveryCallOfAShowWithMedia",
                 "",
                 std::chrono::milliseconds(500),
                 {"Video/walk-in.mov", "Images/backdrop.png", "Audio/doors.wav"}},
        // The folder of slide pages is looked through for what a
        // deck import cut short left there.
        SlowOpen{"EveryCallOfAShowWithASongsSlidesFolder",
                 "",
                 std::chrono::milliseconds(500),
                 {"Slides/Welcome/"}}),
    [](const testing::TestParamInfo<SlowOpen>& info) { return std::string(info.param.name); });

// A share whose every call takes a while, as a busy share does: the open takes longer than the
// limit in all, and several calls come between two files it looks at, but every call answers
// within the limit, so the show opens; meanwhile the agent hears that it is still being opened.
// (Heard nothing, an agent's bridge gives the call up after its own limit while the open moves.)
TEST_P(HungShareSlowOpen, AnOpenOnAShareThatAnswersEachCallSlowlyOpens) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto gala = QRVNLiveModel::ShowPackage::create(
        folder / "share" / "Gala.quorvane", QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala"));
    for (const auto& file : GetParam().files) {
        std::filesystem::create_directories((gala.mediaFolder() / file).parent_path());
        if (!file.ends_with('/')) {
            std::ofstream(gala.mediaFolder() / file, std::ios::binary) << std::string(4096, 'm');
        }
    }
    const auto local = makeTimedShow(folder.path());
    BlockingMount mount(folder / "share", folder / "mounted", GetParam().suffix,
                        BlockingMount::lookups | BlockingMount::opens | BlockingMount::listings | BlockingMount::reads);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.slow(GetParam().every);
    allowTheAgent();
    TimedApplication application(local);
    ASSERT_TRUE(application.start());

    const auto slow = folder / "mounted" / "Gala.quorvane";
    std::vector<QRVNLiveAgentKit::AgentProgress> heard;
    AgentSocketClient::Watch watch;
    watch.progress = [&](const QRVNLiveAgentKit::AgentProgress& progress) { heard.push_back(progress); };
    const auto opened = application.agent().call("open_show", JSONValue::object({{"path", slow.string()}}),
                                                 answerSeconds, &watch);
    EXPECT_TRUE(opened.ok) << "open_show: " << opened.error.value_or("");
    ASSERT_FALSE(heard.empty()) << "the agent heard nothing while the open moved";
    EXPECT_EQ(heard.front().message, std::optional<std::string>("Opening the show\u2026"));
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end(), [](const auto& one, const auto& other) {
        return one.progress < other.progress;
    }));
    const auto heading = application.agent().call("get_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(heading.ok && heading.result) << heading.error.value_or("");
    EXPECT_EQ(heading.result->member("file")->stringValue(), slow.string());
    mount.release();
    EXPECT_EQ(application.quit(), 0);
}

// The agent asks to save or start a show at a place two folders deep on a share whose every call
// takes 1.5 s: looking at the place makes many calls (a walk through its folders, a look-up of
// what is there), each within the limit, so the request is answered with what is there (a show
// already), never that the path didn't answer.
TEST_P(HungShareLateLook, ALookAtAPlaceOnAShareThatAnswersEachCallSlowlyIsAnswered) {
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Shows" / "Tour.quorvane",
                                       QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Tour"));
    const auto local = makeTimedShow(folder.path());
    // Every name on the share: the empty suffix ends them all.
    BlockingMount mount(folder / "share", folder / "mounted", "", BlockingMount::lookups);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.slow(std::chrono::milliseconds(1500));
    allowTheAgent();
    TimedApplication application(local);
    ASSERT_TRUE(application.start());

    auto arguments = GetParam().arguments;
    (*arguments.objectValue())["path"] = JSONValue((folder / "mounted" / "Shows" / "Tour.quorvane").string());
    const auto asked = application.agent().call(GetParam().tool, arguments, answerSeconds);
    EXPECT_FALSE(asked.ok);
    EXPECT_EQ(asked.error.value_or(""), "There's already a show at that path.");
    mount.release();
    EXPECT_TRUE(application.timerRuns("after the answer"));
    EXPECT_EQ(application.quit(), 0);
}
