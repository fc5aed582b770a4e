/*
 * Runs the media importer on real files in a temporary folder and checks the items, failures and
 * warnings it returns, along with the copies left in the show package. Most tests call importNow
 * and read its result directly; the last goes through importFiles and has to pump an executor
 * until the answers arrive. The fixture makes source files by name on demand, and gtest builds a
 * new fixture for each test, so no package or folder carries over between tests. Disk errors come
 * from a mounted file system told which calls to refuse, and those tests skip where no mount can
 * be made.
 */
#include "QRVNLiveEngine/Import/MediaImporter.hpp"

#include "MediaFixtures.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/BigPicture.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

namespace QRVNLiveModel {
// A refused file as its name and reason in a failure message.
static void PrintTo(const ImportFailure& failure, std::ostream* out) {
    *out << failure.fileName << ": " << failure.reason;
}
} // namespace QRVNLiveModel

namespace {

namespace fs = std::filesystem;
using QRVNLiveEngine::MediaImporter;
using QRVNLiveEngineTests::MediaFixtures;
using QRVNLiveModel::ImportFailure;
using QRVNLiveModel::ImportResult;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::ShowPackage;
using QRVNTestSupport::readText;

// A stem in the form of a UUID. Two tests use it for opposite results: a picture so named is shown
// as "Image", while a deck keeps the stem as its name.
constexpr const char* machineName = "0F8E6A4C-3B1D-4E2F-9A7B-5C6D7E8F9A0B";

// What an imported item should hold. The file name is relative to the package's media folder and
// starts with the folder of its kind, as in "Audio/intro 2.wav".
struct Expected {
    MediaKind kind;
    std::string name;
    std::string fileName;
    // Only the presence of a duration is compared here; its length is checked in
    // DurationsComeFromTheContainer.
    bool hasDuration;
};

// One import and its result. Both lists are in input order, and a file appears in one of them: as
// an item if it went in, as a failure if it was refused.
struct Case {
    std::string title;
    std::vector<std::string> files; // names made in the source folder by `make`
    std::vector<Expected> items;
    std::vector<ImportFailure> failures;
};

// The members are initialised in the order they are declared, so folder has to stay first: the
// other two build their paths from it, and it is also destroyed after them.
class MediaImporterTest : public ::testing::Test {
protected:
    QRVNTestSupport::TemporaryFolder folder;
    fs::path sources = folder / "Sources";
    ShowPackage package = ShowPackage::create(folder / "Show.quorvane", QRVNLiveModel::Show(QRVNSupport::UUID::random(), "Show", "", {}, {}, {}, {}, {}, std::nullopt));

    // The initialiser of sources only forms a path; the folder itself has to exist before make can
    // write into it.
    void SetUp() override { fs::create_directories(sources); }

