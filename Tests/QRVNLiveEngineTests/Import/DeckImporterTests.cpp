/*
 * Checks how a presentation becomes page images, from the size of one page to a long deck
 * cancelled half-way. Small PDFs are written as text with known boxes and squares, longer ones are
 * drawn by Qt, and a scripted exporter answers for formats that need another application. The
 * tests import through DeckImporter itself, through MediaImporter::importNow, or through a
 * MediaImporter working in the background whose reports and answer arrive while the test runs its
 * virtual time. They then compare the returned item, the pixels and the complete tree under Media,
 * so files left behind count as failures too.
 */
#include "QRVNLiveEngine/Import/DeckImporter.hpp"

#include "QRVNShowPresentations/Export/PresentationAutomationError.hpp"
#include "QRVNShowPresentations/Import/DeckPageRenderer.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "DeckFiles.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using QRVNLiveEngine::DeckImporter;
using QRVNLiveEngine::MediaImporter;
using QRVNLiveModel::ImportFailure;
using QRVNLiveModel::ImportProgress;
using QRVNLiveModel::ImportResult;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::ShowPackage;
using QRVNShowPresentations::DeckPageRenderer;
using QRVNShowPresentations::PresentationAutomationError;
using QRVNShowPresentations::PresentationSourceKind;
using QRVNTestSupport::readText;

// One page of a PDF written as text: its boxes, /Rotate and a black square drawn in user space.
struct Page {
    // Left, bottom, right and top in points. The default is 16:9 and comes out as 1920 × 1080.
    std::string mediaBox = "0 0 960 540";
    std::string cropBox;  // none when empty
    int rotate = 0;
    std::string square;   // "x y side", none when empty
};

// A square of "0 0 100 100" gives the content "0 0 0 rg 0 0 100 100 re f": black fill colour, a
// rectangle, fill. An empty square leaves the page without content, so it renders white.
std::string pdfOf(const std::vector<Page>& pages) {
    std::vector<DeckFiles::RawPage> raw;
    for (const Page& page : pages) {
        const std::string content = page.square.empty() ? std::string() : "0 0 0 rg " + page.square + " re f";
        raw.push_back({"[" + page.mediaBox + "]", page.cropBox.empty() ? "" : "[" + page.cropBox + "]", page.rotate,
                       content});
    }
    return DeckFiles::rawPDF(raw).toStdString();
}

// A blank page of the given MediaBox.
Page sized(const std::string& mediaBox) {
    Page page;
    page.mediaBox = mediaBox;
    return page;
}

// The PDF operator "re" takes x, y, width and height, so the side is written twice: square(100,
// 100, 50) gives "100 100 50 50". The point is the lower-left corner, with y going up.
std::string square(int x, int y, int side) {
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(side) + " " + std::to_string(side);
}

// Stands in for an application this computer can't have.
class ScriptedExporter final : public QRVNShowPresentations::PresentationAutomationExporting {
public:
    // Empty until a test sets it. Calling it empty throws std::bad_function_call, so an export no
    // test planned for doesn't pass as a result.
    std::function<QByteArray()> answer;
    int calls = 0;
    QByteArray exportPDF(const fs::path&, PresentationSourceKind, const QRVNSupport::CancellationToken&) override {
        ++calls;
        return answer();
    }
};

// Reads four bytes, so the caller must know that at + 4 bytes are there. The bytes 00 00 07 80
// give 7 × 256 + 128 = 1920.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Without the cast, a byte of 0x80 is negative where char is signed, and its sign bits
        // would overwrite the higher bytes.
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Every file and folder under Media, relative to it.
std::vector<std::string> mediaTree(const ShowPackage& package) {
    std::vector<std::string> tree;
    const fs::path media = package.mediaFolder();
    // Iterating a folder that doesn't exist would throw. A missing Media folder and an empty one
    // both give an empty list.
    if (!fs::exists(media)) {
        return tree;
    }
    for (const auto& entry : fs::recursive_directory_iterator(media)) {
        tree.push_back(fs::relative(entry.path(), media).string());
    }
    // Directory iteration has no set order, so the list is sorted to let two trees be compared
    // with ==.
    std::sort(tree.begin(), tree.end());
    return tree;
}

