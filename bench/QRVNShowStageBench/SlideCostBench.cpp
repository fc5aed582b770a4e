// Where a song slide's processor time goes, stage by stage, beside one 1080p PNG encoded alone by
// Qt's writer at its defaults (what the pages were written with before). Processor time of the
// whole process (the "CPU" column); the machine is shared, so compare ranges over a few runs.
//
// Medians of three runs each, 8 shared cores at a load of 8-20, per slide:
//                                        before             after
//   lay out the text                     (not apart)        0.03 ms
//   paint the laid-out text              8-10 ms (with      8-10 ms
//                                        the layout)
//   blur the shadow                      8.4-8.8 ms         6.6-8.0 ms
//   the whole picture                    24-27 ms           28-29 ms
//   encode the PNG                       120-122 ms, 293 kB 15-16 ms, 279 kB
//   write the page file                  1.5-1.8 ms         0.8-1.1 ms
//   made whole (picture, encode, write)  155-171 ms         46-50 ms
//   read back as a 640-pixel thumbnail   44 ms              21-23 ms
// Reference, one 1080p test pattern (197 kB) through Qt's writer at its defaults: 57-80 ms. A
// slide made whole took 2-3 times that; it now takes about two thirds of it.
// For comparison, ffmpeg (5.1) writes its own 1080p test pattern as PNG in 53-55 ms of processor
// time a frame (30 frames, less the same run writing nothing).
#include "QRVNShowStage/PictureFile.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <cstdlib>
#include <filesystem>

using namespace QRVNShowStage;
using QRVNLiveModel::LyricLook;
using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::TextBox;
using QRVNSupport::UUID;

namespace {

// A fresh folder under /tmp, removed when it goes away.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/qrvn-slide-cost-XXXXXX";
        if (const char* made = mkdtemp(pattern))
            path_ = made;
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A song's first page as songs make it: four lyric lines over the background, and the credits.
MadeSlide songSlide() {
    std::vector<TextBox> boxes{
        QRVNLiveModel::lyricBox(LyricLook::overBackground,
                                "Amazing grace how sweet the sound\nThat saved a wretch "
                                "like me\nI once was lost but now am found\nWas blind "
                                "but now I see"),
        QRVNLiveModel::creditsBox(LyricLook::overBackground, "Words: John Newton · Music: traditional")};
    return MadeSlide(UUID::random(), MadeSlide::Layout::title, "", "", 0, std::nullopt, "", std::move(boxes),
                     true, std::string("Verse 1"), std::nullopt, std::nullopt, std::nullopt);
}

// An opaque 1080p picture like a generated test pattern: six colour bars, a rainbow band across
// them, a patch of noisy checks and a time code (about 210 kB as Qt's writer stores it by default).
QImage testPattern() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    const QColor bars[] = {Qt::red, Qt::green, Qt::yellow, Qt::blue, Qt::magenta, Qt::cyan};
    for (int i = 0; i < 6; ++i)
        painter.fillRect(QRect(i * 320, 0, 320, 1080), bars[i]);
    QLinearGradient rainbow(0, 0, 1920, 0);
    for (int i = 0; i <= 6; ++i)
        rainbow.setColorAt(i / 6.0, QColor::fromHsvF(i / 6.0 * 0.999, 1, 1));
    painter.setPen(QPen(QBrush(rainbow), 24));
    painter.drawLine(QPointF(0, 20), QPointF(1920, 550));
    std::uint32_t noise = 12345;
    for (int y = 640; y < 960; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 1200; x < 1680; ++x) {
            noise = noise * 1664525 + 1013904223;
            if (((x / 16) + (y / 16)) % 2 == 0)
                row[x] =
                    qRgb(40 + static_cast<int>(noise >> 26), 140 + static_cast<int>((noise >> 20) & 63), 160);
        }
    }
    painter.fillRect(QRect(0, 0, 100, 36), QColor(40, 10, 0));
    painter.setPen(QColor(255, 140, 0));
    painter.setFont(SlideMaker::font(std::string("SF Mono"), 13, false));
    painter.drawText(QRect(2, 2, 96, 32), Qt::AlignRight, QStringLiteral("00:00:00.000\n0"));
    return image;
}

QByteArray encodedByDefault(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.write(image);
    return bytes;
}

void referencePNG(benchmark::State& state) {
    const QImage image = testPattern();
    std::size_t size = 0;
    for (auto _ : state)
        size = static_cast<std::size_t>(encodedByDefault(image).size());
    state.counters["kB"] = static_cast<double>(size) / 1000;
}
BENCHMARK(referencePNG)
    ->Name("reference: one 1080p PNG, Qt's writer at its defaults")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void slideLayout(benchmark::State& state) {
    const std::vector<TextBox> boxes = songSlide().effectiveBoxes();
    for (auto _ : state)
        for (const TextBox& box : boxes)
            benchmark::DoNotOptimize(SlideMaker::layOut(box));
}
BENCHMARK(slideLayout)
    ->Name("song slide: lay out the text")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// As a clear slide's text is painted: on a cleared transparent layer, in white.
