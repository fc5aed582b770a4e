#include "QRVNShowPresentations/Import/DeckPageRenderer.hpp"

#include "QRVNShowPresentations/Import/PDFPages.hpp"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>

#include <cmath>

namespace QRVNShowPresentations {

DeckPageRenderer::DeckPageRenderer() = default;

DeckPageRenderer::~DeckPageRenderer() {
    // The document reads from the buffer until it is closed.
    document_.reset();
    buffer_.reset();
}

std::unique_ptr<DeckPageRenderer> DeckPageRenderer::open(const QByteArray& pdf, Opening& opening) {
    // qpdf tells a PDF without pages (which Qt Pdf refuses like garbage) from bytes that are no PDF.
    const auto parsed = PDFPages::open(pdf);
    if (!parsed) {
        opening = Opening::unreadable;
        return nullptr;
    }
    if (parsed->pageCount() == 0) {
        opening = Opening::noPages;
        return nullptr;
    }
    std::unique_ptr<DeckPageRenderer> renderer(new DeckPageRenderer());
    renderer->bytes_ = pdf;
    renderer->buffer_ = std::make_unique<QBuffer>(&renderer->bytes_);
    renderer->document_ = std::make_unique<QPdfDocument>();
    if (!renderer->buffer_->open(QIODevice::ReadOnly)) {
        opening = Opening::unreadable;
        return nullptr;
    }
    renderer->document_->load(renderer->buffer_.get());
    if (renderer->document_->status() != QPdfDocument::Status::Ready ||
        renderer->document_->error() != QPdfDocument::Error::None) {
        opening = Opening::unreadable;
        return nullptr;
    }
    if (renderer->pageCount() == 0) {
        opening = Opening::noPages;
        return nullptr;
    }
    opening = Opening::ready;
    return renderer;
}

int DeckPageRenderer::pageCount() const { return document_ ? document_->pageCount() : 0; }

std::optional<QSize> DeckPageRenderer::pixelSize(QSizeF points) {
    const double width = points.width();
    const double height = points.height();
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
        return std::nullopt;
    }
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
    const auto size = pixelSize(document_->pagePointSize(index));
    if (!size) {
        return std::nullopt;
    }
    const QImage page = document_->render(index, *size);
    if (page.isNull()) {
        return std::nullopt;
    }
    QImage bitmap(*size, QImage::Format_RGB888);
    if (bitmap.isNull()) {
        return std::nullopt;
    }
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.drawImage(QPoint(0, 0), page);
    painter.end();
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
