#pragma once

#include "QRVNShowPresentations/Export/PresentationApplicationLocating.hpp"
#include "QRVNShowPresentations/Export/PresentationAutomationExporting.hpp"

#include <chrono>
#include <filesystem>
#include <memory>

namespace QRVNShowPresentations {

// Exports Keynote and PowerPoint decks with LibreOffice run headless as a child process, in a
// private work folder with a fresh profile of its own, so a LibreOffice the user has open never
// takes the job; a PDF is read as it is. Several exports may run at once. Any thread.
class SystemPresentationAutomationExporter final : public PresentationAutomationExporting {
public:
    struct Options {
        std::chrono::steady_clock::duration timeLimit = std::chrono::seconds(120);
        std::chrono::steady_clock::duration grace = std::chrono::seconds(5);
        // The system's temporary folder when empty.
        std::filesystem::path temporaryFolder;
    };

    explicit SystemPresentationAutomationExporter(std::shared_ptr<const PresentationApplicationLocating> locator,
                                                  Options options);
    explicit SystemPresentationAutomationExporter(std::shared_ptr<const PresentationApplicationLocating> locator)
        : SystemPresentationAutomationExporter(std::move(locator), Options{}) {}

    QByteArray exportPDF(const std::filesystem::path& source, PresentationSourceKind kind,
                         const QRVNSupport::CancellationToken& cancellation) override;

    // The start of every work folder's name.
    static constexpr const char* workFolderPrefix = "qrvn-presentation-export-";

private:
    std::shared_ptr<const PresentationApplicationLocating> locator_;
    Options options_;
};

} // namespace QRVNShowPresentations
