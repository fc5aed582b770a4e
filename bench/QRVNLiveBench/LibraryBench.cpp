// The media library with 1,000 items (opening, switching the kind filter, one frame of the card
// list with cached thumbnails) against a plain QListView of the same names; the trim strip's
// 500-bar waveform against filling its rectangle once.

#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/LibraryPanel.hpp"
#include "QRVNLive/Library/TrimGeometry.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

using namespace QRVNLive;
using namespace QRVNLive::Library;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

// Times library widgets and waveform painting off screen, drawing each into a QImage. The panel
// and list benchmarks share one show, model and name list, built on the first call of fixture()
// ahead of the timed loops, so whatever a benchmark changes there is seen by the next. The paired
// cases use the same 320 by 900 widget size or the same 956 by 100 strip, which keeps their times
// comparable. The waveform cases need no show and make their own peaks.
constexpr int itemCount = 1000;

struct LibraryFixture {
    LibraryFixture() {
        auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Bench");
        std::vector<MediaItem> library;
        for (int i = 0; i < itemCount; ++i) {
            MediaItem item;
            item.id = QRVNSupport::UUID::random();
            // Every third item from 0 is audio, which gives 334 audio items and 666 images; only
            // audio gets a duration, so item 3 lasts 63 seconds.
            item.kind = i % 3 == 0 ? MediaKind::audio : MediaKind::image;
            item.name = "Item " + std::to_string(i);
            item.fileName = "Images/item-" + std::to_string(i) + ".png";
            item.duration = i % 3 == 0 ? std::optional<double>(60.0 + i) : std::nullopt;
            library.push_back(std::move(item));
            // The name is read back from the list because the move above has already emptied the
            // item.
            names << QString::fromStdString(library.back().name);
        }
        show.library = QRVNSupport::SharedList<MediaItem>(std::move(library));
        const std::filesystem::path url = std::filesystem::path(folder.path().toStdString()) / "Bench.quorvane";
        QRVNLiveModel::ShowPackage::create(url, show);
        // This local hides the member of the same name, which holds the library's services and is
        // what the panels receive.
        AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        model = std::make_shared<AppModel>(std::move(services));
        model->openShow(url);
        thumbnail = QImage(640, 360, QImage::Format_RGB32);
        thumbnail.fill(QColor(40, 80, 120));
        // Thumbnails come from a cache that already holds every file.
        operations.thumbnail = [this](const std::string&) { return thumbnail; };
    }

    // Members go in reverse order: the model is let go before the clock it was given, and the
    // folder with the package goes last.
    QTemporaryDir folder;
    QRVNSupport::VirtualTime time;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<LibraryServices> services = makeStandInLibraryServices();
    Audition audition;
    LibraryOperations operations;
    QImage thumbnail;
    QStringList names;
};

LibraryFixture& fixture() {
    static LibraryFixture shared;
    return shared;
}

// The image takes the view's size, so callers resize first. Allocating it is part of the measured
// time for both the panel and the plain list.
void renderOnce(QWidget& view) {
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

void libraryOpen(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // Building the panel, drawing it and destroying it all fall inside the timed loop.
        LibraryPanel panel(*f.model, f.services, f.audition, f.operations);
        panel.resize(320, 900);
        renderOnce(panel);
    }
}
BENCHMARK(libraryOpen)->Name("library of 1000 items: open and draw")->Unit(benchmark::kMillisecond);

void plainListOpen(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        QStringListModel names(f.names);
        // Declared after its model so that it is destroyed first; setModel does not take
        // ownership.
        QListView list;
        list.setModel(&names);
        list.resize(320, 900);
        renderOnce(list);
    }
}
BENCHMARK(plainListOpen)->Name("reference: QListView of 1000 names: open and draw")->Unit(benchmark::kMillisecond);

