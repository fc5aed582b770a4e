/*
 * Opens a PDF held in memory with two libraries: qpdf reads each page's box and rotation, then Qt
 * Pdf loads the bytes and draws. In mediaBox mode qpdf also rewrites the file so that Qt Pdf draws
 * the larger area; in cropBox mode the input bytes are used as they are. The byte array, the
 * buffer over it and the document form a chain in which each reads from the one before, so they
 * are set up in that order and closed in reverse.
 */
#include "QRVNShowPresentations/Import/PDFPages.hpp"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <limits>

namespace QRVNShowPresentations {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

struct Prepared {
    QByteArray bytes;
    std::vector<PDFPageBox> boxes;
};

// Fills `prepared` with one box for each page, in page order, and the bytes Qt Pdf is to load. On
// false it may be half filled and must be thrown away.
bool preparedWithQPDF(const QByteArray& pdf, PDFPages::DrawnBox drawn, Prepared& prepared) {
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processMemoryFile("deck.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
        for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
            // The sides stay not-a-number unless a proper rectangle is found.
            PDFPageBox box{notANumber, notANumber, 0};
            QPDFObjectHandle media = page.getMediaBox();
            if (media.isRectangle()) {
                const auto rectangle = media.getArrayAsRectangle();
                // A PDF rectangle may name its opposite corners in either order, so the
                // differences can be negative.
                box.width = std::fabs(rectangle.urx - rectangle.llx);
                box.height = std::fabs(rectangle.ury - rectangle.lly);
                if (drawn == PDFPages::DrawnBox::mediaBox) {
                    // Set on the page itself, where it overrides an inherited CropBox. The copy
                    // keeps the two entries from sharing one array object.
                    page.getObjectHandle().replaceKey("/CropBox", media.shallowCopy());
                }
            }
            // getAttribute also finds a rotation inherited from the page tree; false asks for no
            // private copy, as the value is only read.
            QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
            if (rotate.isInteger()) {
                // The second remainder brings negative turns into 0 to 359: -90 gives 270, and 450
                // gives 90. A turn such as 45, which is no quarter turn, counts as 0.
                const long long turn = ((rotate.getIntValue() % 360) + 360) % 360;
                box.rotation = turn % 90 == 0 ? static_cast<int>(turn) : 0;
            }
            prepared.boxes.push_back(box);
        }
        if (drawn == PDFPages::DrawnBox::cropBox) {
            prepared.bytes = pdf;
            return true;
        }
        QPDFWriter writer(document);
        writer.setOutputMemory();
        writer.setPreserveEncryption(false);
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        // The bytes are copied out because the writer's buffer goes away with its pointer.
        prepared.bytes = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                                    static_cast<qsizetype>(buffer->getSize()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

PDFPages::PDFPages() = default;

PDFPages::~PDFPages() {
    // The document reads from the buffer until it is closed.
    document_.reset();
    buffer_.reset();
}

std::unique_ptr<PDFPages> PDFPages::open(const QByteArray& pdf, DrawnBox drawn) {
    Prepared prepared;
    if (pdf.isEmpty() || !preparedWithQPDF(pdf, drawn, prepared)) {
        return nullptr;
    }
    std::unique_ptr<PDFPages> pages(new PDFPages());
    pages->bytes_ = std::move(prepared.bytes);
    pages->boxes_ = std::move(prepared.boxes);
    if (pages->boxes_.empty()) {
        return pages; // a PDF without pages, which Qt Pdf will not open
    }
    // The buffer keeps the address of bytes_, a member of this heap object, so it stays right when
    // the unique_ptr is moved. bytes_ must not change from here on.
    pages->buffer_ = std::make_unique<QBuffer>(&pages->bytes_);
    if (!pages->buffer_->open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    pages->document_ = std::make_unique<QPdfDocument>();
    pages->document_->load(pages->buffer_.get());
    // Loading from a device returns nothing, so the outcome has to be read from the document.
    if (pages->document_->status() != QPdfDocument::Status::Ready ||
        pages->document_->error() != QPdfDocument::Error::None) {
        return nullptr;
    }
    return pages;
}

// Zero without a document, so the index checks in drawnPointSize and render also keep them from
// using a null one.
int PDFPages::pageCount() const { return document_ ? document_->pageCount() : 0; }

PDFPageBox PDFPages::box(int index) const {
    // Checked against boxes_, which qpdf filled, and not against Qt Pdf's page count.
    if (index < 0 || static_cast<std::size_t>(index) >= boxes_.size()) {
        return PDFPageBox{notANumber, notANumber, 0};
    }
    return boxes_[static_cast<std::size_t>(index)];
}

QSizeF PDFPages::drawnPointSize(int index) const {
    if (index < 0 || index >= pageCount()) {
        return QSizeF(notANumber, notANumber);
    }
    return document_->pagePointSize(index);
}

QImage PDFPages::render(int index, QSize pixelSize) const {
    if (index < 0 || index >= pageCount() || pixelSize.isEmpty()) {
        return {};
    }
    QImage page = document_->render(index, pixelSize);
    if (page.isNull()) {
        return {};
    }
    // scaled ignores the proportions by default, so the result has exactly the size asked for.
    if (page.size() != pixelSize) {
        page = page.scaled(pixelSize);
    }
    // Turned and laid on white in the page's own buffer: a 4096-pixel page is tens of megabytes,
    // and a second bitmap of that size doubles the memory and the time an import spends on it.
    page.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (page.isNull()) {
        return {};
    }
    QPainter painter(&page);
    // DestinationOver puts the white beneath what is drawn: clear pixels turn white, half-clear
    // ones blend with it and opaque ones stay.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.fillRect(page.rect(), Qt::white);
    // The painter must let go of the image before it is handed out.
    painter.end();
    return page;
}

} // namespace QRVNShowPresentations
