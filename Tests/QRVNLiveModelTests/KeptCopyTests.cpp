// A show's changes kept on this computer with the files they need: the media imported since the
// last save that landed and an import still pending, named in the copy and copied from where they
// were imported from, a source that fails or stopped answering named rather than waited on.

#include "QRVNLiveModel/Package/KeptCopy.hpp"

#include "QRVNSupport/Limits.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/ForkedChild.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "ShowFixtures.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

using namespace QRVNLiveModel;
using namespace ShowFixtures;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::readText;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

} // namespace

TEST(KeptCopyFiles, TheMediaAndThePendingImportAreNamedInTheCopyAndReadBack) {
    const auto show = titledShow("Kept with a picture");
    ImportRequest pending;
    pending.files = {"Import/0/Poster.png"};
    pending.addCues = true;
    pending.at = CueInsertionPoint{QRVNSupport::UUID::random(), std::nullopt};
    pending.after = QRVNSupport::UUID::random();
    KeptCopies::keep(show, "/shares/Gala.quorvane", 1234, false, {"Images/Logo.png"}, pending);

    const auto kept = KeptCopies::find(show.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->media, std::vector<std::string>{"Images/Logo.png"});
    EXPECT_EQ(kept->import, std::optional(pending));
    EXPECT_EQ(KeptCopies::read(show.id).title, "Kept with a picture");
    KeptCopies::discard(show.id);
}

// Each file is copied whole; a source that can't be read is named with the system's reason, and
// one on a share that stopped answering is named once it made no step for the file limit, not
// waited on for ever.
TEST(KeptCopyFiles, EachFileIsCopiedAndASourceThatFailsOrHangsIsNamed) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto show = titledShow("Kept with files");
    KeptCopies::keep(show, folder / "Gala.quorvane", 1, false);
    writeText(folder / "Poster.png", "picture bytes");
    fs::create_directories(folder / "share");
    writeText(folder / "share" / "Intro.mp4", "movie bytes");
    BlockingMount mount(folder / "share", folder / "mounted", "", BlockingMount::lookups | BlockingMount::opens |
                                                                     BlockingMount::reads);
    const bool shares = mount.unavailable().empty();
    if (shares) {
        mount.hold();
    }

    std::vector<KeptFile> files{{folder / "Poster.png", "Media/Images/Poster.png"},
                                {folder / "Gone.png", "Import/0/Gone.png"}};
    if (shares) {
        files.push_back({folder / "mounted" / "Intro.mp4", "Import/0/Intro.mp4"});
    }
    const auto asked = std::chrono::steady_clock::now();
    const auto notKept = KeptCopies::keepFiles(show.id, files);
    const auto took = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ(readText(KeptCopies::place(show.id) / "Media/Images/Poster.png"), "picture bytes");
    ASSERT_EQ(notKept.size(), shares ? 2u : 1u) << testing::PrintToString(notKept);
    EXPECT_THAT(notKept[0], testing::StartsWith("Gone.png: No such file or directory"));
    if (shares) {
        EXPECT_THAT(notKept[1], testing::StartsWith("Intro.mp4: its disk didn't answer"));
        // Named after the file limit of silence, with room for a loaded machine.
        EXPECT_LT(took, QRVNSupport::Limits::file + std::chrono::seconds(20));
        mount.release();
    }
    // Copied already: kept as it is.
    EXPECT_TRUE(KeptCopies::keepFiles(show.id, {files[0]}).empty());
    KeptCopies::discard(show.id);
}

namespace {

using namespace std::chrono_literals;

Keeping keepingOf(const Show& show, const fs::path& from, std::int64_t keptAt,
                  std::vector<std::string> media = {}) {
    return Keeping{.show = show, .from = from, .keptAt = keptAt, .media = std::move(media)};
}

// Whether `body` answers 0 within `limit`, run in a forked copy of this process: a look that
// blocks for ever fails the test instead of holding it.
int answerWithin(const std::function<int()>& body, std::chrono::seconds limit) {
    QRVNTestSupport::ForkedChild child(body);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child.pid(), &status, WNOHANG) == child.pid()) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1; // still waiting: killed as the child goes
}

