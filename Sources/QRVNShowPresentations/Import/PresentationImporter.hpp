#pragma once

#include "QRVNShowPresentations/Export/PresentationApplicationLocating.hpp"
#include "QRVNShowPresentations/Export/PresentationAutomationExporting.hpp"
#include "QRVNShowPresentations/Import/PDFPages.hpp"
#include "QRVNShowPresentations/Import/PreparedPresentationImport.hpp"
#include "QRVNShowPresentations/Import/PresentationCapabilities.hpp"
#include "QRVNShowPresentations/Import/PresentationReconciliation.hpp"
#include "QRVNShowCore/Document/ShowURL.hpp"
#include "QRVNSupport/CancellationToken.hpp"

#include <QByteArray>
#include <QSize>

#include <memory>
#include <optional>
#include <string>

namespace QRVNShowPresentations {

// The deck service's operations, run on the calling thread: what the capabilities are, the
// import of a deck file into show-core records, and the merge of a fresh import into a deck the
// show holds. Holds only its construction values; PresentationService runs it one operation at
// a time on its worker.
class PresentationImporter {
public:
    // Written into every page image's record.
    static constexpr const char* pageGeneratorVersion = "qrvn-pdf-raster-v1";
    // However a page is shaped, its bitmap never has a side longer than this.
    static constexpr int bitmapSideLimit = 16384;

    // `maximumPageDimension` is kept within 64...4096.
    PresentationImporter(std::shared_ptr<const PresentationApplicationLocating> applicationLocator,
                         std::shared_ptr<PresentationAutomationExporting> automationExporter, int maximumPageDimension);

    int maximumPageDimension() const { return maximumPageDimension_; }

    // Asks the locator again on every call.
    PresentationCapabilities capabilities() const;
    // Throws PresentationServiceError, or QRVNSupport::CancellationError when `cancellation` ends
    // an export.
    PreparedPresentationImport prepareImport(const QRVNShowCore::ShowURL& source,
                                             const QRVNSupport::CancellationToken& cancellation = {}) const;
    static PresentationReconciliation reconcile(const QRVNShowCore::ShowPresentation& existing,
                                                const PreparedPresentationImport& prepared);

    PresentationCapabilityState automationCapability(PresentationSourceKind kind, const std::string& applicationName) const;
    PreparedPresentationImport prepareAutomatedImport(const QRVNShowCore::ShowURL& source, PresentationSourceKind kind,
                                                      const QRVNSupport::CancellationToken& cancellation) const;
    PreparedPresentationImport prepareRasterizedImport(const QByteArray& originalData,
                                                       const QRVNShowCore::ShowURL& sourceURL, const QByteArray& pdfData,
                                                       QRVNShowCore::PresentationImportKind importKind) const;

    // The bitmap size of a page at `maximumDimension`: no value for an empty or non-finite box.
    static std::optional<QSize> pagePixelSize(const PDFPageBox& box, int maximumDimension);
    // The page's PNG, the same bytes on every run; no value when it cannot be made.
    static std::optional<QByteArray> render(const PDFPages& pages, int index, int maximumDimension);
    // SHA-256 as 64 lower-case hexadecimal digits.
    static std::string hash(const QByteArray& bytes);

private:
    std::shared_ptr<const PresentationApplicationLocating> applicationLocator_;
    std::shared_ptr<PresentationAutomationExporting> automationExporter_;
    int maximumPageDimension_;
};

} // namespace QRVNShowPresentations
