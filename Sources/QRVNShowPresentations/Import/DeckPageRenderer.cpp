/*
 * Turns the pages of a PDF into PNG bytes of one fixed width. open sorts the input into ready,
 * unreadable or without pages and builds a renderer only for the first. png then takes the page's
 * size from PDFPages, works out the bitmap's size with pixelSize, has the page drawn and encodes
 * it; a failure at any step gives no value.
 */
#include "QRVNShowPresentations/Import/DeckPageRenderer.hpp"

#include "QRVNShowPresentations/Import/PDFPages.hpp"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cmath>

namespace QRVNShowPresentations {

DeckPageRenderer::DeckPageRenderer() = default;

// Defined here because the header only declares PDFPages, and unique_ptr needs the full type to
// delete it.
DeckPageRenderer::~DeckPageRenderer() = default;

std::unique_ptr<DeckPageRenderer> DeckPageRenderer::open(const QByteArray& pdf, Opening& opening) {
    // qpdf tells a PDF without pages (which Qt Pdf refuses like garbage) from bytes that are no PDF.
    auto pages = PDFPages::open(pdf, PDFPages::DrawnBox::cropBox);
    if (!pages) {
        opening = Opening::unreadable;
        return nullptr;
    }
    if (pages->pageCount() == 0) {
        opening = Opening::noPages;
        return nullptr;
    }
    std::unique_ptr<DeckPageRenderer> renderer(new DeckPageRenderer());
    renderer->pages_ = std::move(pages);
    opening = Opening::ready;
    return renderer;
}

int DeckPageRenderer::pageCount() const { return pages_ ? pages_->pageCount() : 0; }

std::optional<QSize> DeckPageRenderer::pixelSize(QSizeF points) {
    const double width = points.width();
    const double height = points.height();
    // The not-a-number size that drawnPointSize gives for a missing page stops here.
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // A page of 960 by 540 points gives 540 * 1920 / 960 = 1080 rows; 612 by 792 gives 2484.7,
    // rounded to 2485. The limits are tested before the cast, since converting a double beyond
    // int's range is undefined.
    const double pixels = std::round(height * pageWidth / width);
    if (!std::isfinite(pixels) || pixels < 1 || pixels > pageHeightLimit) {
        return std::nullopt;
    }
    return QSize(pageWidth, static_cast<int>(pixels));
}

std::optional<QByteArray> DeckPageRenderer::png(int index) const {
    if (index < 0 || index >= pageCount()) {
        return std::nullopt;
    }
    // Qt Pdf gives the crop box already turned by the page's /Rotate, and draws it that way.
    const auto size = pixelSize(pages_->drawnPointSize(index));
    if (!size) {
        return std::nullopt;
    }
    QImage bitmap = pages_->render(index, *size);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    // Nothing is lost with the alpha channel, because render has already laid the page on opaque
    // white.
    bitmap.convertTo(QImage::Format_RGB888);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer output(&bytes);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "png");
    if (!writer.write(bitmap)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace QRVNShowPresentations
