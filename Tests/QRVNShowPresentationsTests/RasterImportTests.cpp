/*
 * Follows PDF bytes to page pictures and show records by direct calls to the importer, with no
 * service or executor between. The PDFs are built in memory, rasterised with a chosen longest
 * side, and the resulting PNGs decoded to probe single pixels. PDF coordinates start at the lower
 * left and image rows at the top, so a mark at the bottom of a page is looked for at a high row
 * number.
 */
#include "QRVNShowPresentations/Import/PDFPages.hpp"
#include "QRVNShowPresentations/Import/PresentationImporter.hpp"
#include "QRVNShowPresentations/Import/PresentationServiceError.hpp"

#include "DeckFiles.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace QRVNShowPresentations;
using DeckFiles::filled;
using QRVNShowCore::ShowURL;
namespace fs = std::filesystem;

namespace {

// Neither locator nor exporter is needed, since these cases hand over the PDF itself and nothing
// has to be converted.
PresentationImporter importerAt(int maximum) { return PresentationImporter(nullptr, nullptr, maximum); }

QImage decoded(const QByteArray& png) { return QImage::fromData(png, "PNG"); }

// The same bytes are passed twice, as the original file and as the PDF to draw, because for a PDF
// source they are one and the same. No file exists at this address; it supplies the name from
// which title and locator are made.
PreparedPresentationImport importPDF(const QByteArray& pdf, int maximum, const std::string& name = "deck.pdf") {
    return importerAt(maximum).prepareRasterizedImport(pdf, ShowURL::fileURL("/shows/" + name), pdf,
                                                       QRVNShowCore::PresentationImportKind::pdf);
}

// Catches only the importer's own error type. If the import succeeds, the case is marked as failed
// and an error that no case here expects is returned, so the comparison fails too.
PresentationServiceError importFailure(const QByteArray& pdf) {
    try {
        importPDF(pdf, 64);
    } catch (const PresentationServiceError& error) {
        return error;
    }
    ADD_FAILURE() << "imported";
    return PresentationServiceError::sourceMustBeLocalFile();
}

// Differences up to 11 in each channel pass, but the pixel must be fully opaque: a transparent one
// fails even when its colour is right.
bool near(const QColor& color, int red, int green, int blue) {
    return std::abs(color.red() - red) < 12 && std::abs(color.green() - green) < 12 && std::abs(color.blue() - blue) < 12 &&
           color.alpha() == 255;
}

} // namespace

TEST(RasterImport, PageSizesFollowTheMediaBoxAndTheLongestSide) {
    struct Case {
        int maximum;
        double width, height;
        int rotation;
        int pixelWidth, pixelHeight;
    };
    // The longest side becomes the maximum and the other side is rounded up: 612 x 4096 / 792 is
    // 3165.09 and gives 3166, and 0.5 x 64 / 100 is 0.32 and gives 1.
    const Case cases[] = {
        {4096, 612, 792, 0, 3166, 4096},
        {2048, 1024, 768, 0, 2048, 1536},
        {1920, 960, 540, 0, 1920, 1080},
        {64, 100, 0.5, 0, 64, 1},
        {64, 8, 4, 0, 64, 32},  // a small page is scaled up
        {1920, 960, 540, 90, 1080, 1920}, // a quarter turn swaps the sides
        {1920, 960, 540, 270, 1080, 1920},
        {1920, 960, 540, 180, 1920, 1080},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height) + " turned " +
                     std::to_string(test.rotation));
        const auto size = PresentationImporter::pagePixelSize({test.width, test.height, test.rotation}, test.maximum);
        // Must stop here when there is no size, because the next line reads the value.
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, QSize(test.pixelWidth, test.pixelHeight));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Such boxes get no size at all instead of being raised to one pixel. A thin side such as the
    // 0.5 above is still accepted, so the limit lies at zero.
    for (const auto& box : {PDFPageBox{0, 100, 0}, PDFPageBox{100, 0, 0}, PDFPageBox{-5, 100, 0}, PDFPageBox{nan, 100, 0},
                            PDFPageBox{infinity, 100, 0}}) {
        EXPECT_FALSE(PresentationImporter::pagePixelSize(box, 1024)) << box.width << " x " << box.height;
    }
}