    // A real file of the kind its name asks for.
    fs::path make(const std::string& name) {
        const fs::path path = sources / name;
        // A name made before is returned as it stands. That lets a row list "intro.wav" twice and
        // import the same path twice, and it keeps copy_file from throwing because its target
        // exists.
        if (fs::exists(path)) {
            return path;
        }
        // The comparison is case-sensitive and knows only the spellings the tests use. A name
        // ending in ".mov" or ".PNG" would fall through to the last branch and get plain text.
        const std::string extension = path.extension().string();
        if (extension == ".png") {
            QImage image(8, 8, QImage::Format_RGB888);
            image.fill(Qt::red);
            image.save(QString::fromStdString(path.string()));
        } else if (extension == ".MOV" || extension == ".mp4") {
            fs::copy_file(MediaFixtures::shared().frameNumbered(), path);
        } else if (name == "broken.wav") {
            // This name has to be matched ahead of the general ".wav" branch, which would give it
            // a real sound with a readable duration.
            fs::copy_file(MediaFixtures::shared().garbage(), path);
        } else if (extension == ".wav") {
            fs::copy_file(MediaFixtures::shared().toneSteps(), path);
        } else {
            // The temporary stream is closed at the end of the statement, so the text is on disk
            // before the path is returned.
            std::ofstream(path) << "text";
        }
        return path;
    }
};

// Each row makes its files, imports them into an emptied media folder and compares the result
// position by position, so a change of order fails as surely as a missing entry.
TEST_F(MediaImporterTest, FilesBecomeEntriesOrFailuresInInputOrder) {
    const std::string uuidPNG = std::string(machineName) + ".png";
    const std::vector<Case> cases = {
        {"empty list", {}, {}, {}},
        {"unsupported extension", {"notes.txt"}, {}, {{"notes.txt", "notes.txt isn't a file Quorvane can play."}}},
        {"no extension", {"README"}, {}, {{"README", "README isn't a file Quorvane can play."}}},
        {"upper-case extension is a video", {"CLIP.MOV"}, {{MediaKind::video, "CLIP", "Video/CLIP.MOV", true}}, {}},
        {"machine-named picture is called Image, its copy keeps the name",
         {uuidPNG},
         {{MediaKind::image, "Image", "Images/" + uuidPNG, false}},
         {}},
        {"the same sound twice gives a numbered second copy",
         {"intro.wav", "intro.wav"},
         {{MediaKind::audio, "intro", "Audio/intro.wav", true}, {MediaKind::audio, "intro", "Audio/intro 2.wav", true}},
         {}},
        {"an unreadable duration is no failure", {"broken.wav"}, {{MediaKind::audio, "broken", "Audio/broken.wav", false}}, {}},
        {"one bad file among good ones",
         {"logo.png", "script.docx", "walk-in.mp4"},
         {{MediaKind::image, "logo", "Images/logo.png", false}, {MediaKind::video, "walk-in", "Video/walk-in.mp4", true}},
         {{"script.docx", "script.docx isn't a file Quorvane can play."}}},
        {"a missing file", {"gone.wav"}, {}, {{"gone.wav", "No such file or directory."}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.title);
        std::vector<fs::path> files;
        for (const std::string& name : test.files) {
            // "gone.wav" is the one name that isn't made, so its path leads to nothing and the
            // import has to report a missing file.
            files.push_back(name == "gone.wav" ? sources / name : make(name));
        }
        // Without this a copy left by an earlier row could push a later one to a numbered name
        // such as "intro 2.wav". It also means an import has to cope with a media folder that
        // isn't there.
        fs::remove_all(package.mediaFolder());
        const ImportResult result = MediaImporter::importNow(files, package);
        EXPECT_EQ(result.failures, test.failures);
        // This has to stop the test on a mismatch, since the loop below indexes the result by the
        // expected count.
        ASSERT_EQ(result.items.size(), test.items.size());
        for (std::size_t i = 0; i < test.items.size(); ++i) {
            const MediaItem& item = result.items[i];
            EXPECT_EQ(item.kind, test.items[i].kind);
            EXPECT_EQ(item.name, test.items[i].name);
            EXPECT_EQ(item.fileName, test.items[i].fileName);
            EXPECT_EQ(item.duration.has_value(), test.items[i].hasDuration);
            // A fresh import sets none of these optional fields.
            EXPECT_FALSE(item.posterSeconds || item.bin || item.deck || item.song || item.ndiSource);
            EXPECT_TRUE(fs::is_regular_file(package.mediaFolder() / item.fileName));
        }
        // Two copies of one sound are two separate items, so their ids must differ. The file name
        // picks out this row, because the row with logo.png and walk-in.mp4 also yields two items.
        if (test.items.size() == 2 && test.items[0].fileName == "Audio/intro.wav") {
            EXPECT_NE(result.items[0].id, result.items[1].id);
        }
    }
}

// Empty, garbage and cut-off pictures, videos and sounds are still imported (to be replaced
// later), each with a warning that says why it won't show or play; good files get none.
TEST_F(MediaImporterTest, UnplayableFilesAreImportedWithAWarning) {
    // Returns the path so that a row of the table can write its file in place. Binary mode keeps
    // the bytes exactly as given, which matters for the cut-off files.
    const auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(sources / name, std::ios::binary) << content;
        return sources / name;
    };
    // The size is halved with integer division, so a file of 101 bytes keeps its first 50.
    const auto firstHalf = [&](const fs::path& file) {
        const std::string all = readText(file);
        return all.substr(0, all.size() / 2);
    };
    // A picture big enough that its compressed rows don't fit in the first half.
    QImage noise(256, 256, QImage::Format_RGB888);
    // The channels follow different patterns, so neighbouring pixels rarely repeat and the PNG
    // stays large. At x = 1, y = 2 the colour is (37 + 22, 1 * 2, 1 ^ 2) = (59, 2, 3).
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
        }
    }
    // Serves both as a good picture of its own and as the source of the cut and lengthened ones,
    // so those differ from it only in their ending.
    const fs::path picture = sources / "whole.png";
    ASSERT_TRUE(noise.save(QString::fromStdString(picture.string())));
    const std::string garbage = readText(MediaFixtures::shared().garbage());
    const std::string unreadablePicture = "The picture in this file can't be read.";
    // Only the start of the sentence: the detail in the brackets isn't pinned down. The open
    // bracket at the end tells the loop below to compare the beginning and the end instead of the
    // whole.
    const std::string unreadableMedia = "The file couldn't be read (";
    // Building the table writes the files, so all of them exist before the first import. An empty
    // reason means that no warning is expected. A PNG closes with a chunk of 12 bytes whose last 4
    // are its checksum, so dropping 4 bytes leaves all the pixel data whole and cuts only that
    // checksum.
    const std::vector<std::tuple<std::string, fs::path, std::string>> cases = {
        {"empty picture", write("empty.png", ""), "The file is empty."},
        {"garbage picture", write("garbage.png", garbage), unreadablePicture},
        {"cut-off picture", write("cut.png", firstHalf(picture)), unreadablePicture},
        {"empty video", write("empty.mp4", ""), "The file is empty."},
        {"garbage video", write("garbage.mov", garbage), unreadableMedia},
        {"cut-off video", write("cut.mp4", firstHalf(MediaFixtures::shared().frameNumbered())),
         unreadableMedia},
        {"empty sound", write("empty.m4a", ""), "The file is empty."},
        {"garbage sound", write("garbage.mp3", garbage), unreadableMedia},
        {"cut-off sound", write("cut.m4a", firstHalf(MediaFixtures::shared().soundOnly())), unreadableMedia},
        {"a sound file without sound", write("silent.m4a", readText(MediaFixtures::shared().zeroDuration())),
         "The file has no sound to play."},
        {"whole picture", picture, ""},
        {"whole picture with bytes after its end", write("trailing.png", readText(picture) + "more"), ""},
        {"picture cut in its last chunk",
         write("end.png", readText(picture).substr(0, readText(picture).size() - 4)), unreadablePicture},
        {"whole video", make("walk-in.mp4"), ""},
        {"whole sound", make("steps.wav"), ""},
    };
    // The rows share one package without clearing it, which works because no two files have the
    // same name. A new row needs a name of its own.
    for (const auto& [title, file, reason] : cases) {
        SCOPED_TRACE(title);
        const ImportResult result = MediaImporter::importNow({file}, package);
        EXPECT_TRUE(result.failures.empty());
        ASSERT_EQ(result.items.size(), 1u) << "imported all the same";
        EXPECT_TRUE(fs::is_regular_file(package.mediaFolder() / result.items[0].fileName));
        if (reason.empty()) {
            // The message is only evaluated when the check fails, and then there is at least one
            // warning for front() to return.
            EXPECT_TRUE(result.warnings.empty()) << result.warnings.front().reason;
            continue;
        }
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_EQ(result.warnings[0].fileName, file.filename().string());
        // Tells the two kinds of expected text apart: a reason ending in "(" is a beginning, any
        // other is the full sentence.
        if (reason.back() == '(') {
            EXPECT_TRUE(result.warnings[0].reason.starts_with(reason) && result.warnings[0].reason.ends_with(").")) << result.warnings[0].reason;
        } else {
            EXPECT_EQ(result.warnings[0].reason, reason);
        }
    }
}

