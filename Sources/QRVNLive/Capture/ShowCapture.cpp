/*
 * Takes a show package, copies it into the temporary folder, loads the copy into the app model and
 * photographs the views that model drives. All of it is queued as steps on one CaptureRun. The
 * first step does the reading, copying and loading, and queues the pictures only once these have
 * worked. An optional rehearsal then presses GO cue by cue, each recorded step queuing the next,
 * and ends by writing a text record. The steps hold the model and the views by reference, so both
 * must outlive the run.
 */
#include "QRVNLive/Capture/CaptureRoutines.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNSupport/AtomicFile.hpp"

#include <QDir>

namespace QRVNLive::Snapshot {

using namespace QRVNLiveModel;

namespace {

constexpr QSizeF stageDisplay(1280, 720);
constexpr QSizeF readySheet(1020, 700);
constexpr QSizeF midiPage(820, 640);

// Gives "?" when no show is loaded or the id matches no cue, so a step can still be recorded.
std::string cueName(const AppModel& model, const QRVNSupport::UUID& id) {
    const auto& show = model.currentShow();
    const Cue* cue = show ? show->cue(id) : nullptr;
    return cue ? cue->name : "?";
}

// No value means either that there is no engine state or that it has no next cue; both end the
// rehearsal.
std::optional<QRVNSupport::UUID> nextCue(const AppModel& model) {
    const auto state = model.engineState();
    return state ? state->nextCueID : std::nullopt;
}

// Held by shared pointer because the queued steps outlive the call that made them. The cue name is
// stored before GO is pressed, and the count rises only once a step has been recorded with an
// engine state.
struct Rehearsal {
    std::vector<QString> lines;
    int steps = 0;
    std::string firing;
};

// Selects the Next cue, presses GO and waits; then photographs and records step n.
void goStep(CaptureRun& run, AppModel& model, const CaptureViews& views, QSizeF size,
            const std::shared_ptr<Rehearsal>& rehearsal, const QRVNSupport::UUID& cueID) {
    rehearsal->firing = cueName(model, cueID);
    model.setSelectedCueID(cueID);
    model.perform(EngineCommand::go());
    run.wait(1.5);
    // Counted from the steps already recorded: the first pass finds 0 and becomes step 1.
    const int step = rehearsal->steps + 1;
    const QString name = rehearsalCaptureName(step);
    run.capture(with(model, views.root), Mood::monolith, size, name);
    run.capture(with(model, views.confidence), Mood::monolith, stageDisplay, name + QStringLiteral("-speaker"));
    run.then([&model, &views, size, rehearsal, step](CaptureRun& more) {
        const auto state = model.engineState();
        rehearsal->lines.push_back(rehearsalStepLine(step, rehearsal->firing,
                                                     state ? state->running : std::vector<RunningCue>{}));
        // The line is kept, with no running cues, but without an engine state the chain stops
        // here.
        if (!state) {
            return;
        }
        rehearsal->steps = step;
        // Next is read afresh after GO. The limit ends a show whose Next never runs out: with a
        // limit of 3, steps 1 and 2 queue another and step 3 does not.
        if (const auto next = nextCue(model); next && step < rehearsalStepLimit) {
            goStep(more, model, views, size, rehearsal, *next);
        }
    });
}

} // namespace

MIDISettings showCaptureMIDISettings() {
    MIDISettings settings(true, {});
    settings.bind(MIDIAction::go, MIDITrigger::controlChange(1, 64));
    settings.bind(MIDIAction::panic, MIDITrigger::note(10, 36));
    return settings;
}

void rehearse(CaptureRun& run, AppModel& model, const CaptureViews& views, QSizeF size) {
    auto rehearsal = std::make_shared<Rehearsal>();
    run.then([&model, &views, size, rehearsal](CaptureRun& more) {
        if (const auto next = nextCue(model)) {
            goStep(more, model, views, size, rehearsal, *next);
        }
    });
    // Relies on the GO steps queued from inside the step above running before this one. With no
    // next cue at the start, the record holds just the warnings line.
    run.act([&model, &run, rehearsal] {
        const auto state = model.engineState();
        rehearsal->lines.push_back(rehearsalWarningsLine(state ? state->history : std::vector<HistoryEntry>{}));
        const QByteArray text = rehearsalText(rehearsal->lines);
        try {
            QRVNSupport::writeFileAtomically(QDir(run.folder()).filePath(QStringLiteral("rehearsal.txt")).toStdString(),
                                             std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        } catch (...) {
            // The pictures stand without their record.
        }
    });
}

std::shared_ptr<CaptureRun> captureShow(AppModel& model, const CaptureViews& views, const QString& showPath,
                                        const QString& folder, bool rehearse, Settle settle) {
    // Replaces whatever wait the caller gave. The weak pointer keeps the stored callback from
    // holding the model alive.
    settle.awaitPictures = [weak = model.weak_from_this()] {
        if (const auto model = weak.lock()) {
            model->drainThumbnails();
        }
    };
    auto run = CaptureRun::make(model.executor(), folder, settle);
    CaptureRun& steps = *run;
    steps.then([&model, &views, showPath, rehearse](CaptureRun& run) {
        const ShowPackage given(showPath.toStdString());
        std::optional<Show> show;
        try {
            // Only read: what other programs left in the operator's package stays there.
            show = given.read();
        } catch (const std::exception& error) {
            run.fail(QStringLiteral("The show could not be opened: ") + QString::fromUtf8(error.what()));
            return;
        }
        const auto place = std::filesystem::path(QDir::tempPath().toStdString()) /
                           ("qrvn-snapshot-copy-" + QRVNSupport::UUID::random().string() + ".quorvane");
        Show copy = silencedCopy(std::move(*show));
        std::optional<ShowPackage> copied;
        try {
            // As Collect for Another Computer copies: the operator's package is only read.
            auto collected = given.collectCopy(place, copy);
            // The cues must name their media as the copy stored them, so this comes before the
            // show is loaded.
            copy = ShowPackage::withStoredNames(copy, collected.stored);
            copied = std::move(collected.package);
        } catch (const std::exception& error) {
            run.fail(QStringLiteral("The show could not be copied: ") + QString::fromUtf8(error.what()));
            return;
        }
        model.setControlsMusicApps(false);
        model.load(copy, *copied);
        run.finally([&model] { model.close(); });
        model.perform(EngineCommand::setMuted(true));
        model.setShowLibrary(true);
        model.setShowInspector(true);
        const auto cues = copy.allCues();
        // A show without cues is photographed with nothing selected.
        model.setSelectedCueID(cues.empty() ? std::nullopt : std::optional(cues.front()->id));

        run.wait(0.5);
        run.capture(with(model, views.root), Mood::monolith, mainWindow, QStringLiteral("show-edit"));
        // Changes between pictures are queued, not made at once: the pictures are taken later, and
        // direct calls would leave them all showing the last state.
        run.act([&model] { model.setLocked(true); });
        run.wait(0.5);
        run.capture(with(model, views.root), Mood::monolith, mainWindow, QStringLiteral("show-locked"));
        run.act([&model] {
            model.setLocked(false);
            model.setCenter(CenterView::slides);
        });
        run.wait(0.5);
        run.capture(with(model, views.root), Mood::monolith, mainWindow, QStringLiteral("show-slides"));
        run.capture(with(model, views.confidence), Mood::monolith, stageDisplay, QStringLiteral("show-speaker"));
        run.capture(with(model, views.ready), Mood::monolith, readySheet, QStringLiteral("show-ready"));
        if (views.midiSettings) {
            run.capture([&model, &views] { return views.midiSettings(model, showCaptureMIDISettings()); },
                        Mood::monolith, midiPage, QStringLiteral("show-midi"));
        }
        if (rehearse) {
            run.act([&model] { model.setCenter(CenterView::cues); });
            // Qualified because the bool parameter of the same name hides the function.
            Snapshot::rehearse(run, model, views, mainWindow);
        }
    });
    return run;
}

} // namespace QRVNLive::Snapshot