TEST(RasterImport, APageFillsItsBitmapWithTheWholeMediaBox) {
    // Red page, blue mark in the lower-left corner outside the CropBox, green in the upper right.
    const QByteArray pdf = DeckFiles::rawPDF({{
        .mediaBox = "[0 0 200 100]",
        .cropBox = "[50 25 150 75]",
        .content = filled(1, 0, 0, 0, 0, 200, 100) + filled(0, 0, 1, 0, 0, 20, 20) + filled(0, 1, 0, 180, 80, 20, 20),
    }});
    // A maximum of 400 over 200 units doubles the page. The blue mark of 20 units then covers
    // columns 0 to 39 and rows 160 to 199, the green one columns 360 to 399 and rows 0 to 39.
    const auto prepared = importPDF(pdf, 400);
    const QImage page = decoded(prepared.pages.at(0).pngData);
    // The CropBox has the same 2:1 shape and would give this size as well, so only the corner
    // marks below prove that the MediaBox was drawn.
    ASSERT_EQ(page.size(), QSize(400, 200));
    EXPECT_TRUE(near(page.pixelColor(200, 100), 255, 0, 0));
    EXPECT_TRUE(near(page.pixelColor(10, 190), 0, 0, 255)) << page.pixelColor(10, 190).name().toStdString();
    EXPECT_TRUE(near(page.pixelColor(390, 10), 0, 255, 0));
    // No white bars at the edges.
    for (const QPoint edge : {QPoint(0, 100), QPoint(399, 100), QPoint(200, 0), QPoint(200, 199)}) {
        // A drawing that is one pixel short or shifted would leave a blank line at one of the
        // edges, which probes further inside would miss.
        EXPECT_FALSE(near(page.pixelColor(edge), 255, 255, 255)) << edge.x() << "," << edge.y();
    }
}

TEST(RasterImport, AQuarterTurnedPageFillsAnUprightBitmap) {
    // Landscape box turned clockwise: the page's lower-left corner shows at the upper left.
    const QByteArray pdf = DeckFiles::rawPDF({{
        .mediaBox = "[0 0 200 100]",
        .rotate = 90,
        .content = filled(1, 0, 0, 0, 0, 200, 100) + filled(0, 0, 1, 0, 0, 20, 20),
    }});
    // The longest side is measured after the turn: 200 x 100 becomes 100 x 200 and is doubled to
    // 200 x 400. The blue mark then covers the first 40 rows and columns.
    const QImage page = decoded(importPDF(pdf, 400).pages.at(0).pngData);
    ASSERT_EQ(page.size(), QSize(200, 400));
    EXPECT_TRUE(near(page.pixelColor(10, 10), 0, 0, 255)) << page.pixelColor(10, 10).name().toStdString();
    EXPECT_TRUE(near(page.pixelColor(100, 200), 255, 0, 0));
    for (const QPoint edge : {QPoint(0, 200), QPoint(199, 200), QPoint(100, 0), QPoint(100, 399)}) {
        EXPECT_FALSE(near(page.pixelColor(edge), 255, 255, 255)) << edge.x() << "," << edge.y();
    }
}

TEST(RasterImport, PagesDrawnByQtKeepTheirColoursAndMarks) {
    const QByteArray pdf = DeckFiles::drawnPDF({{QSizeF(612, 792), QColor(200, 30, 30)},
                                                {QSizeF(1024, 768), QColor(30, 160, 60)},
                                                {QSizeF(960, 540), QColor(40, 60, 210)}});
    const auto prepared = importPDF(pdf, 1024);
    ASSERT_EQ(prepared.pages.size(), 3u);
    // Rounding up shows here as well: 612 x 1024 / 792 is 791.27 and gives 792, while 540 x 1024 /
    // 960 is exactly 576.
    const QSize sizes[] = {QSize(792, 1024), QSize(1024, 768), QSize(1024, 576)};
    const QColor colors[] = {QColor(200, 30, 30), QColor(30, 160, 60), QColor(40, 60, 210)};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QImage page = decoded(prepared.pages[i].pngData);
        EXPECT_EQ(page.size(), sizes[i]);
        EXPECT_TRUE(near(page.pixelColor(page.width() / 2, page.height() / 2), colors[i].red(), colors[i].green(),
                         colors[i].blue()));
        // The black mark near the upper left is probed at one fortieth of the width, so the point
        // moves with the page size: 19 on the first page, 25 on the others.
        EXPECT_TRUE(near(page.pixelColor(page.width() / 40, page.width() / 40), 0, 0, 0));
        // The pages are opaque, yet the PNG keeps its alpha channel at 32 bits, so the pixel
        // format does not depend on the content.
        EXPECT_EQ(page.depth(), 32);
        EXPECT_TRUE(page.hasAlphaChannel());
    }
}