// The order of the members matters: the package is created inside the folder, and the importer is
// built from the exporter. A test can still change the exporter's answer later, because the
// fixture and the importer share the same object.
class DeckImporterTest : public ::testing::Test {
protected:
    QRVNTestSupport::TemporaryFolder folder;
    ShowPackage package = ShowPackage::create(folder / "Show.quorvane", QRVNLiveModel::Show(QRVNSupport::UUID::random(), "Show", "", {}, {}, {}, {}, {}, std::nullopt));
    std::shared_ptr<ScriptedExporter> exporter = std::make_shared<ScriptedExporter>();
    DeckImporter importer{exporter};

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder / name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when its path is returned. Writing the same name again replaces the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    QImage page(const std::string& relative) {
        return QImage(QString::fromStdString((package.mediaFolder() / relative).string()));
    }
};

TEST(DeckPageRenderer, PixelSizeIs1920WideWithTheHeightRoundedHalfAwayFromZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The height is 1920 × height / width, rounded: A4 gives 1920 × 842 / 595 = 2717.04, so 2717,
    // and 3840 × 3 gives 1.5, so 2. Nothing is returned above 16384 pixels, for a height that
    // rounds to 0 (0.9 gives 0.45), or for sides that aren't positive and finite. In the last case
    // both sides are finite, but their quotient overflows to infinity.
    const std::vector<std::tuple<std::string, QSizeF, std::optional<QSize>>> cases = {
        {"A4 portrait", {595, 842}, QSize(1920, 2717)},
        {"US Letter", {612, 792}, QSize(1920, 2485)},
        {"16:9", {960, 540}, QSize(1920, 1080)},
        {"a half rounds up", {3840, 3}, QSize(1920, 2)},
        {"exactly at the cap", {1920, 16384}, QSize(1920, 16384)},
        {"one pixel over the cap", {1920, 16385}, std::nullopt},
        {"10 x 100,000 points", {10, 100000}, std::nullopt},
        {"below half a pixel high", {3840, 0.9}, std::nullopt},
        {"zero width", {0, 100}, std::nullopt},
        {"negative height", {100, -5}, std::nullopt},
        {"not a number", {nan, 100}, std::nullopt},
        {"infinite height", {100, inf}, std::nullopt},
        {"tiny width makes the height overflow", {1e-300, 1e300}, std::nullopt},
    };
    for (const auto& [title, points, expected] : cases) {
        EXPECT_EQ(DeckPageRenderer::pixelSize(points), expected) << title;
    }
}

TEST_F(DeckImporterTest, OnePagePDFBecomesADeckOfOneOpaqueWhitePNG) {
    const MediaItem item = importer.importDeck(write("Talk.pdf", pdfOf({Page{}})), package);
    EXPECT_EQ(item.kind, MediaKind::deck);
    EXPECT_EQ(item.name, "Talk");
    EXPECT_EQ(item.fileName, "Decks/Talk.pdf");
    EXPECT_FALSE(item.duration);
    ASSERT_TRUE(item.deck);
    EXPECT_EQ(item.deck->source, "PDF");
    EXPECT_TRUE(item.deck->notes.empty());
    ASSERT_EQ(item.deck->pages.size(), 1U);
    // Six hex digits follow the name in the page folder, so the test can match only its pattern
    // and has to take the real path from the item.
    EXPECT_TRUE(std::regex_match(item.deck->pages[0], std::regex("Decks/Talk [0-9A-F]{6}/page-001\\.png")))
        << item.deck->pages[0];
    // A PDF already has pages, so no application is asked to export it.
    EXPECT_EQ(exporter->calls, 0);

    // The header is read from the raw bytes, since a decoded QImage needn't keep the file's own
    // format. After the 8-byte signature come a 4-byte length and "IHDR", which puts the width at
    // 16, the height at 20, the bit depth at 24 and the colour type at 25.
    const std::string png = readText(package.mediaFolder() / item.deck->pages[0]);
    ASSERT_GT(png.size(), 26U);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(png, 16), 1920U);
    EXPECT_EQ(bigEndian(png, 20), 1080U);
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 2);  // RGB, no alpha
    const QImage image = page(item.deck->pages[0]);
    // The outermost pixels show whether the white reaches every edge of the image.
    for (const QPoint corner : {QPoint(0, 0), QPoint(1919, 0), QPoint(0, 1079), QPoint(1919, 1079)}) {
        EXPECT_EQ(image.pixel(corner), qRgb(255, 255, 255)) << corner.x() << "," << corner.y();
    }
}

