// The built quorvane-mcp bridge over the built quorvane, with the show on a share that answers
// slowly (the tests' own FUSE file system): quit_app waits for a song's slides to be drawn and then
// for the show's save, and the client that asked for progress hears both waits, rising.

#include "../QRVNLiveAgentKitTests/ChildProcess.hpp"

#include "BridgeCalls.hpp"
#include "HungShareApplication.hpp"
#include "LongSongs.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>

using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using namespace std::chrono_literals;

namespace {

using Clock = QRVNTestSupport::ChildProcess::Clock;

// A show whose show.json takes many writes: its save moves for several looks of the silence limit
// on a share where each write takes a while.
QRVNLiveModel::Show showOfLongNotes(int cues) {
    using namespace RailTesting;
    std::vector<QRVNLiveModel::Cue> made;
    for (int number = 1; number <= cues; ++number) {
        auto cue = namedCue("Cue " + std::to_string(number));
        cue.notes = std::string(8000, 'n');
        made.push_back(std::move(cue));
    }
    return showOf(std::move(made));
}

struct Progress {
    double progress = 0;
    std::string message;
};

} // namespace

// quit_app's progress reports the slides drawn and then the save, each in its own words, the
// numbers rising throughout, since the bridge passes only progress that rises; the song and the
// show reach the share.
TEST(QuitProgressApplication, AQuitThatWaitsForTheSlidesAndThenTheSaveReportsBothRising) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto onShare = folder / "share" / "Gala.quorvane";
    QRVNLiveModel::ShowPackage::create(onShare, showOfLongNotes(300));
    // Every write on the share (the empty suffix ends every name): the pages and the save alike.
    BlockingMount mount(folder / "share", folder / "mounted", "show.json|", BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    HungShareApplication::allowTheAgent();
    QRVNTestSupport::ChildProcess application(QRVN_QUORVANE,
                                              {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(HungShareApplication::waitForPreference(application, "Gala.quorvane")) << "the show never opened";

    const auto socket = HungShareApplication::agentSocket().string();
    auto song = std::async(std::launch::async, [&socket] {
        QRVNLiveAgentKit::AgentSocketClient songs(socket);
        return songs.call("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("The Long Psalm", 60)}}), 600);
    });
    // A test that stops early ends the application before it waits for the song's answer.
    const auto endFirst = std::shared_ptr<void>(nullptr, [&application](void*) { application.kill(); });
    ASSERT_TRUE(LongSongs::waitForAPage(application, onShare / "Media")) << "the song's slides were never drawn";
    // From now on each write takes a while: the rest of the slides and then the save of the show
    // (some 40 writes, fewer than the slides) move slowly, each step well within the silence limit.
    mount.slow(100ms);

    ChildProcess desk(std::vector<std::string>{QRVN_MCP_BRIDGE}, {});
    desk.writeLine(BridgeCalls::callLine(1, "quit_app", JSONValue::object({}), "quit"));
    std::vector<Progress> heard;
    std::optional<JSONValue> answer;
    while (!answer) {
        const auto line = desk.readLine(120s);
        ASSERT_TRUE(line) << "quit_app was never answered";
        const auto message = JSONValue::parse(*line);
        ASSERT_TRUE(message) << *line;
        if (message->member("id")) {
            answer = message;
            break;
        }
        const JSONValue* params = message->member("params");
        ASSERT_TRUE(params && params->member("progress")) << *line;
        const JSONValue* text = params->member("message");
        heard.push_back({*params->member("progress")->doubleValue(),
                         text && text->stringValue() ? *text->stringValue() : std::string()});
    }
    const JSONValue* result = answer->member("result");
    ASSERT_TRUE(result) << answer->text();
    EXPECT_FALSE(*result->member("isError")->boolValue()) << answer->text();

    std::string said;
    for (const auto& one : heard) {
        said += std::to_string(one.progress) + " " + one.message + "\n";
    }
    const auto drawing = std::ranges::find_if(
        heard, [](const Progress& one) { return one.message.starts_with("Waiting for the slides being drawn: "); });
    const auto saving = std::ranges::find_if(
        heard, [](const Progress& one) { return one.message.starts_with("Quitting once the save lands: "); });
    EXPECT_NE(drawing, heard.end()) << "nothing was heard of the slides the quit waited for:\n" << said;
    EXPECT_NE(saving, heard.end()) << "nothing was heard of the save the quit waited for:\n" << said;
    EXPECT_LT(drawing, saving) << "the save was heard before the slides:\n" << said;
    EXPECT_TRUE(std::ranges::adjacent_find(heard, [](const Progress& one, const Progress& next) {
                    return next.progress <= one.progress;
                }) == heard.end())
        << "the progress didn't rise throughout:\n" << said;

    const auto drawn = song.get();
    EXPECT_TRUE(drawn.ok) << drawn.error.value_or("");
    std::string out;
    EXPECT_EQ(application.wait(Clock::now() + 120s, &out), 0) << out;
    desk.closeInput();
    EXPECT_EQ(desk.waitForExit(60s), std::optional<int>(0));
    mount.release();
    const auto show = QRVNLiveModel::ShowPackage(onShare).open();
    const auto found = std::ranges::find_if(show.library, [](const auto& item) { return item.song.has_value(); });
    ASSERT_NE(found, show.library.end()) << "the song never reached the share";
    EXPECT_EQ(found->song->sections.size(), 60u);
}
