/*
 * Turns a presentation into a media item by way of a PDF. A PDF source is read as it is; other
 * decks go through the exporter first. importDeck() then copies the source into the package and
 * has render() draw the PDF page by page into PNG files. Both add each path they write to one
 * shared list, which importDeck() uses to remove everything when a later step throws. Cancellation
 * travels as an exception along the same way.
 */
#include "QRVNLiveEngine/Import/DeckImporter.hpp"

#include "QRVNLiveEngine/Import/PresenterNotes.hpp"
#include "QRVNShowPresentations/Export/FileBytes.hpp"
#include "QRVNShowPresentations/Export/SystemPresentationAutomationExporter.hpp"
#include "QRVNShowPresentations/Import/DeckPageRenderer.hpp"
#include "QRVNSupport/DiskNames.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <cstdio>
#include <exception>

namespace QRVNLiveEngine {

namespace fs = std::filesystem;
using QRVNLiveModel::DeckInfo;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::ShowPackage;
using QRVNShowPresentations::DeckPageRenderer;
using QRVNShowPresentations::PresentationSourceKind;

namespace {

const char* sentenceOf(DeckImportError::Kind kind) {
    switch (kind) {
    case DeckImportError::Kind::unreadablePDF:
        return "The presentation couldn't be read as pages.";
    case DeckImportError::Kind::noPages:
        return "The presentation has no slides.";
    }
    return "The presentation couldn't be read as pages.";
}

// Pads to at least three digits, so page 7 becomes "/page-007.png" and names sort in page order up
// to 999; page 1000 simply takes four digits.
std::string pagePath(const std::string& folder, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "/page-%03d.png", number);
    return folder + name;
}

} // namespace

DeckImportError::DeckImportError(Kind kind) : std::runtime_error(sentenceOf(kind)), kind_(kind) {}

DeckImporter::DeckImporter(std::shared_ptr<QRVNShowPresentations::PresentationAutomationExporting> exporter)
    : exporter_(std::move(exporter)) {}

DeckImporter DeckImporter::system() {
    return DeckImporter(std::make_shared<QRVNShowPresentations::SystemPresentationAutomationExporter>(
        std::make_shared<QRVNShowPresentations::SystemPresentationApplicationLocator>()));
}

MediaImporter::DeckImport DeckImporter::function() const {
    // The function holds its own copy of the importer, which shares the exporter, so it stays
    // usable after this object is gone.
    return [importer = *this](const fs::path& source, const ShowPackage& package, const MediaImporter::Watch& watch) {
        return importer.importDeck(source, package, watch);
    };
}

std::vector<std::string> DeckImporter::render(const QByteArray& pdf, const std::string& folder,
                                              const ShowPackage& package, std::vector<std::string>& written,
                                              const MediaImporter::Watch& watch, const std::string& fileName) {
    DeckPageRenderer::Opening opening = DeckPageRenderer::Opening::unreadable;
    const auto renderer = DeckPageRenderer::open(pdf, opening);
    // Checked before the missing renderer, so that a PDF without pages isn't reported as
    // unreadable; importDeck() turns the empty list into its own error.
    if (opening == DeckPageRenderer::Opening::noPages) {
        return {};
    }
    if (!renderer) {
        throw DeckImportError(DeckImportError::Kind::unreadablePDF);
    }
    const int count = renderer->pageCount();
    const auto report = [&](int done) {
        if (watch.progress) {
            watch.progress(QRVNLiveModel::ImportProgress{fileName, done, count});
        }
    };
    report(0);
    std::vector<std::string> pages;
    for (int index = 0; index < count; ++index) {
        watch.cancel.throwIfCancelled();
        // A page without a picture is skipped but still counted as done below: if page 2 of 3
        // fails, two paths are returned and the progress still ends at 3 of 3.
        if (const auto png = renderer->png(index)) {
            const std::string path = pagePath(folder, index + 1);
            package.writeMedia(std::string_view(png->constData(), static_cast<std::size_t>(png->size())), path);
            written.push_back(path);
            pages.push_back(path);
        }
        report(index + 1);
    }
    return pages;
}

MediaItem DeckImporter::importDeck(const fs::path& source, const ShowPackage& package,
                                   const MediaImporter::Watch& watch) const {
    // Lowercased so that "Talk.PDF" is taken for a PDF and not sent to the exporter.
    const std::string extension = QRVNSupport::Unicode::lowercased(source.extension().string());
    QByteArray pdf;
    std::vector<std::string> notes;
    std::string kindName;
    if (extension == ".pdf") {
        pdf = QRVNShowPresentations::readFileBytes(source);
        kindName = "PDF";
    } else {
        // Every extension other than .pdf and .key is exported as PowerPoint; the caller has to
        // keep other kinds of file out.
        const auto kind = extension == ".key" ? PresentationSourceKind::keynote : PresentationSourceKind::powerPoint;
        pdf = exporter_->exportPDF(source, kind, watch.cancel);
        if (kind == PresentationSourceKind::keynote) {
            kindName = "Keynote"; // no notes: they are read only from PowerPoint packages here
        } else {
            kindName = "PowerPoint";
            notes = PresenterNotes::powerPoint(source);
        }
    }

    const std::string base = source.stem().string();
    // The pages' folder is the importer's own, never shown: named so that every disk takes it.
    const std::string folder = std::string(ShowPackage::folder(MediaKind::deck)) + "/" +
                               QRVNSupport::portableName(base) + " " + QRVNSupport::UUID::random().string().substr(0, 6);
    // Declared outside the try so that the handler can still see it. The reading and exporting
    // above come before any write to the package, so a failure there leaves nothing to remove.
    std::vector<std::string> written;
    try {
        written.push_back(package.importFile(source, std::string(ShowPackage::folder(MediaKind::deck))));
        // A copy of the string, not a reference: render() appends to `written`, which may move its
        // elements.
        const std::string copy = written.front();
        std::vector<std::string> pages = render(pdf, folder, package, written, watch, source.filename().string());
        // Also reached when the PDF has pages but none of them could be drawn, so a deck is never
        // returned without a picture to show.
        if (pages.empty()) {
            throw DeckImportError(DeckImportError::Kind::noPages);
        }
        DeckInfo deck(std::move(pages), std::move(notes), {}, kindName, std::nullopt, std::nullopt, std::nullopt);
        return MediaItem(QRVNSupport::UUID::random(), MediaKind::deck, base, copy, std::nullopt, std::nullopt,
                         std::nullopt, std::move(deck), std::nullopt, std::nullopt);
    } catch (...) {
        // Pages first, so their folder is empty and goes with the last one; then the copy. A
        // cancelled deck goes the same way.
        package.removeOldFiles(std::vector<std::string>(written.rbegin(), written.rend()));
        // Rethrows the same exception with its type kept, so the caller can still tell a
        // cancellation from a failure.
        throw;
    }
}

} // namespace QRVNLiveEngine
