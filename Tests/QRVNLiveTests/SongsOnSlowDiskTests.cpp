// The built quorvane drawing the agent's songs onto a show kept on a slow or silent disk (the tests'
// own FUSE file system): the song's call says how far its slides came and what it waits on, is
// answered where it stands once the disk has been silent for the agent's limit, and lands where it
// was asked however late; its pages cost the disk no flush of their own and are drawn again when
// found cut short or missing; a disk that refuses them is named by its reason, not a page's hash.

#include "ApplicationFixture.hpp"
#include "LongSongs.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>

using QRVNLiveAgentKit::AgentProgress;
using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;

namespace {

// A PNG that begins and ends as one: not cut short.
bool isWholePNG(const std::filesystem::path& path) {
    const std::string bytes = readText(path);
    static const std::string opening("\x89PNG\r\n\x1A\n", 8);
    static const std::string closing("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return bytes.size() > 20 && bytes.starts_with(opening) && bytes.ends_with(closing);
}

// The song in the show saved at `url`, if it is there.
std::optional<QRVNLiveModel::MediaItem> songOnDisk(const std::filesystem::path& url) {
    try {
        const auto show = QRVNLiveModel::ShowPackage(url).open();
        const auto found =
            std::ranges::find_if(show.library, [](const auto& item) { return item.song.has_value(); });
        return found == show.library.end() ? std::nullopt : std::optional(*found);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> cueNamesOnDisk(const std::filesystem::path& url) {
    std::vector<std::string> names;
    for (const auto& section : QRVNLiveModel::ShowPackage(url).open().sections) {
        for (const auto& cue : section.cues) {
            names.push_back(cue.name);
        }
    }
    return names;
}

// "Gala.quorvane", a show of two cues, on the share at folder/share, seen through the tests' file
// system at folder/mounted, and the built application started on it with the agent allowed; the
// share's held calls wait until the test lets them go.
struct GalaOnADisk : GalaOnTheShare {
    // Until `holds` says yes, for at most two minutes; the application's output is read meanwhile.
    template <typename Check> bool waitUntil(Check holds) {
        return waitFor(*application, out, holds, patience);
    }

    // Skips the test where this machine has no FUSE.
    void mountIt(const std::string& suffix, unsigned calls) {
        using namespace RailTesting;
        QRVNLiveModel::ShowPackage::create(onTheShare, showOf({namedCue("Welcome"), namedCue("Walk-in")}));
        mount.emplace(folder / "share", folder / "mounted", suffix, calls);
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        allowTheAgent();
    }

    // Fails the test where the show never opened.
    void open() {
        application = startApplication(url);
        ASSERT_TRUE(opened(*application, url, out)) << "the show on the disk never opened";
    }

    void quit(bool force) {
        const auto quit = callAside(agentSocket(), "quit_app", JSONValue::object({{"force", force}}));
        EXPECT_TRUE(quit.ok) << quit.error.value_or("");
        EXPECT_EQ(application->wait(ChildProcess::Clock::now() + patience, &out), 0);
    }
};

} // namespace

// On a USB stick whose every flush is slow (2 to 5 s there; scaled down here, as what is counted
// doesn't depend on it), a song's call counts its slides as they are drawn, the song and its pages
// cost the stick a few flushes in all, not two a page, and a page cut short or lost by a crash is
// drawn again when the show next opens.
TEST(SongsOnASlowDisk, ASongCountsItsSlidesCostsAFewFlushesAndItsTornPagesAreDrawnAgainAtTheNextOpen) {
    GalaOnADisk gala;
    gala.mountIt("", BlockingMount::syncs);
    if (testing::Test::IsSkipped()) {
        return;
    }
    gala.mount->slow(20ms, 50ms);
    gala.mount->settle();
    gala.open();
    const auto flushesBefore = gala.mount->flushes();
    ASSERT_TRUE(flushesBefore);

    std::vector<AgentProgress> told;
    AgentSocketClient::Watch watch;
    watch.progress = [&](const AgentProgress& progress) { told.push_back(progress); };
    AgentSocketClient agent(agentSocket().string());
    const AgentResponse song =
        agent.call("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("The Stick Psalm", 20)}}),
                   answerSeconds, &watch);
    ASSERT_TRUE(song.ok) << song.error.value_or("");
    ASSERT_FALSE(told.empty()) << "add_song said nothing of its slides";
    const std::string last = told.back().message.value_or("");
    EXPECT_TRUE(last.starts_with("Drawing the song's slides: ")) << last;
    ASSERT_TRUE(told.back().total);
    EXPECT_GE(*told.back().total, 20.0) << "the count is of the song's slides";
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_GT(told[i].progress, told[i - 1].progress) << "each report must grow to reach the client";
    }

    ASSERT_TRUE(gala.waitUntil([&] { return songOnDisk(gala.url).has_value(); }))
        << "the song never reached the disk";
    const auto pages = songOnDisk(gala.url)->deck->pages;
    ASSERT_GE(pages.size(), 20u);
    const auto flushesAfter = gala.mount->flushes();
    ASSERT_TRUE(flushesAfter);
    EXPECT_LE(*flushesAfter - *flushesBefore, 6u) << "the song cost " << (*flushesAfter - *flushesBefore)
                                                  << " flushes for " << pages.size() << " pages";
    gala.quit(false);

    // A crash before the system wrote them out: one page cut short, another gone.
    const QRVNLiveModel::ShowPackage package(gala.onTheShare);
    const auto torn = *package.resolvedMediaPath(pages.at(1));
    const auto lost = *package.resolvedMediaPath(pages.at(2));
    ASSERT_TRUE(isWholePNG(torn) && isWholePNG(lost));
    std::filesystem::resize_file(torn, std::filesystem::file_size(torn) / 2);
    std::filesystem::remove(lost);

    gala.open();
    EXPECT_TRUE(gala.waitUntil([&] { return isWholePNG(torn) && isWholePNG(lost); }))
        << "the pages cut short and lost were not drawn again";
    gala.quit(true);
}

// A song asked for while the disk under the show stopped answering: the call names what it waits
// on, is answered where it stands once the disk was silent for the agent's limit, and the song
// lands where it was asked, before the cue added meanwhile, not at the end of the show.
TEST(SongsOnASilentDisk, ASongIsAnsweredWhereItStandsAndLandsWhereItWasAskedBeforeLaterCues) {
    GalaOnADisk gala;
    // Every change of a page waits: the first page never lands while it holds.
    gala.mountIt(".png", BlockingMount::writes);
    if (testing::Test::IsSkipped()) {
        return;
    }
    gala.open();

    std::vector<std::string> told;
    auto song = std::async(std::launch::async, [&told] {
        AgentSocketClient::Watch watch;
        watch.progress = [&](const AgentProgress& progress) {
            told.push_back(progress.message.value_or(""));
        };
        AgentSocketClient agent(agentSocket().string());
        return agent.call("add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("The Late Psalm", 3)}}),
                          answerSeconds, &watch);
    });
    const auto endFirst = std::shared_ptr<void>(nullptr, [&gala](void*) {
        gala.mount->release();
        gala.application->kill();
    });
    ASSERT_GE(gala.mount->waitForWaitingReads(1), 1) << "no page was ever written";
    const auto late =
        callAside(agentSocket(), "add_cue", JSONValue::object({{"type", "timer"}, {"name", "Late"}}));
    ASSERT_TRUE(late.ok) << "add_cue waited for the song: " << late.error.value_or("");

    const AgentResponse standing = song.get();
    ASSERT_TRUE(standing.ok) << standing.error.value_or("");
    ASSERT_TRUE(standing.result);
    const JSONValue& result = *standing.result;
    EXPECT_EQ(result.member("added")->boolValue(), std::optional(false)) << result.text();
    EXPECT_EQ(result.member("drawing")->boolValue(), std::optional(true)) << result.text();
    ASSERT_TRUE(result.member("waiting_on") && result.member("waiting_on")->stringValue()) << result.text();
    EXPECT_EQ(*result.member("waiting_on")->stringValue(), gala.url.string());
    const auto cueID = result.member("cue_id")->stringValue();
    ASSERT_TRUE(cueID) << result.text();
    EXPECT_TRUE(std::ranges::any_of(told, [&](const std::string& message) {
        return message.find("\u201C" + gala.url.string() + "\u201D hasn't answered for") != std::string::npos;
    })) << "the progress never named what the song waits on";

    gala.mount->release();
    ASSERT_TRUE(gala.waitUntil([&] { return songOnDisk(gala.url).has_value(); }))
        << "the song never landed once the disk answered";
    const auto show = QRVNLiveModel::ShowPackage(gala.url).open();
    ASSERT_NE(show.cue(QRVNSupport::UUID::parse(*cueID).value()), nullptr)
        << "the song's cue isn't the one answered";
    EXPECT_EQ(cueNamesOnDisk(gala.url),
              (std::vector<std::string>{"Welcome", "Walk-in", "The Late Psalm", "Late"}));
    gala.quit(true);
}

// import_media onto a show whose disk stopped answering is answered where it stands once the disk
// was silent for the agent's limit, and its cue lands where the show ended when asked, before cues
// added since.
TEST(SongsOnASilentDisk, AnImportIsAnsweredWhereItStandsAndItsCueLandsBeforeLaterCues) {
    GalaOnADisk gala;
    gala.mountIt("logo.png", BlockingMount::writes);
    if (testing::Test::IsSkipped()) {
        return;
    }
    const auto logo = gala.folder / "logo.png";
    {
        QImage picture(QSize(64, 36), QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(QString::fromStdString(logo.string()), "PNG"));
    }
    gala.open();

    std::vector<std::string> told;
    auto imported = std::async(std::launch::async, [&told, &logo] {
        AgentSocketClient::Watch watch;
        watch.progress = [&](const AgentProgress& progress) {
            told.push_back(progress.message.value_or(""));
        };
        AgentSocketClient agent(agentSocket().string());
        return agent.call(
            "import_media",
            JSONValue::object({{"paths", JSONValue::array({logo.string()})}, {"add_cues", true}}),
            answerSeconds, &watch);
    });
    const auto endFirst = std::shared_ptr<void>(nullptr, [&gala](void*) {
        gala.mount->release();
        gala.application->kill();
    });
    ASSERT_GE(gala.mount->waitForWaitingReads(1), 1) << "the picture was never copied";
    const auto late =
        callAside(agentSocket(), "add_cue", JSONValue::object({{"type", "timer"}, {"name", "Late"}}));
    ASSERT_TRUE(late.ok) << "add_cue waited for the import: " << late.error.value_or("");

    const AgentResponse standing = imported.get();
    ASSERT_TRUE(standing.ok) << standing.error.value_or("");
    ASSERT_TRUE(standing.result);
    EXPECT_EQ(standing.result->member("importing")->boolValue(), std::optional(true))
        << standing.result->text();
    EXPECT_EQ(standing.result->member("waiting_on")->stringValue(), std::optional(gala.url.string()));
    EXPECT_TRUE(std::ranges::any_of(told, [&](const std::string& message) {
        return message.find("no step for") != std::string::npos &&
               message.find("writing into \u201C" + gala.url.string() + "\u201D") != std::string::npos;
    })) << "the progress never named what the import waits on: " << testing::PrintToString(told);

    gala.mount->release();
    const std::vector<std::string> landed{"Welcome", "Walk-in", "logo", "Late"};
    EXPECT_TRUE(gala.waitUntil([&] {
        try {
            return cueNamesOnDisk(gala.url) == landed;
        } catch (const std::exception&) {
            return false;
        }
    })) << "the picture's cue never landed where the show ended when it was asked";
    // What the landing changed after (the picture's item named, its thumbnail) is saved before the
    // quit, whose status then says nothing was left unsaved.
    const auto saved = callAside(agentSocket(), "save_show", JSONValue::object({}));
    EXPECT_TRUE(saved.ok) << saved.error.value_or("");
    gala.quit(true);
}

// A disk that refuses the pages (a full stick) is said by the system's reason alone, never naming a
// page by its hash (`Couldn't write "df32…1852.png": No space left on device.`).
TEST(SongsOnASilentDisk, ASongWhosePagesTheDiskRefusesSaysTheSlidesCouldntBeWritten) {
    GalaOnADisk gala;
    gala.mountIt(".png", BlockingMount::writes);
    if (testing::Test::IsSkipped()) {
        return;
    }
    gala.mount->refuse(ENOSPC);
    gala.open();
    const auto song =
        callAside(agentSocket(), "add_song", JSONValue::object({{"lyrics", LongSongs::lyrics("Full", 2)}}));
    EXPECT_FALSE(song.ok);
    EXPECT_EQ(song.error.value_or(""),
              "The slides couldn't be written: " + std::string(std::strerror(ENOSPC)) + ".");
    gala.quit(true);
}
