/*
 * Checks how the importer picks a route for a source URL and how it translates what goes wrong. A
 * fake locator decides whether an application seems installed and a fake exporter returns or
 * throws whatever the test sets, so these importer tests start no office program. Sources are real
 * files in a temporary folder, and refusals are compared both as error values and as the sentences
 * shown to the user. The raw names of the source kinds and the real locator's folder search are
 * tested here too.
 */
#include "QRVNShowPresentations/Export/PresentationAutomationError.hpp"
#include "QRVNShowPresentations/Export/PresentationSourceKind.hpp"
#include "QRVNShowPresentations/Import/PresentationImporter.hpp"
#include "QRVNShowPresentations/Import/PresentationServiceError.hpp"

#include "DeckFiles.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace QRVNShowPresentations;
using QRVNShowCore::ShowURL;
namespace fs = std::filesystem;

namespace {

// The paths are public and can change after the importer has been built, which lets a test install
// an application between two calls.
class FakeLocator final : public PresentationApplicationLocating {
public:
    std::optional<fs::path> keynote, powerPoint;
    std::optional<fs::path> applicationURL(PresentationSourceKind kind) const override {
        return kind == PresentationSourceKind::keynote ? keynote
             : kind == PresentationSourceKind::powerPoint ? powerPoint
                                                          : std::nullopt;
    }
};

// A test has to set the answer before an export can happen; calling an empty std::function throws
// std::bad_function_call. The call is counted before the answer runs, so an export that throws
// still counts.
class FakeExporter final : public PresentationAutomationExporting {
public:
    std::function<QByteArray(const fs::path&, PresentationSourceKind)> answer;
    int calls = 0;
    QByteArray exportPDF(const fs::path& source, PresentationSourceKind kind, const QRVNSupport::CancellationToken&) override {
        ++calls;
        return answer(source, kind);
    }
};

// Catches service errors alone, so a cancellation or an untranslated exporter error passes through
// and fails the test. The value returned after an unexpected success is there for the return type.
PresentationServiceError importFailure(const PresentationImporter& importer, const ShowURL& url) {
    try {
        importer.prepareImport(url);
    } catch (const PresentationServiceError& error) {
        return error;
    }
    ADD_FAILURE() << "imported " << url.absoluteString();
    return PresentationServiceError::emptyPDF();
}

ShowURL fileURL(const fs::path& path) { return ShowURL::fileURL(path.string()); }

// Only handed out by the fake locator. The fake exporter never runs it, so the file need not exist
// on the machine.
const std::string installed = "/usr/bin/soffice";

} // namespace

