#pragma once

#include <QByteArray>
#include <QSize>
#include <QSizeF>

#include <memory>
#include <optional>

namespace QRVNShowPresentations {

class PDFPages;

// The pages of a library deck as PNG pictures 1920 pixels wide: each page's crop box, turned
// upright by its /Rotate, on opaque white, RGB 8 bits without alpha. Not shared between threads;
// several may live on different threads.
class DeckPageRenderer {
public:
    static constexpr int pageWidth = 1920;
    // A taller page counts as one that fails to render, so no deck can ask for gigabytes.
    static constexpr int pageHeightLimit = 16384;

    enum class Opening { ready, unreadable, noPages };

    // No renderer unless `opening` says ready.
    static std::unique_ptr<DeckPageRenderer> open(const QByteArray& pdf, Opening& opening);
    ~DeckPageRenderer();
    DeckPageRenderer(const DeckPageRenderer&) = delete;
    DeckPageRenderer& operator=(const DeckPageRenderer&) = delete;

    int pageCount() const;
    // 1920 wide and the height in proportion, rounded half away from zero; no value for a side
    // that is not a positive finite number or a height outside 1...pageHeightLimit.
    static std::optional<QSize> pixelSize(QSizeF points);
    // The page's PNG bytes; no value when the page cannot be rendered.
    std::optional<QByteArray> png(int index) const;

private:
    DeckPageRenderer();

    std::unique_ptr<PDFPages> pages_;
};

} // namespace QRVNShowPresentations
