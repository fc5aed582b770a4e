/*
 * Makes a folder of sample shows on a worker thread, then photographs an open, a save and an
 * import panel looking at it. The worker's result comes back through the executor, and a following
 * step either fails the run or queues the three panels. Each panel is built, waited on until its
 * listing lands, and handed to the run's capture before the next one is built.
 */
#include "QRVNLive/Capture/CaptureRoutines.hpp"

#include "QRVNLive/Capture/SampleShow.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QWidget>

#include <array>
#include <string_view>

namespace QRVNLive::Snapshot {

namespace {

// Run time a panel's listing may take to land: a few entries of a folder this run just made.
constexpr double filePanelListingLimit = 60;

// Shared by the worker's job and the steps after it. An empty `place` means the folder could not
// be made, and `failure` then holds the reason.
struct ShowsFolder {
    std::filesystem::path place;
    std::string failure;
    std::unique_ptr<QRVNSupport::SerialQueue> worker;
};

// On a worker: a folder as an operator keeps one, of shows, a folder and a sound.
std::filesystem::path makeShowsFolder(const std::filesystem::path& within) {
    using namespace QRVNLiveModel;
    // The random part keeps runs that share `within` out of each other's folders, while the panel
    // still shows a folder plainly called Shows.
    const auto shows = within / ("qrvn-snapshot-" + QRVNSupport::UUID::random().string()) / "Shows";
    std::filesystem::create_directories(shows / "Rehearsals");
    constexpr std::array<std::string_view, 3> titles{"Christmas Eve", "Sunday service", "Youth night"};
    for (const auto title : titles) {
        ShowPackage::create(shows / (std::string(title) + "." + std::string(ShowPackage::fileExtension)),
                            ShowTemplates::makeShow(ShowTemplate::blank, title));
    }
    // Without sting bytes the folder simply has no sound in it; the shows and the subfolder are
    // enough for a listing.
    if (const auto sting = stingCAF()) {
        QRVNSupport::writeFileAtomically(shows / "Applause sting.caf",
                                         std::string_view(sting->constData(), static_cast<std::size_t>(sting->size())));
    }
    return shows;
}

// One panel, made fresh: the run turns until its listing lands, then photographs it at its own size.
void photographFilePanel(CaptureRun& run, const CaptureViews& views, FilePanelKind kind,
                         const std::filesystem::path& folder, const QString& name, const QString& picture) {
    // `views` is held by reference and used when the step runs, so it must outlive the run.
    run.then([&views, kind, folder, name, picture](CaptureRun& run) {
        FilePanelView made = views.filePanel(kind, folder, name);
        // A std::function must be copyable, which a unique_ptr capture is not, hence the
        // shared_ptr around it. If the run stops before the picture, the last step to go deletes
        // the panel.
        const auto panel = std::make_shared<std::unique_ptr<QWidget>>(made.panel);
        if (!*panel || !made.listed) {
            return;
        }
        const auto listed = std::move(made.listed);
        run.waitUntil([listed] { return listed().has_value(); }, filePanelListingLimit);
        run.then([panel, listed, kind, picture](CaptureRun& run) {
            const QString which = kind == FilePanelKind::save          ? QStringLiteral("save")
                                  : kind == FilePanelKind::importMedia ? QStringLiteral("import")
                                                                       : QStringLiteral("open");
            const auto rows = listed();
            // The wait also ends when its limit passes, so the listing is tested again here.
            if (!rows) {
                run.fail(QStringLiteral("The %1 panel's folder was never listed.").arg(which));
                return;
            }
            if (rows->isEmpty()) {
                run.fail(QStringLiteral("The %1 panel listed nothing.").arg(which));
                return;
            }
            const QSizeF size((*panel)->size());
            // `release` hands the panel to the capture step, which deletes it after drawing. The
            // size had to be read before that.
            run.capture([panel] { return panel->release(); }, Mood::monolith, size, picture);
        });
    });
}

} // namespace

void captureFilePanels(CaptureRun& run, const CaptureViews& views, const std::filesystem::path& within,
                       const QString& saveName) {
    if (!views.filePanel) {
        return;
    }
    auto shows = std::make_shared<ShowsFolder>();
    run.awaitWork([shows, within, &executor = run.executor()](std::function<void()> resume) {
        shows->worker = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.capture-shows");
        shows->worker->post([shows, within, resume, &executor] {
            std::filesystem::path place;
            std::string failure;
            try {
                place = makeShowsFolder(within);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            // The results are stored on the executor's thread, where the later steps read them,
            // and before `resume` lets those steps run.
            executor.post([shows, place, failure, resume] {
                shows->place = place;
                shows->failure = failure;
                resume();
            });
        });
    });
    run.then([&views, shows, saveName](CaptureRun& run) {
        // The job has posted its result by now, so the queue is dropped here and not from inside
        // its own job.
        shows->worker.reset();
        if (shows->place.empty()) {
            run.fail(QStringLiteral("The file panels' folder could not be made: ") +
                     QString::fromStdString(shows->failure));
            return;
        }
        // Each call queues one step. The steps that step adds go ahead of the other panels, so the
        // open panel is pictured before the save panel exists.
        photographFilePanel(run, views, FilePanelKind::openShow, shows->place, {}, QStringLiteral("file-panel-open"));
        photographFilePanel(run, views, FilePanelKind::save, shows->place, saveName, QStringLiteral("file-panel-save"));
        photographFilePanel(run, views, FilePanelKind::importMedia, shows->place, {},
                            QStringLiteral("file-panel-import"));
    });
}

} // namespace QRVNLive::Snapshot