// Each page is drawn from its crop box, turned upright, with a black square marking where the
// box's lower-left corner went.
TEST_F(DeckImporterTest, PagesAreTheirCropBoxUprightAt1920Wide) {
    struct Case {
        std::string title;
        Page page;
        QSize size;
        // In image pixels, with y going down. An x below 0 means that the page has no black square
        // to look for.
        QPoint black;
        QPoint white;
    };
    // The crop box case is 300 points wide, so a point is 6.4 pixels and the 50-point square
    // covers 320 pixels at the bottom left, where (100, 1820) lies. The turned page is 100 points
    // wide, so a point is 19.2 pixels and its square fills the top left 960 pixels.
    const std::vector<Case> cases = {
        {"A4", {"0 0 595 842", "", 0, square(0, 0, 100)}, {1920, 2717}, {50, 2700}, {1900, 20}},
        {"US Letter", {"0 0 612 792", "", 0, ""}, {1920, 2485}, {-1, -1}, {960, 1240}},
        {"crop box inside a larger media box",
         {"0 0 600 800", "100 100 400 400", 0, square(100, 100, 50)}, {1920, 1920}, {100, 1820}, {1820, 100}},
        // A quarter turn clockwise carries the lower-left corner to the top left.
        {"/Rotate 90 comes out upright", {"0 0 200 100", "", 90, square(0, 0, 50)}, {1920, 3840}, {100, 100},
         {100, 3740}},
    };
    std::vector<Page> pages;
    for (const Case& c : cases) {
        pages.push_back(c.page);
    }
    // All cases are pages of one PDF, so page i belongs to case i. That holds only while no page
    // is skipped, hence the check on the count.
    const MediaItem item = importer.importDeck(write("Sizes.pdf", pdfOf(pages)), package);
    ASSERT_EQ(item.deck->pages.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QImage image = page(item.deck->pages[i]);
        EXPECT_EQ(image.size(), cases[i].size) << cases[i].title;
        EXPECT_FALSE(image.hasAlphaChannel()) << cases[i].title;
        if (cases[i].black.x() >= 0) {
            EXPECT_EQ(image.pixel(cases[i].black), qRgb(0, 0, 0)) << cases[i].title;
        }
        EXPECT_EQ(image.pixel(cases[i].white), qRgb(255, 255, 255)) << cases[i].title;
    }
}

// The middle page would be 1920 × 100000 / 10 = 19,200,000 pixels high. It is left out of the
// list, but the page after it keeps its own number in the PDF, 003.
TEST_F(DeckImporterTest, PageTooTallToRenderLeavesAGapInTheNumbering) {
    const MediaItem item = importer.importDeck(
        write("Tall.pdf", pdfOf({Page{}, sized("0 0 10 100000"), Page{}})), package);
    ASSERT_EQ(item.deck->pages.size(), 2U);
    EXPECT_TRUE(item.deck->pages[0].ends_with("/page-001.png"));
    EXPECT_TRUE(item.deck->pages[1].ends_with("/page-003.png"));
    EXPECT_FALSE(fs::exists(package.mediaFolder() / (item.deck->pages[0].substr(0, item.deck->pages[0].rfind('/')) + "/page-002.png")));
}

// Three digits are the least width, not a limit: the number grows to four instead of being cut.
TEST_F(DeckImporterTest, PageOneThousandIsNamedWithFourDigits) {
    // 999 pages too tall to render go by without drawing anything.
    std::vector<Page> pages(999, sized("0 0 10 100000"));
    pages.push_back(Page{});
    const MediaItem item = importer.importDeck(write("Long.pdf", pdfOf(pages)), package);
    ASSERT_EQ(item.deck->pages.size(), 1U);
    EXPECT_TRUE(item.deck->pages[0].ends_with("/page-1000.png")) << item.deck->pages[0];
}

