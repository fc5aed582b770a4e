#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <memory>
#include <vector>

class QBuffer;
class QPdfDocument;

namespace QRVNShowPresentations {

// One page's MediaBox in PDF points and its /Rotate turned into 0, 90, 180 or 270. A missing or
// malformed box reads as not-a-number sides.
struct PDFPageBox {
    double width = 0;
    double height = 0;
    int rotation = 0;

    // The box as it shows: width and height swapped for a quarter turn.
    double shownWidth() const { return rotation % 180 == 0 ? width : height; }
    double shownHeight() const { return rotation % 180 == 0 ? height : width; }
};

// The pages of a PDF held in memory, drawn by Qt Pdf: the one page drawing of the deck service and
// the library's deck import, each with its own sizing rule. Qt Pdf keeps a page's MediaBox and
// /Rotate to itself and draws the CropBox, so qpdf reads both; for the whole MediaBox it hands Qt
// Pdf a copy whose every CropBox is its MediaBox. Not shared between threads; several may live on
// different threads.
class PDFPages {
public:
    // What Qt Pdf draws of each page: the whole MediaBox (the deck service), or the CropBox a
    // viewer shows (library decks, drawn from the bytes as they are).
    enum class DrawnBox { mediaBox, cropBox };

    // No value for bytes that are not a readable PDF.
    static std::unique_ptr<PDFPages> open(const QByteArray& pdf, DrawnBox drawn = DrawnBox::mediaBox);
    ~PDFPages();
    PDFPages(const PDFPages&) = delete;
    PDFPages& operator=(const PDFPages&) = delete;

    int pageCount() const;
    PDFPageBox box(int index) const;
    // The drawn box in points as Qt Pdf gives it, turned by the page's /Rotate.
    QSizeF drawnPointSize(int index) const;
    // The page turned by its /Rotate, stretched over a bitmap of `pixelSize` on opaque white,
    // RGBA 8 bits premultiplied. A null image when the page is missing or the bitmap cannot be had.
    QImage render(int index, QSize pixelSize) const;

private:
    PDFPages();

    QByteArray bytes_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfDocument> document_;
    std::vector<PDFPageBox> boxes_;
};

} // namespace QRVNShowPresentations
