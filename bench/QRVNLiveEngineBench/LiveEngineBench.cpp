// The live engine's GO on a 2,000-cue show with 20 runs, 30 pictures on the stack and 400
// history entries: perform(go) through publish, refresh and the outputs' apply (a recording
// stand-in), with the Next page decoded ahead, and apart from it a cold GO whose page is not
// decoded yet; one tick with 50 runs. Both against a copy and equality test of the same
// EngineState in the same run.
#include "Engine/EngineStandIns.hpp"

#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace QRVNLiveEngine;
using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::LayerKind;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNSupport::UUID;

namespace {

// Sets how many page files are written to disk and the wrap of the slides cues' page index below;
// it must stay above the deck run count, since a picture deck uses its own number as its page.
constexpr int pageCount = 400;

// Members are destroyed in reverse order, so the engine goes before the package, outputs, media,
// calendar and clock it was built from, and the temporary folder with the show's files goes last.
// media is built from time, so time has to stay declared ahead of it. makeRig hands the Rig out by
// unique_ptr, which keeps the addresses of time and calendar fixed after the engine has been given
// them.
struct Rig {
    QTemporaryDir folder;
    QRVNSupport::VirtualTime time;
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    std::shared_ptr<EngineStandIns::RecordingOutputs> outputs = std::make_shared<EngineStandIns::RecordingOutputs>();
    std::shared_ptr<EngineStandIns::ClockMedia> media = std::make_shared<EngineStandIns::ClockMedia>(time);
    std::unique_ptr<QRVNLiveModel::ShowPackage> package;
    std::unique_ptr<LiveEngine> engine;
    std::vector<UUID> slideCues;   // manual slides cues, one a screen in turn
    std::vector<UUID> pictureCues; // pictures that stay up, each on its own screen

