// The main thread's cost of a GO on a 2,000-cue show (messages to the stage, timers and clears in
// turn, each followed by the agent's note, as an agent's GO) through the application's engine and
// its output manager, with the run of show, the rail (its preview slot on the Stage Display) and a
// Stage Display window listening: the publish handlers alone, and with the repaints that follow;
// against the same GO with no view listening, the engine's own publish alone.

#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/StageDisplay.hpp"
#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLive/RunOfShow/RunOfShowView.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/PreferencesStore.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace QRVNLive;
using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::Show;
using QRVNSupport::UUID;

Show publishShow() {
    std::vector<QRVNLiveModel::Section> sections;
    for (int s = 0; s < 40; ++s) {
        std::vector<Cue> cues;
        for (int c = 0; c < 50; ++c) {
            const int n = s * 50 + c + 1;
            Cue cue;
            cue.id = UUID::random();
            cue.name = "Cue " + std::to_string(n);
            switch (n % 3) {
            case 0:
                cue.kind = CueKind::message(QRVNLiveModel::MessageCue(
                    "Stand by " + std::to_string(n), QRVNLiveModel::MessageTarget::stage, std::nullopt));
                break;
            case 1:
                cue.kind =
                    CueKind::timer(QRVNLiveModel::TimerCue(QRVNLiveModel::TimerMode::countdown(300), 0, true,
                                                           false, std::nullopt, std::string("Talk")));
                break;
            default:
                cue.kind = CueKind::clear(
                    QRVNLiveModel::ClearCue(QRVNLiveModel::ClearTarget::messages, 0, std::nullopt));
                break;
            }
            cues.push_back(std::move(cue));
        }
        sections.emplace_back(UUID::random(), "Section " + std::to_string(s + 1), std::nullopt, std::nullopt,
                              std::move(cues));
    }
    return Show(UUID::random(), "Publish", "", std::move(sections), {}, QRVNLiveModel::OutputSetup(),
                QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
}

struct LiveModel {
    LiveModel() {
        AppModelServices services{time, time.wallClock(),
                                  std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.makeEngine = makeLiveEngineFactory(time, time.wallClock(), calendar, makeEngineParts(time),
                                                    OutputWindows::never);
        model = std::make_shared<AppModel>(std::move(services));
        const auto url = std::filesystem::path(folder.path().toStdString()) / "Publish.quorvane";
        QRVNLiveModel::ShowPackage::create(url, publishShow());
        model->openShow(url);
        time.runUntilIdle();
    }
    // As the agent's GO: the command, then its note in the history, each a publish.
    void go(benchmark::State& state) {
        // GOs 0.3 s apart, past the repeat lockout; the ticks between them are not counted.
        state.PauseTiming();
        time.advance(0.3);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        model->perform(QRVNLiveModel::EngineCommand::go());
        model->engine()->note("Agent: GO");
        time.runUntilIdle();
        // The repaints the publishes asked for; left to the untimed turn when only the handlers count.
        if (painted) {
            QCoreApplication::processEvents();
        }
    }
    bool painted = true;

    QTemporaryDir folder;
    QRVNSupport::VirtualTime time;
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    std::shared_ptr<AppModel> model;
};

void goAlone(benchmark::State& state) {
    LiveModel live;
    for (auto _ : state) {
        live.go(state);
    }
}
BENCHMARK(goAlone)->Name("reference: GO on 2000 cues, no view listening")->Unit(benchmark::kMicrosecond);

void goThroughViews(benchmark::State& state) {
    LiveModel live;
    live.painted = state.range(0) != 0;
    live.model->setPreviewShowsSpeaker(true);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* list = new RunOfShowView(*live.model, &window);
    auto* rail = new OperatorRail(*live.model, &window);
    rail->setSwapSeconds(0);
    row->addWidget(list, 3);
    row->addWidget(rail, 1);
    window.resize(1600, 1000);
    window.show();
    ConfidenceView stage(*live.model, nullptr);
    stage.resize(960, 540);
    stage.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        live.go(state);
    }
}
BENCHMARK(goThroughViews)
    ->Name("GO on 2000 cues through the run of show, rail and Stage Display, publish handlers")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(goThroughViews)
    ->Name("GO on 2000 cues through the run of show, rail and Stage Display, with repaints")
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
