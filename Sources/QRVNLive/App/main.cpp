// quorvane: the application. One instance per user; a second start hands its show over.

#include "QRVNLive/App/AppAgentPlatform.hpp"
#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/App/ImportServices.hpp"
#include "QRVNLive/App/LibraryServices.hpp"
#include "QRVNLive/App/LibraryWiring.hpp"
#include "QRVNLive/App/MainWindow.hpp"
#include "QRVNLive/App/MusicServices.hpp"
#include "QRVNLive/App/OutputSetupServices.hpp"
#include "QRVNLive/App/QuitSignals.hpp"
#include "QRVNLive/App/RailOutputServices.hpp"
#include "QRVNLive/App/SaveAtExit.hpp"
#include "QRVNLive/App/SettingsServices.hpp"
#include "QRVNLive/App/ShowArgument.hpp"
#include "QRVNLive/App/WidgetDesktop.hpp"
#include "QRVNLive/Capture/AppIcon.hpp"
#include "QRVNLive/Capture/CaptureLaunch.hpp"
#include "QRVNLive/Capture/CaptureRoutines.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Model/AgentControl.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/SpotifyMetadata.hpp"
#include "QRVNLive/Outputs/OutputsPage.hpp"
#include "QRVNLive/Outputs/OutputsSheet.hpp"
#include "QRVNLive/Present/BackgroundPicture.hpp"
#include "QRVNLive/Present/LyricsSheet.hpp"
#include "QRVNLive/Services/LinkOpener.hpp"
#include "QRVNLive/Services/SingleInstance.hpp"
#include "QRVNLive/Settings/AgentSettingsView.hpp"
#include "QRVNLive/Settings/MIDISettingsView.hpp"
#include "QRVNLive/Settings/PreferencesView.hpp"
#include "QRVNLive/Settings/SettingsWindow.hpp"
#include "QRVNLive/Shell/HistoryView.hpp"
#include "QRVNLive/Shell/OperatorKeys.hpp"
#include "QRVNLive/Shell/QuitFlow.hpp"
#include "QRVNLive/Shell/RootView.hpp"
#include "QRVNLive/Shell/ShellPanes.hpp"
#include "QRVNLive/SlideEditor/SlideEditorWindow.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"
#include "QRVNLiveModel/Package/JSONPreferencesStore.hpp"
#include "QRVNShowStage/QueuedCall.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/OutOfFiles.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/ProcessMemory.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace {

// The views capture mode photographs: the application's own, made fresh for each picture.
QRVNLive::Snapshot::CaptureViews captureViews(const QRVNLive::ShellPanes& panes,
                                              const QRVNLive::LibraryWiring& library,
                                              const QRVNSupport::WallClock& wallClock) {
    using namespace QRVNLive;
    Snapshot::CaptureViews views;
    views.root = [panes](AppModel& model) -> QWidget* { return new QRVNLive::RootView(model, panes); };
    views.confidence = [panes](AppModel& model) { return panes.stageDisplay(model, nullptr); };
    views.ready = [panes](AppModel& model) { return panes.readySheet(model, nullptr); };
    // The sheet as the operator meets it: its title, margins and the sound and safe-slide pages.
    views.outputs = [](AppModel& model, const std::vector<QRVNLiveModel::DisplayInfo>& displays) -> QWidget* {
        return new OutputsSheet(model,
                                displays.empty()
                                    ? std::nullopt
                                    : std::optional<std::vector<QRVNLiveModel::DisplayInfo>>(displays),
                                nullptr);
    };
    // Fixed bindings over a control centre of their own without an input maker, so nothing it is
    // asked can open the sequencer.
    views.midiSettings = [&wallClock](AppModel& model,
                                      const QRVNLiveModel::MIDISettings& settings) -> QWidget* {
        auto center = std::make_shared<QRVNLiveEngine::MIDIControlCenter>(
            settings, QRVNLiveEngine::MIDIControlCenter::InputFactory{}, wallClock);
        return new MIDISettingsView(model, makeSettingsMIDIControl(center));
    };
    views.slideEditor = [](AppModel& model, const QRVNSupport::UUID& deck) -> QWidget* {
        return new SlideEditorWindow(model, deck);
    };
    views.moods = [](AppModel& model) -> QWidget* { return new PreferencesView(model); };
    views.agent = [](AppModel& model) -> QWidget* { return new AgentSettingsView(model); };
    views.history = [](AppModel& model) -> QWidget* { return new HistoryView(model); };
    views.lyrics = [](AppModel& model, const QRVNSupport::UUID& item) -> QWidget* {
        return new LyricsSheet(model, item);
    };
    views.lyricsWaiting = [](AppModel& model, const QRVNSupport::UUID& item,
                             const QString& waiting) -> QWidget* {
        auto* sheet = new LyricsSheet(model, item);
        sheet->showWaiting(waiting);
        return sheet;
    };
    views.builtInLibrary = [library](AppModel& model) -> QWidget* {
        return library.stockPanel(model, nullptr);
    };
    views.settings = [panes](AppModel& model, SettingsPage page) -> QWidget* {
        auto* window = panes.settings(model, nullptr);
        if (auto* settings = qobject_cast<SettingsWindow*>(window)) {
            settings->select(page);
        }
        return window;
    };
    views.filePanel = &filePanelForCapture;
    return views;
}

