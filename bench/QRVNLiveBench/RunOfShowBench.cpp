// The run of show over a generated show of 2,000 cues in 40 sections: the index and entries, a
// rebuild after one edit, painting a 20-row viewport, one search keystroke and an engine update
// with 10 running rows, each beside the plainest work of the same size. And one edit through the
// app model with the list up, on 2,000 and 50,000 cues: the main thread's processor time per edit
// ("main ms") against one frame at 60 Hz, 16.7 ms ("frames"), beside the same edit with no list.

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/CueDescription.hpp"
#include "QRVNLive/RunOfShow/RunOfShowList.hpp"
#include "QRVNLive/RunOfShow/RunOfShowModel.hpp"
#include "QRVNLiveModel/Editing/ShowEdit.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/PreferencesStore.hpp"
#include "QRVNSupport/Unicode.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

using namespace QRVNLive;
using namespace QRVNLive::RunOfShow;
using QRVNLiveModel::Cue;
using QRVNLiveModel::Show;
using QRVNSupport::UUID;

// Every section has 50 cues, so the default of 40 makes 2,000 and 1,000 sections make 50,000.
// renameOne divides by the same 50 to find a cue, so the two must change together. Numbers run on
// across sections: the first cue of the second is "Cue 51 of section 2".
Show generatedShow(int sectionCount = 40) {
    std::vector<QRVNLiveModel::Section> sections;
    for (int s = 0; s < sectionCount; ++s) {
        std::vector<Cue> cues;
        for (int c = 0; c < 50; ++c) {
            Cue cue;
            cue.id = UUID::random();
            cue.name = "Cue " + std::to_string(s * 50 + c + 1) + " of section " + std::to_string(s + 1);
            // The second cue of every five starts with the one before it, ten in each section. A
            // section's first cue is always manual, so no such pair reaches across two sections.
            cue.follow = c % 5 == 1 ? QRVNLiveModel::Follow::withPrevious : QRVNLiveModel::Follow::manual;
            cues.push_back(std::move(cue));
        }
        sections.emplace_back(UUID::random(), "Section " + std::to_string(s + 1), std::nullopt, std::nullopt, std::move(cues));
    }
    return Show(UUID::random(), "Bench", "", std::move(sections), {}, QRVNLiveModel::OutputSetup(),
                QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
}

// Built on first use and then shared by the benchmarks, so cue ids are the same wherever it is
// used; engineUpdate depends on that. A benchmark that edits the show has to work on its own copy.
const Show& show2000() {
    static const Show show = generatedShow();
    return show;
}

ListLayout layOutShow(const Show& show, const ShowIndex& index, std::string search) {
    ListInput input;
    // The input holds plain pointers, and the describe function a reference, to the caller's show
    // and index. Both must stay alive until layOut has returned.
    input.show = &show;
    input.index = &index;
    input.searchText = std::move(search);
    input.describe = [&show](const Cue& cue) { return CueDescription::describe(cue, &show); };
    return layOut(input);
}

void buildIndexAndEntries(benchmark::State& state) {
    const Show& show = show2000();
    for (auto _ : state) {
        const ShowIndex index(show);
        benchmark::DoNotOptimize(layOutShow(show, index, "").entries.size());
    }
}
BENCHMARK(buildIndexAndEntries)->Name("run of show: index and entries, 2000 cues")->Unit(benchmark::kMicrosecond);

void rebuildAfterOneEdit(benchmark::State& state) {
    // A copy, since the shared show must not change under the other benchmarks.
    Show show = show2000();
    int n = 0;
    for (auto _ : state) {
        // Positions count from zero, so this is the 26th cue of the 21st section, number 1026. The
        // new number in each pass makes it a real change every time; the index and the whole
        // layout are then made again from the start.
        show.sections.edit(20).cues.edit(25).name = "Renamed " + std::to_string(++n);
        const ShowIndex index(show);
        benchmark::DoNotOptimize(layOutShow(show, index, "").entries.size());
    }
}
BENCHMARK(rebuildAfterOneEdit)->Name("run of show: rebuild after one edit")->Unit(benchmark::kMicrosecond);

void copyNames(benchmark::State& state) {
    const Show& show = show2000();
    for (auto _ : state) {
        std::vector<std::string> names;
        // Room for all the names is taken at once, so the time is that of copying them and not of
        // growing the vector again and again.
        names.reserve(2000);
        for (const auto& section : show.sections) {
            for (const auto& cue : section.cues) {
                names.push_back(cue.name);
            }
        }
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(copyNames)->Name("reference: copy 2000 cue names")->Unit(benchmark::kMicrosecond);

void searchKeystroke(benchmark::State& state) {
    const Show& show = show2000();
    // Made once, outside the loop: typing in the search field does not change the show, so a
    // keystroke pays only for the layout.
    const ShowIndex index(show);
    for (auto _ : state) {
        benchmark::DoNotOptimize(layOutShow(show, index, "cue 19").entries.size()); // describes the misses
    }
}
BENCHMARK(searchKeystroke)->Name("run of show: one search keystroke")->Unit(benchmark::kMicrosecond);

void plainScan(benchmark::State& state) {
    const Show& show = show2000();
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const auto& section : show.sections) {
            for (const auto& cue : section.cues) {
                // Adds one for each name that holds the text, 111 in all: number 19, numbers 190
                // to 199 and numbers 1900 to 1999.
                hits += cue.name.find("Cue 19") != std::string::npos;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(plainScan)->Name("reference: substring scan of 2000 names")->Unit(benchmark::kMicrosecond);

// The app model over the generated show, with an engine whose state the benchmark publishes.
class BenchEngine final : public ShowEngine {
public:
    void perform(const QRVNLiveModel::EngineCommand&) override {}
    void apply(const Show&, const std::set<UUID>&) override {}
    void replacePackage(const QRVNLiveModel::ShowPackage&) override {}
    void shutdown() override {}
    const QRVNLiveModel::EngineState& state() const override { return engineState; }
    void setStateListener(std::function<void()> newListener) override { listener = std::move(newListener); }
    std::vector<QRVNLiveModel::ReadyItem> readyItems() const override { return {}; }
    void note(const std::string&) override {}
    void warn(const std::string&) override {}
    QRVNLiveModel::EngineState engineState;
    std::function<void()> listener;
};

struct OpenModel {
    explicit OpenModel(const Show& show = show2000()) {
        AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        // The lambda keeps a pointer to this object and the model keeps the lambda, so an
        // OpenModel must stay where it was built. Each call puts the new engine in the member,
        // which is how benchmarks get hold of it.
        services.makeEngine = [this](const Show&, const QRVNLiveModel::ShowPackage&, bool) {
            engine = std::make_shared<BenchEngine>();
            return engine;
        };
        model = std::make_shared<AppModel>(std::move(services));
        const auto url = std::filesystem::path(folder.path().toStdString()) / "Bench.quorvane";
        QRVNLiveModel::ShowPackage::create(url, show);
        model->openShow(url);
    }
    // The model is declared last and so destroyed first, while the time it refers to and the
    // folder holding its package still exist.
    QTemporaryDir folder;
    QRVNSupport::VirtualTime time;
    std::shared_ptr<BenchEngine> engine;
    std::shared_ptr<AppModel> model;
};

void paintViewport(benchmark::State& state) {
    OpenModel open;
    RunOfShowList list(*open.model);
    list.resize(1000, 20 * 52);
    // Moves well into the list, 500 rows of 52 pixels down, so that the paint must find its rows
    // in the middle and not at the top. The scroll bar limits the value to its own range.
    list.verticalScrollBar()->setValue(26000);
    QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        list.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(paintViewport)->Name("run of show: paint a 20-row viewport")->Unit(benchmark::kMicrosecond);

void drawTwentyNames(benchmark::State& state) {
    const Show& show = show2000();
    QImage image(1000, 20 * 52, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        // Clears the names of the pass before; otherwise text would be drawn over text. The names
        // are cues 501 to 520, and turning each into a QString is part of the time.
        painter.fillRect(image.rect(), Qt::black);
        painter.setPen(Qt::white);
        for (int i = 0; i < 20; ++i) {
            painter.drawText(QRectF(156, i * 52, 400, 52), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(show.sections[10].cues[static_cast<std::size_t>(i)].name));
        }
    }
}
BENCHMARK(drawTwentyNames)->Name("reference: drawText of 20 names")->Unit(benchmark::kMicrosecond);

void engineUpdate(benchmark::State& state) {
    OpenModel open;
    RunOfShowList list(*open.model);
    list.resize(1000, 800);
    const auto cues = show2000().allCues();
    QRVNLiveModel::EngineState published;
    for (int i = 0; i < 10; ++i) {
        QRVNLiveModel::RunningCue run;
        // Takes every seventh cue, from number 1 to number 64, so the running rows lie spread over
        // the first two sections. The ids match the opened show because both come from show2000.
        run.cueID = cues[static_cast<std::size_t>(i * 7)]->id;
        run.duration = 100;
        published.running.push_back(run);
    }
    double elapsed = 0;
    for (auto _ : state) {
        elapsed += 0.1;
        for (auto& run : published.running) {
            run.elapsed = elapsed;
        }
        // The state goes in before the listener is called, since the listener takes no argument
        // and reads it from the engine. No events are processed in the loop, so repaints queued by
        // an update are not in the time.
        open.engine->engineState = published;
        open.engine->listener();
    }
}
BENCHMARK(engineUpdate)->Name("run of show: engine update, 10 running rows")->Unit(benchmark::kMicrosecond);

// MARK: one edit

const Show& showOf(std::int64_t cues) {
    // Built at the first call, whichever size is asked for, and before the timed loop starts. Any
    // number other than 2000 gets this show of 50,000 cues.
    static const Show big = generatedShow(1000);
    return cues == 2000 ? show2000() : big;
}

// Renames a cue through the app model, a different one each time.
void renameOne(AppModel& model, std::size_t n) {
    const auto& show = *model.currentShow();
    // 7919 shares no factor with 2,000 or 50,000, so the edits jump about the show and reach every
    // cue once before one comes round again. With 2,000 cues the first edit lands on 1919, section
    // 38 and cue 19 counted from zero, and the second on 1838.
    const std::size_t i = (n * 7919) % (show.sections.size() * 50);
    // The current show is read-only here, so a copy of the cue is changed and handed to the model,
    // which finds the cue to replace by the id the copy still carries.
    Cue cue = show.sections[i / 50].cues[i % 50];
    cue.name = "Edit " + std::to_string(n);
    benchmark::DoNotOptimize(model.edit(QRVNLiveModel::ShowEdit::updateCue(std::move(cue))));
}

// The main thread's processor time per edit, in frames of 16.7 ms.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
// The clock is read once on each side of the whole loop, so reading it adds next to nothing per
// edit. It counts this thread only; work handed to other threads is not in the result. 3.34 ms an
// edit is shown as 0.2 frames. The lower limit of 1 keeps the division valid if no iteration ran.
void timeEdits(benchmark::State& state, AppModel& model) {
    std::size_t n = 0;
    const double start = threadSeconds();
    for (auto _ : state) {
        renameOne(model, ++n);
    }
    const double perEdit = (threadSeconds() - start) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["main ms"] = perEdit * 1e3;
    state.counters["frames"] = perEdit / 0.0167;
}

void oneEditWithTheList(benchmark::State& state) {
    OpenModel open(showOf(state.range(0)));
    // Built before the timing starts, so only its response to each edit is measured. Declared
    // after the model it refers to, it is also destroyed before it.
    RunOfShowList list(*open.model);
    list.resize(1000, 800);
    list.verticalScrollBar()->setValue(26000);
    timeEdits(state, *open.model);
}
BENCHMARK(oneEditWithTheList)->Name("run of show: one edit through the app model, N cues")->Arg(2000)->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// Opens the same show and makes the same edits in the same order as oneEditWithTheList, so the
// difference between the two is what the list adds.
void oneEditWithoutViews(benchmark::State& state) {
    OpenModel open(showOf(state.range(0)));
    timeEdits(state, *open.model);
}
BENCHMARK(oneEditWithoutViews)->Name("reference: the same edit with no view, N cues")->Arg(2000)->Arg(50000)
    ->Unit(benchmark::kMillisecond);

} // namespace
