// GO of prepared picture cues on the live engine over the real output manager: a deck page and a
// song slide (the song's lyric parts drawn for a screen of two lines), each cue Next and given its
// time to prepare, as an operator's pause between cues gives it. Measured per GO:
// - GO → first picture: the main thread's work from the GO until a 1080p60 feed has sent the new
//   picture (the GO and everything it posted, then the feed's next frame), against one frame
//   interval (16.7 ms). On the wall clock the wait for that frame's tick comes on top.
// - the longest main-thread hold: the GO itself or the longest task it posted, over the GO
//   sequence (a deck's GO, a slide jump in it, a song's GO, two slide jumps in the song), against
//   16.7 ms; the feed's frame, composed on the main thread here, is reported apart.
// And, as the same run's reference, song cues fired cold: nothing prepared.
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Outputs/FeedRunner.hpp"
#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace QRVNLiveEngine;
using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNSupport::UUID;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int pairs = 24; // a deck and a song each
constexpr double frameInterval = 1.0 / 60;

// Virtual time whose every task is timed: the longest one is the main thread's longest hold.
class TimedExecutor final : public QRVNSupport::Executor {
public:
    explicit TimedExecutor(QRVNSupport::VirtualTime& time) : time_(time) {}
    void post(Task task) override { time_.post(timed(std::move(task))); }
    TimerID schedule(QRVNSupport::Duration delay, Task task) override { return time_.schedule(delay, timed(std::move(task))); }
    void cancel(TimerID timer) override { time_.cancel(timer); }
    const QRVNSupport::MonotonicClock& clock() const override { return time_.clock(); }

    std::atomic<double> longest{0};

private:
    Task timed(Task task) {
        return [this, task = std::move(task)] {
            const auto start = Clock::now();
            task();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            longest = std::max(longest.load(), seconds);
        };
    }
    QRVNSupport::VirtualTime& time_;
};

// Keeps when each picture left; the network is not what is measured.
class TimingSender final : public FeedSender {
public:
    void send(std::shared_ptr<const PixelBuffer> picture) override {
        benchmark::DoNotOptimize(picture.get());
        ++pictures;
    }
    void sendAudio(const NDIAudioFrame&) override {}
    void close() override {}
    std::size_t pictures = 0;
};

// A busy 1080p page, so decoding it costs what a real slide's does.
QImage page(int n) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor::fromHsv((n * 37) % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 200, 60));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(64);
    painter.setFont(font);
    for (int line = 0; line < 8; ++line) {
        painter.drawText(120, 160 + line * 110, QString("Slide %1, point %2: the plan for the year ahead").arg(n).arg(line));
    }
    return image;
}

struct Rig {
    QTemporaryDir folder;
    QRVNSupport::VirtualTime time;
    TimedExecutor executor{time};
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    std::unique_ptr<OutputManager> outputs;
    std::shared_ptr<TimingSender> sender = std::make_shared<TimingSender>();
    std::unique_ptr<QRVNLiveModel::ShowPackage> package;
    std::unique_ptr<LiveEngine> engine;

    void settle() {
        // The operator's pause before the next GO: the Next cue is prepared meanwhile.
        for (int round = 0; round < 4; ++round) {
            engine->drainDecoding();
            time.runUntilIdle();
        }
        time.advance(0.5);
    }
};