// Descriptors the application needs to start: Qt, GLib, the sound server's connection, the
// sockets and its workers' files. Fewer, and a library aborts on the way ("Creating pipes for
// GWakeup: Too many open files").
constexpr rlim_t openFilesToStart = 256;

// Raises the soft limit of open files to the hard limit, as a program that holds many files
// (media, sockets, pipes) should; false, having said why, when even that is too few to start.
bool enoughOpenFiles() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return true;
    }
    if (limit.rlim_cur != limit.rlim_max) {
        const rlimit raised{limit.rlim_max, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur >= openFilesToStart) {
        return true;
    }
    std::fprintf(
        stderr,
        "quorvane: %s: it lets Quorvane have only %llu open at once, and Quorvane needs at least %llu to "
        "start. Raise the limit (ulimit -n) and start Quorvane again.\n",
        QRVNSupport::outOfFiles, static_cast<unsigned long long>(limit.rlim_cur),
        static_cast<unsigned long long>(openFilesToStart));
    return false;
}

// What `--help` prints: every option the application takes.
constexpr const char* usage =
    "Usage: quorvane [show.quorvane]\n"
    "       quorvane --snapshot <folder> [--operator-matrix] [--scale <n>]\n"
    "       quorvane --snapshot <folder> --show <show.quorvane> [--rehearse] [--scale <n>]\n"
    "       quorvane --make-icon <file.png>\n"
    "\n"
    "Runs a show. A show named on the command line opens in the running application, or in a new one.\n"
    "\n"
    "Options:\n"
    "  --snapshot <folder>    Capture mode: write pictures of every main screen in every mood to the\n"
    "                         folder (or a folder in the temporary folder), then exit.\n"
    "  --operator-matrix      With --snapshot: the operator matrix of screens, moods and states instead.\n"
    "  --show <show.quorvane> With --snapshot: pictures of that show, opened from a copy.\n"
    "  --rehearse             With --show: also press GO through the show and write what ran.\n"
    "  --make-icon <file.png> Write the application icon as a 1024 x 1024 PNG, then exit.\n"
    "  --scale <n>            Capture at n times the size: a whole number, 1 or more.\n"
    "  --help                 Print this and exit.\n"
    "\n"
    "Quit signals:\n"
    "  SIGTERM, SIGINT and SIGHUP quit without asking, once the changes are saved. Signals within a\n"
    "  second of each other are one quit; a later one quits at once, without what hasn't been saved.\n"
    "\n"
    "Exit status:\n"
    "  0  Quit with every change saved.\n"
    "  1  Quorvane couldn't start, or ended outside its quit.\n"
    "  3  Quit without some changes: standard error names what wasn't saved.\n";