// A video whose pictures are larger than any output shows is refused before it is copied, with
// the sentence that says why (each picture would hold a decoder for seconds and gigabytes); the
// other files of the import go in.
TEST_F(MediaImporterTest, AVideoOfPicturesTooLargeToPlayIsRefused) {
    const fs::path wide = sources / "wide.mov";
    fs::copy_file(MediaFixtures::shared().hugePictures(), wide);
    // The refused video comes first, so the second file shows that the import carries on after a
    // refusal.
    const ImportResult result = MediaImporter::importNow({wide, make("walk-in.mp4")}, package);
    // The width alone isn't the ground, as the limit counts pixels: 16384 * 2176 = 35651584 is
    // just above 8192 * 4320 = 35389440.
    EXPECT_EQ(result.failures,
              (std::vector<ImportFailure>{{"wide.mov", "The video's pictures are 16384 \u00d7 2176 pixels, larger than "
                                                       "Quorvane can play (at most as many pixels as 8192 \u00d7 "
                                                       "4320, in any shape)."}}));
    ASSERT_EQ(result.items.size(), 1U);
    EXPECT_EQ(result.items[0].name, "walk-in");
    EXPECT_TRUE(result.warnings.empty());
    std::vector<fs::path> copied;
    // Walks the whole media folder instead of testing one path, so a copy of the refused video
    // would be found under any name or subfolder.
    for (const auto& entry : fs::recursive_directory_iterator(package.mediaFolder())) {
        if (entry.is_regular_file()) {
            copied.push_back(entry.path().filename());
        }
    }
    EXPECT_EQ(copied, std::vector<fs::path>{fs::path(result.items[0].fileName).filename()}) << "only the playable video";
}

