/*
 * Turns a deck file into show-core records and merges a fresh import into a deck the show already
 * holds. The file's extension picks the route: a PDF is read and rasterized directly, while the
 * other accepted kinds are first exported to PDF through the automation exporter, and both routes
 * end in prepareRasterizedImport. There each page becomes a PNG whose SHA-256 serves as content
 * hash, file name and slide fingerprint. reconcile later pairs old slides with new pages by that
 * fingerprint alone, so the merge depends on rendering giving stable bytes.
 */
#include "QRVNShowPresentations/Import/PresentationImporter.hpp"

#include "QRVNShowPresentations/Export/FileBytes.hpp"
#include "QRVNShowPresentations/Export/PresentationAutomationError.hpp"
#include "QRVNShowPresentations/Import/PresentationServiceError.hpp"
#include "QRVNLiveModel/Package/ContentHash.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace QRVNShowPresentations {

using QRVNShowCore::ShowURL;
using QRVNSupport::UUID;

namespace {

// `path` keeps trailing slashes, while `name` is taken after they are stripped: the decoded path
// /decks/a.pdf/ gives the name a.pdf.
struct LocalSource {
    std::filesystem::path path;
    std::string name; // the last path component
};

// Gives -1 for anything that is not a hexadecimal digit, which percentDecoded uses as its validity
// test.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns each well-formed escape into one byte and copies a malformed one unchanged: %20 becomes 2
// * 16 + 0 = 32, a space, while %2G stays as three characters. The bytes are not checked as UTF-8,
// and %00 yields a zero byte that readSource later refuses.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist before they are read: in "a%2" the sign is at 1, 1 + 2 is not
        // below the size 3, and the sign is copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// A file URL on this computer: no host, or "localhost".
std::optional<LocalSource> localSource(const ShowURL& url) {
    if (!url.isFileURL()) {
        return std::nullopt;
    }
    const auto host = url.host();
    if (host && !host->empty() && QRVNSupport::Unicode::lowercased(*host) != "localhost") {
        return std::nullopt;
    }
    // Decoding comes before the search for the last slash, so an escaped slash (%2F) also
    // separates components.
    std::string path = percentDecoded(url.path());
    std::string trimmed = path;
    // Stopping at one character keeps the root path "/" from becoming empty.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.rfind('/');
    return LocalSource{std::filesystem::path(path), slash == std::string::npos ? trimmed : trimmed.substr(slash + 1)};
}

// Takes what follows the last dot, with its case kept: deck.final.PDF gives PDF. A name without a
// dot has an empty extension, which prepareImport rejects.
std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Cuts only at the last dot, so deck.final.pdf gives deck.final, and a name such as .pdf gives an
// empty title.
std::string titleOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Reports a failed read as sourceUnreadable. Only std::system_error is translated; other
// exceptions, such as running out of memory, pass through to the caller.
QByteArray readSource(const std::filesystem::path& path) {
    // A zero byte would end the path early in system calls that take C strings, so another file
    // than the one named could be read.
    if (path.native().find('\0') != std::string::npos) {
        throw PresentationServiceError::sourceUnreadable(
            reasonSentence(std::make_error_code(std::errc::invalid_argument)));
    }
    try {
        return readFileBytes(path);
    } catch (const std::system_error& error) {
        throw PresentationServiceError::sourceUnreadable(reasonSentence(error.code()));
    }
}

QRVNShowCore::PresentationImportKind importKindOf(PresentationSourceKind kind) {
    switch (kind) {
    case PresentationSourceKind::pdf:
        return QRVNShowCore::PresentationImportKind::pdf;
    case PresentationSourceKind::keynote:
        return QRVNShowCore::PresentationImportKind::keynote;
    case PresentationSourceKind::powerPoint:
        return QRVNShowCore::PresentationImportKind::powerPoint;
    }
    return QRVNShowCore::PresentationImportKind::pdf;
}

} // namespace

// Either pointer may be null. Without a locator both automated kinds count as not installed;
// without an exporter prepareAutomatedImport refuses before reading the source.
PresentationImporter::PresentationImporter(std::shared_ptr<const PresentationApplicationLocating> applicationLocator,
                                           std::shared_ptr<PresentationAutomationExporting> automationExporter,
                                           int maximumPageDimension)
    : applicationLocator_(std::move(applicationLocator)), automationExporter_(std::move(automationExporter)),
      maximumPageDimension_(std::clamp(maximumPageDimension, 64, 4096)) {}

