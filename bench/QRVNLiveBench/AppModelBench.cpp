// The app model on a 2,000-cue show (1,000 library items, 50 decks of 100 made slides), each
// against a reference measured in the same run: an updateCue commit against EditHistory::apply
// alone; opening the package against a plain JSON parse of its show.json; describe and length
// of every cue against copying their names; and the main thread's stall in Save As of a package
// with 1 GB of media against `cp -r` of the same package.

#include "GeneratedShow.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Editing/EditHistory.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "WorkFolder.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace QRVNLiveModel;
using namespace QRVNLiveBench;
using QRVNSupport::UUID;

namespace {

const Show& baseShow() {
    static const Show show = makeShow();
    return show;
}

const std::filesystem::path& basePackage() {
    static const std::filesystem::path url = [] {
        const auto url = workFolder() / "Generated.quorvane";
        ShowPackage::create(url, baseShow());
        return url;
    }();
    return url;
}

// The model with the show open, on virtual time that never moves, so no autosave runs.
struct OpenModel {
    QRVNSupport::VirtualTime time;
    std::shared_ptr<QRVNLive::AppModel> model;

    explicit OpenModel(const std::filesystem::path& url) {
        QRVNLive::AppModelServices services{time, time.wallClock(),
                                            std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.captureMode = true;
        model = std::make_shared<QRVNLive::AppModel>(std::move(services));
        model->load(ShowPackage(url).open(), ShowPackage(url));
    }
};

ShowEdit renameEdit(const Show& show, std::size_t n) {
    const std::size_t i = (n * 7919) % cueCount;
    Cue cue = show.sections[i / cuesPerSection].cues[i % cuesPerSection];
    cue.name = "Edit " + std::to_string(n);
    return ShowEdit::updateCue(cue);
}

// MARK: an updateCue commit

void UpdateCueReferenceHistoryApply(benchmark::State& state) {
    const Show& base = baseShow();
    EditHistory history(EditHistory::applicationLimit);
    Show show = base;
    std::size_t n = 0;
    for (auto _ : state) {
        show = history.apply(renameEdit(show, ++n), show);
        benchmark::DoNotOptimize(show);
    }
}

void UpdateCueCommitThroughTheModel(benchmark::State& state) {
    OpenModel open(basePackage());
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(open.model->edit(renameEdit(*open.model->currentShow(), ++n)));
    }
}

// MARK: loading

void OpenReferencePlainJSONParse(benchmark::State& state) {
    const std::string json = QRVNTestSupport::readText(basePackage() / "show.json");
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(json));
    }
    state.counters["bytes"] = double(json.size());
}

void OpenShowPackage(benchmark::State& state) {
    const ShowPackage package(basePackage());
    for (auto _ : state) {
        benchmark::DoNotOptimize(package.open());
    }
}

// MARK: cue rows

void RowsReferenceCopyNames(benchmark::State& state) {
    const auto cues = baseShow().allCues();
    for (auto _ : state) {
        for (const auto* cue : cues) {
            std::string name = cue->name;
            benchmark::DoNotOptimize(name);
        }
    }
}

void RowsDescribeAndLengthOfEveryCue(benchmark::State& state) {
    OpenModel open(basePackage());
    const auto cues = open.model->currentShow()->allCues();
    for (auto _ : state) {
        for (const auto* cue : cues) {
            auto description = open.model->describe(*cue);
            auto length = open.model->length(*cue);
            benchmark::DoNotOptimize(description);
            benchmark::DoNotOptimize(length);
        }
    }
}

// MARK: Save As with 1 GB of media

const std::filesystem::path& bigPackage() {
    static const std::filesystem::path url = [] {
        const auto url = workFolder() / "Big.quorvane";
        ShowPackage::create(url, baseShow());
        const auto folder = url / "Media" / "Video";
        std::filesystem::create_directories(folder);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = char(i * 2654435761u >> 24);
        }
        for (int f = 0; f < 8; ++f) {
            std::ofstream out(folder / ("clip-" + std::to_string(f) + ".mov"), std::ios::binary);
            for (int m = 0; m < 128; ++m) {
                block[0] = char(m + f);
                out.write(block.data(), std::streamsize(block.size()));
            }
        }
        return url;
    }();
    return url;
}

void SaveAsReferenceCopyCommand(benchmark::State& state) {
    const auto source = bigPackage();
    int round = 0;
    for (auto _ : state) {
        const auto to = workFolder() / ("cp-" + std::to_string(++round) + ".quorvane");
        const std::string command = "cp -r '" + source.string() + "' '" + to.string() + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp -r failed");
        }
        state.PauseTiming();
        std::filesystem::remove_all(to);
        state.ResumeTiming();
    }
    state.counters["MB"] = 1024;
}

void SaveAsMainThreadStall(benchmark::State& state) {
    // Save As leaves the model in the copy; each round starts again from the original.
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OpenModel open(bigPackage());
        const auto to = workFolder() / ("saved-" + std::to_string(++round) + ".quorvane");
        state.ResumeTiming();
        // The copy itself is made on the save worker; the main thread's part ends here.
        open.model->saveAs(to, [](std::optional<std::string>) {});
        state.PauseTiming();
        open.model->drainSaves();
        open.model.reset();
        std::filesystem::remove_all(to);
        state.ResumeTiming();
    }
    state.counters["MB"] = 1024;
}

} // namespace

BENCHMARK(UpdateCueReferenceHistoryApply)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateCueCommitThroughTheModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenReferencePlainJSONParse)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenShowPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(RowsReferenceCopyNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(RowsDescribeAndLengthOfEveryCue)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveAsReferenceCopyCommand)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(SaveAsMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(2);