// A picture with more pixels than any output shows is refused before it is copied, as such a video
// is, with the sentence that says why, rather than imported for its GO to say the image is missing.
// One at the limit, in any shape, goes in.
TEST_F(MediaImporterTest, APictureTooLargeToShowIsRefused) {
    // As many pixels as the image library decodes at 4 bytes each, up to 8192 x 8192.
    const auto limit = std::min<long long>(8192LL * 8192, QImageReader::allocationLimit() * (1LL << 20) / 4);
    // The side of the largest square within the limit. If the image library may allocate 256 MiB,
    // that is 268435456 / 4 = 67108864 pixels and a side of 8192; a lower allowance shrinks the
    // side and the expected sentences with it.
    const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(limit)));
    // The rows below double one side and halve the other. Only an even side keeps the product the
    // same; an odd one would lose a strip in the division and miss the limit.
    ASSERT_EQ(side % 2, 0u);
    // Builds the expected sentence from the same side as the pictures, so the test holds under
    // another allocation limit.
    const auto refusal = [&](std::uint32_t width, std::uint32_t height) {
        return "The picture is " + std::to_string(width) + " \u00d7 " + std::to_string(height) +
               " pixels, larger than Quorvane can show (at most as many pixels as " + std::to_string(side) +
               " \u00d7 " + std::to_string(side) + ", in any shape).";
    };
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        // The expected reason, or nothing for a picture that goes in.
        std::optional<std::string> refusal;
    };
    // With a side of 8192 the second row is 16384 x 4097, a single row of pixels over the limit,
    // and the third is 16384 x 4096, exactly on it. Together they fix the edge and show that a
    // shape wider than the square is allowed.
    const Case cases[] = {
        {30000, 30000, refusal(30000, 30000)},
        {side * 2, side / 2 + 1, refusal(side * 2, side / 2 + 1)},
        {side * 2, side / 2, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
        SCOPED_TRACE(name);
        const fs::path picture = sources / name;
        ASSERT_TRUE(BigPicture::writeBlackPNG(picture, c.width, c.height));
        // The file stays below 4 MiB even at 30000 x 30000, or 900 million pixels, so a refusal
        // here is due to the picture's dimensions and not to a large file.
        ASSERT_LT(fs::file_size(picture), 4u << 20);
        const ImportResult result = MediaImporter::importNow({picture}, package);
        EXPECT_TRUE(result.warnings.empty());
        std::vector<std::string> reasons;
        for (const ImportFailure& failure : result.failures) {
            reasons.push_back(failure.fileName + ": " + failure.reason);
        }
        // A refused picture must give its one failure, no item and no copy; the one at the limit
        // must give an item and no failure.
        if (c.refusal) {
            EXPECT_EQ(reasons, std::vector<std::string>{name + ": " + *c.refusal});
            EXPECT_TRUE(result.items.empty());
            EXPECT_FALSE(fs::exists(package.mediaFolder() / "Images" / name)) << "copied all the same";
        } else {
            EXPECT_TRUE(reasons.empty()) << testing::PrintToString(reasons);
            ASSERT_EQ(result.items.size(), 1U);
            EXPECT_EQ(result.items[0].kind, MediaKind::image);
        }
    }
}

// The expected lengths are those of the two fixtures make copies for these names, about 2 seconds
// of video and 3 of sound. Other fixtures there would need other numbers here.
TEST_F(MediaImporterTest, DurationsComeFromTheContainer) {
    const ImportResult result = MediaImporter::importNow({make("walk-in.mp4"), make("steps.wav")}, package);
    ASSERT_EQ(result.items.size(), 2U);
    EXPECT_NEAR(*result.items[0].duration, 2.0, 0.05);
    EXPECT_NEAR(*result.items[1].duration, 3.0, 0.01);
}

