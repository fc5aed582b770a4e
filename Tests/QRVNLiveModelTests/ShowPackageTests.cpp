#include "QRVNLiveModel/ShowPackage.hpp"

#include "QRVNLiveModel/JSONPreferencesStore.hpp"
#include "QRVNLiveModel/ShowSession.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <sys/types.h>

using namespace QRVNLiveModel;
using namespace ShowFixtures;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sentence open() fails with, or "" when it succeeds.
std::string openFailure(const ShowPackage& package) {
    try {
        package.open();
        return "";
    } catch (const ShowPackageError& error) {
        return error.what();
    }
}

Show sampleShow() {
    return show({cue(id(1), "A")});
}

} // namespace

TEST(ShowPackage, SavesAndOpens) {
    QRVNTestSupport::TemporaryFolder temp;
    const Show show = sampleShow();
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", show);
    EXPECT_TRUE(fs::is_directory(temp / "Gala.quorvane/Media"));
    EXPECT_EQ(readText(temp / "Gala.quorvane/show.json"), ShowJSON::encode(show));
    EXPECT_EQ(package.open(), show);
}

TEST(ShowPackage, OpenFailuresWithTheirSentences) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path folder = temp / "Show.quorvane";
    fs::create_directories(folder / "Media");
    const ShowPackage package(folder);
    EXPECT_EQ(openFailure(package), "That isn't a Quorvane show.") << "a Media folder alone is no show";

    JSON document = ShowJSON::toJSON(sampleShow());
    document["formatVersion"] = 2;
    writeText(folder / "show.json", ShowJSON::dump(document));
    EXPECT_EQ(openFailure(package), "This show was saved by a newer Quorvane (format 2). Update Quorvane to open it.");
    try {
        package.open();
    } catch (const ShowPackageError& error) {
        EXPECT_EQ(error, ShowPackageError::newerFormat(2));
    }

    document.erase("formatVersion");
    writeText(folder / "show.json", ShowJSON::dump(document));
    EXPECT_EQ(openFailure(package).rfind("The show couldn't be read: ", 0), 0u)
        << "without a version the check passes and the full reading fails";

    writeText(folder / "show.json", "{ not json");
    EXPECT_EQ(openFailure(package).rfind("The show couldn't be read: ", 0), 0u);

    document["formatVersion"] = 1;
    document["sections"][0]["cues"][0].erase("notes");
    writeText(folder / "show.json", ShowJSON::dump(document));
    const std::string sentence = openFailure(package);
    EXPECT_EQ(sentence.rfind("The show couldn't be read: ", 0), 0u);
    EXPECT_NE(sentence.find("notes"), std::string::npos) << sentence;

    fs::remove(folder / "show.json");
    fs::create_directory(folder / "show.json");
    EXPECT_EQ(openFailure(package), "The show couldn't be read: Is a directory.");

    EXPECT_EQ(ShowPackageError::unsupportedFile("notes.txt").what(),
              std::string("notes.txt isn't a file Quorvane can play."));
}

TEST(ShowPackage, FailedSaveKeepsTheOldDocument) {
    QRVNTestSupport::TemporaryFolder temp;
    const Show show = sampleShow();
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", show);
    const std::string before = readText(temp / "Gala.quorvane/show.json");

    Show broken = show;
    broken.slideDissolve = std::numeric_limits<double>::infinity();
    EXPECT_THROW(package.save(broken), ShowJSONError);
    EXPECT_EQ(readText(temp / "Gala.quorvane/show.json"), before);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp / "Gala.quorvane"))
        ++entries;
    EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

TEST(ShowPackage, SavingIntoAVanishedFolderIsRefused) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    fs::remove_all(temp / "Gala.quorvane");
    try {
        package.save(sampleShow());
        FAIL() << "saved into a folder that no longer exists";
    } catch (const ShowPackageError& error) {
        EXPECT_EQ(error.kind(), ShowPackageError::Case::packageFolderMissing);
    }
    EXPECT_FALSE(fs::exists(temp / "Gala.quorvane")) << "no empty package appears at the old path";
}