// Everything the application makes lives here and goes when this returns, before main's end:
// nothing a static destructor lets go waits for a worker, and main can tell whether any worker
// left to end on its own still runs before exit's destructors tear the libraries down.
int runApplication(QApplication& application, bool capture, const QRVNLive::ShowArgument& named,
                   std::unique_ptr<QRVNLive::SingleInstance>& instance) {
    using namespace QRVNLive;
    // Never destroyed: a worker left to end on its own at quit (one stuck in a read) may still
    // post to it after main returns.
    static auto* const mainExecutor = new QRVNLiveEngine::QtTimerExecutor;
    auto& executor = *mainExecutor;
    QRVNSupport::SystemWallClock wallClock;
    QRVNSupport::SystemCalendar calendar;
    auto defaults = AppModel::makeDefaults(capture);

    QPointer<MainWindow> window;
    std::function<void(bool)> requestQuit;
    auto panels = std::make_shared<WidgetPanels>([&window]() -> QWidget* { return window.data(); });
    auto desktop = std::make_shared<SessionDesktop>([&requestQuit] { requestQuit(true); });
    auto midiCenter = std::make_shared<QRVNLiveEngine::MIDIControlCenter>(
        AppModel::savedMIDISettings(*defaults), QRVNLiveEngine::MIDIControlCenter::systemInput(executor),
        wallClock);

    AppModelServices services{executor, wallClock, defaults};
    auto parts = makeEngineParts(executor);
    const auto musicRemote = parts.music;
    const auto library =
        LibraryWiring::make(makeEngineLibraryServices(executor, musicRemote), parts.auditions);
    setPresentationPosterSource([posters = library.services](const std::filesystem::path& file,
                                                             double seconds,
                                                             std::function<void(QImage)> done) {
        posters->poster(file, seconds, [done = std::move(done)](std::optional<QImage> image) {
            done(image.value_or(QImage()));
        });
    });
    services.auditions = library.audition;
    if (auto auditions = std::dynamic_pointer_cast<AppAuditions>(parts.auditions)) {
        services.musicTest = makeMusicTesting(auditions, auditions->musicTest());
    }
    // Capture mode draws off every display: its engines open no output windows.
    services.makeEngine = makeLiveEngineFactory(executor, wallClock, calendar, std::move(parts),
                                                capture ? OutputWindows::never : OutputWindows::open);
    services.displays = std::make_shared<OutputDisplays>();
    services.ndiRuntime = makeSystemNDIRuntime();
    services.midi = makeSettingsMIDIControl(midiCenter);
    services.setup = makeSystemSetupServices();
    services.midiReadyRows = makeMIDIReadyRows();
    services.panels = panels;
    auto slideEditors = std::make_shared<SlideEditorWindows>();
    services.editors = slideEditors;
    services.desktop = desktop;
    services.soundOutputs = makeAudioDeviceNames();
    services.captureMode = capture;
    services.importer = makeMediaImporter(executor);
    services.waveforms = makeWaveformReader(executor);
    services.backdrops = makeBackdropMaker(executor);
    // The one owner of the music applications' volume, shared with every engine.
    services.music = makeMusicRemote(musicRemote);
    services.linkMetadata = SpotifyPublicMetadata::make(executor);
    auto model = std::make_shared<AppModel>(std::move(services));
    // The display going away ends the process from inside the event loop.
    const SaveAtExit saveAtExit(model);

    // exit(), not quit(): quit() first asks the windows to close, and the main window turns that
    // into a quit request of its own.
    QuitFlow quitFlow(
        *model, panels, [&window]() -> QWidget* { return window.data(); },
        [&application] {
            // From here the whole teardown waits one limit in all, however many
            // workers are stuck in reads.
            QRVNSupport::beginTeardown();
            QTimer::singleShot(0, &application, [] { QCoreApplication::exit(0); });
        });
    // The agent's quit (fromAgent) has saved already, or stayed with a warning in the history.
    requestQuit = [&](bool fromAgent) { quitFlow.request(fromAgent); };

    auto panes = ShellPanes::standard();
    library.install(*model, panes);

    if (capture) {
        // The run ends the process itself: no quit question, no saving, no engine shutdown.
        Capture::CaptureRoutines routines;
        routines.makeIcon = &AppIcon::write;
        const auto views = std::make_shared<Snapshot::CaptureViews>(captureViews(panes, library, wallClock));
        routines.captureOperatorMatrix = [&model, views](const QString& folder) {
            Snapshot::CaptureRun::runToEnd(Snapshot::captureOperatorMatrix(*model, *views, folder));
        };
        routines.capture = [&model, views](const QString& folder) {
            Snapshot::CaptureRun::runToEnd(Snapshot::capture(*model, *views, folder));
        };
        routines.captureShow = [&model, views](const QString& showPath, const QString& folder) {
            Snapshot::CaptureRun::runToEnd(
                Snapshot::captureShow(*model, *views, showPath, folder,
                                      QCoreApplication::arguments().contains(QStringLiteral("--rehearse"))));
        };
        const int code = Capture::runCapture(
            Capture::capturePlan(QCoreApplication::arguments(), QDir::currentPath(), QDir::tempPath()),
            routines);
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }

    MoodKeeper moods(*defaults);
    QObject::connect(model.get(), &AppModel::moodNameChanged, &moods,
                     [&] { moods.setMood(storedMood(*defaults)); });
    slideEditors->attach(model, [&moods](QWidget& editor) { moods.follow(editor); });
    slideEditors->setLyricsOpener(&SlideEditorWindows::lyricsInMainWindow);
    window = new MainWindow(model, std::move(panes), &moods, [&requestQuit] { requestQuit(false); });
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    OperatorKeyFilter operatorKeys(*model);
    application.installEventFilter(&operatorKeys);
    // Web and mail links go to the desktop's opener, started as every program this application starts.
    const LinkOpener links;

    // The quit signals' thread posts each quit here; from now on a signal no longer ends the
    // process at once.
    auto quitSignals = std::make_unique<QuitSignals::Listening>([&quitFlow] { quitFlow.quitWithoutAsking(); },
                                                                [&quitFlow] { quitFlow.quitNow(); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &application,
                     [&](QSessionManager&) { quitFlow.quitWithoutAsking(); });

    AgentControl agentControl(
        model, std::make_shared<AppAgentPlatform>(executor, model, model->slideDrawing()), executor);
    if (!capture) {
        agentControl.start();
        model->startMIDI();
        model->recoverAfterUnexpectedQuit();
    }

    // Hand-overs are read off the main thread; each one that arrives is carried out here.
    std::unique_ptr<QObject> handOvers;
    if (instance) {
        handOvers = std::make_unique<QObject>();
        listenForHandOvers(*instance, *model, *handOvers, [&window] {
            if (window) {
                window->bringBack();
            }
        });
    }

    window->show();
    // After the window is up, so a show that fails to open is told over it.
    openShowArgument(*model, named);
    const int status = application.exec();
    QRVNSupport::beginTeardown(); // however the loop ended

    if (instance) {
        instance->stopListening();
    }
    handOvers.reset();
    quitSignals.reset();
    application.removeEventFilter(&operatorKeys);
    agentControl.stop();
    midiCenter->stop();
    if (auto engine = model->engine()) {
        engine->shutdown();
    }
    delete window.data();
    model.reset();
    instance.reset();
    // The poster source is a static: the library's workers go with the locals, not after main.
    setPresentationPosterSource({});
    return QRVNSupport::wereChangesLeftUnsaved() ? QRVNSupport::unsavedExitStatus : status;
}

} // namespace

