// The main thread's share of importing a 5,000-page deck: from the importer's answer reaching the
// main thread until the main window is idle and painted again and the ready list has been read,
// with the library, run of show, inspector, rail and ready chip on screen over the real engine (no
// output windows) and real page files. Beside it, the same landing of a one-page deck, and QImage decodes of as many small PNG
// pages (a floor for any per-page work on the main thread).

#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/LibraryPanel.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/RootView.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/PreferencesStore.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

using namespace QRVNLive;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;

// Answers when the bench says so, as the worker would post its result.
class LandingImporter final : public MediaImporting {
public:
    void importFiles(std::vector<std::filesystem::path>, QRVNLiveModel::ShowPackage,
                     std::function<void(QRVNLiveModel::ImportResult)> done) override {
        pending = std::move(done);
    }
    std::function<void(QRVNLiveModel::ImportResult)> pending;
};

// A deck whose page files exist: hard links to one white 1920 × 1080 page.
MediaItem deckOf(int pages, const QRVNLiveModel::ShowPackage& package) {
    const std::string folder = "Decks/Talk " + std::to_string(pages);
    const bool made = !std::filesystem::create_directories(package.mediaFolder() / folder);
    QImage white(1920, 1080, QImage::Format_RGB888);
    white.fill(Qt::white);
    const auto first = package.mediaFolder() / folder / "page-001.png";
    if (!made) {
        white.save(QString::fromStdString(first.string()));
    }
    std::vector<std::string> paths;
    paths.reserve(std::size_t(pages));
    for (int i = 1; i <= pages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/page-%03d.png", i);
        paths.emplace_back(folder + name);
        if (i > 1 && !made) {
            std::filesystem::create_hard_link(first, package.mediaFolder() / paths.back());
        }
    }
    return MediaItem(QRVNSupport::UUID::random(), MediaKind::deck, "Talk", "Decks/Talk.pdf", std::nullopt, std::nullopt,
                     std::nullopt, QRVNLiveModel::DeckInfo(std::move(paths), {}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt),
                     std::nullopt, std::nullopt);
}

struct Window {
    Window() {
        AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.importer = importer;
        services.makeEngine = makeLiveEngineFactory(time, time.wallClock(), calendar, makeEngineParts(time), OutputWindows::never);
        model = std::make_shared<AppModel>(std::move(services));
        const auto url = std::filesystem::path(folder.path().toStdString()) / "Bench.quorvane";
        QRVNLiveModel::ShowPackage::create(url, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Bench"));
        model->openShow(url);
        auto panes = ShellPanes::standard();
        panes.library = [this](AppModel& m, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
            Library::LibraryOperations operations;
            operations.thumbnail = [&m](const std::string& file) { return m.thumbnail(file); };
            operations.cancelImport = [&m] { m.cancelImport(); };
            return new Library::LibraryPanel(m, libraryServices, audition, std::move(operations), std::move(dismiss), false, parent);
        };
        root = std::make_unique<RootView>(*model, std::move(panes));
        root->resize(1512, 944);
        root->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            time.runUntilIdle();
        }
    }
    // One import from its start to the answer landing; the time of the landing alone.
    double land(const MediaItem& deck, bool keep = false) {
        model->importFiles({"/bench/Talk.pdf"}, false);
        settle();
        QRVNLiveModel::ImportResult result;
        result.items.push_back(deck);
        const auto start = std::chrono::steady_clock::now();
        importer->pending(std::move(result));
        settle();
        // The ready chip reads the engine's show as it was before the edit, so the deck's pages
        // are checked at its next refresh, at the engine's next change: counted here.
        benchmark::DoNotOptimize(model->readyItems().size());
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!keep) {
            model->undo();
            settle();
        }
        return seconds;
    }

    QTemporaryDir folder;
    QRVNSupport::VirtualTime time;
    QRVNSupport::SystemCalendar calendar;
    std::shared_ptr<LandingImporter> importer = std::make_shared<LandingImporter>();
    std::shared_ptr<Library::LibraryServices> libraryServices = Library::makeStandInLibraryServices();
    Library::Audition audition;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<RootView> root;
};

Window& window() {
    static Window shared;
    return shared;
}

void landDeck(benchmark::State& state) {
    const MediaItem deck = deckOf(int(state.range(0)), *window().model->currentPackage());
    for (auto _ : state) {
        state.SetIterationTime(window().land(deck));
    }
    state.counters["pages"] = double(state.range(0));
}
BENCHMARK(landDeck)->Name("main thread: landing a deck of N pages in the main window")->Arg(1)->Arg(5000)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// What the ready chip pays at each change of the engine (a playing video changes it ten times a
// second) once the deck is in the show.
void readyList(benchmark::State& state) {
    const MediaItem deck = deckOf(int(state.range(0)), *window().model->currentPackage());
    window().land(deck, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(window().model->readyItems().size());
    }
    window().model->undo();
    window().settle();
    state.counters["pages"] = double(state.range(0));
}
BENCHMARK(readyList)->Name("main thread: ready list of the show holding a deck of N pages")->Arg(1)->Arg(5000)
    ->Unit(benchmark::kMillisecond);

// The page pictures of a deck, small: decoding them costs far less than drawing them from a PDF.
void decodePages(benchmark::State& state) {
    QImage page(192, 108, QImage::Format_RGB888);
    page.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            benchmark::DoNotOptimize(QImage::fromData(png, "PNG").constBits());
        }
    }
    state.counters["pages"] = double(state.range(0));
}
BENCHMARK(decodePages)->Name("reference: QImage decodes of N small PNG pages")->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

