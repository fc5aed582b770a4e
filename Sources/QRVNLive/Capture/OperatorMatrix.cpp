/*
 * Builds the run that photographs the operator's window in its various states and sizes. It first
 * makes a sample show and, on a worker, a loop movie; one large step then loads the show into the
 * model, fires its cues and queues the pictures. State changes are queued between the captures, so
 * each picture depends on the steps before it. The last step checks that the pictures exist and
 * writes a JSON summary beside them.
 */
#include "QRVNLive/Capture/CaptureRoutines.hpp"

#include "QRVNLive/Capture/SampleShow.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNShowStage/BackdropLoops.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QDateTime>
#include <QDir>

#include <array>

namespace QRVNLive::Snapshot {

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// The label ends a picture's file name, such as "cues-video-1080x680".
struct WindowSize {
    int width;
    int height;
    QString label() const { return QStringLiteral("%1x%2").arg(width).arg(height); }
    QSizeF points() const { return QSizeF(width, height); }
};
// The smallest size must stay first, since the start screen is taken at `windowSizes.front()`.
constexpr std::array<WindowSize, 4> windowSizes{{{1080, 680}, {1280, 720}, {1440, 900}, {1720, 1080}}};

// The text goes into the file name, giving for example "settings-general-1080x680". Ten pages at
// four sizes make 40 pictures.
constexpr std::array<std::pair<SettingsPage, const char*>, 10> settingsPages{{
    {SettingsPage::general, "general"},
    {SettingsPage::moods, "moods"},
    {SettingsPage::outputs, "outputs"},
    {SettingsPage::sound, "sound"},
    {SettingsPage::musicApps, "musicApps"},
    {SettingsPage::midi, "midi"},
    {SettingsPage::agent, "agent"},
    {SettingsPage::ready, "ready"},
    {SettingsPage::history, "history"},
    {SettingsPage::about, "about"},
}};

// What the run builds before the show opens.
struct Matrix {
    // Set by the first step and holding the package that later steps write to. The show half is
    // moved from once the acceptance show is built; the package half is still read for the
    // summary.
    std::optional<std::pair<Show, ShowPackage>> sample;
    std::optional<std::filesystem::path> loopMovie;
    std::string failure;
    std::vector<Cue> acceptance;
    std::unique_ptr<QRVNSupport::SerialQueue> worker;
    // Filled when the model reports the stored song. While it is empty, the lyrics picture is
    // skipped.
    std::optional<UUID> songItem;
};

// Makes a cue that shows the image on the media layer and waits for the operator. Each call gives
// a new id, so the caller keeps the cue to fire and select it.
Cue stillCue(const MediaItem& image) {
    return Cue(UUID::random(), "Welcome still image", "", CueKind::image(ImageCue(image.id, LayerKind::media, 0)),
               Follow::manual, 0, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

// Returns the run with its steps queued but not started. The steps hold `model` and `views` by
// reference, so both must outlive the run.
std::shared_ptr<CaptureRun> captureOperatorMatrix(AppModel& model, const CaptureViews& views, const QString& folder,
                                                  Settle settle) {
    // The run keeps this callback, so it holds the model weakly: a strong pointer would keep the
    // model alive for as long as the run exists.
    settle.awaitPictures = [weak = model.weak_from_this()] {
        if (const auto model = weak.lock()) {
            model->drainThumbnails();
        }
    };
    auto run = CaptureRun::make(model.executor(), folder, settle);
    auto matrix = std::make_shared<Matrix>();
    // A missing root view gives a null widget, for which a capture draws and records nothing.
    const auto root = [&model, &views]() -> QWidget* { return views.root ? views.root(model) : nullptr; };

    run->then([matrix](CaptureRun& run) {
        matrix->sample = makeSampleShow();
        // A failure here drops the steps left, so the ones below may use `matrix->sample` without
        // testing it.
        if (!matrix->sample) {
            run.fail(QStringLiteral("The sample show could not be made."));
        }
    });
    // The loop movie is drawn frame by frame: off the main thread, which keeps turning.
    run->awaitWork([matrix, &executor = model.executor()](std::function<void()> resume) {
        matrix->worker = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.capture-loop");
        // The path is worked out before the job is posted, so the worker gets its own copy and
        // doesn't read the shared sample.
        const auto place = matrix->sample->second.url / "Snapshot Media";
        matrix->worker->post([matrix, place, resume, &executor] {
            std::optional<std::filesystem::path> movie;
            std::string failure;
            try {
                movie = QRVNShowStage::BackdropLoops::make(BuiltInBackdrop::drift, place, 640, 360, 6, 15);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            // The worker writes to its local variables only. They reach `matrix` on the executor's
            // thread, just before the run resumes there.
            executor.post([matrix, movie, failure, resume] {
                matrix->loopMovie = movie;
                matrix->failure = failure;
                resume();
            });
        });
    });
    // Two kinds of call mix in this step. Those on `model` act at once, while those on `run` only
    // queue steps that start after this function returns. A model change meant for one picture
    // therefore has to sit inside an `act`.
    run->then([&model, &views, matrix, root](CaptureRun& run) {
        matrix->worker.reset();
        if (!matrix->loopMovie) {
            run.fail(QString::fromStdString(matrix->failure));
            return;
        }
        auto& [sample, package] = *matrix->sample;
        // Declared outside the try block because the steps queued below use it too. The copy is
        // replaced as soon as the loop's file has been imported.
        Show show = sample;
        try {
            const auto loopFile = package.importFile(*matrix->loopMovie, std::string("Video"));
            show = acceptanceShow(std::move(sample), loopFile);
            package.save(show);
        } catch (const std::exception& error) {
            run.fail(QString::fromUtf8(error.what()));
            return;
        }
        matrix->acceptance = acceptanceCues(show);

        // Set before the show loads and before the first cue is fired.
        model.setControlsMusicApps(false);
        model.load(show, package);
        // Registered only once the show is loaded, so a failure further up doesn't close a model
        // this run hasn't loaded, while a later one still closes it.
        run.finally([&model] { model.close(); });
        model.perform(EngineCommand::setMuted(true));
        // The song's slides are drawn on the slide worker; the first picture waits for them.
        auto songStored = std::make_shared<bool>(false);
        // The flag is set even when no item arrives, so a song that could not be stored ends the
        // wait below at once and doesn't use up its 60 s. The flag is shared because the callback
        // can run after this step has returned.
        model.addSong(Song::parsing(sampleSongText(), LyricLook::overBackground, 4),
                      [songStored, matrix](std::optional<QRVNLiveModel::MediaItem> item) {
                          *songStored = true;
                          if (item) {
                              matrix->songItem = item->id;
                          }
                      });
        model.setRailOrder(RailOrder::standard());
        model.setRailWidth(440);
        model.setLibraryWidth(280);
        model.setShowLibrary(true);
        model.setShowInspector(true);
        for (const auto& cue : matrix->acceptance) {
            model.perform(EngineCommand::fire(cue.id));
        }
        run.waitUntil([songStored] { return *songStored; }, 60);
        run.wait(1.2);
        // Queued after the wait, so the cues play for 1.2 s before everything pauses and the first
        // picture is taken.
        run.act([&model] { model.perform(EngineCommand::pauseAll()); });

        // No acceptance cues means no selection, since `front` on an empty list is undefined.
        const std::optional<UUID> welcome =
            matrix->acceptance.empty() ? std::nullopt : std::optional(matrix->acceptance.front().id);
        for (const auto& size : windowSizes) {
            // Every size starts from the same state, because the pass before it and the direct
            // calls above have changed the model. The library shows from 1440 wide: off at 1080
            // and 1280, on at 1440 and 1720.
            run.act([&model, size, welcome] {
                model.setCenter(CenterView::cues);
                model.setLocked(false);
                model.setShowLibrary(size.width >= 1440);
                model.setSelectedCueID(welcome);
                model.setInspectorTab(InspectorTab::main);
            });
            run.wait(0.1);
            run.capture(root, Mood::monolith, size.points(), QStringLiteral("cues-video-") + size.label());
            // The lock is set and lifted in steps of its own, so only the second picture of each
            // size shows it.
            run.act([&model] { model.setLocked(true); });
            run.capture(root, Mood::monolith, size.points(), QStringLiteral("cues-locked-") + size.label());
            run.act([&model] { model.setLocked(false); });
        }

        // The show is read when this step runs, not when it is queued, so it includes what the
        // model has added since.
        run.then([&model, root](CaptureRun& run) {
            const auto& show = model.currentShow();
            if (!show) {
                return;
            }
            for (const Cue* cue : show->allCues()) {
                if (cue->kind.kind() != CueKind::Case::slides) {
                    continue;
                }
                model.perform(EngineCommand::fire(cue->id));
                // Moves on from the slide the cue opened with, before the deck is shown.
                model.perform(EngineCommand::nextSlide());
                model.setSlidesDeckCueID(cue->id);
                model.setCenter(CenterView::present);
                run.wait(0.4);
                for (const auto& size : windowSizes) {
                    run.capture(root, Mood::monolith, size.points(), QStringLiteral("present-") + size.label());
                }
                // Only the first slides cue is pictured. A second would write to the same file
                // names.
                return;
            }
        });

        run.then([&model, root](CaptureRun& run) {
            const auto& show = model.currentShow();
            if (!show) {
                return;
            }
            for (const auto& item : show->library) {
                if (item.kind != MediaKind::image) {
                    continue;
                }
                // The cue is built from the library item before `add` changes the model's show,
                // and the return below ends the walk without touching the library again.
                const Cue still = stillCue(item);
                model.add(still);
                model.perform(EngineCommand::fire(still.id));
                model.setCenter(CenterView::cues);
                model.setSelectedCueID(still.id);
                run.wait(0.3);
                for (const auto& size : windowSizes) {
                    run.capture(root, Mood::monolith, size.points(), QStringLiteral("cues-still-") + size.label());
                }
                return;
            }
        });

        run.capture([&model, &views]() -> QWidget* { return views.builtInLibrary ? views.builtInLibrary(model) : nullptr; },
                    Mood::monolith, QSizeF(340, 620), QStringLiteral("library-built-in-loops"));
        for (const auto& size : windowSizes) {
            for (const auto& [page, name] : settingsPages) {
                run.capture(
                    [&model, &views, page = page]() -> QWidget* { return views.settings ? views.settings(model, page) : nullptr; },
                    Mood::monolith, size.points(),
                    QStringLiteral("settings-") + QString::fromLatin1(name) + QStringLiteral("-") + size.label());
            }
        }
        // The save panel offers the name Save As gives the show.
        captureFilePanels(run, views, package.url.parent_path(),
                          QString::fromStdString(ShowPackage::suggestedFolderName(show.title)));

        // Edit Lyrics while the song's slides wait on the show's disk, the footer saying so as the
        // model says it (AppModel::slidesWaitSentence).
        run.then([&model, &views, matrix](CaptureRun& run) {
            // No picture is recorded if the host offers no such sheet, the song was not stored or
            // the show is no longer open.
            if (!views.lyricsWaiting || !matrix->songItem || !model.currentShow() || !model.currentPackage()) {
                return;
            }
            const auto sheet = views.lyricsWaiting;
            const UUID item = *matrix->songItem;
            // Half of the song's slides drawn.
            std::size_t pages = 0;
            for (const auto& media : model.currentShow()->library) {
                if (media.id == item && media.deck) {
                    pages = media.deck->pages.size();
                }
            }
            // The half is a whole-number division, so 5 pages read "2 of 5". If the song's deck
            // isn't found, both numbers are 0.
            const QString waiting = QStringLiteral("Drawing the slides: %1 of %2. \u201C%3\u201D hasn't answered for 12 s.")
                                        .arg(pages / 2)
                                        .arg(pages)
                                        .arg(QString::fromStdString(model.currentPackage()->url.string()));
            // The sheet's maker, the item and the sentence are copied into the lambda, as it runs
            // after this step's variables are gone.
            run.capture([&model, sheet, item, waiting] { return sheet(model, item, waiting); }, Mood::monolith,
                        QSizeF(920, 720), QStringLiteral("lyrics-waiting"));
        });
        // The start screen, the show closed, offering the changes kept on this computer for it and
        // for another show of a long name, at the smallest window.
        run.act([&model] { model.closeWithoutSaving(); });
        // After what the close looks for has landed.
        run.wait(0.1);
        // The values come from the show loaded above, not from the model, which has closed it by
        // the time this runs. The two copies are dated 20 minutes and 26 hours before now.
        run.act([&model, showID = show.id, title = show.title, from = package.url] {
            const auto now = QDateTime::currentSecsSinceEpoch();
            model.showKeptCopiesForCapture(
                {KeptCopy{.showID = showID,
                          .from = from,
                          .title = std::string(title),
                          .keptAt = now - 20 * 60,
                          .slot = "capture-own"},
                 KeptCopy{.showID = UUID::random(),
                          .from = from.parent_path() / "Youth night.quorvane",
                          .title = "Youth night \u2014 spring concert with the school choir and the brass band",
                          .keptAt = now - 26 * 60 * 60,
                          .held = true,
                          .slot = "capture-other"}});
        });
        run.wait(0.1);
        run.capture(root, Mood::monolith, windowSizes.front().points(),
                    QStringLiteral("start-kept-copy-") + windowSizes.front().label());

        // A record is made even for a picture that could not be written, so the records are held
        // against the folder first. The summary is written only when nothing is missing.
        run.then([matrix](CaptureRun& run) {
            if (const auto missing = missingCaptures(run.folder(), run.records())) {
                run.fail(*missing);
                return;
            }
            const QByteArray summary =
                matrixSummary(run.records(), QString::fromStdString(matrix->sample->second.url.string()));
            try {
                QRVNSupport::writeFileAtomically(
                    QDir(run.folder()).filePath(QStringLiteral("operator-matrix.json")).toStdString(),
                    std::string_view(summary.constData(), static_cast<std::size_t>(summary.size())));
            } catch (const std::exception& error) {
                run.fail(QString::fromUtf8(error.what()));
            }
        });
    });
    return run;
}

} // namespace QRVNLive::Snapshot