int main(int argc, char** argv) {
    using namespace QRVNLive;
    QRVNSupport::returnFreedMemory();
    const std::vector<std::string> arguments(argv, argv + argc);
    // Asked for the options: the answer, and nothing started.
    if (std::find(arguments.begin() + 1, arguments.end(), "--help") != arguments.end() ||
        std::find(arguments.begin() + 1, arguments.end(), "-h") != arguments.end()) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!enoughOpenFiles()) {
        return 1;
    }
    const bool capture = AppModel::isCaptureMode(arguments);
    if (!capture) {
        QuitSignals::takeFromNow();
    }
    const auto named = showArgument(arguments);
    if (!capture && named.refusal) {
        std::fprintf(stderr, "quorvane: %s\n", named.refusal->c_str());
    }

    std::unique_ptr<SingleInstance> instance;
    if (!capture) {
        SingleInstance::Role role = SingleInstance::Role::failed;
        std::string reason;
        instance = SingleInstance::claim(handOverMessage(named), role, reason);
        if (role == SingleInstance::Role::handedOver) {
            return 0;
        }
        if (role == SingleInstance::Role::failed) {
            std::fprintf(stderr, "quorvane: %s\n", reason.c_str());
        }
    }

    // Capture mode draws off every display and starts from empty settings of its own.
    if (capture) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        std::error_code ignored;
        std::filesystem::remove(QRVNLiveModel::JSONPreferencesStore::defaultFile(
                                    QRVNLiveModel::JSONPreferencesStore::Mode::capture),
                                ignored);
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's painter hands a large fill to threads it takes for made even when none could be, and
    // waits for them for ever: out of threads, the window goes without its icon.
    if (!capture && QRVNSupport::threadCanBeMade()) {
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(AppIcon::render())));
    }
    // Numbers written as text never follow the operator's locale.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());

    const int status = runApplication(application, capture, named, instance);
    QRVNLiveEngine::MusicApplicationRemote::commandQueue().finish(QRVNSupport::teardownWait());
    // The feeds' and inputs' queues make their last call into the NDI runtime before main returns,
    // and nothing calls it after. One still inside the runtime at the limit would race with exit's
    // destructors (the runtime's own among them), so the process then ends here without them:
    // everything the operator keeps is saved by now.
    if (!QRVNLiveEngine::NDILibrary::shutdown(
            std::chrono::duration_cast<std::chrono::milliseconds>(QRVNSupport::teardownWait()))) {
        std::fputs("quorvane: NDI was still sending when the time to quit ran out; ending without the usual "
                   "clean-up\n",
                   stderr);
        std::fflush(nullptr);
        std::_Exit(status);
    }
    // A worker left to end on its own (stuck in a read of a share that stopped answering) may wake
    // at any moment and decode through Qt or FFmpeg: exit's destructors, Qt's among them, must not
    // run beside it. Every save has landed, or the quit went on without it and said so, by now.
    // A file's own thread (a lookup or open that never returned) counts too.
    if (const auto running = QRVNSupport::leftRunning() + QRVNSupport::FileWork::threads(); running != 0) {
        std::fprintf(stderr, "quorvane: %llu worker%s still running; ending without the usual clean-up\n",
                     static_cast<unsigned long long>(running), running == 1 ? " was" : "s were");
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