void librarySwitchFilter(benchmark::State& state) {
    auto& f = fixture();
    LibraryPanel panel(*f.model, f.services, f.audition, f.operations);
    panel.resize(320, 900);
    for (auto _ : state) {
        // One iteration is two switches, so the reported time covers both. Ending on all makes the
        // next choice of audio a real change again.
        panel.choose(Tab::audio);
        panel.choose(Tab::all);
    }
}
BENCHMARK(librarySwitchFilter)->Name("library of 1000 items: Audio tab and back")->Unit(benchmark::kMicrosecond);

void libraryScrollFrame(benchmark::State& state) {
    auto& f = fixture();
    LibraryPanel panel(*f.model, f.services, f.audition, f.operations);
    panel.resize(320, 900);
    auto* viewport = panel.list().parentWidget();
    QImage frame(320, 900, QImage::Format_ARGB32_Premultiplied);
    int offset = 0;
    for (auto _ : state) {
        // One frame of cards at the next scroll position: the list draws only what is exposed.
        offset = (offset + 66) % (itemCount * 66 - 900);
        QPainter painter(&frame);
        // render puts the region's top left corner at the given point, so the strip at any offset
        // lands at the top of the 900-pixel frame.
        panel.list().render(&painter, QPoint(), QRegion(0, offset, 300, 900));
        benchmark::DoNotOptimize(frame.constBits());
    }
    (void)viewport;
}
BENCHMARK(libraryScrollFrame)->Name("library of 1000 items: one scroll frame, cached thumbnails")->Unit(benchmark::kMicrosecond);

void plainListScrollFrame(benchmark::State& state) {
    auto& f = fixture();
    QStringListModel names(f.names);
    QListView list;
    list.setModel(&names);
    list.resize(320, 900);
    QImage frame(320, 900, QImage::Format_ARGB32_Premultiplied);
    int row = 0;
    for (auto _ : state) {
        // Rows run up to 959 and then back to 0, which leaves at least 40 rows after the one
        // scrolled to.
        row = (row + 1) % (itemCount - 40);
        list.scrollTo(names.index(row), QAbstractItemView::PositionAtTop);
        QPainter painter(&frame);
        list.render(&painter);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(plainListScrollFrame)->Name("reference: QListView of 1000 names: one scroll frame")->Unit(benchmark::kMicrosecond);

void waveform(benchmark::State& state) {
    std::vector<float> peaks(500);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // Peaks stay between 0 and 1: the first is 0, the one at 27 is nearly 1, and the humps
        // repeat about every 53 bars.
        peaks[i] = float(std::abs(std::sin(double(i) / 17.0)));
    }
    QImage strip(956, 100, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&strip);
        // Without this, drawRects would also outline each bar with the default pen.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 178));
        painter.translate(22, 0);
        // The bars are worked out inside the loop, so their layout is timed along with the
        // drawing. The strip is 912 wide plus 22 on either side, hence the translate.
        painter.drawRects(waveformBars(peaks, 912, 100));
    }
}
BENCHMARK(waveform)->Name("trim strip: 500-bar waveform in one drawRects")->Unit(benchmark::kMicrosecond);

void waveformAsPath(benchmark::State& state) {
    std::vector<float> peaks(500);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        peaks[i] = float(std::abs(std::sin(double(i) / 17.0)));
    }
    // The path is built once before the loop, so this case times only the fill, while the
    // drawRects case also pays for working out its bars.
    QPainterPath path;
    for (const auto& bar : waveformBars(peaks, 912, 100)) {
        path.addRect(bar);
    }
    QImage strip(956, 100, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&strip);
        painter.translate(22, 0);
        painter.fillPath(path, QColor(255, 255, 255, 178));
    }
}
BENCHMARK(waveformAsPath)->Name("the same bars as one QPainterPath (not used)")->Unit(benchmark::kMicrosecond);

void fillOnce(benchmark::State& state) {
    QImage strip(956, 100, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&strip);
        // Covers the same area as the bars by giving the 22 offset in the rectangle itself.
        painter.fillRect(QRectF(22, 0, 912, 100), QColor(255, 255, 255, 178));
    }
}
BENCHMARK(fillOnce)->Name("reference: fill the waveform's rectangle once")->Unit(benchmark::kMicrosecond);

} // namespace
