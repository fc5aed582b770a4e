// The shell at 1512×944 through Snapshot::render against filling and PNG-coding a bitmap of the
// same size; the status bar and ready chip of a 2,000-cue show against one pass over its cues;
// the start screen over 30 unsaved shows against reading their show.json files.

#include "QRVNLive/Capture/Snapshot.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/RootView.hpp"
#include "QRVNLive/Shell/ShellText.hpp"
#include "QRVNLive/Shell/StatusBar.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLive/Start/StartView.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace QRVNLive;
using QRVNLiveModel::Show;
using QRVNLiveModel::ShowPackage;

// Times painting the shell, refreshing two of its parts and building the start screen, each beside
// a simpler job of the same size. Each benchmark that needs a model makes its own on a virtual
// clock and in-memory preferences, while the 2,000-cue show and the unsaved shows are written to
// disk once and reused. The platform and data folder are set in main before the application object
// and the benchmarks, which depend on them.
struct Bench {
    // Members are destroyed in reverse order, so the clock outlasts this struct's hold on the
    // model built on it.
    QRVNSupport::VirtualTime time;
    std::shared_ptr<AppModel> model;
    Bench() {
        AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        model = std::make_shared<AppModel>(std::move(services));
    }
};

// Made on first use and removed when the process ends, so a run never meets shows left by an
// earlier one.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// Makes 40 sections of 50 cues by copying one cue of the conference template, which must therefore
// have at least one. Outputs, audio and holding come from the template unchanged.
Show bigShow() {
    const Show base = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Big");
    const auto prototype = *base.allCues().front();
    std::vector<QRVNLiveModel::Section> sections;
    for (int s = 0; s < 40; ++s) {
        std::vector<QRVNLiveModel::Cue> cues;
        for (int c = 0; c < 50; ++c) {
            auto cue = prototype;
            // Without a new id all 2,000 copies would share the prototype's. The names count on
            // across sections: section 2 starts at 1 * 50 + 0 + 1, "Cue 51".
            cue.id = QRVNSupport::UUID::random();
            cue.name = "Cue " + std::to_string(s * 50 + c + 1);
            cues.push_back(std::move(cue));
        }
        sections.emplace_back(QRVNSupport::UUID::random(), "Section " + std::to_string(s + 1), std::nullopt,
                              std::nullopt, std::move(cues));
    }
    return Show(QRVNSupport::UUID::random(), "Big", "2,000 cues", std::move(sections), {}, base.outputs, base.audio,
                base.holding, std::nullopt);
}

// Opening the show and building the view happen before the loop, so only rendering is timed. The
// benchmark's argument, 1 or 2, is handed on as the last parameter of render.
void shellRender(benchmark::State& state) {
    Bench bench;
    const auto url = std::filesystem::path(scratch().path().toStdString()) / "Render.quorvane";
    ShowPackage::create(url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Gala"));
    bench.model->openShow(url);
    RootView root(*bench.model, ShellPanes{});
    const QString folder = QDir::tempPath();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Snapshot::render(root, Mood::monolith, {1512, 944}, folder, "qrvn-bench-shell", {0}, state.range(0)));
    }
    // The picture goes to the shared temporary folder, not to scratch(), so it has to be removed
    // by name.
    QDir(folder).remove("qrvn-bench-shell.png");
}
BENCHMARK(shellRender)->Name("Snapshot::render shell 1512x944")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The argument multiplies both sides: 2 gives 3024x1888, four times the pixels of 1.
void fillAndEncode(benchmark::State& state) {
    const auto scale = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QImage image(1512 * scale, 944 * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QByteArray bytes;
        // Encoding into memory keeps disk speed out of the reference.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(fillAndEncode)->Name("reference: fill and PNG-encode 1512x944")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The bar and the chip are built on the model, so they're declared after it and destroyed before
// it.
struct BigShow {
    Bench bench;
    std::unique_ptr<OperatorStatusBar> bar;
    std::unique_ptr<ReadyChip> chip;
    BigShow() {
        const auto url = std::filesystem::path(scratch().path().toStdString()) / "Big.quorvane";
        // The library may call a benchmark function several times to settle its iteration count,
        // and two benchmarks use this show; the later ones open the package already there.
        if (!std::filesystem::exists(url)) {
            ShowPackage::create(url, bigShow());
        }
        bench.model->openShow(url);
        bar = std::make_unique<OperatorStatusBar>(*bench.model);
        chip = std::make_unique<ReadyChip>(*bench.model);
    }
};

void statusAndReady(benchmark::State& state) {
    BigShow big;
    for (auto _ : state) {
        big.bar->refresh();
        big.chip->refresh();
    }
}
BENCHMARK(statusAndReady)->Name("status bar and ready chip, 2,000 cues")->Unit(benchmark::kMicrosecond);

void passOverCues(benchmark::State& state) {
    BigShow big;
    for (auto _ : state) {
        // Summing the name lengths makes the loop touch each cue and gives a result the compiler
        // can't drop.
        std::size_t named = 0;
        for (const auto* cue : big.bench.model->currentShow()->allCues()) {
            named += cue->name.size();
        }
        benchmark::DoNotOptimize(named);
    }
}
BENCHMARK(passOverCues)->Name("reference: one pass over 2,000 cues")->Unit(benchmark::kMicrosecond);

// Both start screen benchmarks call this, possibly several times. The flag keeps the count at 30;
// without it each call would create another batch.
void makeUnsavedShows() {
    static bool made = false;
    if (made) {
        return;
    }
    made = true;
    for (int i = 0; i < 30; ++i) {
        const auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference,
                                                                 "Unsaved " + std::to_string(i + 1));
        ShowPackage::create(ShowPackage::unsavedShowsFolder() / (show.id.string() + ".quorvane"), show);
    }
}

void startScreen(benchmark::State& state) {
    makeUnsavedShows();
    Bench bench;
    ShellPanes panes;
    for (auto _ : state) {
        // The view is built and destroyed inside the loop, so both are part of the time.
        StartView view(*bench.model, panes);
        benchmark::DoNotOptimize(view.unsavedRows().size());
    }
}
BENCHMARK(startScreen)->Name("start screen with 30 unsaved shows")->Unit(benchmark::kMillisecond);

void readShowFiles(benchmark::State& state) {
    makeUnsavedShows();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(ShowPackage::unsavedShowsFolder())) {
            // An entry without a readable show.json adds zero bytes and doesn't stop the pass.
            std::ifstream in(entry.path() / "show.json", std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            bytes += text.str().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(readShowFiles)->Name("reference: read 30 show.json files")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is constructed, so this comes first. A
    // platform already chosen in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The unsaved shows this makes go to a folder of the run's own, never the operator's.
    const QString data = QDir::tempPath() + QStringLiteral("/qrvn-shell-bench-data");
    setenv("XDG_DATA_HOME", data.toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    // The widgets need a living QApplication, so the benchmarks run within its scope. It has
    // already taken its own options out of argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(data).removeRecursively();
    return 0;
}
