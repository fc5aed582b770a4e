// The built quorvane quitting while its workers are stuck in opens of the show's media on a share
// that stopped answering (the tests' own FUSE file system), the share answering again at chosen
// moments around the quit: the process always ends by itself, never by a signal, and within the
// one teardown limit (plus a margin), however many workers were stuck.

#include "HungShareApplication.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <optional>
#include <vector>

using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::ChildProcess;
using namespace HungShareApplication;
using namespace std::chrono_literals;

namespace {

constexpr auto patience = std::chrono::seconds(60);
constexpr int answerSeconds = 60;
// The application's teardown limit, and room on top for a loaded machine: the whole quit, saving
// and every engine's end included. Stuck workers share the one limit; none is waited for the limit
// in turn.
constexpr auto teardownLimit = 2s;
constexpr auto margin = 2500ms;

// Reads the application's output meanwhile, so it never blocks on a full pipe.
void waitUntil(ChildProcess& application, ChildProcess::Clock::time_point when, std::string& out) {
    application.read(out, when); // ends early when its output closes: it ended
}

enum class QuitBy { signal, agent };

struct QuitCase {
    const char* name;
    QuitBy by;
    // When the share answers again, counted from the quit (at once should the process end before);
    // none: once the process has ended.
    std::optional<std::chrono::milliseconds> shareBack;
};

void PrintTo(const QuitCase& row, std::ostream* out) { *out << row.name; }

} // namespace

class HungShareQuit : public testing::TestWithParam<QuitCase> {};

INSTANTIATE_TEST_SUITE_P(Moments, HungShareQuit,
                         testing::Values(QuitCase{"SignalShareBackBeforeTheLimit", QuitBy::signal, 700ms},
                                         QuitCase{"SignalShareBackJustAfterTheLimit", QuitBy::signal, 2300ms},
                                         QuitCase{"SignalShareBackLongAfterTheLimit", QuitBy::signal, 4500ms},
                                         QuitCase{"AgentShareBackJustAfterTheLimit", QuitBy::agent, 2300ms},
                                         QuitCase{"AgentShareBackAfterTheEnd", QuitBy::agent, std::nullopt}),
                         [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

TEST_P(HungShareQuit, TheProcessEndsOnItsOwnWithinTheLimitWhenever) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    const UUID imageID = UUID::random();
    const UUID videoID = UUID::random();
    auto show = showOf({namedCue("Logo", CueKind::image(ImageCue(imageID, LayerKind::media, 0))),
                        namedCue("Clip", CueKind::video(VideoCue(videoID, LayerKind::media, 0, std::nullopt, false, false,
                                                                 0, 0, 1, std::nullopt))),
                        namedCue("Welcome")});
    show.library = std::vector<MediaItem>{
        MediaItem(imageID, MediaKind::image, "Logo", "Images/logo.png", std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt),
        MediaItem(videoID, MediaKind::video, "Clip", "Video/clip.mp4", std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt)};
    const auto package = QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", show);
    std::filesystem::create_directories(package.mediaFolder() / "Images");
    std::filesystem::create_directories(package.mediaFolder() / "Video");
    {
        QImage logo(QSize(64, 36), QImage::Format_RGB32);
        logo.fill(Qt::darkGreen);
        ASSERT_TRUE(logo.save(QString::fromStdString((package.mediaFolder() / "Images/logo.png").string()), "PNG"));
    }
    ASSERT_EQ(QRVNTestSupport::runProgram("ffmpeg",
                                          {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                           "testsrc=s=160x90:r=25:d=2", "-f", "lavfi", "-i", "sine=d=2", "-c:v", "mpeg4",
                                           "-c:a", "aac", "-shortest", (package.mediaFolder() / "Video/clip.mp4").string()},
                                          120'000),
              0);

    QRVNTestSupport::BlockingMount mount(folder / "share", folder / "mounted", "logo.png|clip.mp4",
                                         QRVNTestSupport::BlockingMount::opens);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    allowTheAgent();

    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    std::string out;
    ASSERT_TRUE(waitForPreference(application, "Gala.quorvane", out)) << "the show on the share never opened";

    const auto socket = agentSocket();
    AgentSocketClient agent(socket.string());
    // GO of a picture or video is answered once its file opened, which never happens here: each
    // waits for its answer (the quit's) aside.
    std::vector<std::future<void>> presses;
    for (int press = 0; press < 2; ++press) {
        presses.push_back(std::async(std::launch::async, [path = socket.string()] {
            try {
                AgentSocketClient pressing(path);
                pressing.call("go", JSONValue::object({}), answerSeconds);
            } catch (const std::exception&) {
            }
        }));
    }
    // The picture and the video are opened by several workers (thumbnails, the ready check, the
    // library's inspection, frames and waveform); each open hangs.
    ASSERT_GE(mount.waitForWaitingReads(3, std::chrono::seconds(60)), 3) << "fewer opens hang than the quit should meet";

    const auto quitAt = ChildProcess::Clock::now();
    if (GetParam().by == QuitBy::signal) {
        ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
    } else {
        const auto quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
        EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    }
    if (GetParam().shareBack) {
        waitUntil(application, quitAt + *GetParam().shareBack, out);
        mount.release();
    }
    const int status = application.wait(quitAt + patience, &out);
    const auto took = ChildProcess::Clock::now() - quitAt;
    EXPECT_EQ(status, 0) << "the application ended by a signal or never ended";
    EXPECT_LT(took, teardownLimit + margin) << "the quit took "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                           << " ms: the stuck workers were waited for one after another";
    mount.release();
}
