// The built quorvane with its show on a share that stops answering after the walk-in music (a file
// on the share) has played: whatever stops the music leaves its decode thread waiting in the close
// of that file, and the window, the agent's GO and its state answer meanwhile; a lone SIGTERM ends
// the process with that thread still waiting, saying which save didn't land.

#include "ApplicationFixture.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;

namespace {

// Only an application whose main thread waits for the share meets this: the share is let go only
// after every answer the test asks for.
constexpr int answerWhileHeld = 30;

// The show on the share: the walk-in music, then a "Clear all" cue, a cue that stops the music
// alone, and a last cue for GO to go to.
void makeMusicShow(const std::filesystem::path& url) {
    using namespace RailTesting;
    const UUID musicID = UUID::random();
    auto walkIn = namedCue("Walk-in", soundKind(musicID));
    const UUID walkInID = walkIn.id;
    auto show =
        showOf({std::move(walkIn),
                namedCue("Clear all", CueKind::clear(ClearCue(ClearTarget::everything, 0, std::nullopt))),
                namedCue("Stop the walk-in", CueKind::clear(ClearCue(ClearTarget::music, 0, walkInID))),
                namedCue("Welcome")});
    show.library = std::vector<MediaItem>{MediaItem(musicID, MediaKind::audio, "Walk-in", "Audio/walk-in.wav",
                                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt)};
    const auto package = QRVNLiveModel::ShowPackage::create(url, show);
    std::filesystem::create_directories(package.mediaFolder() / "Audio");
    ASSERT_EQ(
        QRVNTestSupport::runProgram("ffmpeg",
                                    {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                     "-i", "sine=frequency=440:duration=120", "-ac", "2", "-ar", "48000",
                                     (package.mediaFolder() / "Audio/walk-in.wav").string()},
                                    120'000),
        0);
}

bool runs(const AgentResponse& state, const std::string& name) {
    const JSONValue* running = state.result ? state.result->member("running") : nullptr;
    return running && running->text().find("\"" + name + "\"") != std::string::npos;
}

// A call whose answer didn't come in time is a failed answer that says so.
AgentResponse call(AgentSocketClient& agent, const std::string& tool, JSONValue arguments) {
    try {
        return agent.call(tool, std::move(arguments), answerWhileHeld);
    } catch (const std::exception& error) {
        AgentResponse unanswered;
        unanswered.ok = false;
        unanswered.error = error.what();
        return unanswered;
    }
}

// GO, pressed again while the lockout after the last GO drops it: each answer comes from the
// application, so only one that doesn't answer at all holds the test.
AgentResponse goPastTheLockout(AgentSocketClient& agent) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto go = call(agent, "go", JSONValue::object({}));
        if (go.ok || go.error.value_or("").find("GO lockout") == std::string::npos ||
            std::chrono::steady_clock::now() > deadline) {
            return go;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polls the lockout
    }
}

// GO of the walk-in, and the music playing from the share.
void playTheWalkIn(AgentSocketClient& agent) {
    const auto go = call(agent, "go", JSONValue::object({}));
    ASSERT_TRUE(go.ok) << "GO: " << go.error.value_or("");
    const auto state = call(agent, "get_state", JSONValue::object({}));
    ASSERT_TRUE(state.ok) << "get_state: " << state.error.value_or("");
    ASSERT_TRUE(runs(state, "Walk-in")) << "the walk-in music isn't playing: " << state.result->text();
}

struct StopCase {
    const char* name;
    // What stops the music, through the agent.
    std::function<AgentResponse(AgentSocketClient&)> stop;
};

void PrintTo(const StopCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// Clearing or stopping the music once the share stopped answering leaves the music's decode thread,
// held in the close of its file, to end on its own: the main thread never waits for it, and the
// agent's state and GO answer while that close still waits, whichever way the music is stopped.
class HungShareStop : public testing::TestWithParam<StopCase>, protected GalaOnTheShare {};

INSTANTIATE_TEST_SUITE_P(
    By, HungShareStop,
    testing::Values(
        StopCase{"Clear",
                 [](AgentSocketClient& agent) {
                     return call(agent, "clear", JSONValue::object({{"target", "everything"}, {"fade", 0}}));
                 }},
        StopCase{"ClearWithAFade",
                 [](AgentSocketClient& agent) {
                     return call(agent, "clear", JSONValue::object({{"target", "everything"}, {"fade", 1}}));
                 }},
        // The operator's Space on the "Clear all" cue: the same GO.
        StopCase{"ClearCueGo", [](AgentSocketClient& agent) { return goPastTheLockout(agent); }},
        StopCase{"Panic",
                 [](AgentSocketClient& agent) { return call(agent, "panic", JSONValue::object({})); }},
        StopCase{"StopCue",
                 [](AgentSocketClient& agent) {
                     return call(agent, "fire_cue", JSONValue::object({{"cue", "Stop the walk-in"}}));
                 }}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_P(HungShareStop, StateAndGoAnswerWhileTheMusicsFileClosesOnADeadShare) {
    ASSERT_NO_FATAL_FAILURE(makeMusicShow(onTheShare));
    // The close of the music's file: a share whose client waits for the server at every close.
    start("walk-in.wav", BlockingMount::closes);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    AgentSocketClient agent(agentSocket().string());
    playTheWalkIn(agent);

    mount->hold();
    const auto stopped = GetParam().stop(agent);
    EXPECT_TRUE(stopped.ok) << GetParam().name << ": " << stopped.error.value_or("");
    ASSERT_GE(mount->waitForWaitingReads(1, std::chrono::seconds(60)), 1)
        << "the music's file was never closed";

    const auto state = call(agent, "get_state", JSONValue::object({}));
    EXPECT_TRUE(state.ok) << "get_state while the close waits: " << state.error.value_or("") << "\n"
                          << readText(errors);
    if (state.ok) {
        EXPECT_FALSE(runs(state, "Walk-in")) << state.result->text();
    }
    const auto go = goPastTheLockout(agent);
    EXPECT_TRUE(go.ok) << "GO while the close waits: " << go.error.value_or("");

    // The quit too ends with the close still waiting.
    const auto quit = call(agent, "quit_app", JSONValue::object({{"force", true}}));
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_NE(application->wait(ChildProcess::Clock::now() + patience, &out), -1)
        << "the application didn't end while the close waited\n"
        << readText(errors);
    mount->release();
}

class HungShareSignal : public testing::Test, protected GalaOnTheShare {};

// A lone SIGTERM with the share gone (every change and close waits) after the music played goes on
// without the save once the save made no call for the file limit, and never waits for the music's
// decode thread, held in the close of its file: the process ends within the teardown limits while
// the share is still gone, and standard error names the save that didn't land.
TEST_F(HungShareSignal, ALoneSigtermEndsWhileTheMusicsFileClosesOnADeadShare) {
    ASSERT_NO_FATAL_FAILURE(makeMusicShow(onTheShare));
    // The empty suffix ends every name: the whole share.
    start("walk-in.wav|", BlockingMount::writes | BlockingMount::closes);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    AgentSocketClient agent(agentSocket().string());
    playTheWalkIn(agent);

    mount->hold();
    const auto edited = call(agent, "set_title", JSONValue::object({{"title", "Edited as the share went"}}));
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
    const auto signalled = ChildProcess::Clock::now();
    ASSERT_EQ(::kill(application->pid(), SIGTERM), 0);
    const int status = application->wait(signalled + patience, &out);
    const auto took = ChildProcess::Clock::now() - signalled;
    const bool shareStillGone = mount->waitingReads() >= 1;
    mount->release();

    const std::string said = readText(errors);
    EXPECT_NE(status, -1) << "the application didn't end while the share was gone\n" << said;
    EXPECT_TRUE(shareStillGone) << "nothing waited on the share";
    // The save's silence, the one teardown limit, and room for a loaded machine.
    EXPECT_LT(took, QRVNSupport::Limits::file + QRVNSupport::Limits::work + 10s)
        << "the quit took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
        << said;
    EXPECT_THAT(said, testing::HasSubstr("The last changes may not have been saved: the save of "
                                         "\u201CEdited as the share went\u201D"));
    EXPECT_NE(titleOnDisk(onTheShare), "Edited as the share went");
}
