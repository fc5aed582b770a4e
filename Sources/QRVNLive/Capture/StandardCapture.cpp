/*
 * Queues a scripted walk of the application through a sample show, with numbered pictures of the
 * main window and of single views. One queued step loads the show and then queues the rest: acts
 * change the model, waits give it time, and captures draw a view factory in a given mood and size.
 * What later steps need is kept in one Script shared by the lambdas. Order matters, since a
 * picture shows the state left by the acts before it. The model and the views are held by
 * reference and have to outlive the run.
 */
#include "QRVNLive/Capture/CaptureRoutines.hpp"

#include "QRVNLive/Capture/SampleShow.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"

namespace QRVNLive::Snapshot {

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

// An empty make gives a null factory instead of a lambda around nothing. The callable is copied
// into the factory, but the model is only referred to.
CaptureRun::ViewFactory with(AppModel& model, const CaptureViews::Make& make) {
    if (!make) {
        return nullptr;
    }
    return [&model, make] { return make(model); };
}

namespace {


// What the script remembers between its steps.
struct Script {
    std::vector<std::pair<std::string, UUID>> cues; // the sample show's, by name, in run-of-show order
    // Saved just before the two-display setup replaces it; empty when no show was open, and then
    // nothing is put back.
    std::optional<OutputSetup> outputsBefore;
    // Read after loading and again before the speaker picture; the cleanup puts back whichever was
    // saved last.
    bool previewShowsSpeaker = false;
    // Found by the last step, which skips its pictures unless both the item and its cue are set.
    std::optional<UUID> songItem;
    std::optional<UUID> songCue;

