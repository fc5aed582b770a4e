/*
 * Turns the engine's live state into what the outputs show and what the interface reads. publish
 * handles the picture: it prunes and rebuilds the layer routes, signals what changed and applies
 * it to the outputs, then calls refresh. refresh builds a new EngineState from the runs, timer,
 * history and outputs, with runningCue, nowPlaying and confidence each supplying a part, and hands
 * it over in one setState. Neither does anything after shutdown.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include "QRVNShowStage/TimeText.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::NowPlayingMusic;

// To be called after a change to the runs or the visual stack. The steps build on each other:
// scene, kinds and routes are brought up to date before the outputs get them, and refresh comes
// after that because it reads the program scene from the outputs.
void LiveEngine::publish() {
    if (shutDown_) {
        return;
    }
    // A finished run whose picture is still on a layer counts as live.
    const std::map<UUID, UUID> layerRuns = stack_.layerRuns();
    std::set<UUID> live;
    for (const auto& [id, run] : runs_) {
        live.insert(id);
    }
    for (const auto& [layer, runID] : layerRuns) {
        live.insert(runID);
    }
    // Routes are kept per run, so those of runs that are neither active nor on a layer are dropped
    // here; otherwise they would pile up over a show.
    std::erase_if(visualRoutes_, [&](const auto& entry) { return !live.contains(entry.first); });
    std::erase_if(supersededDestinations_, [&](const auto& entry) { return !live.contains(entry.first); });

    QRVNShowStage::OutputScene scene = stack_.scene();
    // Signals go out only for a real difference, and the member is set first, so whoever reads it
    // on the signal gets the new value. Layer kinds and routes below work the same way.
    if (scene != audienceScene_) {
        audienceScene_ = std::move(scene);
        emit audienceSceneChanged();
    }
    std::map<UUID, LayerKind> kinds = stack_.layerKinds();
    if (kinds != audienceLayerKinds_) {
        audienceLayerKinds_ = std::move(kinds);
        emit audienceLayerKindsChanged();
    }
    // Built from nothing each time: every layer starts with its run's route, then loses the
    // superseded destinations and then the excluded ones. A route to A, B and C with B superseded
    // and C excluded ends as A. An exclusion that is lifted thus comes back without further work.
    LayerRoutes routes;
    for (const auto& [layer, runID] : layerRuns) {
        if (const auto found = visualRoutes_.find(runID); found != visualRoutes_.end()) {
            routes[layer] = found->second;
        }
    }
    for (const auto& [layer, runID] : layerRuns) {
        // A layer whose run has no route has no entry here, and none is made for it.
        const auto route = routes.find(layer);
        const auto superseded = supersededDestinations_.find(runID);
        if (route != routes.end() && superseded != supersededDestinations_.end()) {
            for (const std::string& destination : superseded->second) {
                route->second.erase(destination);
            }
        }
    }
    for (const auto& [layer, excluded] : stack_.layerExclusions()) {
        if (const auto route = routes.find(layer); route != routes.end()) {
            for (const std::string& destination : excluded) {
                route->second.erase(destination);
            }
        }
    }
    // Compared after both removals, so the signal reports the final routes and no step in between.
    if (routes != audienceLayerRoutes_) {
        audienceLayerRoutes_ = std::move(routes);
        emit audienceLayerRoutesChanged();
    }

    const auto [lyricLayerID, lyricPictures] = lyricPartPictures();
    outputs_->apply(audienceScene_, audienceLayerKinds_, surfaces_, audienceLayerRoutes_, lyricPictures, lyricLayerID);

    if (stack_.settle()) {
        // The outputs get the scene without the pictures that left once this turn is done.
        executor_.post([self = QPointer<LiveEngine>(this)] {
            if (self) {
                self->publish();
            }
        });
    }
    releaseKeptSurfaces();
    refresh();
    decodeAhead();
    // The next cue may have changed along with the picture. Several publishes in one turn still
    // lead to a single prepare pass.
    schedulePrepare();
}

// Starts from a copy of the present state, so fields it doesn't set, such as nextCueID and
// stageMessage, carry over. Everything goes out in the one setState at the end, so readers don't
// see half of an update.
void LiveEngine::refresh() {
    if (shutDown_) {
        return;
    }
    QRVNLiveModel::EngineState next = state_;
    next.cueGroup = playbackGroup_ ? std::optional<QRVNLiveModel::CueGroupPlaybackState>(playbackGroup_->snapshot())
                                   : std::nullopt;
    next.running.clear();
    const std::vector<QRVNShowStage::VisualStack::Placed> entries = stack_.allEntries();
    // Collected once for all rows: a run counts as on screen when any entry of the stack belongs
    // to it.
    std::set<UUID> onScreen;
    for (const auto& placed : entries) {
        if (placed.entry.runID) {
            onScreen.insert(*placed.entry.runID);
        }
    }
    for (const RunPtr& run : activeRuns()) {
        next.running.push_back(runningCue(*run, onScreen.contains(run->id)));
    }
    next.timer = timer_ ? std::optional<QRVNLiveModel::TimerState>(timer_->snapshot()) : std::nullopt;
    next.music = nowPlaying();
    next.isTalkingOver = dippers_.contains(talkOverID());
    next.outputs = outputs_->health();
    // Only the newest entries are published. With 250 in the history and a limit of 100, first is
    // 150; a shorter history goes out whole, and the comparison keeps the unsigned subtraction
    // from wrapping.
    const std::size_t first = history_.size() > publishedHistory ? history_.size() - publishedHistory : 0;
    next.history.assign(history_.begin() + static_cast<std::ptrdiff_t>(first), history_.end());
    next.scheduleDelta = scheduleDelta();
    next.confidence = confidence();

    std::optional<std::string> nextCueName;
    if (next.nextCueID) {
        if (const QRVNLiveModel::Cue* cue = show_.cue(*next.nextCueID)) {
            nextCueName = cue->name;
        }
    }
    outputs_->updateStage(next.confidence, next.timer, nextCueName, wallNow());

    const RunPtr deckRun = activeDeckRun();
    next.activeDeckCueID = deckRun ? std::optional<UUID>(deckRun->cue.id) : std::nullopt;
    next.isDeckBackgroundOnly = deckRun && deckRun->isBackgroundOnly;
    // Counted from zero, and empty for a deck that shows just its background, which has no slide
    // up.
    next.activeSlide = deckRun && !deckRun->isBackgroundOnly ? std::optional<int>(static_cast<int>(deckRun->slideIndex))
                                                             : std::nullopt;
    next.heldCueIDs = heldFollowers_;

    // The program picture: covered by the safe slide, else the topmost slides, media or background run.
    std::set<UUID> programLayers;
    for (const auto& layer : outputs_->programScene().layers) {
        programLayers.insert(layer.id());
    }
    // Both are needed: holding must be on, and a holding layer must really be in the program
    // scene, as the layer may be missing from what that output shows.
    const bool covered = state_.holdingOn && std::ranges::any_of(programLayers, [&](const UUID& id) {
                             const auto kind = audienceLayerKinds_.find(id);
                             return kind != audienceLayerKinds_.end() && kind->second == LayerKind::holding;
                         });
    next.programCoveredByHolding = covered;
    // Cleared first because next began as a copy; while the safe slide covers the picture it stays
    // empty.
    next.programRunID.reset();
    if (!covered) {
        // The kind outweighs the height: slides win over media that lie above them. Within a kind
        // the search runs from the top down, and a topmost entry without a run passes the choice
        // on to the next kind.
        for (const LayerKind kind : {LayerKind::slides, LayerKind::media, LayerKind::background}) {
            const auto topmost = std::find_if(entries.rbegin(), entries.rend(), [&](const auto& placed) {
                return placed.kind == kind && programLayers.contains(placed.entry.layerID);
            });
            if (topmost != entries.rend() && topmost->entry.runID) {
                next.programRunID = topmost->entry.runID;
                break;
            }
        }
    }
    next.programOutputID = outputs_->programOutputID();
    next.programOutputName = outputs_->programOutputName();
    next.programOutputSelection = outputs_->programOutputSelection();
    setState(std::move(next));
}

// Builds the row for one run. The order of the branches sets what wins: a run still waiting to
// start shows its countdown whatever it will play, and a file's own position replaces the wall
// clock time that was filled in first.
QRVNLiveModel::RunningCue LiveEngine::runningCue(Run& run, bool isOnScreen) const {
    QRVNLiveModel::RunningCue row;
    row.id = run.id;
    row.cueID = run.cue.id;
    row.name = run.cue.name;
    row.kindLabel = std::string(run.cue.kind.label());
    row.elapsed = run.wallElapsed(now());
    row.duration = run.duration;
    const CueKind::Case kind = run.cue.kind.kind();
    if (run.waitingUntil) {
        // Rounded up, so 2.3 seconds left reads 3 and the count reaches 0 only when the time has
        // come; a moment already past is held at 0.
        const double left = std::max(std::ceil(QRVNSupport::seconds(*run.waitingUntil - now())), 0.0);
        row.detail = "Starts in " + std::to_string(static_cast<std::int64_t>(left)) + "s";
        row.elapsed = 0;
    } else if (run.ndi) {
        row.detail = run.ndiAudioError ? "Sound needs attention: " + *run.ndiAudioError : run.ndi->status().message;
    } else if (run.audio) {
        // Measured from the in point: a player at 42 seconds with an in point of 30 has run for
        // 12.
        row.elapsed = std::max(run.audio->player->currentTime() - run.audio->inPoint, 0.0);
        row.duration = std::max(run.audio->outPoint - run.audio->inPoint, 0.0);
        // The index can be -1 when the current song was taken out of the list; the detail then
        // stays empty.
        if (kind == CueKind::Case::playlist && run.playlistIndex >= 0 &&
            run.playlistIndex < static_cast<std::int64_t>(run.playlistOrder.size())) {
            const auto* item = show_.media(run.playlistOrder[static_cast<std::size_t>(run.playlistIndex)]);
            row.detail = std::to_string(run.playlistIndex + 1) + " of " + std::to_string(run.playlistOrder.size()) +
                         " · " + (item ? item->name : std::string("Song"));
        }
    } else if (run.video && kind == CueKind::Case::video) {
        const auto* video = run.cue.kind.get<CueKind::Case::video>();
        row.elapsed = std::max(run.video->currentSeconds() - video->inPoint, 0.0);
        row.detail = video->loops ? "Loops" : "";
    } else if (!run.stream) {
        if (kind == CueKind::Case::slides) {
            // The slide the program shows, never one only asked for: nothing is up while the run
            // opens, and a slide whose page is being read or couldn't be is said beside it.
            if (run.opening) {
                row.detail = "Waiting for the opening slide";
            } else if (run.isBackgroundOnly) {
                row.detail = "Background only";
            } else if (run.slideCount > 0) {
                row.detail = "Slide " + std::to_string(run.slideIndex + 1) + " of " + std::to_string(run.slideCount);
                // Parts are named only when a slide has at least two, since "part 1 of 1" would
                // tell nothing.
                const std::int64_t parts = lyricPartCount(run);
                if (parts >= 2) {
                    row.detail += " · part " + std::to_string(run.slidePart + 1) + " of " + std::to_string(parts);
                }
            }
            std::string aside;
            // A slide still being waited for is named before an earlier refusal, and just one of
            // the two is shown.
            if (run.slideAsked) {
                aside = "waiting for slide " + std::to_string(*run.slideAsked + 1);
            } else if (run.slideRefused) {
                aside = *run.slideRefused;
            }
            if (!aside.empty()) {
                // The separator is left out when there is no slide text to set it apart from.
                row.detail += (row.detail.empty() ? "" : " · ") + aside;
            }
        } else if (timer_ && timer_->runID == run.id) {
            if (timer_->timer.mode.kind() == QRVNLiveModel::TimerMode::Case::countUp) {
                row.detail = "Counting up";
            } else {
                const auto shown = QRVNShowStage::TimeText::timerSeconds(timer_->value(), false);
                row.detail = QRVNShowStage::TimeText::duration(static_cast<double>(shown)).toStdString() + " left";
            }
        }
    } else if (run.simulated) {
        row.detail = "Simulated — music apps are off";
    } else if (run.streamStatus) {
        row.detail = run.streamStatus->title;
        if (const auto* track = run.cue.kind.streamTrack()) {
            // The app reports the place in the whole track, so the start offset is taken off. For
            // a 200 second track started at 20 with 60 to play, position 50 gives 30 elapsed, and
            // the duration is the smaller of 180 and 60.
            row.elapsed = std::max(run.streamStatus->position - track->startAt, 0.0);
            const double playable = std::max(run.streamStatus->duration - track->startAt, 0.0);
            // A status without a usable length leaves the run's own duration in the row.
            if (playable > 0) {
                row.duration = track->playFor ? std::min(playable, *track->playFor) : playable;
            }
        }
    }
    row.isPaused = run.isPaused();
    row.isOnScreen = isOnScreen;
    row.isOpening = run.opening;
    if (run.opening) {
        row.openingFile = run.openingFile.string();
    }
    const bool videoSeekable = run.video && kind == CueKind::Case::video;
    // Files and videos can be sought, and so can a single streamed track; a simulated stream or a
    // Spotify playlist can't.
    row.canSeek = run.audio.has_value() || videoSeekable ||
                  (run.stream && !run.simulated && kind != CueKind::Case::spotifyPlaylist);
    return row;
}

// The last music run among the active ones decides; other kinds of cue are passed over. Without
// any music the result is empty, which clears the field in the state.
std::optional<NowPlayingMusic> LiveEngine::nowPlaying() const {
    const std::vector<RunPtr> active = activeRuns();
    for (auto it = active.rbegin(); it != active.rend(); ++it) {
        const Run& run = **it;
        const CueKind& kind = run.cue.kind;
        NowPlayingMusic music;
        music.isPlaying = !run.isPaused();
        // Between two playlist songs the run has no audio for a moment, and the times then keep
        // their defaults.
        const auto fileTimes = [&] {
            if (run.audio) {
                music.position = std::max(run.audio->player->currentTime() - run.audio->inPoint, 0.0);
                music.duration = std::max(run.audio->outPoint - run.audio->inPoint, 0.0);
            }
        };
        switch (kind.kind()) {
        case CueKind::Case::audio: {
            const auto* item = show_.media(kind.get<CueKind::Case::audio>()->mediaID);
            music.source = NowPlayingMusic::Source::file;
            music.title = item ? item->name : run.cue.name;
            fileTimes();
            return music;
        }
        case CueKind::Case::playlist: {
            music.source = NowPlayingMusic::Source::file;
            music.isPlaylist = true;
            const bool inside = run.playlistIndex >= 0 && run.playlistIndex < static_cast<std::int64_t>(run.playlistOrder.size());
            const auto* item = inside ? show_.media(run.playlistOrder[static_cast<std::size_t>(run.playlistIndex)]) : nullptr;
            music.title = item ? item->name : run.cue.name;
            music.artist = run.cue.name + " · song " + std::to_string(run.playlistIndex + 1) + " of " +
                           std::to_string(run.playlistOrder.size());
            fileTimes();
            return music;
        }
        case CueKind::Case::spotifyPlaylist: {
            const auto* playlist = kind.get<CueKind::Case::spotifyPlaylist>();
            music.source = NowPlayingMusic::Source::spotify;
            music.isPlaylist = true;
            music.isSimulated = run.simulated;
            music.title = run.streamStatus ? run.streamStatus->title : playlist->title;
            music.artist = run.streamStatus ? run.streamStatus->artist : "";
            // Until the first status comes from the app, and throughout a simulated run without
            // one, the wall clock stands in for the position.
            music.position = run.streamStatus ? run.streamStatus->position : run.wallElapsed(now());
            music.duration = run.streamStatus ? run.streamStatus->duration : 0;
            return music;
        }
        case CueKind::Case::spotifyTrack:
        case CueKind::Case::musicTrack: {
            const auto* track = kind.streamTrack();
            music.source = run.stream == StreamApp::music ? NowPlayingMusic::Source::music : NowPlayingMusic::Source::spotify;
            music.isSimulated = run.simulated;
            music.title = run.streamStatus ? run.streamStatus->title : track->title;
            music.artist = run.streamStatus ? run.streamStatus->artist : track->artist;
            music.position = run.streamStatus ? run.streamStatus->position : track->startAt + run.wallElapsed(now());
            music.duration = run.streamStatus ? run.streamStatus->duration : 0;
            return music;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

// Gathers what the stage display shows, from the most general to the most detailed. Each early
// return hands back what is known so far, so the message and section name still show when no slide
// is up.
QRVNLiveModel::ConfidenceState LiveEngine::confidence() const {
    QRVNLiveModel::ConfidenceState content;
    content.stageMessage = state_.stageMessage;
    const RunPtr deckRun = activeDeckRun();
    // The section follows the deck that is showing; without one it follows the cue fired last.
    std::optional<UUID> current = deckRun ? std::optional<UUID>(deckRun->cue.id) : state_.lastFiredCueID;
    if (current) {
        if (const auto location = show_.location(*current)) {
            content.sectionName = show_.sections[location->section].title;
        }
    }
    if (!deckRun || deckRun->isBackgroundOnly) {
        return content;
    }
    const QRVNLiveModel::DeckInfo* deckInfo = deck(*deckRun);
    if (!deckInfo) {
        return content;
    }
    // An index outside the pages (the deck was shortened while it ran) shows no slide.
    const std::int64_t index = deckRun->slideIndex;
    const auto count = static_cast<std::int64_t>(deckInfo->pages.size());
    if (index < 0 || index >= count) {
        return content;
    }
    // Only pages a worker found inside Media: the page is read for the slide, and read ahead.
    const auto pagePath = [&](std::int64_t page) -> std::optional<std::string> {
        const std::string& name = deckInfo->pages[static_cast<std::size_t>(page)];
        // A page not yet found gives no path, so the display gets an empty picture and not a name
        // that may lead nowhere.
        const auto path = foundInMedia_.contains(name) ? package_.namedMediaPath(name) : std::nullopt;
        return path ? std::optional<std::string>(path->string()) : std::nullopt;
    };
    content.slideNumber = static_cast<int>(index + 1);
    content.slideCount = static_cast<int>(deckInfo->slideCount());
    content.currentSlide = pagePath(index);
    // On the last slide nextSlide stays empty, and pagePath isn't asked for a page past the end.
    if (index + 1 < count) {
        content.nextSlide = pagePath(index + 1);
    }
    content.notes = deckInfo->note(index);
    return content;
}

} // namespace QRVNLiveEngine
