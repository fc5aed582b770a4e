// The built quorvane, its agent's GO and fire_cue on cues whose video files lie on a share that
// stopped answering (the tests' own FUSE file system holding the files' calls): each answers at
// once that the cue fired and which file it waits on, and once the files give up, the next
// get_state says the cues didn't play, as the history does.

#include "ApplicationFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;

namespace {

// The answer's own wait is half a second; the rest is room for a loaded machine. The answer never
// waits for the engine to give the file up, ten seconds on.
constexpr auto answeredAtOnce = std::chrono::milliseconds(2500);

std::vector<std::string> stringsOf(const JSONValue* array) {
    std::vector<std::string> strings;
    if (array && array->arrayValue()) {
        for (const JSONValue& each : *array->arrayValue()) {
            strings.push_back(each.stringValue().value_or(each.text()));
        }
    }
    return strings;
}

std::string stringOf(const JSONValue* value) {
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

} // namespace

// What of the videos hangs: their opens and reads (found, they hang on the decode thread), or every
// look at them (they hang on their files' threads).
class AgentGoOnHungShare : public testing::TestWithParam<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Calls, AgentGoOnHungShare,
                         testing::Values(BlockingMount::opens | BlockingMount::reads,
                                         BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return (info.param & BlockingMount::lookups) != 0 ? "LookupsOpensAndReads" : "OpensAndReads";
                         });

TEST_P(AgentGoOnHungShare, GoAndFireCueAnswerAtOnceNamingTheFileAndTheNextGetStateSaysTheCuesDidNotPlay) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    const UUID clipID = UUID::random();
    const UUID loopID = UUID::random();
    const auto video = [](const UUID& media, LayerKind layer) {
        return CueKind::video(VideoCue(media, layer, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt));
    };
    auto show = showOf({namedCue("Clip", video(clipID, LayerKind::media)), namedCue("Welcome"),
                        namedCue("Loop", video(loopID, LayerKind::background))});
    show.library = std::vector<MediaItem>{
        MediaItem(clipID, MediaKind::video, "Clip", "Video/clip.mp4", std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt),
        MediaItem(loopID, MediaKind::video, "Loop", "Video/loop.mp4", std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt)};
    const auto package = QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", show);
    std::filesystem::create_directories(package.mediaFolder() / "Video");
    for (const char* name : {"clip.mp4", "loop.mp4"}) {
        std::ofstream(package.mediaFolder() / "Video" / name) << "Never read: the share holds every call.";
    }
    BlockingMount mount(folder / "share", folder / "mounted", ".mp4", GetParam());
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    allowTheAgent();
    const auto url = folder / "mounted" / "Gala.quorvane";
    const auto application = startApplication(url);
    std::string out;
    ASSERT_TRUE(opened(*application, url, out)) << "the show on the share never opened";
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the Next cue's video is made ready ahead, and that hangs";
    AgentSocketClient agent(agentSocket().string());
    const auto media = url / "Media" / "Video";

    struct Fired {
        const char* tool;
        JSONValue arguments;
        const char* cue;
        std::filesystem::path file;
    };
    const Fired fired[] = {{"go", JSONValue::object({}), "Clip", media / "clip.mp4"},
                           {"fire_cue", JSONValue::object({{"cue", "Loop"}}), "Loop", media / "loop.mp4"}};
    for (const Fired& each : fired) {
        SCOPED_TRACE(each.tool);
        const auto asked = std::chrono::steady_clock::now();
        const AgentResponse answer = agent.call(each.tool, each.arguments, answerSeconds);
        const auto took = std::chrono::steady_clock::now() - asked;
        ASSERT_TRUE(answer.ok && answer.result) << answer.error.value_or("");
        EXPECT_LT(took, answeredAtOnce) << "answered after "
                                        << std::chrono::duration<double>(took).count() << " s: " << answer.result->text();
        EXPECT_EQ(stringsOf(answer.result->member("opening")), std::vector<std::string>{each.cue}) << answer.result->text();
        EXPECT_EQ(stringOf(answer.result->member("waiting_on")), each.file.string()) << answer.result->text();
        EXPECT_NE(stringOf(answer.result->member("note")).find(each.file.string()), std::string::npos)
            << answer.result->text();
        EXPECT_EQ(answer.result->member("didnt_play"), nullptr) << answer.result->text();
    }

    // The state says the cues fired and still wait on their files.
    const AgentResponse waiting = agent.call("get_state", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(waiting.ok && waiting.result) << waiting.error.value_or("");
    const std::string waitingText = waiting.result->text();
    for (const Fired& each : fired) {
        EXPECT_NE(waitingText.find(JSONValue(each.file.string()).text()), std::string::npos)
            << each.cue << " isn't listed as waiting on its file: " << waitingText;
    }

    // Once the engine gives the files up, the next get_state says the cues didn't play, each once.
    const std::string why = "didn't play \u2014 its file stopped answering for 10 seconds; the disk or share may have "
                            "stopped answering";
    std::vector<std::string> said;
    std::string lastState;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (said.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        const AgentResponse state = agent.call("get_state", JSONValue::object({}), answerSeconds);
        ASSERT_TRUE(state.ok && state.result) << state.error.value_or("");
        lastState = state.result->text();
        for (const std::string& line : stringsOf(state.result->member("didnt_play"))) {
            said.push_back(line);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, (std::vector<std::string>{"Clip " + why, "Loop " + why})) << lastState;
    const AgentResponse after = agent.call("get_state", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(after.ok && after.result) << after.error.value_or("");
    EXPECT_EQ(after.result->member("didnt_play"), nullptr) << "said again: " << after.result->text();
    EXPECT_EQ(after.result->member("running")->text(), "[]") << after.result->text();

    const AgentResponse quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(application->wait(ChildProcess::Clock::now() + patience, &out), 0);
    mount.release();
}