void slidePaint(benchmark::State& state) {
    std::vector<SlideMaker::BoxText> laid;
    for (const TextBox& box : songSlide().effectiveBoxes())
        laid.push_back(SlideMaker::layOut(box));
    QImage layer(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        for (const SlideMaker::BoxText& text : laid)
            SlideMaker::paint(painter, text, Qt::white);
        painter.end();
        benchmark::DoNotOptimize(layer.constBits());
    }
}
BENCHMARK(slidePaint)
    ->Name("song slide: paint the laid-out text")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void slideText(benchmark::State& state) {
    const MadeSlide slide = songSlide();
    for (auto _ : state)
        benchmark::DoNotOptimize(SlideMaker::clearText(slide));
}
BENCHMARK(slideText)
    ->Name("song slide: lay out and paint the text")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void slideShadow(benchmark::State& state) {
    const QImage text = SlideMaker::clearText(songSlide());
    for (auto _ : state)
        benchmark::DoNotOptimize(SlideMaker::shadowOf(text));
}
BENCHMARK(slideShadow)
    ->Name("song slide: blur the shadow")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void slidePicture(benchmark::State& state) {
    const MadeSlide slide = songSlide();
    for (auto _ : state)
        benchmark::DoNotOptimize(SlideMaker::render(slide, std::nullopt));
}
BENCHMARK(slidePicture)
    ->Name("song slide: the whole picture")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void slideEncode(benchmark::State& state) {
    const QImage page = *SlideMaker::render(songSlide(), std::nullopt);
    std::size_t size = 0;
    for (auto _ : state)
        size = static_cast<std::size_t>(SlideMaker::png(page)->size());
    state.counters["kB"] = static_cast<double>(size) / 1000;
}
BENCHMARK(slideEncode)
    ->Name("song slide: encode the PNG")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The page as it was encoded before: Qt's writer at its defaults.
void slideEncodeByQt(benchmark::State& state) {
    const QImage page = *SlideMaker::render(songSlide(), std::nullopt);
    std::size_t size = 0;
    for (auto _ : state)
        size = static_cast<std::size_t>(encodedByDefault(page).size());
    state.counters["kB"] = static_cast<double>(size) / 1000;
}
BENCHMARK(slideEncodeByQt)
    ->Name("song slide: encode the PNG with Qt's writer at its defaults")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void slideWrite(benchmark::State& state) {
    const ScratchFolder folder;
    const QRVNLiveModel::ShowPackage package(folder / "Show.quorvane");
    std::filesystem::create_directories(package.mediaFolder());
    const QByteArray bytes = *SlideMaker::png(*SlideMaker::render(songSlide(), std::nullopt));
    const std::string name = SlideMaker::pageName(UUID::random(), songSlide());
    for (auto _ : state)
        package.writeMedia(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), name);
}
BENCHMARK(slideWrite)
    ->Name("song slide: write the page file")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// What the slide drawing worker does for a slide whose page is missing: picture, encode, write.
void slideMade(benchmark::State& state) {
    const ScratchFolder folder;
    const QRVNLiveModel::ShowPackage package(folder / "Show.quorvane");
    std::filesystem::create_directories(package.mediaFolder());
    const QRVNLiveModel::MediaItem deck(UUID::random(), QRVNLiveModel::MediaKind::deck, "Song", "made",
                                        std::nullopt, std::nullopt, std::nullopt,
                                        QRVNLiveModel::DeckInfo({}, {}, {}, "Quorvane",
                                                                std::vector<MadeSlide>{songSlide()},
                                                                std::nullopt, std::nullopt),
                                        std::nullopt, std::nullopt);
    const std::filesystem::path page =
        folder / "Show.quorvane" / "Media" / SlideMaker::pageName(deck.id, deck.deck->made->front());
    for (auto _ : state) {
        benchmark::DoNotOptimize(SlideMaker::update(deck, package, {}));
        state.PauseTiming();
        std::filesystem::remove(page);
        state.ResumeTiming();
    }
}
BENCHMARK(slideMade)
    ->Name("song slide: made whole (picture, encode, write)")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The slide list reads the page back for its 640-pixel thumbnail, on its own worker.
void slideThumbnail(benchmark::State& state) {
    const QByteArray bytes = *SlideMaker::png(*SlideMaker::render(songSlide(), std::nullopt));
    for (auto _ : state) {
        PictureFile file(bytes, "page.png");
        file.reader().setScaledSize(QSize(640, 360));
        benchmark::DoNotOptimize(file.reader().read());
    }
}
BENCHMARK(slideThumbnail)
    ->Name("song slide: read back as a 640-pixel thumbnail")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