TEST(ShowPackage, SaveACopy) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    writeText(temp / "Gala.quorvane/Media/Video/clip.mov", "movie");
    Show renamed = sampleShow();
    renamed.title = "Renamed";

    const ShowPackage copy = package.saveCopy(temp / "Copy.quorvane", renamed);
    EXPECT_EQ(copy.url, temp / "Copy.quorvane");
    EXPECT_EQ(copy.open(), renamed);
    EXPECT_EQ(readText(temp / "Copy.quorvane/Media/Video/clip.mov"), "movie");
    EXPECT_EQ(package.open(), sampleShow()) << "the source is left unchanged";

    // Onto an existing destination: replaced as a whole.
    writeText(temp / "Copy.quorvane/Media/stale.png", "old");
    package.saveCopy(temp / "Copy.quorvane", renamed);
    EXPECT_FALSE(fs::exists(temp / "Copy.quorvane/Media/stale.png"));

    // Onto itself, also through another spelling of its path: a plain save.
    const ShowPackage same = package.saveCopy(temp / "." / "Gala.quorvane", renamed);
    EXPECT_EQ(same, package);
    EXPECT_EQ(package.open(), renamed);
    EXPECT_TRUE(fs::exists(temp / "Gala.quorvane/Media/Video/clip.mov"));

    // Into itself, or over a folder that holds it: refused, nothing touched.
    for (const fs::path& destination : {temp / "Gala.quorvane/Media/Inner.quorvane", temp.path()}) {
        try {
            package.saveCopy(destination, renamed);
            FAIL() << destination;
        } catch (const ShowPackageError& error) {
            EXPECT_EQ(error, ShowPackageError::copyOverlapsPackage());
        }
    }
    EXPECT_FALSE(fs::exists(temp / "Gala.quorvane/Media/Inner.quorvane"));
    EXPECT_EQ(package.open(), renamed);
}

TEST(ShowPackage, CopyFailingHalfWayLeavesTheOldDestination) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    const ShowPackage old = ShowPackage::create(temp / "Old.quorvane", show({cue(id(2), "Old")}));
    const std::string before = readText(temp / "Old.quorvane/show.json");

    // A named pipe cannot be copied: the copy fails part of the way through.
    ASSERT_EQ(::mkfifo((temp / "Gala.quorvane/Media/pipe").c_str(), 0600), 0);
    EXPECT_ANY_THROW(package.saveCopy(temp / "Old.quorvane", sampleShow()));
    EXPECT_EQ(readText(temp / "Old.quorvane/show.json"), before);
    fs::remove(temp / "Gala.quorvane/Media/pipe");

    // A show that cannot be written fails after the copy: still nothing changes.
    Show broken = sampleShow();
    broken.slideDissolve = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(package.saveCopy(temp / "Old.quorvane", broken), ShowJSONError);
    EXPECT_EQ(readText(temp / "Old.quorvane/show.json"), before);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Gala.quorvane", "Old.quorvane"})) << "no half copy is left";
}

TEST(ShowPackage, ScratchPackagesAndTheirTest) {
    const Show show = sampleShow();
    const ShowPackage first = ShowPackage::scratch(show);
    EXPECT_EQ(first.url, QRVNSupport::StandardFolders::dataHome() / "Quorvane/Unsaved"
                             / (show.id.string() + ".quorvane"));
    EXPECT_TRUE(first.isScratch());
    Show changed = show;
    changed.title = "Changed";
    const ShowPackage second = ShowPackage::scratch(changed);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.open().title, "Changed");

    QRVNTestSupport::TemporaryFolder temp;
    // A path that merely contains the folder's name is not an unsaved show.
    const ShowPackage lookalike = ShowPackage::create(temp / "Quorvane/Unsaved/Gala.quorvane", show);
    EXPECT_FALSE(lookalike.isScratch());
    const ShowPackage nested = ShowPackage::create(ShowPackage::unsavedShowsFolder() / "Sub/Gala.quorvane", show);
    EXPECT_FALSE(nested.isScratch());
    // Reached through a link, it still is one.
    fs::create_directory_symlink(ShowPackage::unsavedShowsFolder(), temp / "link");
    EXPECT_TRUE(ShowPackage(temp / "link" / (show.id.string() + ".quorvane")).isScratch());
}