TEST(RasterImport, BuildsTheShowCoreRecords) {
    // The first and third pages are identical on purpose, to show what equal pages share and what
    // they do not.
    const QByteArray pdf = DeckFiles::rawPDF({{.content = filled(1, 0, 0, 0, 0, 200, 100)},
                                              {.content = filled(0, 1, 0, 0, 0, 200, 100)},
                                              {.content = filled(1, 0, 0, 0, 0, 200, 100)}});
    const auto prepared = importPDF(pdf, 64, "a.b.pdf");
    const auto& asset = prepared.sourceAsset;
    EXPECT_EQ(asset.contentHash, PresentationImporter::hash(pdf));
    EXPECT_EQ(asset.contentHash.size(), 64u);
    EXPECT_EQ(asset.mediaKind, QRVNShowCore::AssetMediaKind::presentationOriginal);
    EXPECT_EQ(asset.storagePolicy, QRVNShowCore::AssetStoragePolicy::managed);
    // The managed locator joins the content hash and the original file name, so the name survives
    // although the hash identifies the content.
    EXPECT_EQ(asset.locator, QRVNShowCore::AssetLocator::managed(asset.contentHash, "a.b.pdf"));
    EXPECT_EQ(asset.metadata, (std::map<std::string, std::string>{
                                  {"pageCount", "3"}, {"sourceKind", "pdf"}, {"staticDerivative", "pdf/png"}}));
    EXPECT_EQ(prepared.originalData, pdf);

    const auto& deck = prepared.presentation;
    // Only the last extension is removed, so the dot inside the name stays.
    EXPECT_EQ(deck.title, "a.b");
    EXPECT_EQ(deck.sourceAssetID, asset.id);
    EXPECT_EQ(deck.importKind, QRVNShowCore::PresentationImportKind::pdf);
    EXPECT_EQ(deck.refreshState, QRVNShowCore::PresentationRefreshState::current);
    EXPECT_FALSE(deck.themeID);
    EXPECT_FALSE(deck.transitionID);
    ASSERT_EQ(deck.slides.size(), 3u);
    // Starts with the two identifiers of the asset and the deck; each page adds one for its slide
    // and one for its picture, 2 + 3 x 2 = 8. A set drops repeats, so any shared identifier would
    // leave fewer than 8.
    std::set<QRVNSupport::UUID> ids{asset.id, deck.id};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& page = prepared.pages[i];
        EXPECT_EQ(deck.slides[i], page.slide);
        EXPECT_EQ(page.derivedAsset.sourceAssetID, asset.id);
        EXPECT_EQ(page.derivedAsset.kind, QRVNShowCore::DerivedAssetKind::presentationPage);
        EXPECT_EQ(page.derivedAsset.contentHash, PresentationImporter::hash(page.pngData));
        EXPECT_EQ(page.derivedAsset.generatorVersion, "qrvn-pdf-raster-v1");
        // Named after the hash of the PNG, so equal pictures get equal file names and a different
        // picture gets a different one.
        EXPECT_EQ(page.derivedAsset.filename, page.derivedAsset.contentHash + ".png");
        EXPECT_EQ(page.slide.presentationID, deck.id);
        EXPECT_EQ(page.slide.sourcePageIndex, static_cast<std::int64_t>(i));
        EXPECT_EQ(page.slide.fingerprint, page.derivedAsset.contentHash);
        // The rank is padded to eight digits, "00000000" to "00000002" here, so that comparing
        // ranks as text gives the page order.
        EXPECT_EQ(page.slide.order, QRVNShowCore::SortRank("0000000" + std::to_string(i)));
        EXPECT_FALSE(page.slide.isSkipped);
        EXPECT_EQ(page.slide.notes, "");
        EXPECT_FALSE(page.slide.group);
        // An imported slide shows its page picture through this identifier and carries no native
        // document, as the next check confirms.
        EXPECT_EQ(page.slide.pageAssetID, page.derivedAsset.id);
        EXPECT_FALSE(page.slide.document);
        EXPECT_FALSE(page.slide.transitionID);
        ids.insert(page.slide.id);
        ids.insert(page.derivedAsset.id);
    }
    EXPECT_EQ(ids.size(), 8u) << "every record has its own identifier";
    // Identical pages share their image's name but keep their own records.
    EXPECT_EQ(prepared.pages[0].slide.fingerprint, prepared.pages[2].slide.fingerprint);
    EXPECT_EQ(prepared.pages[0].derivedAsset.filename, prepared.pages[2].derivedAsset.filename);
    EXPECT_NE(prepared.pages[0].slide.fingerprint, prepared.pages[1].slide.fingerprint);
}

