#pragma once

#include "QRVNShowCore/Media/DerivedAsset.hpp"
#include "QRVNShowCore/Media/PresentationSlide.hpp"
#include "QRVNShowCore/Media/ShowAsset.hpp"
#include "QRVNShowCore/Media/ShowPresentation.hpp"

#include <QByteArray>

#include <vector>

namespace QRVNShowPresentations {

// One imported page: its slide, the record of its image and the image's PNG bytes.
struct PreparedPresentationPage {
    QRVNShowCore::PresentationSlide slide;
    QRVNShowCore::DerivedAsset derivedAsset;
    QByteArray pngData;

    friend bool operator==(const PreparedPresentationPage&, const PreparedPresentationPage&) = default;
};

// A deck read from its file, ready for the caller to store: nothing is on disk yet.
struct PreparedPresentationImport {
    QRVNShowCore::ShowAsset sourceAsset;
    QRVNShowCore::ShowPresentation presentation;
    // The deck file itself, not the PDF exported from it.
    QByteArray originalData;
    std::vector<PreparedPresentationPage> pages;

    friend bool operator==(const PreparedPresentationImport&, const PreparedPresentationImport&) = default;
};

} // namespace QRVNShowPresentations
