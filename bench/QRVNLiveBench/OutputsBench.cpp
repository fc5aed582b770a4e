// The outputs page's update after one screen edit with 16 screens and 4 feeds, in place, against
// building the whole page afresh for the same show.

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/OutputsPage.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

using namespace QRVNLive;
using QRVNSupport::UUID;

// Builds a show with many outputs, saves it as a package, opens it in a model and times the
// outputs page over that model. One case keeps a single page alive while edits go through the
// model; the other constructs and destroys a page in every iteration. Each case makes its own
// fixture before its loop, so edits in one never reach the other.
QRVNLiveModel::Show busyShow() {
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Bench");
    auto& outputs = show.outputs;
    outputs.usesLogicalScreens = true;
    const auto& all = QRVNLiveModel::defaultLayers();
    // Feeds come before screens because the first four screens point at them by id.
    for (int i = 0; i < 4; ++i) {
        outputs.feeds.emplace_back(UUID::random(), "Feed " + std::to_string(i), QRVNLiveModel::LayerSet(all.begin(), all.end()),
                                   false, 30, 1920, 1080, std::nullopt);
    }
    for (int i = 0; i < 16; ++i) {
        // Screens 0 to 3 go to the feeds; the other twelve share displays D0, D1 and D2, four to
        // each. Screens 4, 9 and 14 are stage screens.
        const auto destination = i < 4 ? ScreenDestination::ndi(outputs.feeds[i].id)
                                       : ScreenDestination::display("D" + std::to_string(i % 3));
        outputs.screens.emplace_back(UUID::random().string(), "Screen " + std::to_string(i),
                                     i % 5 == 4 ? ScreenRole::stage : ScreenRole::audience, destination, all, std::nullopt,
                                     std::nullopt);
    }
    return show;
}

struct Fixture {
    Fixture() {
        AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        model = std::make_shared<AppModel>(std::move(services));
        const auto url = std::filesystem::path(folder.path().toStdString()) / "Bench.quorvane";
        // The package has to be on disk before the model can open it.
        QRVNLiveModel::ShowPackage::create(url, busyShow());
        model->openShow(url);
    }
    // Declared before the model, which is given this clock, so the clock outlives it.
    QRVNSupport::VirtualTime time;
    QTemporaryDir folder;
    std::shared_ptr<AppModel> model;
};

void updateInPlace(benchmark::State& bench) {
    Fixture fixture;
    OutputSettingsContent page(*fixture.model);
    page.resize(860, 6000);
    // A copy, changed and handed back whole with each edit.
    auto outputs = fixture.model->currentShow()->outputs;
    int step = 0;
    for (auto _ : bench) {
        // The growing number makes every edit a real change, from "Screen renamed 1" on.
        outputs.screens[7].name = "Screen renamed " + std::to_string(++step);
        fixture.model->edit(QRVNLiveModel::ShowEdit::setOutputs(outputs));
    }
    // One panel per screen from construction is all that may have been built, so this number must
    // follow the screen count in busyShow.
    if (page.panelsBuilt() != 16) {
        bench.SkipWithError("the page built panels again for an edit");
    }
}
BENCHMARK(updateInPlace)->Name("Outputs page update after one edit, 16 screens, 4 feeds")->Unit(benchmark::kMicrosecond);

void buildAfresh(benchmark::State& bench) {
    Fixture fixture;
    for (auto _ : bench) {
        // The page's destruction at the end of each iteration is timed too.
        OutputSettingsContent page(*fixture.model);
        page.resize(860, 6000);
        benchmark::DoNotOptimize(page.panels().size());
    }
}
BENCHMARK(buildAfresh)->Name("reference: build the outputs page afresh")->Unit(benchmark::kMicrosecond);

} // namespace