// Only the copy's file name gets a number; the name of the item stays that of the source. The page
// folders differ as well, so the second import can't overwrite the pages of the first.
TEST_F(DeckImporterTest, SameDeckTwiceGivesTwoCopiesAndTwoPageFolders) {
    const fs::path source = write("Talk.pdf", pdfOf({Page{}}));
    const MediaItem first = importer.importDeck(source, package);
    const MediaItem second = importer.importDeck(source, package);
    EXPECT_EQ(first.fileName, "Decks/Talk.pdf");
    EXPECT_EQ(second.fileName, "Decks/Talk 2.pdf");
    EXPECT_EQ(first.name, "Talk");
    EXPECT_EQ(second.name, "Talk");
    EXPECT_NE(first.deck->pages[0], second.deck->pages[0]);
}

// A failed deck leaves neither its copy nor the pages written so far in Decks, where no entry would
// point at them.
TEST_F(DeckImporterTest, FailedDeckLeavesNothingInDecks) {
    // With a good deck already in Decks, a clean-up that removes too much shows up as well as one
    // that removes too little.
    const MediaItem earlier = importer.importDeck(write("Earlier.pdf", pdfOf({Page{}})), package);
    const std::vector<std::string> before = mediaTree(package);

    // A PDF with an empty page tree. It has to open as a document, or the case would end with the
    // message for unreadable files.
    const std::string noPages = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                                "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"not a PDF", "Fake.pdf", "The presentation couldn't be read as pages."},
        {"no pages", "Empty.pdf", "The presentation has no slides."},
        {"no page renders", "Tall.pdf", "The presentation has no slides."},
    };
    write("Fake.pdf", "this is not a PDF");
    write("Empty.pdf", noPages);
    write("Tall.pdf", pdfOf({sized("0 0 10 100000"), sized("0 0 10 200000")}));
    const MediaImporter::DeckImport decks = importer.function();
    for (const auto& [title, name, reason] : cases) {
        const auto result = MediaImporter::importNow({folder / name}, package, decks);
        EXPECT_TRUE(result.items.empty()) << title;
        EXPECT_EQ(result.failures, (std::vector<ImportFailure>{{name, reason}})) << title;
        // Compared after each case, so leftovers are reported under the title of the deck that
        // left them.
        EXPECT_EQ(mediaTree(package), before) << title;
    }
    EXPECT_TRUE(fs::exists(package.mediaFolder() / earlier.deck->pages[0]));
}

TEST_F(DeckImporterTest, FailedDeckAloneLeavesNoDecksFolder) {
    const auto result =
        MediaImporter::importNow({write("Fake.pdf", "garbage")}, package, importer.function());
    ASSERT_EQ(result.failures.size(), 1U);
    // Decks itself must be gone too, since mediaTree lists folders as well as files.
    EXPECT_EQ(mediaTree(package), std::vector<std::string>{});
}

TEST_F(DeckImporterTest, ExportedDecksTakeTheirKindAndRefusalsCopyNothing) {
    const std::string uuidName = "0F8E6A4C-3B1D-4E2F-9A7B-5C6D7E8F9A0B";
    // The exporter returns two pages whatever the source holds, so the .key file needs no real
    // content.
    exporter->answer = [] { return QByteArray::fromStdString(pdfOf({Page{}, Page{}})); };
    const auto result = MediaImporter::importNow({write(uuidName + ".key", "keynote bytes")}, package,
                                                 importer.function());
    ASSERT_EQ(result.items.size(), 1U);
    EXPECT_EQ(result.items[0].name, uuidName); // decks never take a kind name
    // The copy kept in the package is the source with its own extension, not the PDF exported from
    // it.
    EXPECT_EQ(result.items[0].fileName, "Decks/" + uuidName + ".key");
    EXPECT_EQ(result.items[0].deck->source, "Keynote");
    EXPECT_TRUE(result.items[0].deck->notes.empty());
    EXPECT_EQ(result.items[0].deck->pages.size(), 2U);

    const std::vector<std::string> before = mediaTree(package);
    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // which doesn't fit the exporter's function.
    exporter->answer = []() -> QByteArray {
        throw PresentationAutomationError::applicationUnavailable("LibreOffice");
    };
    const auto refused = MediaImporter::importNow({write("Talk.pptx", "pptx bytes")}, package, importer.function());
    ASSERT_EQ(refused.failures.size(), 1U);
    EXPECT_EQ(refused.failures[0].reason,
              PresentationAutomationError::applicationUnavailable("LibreOffice").description());
    EXPECT_EQ(mediaTree(package), before);
}

