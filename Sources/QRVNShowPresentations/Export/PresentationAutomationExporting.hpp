#pragma once

#include "QRVNShowPresentations/Export/PresentationSourceKind.hpp"
#include "QRVNSupport/CancellationToken.hpp"

#include <QByteArray>

#include <filesystem>

namespace QRVNShowPresentations {

// Turns a deck into the bytes of a PDF. Blocks until the export ends: call it on a worker.
class PresentationAutomationExporting {
public:
    virtual ~PresentationAutomationExporting() = default;
    // Throws PresentationAutomationError, QRVNSupport::CancellationError when `cancellation` ends
    // the export, or the system's file error.
    virtual QByteArray exportPDF(const std::filesystem::path& source, PresentationSourceKind kind,
                                 const QRVNSupport::CancellationToken& cancellation) = 0;
};

} // namespace QRVNShowPresentations