// Passes its own deck import to importNow, so the test sees which path is handed over and whether
// the returned name is left alone. The file needs no more than a PDF's first bytes, as that
// function never opens it.
TEST_F(MediaImporterTest, DecksGoToTheDeckImportAndKeepAMachineName) {
    const fs::path deck = sources / (std::string(machineName) + ".pdf");
    std::ofstream(deck) << "%PDF-1.4";
    std::vector<fs::path> asked;
    // Notes the path it was asked for and names the item after the file's stem, which here is the
    // machine name.
    const MediaImporter::DeckImport decks = [&](const fs::path& source, const ShowPackage&, const MediaImporter::Watch&) {
        asked.push_back(source);
        MediaItem item;
        item.kind = MediaKind::deck;
        item.name = source.stem().string();
        return item;
    };
    const ImportResult result = MediaImporter::importNow({deck}, package, decks);
    ASSERT_EQ(result.items.size(), 1U);
    EXPECT_EQ(result.items[0].name, machineName);
    EXPECT_EQ(asked, std::vector<fs::path>{deck});
}

// Opening a FIFO to read waits until something opens it to write, and nothing here does. The
// import therefore has to see that it isn't a regular file before opening it.
TEST_F(MediaImporterTest, FIFONamedLikeSoundFailsAtOnceInsteadOfBlockingTheQueue) {
    const fs::path fifo = sources / "clip.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A folder with a video's extension has to be refused in the same way, by what it is and not
    // by its name.
    fs::create_directories(sources / "folder.mov");
    const auto start = std::chrono::steady_clock::now();
    // The good picture is last, so it only goes in if the import gets past both refusals.
    const ImportResult result = MediaImporter::importNow({fifo, sources / "folder.mov", make("logo.png")}, package);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result.failures, (std::vector<ImportFailure>{{"clip.wav", "clip.wav isn't a file Quorvane can play."},
                                                           {"folder.mov", "folder.mov isn't a file Quorvane can play."}}));
    ASSERT_EQ(result.items.size(), 1U);
    EXPECT_FALSE(fs::exists(package.mediaFolder() / "Audio" / "clip.wav"));
}

using QRVNTestSupport::BlockingMount;

// Each kind of call is a bit flag, so a set of them is joined with | and handed to the mount as
// one number.
constexpr unsigned everyCall = BlockingMount::lookups | BlockingMount::opens | BlockingMount::reads |
                               BlockingMount::listings | BlockingMount::writes;
// Looks and listings answer, every open, read and change errs.
constexpr unsigned allButLooks = BlockingMount::opens | BlockingMount::reads | BlockingMount::writes;
// Files are still made there, named and removed, while opens, reads and writes into them err.
constexpr unsigned filesStillMade = BlockingMount::opens | BlockingMount::reads | BlockingMount::contents;

// A disk that errs for a while (a share whose server went away, a stick with a loose contact, a
// share whose server errs on data alone), under the show or under a file imported from this
// computer.
struct ErringDiskCase {
    // Becomes part of the test's name, so it has to be unique among the rows and made of letters
    // and digits.
    const char* name;
    bool showOnIt; // else the second file imported is on it
    // The errno value the refused calls return. It is expected back as showDiskError, or as its
    // strerror text when the file's own disk errs.
    int error;
    unsigned calls; // the calls that err
};

// gtest finds this overload through the argument's type and prints the row's name; otherwise it
// would print the struct as raw bytes.
void PrintTo(const ErringDiskCase& row, std::ostream* out) {
    *out << row.name;
}

class MediaImporterOnAnErringDisk : public MediaImporterTest,
                                    public ::testing::WithParamInterface<ErringDiskCase> {};

// The first four rows put the show on the erring disk, with different errors and sets of calls.
// The last puts a source file there and refuses only opens and reads, so the file can still be
// looked up before it fails.
INSTANTIATE_TEST_SUITE_P(Disks, MediaImporterOnAnErringDisk,
                         ::testing::Values(ErringDiskCase{"ShowsDiskInputOutput", true, EIO, everyCall},
                                           ErringDiskCase{"ShowsDiskNotConnected", true, ENOTCONN, everyCall},
                                           ErringDiskCase{"ShowsDiskAnsweringLooks", true, EIO, allButLooks},
                                           ErringDiskCase{"ShowsDiskMakingFiles", true, EIO, filesStillMade},
                                           ErringDiskCase{"FilesDiskInputOutput", false, EIO,
                                                          BlockingMount::opens | BlockingMount::reads}),
                         [](const ::testing::TestParamInfo<ErringDiskCase>& info) {
                             return std::string(info.param.name);
                         });

