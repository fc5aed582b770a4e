/*
 * Exercises the PDF exporter in two ways: against shell scripts that play soffice, and against the
 * LibreOffice installed on the machine. With scripts, the fixture writes a program into its own
 * folder, hands its path to the exporter through a locator, and then inspects the returned bytes,
 * the thrown error, the logged arguments and the leftover work folders. With the real program,
 * decks are converted once, cached for the whole test run and exported, and the resulting pages
 * are counted.
 */
#include "QRVNShowPresentations/Export/PresentationAutomationError.hpp"
#include "QRVNShowPresentations/Export/SystemPresentationAutomationExporter.hpp"

#include "DeckFiles.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <QPdfDocument>
#include <QBuffer>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

using namespace QRVNShowPresentations;
using QRVNTestSupport::readText;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Finds the stand-in `soffice` the test wrote, or nothing.
class FolderLocator final : public PresentationApplicationLocating {
public:
    explicit FolderLocator(std::optional<fs::path> program) : program_(std::move(program)) {}
    // A PDF needs no application, so that kind gets nothing even when a program is set.
    std::optional<fs::path> applicationURL(PresentationSourceKind kind) const override {
        ++calls;
        return kind == PresentationSourceKind::pdf ? std::nullopt : program_;
    }
    // Mutable because the lookup is const; the count lets a test show that no lookup took place.
    mutable int calls = 0;

private:
    std::optional<fs::path> program_;
};