// A long deck drawn by Qt's PDF writer. Its pages are strips (1920 × 54 pixels once drawn), so
// hundreds of them import in seconds.
QByteArray longDeck(int pages) {
    return DeckFiles::drawnPDF(std::vector<DeckFiles::DrawnPage>(std::size_t(pages), {QSizeF(320, 9), QColor(30, 60, 90)}));
}

// The real importer on its worker, answering on virtual time; waits on its answers.
class LongDeckImport : public DeckImporterTest {
protected:
    // What the importer posts here runs when a test calls runUntilIdle, on the test's own thread.
    // That is why the reports and the answer need no lock.
    QRVNSupport::VirtualTime time;
    std::unique_ptr<MediaImporter> worker = std::make_unique<MediaImporter>(time, importer.function());
    std::vector<ImportProgress> reports;
    std::optional<ImportResult> answer;

    // Returns while the import is still going on; a test then has to run the virtual time to see
    // anything of it. Each report is stored before onReport is called.
    void start(std::vector<fs::path> files, QRVNSupport::CancellationToken cancel = {},
               std::function<void(const ImportProgress&)> onReport = {}) {
        worker->importFiles(
            std::move(files), package, [this](ImportResult result) { answer = std::move(result); },
            [this, onReport](ImportProgress progress) {
                EXPECT_FALSE(answer) << "a report after the answer";
                reports.push_back(progress);
                if (onReport) {
                    onReport(progress);
                }
            },
            std::move(cancel));
    }
    bool answered() {
        // The limit is in real time, because the pages are drawn by real work that virtual time
        // can't hurry. After 120 seconds it gives up and returns false, so a stuck import fails
        // the test instead of hanging it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!answer && std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            std::this_thread::yield();
        }
        return answer.has_value();
    }
    // The page counts reported for one file, in arrival order.
    std::vector<std::pair<int, int>> pagesOf(const std::string& fileName) const {
        std::vector<std::pair<int, int>> pages;
        for (const auto& report : reports) {
            // A page count of 0 marks the report of the file's start, which is no page progress.
            if (report.fileName == fileName && report.pageCount > 0) {
                pages.emplace_back(report.pagesDone, report.pageCount);
            }
        }
        return pages;
    }
};

