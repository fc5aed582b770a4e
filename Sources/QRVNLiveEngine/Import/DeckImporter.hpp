#pragma once

#include "QRVNLiveEngine/Import/MediaImporter.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNShowPresentations/Export/PresentationAutomationExporting.hpp"

#include <QByteArray>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

// Why a deck's PDF gave no pages; what() is the operator's sentence.
class DeckImportError : public std::runtime_error {
public:
    enum class Kind { unreadablePDF, noPages };

    explicit DeckImportError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Turns a PDF, Keynote or PowerPoint file into a deck entry of the library: the file is copied
// into Decks, its pages become PNGs in a page folder beside it and the notes come from the deck
// file itself. A failed import removes what it wrote. Blocks (an export may take minutes): run
// it on the import worker. Any thread.
class DeckImporter {
public:
    explicit DeckImporter(std::shared_ptr<QRVNShowPresentations::PresentationAutomationExporting> exporter);

    // Exports through LibreOffice found on PATH.
    static DeckImporter system();
    // For MediaImporter.
    MediaImporter::DeckImport function() const;

    // Throws DeckImportError, the exporter's PresentationAutomationError or the file system's
    // error; CancellationError once `watch.cancel` is cancelled (the export is stopped too).
    // Reports the pages drawn to `watch.progress` after each page, from 0 of the page count on.
    QRVNLiveModel::MediaItem importDeck(const std::filesystem::path& source,
                                        const QRVNLiveModel::ShowPackage& package,
                                        const MediaImporter::Watch& watch = {}) const;

    // Writes the pages into `folder` (relative to Media) as page-001.png and so on, in page
    // order; a page that can't be rendered leaves a gap in the numbering. Each path is added to
    // `written` as soon as its file exists, so a caller can remove them after a failure. Throws
    // DeckImportError or the file system's error, or CancellationError between two pages.
    static std::vector<std::string> render(const QByteArray& pdf, const std::string& folder,
                                           const QRVNLiveModel::ShowPackage& package,
                                           std::vector<std::string>& written,
                                           const MediaImporter::Watch& watch = {},
                                           const std::string& fileName = {});

private:
    std::shared_ptr<QRVNShowPresentations::PresentationAutomationExporting> exporter_;
};

} // namespace QRVNLiveEngine
