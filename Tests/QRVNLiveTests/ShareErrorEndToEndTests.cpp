// The built quorvane with its show on a share that answers with errors instead of silence: its
// server gone (every call fails "Transport endpoint is not connected"), or a stick with bad blocks
// (opens and reads fail "Input/output error"). A cue, the ready check and an open say the system's
// reason; only a file the system says isn't there is missing.

#include "ApplicationFixture.hpp"
#include "HungShareApplication.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::ChildProcess;
using namespace HungShareApplication;

namespace {

constexpr int answerSeconds = 60;

struct ShareError {
    const char* name;
    int error;
    unsigned calls;    // the calls the share refuses
    const char* words; // the system's words for the error
};

void PrintTo(const ShareError& share, std::ostream* out) { *out << share.name; }

void writePicture(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    QImage picture(QSize(64, 36), QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
}

// A second of silence as 16-bit PCM.
void writeSound(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    const std::uint32_t rate = 48000, samples = rate, bytes = samples * 2;
    std::ofstream out(file, std::ios::binary);
    const auto word = [&](std::uint32_t value, int size) { out.write(reinterpret_cast<const char*>(&value), size); };
    out << "RIFF";
    word(36 + bytes, 4);
    out << "WAVEfmt ";
    word(16, 4);
    word(1, 2); // PCM
    word(1, 2); // one channel
    word(rate, 4);
    word(rate * 2, 4);
    word(2, 2);
    word(16, 2);
    out << "data";
    word(bytes, 4);
    out << std::string(bytes, '\0');
}

// The rows of the check whose title starts with `start`.
std::vector<JSONValue> rowsStarting(const JSONValue& rows, const std::string& start) {
    std::vector<JSONValue> found;
    if (const auto* list = rows.arrayValue()) {
        for (const JSONValue& row : *list) {
            const auto* title = row.member("title");
            if (title && title->stringValue() && title->stringValue()->starts_with(start)) {
                found.push_back(row);
            }
        }
    }
    return found;
}

std::string textOf(const JSONValue& row, const char* key) {
    const auto* value = row.member(key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

} // namespace

class ShareErrorEndToEnd : public testing::TestWithParam<ShareError> {};

INSTANTIATE_TEST_SUITE_P(
    Errors, ShareErrorEndToEnd,
    testing::Values(ShareError{"NotConnected", ENOTCONN,
                               BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads | BlockingMount::listings,
                               "Transport endpoint is not connected"},
                    ShareError{"BadBlocks", EIO, BlockingMount::opens | BlockingMount::reads, "Input/output error"}),
    [](const testing::TestParamInfo<ShareError>& info) { return std::string(info.param.name); });

// A show of a picture, a sound, a deck and a song on the share, each read once while the share
// answered; then the share fails. Each cue says the system's reason, never that its file is
// missing; the ready check, asked again, lists each file with that reason; and another show on the
// share isn't taken for something else than a show.
TEST_P(ShareErrorEndToEnd, CuesTheReadyCheckAndAnOpenSayTheSystemsReason) {
    using namespace RailTesting;
    const ShareError share = GetParam();
    ApplicationFixture::GalaOnTheShare gala;
    const auto& folder = gala.folder;
    const UUID logo = UUID::random(), tone = UUID::random(), talk = UUID::random(), song = UUID::random();
    const std::string talkPage = "Decks/Talk 0a1b2c/page-001.png";
    const std::string songPage = "Slides/Song/page-1.png";
    auto show = showOf({namedCue("Welcome"), namedCue("Logo", CueKind::image(ImageCue(logo, LayerKind::media, 0))),
                        namedCue("Tone", soundKind(tone)), namedCue("Talk", CueKind::slides(SlidesCue(talk, 0, std::nullopt))),
                        namedCue("Song", CueKind::slides(SlidesCue(song, 0, std::nullopt)))});
    const auto deck = [](std::string page, std::string source) {
        return DeckInfo({std::move(page)}, {}, {}, std::move(source), std::nullopt, std::nullopt, std::nullopt);
    };
    show.library = std::vector<MediaItem>{
        MediaItem(logo, MediaKind::image, "Logo", "Images/logo.png", std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt),
        MediaItem(tone, MediaKind::audio, "Tone", "Audio/tone.wav", 1.0, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt),
        MediaItem(talk, MediaKind::deck, "Talk", "Decks/Talk.pdf", std::nullopt, std::nullopt, std::nullopt,
                  deck(talkPage, "PDF"), std::nullopt, std::nullopt),
        MediaItem(song, MediaKind::deck, "Song", "made", std::nullopt, std::nullopt, std::nullopt,
                  deck(songPage, "Lyrics"), std::nullopt, std::nullopt)};
    const auto package = QRVNLiveModel::ShowPackage::create(gala.onTheShare, show);
    writePicture(package.mediaFolder() / "Images/logo.png");
    writeSound(package.mediaFolder() / "Audio/tone.wav");
    std::ofstream(package.mediaFolder() / "Decks/Talk.pdf") << "%PDF-1.4";
    writePicture(package.mediaFolder() / talkPage);
    writePicture(package.mediaFolder() / songPage);
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Encore.quorvane",
                                       QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Encore"));

    // Every name in the shows is held (all but the share's own root), and let go at once: the
    // share answers until it fails.
    gala.start("quorvane|json|Media|Images|Audio|Decks|Slides|Talk 0a1b2c|Song|png|wav|pdf", share.calls);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    auto& mount = *gala.mount;
    auto& application = *gala.application;
    AgentSocketClient agent(agentSocket().string());

    const auto before = agent.call("ready_check", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(before.ok && before.result) << "ready_check: " << before.error.value_or("");
    EXPECT_EQ(rowsStarting(*before.result, "4 local files in the show").size(), 1u) << before.result->text();

    mount.refuse(share.error);

    // Each table row: a cue, and its library item's name.
    for (const char* cue : {"Logo", "Tone", "Talk", "Song"}) {
        SCOPED_TRACE(cue);
        const auto fired = agent.call("fire_cue", JSONValue::object({{"cue", cue}}), answerSeconds);
        ASSERT_TRUE(fired.ok && fired.result) << "fire_cue: " << fired.error.value_or("");
        const auto* failed = fired.result->member("didnt_play");
        ASSERT_TRUE(failed && failed->arrayValue() && failed->arrayValue()->size() == 1) << fired.result->text();
        const std::string said = failed->arrayValue()->front().stringValue().value_or("");
        EXPECT_EQ(said.rfind(std::string(cue) + " didn't play \u2014 ", 0), 0u) << said;
        EXPECT_NE(said.find("couldn't be read"), std::string::npos) << said;
        EXPECT_NE(said.find(share.words), std::string::npos) << said;
        EXPECT_EQ(said.find("missing"), std::string::npos) << said;
    }

    const auto after = agent.call("ready_check", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(after.ok && after.result) << "ready_check: " << after.error.value_or("");
    EXPECT_TRUE(rowsStarting(*after.result, "Missing: ").empty()) << after.result->text();
    for (const char* item : {"Logo", "Tone", "Talk", "Song"}) {
        const auto rows = rowsStarting(*after.result, std::string("Unreadable: ") + item);
        ASSERT_EQ(rows.size(), 1u) << item << " isn't listed: " << after.result->text();
        EXPECT_EQ(textOf(rows.front(), "status"), "needs attention") << item;
        EXPECT_NE(textOf(rows.front(), "detail").find(share.words), std::string::npos) << textOf(rows.front(), "detail");
    }
    EXPECT_TRUE(rowsStarting(*after.result, "4 local files in the show").empty()) << after.result->text();

    const auto opened = agent.call("open_show", JSONValue::object({{"path", (folder / "mounted" / "Encore.quorvane").string()}}),
                                   answerSeconds);
    EXPECT_FALSE(opened.ok);
    const std::string refused = opened.error.value_or("");
    EXPECT_NE(refused.find(share.words), std::string::npos) << refused;
    EXPECT_NE(refused, "That isn't a Quorvane show.");

    const auto quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + std::chrono::seconds(60)), 0);
}