TEST(ShowPackage, ImportNamesNeverClash) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    writeText(temp / "in/a.png", "png");
    writeText(temp / "in/notes", "text");
    EXPECT_EQ(package.importFile(temp / "in/a.png", "Images"), "Images/a.png");
    EXPECT_EQ(package.importFile(temp / "in/a.png", "Images"), "Images/a 2.png");
    EXPECT_EQ(package.importFile(temp / "in/a.png", "Images"), "Images/a 3.png");
    EXPECT_EQ(package.importFile(temp / "in/a.png"), "a.png");
    EXPECT_EQ(package.importFile(temp / "in/notes"), "notes");
    EXPECT_EQ(package.importFile(temp / "in/notes"), "notes 2");
    EXPECT_EQ(readText(temp / "Gala.quorvane/Media/Images/a 3.png"), "png");
    EXPECT_ANY_THROW(package.importFile(temp / "in/a.png", "../Elsewhere"));
    EXPECT_FALSE(fs::exists(temp / "Gala.quorvane/Elsewhere"));

    package.writeMedia("picture", "Slides/one.png");
    EXPECT_EQ(readText(temp / "Gala.quorvane/Media/Slides/one.png"), "picture");
    EXPECT_ANY_THROW(package.writeMedia("x", "../show.json"));
}

TEST(ShowPackage, TidyFilesLooseMediaAndTwiceChangesNothing) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path media = temp / "Gala.quorvane/Media";
    MediaItem deck = item(id(61), MediaKind::deck, "talk.pdf");
    deck.deck = DeckInfo({"page-001.png", "page-002.png"}, {}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt);
    MediaItem adopted = item(id(62), MediaKind::audio, "song.wav");
    const Show show = ShowFixtures::show({section(id(100), {cue(id(1), "A")})},
                                         {item(id(60), MediaKind::video, "clip.mov"), deck, adopted,
                                          item(id(63), MediaKind::image, "Images/already.png")});
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", show);
    writeText(media / "clip.mov", "movie");
    writeText(media / "talk.pdf", "pdf");
    writeText(media / "page-001.png", "1");
    writeText(media / "page-002.png", "2");
    writeText(media / "Audio/song.wav", "copied by an earlier tidy");
    writeText(media / "Images/already.png", "png");

    const ShowPackage::Tidied tidied = package.tidy(show);
    const std::string deckFolder = "Decks/Deck " + id(61).string().substr(0, 8);
    EXPECT_EQ(tidied.show.library[0].fileName, "Video/clip.mov");
    EXPECT_EQ(tidied.show.library[1].deck->pages,
              (std::vector<std::string>{deckFolder + "/page-001.png", deckFolder + "/page-002.png"}));
    EXPECT_EQ(tidied.show.library[1].fileName, "Decks/talk.pdf");
    EXPECT_EQ(tidied.show.library[2].fileName, "Audio/song.wav") << "an earlier copy is adopted";
    EXPECT_EQ(tidied.show.library[3].fileName, "Images/already.png");
    EXPECT_EQ(tidied.oldFiles,
              (std::vector<std::string>{"clip.mov", "page-001.png", "page-002.png", "talk.pdf"}));
    EXPECT_EQ(readText(media / "Video/clip.mov"), "movie");
    EXPECT_TRUE(fs::exists(media / "clip.mov")) << "tidy copies; removing is a later step";

    const ShowPackage::Tidied again = package.tidy(tidied.show);
    EXPECT_EQ(again.show, tidied.show);
    EXPECT_TRUE(again.oldFiles.empty());

    package.save(tidied.show);
    package.removeOldFiles(tidied.oldFiles);
    EXPECT_FALSE(fs::exists(media / "clip.mov"));
    EXPECT_FALSE(fs::exists(media / "page-001.png"));
    EXPECT_TRUE(package.missingMedia(tidied.show).empty());
}

TEST(ShowPackage, RemovingOldFilesEmptiesOnlyTheImmediateFolder) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    const fs::path media = package.mediaFolder();
    writeText(media / "Talk/page-001.png", "1");
    writeText(media / "loose.png", "1");
    package.removeOldFiles({"Talk/page-001.png", "loose.png", "never-there.png"});
    EXPECT_FALSE(fs::exists(media / "Talk"));
    EXPECT_TRUE(fs::is_directory(media)) << "Media itself stays";
}