    // For untimed steps: it carries out the command and then runs the work queued on the virtual
    // clock. The timed sections call engine->perform directly, so that this follow-up work stays
    // out of the measurement.
    void perform(const EngineCommand& command) {
        engine->perform(command);
        time.runUntilIdle();
    }
};

// The cue's screens are set after construction. Both callers pass exactly one screen ID, which is
// what keeps the pictures and the slides apart.
Cue makeCue(std::string name, CueKind kind, std::optional<std::vector<std::string>> outputs) {
    Cue cue(UUID::random(), std::move(name), "", std::move(kind), QRVNLiveModel::Follow::manual, 0, true, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    cue.visualOutputIDs = std::move(outputs);
    return cue;
}

// A show of 20 sections × 100 cues on 60 screens; `runs` pictures are brought up first.
std::unique_ptr<Rig> makeRig(int runs, int decks) {
    // Builds in a fixed order: the show in memory, then its package on disk, then the page files
    // under the package's media folder, and only then the engine, which is brought to its starting
    // state through commands. runs may be at most 50: picture cues take S0 upwards, slides cues
    // take S50 to S59, and beyond 50 the two would share screens.
    auto rig = std::make_unique<Rig>();
    const std::filesystem::path root = rig->folder.path().toStdString();

    QRVNLiveModel::DeckInfo info;
    // The same relative paths serve twice: as the deck's page list in the show, and further down
    // as the names under which the images are saved. Both uses must agree for the engine to find
    // its pages.
    for (int page = 0; page < pageCount; ++page) {
        info.pages.push_back("Decks/Talk/page-" + std::to_string(page) + ".png");
    }
    MediaItem deck(UUID::random(), MediaKind::deck, "Talk", "Decks/Talk.pdf", std::nullopt, std::nullopt, std::nullopt,
                   info, std::nullopt, std::nullopt);
    // A second deck item over the same page files, with a background of its own. It needs a fresh
    // id because cues refer to media by id; the picture decks use this one and the plain slides
    // cues use deck. In a rig of 20 runs with 10 decks, 10 stills plus 10 pages and 10 backgrounds
    // make the 30 pictures on the stack.
    MediaItem backed = deck;
    backed.id = UUID::random();
    backed.deck->background = QRVNLiveModel::CountdownBackdrop::color(0x202020);
    MediaItem still(UUID::random(), MediaKind::image, "Still", "Images/still.png", std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);

    QRVNLiveModel::OutputSetup setup;
    setup.usesLogicalScreens = true;
    for (int screen = 0; screen < 60; ++screen) {
        setup.screens.emplace_back("S" + std::to_string(screen), "Screen " + std::to_string(screen),
                                   QRVNLiveModel::ScreenRole::audience, QRVNLiveModel::ScreenDestination::placeholder(),
                                   std::vector<LayerKind>{}, std::nullopt, std::nullopt);
    }

    std::vector<QRVNLiveModel::Section> sections;
    // Runs on across sections, since it is stepped in the inner loop: section 3, cue 7 is number
    // 307. It decides the cue's kind, screen and page.
    int number = 0;
    for (int s = 0; s < 20; ++s) {
        std::vector<Cue> cues;
        for (int c = 0; c < 100; ++c, ++number) {
            if (number < runs) {
                // Pictures that stay: images and decks with a background, each on a screen of its own.
                const std::vector<std::string> own{"S" + std::to_string(number)};
                // The first `decks` of the pictures are slides with a background and the rest are
                // stills. With 20 runs and 10 decks, numbers 0 to 9 are decks and 10 to 19 are
                // images, on S0 to S19.
                const bool isDeck = number < decks;
                Cue cue = isDeck ? makeCue("Deck " + std::to_string(number), CueKind::slides(QRVNLiveModel::SlidesCue(backed.id, number, std::nullopt)), own)
                                 : makeCue("Still " + std::to_string(number), CueKind::image(QRVNLiveModel::ImageCue(still.id, LayerKind::media, 0)), own);
                rig->pictureCues.push_back(cue.id);
                cues.push_back(cue);
            } else {
                // Ten screens in turn, counted down from the top: number 20 goes to S59, 21 to
                // S58, 29 to S50 and 30 to S59 again. None of them carries a picture, so a slide
                // does not land on a picture's screen, and neighbouring slides cues differ in
                // screen.
                const std::vector<std::string> own{"S" + std::to_string(59 - number % 10)};
                Cue cue = makeCue("Slide " + std::to_string(number),
                                  CueKind::slides(QRVNLiveModel::SlidesCue(deck.id, number % pageCount, std::nullopt)), own);
                rig->slideCues.push_back(cue.id);
                cues.push_back(cue);
            }
        }
        sections.emplace_back(UUID::random(), "Section " + std::to_string(s), std::nullopt, std::nullopt, std::move(cues));
    }
    QRVNLiveModel::Show show(UUID::random(), "Benchmark", "", std::move(sections), {deck, backed, still}, setup,
                             QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
    // The package comes first because mediaFolder() is asked of it. The folders below must exist
    // before the images are saved, as QImage::save does not create them.
    rig->package = std::make_unique<QRVNLiveModel::ShowPackage>(QRVNLiveModel::ShowPackage::create(root / "Bench.quorvane", show));
    std::filesystem::create_directories(rig->package->mediaFolder() / "Decks/Talk");
    std::filesystem::create_directories(rig->package->mediaFolder() / "Images");
    QImage page(1920, 1080, QImage::Format_RGB32);
    for (int n = 0; n < pageCount; ++n) {
        // A hue has to lie in 0 to 359, hence the remainder: page 360 has the same colour as page
        // 0. The files differ in name, so they are still separate pages to load.
        page.fill(QColor::fromHsv(n % 360, 200, 200));
        page.save(QString::fromStdString((rig->package->mediaFolder() / info.pages[static_cast<std::size_t>(n)]).string()), "PNG");
    }
    // Reuses the image as the loop left it, so the still looks like page 399, whose hue is 39.
    page.save(QString::fromStdString((rig->package->mediaFolder() / "Images/still.png").string()), "PNG");

    rig->engine = std::make_unique<LiveEngine>(show, *rig->package, rig->outputs, false,
                                               LiveEngineServices{rig->time, rig->time.wallClock(), rig->calendar, rig->media,
                                                                  nullptr, nullptr});
    // Fired one by one with the clock run until idle after each, so that a picture's follow-up
    // work is done before the next one starts.
    for (const UUID& cue : rig->pictureCues) {
        rig->perform(EngineCommand::fire(cue));
    }
    for (int n = 0; n < 400; ++n) {
        rig->engine->note("Note " + std::to_string(n));
    }
    // Set after the pictures have been fired, so Next is the first slides cue whatever the fires
    // did to it. With 20 runs that is "Slide 20": page 20 on S59. The 0.3 s that follow are
    // virtual and cost no real waiting.
    rig->perform(EngineCommand::setNext(rig->slideCues.front()));
    rig->time.advance(0.3);
    return rig;
}

// Takes the samples by value because it sorts them. The index is cut down to a whole number: of
// 300 samples p50 is index 149 and p99 index 296; of 60, p99 is index 58, the second slowest.
// There must be at least one sample, as size() - 1 wraps around on an empty vector.
void report(benchmark::State& state, std::vector<double> microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    const auto percentile = [&](double p) { return microseconds[static_cast<std::size_t>(p * (microseconds.size() - 1))]; };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
}

std::size_t stackSize(const Rig& rig) {
    return rig.engine->stack().allEntries().size();
}

// GO of the Next slides cue, its page decoded ahead; the new run is stopped (untimed) so that
// every GO meets the same 20 runs.
void BM_GoToPublishedState(benchmark::State& state) {
    auto rig = makeRig(20, 10);
    std::vector<double> microseconds;
    for (auto _ : state) {
        // Decoding is drained first and the clock run afterwards, so that whatever finished
        // decoding leaves on the clock is handled before timing starts.
        rig->engine->drainDecoding();
        rig->time.runUntilIdle();
        const auto start = std::chrono::steady_clock::now();
        rig->engine->perform(EngineCommand::go());
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        microseconds.push_back(seconds * 1e6);
        rig->time.runUntilIdle();
        const auto runs = rig->engine->activeRuns();
        // Takes the last active run to be the one this GO started. If activeRuns() were ordered
        // otherwise, a picture would be stopped instead and the later iterations would meet a
        // different stack. The counters after the loop show whether the 20 runs are still there.
        rig->perform(EngineCommand::stop(runs.back()->id));
        rig->time.advance(0.3);
    }
    state.counters["runs"] = static_cast<double>(rig->engine->activeRuns().size());
    state.counters["stack"] = static_cast<double>(stackSize(*rig));
    state.counters["history"] = static_cast<double>(rig->engine->history().size());
    report(state, std::move(microseconds));
}
// A fixed count keeps the library from calling the function again and again to find one, which
// would rebuild the 400-page show each time.
BENCHMARK(BM_GoToPublishedState)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// The cold case: a slides cue that is not Next, so its page is decoded during the GO.
void BM_ColdFireDecodesItsPage(benchmark::State& state) {
    auto rig = makeRig(20, 10);
    std::vector<double> microseconds;
    std::size_t next = 1;
    for (auto _ : state) {
        // Pages far from anything seen so far.
        const UUID cue = rig->slideCues[(next++ * 37) % rig->slideCues.size()];
        const auto start = std::chrono::steady_clock::now();
        rig->engine->perform(EngineCommand::fire(cue));
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        microseconds.push_back(seconds * 1e6);
        rig->engine->drainDecoding();
        rig->time.runUntilIdle();
        // Runs after the decoding and the clock have settled, so the fired cue's run is stopped
        // together with its finished page and does not pile up.
        rig->perform(EngineCommand::stop(rig->engine->activeRuns().back()->id));
        rig->time.advance(0.3);
    }
    report(state, std::move(microseconds));
}
BENCHMARK(BM_ColdFireDecodesItsPage)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

// One tick with 50 runs on the stack.
void BM_TickWith50Runs(benchmark::State& state) {
    // 25 decks with a background and 25 stills on S0 to S49, the most pictures that leave the
    // slides' screens free.
    auto rig = makeRig(50, 25);
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rig->engine->tick();
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        microseconds.push_back(seconds * 1e6);
        // Work the tick put on the clock runs here, outside the measured time, and does not build
        // up from one tick to the next.
        rig->time.runUntilIdle();
    }
    state.counters["runs"] = static_cast<double>(rig->engine->activeRuns().size());
    report(state, std::move(microseconds));
}
BENCHMARK(BM_TickWith50Runs)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// The reference: a copy of that EngineState and an equality test of the copy.
void BM_StateCopyAndCompare(benchmark::State& state) {
    auto rig = makeRig(20, 10);
    // A reference is enough because no command is performed in the loop, so the state stays as
    // makeRig left it. The two sides are equal, which means the comparison finds no early
    // difference to stop at.
    const QRVNLiveModel::EngineState& published = rig->engine->state();
    for (auto _ : state) {
        QRVNLiveModel::EngineState copy = published;
        benchmark::DoNotOptimize(copy == published);
    }
    state.counters["running"] = static_cast<double>(published.running.size());
    state.counters["history"] = static_cast<double>(published.history.size());
}
BENCHMARK(BM_StateCopyAndCompare)->Unit(benchmark::kMicrosecond);

} // namespace
