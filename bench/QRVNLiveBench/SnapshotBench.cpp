// Off-screen capture of a view full of house controls at 1512×944, against the floor of any
// capture: filling a bitmap of the same size and coding it as PNG.

#include "QRVNLive/Capture/Snapshot.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Controls/IconButton.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGridLayout>
#include <QImage>

#include <cstdlib>
#include <memory>

namespace {

using namespace QRVNLive;

// Ownership runs through Qt: the layout is made on the view and takes in each control, so freeing
// the returned widget frees them all. Sixteen rows of one button, one field and eight icons make
// 160 controls.
std::unique_ptr<QWidget> busyView() {
    auto view = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(view.get());
    for (int row = 0; row < 16; ++row) {
        grid->addWidget(new CapsButton(QStringLiteral("Cue %1").arg(row), Icon::Kind::play, ButtonTone::plain, 30,
                                       ButtonWidth::fill, {}),
                        row, 0);
        grid->addWidget(new HouseTextField(QStringLiteral("Name")), row, 1);
        for (int k = 0; k < 8; ++k) {
            // The remainder keeps the cast inside the known icon kinds however many rows there
            // are. One icon in each row gets a true flag: row 9 sets it at k = 1.
            grid->addWidget(new IconButton(static_cast<Icon::Kind>((row * 8 + k) % Icon::kindCount), "", 30, k == row % 8, {}),
                            row, 2 + k);
        }
    }
    return view;
}

void renderView(benchmark::State& state) {
    const auto scale = state.range(0);
    // Built once, before the loop, so making the controls is not timed.
    auto view = busyView();
    const QString folder = QDir::tempPath();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Snapshot::render(*view, Mood::monolith, {1512, 944}, folder, "qrvn-bench-snapshot", {0}, scale));
    }
    QDir(folder).remove("qrvn-bench-snapshot.png");
}
BENCHMARK(renderView)->Name("Snapshot::render busy view 1512x944")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void fillAndEncode(benchmark::State& state) {
    const auto scale = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Scale 2 gives 3024×1888, four times the pixels of scale 1.
        QImage image(1512 * scale, 944 * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        // Bytes and buffer are new each round, so every encoding starts from an empty array and no
        // output piles up.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(fillAndEncode)->Name("reference: fill and PNG-encode 1512x944")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