TEST(RasterImport, ImportingTwiceGivesTheSameBytes) {
    const QByteArray pdf = DeckFiles::drawnPDF({{QSizeF(960, 540), QColor(10, 120, 200)}});
    const auto first = importPDF(pdf, 1920);
    const auto second = importPDF(pdf, 1920);
    EXPECT_EQ(first.pages.at(0).pngData, second.pages.at(0).pngData);
    // Identifiers are made anew for each import, so only the picture bytes can be expected to
    // match.
    EXPECT_NE(first.presentation.id, second.presentation.id);
    const QImage page = decoded(first.pages.at(0).pngData);
    EXPECT_EQ(page.size(), QSize(1920, 1080));
    // Text entries in a PNG, such as a date or a program name, could make the bytes differ between
    // two imports of the same page.
    EXPECT_TRUE(page.textKeys().isEmpty());
}

TEST(RasterImport, BrokenAndEmptyPDFsAndBrokenPagesAreRefused) {
    const std::string red = filled(1, 0, 0, 0, 0, 200, 100);
    // A box of zero height leaves the third page without a pixel size, while the pages around it
    // are sound.
    const QByteArray zeroHeightThirdPage = DeckFiles::rawPDF(
        {{.content = red}, {.content = red}, {.mediaBox = "[0 0 200 0]", .content = red}, {.content = red}});
    const auto error = importFailure(zeroHeightThirdPage);
    // One bad page refuses the whole import. The error counts pages from 0, its text from 1, hence
    // 2 here and "page 3" below.
    EXPECT_EQ(error, PresentationServiceError::pageRenderFailed(2));
    EXPECT_EQ(error.description(), "PDF page 3 could not be rendered");

    // A name where the MediaBox needs a number spoils only that page: the document still opens, so
    // the error names page 0 and does not call the PDF invalid.
    EXPECT_EQ(importFailure(DeckFiles::rawPDF({{.mediaBox = "[0 0 200 /Oops]", .content = red}})),
              PresentationServiceError::pageRenderFailed(0));
    // A readable PDF with no pages has an error of its own, apart from bytes that cannot be opened
    // as a PDF at all.
    EXPECT_EQ(importFailure(DeckFiles::rawPDF({})), PresentationServiceError::emptyPDF());
    EXPECT_EQ(importFailure(DeckFiles::rawPDF({})).description(), "The PDF contains no pages");
    // A header and an end mark with nothing between them count as invalid, not as a PDF without
    // pages.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("hello"), QByteArray("%PDF-1.4\n%%EOF\n"),
                                    QByteArray(4096, '\xff')}) {
        // Only the first 20 bytes go into the message, which keeps the 4096-byte sample from
        // flooding the output.
        EXPECT_EQ(importFailure(bytes), PresentationServiceError::invalidPDF()) << bytes.left(20).toStdString();
    }
}