// Finding the application is not enough for a ready state, because a refused permission shows only
// when exportPDF is tried. The best answer here is therefore requiresAutomationPermission.
PresentationCapabilityState PresentationImporter::automationCapability(PresentationSourceKind kind,
                                                                       const std::string& applicationName) const {
    const auto application = applicationLocator_ ? applicationLocator_->applicationURL(kind) : std::nullopt;
    if (!application) {
        return PresentationCapabilityState::unavailable(applicationName + " is not installed");
    }
    return PresentationCapabilityState::requiresAutomationPermission(applicationName);
}

PresentationCapabilities PresentationImporter::capabilities() const {
    // Both automated kinds are exported by the same program here, which the sentences name.
    const std::string name = SystemPresentationApplicationLocator::applicationName;
    PresentationCapabilities capabilities;
    capabilities.pdf = PresentationCapabilityState::ready();
    capabilities.keynote = automationCapability(PresentationSourceKind::keynote, name);
    capabilities.powerPoint = automationCapability(PresentationSourceKind::powerPoint, name);
    return capabilities;
}

// Chooses the route by extension alone, ignoring case, and does not look at the content: another
// format named .pdf fails later as invalidPDF. The cancellation token reaches only the automated
// export; a PDF import runs to its end.
PreparedPresentationImport PresentationImporter::prepareImport(const ShowURL& source,
                                                               const QRVNSupport::CancellationToken& cancellation) const {
    const auto local = localSource(source);
    if (!local) {
        throw PresentationServiceError::sourceMustBeLocalFile();
    }
    const std::string extension = extensionOf(local->name);
    const std::string lowered = QRVNSupport::Unicode::lowercased(extension);
    if (lowered == "pdf") {
        const QByteArray bytes = readSource(local->path);
        // For a PDF the same bytes are both the original to keep and the pages to draw.
        return prepareRasterizedImport(bytes, source, bytes, QRVNShowCore::PresentationImportKind::pdf);
    }
    if (lowered == "key") {
        return prepareAutomatedImport(source, PresentationSourceKind::keynote, cancellation);
    }
    if (lowered == "ppt" || lowered == "pptx") {
        return prepareAutomatedImport(source, PresentationSourceKind::powerPoint, cancellation);
    }
    throw PresentationServiceError::unsupportedSourceExtension(extension);
}

// Exports the deck to PDF, then rasterizes that PDF while keeping the deck's own bytes as the
// original. The URL is resolved again because this method is public and can be called without
// prepareImport.
PreparedPresentationImport PresentationImporter::prepareAutomatedImport(
    const ShowURL& source, PresentationSourceKind kind, const QRVNSupport::CancellationToken& cancellation) const {
    const auto local = localSource(source);
    if (!local) {
        throw PresentationServiceError::sourceMustBeLocalFile();
    }
    // Asked afresh, so an application installed or removed since the last query is noticed. `all`
    // must stay in scope because `capability` may refer into it.
    const PresentationCapabilities all = capabilities();
    const PresentationCapabilityState& capability = all[kind];
    if (capability.kind() != PresentationCapabilityState::Kind::requiresAutomationPermission || !automationExporter_) {
        throw PresentationServiceError::automationUnavailable(kind, capability);
    }
    // Reading before the export makes an unreadable source fail without involving the other
    // application.
    const QByteArray original = readSource(local->path);
    QByteArray pdf;
    // The handlers run from specific to general. Cancellation must pass through untouched, since
    // the last handler could otherwise report it as a failed export.
    try {
        pdf = automationExporter_->exportPDF(local->path, kind, cancellation);
    } catch (const PresentationAutomationError& error) {
        // A refused permission is something the operator can change, so it is reported as
        // unavailable with the permission state rather than as a failed export.
        if (error.kind() == PresentationAutomationError::Kind::permissionDenied) {
            throw PresentationServiceError::automationUnavailable(
                kind, PresentationCapabilityState::requiresAutomationPermission(error.applicationName()));
        }
        throw PresentationServiceError::automationFailed(kind, error.description());
    } catch (const QRVNSupport::CancellationError&) {
        throw;
    } catch (const std::system_error& error) {
        throw PresentationServiceError::automationFailed(kind, reasonSentence(error.code()));
    } catch (const std::exception& error) {
        throw PresentationServiceError::automationFailed(kind, error.what());
    }
    return prepareRasterizedImport(original, source, pdf, importKindOf(kind));
}