TEST(ShowPackage, HostilePathsStayUntouched) {
    QRVNTestSupport::TemporaryFolder temp;
    const fs::path outside = temp / "outside";
    writeText(outside / "secret.txt", "secret");
    writeText(temp / "secret.txt", "secret");
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    const fs::path media = package.mediaFolder();
    fs::create_directory_symlink(outside, media / "escape");
    fs::create_symlink(outside / "secret.txt", media / "secret-link.txt");
    fs::create_symlink(temp / "nowhere", media / "dangling");
    writeText(media / "inside.png", "inside");
    fs::create_symlink(media / "inside.png", media / "inside-link.png");

    const char* hostile[] = {"../../secret.txt", "../show.json", "/etc/passwd", "", ".", "..", "a//b",
                             "./inside.png", "Video/../../show.json", "escape/secret.txt", "secret-link.txt",
                             "dangling", "dangling/x", "inside.png/"};
    for (const char* path : hostile)
        EXPECT_FALSE(package.resolvedMediaPath(path)) << path;
    EXPECT_FALSE(package.resolvedMediaPath(std::string_view("inside\0.png", 11)));
    EXPECT_EQ(package.resolvedMediaPath("inside.png"), media / "inside.png");
    EXPECT_EQ(package.resolvedMediaPath("inside-link.png"), media / "inside-link.png")
        << "a link that stays inside Media is fine";
    EXPECT_EQ(package.resolvedMediaPath("Video/not-yet.mov"), media / "Video/not-yet.mov");

    // Every package operation passes them over.
    std::vector<MediaItem> library;
    int n = 100;
    for (const char* path : {"../../secret.txt", "escape/secret.txt", "secret-link.txt", "..", "dangling"})
        library.push_back(item(id(++n), MediaKind::image, path));
    MediaItem deck = item(id(++n), MediaKind::deck, "talk.pdf");
    deck.deck = DeckInfo({"../../outside/secret.txt", "escape/secret.txt"}, {}, {}, "PDF", std::nullopt,
                         std::nullopt, std::nullopt);
    library.push_back(deck);
    const Show show = ShowFixtures::show({section(id(100), {})}, library);

    EXPECT_EQ(package.missingMedia(show).size(), library.size()) << "an unsafe path counts as missing";
    EXPECT_EQ(package.usedFiles(show), (ShowPackage::UsedFiles{8, 0}));
    const ShowPackage::Tidied tidied = package.tidy(show);
    EXPECT_TRUE(tidied.oldFiles.empty());
    EXPECT_EQ(tidied.show, show);
    EXPECT_FALSE(fs::exists(media / "Images/secret.txt"));
    EXPECT_FALSE(fs::exists(media / "Images/secret-link.txt"));
    package.removeOldFiles({"../../secret.txt", "escape/secret.txt", "secret-link.txt", "../show.json", "escape",
                            "dangling/x"});
    EXPECT_EQ(readText(outside / "secret.txt"), "secret");
    EXPECT_EQ(readText(temp / "secret.txt"), "secret");
    EXPECT_TRUE(fs::exists(temp / "Gala.quorvane/show.json"));
    EXPECT_TRUE(fs::is_symlink(media / "escape"));

    // Copying the package copies a link as a link and never what it points at.
    const ShowPackage copy = package.saveCopy(temp / "Copy.quorvane", show);
    EXPECT_TRUE(fs::is_symlink(copy.mediaFolder() / "secret-link.txt"));
}

