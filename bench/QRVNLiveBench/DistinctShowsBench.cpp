// What each different show opened leaves behind: copies of one 10-cue show (a picture, a video, a
// sound, made slides over the picture, a message), each in its own package, opened one after the
// other through the model, the application's engine and the library panel with the application's
// library services, GOne 12 times and left for the next, as an operator going through a season's
// shows does. Reports the heap still in use (malloc's own count) and the resident memory kept per
// show beyond the first few, measured with no show open once the threads left to end on their own
// have ended, against the same two shows opened by turns as often (the reference, which should
// keep next to nothing). Measured: 81 KiB kept per different show (its 160 x 120 video's poster
// and the readability of its files) before the library let go of a closed show's posters, 6 KiB
// after; the reference's first run still sheds warm-up memory. Resident memory grew by 0.4 to
// 3.3 MiB a show while malloc kept what worker threads freed in their arenas, and by under
// 0.1 MiB once freed memory is handed back.

#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/App/LibraryServices.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/LibraryPanel.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/ProcessMemory.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"
#include "MediaFixtures.hpp"
#include "WorkFolder.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

namespace {

namespace fs = std::filesystem;
using namespace QRVNLiveModel;
using QRVNSupport::UUID;

constexpr int warmUpShows = 4;
constexpr int gosPerShow = 12;

Cue namedCue(const std::string& name, CueKind kind) {
    return Cue(UUID::random(), name, "", std::move(kind), Follow::manual, 0.0, true, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// The media every copy carries, made once.
struct Media {
    fs::path picture;
    fs::path video;
    fs::path sound;
};

const Media& media() {
    static const Media made = [] {
        QRVNLiveEngineTests::MediaFixtures fixtures(QRVNLiveBench::workFolder() / "Fixtures");
        Media media{QRVNLiveBench::workFolder() / "Fixtures" / "still.png", fixtures.frameNumbered(), fixtures.toneSteps()};
        QImage still(1280, 720, QImage::Format_RGB32);
        still.fill(Qt::darkCyan);
        still.save(QString::fromStdString(media.picture.string()), "PNG");
        return media;
    }();
    return made;
}

// A fresh id for the show and its items, so that no two copies share a name.
Show tenCueShow(const std::string& title) {
    const UUID pictureID = UUID::random();
    const UUID videoID = UUID::random();
    const UUID soundID = UUID::random();
    const UUID deckID = UUID::random();
    std::vector<MadeSlide> made;
    for (int s = 0; s < 3; ++s) {
        MadeSlide slide(UUID::random(), MadeSlide::Layout::titleAndText, "Slide " + std::to_string(s + 1),
                        "A line of text on the slide", 0x0B0B0D, std::nullopt, "", std::nullopt, false, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt);
        slide.imageID = pictureID;
        made.push_back(std::move(slide));
    }
    std::vector<MediaItem> library{
        MediaItem(pictureID, MediaKind::image, "Still", "Images/still.png", std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt),
        MediaItem(videoID, MediaKind::video, "Clip", "Video/clip.mp4", 2.0, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt),
        MediaItem(soundID, MediaKind::audio, "Tone", "Audio/tone.wav", 3.0, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt),
        // Pages not yet drawn: the open leaves them to the drawing worker.
        MediaItem(deckID, MediaKind::deck, "Talk", "made", std::nullopt, std::nullopt, std::nullopt,
                  DeckInfo({}, {}, {}, "Quorvane", made, std::nullopt, std::nullopt), std::nullopt, std::nullopt),
    };
    std::vector<Cue> cues;
    for (int round = 0; round < 2; ++round) {
        const std::string n = std::to_string(round + 1);
        cues.push_back(namedCue("Still " + n, CueKind::image(ImageCue(pictureID, LayerKind::media, 0))));
        cues.push_back(namedCue("Clip " + n, CueKind::video(VideoCue(videoID, LayerKind::media, 0, std::nullopt, false, false,
                                                                      0.5, 1, 1, VideoMusicRule::dip))));
        cues.push_back(namedCue("Tone " + n, CueKind::audio(AudioCue(soundID, 0, std::nullopt, 0, 2, 0.8, false,
                                                                      AudioBus::house, std::nullopt))));
        cues.push_back(namedCue("Talk " + n, CueKind::slides(SlidesCue(deckID, 0, std::nullopt))));
        cues.push_back(namedCue("Message " + n, CueKind::message(MessageCue("Five minutes left", MessageTarget::stage, 10))));
    }
    std::vector<Section> sections;
    sections.emplace_back(UUID::random(), "Section", std::nullopt, std::nullopt, std::move(cues));
    return Show(UUID::random(), title, "", std::move(sections), std::move(library), OutputSetup(), AudioSetup(),
                HoldingScreen(), std::nullopt);
}

fs::path makeCopy(const std::string& name) {
    static int made = 0;
    const fs::path url = QRVNLiveBench::workFolder() / "Shows" / (name + " " + std::to_string(++made) + ".quorvane");
    const ShowPackage package = ShowPackage::create(url, tenCueShow(name));
    for (const auto& [from, to] : {std::pair{media().picture, "Images/still.png"}, std::pair{media().video, "Video/clip.mp4"},
                                   std::pair{media().sound, "Audio/tone.wav"}}) {
        const fs::path file = package.mediaFolder() / to;
        fs::create_directories(file.parent_path());
        fs::copy_file(from, file);
    }
    return url;
}

using QRVNTestSupport::residentMiB;

// Malloc's blocks in use, those it mapped apart (large pictures) included.
double heapInUse() {
    const auto info = ::mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

std::size_t threadsNow() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Never destroyed: a video's decode thread left to end on its own may still read the clock, as
// the application's, which lives as long as the process.
QRVNSupport::VirtualTime& processTime() {
    static auto* time = new QRVNSupport::VirtualTime;
    return *time;
}

// Threads named as the process is: the main thread and those no one named.
std::size_t unnamedThreads() {
    std::string process;
    std::getline(std::ifstream("/proc/self/comm"), process);
    std::size_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        count += name == process ? 1 : 0;
    }
    return count;
}

struct Model {
    QRVNSupport::VirtualTime& time = processTime();
    const QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    const QRVNLive::EngineParts parts = QRVNLive::makeEngineParts(time);
    std::shared_ptr<QRVNLive::AppModel> model;
    // The library as the window shows it, with the application's posters.
    QRVNLive::Library::Audition audition;
    std::unique_ptr<QRVNLive::Library::LibraryPanel> library;

    explicit Model(QRVNLive::OutputWindows windows) {
        QRVNLive::AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.makeEngine = QRVNLive::makeLiveEngineFactory(time, time.wallClock(), calendar, parts, windows);
        model = std::make_shared<QRVNLive::AppModel>(std::move(services));
        library = std::make_unique<QRVNLive::Library::LibraryPanel>(*model, QRVNLive::makeEngineLibraryServices(time),
                                                                    audition, QRVNLive::Library::LibraryOperations{});
        library->resize(320, 900);
        library->show();
        unnamedAtStart = unnamedThreads();
    }
    std::size_t unnamedAtStart = 0;
    ~Model() {
        library.reset();
        model.reset();
        parts.readyQueue->drain();
        time.runUntilIdle();
    }

    void closeShow() {
        model->close();
        time.advance(30);
        time.runUntilIdle();
        parts.readyQueue->drain();
        time.runUntilIdle();
        library->list().viewport()->repaint();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // Decode threads left to end on their own let go of their frames as they end, on the
        // show's clock: waited for (they are the threads that bear no name of their own).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (unnamedThreads() > unnamedAtStart && std::chrono::steady_clock::now() < deadline) {
            time.advance(1);
            time.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Opens the show, lets its pages be drawn and its pictures read, and GOes through it.
    void play(const fs::path& url) {
        model->openShow(url);
        time.runUntilIdle();
        model->drainSlides();
        model->drainThumbnails();
        time.runUntilIdle();
        // The library's cards ask for their pictures as they paint, and take them as they come.
        for (int paint = 0; paint < 3; ++paint) {
            library->list().viewport()->repaint();
            model->drainThumbnails();
            time.runUntilIdle();
            QCoreApplication::processEvents();
        }
        for (int go = 0; go < gosPerShow; ++go) {
            model->perform(EngineCommand{EngineCommand::Go{}});
            time.advance(0.5);
            time.runUntilIdle();
        }
        // What the cues started runs its course (fades, timers), as on the operator's clock.
        time.advance(30);
        time.runUntilIdle();
        parts.readyQueue->drain();
        time.runUntilIdle();
        // Windows and Qt objects let go later go on the event loop's next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

// `next(i)` names the i-th show to open.
void keptPerShow(benchmark::State& state, const std::function<fs::path(int)>& next) {
    QRVNSupport::returnFreedMemory(); // as the application's main does
    const int shows = int(state.range(1));
    std::vector<fs::path> urls;
    for (int i = 0; i < warmUpShows + shows; ++i) {
        urls.push_back(next(i));
    }
    for (auto _ : state) {
        Model open(state.range(0) ? QRVNLive::OutputWindows::open : QRVNLive::OutputWindows::never);
        for (int i = 0; i < warmUpShows; ++i) {
            open.play(urls[std::size_t(i)]);
        }
        // Measured with no show open, so that no show's pictures and frames in flight count.
        open.closeShow();
        ::malloc_trim(0);
        const double heapBefore = heapInUse();
        const double threadsBefore = double(threadsNow());
        const double residentBefore = residentMiB();
        for (int i = warmUpShows; i < warmUpShows + shows; ++i) {
            open.play(urls[std::size_t(i)]);
        }
        open.closeShow();
        ::malloc_trim(0);
        state.counters["heap_kept_kib_per_show"] = (heapInUse() - heapBefore) / 1024 / shows;
        state.counters["threads_kept_per_show"] = (double(threadsNow()) - threadsBefore) / shows;
        state.counters["resident_kept_mib_per_show"] = (residentMiB() - residentBefore) / shows;
        state.counters["resident_mib"] = residentMiB();
    }
}

void DistinctShowsKeptPerShow(benchmark::State& state) {
    keptPerShow(state, [](int) { return makeCopy("Copy"); });
}

void ReferenceTwoShowsByTurnsKeptPerShow(benchmark::State& state) {
    static const std::vector<fs::path> two{makeCopy("By turns A"), makeCopy("By turns B")};
    keptPerShow(state, [](int i) { return two[std::size_t(i % 2)]; });
}

} // namespace

BENCHMARK(ReferenceTwoShowsByTurnsKeptPerShow)->ArgNames({"windows", "shows"})->Args({0, 40})->Args({1, 40})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(DistinctShowsKeptPerShow)->ArgNames({"windows", "shows"})->Args({0, 40})->Args({1, 40})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