std::vector<std::string> titlesListed() {
    std::vector<std::string> titles;
    for (const auto& copy : KeptCopies::list()) {
        titles.push_back(copy.title);
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

} // namespace

// A FIFO named live.lock in a slot: the lock's look opened it without O_NONBLOCK and waited for a
// writer for ever, so the start screen listed no kept copy, every open of one waited, and the
// application's own keep, queued behind the look, never landed.
TEST(KeptCopySlots, AFIFONamedLiveLockHoldsNeitherTheListNorAKeep) {
    fs::remove_all(KeptCopies::folder());
    const auto withFIFO = titledShow("With a FIFO");
    const auto beside = titledShow("Beside it");
    const auto slot = KeptCopies::newSlot(withFIFO.id);
    KeptCopies::keep(slot, keepingOf(withFIFO, "/shares/A.quorvane", 1));
    KeptCopies::keep(KeptCopies::newSlot(beside.id), keepingOf(beside, "/shares/B.quorvane", 2));
    ASSERT_EQ(::mkfifo((KeptCopies::placeOf(slot) / "live.lock").c_str(), 0600), 0);

    EXPECT_EQ(answerWithin(
                  [&] {
                      if (titlesListed() != std::vector<std::string>{"Beside it", "With a FIFO"}) {
                          return 1;
                      }
                      if (KeptCopies::heldElsewhere(slot) || !KeptCopies::findSlot(slot)) {
                          return 2;
                      }
                      // This application's own keep into the slot (a copy opened into its show
                      // takes its slot over) locks it and lands.
                      KeptCopies::SlotLock lock(slot);
                      if (!lock.held()) {
                          return 3;
                      }
                      auto edited = withFIFO;
                      edited.title = "With a FIFO, edited";
                      KeptCopies::keep(slot, keepingOf(edited, "/shares/A.quorvane", 3));
                      return KeptCopies::readSlot(slot).title == "With a FIFO, edited" ? 0 : 4;
                  },
                  30s),
              0)
        << "a look at a slot waited on its FIFO (-1), or answered wrong";
}

// A link in a slot was followed out of it: its Media (or its document) led to files elsewhere,
// which a put-back then copied into the show, and a keep wrote through it.
TEST(KeptCopySlots, ALinkInASlotIsLeftOutAndNeverWrittenThrough) {
    fs::remove_all(KeptCopies::folder());
    QRVNTestSupport::TemporaryFolder outside;
    fs::create_directories(outside / "Images");
    writeText(outside / "Images" / "Logo.png", "someone else's picture");

    // Its Media a link: the file there isn't the slot's.
    const auto linkedMedia = titledShow("Linked media");
    const auto mediaSlot = KeptCopies::newSlot(linkedMedia.id);
    KeptCopies::keep(mediaSlot, keepingOf(linkedMedia, "/shares/A.quorvane", 1, {"Images/Logo.png"}));
    fs::create_directory_symlink(outside.path(), KeptCopies::placeOf(mediaSlot) / "Media");
    EXPECT_FALSE(KeptCopies::holdsFile(mediaSlot, "Media/Images/Logo.png"));
    // A regular file in a slot of its own is taken.
    const auto ownMedia = titledShow("Own media");
    const auto ownSlot = KeptCopies::newSlot(ownMedia.id);
    KeptCopies::keep(ownSlot, keepingOf(ownMedia, "/shares/B.quorvane", 2, {"Images/Logo.png"}));
    fs::create_directories(KeptCopies::placeOf(ownSlot) / "Media" / "Images");
    writeText(KeptCopies::placeOf(ownSlot) / "Media" / "Images" / "Logo.png", "kept picture");
    EXPECT_TRUE(KeptCopies::holdsFile(ownSlot, "Media/Images/Logo.png"));
    // The file itself a link.
    fs::remove(KeptCopies::placeOf(ownSlot) / "Media" / "Images" / "Logo.png");
    fs::create_symlink(outside / "Images" / "Logo.png", KeptCopies::placeOf(ownSlot) / "Media" / "Images" / "Logo.png");
    EXPECT_FALSE(KeptCopies::holdsFile(ownSlot, "Media/Images/Logo.png"));

    // Its document, or what names it, a link: the slot isn't read through it.
    const auto linkedDocument = titledShow("Linked document");
    const auto documentSlot = KeptCopies::newSlot(linkedDocument.id);
    KeptCopies::keep(documentSlot, keepingOf(linkedDocument, "/shares/C.quorvane", 3));
    for (const auto& entry : fs::directory_iterator(KeptCopies::placeOf(documentSlot))) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("show.")) {
            fs::copy_file(entry.path(), outside / name);
            fs::remove(entry.path());
            fs::create_symlink(outside / name, entry.path());
        }
    }
    const auto linkedAbout = titledShow("Linked about");
    const auto aboutSlot = KeptCopies::newSlot(linkedAbout.id);
    KeptCopies::keep(aboutSlot, keepingOf(linkedAbout, "/shares/D.quorvane", 4));
    fs::copy_file(KeptCopies::placeOf(aboutSlot) / "kept.json", outside / "kept.json");
    fs::remove(KeptCopies::placeOf(aboutSlot) / "kept.json");
    fs::create_symlink(outside / "kept.json", KeptCopies::placeOf(aboutSlot) / "kept.json");
    EXPECT_FALSE(KeptCopies::findSlot(documentSlot));
    EXPECT_FALSE(KeptCopies::findSlot(aboutSlot));
    EXPECT_THROW(KeptCopies::readSlot(documentSlot), ShowPackageError);
    // The others are still listed.
    EXPECT_EQ(titlesListed(), (std::vector<std::string>{"Linked media", "Own media"}));

    // A file kept into the slot whose Media is a link is named, never written through it.
    QRVNTestSupport::TemporaryFolder sources;
    writeText(sources / "New.png", "new");
    const auto notKept = KeptCopies::keepFiles(mediaSlot, {{sources / "New.png", "Media/Images/New.png"}});
    ASSERT_EQ(notKept.size(), 1u);
    EXPECT_THAT(notKept[0], testing::HasSubstr("Not a directory"));
    EXPECT_FALSE(fs::exists(outside / "Images" / "New.png")) << "a keep wrote through a link out of its slot";
    EXPECT_EQ(readText(outside / "Images" / "Logo.png"), "someone else's picture");
}