std::unique_ptr<Rig> makeRig() {
    auto rig = std::make_unique<Rig>();
    const std::filesystem::path root = rig->folder.path().toStdString();

    QRVNLiveModel::OutputSetup setup;
    setup.usesLogicalScreens = true;
    QRVNLiveModel::NetworkFeed feed;
    feed.id = UUID::random();
    feed.name = "Sides";
    feed.layers = QRVNLiveModel::defaultLayers();
    feed.frameRate = QRVNLiveModel::VideoFrameRate(60, 1);
    feed.lyricLines = 2;
    setup.feeds.push_back(feed);
    setup.screens.emplace_back("Sides", "Sides", QRVNLiveModel::ScreenRole::audience,
                               QRVNLiveModel::ScreenDestination::ndi(feed.id), QRVNLiveModel::defaultLayers(), std::nullopt,
                               std::nullopt);

    QRVNLiveModel::Show empty(UUID::random(), "Benchmark", "", {}, {}, setup, QRVNLiveModel::AudioSetup(),
                              QRVNLiveModel::HoldingScreen(), std::nullopt);
    rig->package = std::make_unique<QRVNLiveModel::ShowPackage>(QRVNLiveModel::ShowPackage::create(root / "Bench.quorvane", empty));

    std::vector<MediaItem> library;
    std::vector<Cue> cues;
    const auto cueOf = [](std::string name, const UUID& deck) {
        return Cue(UUID::random(), std::move(name), "", CueKind::slides(QRVNLiveModel::SlidesCue(deck, 0, 0.0)),
                   QRVNLiveModel::Follow::manual, 0, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    };
    for (int n = 0; n < pairs; ++n) {
        QRVNLiveModel::DeckInfo info;
        const std::string folder = "Decks/Talk " + std::to_string(n);
        std::filesystem::create_directories(rig->package->mediaFolder() / folder);
        for (int p = 0; p < 3; ++p) {
            info.pages.push_back(folder + "/page-" + std::to_string(p) + ".png");
            page(n * 3 + p).save(QString::fromStdString((rig->package->mediaFolder() / info.pages.back()).string()), "PNG");
        }
        MediaItem deck(UUID::random(), MediaKind::deck, "Talk " + std::to_string(n), folder + ".pdf", std::nullopt,
                       std::nullopt, std::nullopt, info, std::nullopt, std::nullopt);
        library.push_back(deck);
        cues.push_back(cueOf("Talk " + std::to_string(n), deck.id));

        std::string lyrics = "Title: Song " + std::to_string(n) + "\n";
        for (const char* part : {"Verse 1", "Chorus", "Verse 2"}) {
            lyrics += std::string("[") + part + "]\n";
            for (int line = 0; line < 4; ++line) {
                lyrics += "Line " + std::to_string(line + 1) + " of " + part + " in song " + std::to_string(n) + "\n";
            }
        }
        const auto song = QRVNLiveModel::Song::parsing(lyrics, QRVNLiveModel::LyricLook::overBackground, 4);
        MediaItem item(UUID::random(), MediaKind::deck, song.title, "made", std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt);
        item = QRVNShowStage::SlideMaker::update(item.updatingSong(song), *rig->package, library);
        library.push_back(item);
        cues.push_back(cueOf(song.title, item.id));
    }
    QRVNLiveModel::Show show(UUID::random(), "Benchmark", "",
                             {QRVNLiveModel::Section(UUID::random(), "Evening", std::nullopt, std::nullopt, cues)},
                             library, setup, QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);

    rig->outputs = std::make_unique<OutputManager>(rig->executor, OutputManager::Windows::never);
    rig->outputs->setMakeFeedSender([sender = rig->sender](const QRVNLiveModel::NetworkFeed&) { return sender; });
    auto outputs = std::shared_ptr<OutputManaging>(rig->outputs.get(), [](OutputManaging*) {});
    rig->engine = std::make_unique<LiveEngine>(show, *rig->package, outputs, false,
                                               LiveEngineServices{rig->executor, rig->time.wallClock(), rig->calendar,
                                                                  nullptr, nullptr, nullptr});
    rig->settle();
    return rig;
}

struct Figures {
    std::vector<double> firstPicture; // seconds of main-thread work from GO to the feed's picture
    double longestHold = 0;           // the GO and the work it posted
    double longestFrame = 0;          // the feed's frame after it (composed on the main thread here)
};

// One GO (or slide jump) of the sequence, then the feed's next frame.
void measure(Rig& rig, const EngineCommand& command, Figures& figures, bool countsFirstPicture, bool prepared = true) {
    rig.executor.longest = 0;
    const std::size_t sent = rig.sender->pictures;
    const auto start = Clock::now();
    rig.engine->perform(command);
    const double goSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    rig.time.runUntilIdle();
    const double goAndPosted = std::chrono::duration<double>(Clock::now() - start).count();
    figures.longestHold = std::max({figures.longestHold, goSeconds, rig.executor.longest.load()});
    // The feed's next frame: its tick is the one task that runs on advancing by a frame.
    const auto tick = Clock::now();
    rig.time.advance(frameInterval);
    const double frame = std::chrono::duration<double>(Clock::now() - tick).count();
    figures.longestFrame = std::max(figures.longestFrame, frame);
    if (rig.sender->pictures == sent) {
        std::fprintf(stderr, "no picture was sent after a GO\n");
    }
    if (countsFirstPicture) {
        figures.firstPicture.push_back(goAndPosted + frame);
    }
    if (prepared) {
        rig.settle();
    }
}

void report(benchmark::State& state, Figures figures) {
    std::sort(figures.firstPicture.begin(), figures.firstPicture.end());
    const auto percentile = [&](double p) {
        return figures.firstPicture[static_cast<std::size_t>(p * static_cast<double>(figures.firstPicture.size() - 1))];
    };
    state.counters["first_picture_p50_ms"] = percentile(0.5) * 1e3;
    state.counters["first_picture_max_ms"] = figures.firstPicture.back() * 1e3;
    state.counters["frame_interval_ms"] = frameInterval * 1e3;
    state.counters["longest_hold_ms"] = figures.longestHold * 1e3;
    state.counters["hold_reference_ms"] = 16.7;
    state.counters["longest_feed_frame_ms"] = figures.longestFrame * 1e3;
}

void BM_GoOfPreparedDeckPage(benchmark::State& state) {
    auto rig = makeRig();
    Figures figures;
    for (auto _ : state) {
        // A deck's GO, then a jump to its next page.
        measure(*rig, EngineCommand::go(), figures, true);
        measure(*rig, EngineCommand::nextSlide(), figures, false);
        // Past the song that follows it, to the next deck.
        rig->engine->perform(EngineCommand::go());
        rig->settle();
    }
    report(state, std::move(figures));
}
BENCHMARK(BM_GoOfPreparedDeckPage)->Unit(benchmark::kMillisecond)->Iterations(pairs - 1);

void BM_GoOfPreparedSongSlide(benchmark::State& state) {
    auto rig = makeRig();
    Figures figures;
    rig->engine->perform(EngineCommand::go()); // the first deck; the song is Next
    rig->settle();
    for (auto _ : state) {
        // A song's GO, then its next slide (past the lyric parts of the first).
        measure(*rig, EngineCommand::go(), figures, true);
        measure(*rig, EngineCommand::nextSlide(), figures, false);
        measure(*rig, EngineCommand::nextSlide(), figures, false);
        rig->engine->perform(EngineCommand::go());
        rig->settle();
    }
    report(state, std::move(figures));
}
BENCHMARK(BM_GoOfPreparedSongSlide)->Unit(benchmark::kMillisecond)->Iterations(pairs - 1);

// The same song cues fired without their turn as Next (nothing prepared): the page is decoded and
// the lyric parts drawn during the GO, as every song GO did before cues were prepared.
void BM_GoOfUnpreparedSongSlide(benchmark::State& state) {
    auto rig = makeRig();
    Figures figures;
    std::vector<UUID> songs;
    for (const auto* cue : rig->engine->show().allCues()) {
        if (cue->name.rfind("Song ", 0) == 0) {
            songs.push_back(cue->id);
        }
    }
    rig->engine->perform(EngineCommand::setNext(std::nullopt));
    rig->settle();
    std::size_t next = 0;
    for (auto _ : state) {
        measure(*rig, EngineCommand::fire(songs[next++ % songs.size()]), figures, true, false);
        rig->engine->perform(EngineCommand::clear(QRVNLiveModel::ClearTarget::everything, 0));
        rig->settle();
    }
    report(state, std::move(figures));
}
BENCHMARK(BM_GoOfUnpreparedSongSlide)->Unit(benchmark::kMillisecond)->Iterations(pairs - 1);

} // namespace