    // Compares names exactly and takes the first match, so of two cues with the same name the
    // earlier one in the show wins.
    std::optional<UUID> cue(std::string_view name) const {
        for (const auto& [cueName, id] : cues) {
            if (cueName == name) {
                return id;
            }
        }
        return std::nullopt;
    }
};

void fire(AppModel& model, const Script& script, std::string_view name) {
    if (const auto id = script.cue(name)) {
        model.perform(EngineCommand::fire(*id));
    }
}

// Unlike fire, which skips an unknown name, this passes it on as an empty selection.
void select(AppModel& model, const Script& script, std::string_view name) {
    model.setSelectedCueID(script.cue(name));
}

// The two sample displays the outputs page shows in place of this computer's.
std::vector<DisplayInfo> sampleDisplays() {
    return {{"snapshot-center", "Center projector", 1920, 1080, false},
            {"snapshot-side", "Side screen", 1920, 1080, false}};
}

// Uses the identifiers given in sampleDisplays, so change them in both places. Only the side
// screen gets its own layers and lyric lines.
OutputSetup twoDisplaySetup() {
    OutputSetup setup({"snapshot-center", "snapshot-side"}, std::nullopt, false);
    setup.setLayers(layers(ScreenPreset::backdrop), "snapshot-side");
    setup.setLyricLines(2, "snapshot-side");
    return setup;
}

std::optional<UUID> firstMadeDeck(const Show& show) {
    for (const auto& item : show.library) {
        if (item.deck && item.deck->made) {
            return item.id;
        }
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<CaptureRun> capture(AppModel& model, const CaptureViews& views, const QString& folder, Settle settle) {
    // A weak pointer keeps the hook from holding the model alive; once the model is gone the hook
    // does nothing.
    settle.awaitPictures = [weak = model.weak_from_this()] {
        if (const auto model = weak.lock()) {
            model->drainThumbnails();
        }
    };
    auto run = CaptureRun::make(model.executor(), folder, settle);
    // Shared because the queued lambdas still use it after this function has returned.
    auto script = std::make_shared<Script>();
    const auto root = with(model, views.root);

    run->capture(root, Mood::monolith, mainWindow, QStringLiteral("01-start"));
    run->then([&model, &views, script, root](CaptureRun& run) {
        auto sample = makeSampleShow();
        if (!sample) {
            // The step ends here, before the cleanup is registered or a later picture queued.
            run.fail(QStringLiteral("The sample show could not be made."));
            return;
        }
        // Names and identifiers are copied now because the show is moved into the model below and
        // must not be read from sample afterwards.
        for (const Cue* cue : sample->first.allCues()) {
            script->cues.emplace_back(cue->name, cue->id);
        }
        model.setControlsMusicApps(false);
        model.load(std::move(sample->first), std::move(sample->second));
        // The saved setting is read from the script when the cleanup runs, not now, so it picks up
        // what is stored below.
        run.finally([&model, script] {
            model.setPreviewShowsSpeaker(script->previewShowsSpeaker);
            model.close();
        });
        script->previewShowsSpeaker = model.previewShowsSpeaker();
        model.perform(EngineCommand::setMuted(true));
        select(model, *script, "Walk-off");
        model.setShowLibrary(true);
        model.setShowInspector(true);
        run.wait(0.5);
        run.capture(root, Mood::monolith, mainWindow, QStringLiteral("02-edit-inspector"));

        // From here the changes go through act, so they keep their place between the queued
        // pictures. A direct call on the model would take effect while the steps are still being
        // queued.
        run.act([&model, script] {
            select(model, *script, "Demo video");
            const auto id = script->cue("Demo video");
            const Cue* stored = id && model.currentShow() ? model.currentShow()->cue(*id) : nullptr;
            if (stored) {
                // The stored cue is const, so a copy is changed and sent as an edit. A copy equal
                // to the stored cue makes no edit.
                Cue placed = *stored;
                placed.geometry = CueGeometry(0.6, 0.15, 0.1, 0, 1);
                if (!(placed == *stored)) {
                    model.edit(ShowEdit::updateCue(std::move(placed)));
                }
            }
            model.setInspectorTab(InspectorTab::position);
        });
        run.wait(0.5);
        run.capture(root, Mood::monolith, mainWindow, QStringLiteral("03-edit-video"));

        run.act([&model, script] {
            model.setInspectorTab(InspectorTab::main);
            for (const auto* name : {"Walk-on — Ines", "Lower third — Ines Dralow", "Keynote deck", "Speaker timer"}) {
                fire(model, *script, name);
            }
            for (int i = 0; i < 3; ++i) {
                model.perform(EngineCommand::nextSlide());
            }
            model.perform(EngineCommand::setNext(script->cue("Demo video")));
            model.perform(EngineCommand::sendMessage("Wrap by 9:32 — demo video is next", MessageTarget::stage));
            model.setShowLibrary(false);
            model.setShowInspector(false);
            model.setSelectedCueID(std::nullopt);
        });
        run.wait(1.2);
        run.capture(root, Mood::monolith, mainWindow, QStringLiteral("04-live-cues"));

        run.act([&model] { model.setCenter(CenterView::slides); });
        run.wait(0.5);
        run.capture(root, Mood::monolith, mainWindow, QStringLiteral("05-live-slides"));
        run.capture(with(model, views.confidence), Mood::monolith, QSizeF(1280, 720), QStringLiteral("06-confidence"));

        run.act([&model] {
            model.setCenter(CenterView::cues);
            model.perform(EngineCommand::setHolding(true));
        });
        run.wait(0.5);
        run.capture(root, Mood::graphite, mainWindow, QStringLiteral("07-live-graphite-holding"));
        run.act([&model] { model.perform(EngineCommand::setHolding(false)); });
        run.capture(root, Mood::daylight, mainWindow, QStringLiteral("08-live-daylight"));

        run.act([&model, script] {
            fire(model, *script, "Pre-show mix");
            model.setShowLibrary(true);
            model.setShowInspector(true);
            select(model, *script, "Pre-show mix");
            // Locked only for the next picture and released right after it, before the acts that
            // edit the show.
            model.setLocked(true);
        });
        run.wait(0.5);
        run.capture(root, Mood::midnight, mainWindow, QStringLiteral("09-locked-midnight"));
        run.act([&model] { model.setLocked(false); });
        run.capture(with(model, views.ready), Mood::monolith, QSizeF(1020, 700), QStringLiteral("10-ready"));

        if (views.outputs) {
            // Copied so that the factory holds the callable itself and not a reference into views.
            const auto outputs = views.outputs;
            run.capture([&model, outputs] { return outputs(model, {}); }, Mood::monolith, QSizeF(920, 720),
                        QStringLiteral("11-outputs"));
        }
        run.act([&model, script] {
            // The old setup is saved before the edit overwrites it. The change and its undoing are
            // queued even when views has no outputs page.
            if (model.currentShow()) {
                script->outputsBefore = model.currentShow()->outputs;
            }
            model.edit(ShowEdit::setOutputs(twoDisplaySetup()));
        });
        run.wait(0.5);
        if (views.outputs) {
            const auto outputs = views.outputs;
            run.capture([&model, outputs] { return outputs(model, sampleDisplays()); }, Mood::monolith,
                        QSizeF(920, 720), QStringLiteral("11b-outputs-screens"));
        }
        run.act([&model, script] {
            if (script->outputsBefore) {
                model.edit(ShowEdit::setOutputs(*script->outputsBefore));
            }
        });
        run.capture(with(model, views.moods), Mood::monolith, QSizeF(840, 560), QStringLiteral("12-moods"));
        run.capture(with(model, views.agent), Mood::monolith, QSizeF(840, 640), QStringLiteral("12b-agent-control"));
        run.act([&model] { model.setShowHistory(false); });
        run.capture(with(model, views.history), Mood::monolith, QSizeF(420, 460), QStringLiteral("13-history"));

        run.act([&model, script] {
            model.perform(EngineCommand::panic());
            model.perform(EngineCommand::panic());
            // Fired after both panics, so that neither of them acts on the countdown or its
            // message.
            fire(model, *script, "Doors countdown");
            model.perform(EngineCommand::sendMessage("Doors open in 5", MessageTarget::stage));
        });
        run.wait(0.5);
        run.capture(with(model, views.confidence), Mood::monolith, QSizeF(1280, 720),
                    QStringLiteral("14-confidence-timer"));

        run.act([&model, script] {
            // Saved again just before it is changed, so the cleanup restores the setting as it
            // stood here.
            script->previewShowsSpeaker = model.previewShowsSpeaker();
            model.setPreviewShowsSpeaker(true);
            model.setShowLibrary(false);
            select(model, *script, "Doors countdown");
        });
        run.wait(8);
        run.capture(root, Mood::monolith, mainWindow, QStringLiteral("15-speaker-tab"));

        run.act([&model] { model.setRailOrder({RailPanel::timer, RailPanel::program, RailPanel::preview}); });
        run.wait(0.5);
        run.capture(root, Mood::monolith, mainWindow, QStringLiteral("16-rail-rearranged"));

        run.act([&model, script] {
            model.setRailOrder(RailOrder::standard());
            select(model, *script, "Applause sting");
            // The wait below looks for this same path, so the two strings must stay identical.
            model.loadWaveform("Audio/Applause sting.caf");
            model.setInspectorTab(InspectorTab::main);
            model.setShowLibrary(false);
        });
        // The waveform is read on a worker; an unreadable file never fills it.
        run.waitUntil([&model] { return model.waveforms().contains("Audio/Applause sting.caf"); }, 10);
        run.wait(1);
        run.capture(root, Mood::monolith, mainWindow, QStringLiteral("18-waveform"));

        // A step of its own, since the deck is looked up in the show as it is when the step runs.
        // The file numbers are out of order here: 18 is taken before 17.
        run.then([&model, &views](CaptureRun& run) {
            const auto deck = model.currentShow() ? firstMadeDeck(*model.currentShow()) : std::nullopt;
            if (deck && views.slideEditor) {
                const auto editor = views.slideEditor;
                const UUID id = *deck;
                run.capture([&model, editor, id] { return editor(model, id); }, Mood::monolith, QSizeF(1180, 760),
                            QStringLiteral("17-slide-editor"));
            }
        });

        run.then([&model](CaptureRun& run) {
            model.perform(EngineCommand::clear(ClearTarget::everything, 0));
            // The song's slides are drawn on the slide worker; the pictures wait for them.
            run.awaitWork([&model](std::function<void()> resume) {
                // The item is ignored: an empty result resumes the run just as a song does, and
                // the next step looks for the song itself.
                model.addSong(Song::parsing(sampleSongText(), LyricLook::overBackground, 4),
                              [resume](std::optional<QRVNLiveModel::MediaItem>) { resume(); });
            });
        });
        run.then([&model, &views, script, root](CaptureRun& run) {
            const auto& show = model.currentShow();
            if (!show) {
                return;
            }
            // Counts down to find the last song. With three items i takes 2, 1 and 0; with none
            // the test fails at once and nothing is indexed.
            for (std::size_t i = show->library.size(); i-- > 0;) {
                if (show->library[i].song) {
                    script->songItem = show->library[i].id;
                    break;
                }
            }
            const auto cues = show->allCues();
            // Searches backwards for the last cue that plays the song; without a song the loop
            // doesn't start.
            for (auto it = cues.rbegin(); script->songItem && it != cues.rend(); ++it) {
                if ((*it)->kind.mediaID() == script->songItem) {
                    script->songCue = (*it)->id;
                    break;
                }
            }
            if (!script->songItem || !script->songCue) {
                return;
            }
            if (views.lyrics) {
                const auto lyrics = views.lyrics;
                const UUID item = *script->songItem;
                run.capture([&model, lyrics, item] { return lyrics(model, item); }, Mood::monolith, QSizeF(920, 720),
                            QStringLiteral("19-lyrics"));
            }
            run.act([&model, script] {
                // The cue is known to be set, as this act is queued only after the check above.
                model.perform(EngineCommand::fire(*script->songCue));
                model.perform(EngineCommand::nextSlide());
                model.setCenter(CenterView::slides);
                model.setSlidesDeckCueID(script->songCue);
                model.setSelectedCueID(std::nullopt);
            });
            run.wait(1);
            run.capture(root, Mood::monolith, mainWindow, QStringLiteral("20-song-live"));
        });
    });
    return run;
}

} // namespace QRVNLive::Snapshot
