// The built quorvane-mcp bridge over the built quorvane while one of the agent's calls takes minutes
// (a Save As crawling onto a slow share, a song drawing onto a share that stopped answering): GO,
// Panic, get_state and a forced quit sent after it through the same bridge are each answered while
// it still waits, as they would be on an idle application.

#include "../QRVNLiveAgentKitTests/ChildProcess.hpp"

#include "ApplicationFixture.hpp"
#include "BridgeCalls.hpp"
#include "HungShareApplication.hpp"
#include "LongSongs.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using namespace HungShareApplication;
using namespace std::chrono_literals;
using BridgeCalls::callLine;

namespace {

using Clock = std::chrono::steady_clock;

// The bridge's lines as they come, and the application's output read meanwhile so that it never
// blocks on a full pipe.
class BridgeLines {
public:
    BridgeLines(ChildProcess& bridge, QRVNTestSupport::ChildProcess& application)
        : bridge_(bridge), application_(application) {}

    // The reply to `id`, waiting at most `limit`; the replies to other calls that came first are kept.
    std::optional<JSONValue> replyTo(int id, std::chrono::seconds limit = 120s) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            for (auto it = replies_.begin(); it != replies_.end(); ++it) {
                if (*it->member("id") == JSONValue(id)) {
                    JSONValue found = *it;
                    replies_.erase(it);
                    return found;
                }
            }
            if (auto line = bridge_.readLine(100ms)) {
                auto value = JSONValue::parse(*line);
                if (!value) {
                    ADD_FAILURE() << "not JSON: " << *line;
                } else if (value->member("id") != nullptr) {
                    replies_.push_back(std::move(*value));
                } else if (value->member("method") != nullptr) {
                    notifications_.push_back(std::move(*value));
                }
            }
            application_.read(out_, Clock::now(), 0);
        }
        return std::nullopt;
    }

    // Whether the call with `id` has been answered by now.
    bool answered(int id) {
        while (auto line = bridge_.readLine(0ms)) {
            if (auto value = JSONValue::parse(*line); value && value->member("id") != nullptr) {
                replies_.push_back(std::move(*value));
            }
        }
        for (const auto& reply : replies_) {
            if (*reply.member("id") == JSONValue(id)) {
                return true;
            }
        }
        return false;
    }

    std::string& out() { return out_; }

private:
    ChildProcess& bridge_;
    QRVNTestSupport::ChildProcess& application_;
    std::vector<JSONValue> replies_;
    std::vector<JSONValue> notifications_;
    std::string out_;
};

// The tool answer's text, or why it is none.
std::string toolText(const std::optional<JSONValue>& reply, bool& isError) {
    isError = true;
    if (!reply) {
        return "(no reply)";
    }
    const JSONValue* result = reply->member("result");
    if (result == nullptr) {
        return reply->text();
    }
    isError = *result->member("isError")->boolValue();
    return *result->member("content")->arrayValue()->at(0).member("text")->stringValue();
}

// Until a file named `name` somewhere in `folder` holds some bytes, for at most a minute.
bool waitForPartOf(QRVNTestSupport::ChildProcess& application, const std::filesystem::path& folder,
                   const std::string& name, std::string& out) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code sizeError;
            if (it->path().filename() == name && it->is_regular_file(sizeError) && it->file_size(sizeError) > 0) {
                return true;
            }
        }
        application.read(out, Clock::now() + 50ms, 0);
    }
    return false;
}

// The controls an agent reaches for while a long call of its own still waits, in the order sent;
// the forced quit comes last, as it ends the application.
struct Control {
    const char* tool;
    JSONValue arguments;
};

const std::vector<Control>& controls() {
    static const std::vector<Control> all{
        {"go", JSONValue::object({})},
        {"get_state", JSONValue::object({})},
        {"panic", JSONValue::object({})},
        {"quit_app", JSONValue::object({{"force", true}})},
    };
    return all;
}

// Sends each control through the bridge while the call with `longID` waits, and expects each
// answered, not as an error, while that call is still unanswered.
void controlWhileItWaits(BridgeLines& lines, ChildProcess& bridge, int longID) {
    int id = longID;
    for (const Control& control : controls()) {
        ++id;
        SCOPED_TRACE(control.tool);
        const auto sent = Clock::now();
        ASSERT_TRUE(bridge.writeLine(callLine(id, control.tool, control.arguments)));
        const auto reply = lines.replyTo(id);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        bool isError = false;
        const std::string text = toolText(reply, isError);
        ASSERT_TRUE(reply.has_value()) << "no answer while the long call waited";
        EXPECT_FALSE(isError) << text;
        EXPECT_FALSE(lines.answered(longID)) << control.tool << " was answered only once the long call was";
        std::cout << "[ measured ] " << control.tool << " answered in " << took.count() << " ms\n";
    }
}

} // namespace

