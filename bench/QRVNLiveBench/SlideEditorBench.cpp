// The slide editor's one write path: a box change of a made slide through the app model (the
// 1920 × 1080 page drawn, encoded as PNG, written into the package and the edit committed),
// against encoding the same page as PNG alone.

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/SlideEditor/SlideEditorLogic.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>

namespace {

using namespace QRVNLive;
using namespace QRVNLiveModel;
using QRVNSupport::UUID;

struct OpenDeck {
    QRVNSupport::VirtualTime time;
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model;
    UUID deckID;

    OpenDeck() {
        AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.captureMode = true;
        model = std::make_shared<AppModel>(std::move(services));
        const std::filesystem::path url = folder.path().toStdString() + "/Bench.quorvane";
        ShowPackage::create(url, ShowTemplates::makeShow(ShowTemplate::blank, "Bench"));
        model->openShow(url);
        model->newSlides();
        deckID = model->currentShow()->library.back().id;
    }
    const MadeSlide& slide() const { return model->currentShow()->media(deckID)->deck->made->front(); }
};

void changeBoxRoundTrip(benchmark::State& state) {
    OpenDeck open;
    const UUID slideID = open.slide().id;
    const UUID boxID = open.slide().effectiveBoxes().front().id;
    int round = 0;
    for (auto _ : state) {
        // New words every round, so every page is drawn and written afresh.
        const std::string words = "Welcome " + std::to_string(++round);
        SlideEditing::changeSlide(*open.model, open.deckID, slideID, [&](MadeSlide& slide) {
            SlideEditing::changeBox(slide, boxID, [&](TextBox& box) { box.text = words; }, SlideEditing::Clamp::yes);
        });
    }
    open.model->closeWithoutSaving();
}
BENCHMARK(changeBoxRoundTrip)->Name("changeBox round trip (draw, encode, write, commit)")->Unit(benchmark::kMillisecond);

void encodePageAlone(benchmark::State& state) {
    OpenDeck open;
    const auto page = QRVNShowStage::SlideMaker::render(open.slide(), std::nullopt);
    open.model->closeWithoutSaving();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QRVNShowStage::SlideMaker::png(*page));
    }
}
BENCHMARK(encodePageAlone)->Name("reference: the same page encoded as PNG alone")->Unit(benchmark::kMillisecond);

} // namespace
