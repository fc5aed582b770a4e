// The built quorvane-mcp bridge over the built quorvane on a healthy local disk: a long song's
// slides draw while other connections save, put Show Mode on and GO, and the song reaches the disk.

#include "../QRVNLiveAgentKitTests/ChildProcess.hpp"

#include "BridgeCalls.hpp"
#include "HungShareApplication.hpp"
#include "LongSongs.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <memory>

using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::readText;
using namespace std::chrono_literals;
using namespace BridgeCalls;

namespace {

// Until the file holds `text`, for at most ten minutes; the application's output is read
// meanwhile, so it never blocks on a full pipe.
bool waitForFileText(QRVNTestSupport::ChildProcess& application, const std::filesystem::path& path,
                     const std::string& text) {
    using Clock = QRVNTestSupport::ChildProcess::Clock;
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    std::string out;
    while (Clock::now() < deadline) {
        if (readText(path).find(text) != std::string::npos) {
            return true;
        }
        application.read(out, Clock::now() + 50ms, 0);
    }
    return false;
}

} // namespace

// A 150-section song asked for on one connection, while another saves, puts Show Mode on and
// GOes: each of those is answered while the song still draws, the song is never given up
// however long it draws, it lands in Show Mode, and its autosave puts it and its pages on disk.
TEST(SlideDrawingApplication, ALongSongBesideASaveShowModeAndGoLandsOnDisk) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    const auto url = folder / "Gala.quorvane";
    QRVNLiveModel::ShowPackage::create(url, showOf({namedCue("Welcome"), namedCue("Walk-in")}));
    HungShareApplication::allowTheAgent();
    QRVNTestSupport::ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", url.string()});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(HungShareApplication::waitForPreference(application, "Gala.quorvane")) << "the show never opened";

    const std::string lyrics = LongSongs::lyrics("The Long Psalm", 150);
    ChildProcess songs(std::vector<std::string>{QRVN_MCP_BRIDGE}, {});
    ChildProcess desk(std::vector<std::string>{QRVN_MCP_BRIDGE}, {});
    songs.writeLine(callLine(1, "add_song", JSONValue::object({{"lyrics", lyrics}})));
    ASSERT_TRUE(LongSongs::waitForAPage(application, url / "Media")) << "the song's slides were never drawn";

    desk.writeLine(callLine(1, "save_show"));
    const ToolReply saved = toolReply(desk.readLine(120s));
    EXPECT_TRUE(saved.answered && !saved.isError) << saved.text;
    desk.writeLine(callLine(2, "lock_show"));
    const ToolReply locked = toolReply(desk.readLine(120s));
    EXPECT_TRUE(locked.answered && !locked.isError) << locked.text;
    desk.writeLine(callLine(3, "go"));
    const ToolReply went = toolReply(desk.readLine(120s));
    EXPECT_TRUE(went.answered && !went.isError) << went.text;
    EXPECT_FALSE(toolReply(songs.readLine(0ms)).answered) << "the song was answered before the GO: it drew too fast "
                                                              "to show anything here";

    const ToolReply song = toolReply(songs.readLine(std::chrono::minutes(10)));
    ASSERT_TRUE(song.answered) << "the song was never answered";
    EXPECT_FALSE(song.isError) << song.text;
    EXPECT_NE(song.text.find("The Long Psalm"), std::string::npos) << song.text;

    ASSERT_TRUE(waitForFileText(application, url / QRVNLiveModel::ShowPackage::documentName, "The Long Psalm"))
        << "the song never reached the disk";
    const auto show = QRVNLiveModel::ShowPackage(url).open();
    const auto found = std::ranges::find_if(show.library, [](const auto& item) { return item.song.has_value(); });
    ASSERT_NE(found, show.library.end());
    EXPECT_EQ(found->song->sections.size(), 150u);
    ASSERT_GE(found->deck->pages.size(), 150u);
    const QRVNLiveModel::ShowPackage package(url);
    for (const auto& page : found->deck->pages) {
        const auto path = package.resolvedMediaPath(page);
        ASSERT_TRUE(path);
        EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << page;
    }

    desk.writeLine(callLine(4, "quit_app", JSONValue::object({{"force", true}})));
    EXPECT_TRUE(toolReply(desk.readLine(120s)).answered);
    EXPECT_EQ(application.wait(QRVNTestSupport::ChildProcess::Clock::now() + 120s), 0);
    songs.closeInput();
    desk.closeInput();
    EXPECT_EQ(songs.waitForExit(60s), std::optional<int>(0));
    EXPECT_EQ(desk.waitForExit(60s), std::optional<int>(0));
}

// quit_app asked while a 60-section song is drawn waits for it, and its progress follows the
// slides as they are drawn, not only the count when the wait began; the song reaches the disk.
TEST(SlideDrawingApplication, QuitAppWhileALongSongDrawsReportsEachStepAndKeepsTheSong) {
    using namespace RailTesting;
    using QRVNLiveAgentKit::AgentProgress;
    using QRVNLiveAgentKit::AgentResponse;
    using QRVNLiveAgentKit::AgentSocketClient;
    QRVNTestSupport::TemporaryFolder folder;
    const auto url = folder / "Gala.quorvane";
    QRVNLiveModel::ShowPackage::create(url, showOf({namedCue("Welcome")}));
    HungShareApplication::allowTheAgent();
    QRVNTestSupport::ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", url.string()});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(HungShareApplication::waitForPreference(application, "Gala.quorvane")) << "the show never opened";

    const auto socket = HungShareApplication::agentSocket().string();
    auto song = std::async(std::launch::async, [&socket] {
        AgentSocketClient songs(socket);
        return songs.call("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("The Long Psalm", 60)}}), 600);
    });
    // A test that stops early ends the application before it waits for the song's answer.
    const auto endFirst = std::shared_ptr<void>(nullptr, [&application](void*) { application.kill(); });
    ASSERT_TRUE(LongSongs::waitForAPage(application, url / "Media")) << "the song's slides were never drawn";

    constexpr std::string_view waiting = "Waiting for the slides being drawn: ";
    std::vector<std::string> told;
    AgentSocketClient::Watch watch;
    watch.progress = [&](const AgentProgress& progress) {
        const std::string message = progress.message.value_or("");
        if (message.starts_with(waiting) && (told.empty() || told.back() != message)) {
            told.push_back(message);
        }
    };
    AgentSocketClient desk(socket);
    const AgentResponse quit = desk.call("quit_app", JSONValue::object({}), 120, &watch);
    EXPECT_TRUE(quit.ok) << quit.error.value_or("");
    ASSERT_FALSE(told.empty()) << "quit_app said nothing of the slides it waited for";
    EXPECT_GE(told.size(), 2u) << "quit_app's progress stood still while the slides were drawn: " << told.front();

    const AgentResponse drawn = song.get();
    EXPECT_TRUE(drawn.ok) << drawn.error.value_or("");
    EXPECT_EQ(application.wait(QRVNTestSupport::ChildProcess::Clock::now() + 120s), 0);
    const auto show = QRVNLiveModel::ShowPackage(url).open();
    const auto found = std::ranges::find_if(show.library, [](const auto& item) { return item.song.has_value(); });
    ASSERT_NE(found, show.library.end()) << "the song never reached the disk";
    EXPECT_EQ(found->song->sections.size(), 60u);
}