// Through the bridge, while the agent's save_show to a new path copies onto a share at 0.3 to 0.4 s
// a call, go, panic and a forced quit_app are each answered while the copy crawls: the bridge
// passes calls side by side and the socket answers a connection's requests out of order.
TEST(AgentBesideLongCalls, ControlsAreAnsweredWhileASaveAsCrawlsOntoASlowShare) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto local = folder / "Gala.quorvane";
    std::optional<BlockingMount> mount;
    // Minutes of calls at that pace, however the copy cuts it, on every call on the share (the empty
    // suffix ends every name).
    ApplicationFixture::galaBesideASlowShare(folder, 32u << 20, "|", mount);
    if (testing::Test::IsSkipped()) {
        return;
    }
    QRVNTestSupport::ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", local.string()});
    ASSERT_TRUE(application.started());
    std::string out;
    ASSERT_TRUE(waitForPreference(application, "Gala.quorvane", out)) << "the show never opened";

    ChildProcess bridge(std::vector<std::string>{QRVN_MCP_BRIDGE}, {});
    BridgeLines lines(bridge, application);
    const auto copy = folder / "mounted" / "Copy.quorvane";
    ASSERT_TRUE(bridge.writeLine(callLine(1, "save_show", JSONValue::object({{"path", copy.string()}}), "save")));
    ASSERT_TRUE(waitForPartOf(application, folder / "share", "walk-in.bin", lines.out()))
        << "the copy never wrote onto the share";
    controlWhileItWaits(lines, bridge, 1);
    bridge.closeInput();
    application.kill();
    mount->release();
}

// A second of silence as a WAV file: a sound the import takes.
void writeSilence(const std::filesystem::path& file) {
    constexpr std::uint32_t rate = 8000;
    std::ofstream out(file, std::ios::binary);
    const auto word = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.put(static_cast<char>((value >> (8 * i)) & 0xff));
        }
    };
    out << "RIFF";
    word(36 + rate, 4);
    out << "WAVEfmt ";
    word(16, 4);
    word(1, 2); // PCM
    word(1, 2); // mono
    word(rate, 4);
    word(rate, 4);
    word(1, 2);
    word(8, 2);
    out << "data";
    word(rate, 4);
    for (std::uint32_t i = 0; i < rate; ++i) {
        out.put(static_cast<char>(0x80));
    }
}

struct HeldCallCase {
    const char* name;
    const char* tool;
};

void PrintTo(const HeldCallCase& row, std::ostream* out) { *out << row.name; }

class AgentBesideAHeldCall : public testing::TestWithParam<HeldCallCase> {};

INSTANTIATE_TEST_SUITE_P(Of, AgentBesideAHeldCall,
                         testing::Values(HeldCallCase{"ASongDrawing", "add_song"},
                                         HeldCallCase{"AnImport", "import_media"}),
                         [](const testing::TestParamInfo<HeldCallCase>& info) { return std::string(info.param.name); });

// Through the bridge, while add_song draws onto a share that stopped answering, or an import waits
// on it, a quit_app with force and the other controls are answered while the song or the import
// still waits on the share.
TEST_P(AgentBesideAHeldCall, ControlsAreAnsweredWhileItWritesOntoAShareThatStoppedAnswering) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", showOf({namedCue("Welcome")}));
    writeSilence(folder / "Bell.wav");
    // Every change on the share (the empty suffix ends every name).
    BlockingMount mount(folder / "share", folder / "mounted", "|", BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    allowTheAgent();
    QRVNTestSupport::ChildProcess application(
        QRVN_QUORVANE, {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    std::string out;
    ASSERT_TRUE(waitForPreference(application, "Gala.quorvane", out)) << "the show on the share never opened";

    mount.hold();
    ChildProcess bridge(std::vector<std::string>{QRVN_MCP_BRIDGE}, {});
    BridgeLines lines(bridge, application);
    const std::string tool = GetParam().tool;
    const JSONValue arguments =
        tool == "add_song" ? JSONValue::object({{"lyrics", LongSongs::lyrics("The Long Psalm", 20)}})
                           : JSONValue::object({{"paths", JSONValue::array({(folder / "Bell.wav").string()})}});
    ASSERT_TRUE(bridge.writeLine(callLine(1, tool, arguments, "long")));
    ASSERT_GE(mount.waitForWaitingReads(1, 60s), 1) << tool << " never wrote onto the share";
    controlWhileItWaits(lines, bridge, 1);
    bridge.closeInput();
    application.kill();
    mount.release();
}