// Scales the page, up or down, until it just fits a square of `maximumDimension`. A 720 by 540
// page at 1440 has scale min(2, 2.67) = 2 and gives 1440 by 1080.
std::optional<QSize> PresentationImporter::pagePixelSize(const PDFPageBox& box, int maximumDimension) {
    // A quarter-turned page fills a bitmap of the turned shape.
    const double w = box.shownWidth();
    const double h = box.shownHeight();
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) {
        return std::nullopt;
    }
    const double m = maximumDimension;
    const double scale = std::min(m / w, m / h);
    // Rounding up and the floor of 1 keep a thin page drawable: 1024 by 1 at 64 has scale 0.0625
    // and gives 64 by 1.
    double width = std::max(std::ceil(w * scale), 1.0);
    double height = std::max(std::ceil(h * scale), 1.0);
    // A tiny but positive box can push the scale to infinity, and converting an infinite double to
    // int is undefined.
    if (!std::isfinite(width) || !std::isfinite(height)) {
        return std::nullopt;
    }
    const double longest = std::max(width, height);
    // Applies only when the requested dimension is itself above the limit, which the constructor's
    // clamp rules out for imports. A 32768 by 16384 result is halved to 16384 by 8192; rounding
    // down keeps the sides within the limit.
    if (longest > bitmapSideLimit) {
        const double down = bitmapSideLimit / longest;
        width = std::max(std::floor(width * down), 1.0);
        height = std::max(std::floor(height * down), 1.0);
    }
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

// Any failing step gives no value, which prepareRasterizedImport reports as pageRenderFailed.
// Changing how the bitmap is drawn or encoded changes the page hashes, so a refresh would no
// longer match unchanged pages to slides imported earlier.
std::optional<QByteArray> PresentationImporter::render(const PDFPages& pages, int index, int maximumDimension) {
    const auto size = pagePixelSize(pages.box(index), maximumDimension);
    if (!size) {
        return std::nullopt;
    }
    QImage bitmap = pages.render(index, *size);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    // Labels the pixels as sRGB without converting them.
    bitmap.setColorSpace(QColorSpace::SRgb);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    // Fixed settings and no text chunks: a page gives the same bytes on every run.
    QImageWriter writer(&buffer, "png");
    writer.setQuality(-1);
    if (!writer.write(bitmap)) {
        return std::nullopt;
    }
    return png;
}

