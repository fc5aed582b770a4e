// Deck import, native slides and refresh reconciliation, each beside its floor measured in the
// same run: Qt Pdf drawing the same pages without PNG or hash, and a blank 1080p picture filled
// and PNG-encoded. A cold LibreOffice export beside soffice converting the same deck directly on a
// profile it made before.
#include "QRVNShowPresentations/Export/SystemPresentationAutomationExporter.hpp"
#include "QRVNShowPresentations/Import/PDFPages.hpp"
#include "QRVNShowPresentations/Import/PresentationImporter.hpp"
#include "QRVNShowPresentations/Native/NativeSlideRenderer.hpp"
#include "QRVNShowPresentationsTests/DeckFiles.hpp"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>

using namespace QRVNShowPresentations;
namespace fs = std::filesystem;

namespace {

// Times the work on presentation decks, with slower or faster routes to a similar result as
// yardsticks: PDF pages drawn and imported, native slides rendered, slides matched with new pages,
// and decks converted by LibreOffice. Inputs are made before the timed loops, and the two costly
// ones, this PDF and the PowerPoint deck, are function statics built on first use and shared. The
// pages here step through ten hues, 36 degrees apart, so page 13 gets hue 108. main() sets up Qt
// before a benchmark body runs and removes the export folder after the last one.
const QByteArray& hundredPages() {
    static const QByteArray pdf = [] {
        std::vector<DeckFiles::DrawnPage> pages;
        for (int i = 0; i < 100; ++i) {
            pages.push_back({QSizeF(960, 540), QColor::fromHsv(i * 36 % 360, 160, 200)});
        }
        return DeckFiles::drawnPDF(pages);
    }();
    return pdf;
}

// Linux gives ru_maxrss in kilobytes, hence the division. It is the highest value since the
// process began, so it never falls: the figure for 4096 includes whatever the 1920 run and earlier
// benchmarks reached.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

void qtPdfPages(benchmark::State& state) {
    const int maximum = static_cast<int>(state.range(0));
    const auto pages = PDFPages::open(hundredPages());
    for (auto _ : state) {
        for (int i = 0; i < pages->pageCount(); ++i) {
            // Sizing goes through the importer's own function, so that the floor draws pages at
            // the pixel size the importer would work out for the same maximum.
            const auto size = PresentationImporter::pagePixelSize(pages->box(i), maximum);
            benchmark::DoNotOptimize(pages->render(i, *size).constBits());
        }
    }
    // kIsRate divides the value by the measured time: 100 pages in one iteration of 4 seconds show
    // as 25. The 100 has to match the page count of hundredPages().
    state.counters["pages/s"] = benchmark::Counter(100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(qtPdfPages)->Name("Qt Pdf draws 100 pages (floor)")->Arg(1920)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

void importHundredPages(benchmark::State& state) {
    const PresentationImporter importer(nullptr, nullptr, static_cast<int>(state.range(0)));
    const auto url = QRVNShowCore::ShowURL::fileURL("/shows/Hundred.pdf");
    for (auto _ : state) {
        auto prepared = importer.prepareRasterizedImport(hundredPages(), url, hundredPages(),
                                                         QRVNShowCore::PresentationImportKind::pdf);
        benchmark::DoNotOptimize(prepared.pages.data());
    }
    state.counters["pages/s"] = benchmark::Counter(100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = peakMegabytes();
}
BENCHMARK(importHundredPages)->Name("import 100-page PDF")->Arg(1920)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

void blankPNG(benchmark::State& state) {
    for (auto _ : state) {
        // Made inside the loop, so allocating and filling the picture count along with the
        // encoding.
        QImage image(1920, 1080, QImage::Format_RGBA8888_Premultiplied);
        image.fill(QColor(20, 30, 40));
        QByteArray png;
        // The buffer writes straight into png, which is declared first and so outlives it.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        benchmark::DoNotOptimize(png.data());
    }
}
BENCHMARK(blankPNG)->Name("fill and PNG-encode blank 1080p (floor)")->Unit(benchmark::kMillisecond);

// Paints a gradient over the whole picture, which matters because a new QImage starts with
// undefined pixels, and returns it as PNG bytes.
QByteArray photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::darkRed);
    painter.fillRect(image.rect(), gradient);
    // The painter has to let go of the image before it is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives a text box with a fresh id and fixed width, height and font. Callers change what they need
// afterwards, as worstAutoFit does with the size and the overflow behaviour.
QRVNShowCore::NativeSlideText textBox(double x, double y, double size, const std::string& text) {
    QRVNShowCore::NativeSlideText box;
    box.id = QRVNSupport::UUID::random();
    box.text = text;
    box.x = x;
    box.y = y;
    box.width = 800;
    box.height = 300;
    box.fontName = "Helvetica";
    box.fontSize = size;
    box.foregroundHex = "#FFFFFF";
    box.overflowBehavior = QRVNShowCore::NativeTextOverflowBehavior::warn;
    return box;
}

void nativeSlide(benchmark::State& state) {
    QRVNShowCore::NativeSlideDocument document;
    document.backgroundHex = "#101820";
    const auto a = QRVNSupport::UUID::random(), b = QRVNSupport::UUID::random();
    // The keys tie each picture to the assetID of an element below. Both PNGs are encoded here,
    // before the loop, so only reading them can fall into the timing.
    const std::map<QRVNSupport::UUID, QByteArray> images = {{a, photo(1280, 720)}, {b, photo(640, 640)}};
    QRVNShowCore::NativeSlideImage first, second;
    first.assetID = a;
    first.width = 960;
    first.height = 540;
    first.scaling = QRVNShowCore::VisualScalingMode::fill;
    second.assetID = b;
    second.x = 1200;
    second.y = 500;
    second.width = 600;
    second.height = 500;
    second.opacity = 0.8;
    document.imageElements = {first, second};
    for (int i = 0; i < 6; ++i) {
        // Lays the boxes out in two columns and three rows; i / 2 is a whole-number division. The
        // last box, i = 5, starts at 960, 720 and, being 800 by 300, ends at 1760, 1020, still
        // inside a 1920 by 1080 slide.
        document.textElements.push_back(textBox(60 + (i % 2) * 900, 60 + (i / 2) * 330, 48,
                                                "Welcome to the show\n\u2022 Doors at seven\n\u2022 Intermission at nine"));
    }
    QRVNShowCore::PresentationTheme theme;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NativeSlideRenderer::render(document, theme, images, 1920).pngData.data());
    }
}
BENCHMARK(nativeSlide)->Name("native 1080p slide, six texts and two images")->Unit(benchmark::kMillisecond);

void worstAutoFit(benchmark::State& state) {
    QRVNShowCore::NativeSlideDocument document;
    document.backgroundHex = "#000000";
    // Text that cannot fit at any size tried, so the search has to go all the way down. Even if a
    // letter at size 8 were only 4 wide, 100 would fill a line of 400, and 20 lines are far taller
    // than 40.
    auto box = textBox(0, 0, 512, std::string(2000, 'W'));
    box.width = 400;
    box.height = 40;
    box.overflowBehavior = QRVNShowCore::NativeTextOverflowBehavior::autoFit;
    document.textElements = {box};
    QRVNShowCore::PresentationTheme theme;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NativeSlideRenderer::render(document, theme, {}, 1920).pngData.data());
    }
}
BENCHMARK(worstAutoFit)->Name("auto-fit from 512 to 8, 1080p")->Unit(benchmark::kMillisecond);