TEST(ShowPackage, UsedFilesAndMissingMedia) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala.quorvane", sampleShow());
    writeText(package.mediaFolder() / "Decks/Made/page-1.png", "12345");
    writeText(package.mediaFolder() / "Video/clip.mov", "123");
    MediaItem made = item(id(60), MediaKind::deck, "made");
    made.deck = DeckInfo({"Decks/Made/page-1.png"}, {}, {}, "Quorvane", std::vector<MadeSlide>{}, std::nullopt,
                         std::nullopt);
    MediaItem ndi = item(id(61), MediaKind::video, "ndi");
    ndi.ndiSource = NDISourceReference("Camera 1", std::nullopt);
    MediaItem gone = item(id(62), MediaKind::audio, "Audio/gone.wav");
    MediaItem emptyDeck = item(id(63), MediaKind::deck, "Decks/missing.pdf");
    emptyDeck.deck = DeckInfo();
    const Show show = ShowFixtures::show({section(id(100), {})},
                                         {made, ndi, gone, emptyDeck, item(id(64), MediaKind::video, "Video/clip.mov")});

    EXPECT_EQ(package.usedFiles(show), (ShowPackage::UsedFiles{4, 8}))
        << "the made deck's page, the missing sound, the empty deck's file and the clip";
    std::vector<QRVNSupport::UUID> missing;
    for (const MediaItem& m : package.missingMedia(show))
        missing.push_back(m.id);
    EXPECT_EQ(missing, std::vector<QRVNSupport::UUID>{id(62)}) << "an NDI source has no file to miss";
}

TEST(ShowPackage, MediaKindsByExtension) {
    const std::pair<const char*, std::optional<MediaKind>> cases[] = {
        {"Talk.PPTX", MediaKind::deck}, {"a.key", MediaKind::deck},   {"clip.mov", MediaKind::video},
        {"clip.MP4", MediaKind::video}, {"logo.png", MediaKind::image}, {"song.wav", MediaKind::audio},
        {"song.flac", MediaKind::audio}, {"notes.txt", std::nullopt},  {"noextension", std::nullopt},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(ShowPackage::mediaKind(name), kind) << name;
    EXPECT_EQ(ShowPackage::folder(MediaKind::image), "Images");
    EXPECT_EQ(ShowPackage::showsFolder().filename(), "Quorvane Shows");
}

TEST(ShowSession, RecordsTheOpenShowOnce) {
    QRVNTestSupport::TemporaryFolder temp;
    const ShowPackage package = ShowPackage::create(temp / "Gala \"2\".quorvane", sampleShow());
    QRVNSupport::InMemoryPreferencesStore defaults;
    ShowSession session(defaults);
    session.opened(package.url);
    EXPECT_EQ(defaults.value(ShowSession::key), JSON(package.url.string()).dump());
    EXPECT_EQ(session.takeShowToRecover(), package.url);
    EXPECT_FALSE(session.takeShowToRecover()) << "a recorded show is offered once";

    session.opened(package.url);
    session.closed();
    EXPECT_FALSE(session.takeShowToRecover());

    session.opened(package.url);
    fs::remove_all(package.url);
    EXPECT_FALSE(session.takeShowToRecover());
    EXPECT_FALSE(defaults.value(ShowSession::key)) << "the record of a deleted show is cleared";
}

TEST(JSONPreferencesStore, KeepsValuesInAPrivateFile) {
    const fs::path file = JSONPreferencesStore::defaultFile(JSONPreferencesStore::Mode::normal);
    EXPECT_EQ(file, QRVNSupport::StandardFolders::configHome() / "Quorvane/preferences.json");
    EXPECT_NE(JSONPreferencesStore::defaultFile(JSONPreferencesStore::Mode::capture), file);
    fs::remove_all(file.parent_path());
    {
        JSONPreferencesStore store(file);
        ShowSession(store).opened("/shows/Gala.quorvane");
        store.setValue("live.volume", "0.5");
        store.removeValue("live.volume");
        EXPECT_THROW(store.setValue("live.bad", "{nope"), std::invalid_argument);
    }
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    JSONPreferencesStore reopened(file);
    EXPECT_EQ(reopened.value(ShowSession::key), "\"/shows/Gala.quorvane\"");
    EXPECT_FALSE(reopened.value("live.volume"));

    writeText(file, "not json");
    JSONPreferencesStore damaged(file);
    EXPECT_FALSE(damaged.value(ShowSession::key));
    damaged.setValue("live.a", "1");
    EXPECT_EQ(readText(fs::path(file.string() + ".unreadable")), "not json") << "an unreadable file is kept";
    EXPECT_EQ(JSON::parse(readText(file)), JSON({{"live.a", 1}}));
}
