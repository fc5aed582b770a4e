#pragma once

// A show with a song on a share of the tests' own file system, for the end-to-end tests of a song's
// words or an import while the share errs or stopped answering, and what they read of a song or a
// picture on disk.

#include "ApplicationFixture.hpp"
#include "LongSongs.hpp"

#include <QImage>

#include <algorithm>

namespace ApplicationFixture {

// Every call on the share, as a NAS that dropped answers or holds them.
inline constexpr unsigned everyCall =
    QRVNTestSupport::BlockingMount::lookups | QRVNTestSupport::BlockingMount::opens |
    QRVNTestSupport::BlockingMount::reads | QRVNTestSupport::BlockingMount::listings |
    QRVNTestSupport::BlockingMount::writes;

// A PNG that begins and ends as one: not cut short.
inline bool isWholePNG(const std::filesystem::path& path) {
    const std::string bytes = readText(path);
    static const std::string opening("\x89PNG\r\n\x1A\n", 8);
    static const std::string closing("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return bytes.size() > 20 && bytes.starts_with(opening) && bytes.ends_with(closing);
}

// A small picture at `path`, on this computer's own disk.
inline void makePicture(const std::filesystem::path& path) {
    QImage picture(QSize(64, 36), QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
}

// The show saved at `package` (read past any mount) holds the picture "Poster", its file whole
// there, and a cue that shows it.
inline bool holdsThePoster(const std::filesystem::path& package) {
    try {
        const QRVNLiveModel::ShowPackage saved(package);
        const auto show = saved.open();
        const auto item =
            std::ranges::find_if(show.library, [](const auto& media) { return media.name == "Poster"; });
        if (item == show.library.end()) {
            return false;
        }
        const auto file = saved.resolvedMediaPath(item->fileName);
        const auto cues = show.allCues();
        return file && isWholePNG(*file) && std::ranges::any_of(cues, [&](const auto* cue) {
                   return cue->kind.mediaID() == std::optional(item->id);
               });
    } catch (const std::exception&) {
        return false;
    }
}

// The song saved in the show at `package` (read through the plain folder, never the mount), if
// its lyrics hold `words` and every page it names is whole there.
inline bool songOnDiskWithPages(const std::filesystem::path& package, const std::string& words) {
    try {
        const QRVNLiveModel::ShowPackage saved(package);
        const auto show = saved.open();
        const auto song =
            std::ranges::find_if(show.library, [](const auto& item) { return item.song.has_value(); });
        if (song == show.library.end() || song->song->text().find(words) == std::string::npos ||
            !song->deck || song->deck->pages.empty()) {
            return false;
        }
        return std::ranges::all_of(song->deck->pages, [&](const std::string& page) {
            const auto file = saved.resolvedMediaPath(page);
            return file && isWholePNG(*file);
        });
    } catch (const std::exception&) {
        return false;
    }
}

// Whether a song in `show` holds `words`.
inline bool songHolds(const QRVNLiveModel::Show& show, const std::string& words) {
    return std::ranges::any_of(show.library, [&](const auto& item) {
        return item.song && item.song->text().find(words) != std::string::npos;
    });
}

inline bool songOnDiskHolds(const std::filesystem::path& package, const std::string& words) {
    try {
        return songHolds(QRVNLiveModel::ShowPackage(package).open(), words);
    } catch (const std::exception&) {
        return false;
    }
}

// "Gala.quorvane" with a logo on the share, the built application started on it with the agent
// allowed, and the song "Harbour Psalm" added while the share answered, its slides drawn there.
struct GalaWithASong : GalaOnTheShare {
    // A test that stops early leaves no application waiting on the share.
    ~GalaWithASong() {
        if (mount) {
            mount->release();
        }
        if (application) {
            application->kill();
        }
    }

    // Skips the test where this machine has no FUSE; fails it where the song never landed.
    void start() {
        using namespace RailTesting;
        const UUID logo = UUID::random();
        auto show = showOf(
            {namedCue("Welcome"), namedCue("Logo", CueKind::image(ImageCue(logo, LayerKind::media, 0)))});
        show.library = std::vector<MediaItem>{MediaItem(logo, MediaKind::image, "Logo", "Images/logo.png",
                                                        std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt)};
        showID = show.id;
        const auto package = QRVNLiveModel::ShowPackage::create(onTheShare, show);
        std::filesystem::create_directories(package.mediaFolder() / "Images");
        QImage picture(QSize(64, 36), QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(QString::fromStdString((package.mediaFolder() / "Images/logo.png").string()),
                                 "PNG"));
        mountTheShare("", everyCall);
        if (testing::Test::IsSkipped()) {
            return;
        }
        startTheApplication();
        if (testing::Test::HasFatalFailure()) {
            return;
        }
        const auto song = callAside(agentSocket(), "add_song",
                                    JSONValue::object({{"lyrics", LongSongs::lyrics("Harbour Psalm", 2)}}));
        ASSERT_TRUE(song.ok) << answerText(song);
        ASSERT_TRUE(waitFor(
            *application, out, [&] { return songOnDiskWithPages(onTheShare, "Verse 1 begins"); }, patience))
            << "the song never reached the share";
    }

    // Once the share answers again, every save lands before the application ends.
    void quit() {
        mount->release();
        const auto quit = callAside(agentSocket(), "quit_app", JSONValue::object({{"force", false}}));
        EXPECT_TRUE(quit.ok) << answerText(quit);
        EXPECT_EQ(application->wait(ChildProcess::Clock::now() + patience, &out), 0);
    }

    QRVNSupport::UUID showID;
};

} // namespace ApplicationFixture