std::string PresentationImporter::hash(const QByteArray& bytes) {
    // The explicit length matters: the data is binary and may contain zero bytes.
    return QRVNLiveModel::sha256Hex(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Identity comes from `originalData`, pages from `pdfData`; the two differ for an automated
// import. The import is all or nothing: one page that cannot be rendered throws and discards the
// pages already made.
PreparedPresentationImport PresentationImporter::prepareRasterizedImport(
    const QByteArray& originalData, const ShowURL& sourceURL, const QByteArray& pdfData,
    QRVNShowCore::PresentationImportKind importKind) const {
    const auto pages = PDFPages::open(pdfData);
    if (!pages) {
        throw PresentationServiceError::invalidPDF();
    }
    const int count = pages->pageCount();
    if (count < 1) {
        throw PresentationServiceError::emptyPDF();
    }
    const auto local = localSource(sourceURL);
    // A URL that is not a local file is tolerated here and leaves the name and the title empty.
    const std::string name = local ? local->name : std::string();

    PreparedPresentationImport result;
    const std::string sourceHash = hash(originalData);
    result.sourceAsset.id = UUID::random();
    result.sourceAsset.contentHash = sourceHash;
    result.sourceAsset.mediaKind = QRVNShowCore::AssetMediaKind::presentationOriginal;
    result.sourceAsset.storagePolicy = QRVNShowCore::AssetStoragePolicy::managed;
    result.sourceAsset.locator = QRVNShowCore::AssetLocator::managed(sourceHash, name);
    // The kind's numeric value indexes the name table, so the names must stand in the order of the
    // enumerators.
    result.sourceAsset.metadata = {
        {"pageCount", std::to_string(count)},
        {"sourceKind", std::string(QRVNShowCore::EnumCases<QRVNShowCore::PresentationImportKind>::names[static_cast<std::size_t>(importKind)])},
        {"staticDerivative", "pdf/png"},
    };

    auto& presentation = result.presentation;
    presentation.id = UUID::random();
    presentation.sourceAssetID = result.sourceAsset.id;
    presentation.title = titleOf(name);
    presentation.importKind = importKind;
    presentation.refreshState = QRVNShowCore::PresentationRefreshState::current;
    presentation.slides.reserve(static_cast<std::size_t>(count));
    result.pages.reserve(static_cast<std::size_t>(count));

    for (int i = 0; i < count; ++i) {
        const auto png = render(*pages, i, maximumPageDimension_);
        if (!png) {
            throw PresentationServiceError::pageRenderFailed(i);
        }
        // Identical pages share this hash, and so the file name, but each still gets its own asset
        // and slide ids.
        const std::string pageHash = hash(*png);
        PreparedPresentationPage page;
        page.derivedAsset.id = UUID::random();
        page.derivedAsset.sourceAssetID = result.sourceAsset.id;
        page.derivedAsset.kind = QRVNShowCore::DerivedAssetKind::presentationPage;
        page.derivedAsset.contentHash = pageHash;
        page.derivedAsset.generatorVersion = pageGeneratorVersion;
        page.derivedAsset.filename = pageHash + ".png";
        page.slide.id = UUID::random();
        page.slide.presentationID = presentation.id;
        page.slide.sourcePageIndex = i;
        page.slide.fingerprint = pageHash;
        page.slide.order = QRVNShowCore::PresentationSlide::pageRank(i);
        page.slide.pageAssetID = page.derivedAsset.id;
        page.pngData = *png;
        // The slide is copied into the deck before the page is moved from; the other order would
        // read a moved-from slide.
        presentation.slides.push_back(page.slide);
        result.pages.push_back(std::move(page));
    }
    result.originalData = originalData;
    return result;
}

// Walks the new pages in order and lets each claim an old slide with the same fingerprint. With
// old slides A, B, A and new pages A, A, C, the pages take old slides 0 and 2, C is added as page
// 2, and B is kept as a removed slide.
PresentationReconciliation PresentationImporter::reconcile(const QRVNShowCore::ShowPresentation& existing,
                                                           const PreparedPresentationImport& prepared) {
    using QRVNShowCore::PresentationSlide;
    // Each fingerprint's old slides in deck order; a later page with the same fingerprint takes
    // the next one.
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < existing.slides.size(); ++i) {
        groups[existing.slides[i].fingerprint].push_back(i);
    }
    // Counts how many old slides of each fingerprint are used up, so no old slide is claimed
    // twice.
    std::map<std::string, std::size_t> taken;
    std::vector<bool> matched(existing.slides.size(), false);

    PresentationReconciliation result;
    auto& deck = result.presentation;
    // The show's own choices (id, title, theme, transition) survive a refresh, while the source
    // asset and import kind follow the new file.
    deck.id = existing.id;
    deck.sourceAssetID = prepared.sourceAsset.id;
    deck.title = existing.title;
    deck.importKind = prepared.presentation.importKind;
    deck.themeID = existing.themeID;
    deck.transitionID = existing.transitionID;
    deck.slides.reserve(existing.slides.size() + prepared.pages.size());

    for (std::size_t p = 0; p < prepared.pages.size(); ++p) {
        const PresentationSlide& page = prepared.pages[p].slide;
        const auto group = groups.find(page.fingerprint);
        std::size_t& next = taken[page.fingerprint];
        if (group != groups.end() && next < group->second.size()) {
            const std::size_t index = group->second[next++];
            matched[index] = true;
            // Starting from the old slide keeps its id, its order and its other settings; only the
            // link to the page is renewed.
            PresentationSlide slide = existing.slides[index];
            slide.sourcePageIndex = page.sourcePageIndex;
            slide.fingerprint = page.fingerprint;
            slide.pageAssetID = page.pageAssetID;
            deck.slides.push_back(std::move(slide));
        } else {
            PresentationSlide slide = page;
            // The page was made for the prepared deck's id, so it must be pointed at the deck that
            // stays.
            slide.presentationID = existing.id;
            deck.slides.push_back(std::move(slide));
            result.conflicts.push_back(
                PresentationRefreshConflict::addedPage(page.sourcePageIndex.value_or(static_cast<std::int64_t>(p))));
        }
    }

    std::vector<const PresentationSlide*> left;
    for (std::size_t i = 0; i < existing.slides.size(); ++i) {
        if (!matched[i]) {
            left.push_back(&existing.slides[i]);
        }
    }
    // The comparison also takes the ids, so slides of equal order can still be told apart.
    std::stable_sort(left.begin(), left.end(), [](const PresentationSlide* a, const PresentationSlide* b) {
        return a->order.precedes(b->order, a->id, b->id);
    });
    for (const PresentationSlide* old : left) {
        result.conflicts.push_back(PresentationRefreshConflict::removedSlide(old->id));
        PresentationSlide slide = *old;
        // Skipping instead of deleting keeps the slide and its settings for the operator to decide
        // on.
        slide.isSkipped = true;
        slide.order = PresentationSlide::removedRank(old->id);
        deck.slides.push_back(std::move(slide));
    }
    // Any addition or removal asks for a review; pages that only moved raise no conflict.
    deck.refreshState = result.conflicts.empty() ? QRVNShowCore::PresentationRefreshState::current
                                                 : QRVNShowCore::PresentationRefreshState::reviewRequired;
    return result;
}

} // namespace QRVNShowPresentations
