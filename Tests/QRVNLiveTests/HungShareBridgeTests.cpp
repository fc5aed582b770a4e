// The built quorvane-mcp bridge over the built quorvane, with the show on a share whose writes hang
// (the tests' own FUSE file system): what an MCP client asks is answered, not held behind the write.

#include "../QRVNLiveAgentKitTests/ChildProcess.hpp"

#include "BridgeCalls.hpp"
#include "HungShareApplication.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using namespace std::chrono_literals;

using namespace BridgeCalls;

// Through the bridge, save_show on a share whose writes hang is answered by the application, not
// left to the bridge's own wait (300 s), and the calls after it don't wait behind it; a client's
// cancel of a call waiting on the share frees the calls after it.
TEST(HungShareBridge, SaveShowIsAnsweredAndACancelledCallFreesTheCallsAfterIt) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", showOf({namedCue("Welcome")}));
    std::filesystem::create_directories(folder / "away");
    BlockingMount writes(folder / "share", folder / "mounted", "show.json", BlockingMount::writes);
    if (!writes.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << writes.unavailable();
    }
    BlockingMount looks(folder / "away", folder / "elsewhere", "Tour.quorvane", BlockingMount::lookups);
    ASSERT_EQ(looks.unavailable(), "");
    HungShareApplication::allowTheAgent();

    QRVNTestSupport::ChildProcess application(QRVN_QUORVANE,
                                              {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(HungShareApplication::waitForPreference(application, "Gala.quorvane")) << "the show on the share never opened";

    ChildProcess bridge(std::vector<std::string>{QRVN_MCP_BRIDGE}, {});
    bridge.writeLine(callLine(1, "save_show"));
    const ToolReply saved = toolReply(bridge.readLine(60s));
    EXPECT_FALSE(saved.isError) << saved.text;
    const auto where = JSONValue::parse(saved.text);
    ASSERT_TRUE(where && where->member("saved")) << saved.text;
    EXPECT_EQ(*where->member("saved"), JSONValue(false)) << "a save whose write hangs was answered as saved";
    EXPECT_EQ(*where->member("saving"), JSONValue(true)) << saved.text;
    bridge.writeLine(callLine(2, "get_state"));
    const ToolReply state = toolReply(bridge.readLine(60s));
    EXPECT_EQ(state.id, "2");
    EXPECT_FALSE(state.isError) << state.text;

    // A save to a place whose look hangs, cancelled by the client once it waits there.
    const std::string away = (folder / "elsewhere" / "Tour.quorvane").string();
    bridge.writeLine(callLine(3, "save_show", JSONValue::object({{"path", away}})));
    ASSERT_GE(looks.waitForWaitingReads(1), 1) << "the look at the destination hangs";
    bridge.writeLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3,"reason":"user"}})");
    bridge.writeLine(callLine(4, "get_state"));
    const ToolReply after = toolReply(bridge.readLine(60s));
    EXPECT_EQ(after.id, "4") << "no reply for the cancelled call, and the next one is answered";
    EXPECT_FALSE(after.isError) << after.text;
    looks.release();

    // The save still goes on: once the share answers it lands, and the quit waits for it.
    writes.release();
    bridge.writeLine(callLine(5, "quit_app"));
    const ToolReply quit = toolReply(bridge.readLine(60s));
    EXPECT_EQ(quit.id, "5");
    EXPECT_FALSE(quit.isError) << quit.text;
    EXPECT_EQ(application.wait(QRVNTestSupport::ChildProcess::Clock::now() + 60s), 0);
    bridge.closeInput();
    EXPECT_EQ(bridge.waitForExit(60s), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(folder / "away" / "Tour.quorvane"))
        << "the cancelled save wrote nothing";
}
