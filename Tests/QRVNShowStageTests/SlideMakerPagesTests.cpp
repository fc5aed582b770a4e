/*
 * Checks how SlideMaker turns the made slides of a deck into PNG pages inside a show package, and
 * how it later deletes pages that nothing lists. A test passes an item to update(), which returns
 * it with pages, notes and groups rebuilt from its slides, and may then hand the result to
 * prunePages(), which returns how many files it removed. Items must carry the names update() gave
 * them when pruning runs, since a page missing from the list is deleted. The later tests put
 * symbolic links and odd path spellings in the way, to show that both calls stay inside the
 * package's Media folder.
 */
#include "QRVNShowStage/SlideMaker.hpp"

#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace QRVNShowStage;
using QRVNLiveModel::DeckInfo;
using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::ShowPackage;
using QRVNLiveModel::TextBox;
using QRVNSupport::UUID;
namespace fs = std::filesystem;

namespace {

// The IDs of the slide and its text box are fixed, so two calls with the same arguments make equal
// slides and a difference in page name comes from the argument a test varies. The colour 0x102030
// is what the picture test reads back as red 0x10, green 0x20, blue 0x30 when no picture is drawn.
MadeSlide madeSlide(std::string text, std::string notes = "", std::optional<std::vector<std::string>> sections = {},
                    std::optional<std::string> importedPage = {}, std::optional<UUID> imageID = {}) {
    std::vector<TextBox> boxes{TextBox(*UUID::parse("0A000000-0000-4000-8000-000000000001"), std::move(text), 0.1, 0.1,
                                       0.8, 0.3, std::nullopt, 60, false, std::nullopt, TextBox::Align::left, false)};
    return MadeSlide(*UUID::parse("5E000000-0000-4000-8000-000000000001"), MadeSlide::Layout::title, "", "", 0x102030,
                     imageID, std::move(notes), std::move(boxes), false, std::nullopt, std::move(importedPage),
                     std::move(sections), std::nullopt);
}

// No value for made means a deck without made slides, which update() leaves alone; an empty vector
// means a made deck with no slides, whose lists update() clears. The random ID gives each item
// page names of its own, even for the same slide.
MediaItem deckItem(std::optional<std::vector<MadeSlide>> made, std::vector<std::string> pages = {}) {
    return MediaItem(UUID::random(), MediaKind::deck, "Deck", "made", std::nullopt, std::nullopt, std::nullopt,
                     DeckInfo(std::move(pages), {}, {}, "Quorvane", std::move(made), std::nullopt, std::nullopt),
                     std::nullopt, std::nullopt);
}

// The parent folders come first because a stream doesn't create them. The single byte is no
// picture, so tests using these files show that pruning doesn't depend on a page being readable.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

std::size_t fileCount(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    // With the error code in place of exceptions, a folder that doesn't exist counts as 0, and a
    // failure part-way ends the loop with the count so far.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        count += it->is_regular_file() ? 1 : 0;
    return count;
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // Folders are recorded too, so an empty folder that appears or vanishes makes two snapshots
    // differ. Unlike fileCount(), this throws when the folder is missing.
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        files[it->path().lexically_relative(folder).generic_string()] =
            it->is_regular_file() ? QRVNTestSupport::readText(it->path()) : "folder";
    }
    return files;
}

// The sentence update() is refused with, or "" when it is not.
std::string updateRefusal(const MediaItem& item, const ShowPackage& package) {
    // Any exception other than ShowPackageError passes through and fails the test, so "" really
    // means that update() returned.
    try {
        SlideMaker::update(item, package, {});
        return "";
    } catch (const QRVNLiveModel::ShowPackageError& error) {
        return error.what();
    }
}

// Runs in another working folder while it lives.
class WorkingFolder {
public:
    // The old folder is read in the initialiser, before the body changes it. The working folder
    // belongs to the whole process, so it must be put back before another test runs.
    explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(previous_); }
    // A copy would put the old folder back when it is destroyed, while the first object still
    // counts on the new one.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path previous_;
};

class SlidePages : public ::testing::Test {
protected:
    SlidePages() { fs::create_directories(package.mediaFolder()); }
    QRVNTestSupport::TemporaryFolder folder;
    // Declared after folder because its path is built from it; the constructor body then makes
    // Media, so each test starts with an empty one.
    ShowPackage package{folder / "Show.quorvane"};
    fs::path media() const { return package.mediaFolder(); }
};

} // namespace

