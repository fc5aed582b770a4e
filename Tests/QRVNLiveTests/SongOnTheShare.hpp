#pragma once

// A show with a song on a share of the tests' own file system, for the end-to-end tests of a song's
// words or an import while the share errs or stopped answering: the work the agent asks there (a
// new song, a picture's import), what they read of a song or a picture on disk, and a show on the
// share that leaves nothing waiting on it at a test's end.

#include "ApplicationFixture.hpp"
#include "LongSongs.hpp"

#include <QImage>

#include <algorithm>
#include <future>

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

// "Lantern Hymn", the song the agent adds after "Welcome" while the share fails.
inline constexpr const char* lanternHymn = "Title: Lantern Hymn\n[Verse 1]\nLantern light\nOn the water\n";

// Whether `show` holds "Lantern Hymn" with its words and a cue that plays it.
inline bool holdsLanternHymnAndItsCue(const QRVNLiveModel::Show& show) {
    const auto song =
        std::ranges::find_if(show.library, [](const auto& item) { return item.name == "Lantern Hymn"; });
    if (song == show.library.end() || !songHolds(show, "Lantern light")) {
        return false;
    }
    const auto cues = show.allCues();
    return std::ranges::any_of(
        cues, [&](const auto* cue) { return cue->kind.mediaID() == std::optional(song->id); });
}

// The agent's import_media of the picture at `picture` with its cue, through a connection of its own.
inline AgentResponse importPicture(const std::filesystem::path& picture) {
    return callAside(
        agentSocket(), "import_media",
        JSONValue::object({{"paths", JSONValue::array({picture.string()})}, {"add_cues", true}}));
}

// The same on a thread of its own, as its answer may wait on a share that holds the import.
inline std::future<AgentResponse> importPictureAside(const std::filesystem::path& picture) {
    return std::async(std::launch::async, [picture] { return importPicture(picture); });
}

// The Gala on the share, left so that nothing waits on the share however its test ends: the share
// answers again, a call still out on a thread of its own has its answer, and the application ends.
struct TidyGalaOnTheShare : GalaOnTheShare {
    ~TidyGalaOnTheShare() {
        if (mount) {
            mount->release();
        }
        if (aside.valid()) {
            aside.wait();
        }
        if (application) {
            application->kill();
        }
    }

    std::future<AgentResponse> aside;
};

// What the agent asks of the Gala while its share fails.
enum class Work {
    // add_song of "Lantern Hymn" after "Welcome", its slides drawn on the share.
    newSong,
    // import_media of the picture "Poster" from this computer with its cue, its file copied onto
    // the share.
    import,
};

// The Gala on the share for `Work`: no copy kept on this computer before it starts, and the
// picture to import made on this computer.
struct GalaForWork : TidyGalaOnTheShare {
    // Starts the application on the show, `calls` on the share to fail once refused; the caller
    // returns where the test is skipped or has failed.
    void startForWork(unsigned calls = everyCall) {
        std::filesystem::remove_all(QRVNLiveModel::KeptCopies::folder());
        start("", calls);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
            return;
        }
        showID = QRVNLiveModel::ShowPackage(onTheShare).open().id;
        ASSERT_NO_FATAL_FAILURE(makePicture(poster));
    }

    // The share stopped answering, then `work` asked: a song answered (as still drawn), or an import
    // whose worker waits on the share, its call left out.
    void askOnADeadShare(Work work) {
        mount->hold();
        if (work == Work::newSong) {
            const auto asked = callAside(agentSocket(), "add_song",
                                         JSONValue::object({{"lyrics", lanternHymn}, {"after", "Welcome"}}));
            ASSERT_TRUE(asked.ok && asked.result) << answerText(asked);
        } else {
            aside = importPictureAside(poster);
            ASSERT_GE(mount->waitForWaitingReads(1), 1) << "nothing ever waited on the share";
        }
    }

    // Once get_state says the work asked is kept on this computer; fails the test where it never does.
    void waitUntilKept() {
        ASSERT_TRUE(waitFor(
            *application, out, [] { return keptSaid(); }, patience))
            << "get_state never said the work is kept on this computer: " << readText(errors);
    }

    // Started, `work` asked on a dead share, and kept on this computer; the caller returns where
    // the test is skipped or has failed.
    void askOnADeadShareUntilKept(Work work) {
        startForWork();
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(askOnADeadShare(work));
        ASSERT_NO_FATAL_FAILURE(waitUntilKept());
    }

    // Whether the show at `package` holds `work` with its cue (a song's pages whole there).
    static bool holdsTheWork(Work work, const std::filesystem::path& package) {
        if (work == Work::import) {
            return holdsThePoster(package);
        }
        try {
            return holdsLanternHymnAndItsCue(QRVNLiveModel::ShowPackage(package).open()) &&
                   songOnDiskWithPages(package, "Lantern light");
        } catch (const std::exception&) {
            return false;
        }
    }

    QRVNSupport::UUID showID;
    const std::filesystem::path poster = folder / "Poster.png";
};

// "Gala.quorvane" with a logo on the share, the built application started on it with the agent
// allowed, and the song "Harbour Psalm" added while the share answered, its slides drawn there.
struct GalaWithASong : TidyGalaOnTheShare {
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
        GalaOnTheShare::start("", everyCall);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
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
