#include "QRVNShowPresentations/Export/SystemPresentationAutomationExporter.hpp"
#include "QRVNShowPresentations/Import/PresentationService.hpp"

#include "DeckFiles.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace QRVNShowPresentations;
using QRVNShowCore::ShowURL;
namespace fs = std::filesystem;

namespace {

// The service as the application makes it: the system locator shared with the real exporter.
PresentationService systemService(QRVNSupport::Executor& executor, int maximum = 256) {
    // One locator serves both importer and exporter, so the program that the importer finds is the
    // one that the exporter starts.
    auto locator = std::make_shared<SystemPresentationApplicationLocator>();
    return PresentationService(
        PresentationImporter(locator, std::make_shared<SystemPresentationAutomationExporter>(locator), maximum), executor);
}

} // namespace

// Three requests are made before any is waited for, the last of which fails. The failure must
// still come last, however quickly it is found.
TEST(PresentationService, AnswersOnTheCallersExecutorInTheOrderAsked) {
    QRVNTestSupport::TemporaryFolder folder;
    const QByteArray pdf = DeckFiles::drawnPDF({{QSizeF(960, 540), QColor(200, 20, 20)}, {QSizeF(960, 540), Qt::green}});
    DeckFiles::write(folder / "Talk.pdf", pdf);
    QRVNSupport::VirtualTime executor;
    // Held by pointer so that the case can destroy the service while the executor lives on. The
    // locator is given the temporary folder, which holds no office program, so LibreOffice counts
    // as not installed on any machine. A PDF needs no conversion, hence no exporter.
    auto service = std::make_unique<PresentationService>(
        PresentationImporter(std::make_shared<SystemPresentationApplicationLocator>(std::vector<fs::path>{folder.path()}),
                             nullptr, 256),
        executor);

    std::vector<std::string> answers;
    std::optional<PreparedPresentationImport> imported;
    service->capabilities([&](PresentationCapabilities capabilities) {
        answers.push_back("capabilities");
        EXPECT_EQ(capabilities.powerPoint, PresentationCapabilityState::unavailable("LibreOffice is not installed"));
    });
    service->prepareImport(ShowURL::fileURL((folder / "Talk.pdf").string()), {}, [&](PresentationService::ImportOutcome outcome) {
        answers.push_back("import");
        // In a callback, ASSERT leaves only the callback and the test goes on. That is why the
        // import is checked again further down before it is used.
        ASSERT_TRUE(std::holds_alternative<PreparedPresentationImport>(outcome));
        imported = std::get<PreparedPresentationImport>(std::move(outcome));
    });
    service->prepareImport(ShowURL::fileURL((folder / "Missing.pdf").string()), {}, [&](PresentationService::ImportOutcome outcome) {
        answers.push_back("failure");
        ASSERT_TRUE(std::holds_alternative<PresentationServiceError>(outcome));
        EXPECT_EQ(std::get<PresentationServiceError>(outcome).kind(), PresentationServiceError::Kind::sourceUnreadable);
    });
    service->waitUntilIdle();
    EXPECT_TRUE(answers.empty()) << "answers wait for the caller's executor";
    // The worker has finished by now, but its answers are only queued; this call is what runs the
    // callbacks.
    executor.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<std::string>{"capabilities", "import", "failure"}));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->pages.size(), 2u);

    bool reconciled = false;
    // The deck is compared with the very import it came from, so nothing can have changed and no
    // conflict may be reported.
    service->reconcile(imported->presentation, *imported, [&](PresentationReconciliation result) {
        reconciled = true;
        EXPECT_TRUE(result.conflicts.empty());
    });
    service->waitUntilIdle();
    executor.runUntilIdle();
    EXPECT_TRUE(reconciled);

    // Answers not given when the service goes are dropped.
    bool late = false;
    service->capabilities([&](PresentationCapabilities) { late = true; });
    // Waiting first puts the answer in the executor's queue, so the case covers an answer already
    // on its way and not merely work that had not begun.
    service->waitUntilIdle();
    service.reset();
    executor.runUntilIdle();
    EXPECT_FALSE(late);
}

// An import still running after the teardown limit is left to end on its own: it reads the deck
// and answers with what it holds, never with the service that is gone.
TEST(PresentationService, AnImportLeftRunningAtTeardownTouchesNothingOfTheService) {
    QRVNTestSupport::TemporaryFolder folder;
    DeckFiles::write(folder / "Talk.pdf", DeckFiles::drawnPDF({{QSizeF(960, 540), Qt::red}}));
    QRVNSupport::VirtualTime executor;
    QRVNTestSupport::HeldWorker held("qrvn.presentations");
    // Taken before the service exists and compared as a difference, so workers left behind by
    // other cases in the same process do not disturb the count.
    const auto leftBefore = QRVNSupport::leftToEnd();
    bool answered = false;
    {
        PresentationService service(
            PresentationImporter(std::make_shared<SystemPresentationApplicationLocator>(std::vector<fs::path>{folder.path()}),
                                 nullptr, 256),
            executor);
        service.prepareImport(ShowURL::fileURL((folder / "Talk.pdf").string()), {},
                              [&](PresentationService::ImportOutcome) { answered = true; });
        // Without this the service might be torn down before the import began, and there would be
        // no running work to leave behind.
        ASSERT_TRUE(held.waitUntilHeld());
    }
    // The service was destroyed at the end of the block while its worker was still held, so the
    // teardown had to give up waiting and count one more worker as left.
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 1) << "the held import was waited for";
    // Released only now, so the import does its reading after the service is gone. The wait that
    // follows keeps the folder and the executor alive until the worker has ended.
    held.release();
    ASSERT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    // Gives an answer queued by mistake the chance to run; without it the last check would pass
    // for the wrong reason.
    executor.runUntilIdle();
    EXPECT_FALSE(answered) << "an answer of a service that is gone was given";
}