TEST_F(SlidePages, ItemsWithoutMadeSlidesComeBackUnchanged) {
    const MediaItem video(UUID::random(), MediaKind::video, "Clip", "Video/clip.mov", 3.0, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(SlideMaker::update(video, package, {}), video);
    const MediaItem imported = deckItem(std::nullopt, {"Decks/a/1.png"});
    EXPECT_EQ(SlideMaker::update(imported, package, {}), imported);
    EXPECT_EQ(fileCount(media()), 0u);

    // The old name goes because the lists are built anew from the slides, and here there are none.
    const MediaItem empty = SlideMaker::update(deckItem(std::vector<MadeSlide>{}, {"old.png"}), package, {});
    EXPECT_TRUE(empty.deck->pages.empty());
    EXPECT_TRUE(empty.deck->notes.empty());
    EXPECT_TRUE(empty.deck->groups.empty());
}

TEST_F(SlidePages, IdenticalSlidesShareOneFileAndSectionsBecomeGroups) {
    const MadeSlide verse = madeSlide("Line", "n1", std::vector<std::string>{"Verse", "Chorus"});
    const MadeSlide imported = madeSlide("", "n2", std::nullopt, std::string("Decks/x/page 2.png"));
    // The verse stands at positions 0 and 1, so its two sections give four groups, each with its
    // slide's position; the slide at position 2 has no sections and adds none.
    const MediaItem item = deckItem(std::vector<MadeSlide>{verse, verse, imported});
    const MediaItem updated = SlideMaker::update(item, package, {});
    ASSERT_EQ(updated.deck->pages.size(), 3u);
    EXPECT_EQ(updated.deck->pages[0], updated.deck->pages[1]);
    EXPECT_EQ(updated.deck->pages[0], SlideMaker::pageName(item.id, verse));
    EXPECT_EQ(updated.deck->pages[2], "Decks/x/page 2.png") << "an imported page keeps its name";
    EXPECT_EQ(updated.deck->notes, (std::vector<std::string>{"n1", "n1", "n2"}));
    EXPECT_EQ(updated.deck->groups, (std::vector<QRVNLiveModel::DeckGroup>{{"Verse", 0}, {"Chorus", 0}, {"Verse", 1}, {"Chorus", 1}}));
    // No file exists under the imported name, yet update() lists it as it stands.
    EXPECT_EQ(fileCount(media()), 1u) << "one file, and the imported page is never drawn";
    const QImage page(QString::fromStdString((media() / updated.deck->pages[0]).string()));
    EXPECT_EQ(page.size(), QSize(1920, 1080));

    // The same slide in another deck item gets a file of its own in that item's folder.
    const MediaItem other = SlideMaker::update(deckItem(std::vector<MadeSlide>{verse}), package, {});
    EXPECT_NE(other.deck->pages[0], updated.deck->pages[0]);
    EXPECT_EQ(fileCount(media()), 2u);
}

// A page that ends as a PNG ends is taken as drawn; one cut short (a crash before the system wrote
// it out: pages are written without a flush) or emptied is drawn again.
TEST_F(SlidePages, ExistingPagesAreNotDrawnAgainUnlessCutShort) {
    const MediaItem item = deckItem(std::vector<MadeSlide>{madeSlide("Hello")});
    const MediaItem updated = SlideMaker::update(item, package, {});
    const fs::path file = media() / updated.deck->pages[0];
    const auto contents = [&] { return QRVNTestSupport::readText(file); };
    const std::string drawn = contents();
    // The length must be given, since a string built from the bare pointer would stop at the first
    // zero byte and be empty: 4 zero bytes, 4 letters and 4 more bytes make 12.
    const std::string closing("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    ASSERT_TRUE(drawn.ends_with(closing));
    // These 16 bytes are no picture but end as one does, so finding them unchanged shows that the
    // ending alone decides. The temporary stream closes at the end of the statement, which puts
    // the bytes in place before update() looks.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "kept" << closing;
    SlideMaker::update(item, package, {});
    EXPECT_EQ(contents(), "kept" + closing);

    for (const std::size_t left : {drawn.size() / 2, std::size_t(0)}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << drawn.substr(0, left);
        SlideMaker::update(item, package, {});
        const std::string again = contents();
        // The size check matters along with the ending: the new file must have grown past the
        // half, or past nothing, that was left.
        EXPECT_TRUE(again.size() > left && again.ends_with(closing)) << "a page cut to " << left << " bytes was not drawn again";
    }
}

TEST_F(SlidePages, BackgroundPictureComesFromTheLibraryInsideThePackage) {
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);
    fs::create_directories(media() / "Images");
    ASSERT_TRUE(red.save(QString::fromStdString((media() / "Images" / "red.png").string())));
    const MediaItem image(UUID::random(), MediaKind::image, "Red", "Images/red.png", std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The text is empty, so no letters can cover the centre pixel, and its colour is that of the
    // background.
    const MediaItem item = deckItem(std::vector<MadeSlide>{madeSlide("", "", std::nullopt, std::nullopt, image.id)});
    const MediaItem updated = SlideMaker::update(item, package, {image});
    const QImage page(QString::fromStdString((media() / updated.deck->pages[0]).string()));
    EXPECT_EQ(page.pixelColor(960, 540), QColor(Qt::red));

    // A library path that leads out of the package is never read: the slide keeps its colour.
    const MediaItem outside(image.id, MediaKind::image, "Out", "../outside.png", std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The picture really exists where the path leads, one level above Media, so the slide's own
    // colour shows that the path was refused and not that the file was missing.
    ASSERT_TRUE(red.save(QString::fromStdString((folder / "Show.quorvane" / "outside.png").string())));
    const MediaItem second = deckItem(std::vector<MadeSlide>{madeSlide("", "x", std::nullopt, std::nullopt, image.id)});
    const QImage escaped(QString::fromStdString((media() / SlideMaker::update(second, package, {outside}).deck->pages[0]).string()));
    EXPECT_EQ(escaped.pixelColor(960, 540), QColor(0x10, 0x20, 0x30));
}

TEST_F(SlidePages, PruneKeepsListedPagesAndRemovesTheRest) {
    const MadeSlide slide = madeSlide("Hello", "old notes");
    MediaItem item = SlideMaker::update(deckItem(std::vector<MadeSlide>{slide}), package, {});
    const std::string oldPage = item.deck->pages[0];
    MadeSlide changed = slide;
    changed.notes = "new notes";
    item.deck->made = std::vector<MadeSlide>{changed};
    item = SlideMaker::update(item, package, {});
    EXPECT_NE(item.deck->pages[0], oldPage) << "changing only the notes gives a new name";
    // The item now lists the new name alone, so the page drawn for the old notes is the one file
    // removed.
    EXPECT_EQ(SlideMaker::prunePages(package, {item}), 1);
    EXPECT_FALSE(fs::exists(media() / oldPage));
    EXPECT_TRUE(fs::exists(media() / item.deck->pages[0]));
}

TEST_F(SlidePages, PruneWithoutMadeDecksEmptiesBothFolders) {
    touch(media() / "Slides" / "A" / "1.png");
    touch(media() / "Slides" / "A" / "2.png");
    touch(media() / "Slides" / "B" / "3.png");
    touch(media() / "made" / "4.png");
    touch(media() / "Slides" / "C" / "5.PNG");
    touch(media() / "Slides" / "C" / "notes.txt");
    const MediaItem imported = deckItem(std::nullopt, {"Slides/A/1.png"});
    // The four are A/1, A/2, B/3 and made/4. A/1 goes although the imported deck lists it, because
    // that deck has no made slides. Folders left empty go too, while C stays for the two files
    // still in it.
    EXPECT_EQ(SlideMaker::prunePages(package, {imported}), 4) << "pages of decks without made slides are not kept";
    EXPECT_FALSE(fs::exists(media() / "Slides" / "A"));
    EXPECT_FALSE(fs::exists(media() / "made"));
    EXPECT_TRUE(fs::exists(media() / "Slides" / "C" / "5.PNG")) << "an upper-case extension is kept";
    EXPECT_TRUE(fs::exists(media() / "Slides" / "C" / "notes.txt"));
    EXPECT_EQ(SlideMaker::prunePages(package, {}), 0);
}

TEST_F(SlidePages, PruningNeverFollowsASymbolicLink) {
    // Files outside the package that links inside it point at.
    const fs::path outside = folder / "Elsewhere";
    touch(outside / "precious.png");
    touch(outside / "deck" / "page.png");
    fs::create_directories(media() / "Slides" / "A");
    // The link's name ends in .png like a page's, so its name alone would not spare it. The three
    // links cover a file, a folder below Slides, and the made folder itself.
    fs::create_symlink(outside / "precious.png", media() / "Slides" / "A" / "link.png");
    fs::create_symlink(outside / "deck", media() / "Slides" / "linked-folder");
    fs::create_symlink(outside, media() / "made");

    EXPECT_EQ(SlideMaker::prunePages(package, {}), 0);
    EXPECT_TRUE(fs::exists(outside / "precious.png"));
    EXPECT_TRUE(fs::exists(outside / "deck" / "page.png"));
    EXPECT_TRUE(fs::is_symlink(media() / "Slides" / "A" / "link.png")) << "a link is not a regular file";
    EXPECT_TRUE(fs::is_symlink(media() / "made"));
}

// Listed names are compared as the files they lead to, whichever way they are written.
TEST_F(SlidePages, PruningKeepsAPageListedThroughALinkInsideMedia) {
    touch(media() / "Slides" / "Real" / "1.png");
    touch(media() / "Slides" / "Real" / "2.png");
    touch(media() / "Slides" / "Other" / "3.png");
    fs::create_directory_symlink(media() / "Slides" / "Real", media() / "Slides" / "Alias");
    fs::create_directory_symlink(media() / "Slides" / "Other", media() / "Shortcut");
    // The pages are listed by hand, without update(), to get names that pass through links. The
    // made slides have to be there, or the listed names would not count.
    const MediaItem item = deckItem(std::vector<MadeSlide>{madeSlide("One"), madeSlide("Two")},
                                    {"Slides/Alias/1.png", "Shortcut/3.png"});
    // Alias/1.png leads to Real/1.png and Shortcut/3.png to Other/3.png, which leaves Real/2.png
    // as the one page to remove.
    EXPECT_EQ(SlideMaker::prunePages(package, {item}), 1);
    EXPECT_TRUE(fs::exists(media() / "Slides" / "Real" / "1.png"));
    EXPECT_FALSE(fs::exists(media() / "Slides" / "Real" / "2.png"));
    EXPECT_TRUE(fs::exists(media() / "Slides" / "Other" / "3.png"));
}

TEST_F(SlidePages, PruningKeepsListedPagesUnderAnySpellingOfThePackagePath) {
    const MediaItem item = SlideMaker::update(deckItem(std::vector<MadeSlide>{madeSlide("One"), madeSlide("Two")}), package, {});
    ASSERT_EQ(item.deck->pages.size(), 2u);
    // Sibling has to exist, because the system looks the folder up before it follows the ".."
    // after it.
    fs::create_directories(folder / "Sibling");
    // This link points at the folder that holds it, so Linked/Show.quorvane is the same package by
    // another route.
    fs::create_directory_symlink(folder.path(), folder / "Linked");
    // The relative spellings below are resolved from here. The object goes at the end of the test
    // body, before the fixture deletes the temporary folder.
    const WorkingFolder here(folder.path());
    const fs::path unused = media() / "Slides" / item.id.string() / "unused.png";

    const fs::path spellings[] = {folder / "Show.quorvane",     "Show.quorvane",       "./Show.quorvane",
                                  "Sibling/../Show.quorvane",   folder / "Sibling/../Show.quorvane",
                                  folder / "Linked/Show.quorvane", "Show.quorvane/"};
    for (const fs::path& spelling : spellings) {
        // Each round removes this file, so it is made again for the next. A count of exactly 1
        // then says that pruning worked under this spelling and took no listed page with it.
        touch(unused);
        EXPECT_EQ(SlideMaker::prunePages(ShowPackage(spelling), {item}), 1) << spelling;
        EXPECT_FALSE(fs::exists(unused)) << spelling;
        for (const std::string& page : item.deck->pages)
            EXPECT_TRUE(fs::exists(media() / page)) << spelling << ": " << page << " is still listed";
    }
}

TEST_F(SlidePages, ALinkedMediaSlidesOrMadeFolderIsNeverDrawnIntoOrPruned) {
    const std::string linkedMedia =
        "The show's Media folder is a link to somewhere else, so Quorvane won't write or delete there.";
    const std::string outsideMedia =
        "That file's path leads outside the show's Media folder, so Quorvane won't write there.";
    const struct {
        const char* linked; // below the package, led to the same name in the outside folder
        std::string updateRefusal;
        // With Media or Slides linked, update() refuses and prunePages() removes nothing. With
        // made linked, update() still draws its page below Slides, and that page is the 1 removed.
        int pruned; // pages inside the package that nothing lists
    } cases[] = {{"Media", linkedMedia, 0}, {"Media/Slides", outsideMedia, 0}, {"Media/made", "", 1}};

    for (const auto& c : cases) {
        QRVNTestSupport::TemporaryFolder place;
        const ShowPackage linked(place / "Show.quorvane");
        fs::create_directories(linked.mediaFolder());
        const fs::path outside = place / "Elsewhere";
        // The outside folder mirrors the package's layout and holds pages nothing lists, so a
        // prune that went through the link would find something to delete.
        for (const char* file : {"Media/Slides/X/1.png", "Media/made/2.png", "Media/3.png"})
            touch(outside / file);
        // The real folder has to go before a link can take its name; for Slides and made there is
        // nothing there yet, which remove_all accepts.
        fs::remove_all(place / "Show.quorvane" / c.linked);
        fs::create_directory_symlink(outside / c.linked, place / "Show.quorvane" / c.linked);
        const auto canaries = snapshot(outside);

        const MediaItem item = deckItem(std::vector<MadeSlide>{madeSlide("Hello")});
        // This must run before the prune: the item it returns is dropped, so a page it draws is
        // left unlisted for the next line to count.
        EXPECT_EQ(updateRefusal(item, linked), c.updateRefusal) << c.linked;
        EXPECT_EQ(SlideMaker::prunePages(linked, {}), c.pruned) << c.linked;
        EXPECT_EQ(snapshot(outside), canaries) << c.linked << ": nothing outside the package changed";
    }
}