// Lists the direct children whose names start with the exporter's prefix; rfind with position 0
// can match only at the start. An empty result after an export means its work folder was removed.
std::vector<fs::path> workFolders(const fs::path& temporary) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temporary)) {
        if (entry.path().filename().string().rfind(SystemPresentationAutomationExporter::workFolderPrefix, 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Each test gets a new fixture, hence its own folder, deck and temporary directory. The exporter
// is pointed at that directory, so workFolders sees this test's exports only.
class ExporterTest : public ::testing::Test {
protected:
    ExporterTest() {
        fs::create_directory(temporary());
        deck = folder / "Quarterly Review.pptx";
        DeckFiles::write(deck, "deck bytes");
    }

    fs::path temporary() const { return folder / "tmp"; }

    // A stand-in soffice running `body` after logging its arguments one per line.
    SystemPresentationAutomationExporter exporterRunning(const std::string& body,
                                                         std::chrono::milliseconds limit = 20000ms) {
        // The script is rewritten at the same path on every call, and its log is truncated on
        // every run, so "arguments" holds just the latest run. One argument per line works as long
        // as no argument contains a newline.
        const fs::path program = folder / "soffice";
        DeckFiles::writeScript(program, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                            (folder / "arguments").string() + "'\n" + body);
        // Kept in the fixture as well, so a test can read the call count after the export.
        locator = std::make_shared<FolderLocator>(program);
        SystemPresentationAutomationExporter::Options options;
        options.timeLimit = limit;
        options.grace = 200ms;
        options.temporaryFolder = temporary();
        return SystemPresentationAutomationExporter(locator, options);
    }

    // Takes the exporter by value so the result of exporterRunning can be passed straight in. Only
    // automation errors are caught; any other exception leaves the function and fails the test.
    PresentationAutomationError failure(SystemPresentationAutomationExporter exporter,
                                        PresentationSourceKind kind = PresentationSourceKind::powerPoint) {
        try {
            exporter.exportPDF(deck, kind, {});
        } catch (const PresentationAutomationError& error) {
            return error;
        }
        // FAIL() cannot be used here because it returns void. The error returned below merely
        // satisfies the return type, as the failure is already recorded.
        ADD_FAILURE() << "the export succeeded";
        return PresentationAutomationError::missingExportedPDF("none");
    }

    QRVNTestSupport::TemporaryFolder folder;
    fs::path deck;
    std::shared_ptr<FolderLocator> locator;
};

// The stand-in writes the PDF where LibreOffice would: the link's name with .pdf, in --outdir.
const char* const writesPDF = R"sh(
outdir=""; prev=""; last=""
for a in "$@"; do [ "$prev" = "--outdir" ] && outdir="$a"; prev="$a"; last="$a"; done
name=$(basename "$last"); printf '%%PDF-stand-in %s' "$(cat "$last")" > "$outdir/${name%.*}.pdf"
)sh";

} // namespace

// The script builds its output from the file named by the last argument, so finding "deck bytes"
// in the result shows that the deck's content was reachable through the path soffice received.
TEST_F(ExporterTest, RunsLibreOfficeHeadlessInAPrivateFolderAndReturnsThePDF) {
    auto exporter = exporterRunning(writesPDF);
    const QByteArray pdf = exporter.exportPDF(deck, PresentationSourceKind::powerPoint, {});
    EXPECT_EQ(pdf, QByteArray("%PDF-stand-in deck bytes"));

    const std::string arguments = readText(folder / "arguments");
    std::istringstream lines(arguments);
    std::vector<std::string> list;
    for (std::string line; std::getline(lines, line);) {
        list.push_back(line);
    }
    // An assertion rather than an expectation, because list[6] is read next.
    ASSERT_EQ(list.size(), 8u) << arguments;
    const fs::path work = fs::path(list[6]);
    EXPECT_EQ(work.parent_path(), temporary());
    EXPECT_EQ(work.filename().string().rfind("qrvn-presentation-export-", 0), 0u);
    EXPECT_EQ(work.filename().string().size(), std::string("qrvn-presentation-export-").size() + 36);
    // The work folder's name changes per run, so the expected arguments are rebuilt from the one
    // that was logged. The profile lies inside that folder and is removed with it, and the deck
    // appears as "Static Export.pptx" whatever its own name is.
    const std::vector<std::string> expected = {
        "--headless", "--norestore", "-env:UserInstallation=file://" + (work / "profile").string(), "--convert-to",
        "pdf", "--outdir", work.string(), (work / "Static Export.pptx").string()};
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(workFolders(temporary()).empty());
}

// The script would exit with status 1, so getting the bytes back, with no lookup counted, shows
// that it never ran. A missing PDF surfaces as std::system_error, not as an automation error.
TEST_F(ExporterTest, APDFIsReadAsItIsWithoutLookingForAnApplication) {
    auto exporter = exporterRunning("exit 1");
    const fs::path pdf = folder / "a.pdf";
    DeckFiles::write(pdf, "%PDF-1.4 as is");
    EXPECT_EQ(exporter.exportPDF(pdf, PresentationSourceKind::pdf, {}), QByteArray("%PDF-1.4 as is"));
    EXPECT_EQ(locator->calls, 0);
    EXPECT_THROW(exporter.exportPDF(folder / "missing.pdf", PresentationSourceKind::pdf, {}), std::system_error);
}

// A Keynote deck is reported as lacking LibreOffice, since that is the program that converts it.
// The last check is stricter than workFolders: nothing of any name may remain in the temporary
// directory.
TEST_F(ExporterTest, WithoutLibreOfficeNothingIsStarted) {
    SystemPresentationAutomationExporter::Options options;
    options.temporaryFolder = temporary();
    SystemPresentationAutomationExporter exporter(std::make_shared<FolderLocator>(std::nullopt), options);
    try {
        exporter.exportPDF(deck, PresentationSourceKind::keynote, {});
        FAIL();
    } catch (const PresentationAutomationError& error) {
        EXPECT_EQ(error, PresentationAutomationError::applicationUnavailable("LibreOffice"));
        EXPECT_STREQ(error.what(), "LibreOffice is not installed. Install it to import this presentation, or export "
                                   "the deck as a PDF from its presentation app and import that PDF.");
    }
    EXPECT_TRUE(fs::is_empty(temporary()));
}

TEST_F(ExporterTest, FailuresBecomeTheOperatorsSentences) {
    struct Case {
        const char* script;
        PresentationAutomationError expected;
        std::string sentence;
    };
    // A non-zero exit reports the trimmed standard error, or the status when there is no text or
    // it is not valid UTF-8, as with bytes 377 376. Killing the shell with signal 9 gives 128 + 9
    // = 137. Exit 0 without a PDF is still a failure: an "Error:" line on standard error becomes
    // the reason, chosen over the warning before it, and without one the PDF is reported missing.
    // An empty sentence skips the wording check.
    const Case cases[] = {
        {"exit 2", PresentationAutomationError::exportFailed("LibreOffice", "Automation exited with status 2"),
         "LibreOffice could not export a static PDF: Automation exited with status 2"},
        {"echo '  The deck is locked.  ' >&2; exit 1",
         PresentationAutomationError::exportFailed("LibreOffice", "The deck is locked."),
         "LibreOffice could not export a static PDF: The deck is locked."},
        {"printf '\\377\\376 bad bytes' >&2; exit 5",
         PresentationAutomationError::exportFailed("LibreOffice", "Automation exited with status 5"), ""},
        {"echo 'Not Authorised -1743' >&2; exit 1",
         PresentationAutomationError::exportFailed("LibreOffice", "Not Authorised -1743"), ""},
        {"kill -9 $$", PresentationAutomationError::exportFailed("LibreOffice", "Automation exited with status 137"), ""},
        {"echo 'convert /x/Static Export.pptx as a Impress document -> ...' ; exit 0",
         PresentationAutomationError::missingExportedPDF("LibreOffice"),
         "LibreOffice reported success but did not create the static PDF."},
        {"echo 'Warning: something' >&2; echo 'Error: source file could not be loaded' >&2; exit 0",
         PresentationAutomationError::exportFailed("LibreOffice", "Error: source file could not be loaded"),
         "LibreOffice could not export a static PDF: Error: source file could not be loaded"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.script);
        const auto error = failure(exporterRunning(test.script));
        EXPECT_EQ(error, test.expected) << error.what();
        if (!test.sentence.empty()) {
            EXPECT_EQ(error.description(), test.sentence);
        }
        EXPECT_TRUE(workFolders(temporary()).empty());
    }
}

// Writes 1 MiB to each stream, far more than a Linux pipe holds by default. An exporter that read
// one stream to its end before the other would hang, because the script blocks on the full pipe
// before it writes the PDF.
TEST_F(ExporterTest, BothPipesAreDrainedWhileLibreOfficeRuns) {
    auto exporter = exporterRunning(std::string("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2\n") + writesPDF);
    EXPECT_EQ(exporter.exportPDF(deck, PresentationSourceKind::powerPoint, {}), QByteArray("%PDF-stand-in deck bytes"));
}

// The script leaves one sleep in the background, records its pid, then turns itself into a second
// sleep. Killing only the direct child would leave the first running. The 300 ms limit is what
// appears as "0.3 seconds".
TEST_F(ExporterTest, AnExportThatNeverEndsTimesOutAndLeavesNothingBehind) {
    const auto pidFile = folder / "grandchild";
    const auto error = failure(exporterRunning("sleep 1000 & echo $! > '" + pidFile.string() + "'; exec sleep 1000", 300ms));
    EXPECT_EQ(error, PresentationAutomationError::exportFailed("LibreOffice", "Static export timed out after 0.3 seconds"));
    EXPECT_TRUE(workFolders(temporary()).empty());
    std::ifstream in(pidFile);
    // Stays 0 if the pid file is missing or empty, and the assertion then stops the test before a
    // meaningless pid is polled.
    pid_t grandchild = 0;
    in >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(DeckFiles::ends(grandchild));
}

// Read from default options, because exporterRunning replaces the limit with 20 seconds.
TEST_F(ExporterTest, TheDefaultTimeLimitIsTwoMinutes) {
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(SystemPresentationAutomationExporter::Options{}.timeLimit),
              120s);
}