// A kill during a large put-back (or while its slot was removed) left a slot holding only
// Media/… (no kept.json): never offered, never removed.
TEST(KeptCopySlots, ASlotHoldingOnlyFilesIsSweptAtTheNextStart) {
    fs::remove_all(KeptCopies::folder());
    const auto show = titledShow("Kept");
    const auto writeFile = [](const std::string& slot) {
        fs::create_directories(KeptCopies::placeOf(slot) / "Media" / "Video");
        writeText(KeptCopies::placeOf(slot) / "Media" / "Video" / "Sermon.mov", "a large movie");
    };
    const auto leftover = KeptCopies::newSlot(show.id);
    writeFile(leftover);
    // One being written by a running application holds its lock from before its first file.
    const auto writing = KeptCopies::newSlot(show.id);
    KeptCopies::SlotLock held(writing);
    ASSERT_TRUE(held.held());
    writeFile(writing);
    // One that holds its lock alone may be one another application is making.
    const auto made = KeptCopies::newSlot(show.id);
    { KeptCopies::SlotLock lock(made); }
    // One whose document landed and what names it didn't holds the show's changes.
    const auto documentOnly = KeptCopies::newSlot(show.id);
    KeptCopies::keep(documentOnly, keepingOf(show, "/shares/A.quorvane", 1));
    fs::remove(KeptCopies::placeOf(documentOnly) / "kept.json");
    writeFile(documentOnly);
    const auto whole = KeptCopies::newSlot(show.id);
    KeptCopies::keep(whole, keepingOf(show, "/shares/A.quorvane", 2, {"Video/Sermon.mov"}));
    writeFile(whole);

    KeptCopies::sweep();
    EXPECT_FALSE(fs::exists(KeptCopies::placeOf(leftover))) << "a slot holding only files stayed";
    EXPECT_TRUE(fs::exists(KeptCopies::placeOf(writing) / "Media" / "Video" / "Sermon.mov"));
    EXPECT_TRUE(fs::exists(KeptCopies::placeOf(made)));
    EXPECT_TRUE(fs::exists(KeptCopies::placeOf(documentOnly) / "Media" / "Video" / "Sermon.mov"));
    EXPECT_TRUE(KeptCopies::findSlot(whole));
    EXPECT_TRUE(fs::exists(KeptCopies::placeOf(whole) / "Media" / "Video" / "Sermon.mov"));
}

// A kept copy opened as a show of its own: each in a place of its own, with where its media are
// read from stored beside its show.json.
TEST(KeptCopySlots, EachCopyOpenedAsAShowOfItsOwnHasAPlaceOfItsOwnWithItsMediaOrigin) {
    const auto show = titledShow("Mine");
    const auto first = KeptCopies::placeAsOwnShow(show, "/shares/Gala.quorvane");
    const auto second = KeptCopies::placeAsOwnShow(show, "/shares/Gala.quorvane");
    EXPECT_NE(first.url, second.url);
    EXPECT_EQ(first.url.parent_path(), ShowPackage::unsavedShowsFolder());
    EXPECT_EQ(ShowPackage(first.url).read().title, "Mine");
    EXPECT_EQ(KeptCopies::mediaOriginOf(first.url), fs::path("/shares/Gala.quorvane"));
    EXPECT_EQ(KeptCopies::mediaOriginOf(second.url), fs::path("/shares/Gala.quorvane"));
    // Only a show in Unsaved is asked.
    QRVNTestSupport::TemporaryFolder elsewhere;
    fs::copy(first.url, elsewhere / "Mine.quorvane", fs::copy_options::recursive);
    EXPECT_EQ(KeptCopies::mediaOriginOf(elsewhere / "Mine.quorvane"), std::nullopt);
    fs::remove_all(first.url);
    fs::remove_all(second.url);
}