TEST_F(LongDeckImport, PagesDrawnArriveInOrderAndEndAtThePageCountBeforeTheAnswer) {
    constexpr int pageCount = 300;
    // Reports that pile up while the executor is busy are merged into the newest, so on a loaded
    // machine the deck's page count may be reported before the file's start is taken: the deck
    // waits here until the start was heard, which the test then finds first.
    struct StartHeard {
        std::mutex mutex;
        std::condition_variable changed;
        bool heard = false;
    };
    const auto fileStart = std::make_shared<StartHeard>();
    worker = std::make_unique<MediaImporter>(
        time, [fileStart, decks = importer.function()](const fs::path& source, const ShowPackage& package,
                                                   const MediaImporter::Watch& watch) {
            {
                std::unique_lock lock(fileStart->mutex);
                // Goes on after 60 seconds even if nothing was heard, so a missing start report
                // fails the checks below and doesn't block the worker for good.
                fileStart->changed.wait_for(lock, std::chrono::seconds(60), [&] { return fileStart->heard; });
            }
            return decks(source, package, watch);
        });
    // Any report sets the flag, but the first can only be the start, as the deck is held back
    // until then.
    start({write("Long.pdf", longDeck(pageCount).toStdString())}, {}, [fileStart](const ImportProgress&) {
        std::lock_guard lock(fileStart->mutex);
        fileStart->heard = true;
        fileStart->changed.notify_all();
    });
    ASSERT_TRUE(answered());
    ASSERT_EQ(answer->items.size(), 1U);
    EXPECT_FALSE(answer->cancelled);
    EXPECT_EQ(answer->items[0].deck->pages.size(), std::size_t(pageCount));

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (ImportProgress{"Long.pdf", 0, 0})); // the file starts before its pages are known
    const auto pages = pagesOf("Long.pdf");
    ASSERT_FALSE(pages.empty());
    for (std::size_t i = 1; i < pages.size(); ++i) {
        // Strictly rising, but not one by one: merged reports may leave out page counts, so the
        // number of reports isn't checked.
        EXPECT_LT(pages[i - 1].first, pages[i].first) << "report " << i;
    }
    EXPECT_TRUE(std::all_of(pages.begin(), pages.end(), [](const auto& page) { return page.second == pageCount; }));
    EXPECT_EQ(pages.back(), std::make_pair(pageCount, pageCount));
}

// A cancel part-way removes the deck it was on, keeps the file finished before it and leaves
// the files after it untried; the answer says cancelled, with no failure.
TEST_F(LongDeckImport, CancelPartWayLeavesNothingOfTheDeckAndIsNoFailure) {
    const fs::path first = write("First.pdf", pdfOf({Page{}}));
    const fs::path later = write("Later.pdf", pdfOf({Page{}}));
    const fs::path long_ = write("Long.pdf", longDeck(400).toStdString());
    QRVNSupport::CancellationSource cancel;
    int cancelledAt = 0;
    start({first, long_, later}, cancel.token(), [&](const ImportProgress& progress) {
        // At least 20 and not exactly 20, since merged reports can skip a number. The last
        // condition keeps cancelledAt at the report that caused the cancel, even if more arrive
        // after it.
        if (progress.fileName == "Long.pdf" && progress.pagesDone >= 20 && !cancel.isCancelled()) {
            cancelledAt = progress.pagesDone;
            cancel.cancel();
        }
    });
    ASSERT_TRUE(answered());
    ASSERT_GT(cancelledAt, 0);
    ASSERT_LT(cancelledAt, 400) << "the deck ended before the cancel reached it";
    EXPECT_TRUE(answer->cancelled);
    EXPECT_TRUE(answer->failures.empty());
    ASSERT_EQ(answer->items.size(), 1U);
    EXPECT_EQ(answer->items[0].name, "First");

    // Four entries are all that may remain: the Decks folder, the copy of First.pdf, its page
    // folder and its single page.
    std::vector<std::string> kept = {"Decks", "Decks/First.pdf", "Decks/" + fs::path(answer->items[0].deck->pages[0]).parent_path().filename().string(),
                                     answer->items[0].deck->pages[0]};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(mediaTree(package), kept);
    EXPECT_TRUE(std::none_of(reports.begin(), reports.end(), [](const auto& report) { return report.fileName == "Later.pdf"; }));
}

// Closing the application mid-deck must not wait for its last page, nor leave its pages behind.
TEST_F(LongDeckImport, EndingTheImporterStopsTheDeckAndRemovesIt) {
    bool drawing = false;
    start({write("Long.pdf", longDeck(400).toStdString())}, {}, [&](const ImportProgress& progress) {
        drawing = drawing || progress.pagesDone > 0;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits until at least one page was reported, so that the importer ends with a deck under way
    // and pages there to remove.
    while (!drawing && std::chrono::steady_clock::now() < limit) {
        time.runUntilIdle();
        std::this_thread::yield();
    }
    ASSERT_TRUE(drawing);
    worker.reset();
    // Runs whatever was still queued when the importer ended, so a late answer would be seen by
    // the next check.
    time.runUntilIdle();
    EXPECT_FALSE(answer) << "an answer after the importer ended";
    EXPECT_EQ(mediaTree(package), std::vector<std::string>{});
}

} // namespace