// Existing slides and new pages are built in pairs with the same fingerprint but different ids, so
// a match has to come from the content and not from the id.
void reconcileTenThousand(benchmark::State& state) {
    QRVNShowCore::ShowPresentation existing;
    existing.id = QRVNSupport::UUID::random();
    PreparedPresentationImport prepared;
    for (int i = 0; i < 10000; ++i) {
        QRVNShowCore::PresentationSlide slide;
        slide.id = QRVNSupport::UUID::random();
        // Every tenth page changed, so both matches and left-overs are worked.
        slide.fingerprint = PresentationImporter::hash(QByteArray::number(i));
        slide.order = QRVNShowCore::PresentationSlide::pageRank(i);
        existing.slides.push_back(slide);
        PreparedPresentationPage page;
        page.slide = slide;
        page.slide.id = QRVNSupport::UUID::random();
        // Page numbers run against the slide order: slide 0 is paired with page 9999, and slide
        // 9999 with page 0.
        page.slide.sourcePageIndex = 9999 - i;
        // Negative numbers cannot meet a fingerprint made from 0 to 9999. The extra 1 is for i =
        // 0, where -i alone would hash the same text as before. This changes 1,000 of the 10,000
        // pages.
        if (i % 10 == 0) page.slide.fingerprint = PresentationImporter::hash(QByteArray::number(-i - 1));
        prepared.pages.push_back(page);
    }
    // Puts the pages in ascending sourcePageIndex, as pages of a file would come.
    std::reverse(prepared.pages.begin(), prepared.pages.end());
    for (auto _ : state) {
        benchmark::DoNotOptimize(PresentationImporter::reconcile(existing, prepared).conflicts.size());
    }
}
BENCHMARK(reconcileTenThousand)->Name("reconcile 10,000 slides with 10,000 pages")->Unit(benchmark::kMillisecond);

