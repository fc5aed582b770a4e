/*
 * Brings a running show in line with an edited one, so that cues already playing take on what
 * changed without being fired again. The edit first notes what each running deck shows, then
 * replaces the show, decides whether the playing cue group survives, and walks the active runs
 * comparing each old cue with its new version. Picture takes found on that walk are carried out
 * only after it, and running decks then look up their slide again. The next-cue pointer, outputs
 * and audience timer are settled last, just before the state is published.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace QRVNLiveEngine {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNShowStage::SceneContent;
using QRVNShowStage::StillImage;

namespace {

// Passed to stop() for a run whose cue was deleted, and for a background-only deck that loses its
// background and has no pages.
constexpr double removedFade = 0.3;

// A device set on the cue wins over the bus device, and the word "system" becomes nullopt. The
// setup is a parameter because apply() asks about the old show's setup after show_ has already
// been replaced.
std::optional<std::string> deviceFor(QRVNLiveModel::AudioBus bus, const Cue& cue, const QRVNLiveModel::AudioSetup& setup) {
    if (cue.audioDeviceID) {
        return *cue.audioDeviceID == "system" ? std::nullopt : cue.audioDeviceID;
    }
    return bus == QRVNLiveModel::AudioBus::house ? setup.houseDeviceID : setup.headphonesDeviceID;
}

// Kinds without a bus of their own, such as video, count as house.
QRVNLiveModel::AudioBus busOf(const Cue& cue) {
    if (const auto* audio = cue.kind.get<CueKind::Case::audio>()) {
        return audio->bus;
    }
    if (const auto* playlist = cue.kind.get<CueKind::Case::playlist>()) {
        return playlist->bus;
    }
    return QRVNLiveModel::AudioBus::house;
}

// Compares ids and their order only. A step whose cue got a new name or level still matches, while
// cues A, B against B, A do not.
bool sameSteps(const std::vector<QRVNLiveModel::CueGroupStep>& a, const std::vector<QRVNLiveModel::CueGroupStep>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (a[index].driver.id != b[index].driver.id || a[index].cues.size() != b[index].cues.size()) {
            return false;
        }
        for (std::size_t cue = 0; cue < a[index].cues.size(); ++cue) {
            if (a[index].cues[cue].id != b[index].cues[cue].id) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// The order of stages matters: whatever depends on the old show is read from the copy, and each
// run's cue is replaced only after the differences in its kind are worked out. Does nothing once
// the engine is shut down.
void LiveEngine::apply(QRVNLiveModel::Show show, const std::set<UUID>&) {
    if (shutDown_) {
        return;
    }
    // Copied before show_ is overwritten, since the old decks and old audio setup are still
    // compared further down.
    const QRVNLiveModel::Show old = show_;
    const bool outputsChanged = !(show.outputs == old.outputs);

    // What each running deck shows, found again after the edit.
    struct Shown {
        // Left empty when the slide index lies outside the deck's pages.
        std::optional<std::string> page;
        // Set only for decks with made slides. It finds a slide again even when its page path has
        // changed.
        std::optional<UUID> slideID;
    };
    std::map<UUID, Shown> shownSlides;
    for (const RunPtr& run : activeRuns()) {
        const auto* slides = run->cue.kind.get<CueKind::Case::slides>();
        const QRVNLiveModel::MediaItem* item = slides ? old.media(slides->deckID) : nullptr;
        if (!item || !item->deck) {
            continue;
        }
        Shown shown;
        const auto index = run->slideIndex;
        // slideIndex is signed and may lie outside the list, so both ends are checked before the
        // cast to size_t.
        if (index >= 0 && index < static_cast<std::int64_t>(item->deck->pages.size())) {
            shown.page = item->deck->pages[static_cast<std::size_t>(index)];
        }
        if (item->deck->made && index >= 0 && index < static_cast<std::int64_t>(item->deck->made->size())) {
            shown.slideID = (*item->deck->made)[static_cast<std::size_t>(index)].id;
        }
        shownSlides[run->id] = shown;
    }

    show_ = std::move(show);
    // Directly connected slots run right here, with the new show in place but the running cues not
    // yet updated.
    emit showChanged();

    // The group plays on only if it still exists, still validates and has the same cue ids and
    // steps. Its stored index then stays valid, because the step count is unchanged, and the new
    // group and steps bring in edits to names, levels or repeats for the steps to come.
    if (const std::shared_ptr<GroupPlayback> playback = playbackGroup_) {
        bool keeps = false;
        for (const QRVNLiveModel::CueGroup& group : show_.cueGroups.value_or(std::vector<QRVNLiveModel::CueGroup>{})) {
            if (group.id != playback->group.id) {
                continue;
            }
            // An exception from validation leaves keeps false, so a group that no longer validates
            // is cancelled like one that was deleted.
            try {
                QRVNLiveModel::CueGroup validated = show_.validatedCueGroup(group);
                std::vector<QRVNLiveModel::CueGroupStep> steps = show_.playbackSteps(validated);
                if (validated.cueIDs == playback->group.cueIDs && sameSteps(steps, playback->steps)) {
                    playback->group = std::move(validated);
                    playback->steps = std::move(steps);
                    keeps = true;
                }
            } catch (const std::exception&) {
            }
            break;
        }
        if (!keeps) {
            // Lets go of the group only; its cues that are already running play on.
            cancelPlaybackGroup();
        }
    }

    // The new versions of the running cues, found in one pass over the show.
    const std::vector<RunPtr> active = activeRuns();
    std::map<UUID, const Cue*> editedCues;
    for (const RunPtr& run : active) {
        // An entry that is still null after the pass below marks a cue that is no longer in the
        // show.
        editedCues.emplace(run->cue.id, nullptr);
    }
    for (const Cue* cue : show_.allCues()) {
        // The first cue with a given id wins. The pointers reach into show_, so it must not be
        // replaced while they are in use.
        if (const auto wanted = editedCues.find(cue->id); wanted != editedCues.end() && !wanted->second) {
            wanted->second = cue;
        }
    }

    // Takes are collected here and carried out after the loop, when the remaining runs have their
    // edited cues and routes.
    std::vector<std::pair<RunPtr, std::set<std::string>>> pendingTakes;
    for (const RunPtr& run : active) {
        // active is a snapshot, so a run in it may have been unregistered by the work done for an
        // earlier one.
        if (!isRegistered(*run)) {
            continue;
        }
        const Cue* found = editedCues[run->cue.id];
        if (!found) {
            stop(run, removedFade);
            continue;
        }
        const Cue edited = *found;
        // A copy of the old cue that outlasts the assignments to run->cue below; the stream level
        // and device comparisons need it.
        const Cue previous = run->cue;
        if (!(edited.geometry == run->cue.geometry)) {
            stack_.setGeometry(edited.geometry, run->id);
        }
        const double house = houseFactor();
        const double dip = dipFactor(*run); // still the cue as it played
        // A reference into run->cue, so it reads the edited kind as soon as run->cue is assigned.
        const CueKind& before = run->cue.kind;
        const CueKind& after = edited.kind;
        bool restartVideoLoop = false;
        bool restartAudioLoop = false;
        // If the kind itself changed, the running players are not adjusted here; the run just gets
        // the new cue further down.
        if (before.kind() == after.kind()) {
            switch (after.kind()) {
            case CueKind::Case::slides: {
                const auto* wasSlides = before.get<CueKind::Case::slides>();
                const auto* nowSlides = after.get<CueKind::Case::slides>();
                const QRVNLiveModel::MediaItem* newItem = show_.media(nowSlides->deckID);
                if (!newItem || !newItem->deck) {
                    break;
                }
                const QRVNLiveModel::MediaItem* oldItem = old.media(wasSlides->deckID);
                const auto oldBackground = oldItem && oldItem->deck ? oldItem->deck->background : std::nullopt;
                const auto newBackground = newItem->deck->background;
                // A run with waitingUntil set skips the background steps and simply gets the
                // edited cue later in this pass.
                if (oldBackground == newBackground || run->waitingUntil) {
                    break;
                }
                run->cue = edited; // the deck steps below read the edited cue
                if (newBackground) {
                    applyDeckBackground(*newBackground, run);
                } else {
                    applyDeckBackground(QRVNLiveModel::CountdownBackdrop::none(), run);
                    // Without its background this run has nothing left to show, so it moves to its
                    // first page, or stops if the deck has none.
                    if (run->isBackgroundOnly) {
                        if (newItem->deck->pages.empty()) {
                            stop(run, removedFade);
                        } else {
                            showSlide(0, run);
                        }
                    }
                }
                break;
            }
            case CueKind::Case::video: {
                const auto* was = before.get<CueKind::Case::video>();
                const auto* now = after.get<CueKind::Case::video>();
                if (was->loops != now->loops || was->crossfadesLoop != now->crossfadesLoop) {
                    // Crossfading counts only while looping is on. With both set, the player's own
                    // loop is switched off and the crossfade does the repeating; with looping off,
                    // the crossfade flag has no effect.
                    const bool crossfades = now->loops && now->crossfadesLoop.value_or(false);
                    if (run->video) {
                        run->video->setLoops(now->loops && !crossfades);
                    }
                    if (run->loopTask) {
                        run->loopTask->cancel();
                        run->loopTask.reset();
                    }
                    // Only noted here: the crossfade is set up after run->cue holds the edited
                    // cue.
                    restartVideoLoop = crossfades && run->video;
                }
                // A run that is fading out is left alone, so the new level cannot break into the
                // fade. Sound that was handed off stays at 0; otherwise level 0.8 with a house
                // factor of 0.5 gives 0.4.
                if (was->level != now->level && !run->fadingOut) {
                    const double value = (run->soundHandedOff ? 0 : now->level) * house;
                    if (run->video) {
                        run->video->setVolume(value, false);
                    }
                    if (run->ndiAudio) {
                        run->ndiAudio->setVolume(value);
                    }
                }
                break;
            }
            case CueKind::Case::audio: {
                const auto* was = before.get<CueKind::Case::audio>();
                const auto* now = after.get<CueKind::Case::audio>();
                if (was->level != now->level && run->audio) {
                    // Stored even during a fade-out, while the player's volume is then left to the
                    // fade. Otherwise house 0.5, dip 0.5 and level 0.8 give a volume of 0.2.
                    run->audio->cueLevel = now->level;
                    if (!run->audio->isFadingOut) {
                        run->audio->player->setVolume(house * dip * now->level);
                    }
                }
                if (was->loops != now->loops || was->crossfadesLoop != now->crossfadesLoop) {
                    const bool crossfades = now->loops && now->crossfadesLoop.value_or(false);
                    if (run->audio) {
                        // -1 lets the player repeat without end. 0 is used both when looping is
                        // off and when the crossfade does the repeating.
                        run->audio->player->setNumberOfLoops(now->loops && !crossfades ? -1 : 0);
                    }
                    if (run->loopTask) {
                        run->loopTask->cancel();
                        run->loopTask.reset();
                    }
                    // The copy belongs to the old loop settings, so it goes together with the
                    // cancelled loop task.
                    run->loopCopy.reset();
                    restartAudioLoop = crossfades && run->audio && !run->audio->file.empty();
                }
                break;
            }
            case CueKind::Case::playlist: {
                const auto* was = before.get<CueKind::Case::playlist>();
                const auto* now = after.get<CueKind::Case::playlist>();
                if (was->level != now->level) {
                    for (AudioPlayback* playback : run->allAudio()) {
                        playback->cueLevel = now->level;
                        if (!playback->isFadingOut) {
                            playback->player->setVolume(house * dip * now->level);
                        }
                    }
                }
                if (was->mediaIDs != now->mediaIDs || was->shuffle != now->shuffle) {
                    // The new playlist is passed in because run->cue still holds the old one at
                    // this point.
                    reorderPlaylist(run, *now);
                }
                break;
            }
            default:
                break;
            }
        }
        // Any change of a music-application cue, its kind included, sends its level again and
        // nothing else: a new song or start point never restarts the application.
        if (const std::optional<std::int64_t> level = streamCueLevel(edited); level && !(previous.kind == edited.kind)) {
            setStreamLevel(*level, run);
        }
        run->cue = edited;
        // Both restarts have to follow the assignment above, so that they work from the edited
        // cue.
        if (restartVideoLoop) {
            crossfadeVideoLoop(run, run->videoFile);
        }
        if (restartAudioLoop) {
            crossfadeAudioLoop(run, run->audio->file);
        }

        // A run without a stored route counts as having no destinations.
        const auto routed = visualRoutes_.find(run->id);
        const std::set<std::string> routes = routed != visualRoutes_.end() ? routed->second : std::set<std::string>{};
        const std::set<std::string> pictures = pictureDestinations(edited);
        if (routes != pictures) {
            std::set<std::string> shown;
            bool hasEntry = false;
            // Gathers the destinations where at least one of the run's entries is not excluded.
            // This has to happen before the exclusions are reset and the stored route is
            // overwritten.
            const std::set<std::string> effective = effectiveDestinations(*run);
            for (const auto& placed : stack_.allEntries()) {
                if (placed.entry.runID != run->id) {
                    continue;
                }
                hasEntry = true;
                for (const std::string& id : effective) {
                    if (!placed.entry.excludedDestinations.contains(id)) {
                        shown.insert(id);
                    }
                }
            }
            supersededDestinations_.erase(run->id);
            stack_.resetExclusions(run->id);
            // A run with no entry on the stack has no picture to take anywhere, so only its route
            // is updated.
            if (hasEntry) {
                std::set<std::string> added;
                // With pictures going to A, B and C and only A shown so far, B and C are added. B
                // is included even if it was on the old route but excluded by another take. Both
                // inputs are std::set, which gives the sorted order set_difference needs.
                std::ranges::set_difference(pictures, shown, std::inserter(added, added.end()));
                pendingTakes.emplace_back(run, std::move(added));
            }
        }
        visualRoutes_[run->id] = pictures;

        // The old device comes from the old cue and the old setup. A new house device in the show
        // therefore also moves a cue that was not edited, unless the cue names its own device.
        const auto oldDevice = deviceFor(busOf(previous), previous, old.audio);
        const auto newDevice = deviceUID(busOf(edited), &edited);
        if (oldDevice != newDevice) {
            for (AudioPlayback* playback : run->allAudio()) {
                playback->player->setDevice(newDevice);
            }
            if (run->video) {
                run->video->setAudioOutputDeviceUID(newDevice);
            }
            if (run->ndiAudio) {
                run->ndiAudio->setDevice(newDevice);
            }
        }
    }

    for (const auto& [run, added] : pendingTakes) {
        // An earlier take in this loop may have ended the run. An empty set means destinations
        // were only removed, which needs no take.
        if (!isRegistered(*run) || added.empty()) {
            continue;
        }
        if (const auto kind = stack_.layer(run->id)) {
            takeLayer(*kind, run, added);
        }
        replacePictures(run, 0, added);
    }

    // Asked for afresh, because the steps above may have stopped some runs.
    for (const RunPtr& run : activeRuns()) {
        if (const auto shown = shownSlides.find(run->id); shown != shownSlides.end()) {
            refreshSlideOnScreen(run, shown->second.page, shown->second.slideID);
        }
    }

    // Held followers that were deleted or disabled are dropped. The first one left becomes the
    // next cue; with none left, the first manual cue after the last fired one does.
    if (!heldFollowers_.empty()) {
        std::erase_if(heldFollowers_, [&](const UUID& id) {
            const Cue* cue = show_.cue(id);
            return !cue || !cue->isEnabled;
        });
        state_.nextCueID = heldFollowers_.empty() ? firstManualCue(state_.lastFiredCueID)
                                                  : std::optional<UUID>(heldFollowers_.front());
    }
    // Also catches a next cue that the edit removed from the show.
    if (!state_.nextCueID || !show_.cue(*state_.nextCueID)) {
        state_.nextCueID = firstManualCue(state_.lastFiredCueID);
    }
    if (outputsChanged) {
        outputs_->configure(show_.outputs);
    }
    updateAudienceTimer();
    // Published last, so that the state sent out already includes the changes above.
    publish();
}

// Finds the slide that was showing in the edited deck and swaps its picture if the page is now a
// different one. The slide id is used when there is one and the page path only otherwise. If
// neither finds a match, the index stays where it was and is clamped.
void LiveEngine::refreshSlideOnScreen(const RunPtr& run, const std::optional<std::string>& page,
                                      const std::optional<UUID>& slideID) {
    if (!run->cue.kind.get<CueKind::Case::slides>()) {
        return;
    }
    const QRVNLiveModel::DeckInfo* deckInfo = deck(*run);
    if (!deckInfo || deckInfo->pages.empty()) {
        return;
    }
    const auto& pages = deckInfo->pages;
    if (slideID) {
        if (deckInfo->made) {
            const auto& made = *deckInfo->made;
            const auto at = std::ranges::find_if(made, [&](const auto& slide) { return slide.id == *slideID; });
            if (at != made.end()) {
                run->slideIndex = at - made.begin();
            }
        }
    } else if (page) {
        const auto at = std::ranges::find(pages, *page);
        if (at != pages.end()) {
            run->slideIndex = at - pages.begin();
        }
    }
    run->slideCount = deckInfo->slideCount();
    // Index 5 in a deck cut to 3 pages becomes 2. The upper bound is valid only because empty
    // decks returned earlier.
    run->slideIndex = std::clamp<std::int64_t>(run->slideIndex, 0, static_cast<std::int64_t>(pages.size()) - 1);
    // A slide still asked for is asked again from the deck as it is now: its page may have changed.
    if (const auto asked = std::exchange(run->slideAsked, std::nullopt);
        asked && activeDeckRunID_ == run->id) {
        // For a run that is not the active deck the request is dropped, as the exchange has
        // already cleared it.
        showSlide(*asked, run);
    }
    // Part 3 of a slide that now has 2 parts becomes 1; a count of 0 still gives 0, not -1.
    run->slidePart = std::min(run->slidePart, std::max<std::int64_t>(lyricPartCount(*run) - 1, 0));
    const std::string& now = pages[static_cast<std::size_t>(run->slideIndex)];
    if ((!page || *page != now) && stack_.entry(run->id, LayerKind::slides)) {
        // If the image cannot be loaded, the entry keeps the picture it has.
        const auto swap = [now](LiveEngine& engine, const RunPtr& shown) {
            if (const std::optional<QImage> picture = engine.loadImage(now)) {
                engine.stack_.update(SceneContent::still(StillImage::make(UUID::random(), *picture)), LayerKind::slides,
                                     shown->id);
            }
        };
        // A picture that is ready is swapped in at once, further down; otherwise the callback does
        // it. By then the engine or the run may be gone, or another slide may be showing, so the
        // callback holds weak references and checks again that this page is still the current one.
        if (lookUpPicture(now, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), now, swap] {
                const RunPtr shown = weakRun.lock();
                const QRVNLiveModel::DeckInfo* info = self && shown ? self->deck(*shown) : nullptr;
                if (info && self->isRegistered(*shown) && shown->slideIndex >= 0 &&
                    shown->slideIndex < static_cast<std::int64_t>(info->pages.size()) &&
                    info->pages[static_cast<std::size_t>(shown->slideIndex)] == now &&
                    self->stack_.entry(shown->id, LayerKind::slides)) {
                    swap(*self, shown);
                }
            }).image) {
            swap(*this, run);
        }
    }
}

} // namespace QRVNLiveEngine