TEST_F(ExporterTest, CancellingEndsTheExport) {
    auto exporter = exporterRunning("exec sleep 1000");
    QRVNSupport::CancellationSource source;
    // Nothing synchronises the two threads, so the cancel may land before the export starts or
    // while it runs; both must end in CancellationError.
    std::thread canceller([&] { source.cancel(); });
    EXPECT_THROW(exporter.exportPDF(deck, PresentationSourceKind::powerPoint, source.token()),
                 QRVNSupport::CancellationError);
    // Always reached, since EXPECT_THROW also absorbs exceptions of other types; destroying an
    // unjoined thread would end the program.
    canceller.join();
    EXPECT_TRUE(workFolders(temporary()).empty());
}

// The real LibreOffice: a flat deck the test writes, converted to .odp and .pptx, exported. Each
// conversion is made once per test program, when a test first asks for it.
class LibreOfficeExportTest : public ::testing::Test {
protected:
    // A function-local static, so the folder outlives single tests and the cached decks in it stay
    // on disk until the program exits.
    static const QRVNTestSupport::TemporaryFolder& folder() {
        static const QRVNTestSupport::TemporaryFolder made;
        return made;
    }
    // A failed conversion is cached too, as an empty path, so it is not retried and callers must
    // check for it. The returned reference survives later insertions because std::map does not
    // move its elements; a test can hold the .pptx path while the .odp is made.
    static const fs::path& converted(const std::string& format) {
        static std::map<std::string, fs::path> decks;
        if (!decks.count(format)) {
            const fs::path flat = folder() / "Three Slides.fodp";
            if (!fs::exists(flat)) {
                // The temporary stream closes at the end of this statement, so the deck is
                // complete before LibreOffice opens it.
                std::ofstream(flat) << DeckFiles::flatPresentation(3);
            }
            decks[format] = DeckFiles::convertWithLibreOffice(flat, format, folder().path());
        }
        return decks[format];
    }