// A 20-slide .pptx that LibreOffice made in a folder of its own, whose profile ("lo-profile")
// stays made for the reference runs; empty when LibreOffice could not make it.
fs::path exportFolder; // removed at the end when made

// Makes the deck on the first call, which both LibreOffice benchmarks do ahead of their loops. The
// result is kept even when it is empty, so a failed conversion is not tried again.
const fs::path& twentySlidePowerPoint() {
    static const fs::path pptx = [] {
        const fs::path folder = fs::temp_directory_path() / ("qrvn-bench-export-" + QRVNSupport::UUID::random().string());
        fs::create_directories(folder);
        // Set before the conversion, so that main() removes the folder even when no deck comes
        // out.
        exportFolder = folder;
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before LibreOffice opens it.
        std::ofstream(folder / "Twenty.fodp") << DeckFiles::flatPresentation(20);
        return DeckFiles::convertWithLibreOffice(folder / "Twenty.fodp", "pptx", folder);
    }();
    return pptx;
}

void coldLibreOfficeExport(benchmark::State& state) {
    const fs::path& pptx = twentySlidePowerPoint();
    if (pptx.empty()) {
        state.SkipWithError("LibreOffice could not make the deck");
        return;
    }
    SystemPresentationAutomationExporter exporter(std::make_shared<SystemPresentationApplicationLocator>());
    for (auto _ : state) {
        benchmark::DoNotOptimize(exporter.exportPDF(pptx, PresentationSourceKind::powerPoint, {}).size());
    }
}
BENCHMARK(coldLibreOfficeExport)->Name("cold LibreOffice export of a 20-slide .pptx")->Unit(benchmark::kSecond)->Iterations(2);

// The reference: the same conversion by soffice run directly on the profile it made before.
void directSofficeConversion(benchmark::State& state) {
    const fs::path& pptx = twentySlidePowerPoint();
    if (pptx.empty()) {
        state.SkipWithError("LibreOffice could not make the deck");
        return;
    }
    for (auto _ : state) {
        // Writing next to the deck means using the folder that holds the existing profile.
        benchmark::DoNotOptimize(DeckFiles::convertWithLibreOffice(pptx, "pdf", pptx.parent_path()).empty());
    }
}
BENCHMARK(directSofficeConversion)->Name("soffice --convert-to pdf, existing profile (reference)")->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is made, so this must come first. A
    // value already in the environment is kept; otherwise no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Empty when a filter left out both LibreOffice benchmarks, as nothing was made then.
    if (!exportFolder.empty())
        fs::remove_all(exportFolder);
    return 0;
}