// The show's disk erring isn't told as the picture's fault ("Harvest supper.png: Input/output
// error") nor drops the import, even where its folder still answers looks: the import stops there
// with the disk's error and no failure, its files still to import once the disk answers; a file
// whose own disk errs is refused naming it.
TEST_P(MediaImporterOnAnErringDisk, TheShowsDiskLeavesItsFilesToImportAndAFilesOwnDiskRefusesIt) {
    const ErringDiskCase& row = GetParam();
    // The same folder is reached by two paths: the test prepares and checks it directly through
    // "disk", while the importer goes through "mounted", where the errors occur.
    const fs::path disk = folder / "disk";
    fs::create_directories(disk);
    const auto show =
        QRVNLiveModel::Show(QRVNSupport::UUID::random(), "Gala", "", {}, {}, {}, {}, {}, std::nullopt);
    if (row.showOnIt) {
        ShowPackage::create(disk / "Gala.quorvane", show);
    } else {
        fs::copy_file(make("Harvest supper.png"), disk / "Harvest supper.png");
    }
    BlockingMount mount(disk, folder / "mounted", "", row.calls);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    // Refusing starts only now, after the show or the picture has been put in place.
    mount.refuse(row.error);
    const ShowPackage into = row.showOnIt ? ShowPackage(folder / "mounted" / "Gala.quorvane") : package;
    // The first file is on this computer in every row. When the second one's disk errs, the first
    // must still go in.
    const std::vector<fs::path> files{make("Opening.png"), row.showOnIt
                                                               ? make("Harvest supper.png")
                                                               : folder / "mounted" / "Harvest supper.png"};

    const ImportResult result = MediaImporter::importNow(files, into);
    if (row.showOnIt) {
        EXPECT_EQ(result.showDiskError, row.error);
        EXPECT_EQ(result.failures, std::vector<ImportFailure>{}) << "a file was blamed for the show's disk";
        EXPECT_TRUE(result.items.empty());
        // Once it answers, the same files import whole.
        mount.release();
        // Uses the same package object and the same paths as the failed attempt, so whatever that
        // attempt left behind must not get in the way.
        const ImportResult again = MediaImporter::importNow(files, into);
        EXPECT_EQ(again.showDiskError, 0);
        EXPECT_EQ(again.failures, std::vector<ImportFailure>{});
        ASSERT_EQ(again.items.size(), 2U);
        EXPECT_EQ(again.items[1].name, "Harvest supper");
        // Looks in the folder beneath the mount, which shows that the copy really reached the
        // disk.
        EXPECT_TRUE(fs::exists(disk / "Gala.quorvane" / "Media" / again.items[1].fileName));
    } else {
        EXPECT_EQ(result.showDiskError, 0) << "the show's disk was blamed for the file's own";
        // The reason is the system's own text with a full stop, so EIO gives "Input/output error."
        // on Linux.
        EXPECT_EQ(result.failures, (std::vector<ImportFailure>{
                                       {"Harvest supper.png", std::string(std::strerror(row.error)) + "."}}));
        ASSERT_EQ(result.items.size(), 1U);
        EXPECT_EQ(result.items[0].name, "Opening");
    }
}

// The callbacks add to the list without a lock, which relies on them running inside runUntilIdle
// on this thread and not on the worker.
TEST_F(MediaImporterTest, ImportsRunOnTheWorkerAndAnswerOnTheExecutor) {
    QRVNSupport::VirtualTime time;
    MediaImporter importer(time);
    std::vector<ImportResult> answers;
    importer.importFiles({make("logo.png")}, package, [&](ImportResult result) { answers.push_back(std::move(result)); });
    importer.importFiles({make("notes.txt")}, package, [&](ImportResult result) { answers.push_back(std::move(result)); });
    // The worker needs real time, which the virtual clock doesn't measure, so a real clock bounds
    // the wait and a lost answer ends in a failed check instead of a hang.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answers.size() < 2 && std::chrono::steady_clock::now() < limit) {
        time.runUntilIdle();
        std::this_thread::yield();
    }
    // The answers must also come in the order of the calls: the picture's item first, then the
    // refusal of the text file.
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(answers[0].items.size(), 1U);
    EXPECT_EQ(answers[1].failures.size(), 1U);
}

} // namespace