// Names must match exactly, including case: "powerPoint" reads back while "powerpoint" does not.
// Unknown and empty text give no value rather than a default kind.
TEST(PresentationSourceKind, RawValuesReadBackAndNothingElseReads) {
    EXPECT_EQ(allPresentationSourceKinds.size(), 3u);
    for (const auto kind : allPresentationSourceKinds) {
        EXPECT_EQ(presentationSourceKind(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(PresentationSourceKind::powerPoint), "powerPoint");
    for (const char* text : {"PDF", "powerpoint", "native", ""}) {
        EXPECT_EQ(presentationSourceKind(text), std::nullopt) << text;
    }
}

// Values are clamped to 64 through 4096, both included: 10 becomes 64, 10000 becomes 4096, and 64
// stays. The locator and exporter may be null here because only the stored number is read.
TEST(PresentationImporter, KeepsTheMaximumPageDimensionWithinItsRange) {
    for (const auto& [given, kept] : std::vector<std::pair<int, int>>{{10, 64}, {10000, 4096}, {2048, 2048}, {64, 64}}) {
        EXPECT_EQ(PresentationImporter(nullptr, nullptr, given).maximumPageDimension(), kept);
    }
}

TEST(PresentationImporter, CapabilitiesFollowTheLocatorOnEveryCall) {
    auto locator = std::make_shared<FakeLocator>();
    PresentationImporter importer(locator, std::make_shared<FakeExporter>(), 1024);
    using State = PresentationCapabilityState;
    EXPECT_EQ(importer.capabilities(),
              (PresentationCapabilities{State::ready(), State::unavailable("LibreOffice is not installed"),
                                        State::unavailable("LibreOffice is not installed")}));
    // The same importer is asked again after this change, so an answer remembered from the first
    // call would fail the checks below.
    locator->keynote = locator->powerPoint = installed;
    const auto found = importer.capabilities();
    EXPECT_EQ(found.pdf, State::ready());
    // Found is never ready: whether the export works is learned only by trying it.
    EXPECT_EQ(found[PresentationSourceKind::keynote], State::requiresAutomationPermission("LibreOffice"));
    EXPECT_EQ(found[PresentationSourceKind::powerPoint], State::requiresAutomationPermission("LibreOffice"));

    EXPECT_EQ(State::ready().text(), "ready");
    // Whatever reason is given is printed in quotes; the wording here is independent of what the
    // importer itself reports.
    EXPECT_EQ(State::unavailable("Keynote is not installed").text(), "unavailable(reason: \"Keynote is not installed\")");
    EXPECT_EQ(State::requiresAutomationPermission("LibreOffice").text(),
              "requiresAutomationPermission(applicationName: \"LibreOffice\")");
}

TEST(PresentationImporter, DispatchesByExtensionAndRefusesWhatItCannotRead) {
    QRVNTestSupport::TemporaryFolder folder;
    auto locator = std::make_shared<FakeLocator>();
    auto exporter = std::make_shared<FakeExporter>();
    // No case here should get as far as an export. If one did, this exception or the call count at
    // the end would show it.
    exporter->answer = [](const fs::path&, PresentationSourceKind) -> QByteArray { throw std::logic_error("unused"); };
    PresentationImporter importer(locator, exporter, 64);
    // These files exist, so their refusals come from the extension, the content or the missing
    // application. The missing.* sources below are deliberately not written.
    for (const char* name : {"notes.txt", "README", "Deck.KEYNOTE", "deck.odp", "not-a-pdf.PDF", "Deck.Key"}) {
        DeckFiles::write(folder / name, "bytes");
    }
    // Serves for both deck kinds, since the reason names LibreOffice in either case.
    const auto noKeynote = PresentationCapabilityState::unavailable("LibreOffice is not installed");
    struct Case {
        ShowURL url;
        PresentationServiceError expected;
        std::string sentence;
    };
    // The order of the checks shows in the results. A web address, or a file URL with a host, is
    // refused as not local. Then the extension counts, in any letter case: ".Key" and ".PDF" are
    // recognised, while ".KEYNOTE" is not and is reported as written. Even .odp is refused here,
    // although the exporter can convert one. The application is looked up before the file is read,
    // so missing.pptx reports the missing application, whereas missing.pdf, which needs none,
    // reports the file.
    const Case cases[] = {
        {*ShowURL::parse("https://example.com/deck.pdf"), PresentationServiceError::sourceMustBeLocalFile(),
         "Presentation source must be a local file"},
        {*ShowURL::parse("file://server/share/deck.pdf"), PresentationServiceError::sourceMustBeLocalFile(), ""},
        {fileURL(folder / "notes.txt"), PresentationServiceError::unsupportedSourceExtension("txt"),
         "Unsupported presentation source extension: txt"},
        {fileURL(folder / "README"), PresentationServiceError::unsupportedSourceExtension(""),
         "Unsupported presentation source extension: "},
        {fileURL(folder / "Deck.KEYNOTE"), PresentationServiceError::unsupportedSourceExtension("KEYNOTE"),
         "Unsupported presentation source extension: KEYNOTE"},
        {fileURL(folder / "deck.odp"), PresentationServiceError::unsupportedSourceExtension("odp"), ""},
        {fileURL(folder / "missing.pdf"), PresentationServiceError::sourceUnreadable("No such file or directory."),
         "Presentation source is unreadable: No such file or directory."},
        {fileURL(folder / "not-a-pdf.PDF"), PresentationServiceError::invalidPDF(), "The source is not a valid PDF"},
        {fileURL(folder / "Deck.Key"), PresentationServiceError::automationUnavailable(PresentationSourceKind::keynote, noKeynote),
         "keynote import is unavailable: unavailable(reason: \"LibreOffice is not installed\")"},
        {fileURL(folder / "missing.pptx"),
         PresentationServiceError::automationUnavailable(PresentationSourceKind::powerPoint, noKeynote), ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.url.absoluteString());
        const auto error = importFailure(importer, test.url);
        EXPECT_EQ(error, test.expected) << error.what();
        // An empty sentence means that only the error value is compared.
        if (!test.sentence.empty()) {
            EXPECT_EQ(error.description(), test.sentence);
        }
    }
    // A folder named like a PDF is unreadable, never an invalid PDF.
    fs::create_directory(folder / "folder.pdf");
    EXPECT_EQ(importFailure(importer, fileURL(folder / "folder.pdf")),
              PresentationServiceError::sourceUnreadable("Is a directory."));
    // Covers every case above and the folder, as they all share this exporter.
    EXPECT_EQ(exporter->calls, 0);
}

TEST(PresentationImporter, ExporterFailuresBecomeServiceErrors) {
    QRVNTestSupport::TemporaryFolder folder;
    auto locator = std::make_shared<FakeLocator>();
    // With both applications apparently installed, the importer goes on to call the exporter
    // instead of stopping at the lookup.
    locator->keynote = locator->powerPoint = installed;
    auto exporter = std::make_shared<FakeExporter>();
    PresentationImporter importer(locator, exporter, 64);
    DeckFiles::write(folder / "Show.pptx", "pptx bytes");
    DeckFiles::write(folder / "Show.key", "key bytes");

    struct Case {
        const char* name;
        const char* file;
        std::function<QByteArray()> fails;
        PresentationServiceError expected;
        std::string sentence;
    };
    // Refused permission becomes an unavailable import that names the application from the error.
    // A failed export or a missing PDF keeps the exporter's sentence, which the service error then
    // wraps in its own: "keynote static export failed: LibreOffice could not export ...". A plain
    // system error contributes its message with a full stop added. Bytes that are returned but are
    // no PDF count as an invalid PDF, just as for a source that was a PDF to begin with.
    const Case cases[] = {
        {"refused permission", "Show.pptx",
         [] () -> QByteArray { throw PresentationAutomationError::permissionDenied("Other Office"); },
         PresentationServiceError::automationUnavailable(
             PresentationSourceKind::powerPoint, PresentationCapabilityState::requiresAutomationPermission("Other Office")),
         "powerPoint import is unavailable: requiresAutomationPermission(applicationName: \"Other Office\")"},
        {"export failed", "Show.key",
         [] () -> QByteArray { throw PresentationAutomationError::exportFailed("LibreOffice", "Automation exited with status 2"); },
         PresentationServiceError::automationFailed(PresentationSourceKind::keynote,
             "LibreOffice could not export a static PDF: Automation exited with status 2"),
         "keynote static export failed: LibreOffice could not export a static PDF: Automation exited with status 2"},
        {"no PDF", "Show.pptx",
         [] () -> QByteArray { throw PresentationAutomationError::missingExportedPDF("LibreOffice"); },
         PresentationServiceError::automationFailed(PresentationSourceKind::powerPoint,
             "LibreOffice reported success but did not create the static PDF."), ""},
        {"file error", "Show.pptx",
         [] () -> QByteArray { throw std::system_error(std::make_error_code(std::errc::no_space_on_device)); },
         PresentationServiceError::automationFailed(PresentationSourceKind::powerPoint, "No space left on device."), ""},
        {"not a PDF", "Show.pptx", [] { return QByteArray("not a pdf"); }, PresentationServiceError::invalidPDF(), ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Captures the current case by reference, so it is valid only within this round of the
        // loop and is replaced in the next one. It also checks that the exporter is given the
        // deck's own path.
        exporter->answer = [&](const fs::path& source, PresentationSourceKind) {
            EXPECT_EQ(source, folder / test.file);
            return test.fails();
        };
        const auto error = importFailure(importer, fileURL(folder / test.file));
        EXPECT_EQ(error, test.expected) << error.what();
        if (!test.sentence.empty()) {
            EXPECT_EQ(error.description(), test.sentence);
        }
    }
    // Cancellation is not an export failure.
    exporter->answer = [](const fs::path&, PresentationSourceKind) -> QByteArray { throw QRVNSupport::CancellationError(); };
    // Tested without importFailure because the cancellation must arrive with its own type, not
    // wrapped in a service error.
    EXPECT_THROW(importer.prepareImport(fileURL(folder / "Show.pptx")), QRVNSupport::CancellationError);
}

TEST(PresentationImporter, AnAutomatedDeckKeepsItsOwnBytesAndHash) {
    QRVNTestSupport::TemporaryFolder folder;
    auto locator = std::make_shared<FakeLocator>();
    locator->keynote = installed;
    auto exporter = std::make_shared<FakeExporter>();
    // Goes into a PDF comment after the drawing operators, "% export 1" and then "% export 2". The
    // two files differ in bytes but draw the same red page.
    int exports = 0;
    exporter->answer = [&](const fs::path&, PresentationSourceKind kind) {
        EXPECT_EQ(kind, PresentationSourceKind::keynote);
        // Each export differs byte for byte, as a real application's may.
        return DeckFiles::rawPDF({{.content = DeckFiles::filled(1, 0, 0, 0, 0, 200, 100) + "% export " +
                                              std::to_string(++exports)}});
    };
    PresentationImporter importer(locator, exporter, 64);
    DeckFiles::write(folder / "Quarterly Review.key", "keynote deck");
    const auto first = importer.prepareImport(fileURL(folder / "Quarterly Review.key"));
    // The second import reads the same deck but receives a different PDF, which is what gives the
    // hash and fingerprint comparisons below their meaning.
    const auto second = importer.prepareImport(fileURL(folder / "Quarterly Review.key"));
    EXPECT_EQ(first.originalData, QByteArray("keynote deck"));
    // The hash is that of the deck's bytes, not of the exported PDF, so importing an unchanged
    // deck again yields the same asset.
    EXPECT_EQ(first.sourceAsset.contentHash, PresentationImporter::hash("keynote deck"));
    EXPECT_EQ(first.sourceAsset.contentHash, second.sourceAsset.contentHash);
    // Equal although the PDFs differ, so the fingerprint cannot depend on the raw bytes of the
    // export.
    EXPECT_EQ(first.pages.at(0).slide.fingerprint, second.pages.at(0).slide.fingerprint);
    EXPECT_EQ(first.presentation.title, "Quarterly Review");
    EXPECT_EQ(first.presentation.importKind, QRVNShowCore::PresentationImportKind::keynote);
    EXPECT_EQ(first.sourceAsset.metadata.at("sourceKind"), "keynote");
    // The managed file is identified by the content hash and keeps the original file name,
    // extension included, while the title above drops it.
    EXPECT_EQ(*first.sourceAsset.locator.managedFile(),
              (QRVNShowCore::AssetLocator::Managed{first.sourceAsset.contentHash, "Quarterly Review.key"}));
}

TEST(SystemPresentationApplicationLocator, FindsAnExecutableSofficeForBothDeckKinds) {
    QRVNTestSupport::TemporaryFolder folder;
    fs::create_directory(folder / "empty");
    fs::create_directory(folder / "plain");
    // Written without the execute bit, so the name matches but the file cannot be run. The script
    // under "office" does get that bit from writeScript.
    DeckFiles::write(folder / "plain" / "soffice", "not executable");
    fs::create_directory(folder / "office");
    DeckFiles::writeScript(folder / "office" / "soffice", "exit 0");

    // The folder without soffice comes first, so the search has to go on past it to the next one.
    const SystemPresentationApplicationLocator found({folder / "empty", folder / "office"});
    EXPECT_EQ(found.applicationURL(PresentationSourceKind::keynote), folder / "office" / "soffice");
    EXPECT_EQ(found.applicationURL(PresentationSourceKind::powerPoint), folder / "office" / "soffice");
    // Nothing is returned for a PDF even though a usable soffice is there, as that kind needs no
    // application.
    EXPECT_EQ(found.applicationURL(PresentationSourceKind::pdf), std::nullopt);
    // Each folder is searched alone, so no later folder can hide a wrong match.
    for (const char* name : {"empty", "plain"}) {
        EXPECT_EQ(SystemPresentationApplicationLocator({folder / name}).applicationURL(PresentationSourceKind::powerPoint),
                  std::nullopt) << name;
    }
}