    static int pageCount(const QByteArray& pdf) {
        // QBuffer needs a non-const array. The order of declaration matters as well: the document
        // is destroyed first, while its device and bytes still exist.
        QByteArray copy = pdf;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        return document.pageCount();
    }

    static SystemPresentationAutomationExporter exporter() {
        return SystemPresentationAutomationExporter(std::make_shared<SystemPresentationApplicationLocator>());
    }
};

TEST_F(LibreOfficeExportTest, ExportsDecksToPDFsWithTheirPages) {
    const fs::path& pptx = converted("pptx");
    const fs::path& odp = converted("odp");
    ASSERT_FALSE(pptx.empty());
    ASSERT_FALSE(odp.empty());
    auto system = exporter();
    EXPECT_EQ(pageCount(system.exportPDF(pptx, PresentationSourceKind::powerPoint, {})), 3);
    // An .odp goes through the same conversion.
    EXPECT_EQ(pageCount(system.exportPDF(odp, PresentationSourceKind::powerPoint, {})), 3);
}

// Each thread builds its own exporter. The deck is converted before the thread starts because the
// cache has no lock, and the first result is read only after the join.
TEST_F(LibreOfficeExportTest, TwoExportsAtOnceEachGetTheirOwnLibreOffice) {
    const fs::path& pptx = converted("pptx");
    ASSERT_FALSE(pptx.empty());
    QByteArray first, second;
    std::thread other([&] { first = exporter().exportPDF(pptx, PresentationSourceKind::powerPoint, {}); });
    second = exporter().exportPDF(pptx, PresentationSourceKind::powerPoint, {});
    other.join();
    EXPECT_EQ(pageCount(first), 3);
    EXPECT_EQ(pageCount(second), 3);
}

TEST_F(LibreOfficeExportTest, ADeckLibreOfficeCannotReadFailsWithItsWords) {
    const fs::path broken = folder() / "Broken.pptx";
    // Begins with the signature of a zip entry, as a real .pptx does, but nothing valid follows.
    // The space after the last escape matters: a hex digit there would be read as part of it.
    DeckFiles::write(broken, "PK\x03\x04 this is no zip at all");
    try {
        exporter().exportPDF(broken, PresentationSourceKind::powerPoint, {});
        FAIL();
    } catch (const PresentationAutomationError& error) {
        // LibreOffice exits 0 after a failed load and says so on standard error.
        EXPECT_EQ(error, PresentationAutomationError::exportFailed("LibreOffice", "Error: source file could not be loaded"))
            << error.what();
    }
}