TEST(PresentationService, ImportsARealPowerPointDeckThroughLibreOffice) {
    QRVNTestSupport::TemporaryFolder folder;
    const fs::path flat = folder / "Keynote Speech.fodp";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before LibreOffice reads it.
    std::ofstream(flat) << DeckFiles::flatPresentation(3);
    const fs::path pptx = DeckFiles::convertWithLibreOffice(flat, "pptx", folder.path());
    // An empty path means that the conversion gave no file, so this case needs a working
    // LibreOffice.
    ASSERT_FALSE(pptx.empty());

    QRVNSupport::VirtualTime executor;
    auto service = systemService(executor);
    std::optional<PresentationService::ImportOutcome> outcome;
    service.capabilities([&](PresentationCapabilities capabilities) {
        // Being installed is not reported as plainly available: the state names the program and
        // says that permission is still needed.
        EXPECT_EQ(capabilities.powerPoint, PresentationCapabilityState::requiresAutomationPermission("LibreOffice"));
    });
    service.prepareImport(ShowURL::fileURL(pptx.string()), {}, [&](PresentationService::ImportOutcome result) {
        outcome = std::move(result);
    });
    service.waitUntilIdle();
    executor.runUntilIdle();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<PreparedPresentationImport>(*outcome))
        << (std::holds_alternative<PresentationServiceError>(*outcome) ? std::get<PresentationServiceError>(*outcome).what() : "");
    const auto& prepared = std::get<PreparedPresentationImport>(*outcome);
    EXPECT_EQ(prepared.pages.size(), 3u);
    EXPECT_EQ(prepared.sourceAsset.metadata.at("sourceKind"), "powerPoint");
    EXPECT_EQ(prepared.sourceAsset.metadata.at("pageCount"), "3");
    // What is kept is the PowerPoint file as it was on disk, not something made from it on the way
    // to the pages, and the hash is taken over those same bytes.
    EXPECT_EQ(prepared.originalData, DeckFiles::read(pptx));
    EXPECT_EQ(prepared.sourceAsset.contentHash, PresentationImporter::hash(DeckFiles::read(pptx)));
    EXPECT_EQ(prepared.presentation.title, "Keynote Speech");
    EXPECT_EQ(prepared.presentation.importKind, QRVNShowCore::PresentationImportKind::powerPoint);
    // Three slides of three colours: three different pictures.
    EXPECT_NE(prepared.pages[0].slide.fingerprint, prepared.pages[1].slide.fingerprint);
    EXPECT_NE(prepared.pages[1].slide.fingerprint, prepared.pages[2].slide.fingerprint);
    const QImage first = QImage::fromData(prepared.pages[0].pngData, "PNG");
    // The longest side equals the default maximum of systemService, whichever way the slides are
    // turned.
    EXPECT_EQ(std::max(first.width(), first.height()), 256);
}

TEST(PresentationService, CancellingAnImportEndsItsExport) {
    QRVNTestSupport::TemporaryFolder folder;
    // Stands in for LibreOffice and would run for 1000 seconds. With exec, sleep replaces the
    // shell, so ending the process ends the sleep and leaves no child behind.
    DeckFiles::writeScript(folder / "soffice", "exec sleep 1000");
    // Not a real deck, which is enough here because the script never reads it.
    DeckFiles::write(folder / "Deck.pptx", "deck");
    auto locator = std::make_shared<SystemPresentationApplicationLocator>(std::vector<fs::path>{folder.path()});
    QRVNSupport::VirtualTime executor;
    PresentationService service(
        PresentationImporter(locator, std::make_shared<SystemPresentationAutomationExporter>(locator), 64), executor);
    QRVNSupport::CancellationSource cancel;
    std::optional<PresentationService::ImportOutcome> outcome;
    service.prepareImport(ShowURL::fileURL((folder / "Deck.pptx").string()), cancel.token(),
                          [&](PresentationService::ImportOutcome result) { outcome = std::move(result); });
    // Comes straight after the request, so it may strike before the export starts or while it
    // runs; both must end in the same outcome.
    cancel.cancel();
    // Would last as long as the script's sleep if cancelling did not end the export.
    service.waitUntilIdle();
    executor.runUntilIdle();
    ASSERT_TRUE(outcome);
    // Cancelling has its own alternative in the outcome and is not reported as a service error.
    EXPECT_TRUE(std::holds_alternative<QRVNSupport::CancellationError>(*outcome));
}
