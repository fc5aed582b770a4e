/*
 * Plays a playlist cue as one run that holds one current song at a time. beginPlaylist fixes the
 * order and opens the first song; tickPlaylist watches the position and calls advancePlaylist near
 * or at the end, which turns the old song into a fading tail and opens the next. Every opening
 * goes through startPlaylistSong and tryPlaylistSong, which look up and open files asynchronously
 * and pass over songs that can't play. run->songOpening numbers the openings, so an answer that
 * belongs to an earlier one is dropped. run->playlistIndex moves only when a song has really
 * opened, or when an edit reorders the list.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Engine/EngineFades.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::HistoryEntry;

namespace {
// In seconds. A crossfade this short or shorter counts as none: the song plays to its end and the
// next one starts without a fade.
constexpr double shortestCrossfade = 0.05;
// A song this close to its out point counts as over, so a position that stops just short of the
// full duration still moves the list on.
constexpr double endTolerance = 0.02;
constexpr double tailMargin = 0.1;
// Bounds for the fade of a manual skip, in seconds: a crossfade of 0 skips with 0.5, one of 8
// skips with 3, and one of 2 is used as it is.
constexpr double shortestSkipFade = 0.5;
constexpr double longestSkipFade = 3.0;

// A repeating list has a next song even with a single entry, since it starts over. Otherwise the
// index must have a successor: with four songs, index 3 gives 4 < 4, so none. An index of -1, left
// by reorderPlaylist when the current song was removed, makes the first song the next.
bool hasNextSong(const Run& run, const QRVNLiveModel::PlaylistCue& playlist) {
    const auto count = static_cast<std::int64_t>(run.playlistOrder.size());
    return playlist.repeats ? count > 0 : run.playlistIndex + 1 < count;
}

} // namespace

// Returns the songs in list order, or a fresh shuffle. avoidingFirst matters for a shuffle only; a
// list in fixed order may open with the song that just ended.
std::vector<QRVNSupport::UUID> LiveEngine::playingOrder(const QRVNLiveModel::PlaylistCue& playlist,
                                                       std::optional<UUID> avoidingFirst) {
    std::vector<UUID> order = playlist.mediaIDs;
    if (!playlist.shuffle) {
        return order;
    }
    // Shuffles from the back: each place takes a random pick from itself and the places before it,
    // so every order is equally likely. With three songs the picks are from 0–2, then 0–1. An
    // empty or one-song list skips the loop.
    for (std::size_t index = order.size(); index > 1; --index) {
        std::uniform_int_distribution<std::size_t> pick(0, index - 1);
        std::swap(order[index - 1], order[pick(playlistRandom_)]);
    }
    // A new pass never opens with the song that just ended.
    if (order.size() >= 2 && avoidingFirst && order.front() == *avoidingFirst) {
        std::swap(order.front(), order.back());
    }
    return order;
}

// The callback can run before this returns, for instance when the list is empty, or in a later
// turn once a file has opened. The order has to be set first, because startPlaylistSong reads it
// from the run.
void LiveEngine::beginPlaylist(const RunPtr& run, const QRVNLiveModel::PlaylistCue& playlist) {
    run->playlistOrder = playingOrder(playlist, std::nullopt);
    // The first song must open before older music is handed off, so a playlist that cannot
    // play leaves the music that plays alone.
    startPlaylistSong(run, 0, playlist.fadeIn, [this, playlist](const RunPtr& started, bool playing) {
        if (!playing) {
            fail(started, playlist.mediaIDs.empty() ? "it has no songs" : "none of its songs can play");
            return;
        }
        handOffMusic(started, playlist.fadeIn);
        handOffVideoSound(started, playlist.fadeIn);
    });
}

// Opens the first playable song at or after the given place and reports through started, with
// false when none could be opened. A newer opening replaces this one, and then started isn't
// called from here.
void LiveEngine::startPlaylistSong(const RunPtr& run, std::int64_t from, double fadeIn, SongStarted started) {
    const auto* playlist = run->cue.kind.get<CueKind::Case::playlist>();
    // Counted up before the checks below, so answers still on their way for an earlier song go
    // stale even when this call gives up at once.
    const std::uint64_t opening = ++run->songOpening;
    if (!playlist || run->playlistOrder.empty() || !media_) {
        started(run, false);
        return;
    }
    const auto count = static_cast<std::int64_t>(run->playlistOrder.size());
    from = std::max<std::int64_t>(from, 0);
    // A repeating list tries each place once, wrapping round; otherwise just the places up to the
    // end. With five songs from place 3, repeating tries 3, 4, 0, 1, 2, and not repeating tries 3
    // and 4.
    const std::int64_t tries = playlist->repeats ? count : std::max<std::int64_t>(count - from, 0);
    tryPlaylistSong(run, from, 0, tries, finiteFade(fadeIn), opening, std::move(started));
}

// Passes over songs that can be ruled out at once, then starts the lookup of the first candidate
// and returns. If that one fails later, the function is called again with step + 1, so the tries
// are counted across the asynchronous gaps and the search ends.
void LiveEngine::tryPlaylistSong(const RunPtr& run, std::int64_t from, std::int64_t step, std::int64_t tries,
                                 double fadeIn, std::uint64_t opening, SongStarted started) {
    const auto count = static_cast<std::int64_t>(run->playlistOrder.size());
    for (; step < tries && count > 0; ++step) {
        const std::int64_t position = (from + step) % count;
        const QRVNLiveModel::MediaItem* item = show_.media(run->playlistOrder[static_cast<std::size_t>(position)]);
        if (!item) {
            log(HistoryEntry::Kind::warning, run->cue.name + ": a song was removed from the library — skipped");
            continue;
        }
        const std::string skipped = run->cue.name + ": " + item->name + " can't play — skipped";
        if (!package_.namedMediaPath(item->fileName) || !media_) {
            log(HistoryEntry::Kind::warning, skipped);
            continue;
        }
        // Looked up and opened on the song file's own thread; until then the run is opening. A
        // song whose file doesn't answer within the limit is skipped as one that can't play.
        startOpening(run, package_.namedMediaPath(item->fileName),
                     [from, step, tries, fadeIn, started, skipped](LiveEngine& engine, const RunPtr& late) {
            engine.log(HistoryEntry::Kind::warning, skipped);
            // A new number is taken here, so if the slow file answers after all, it no longer
            // matches and can't start playing over the song tried next.
            engine.tryPlaylistSong(late, from, step + 1, tries, fadeIn, ++late->songOpening, started);
        });
        // Gives the run back if this opening still counts: the engine lives and isn't shut down,
        // the run is still registered, and no newer opening has begun. Each asynchronous step has
        // to ask again, as any of this can change while a file is being read.
        const auto current = [self = QPointer<LiveEngine>(this), opening](const std::weak_ptr<Run>& weakRun) -> RunPtr {
            RunPtr ready = weakRun.lock();
            if (!self || !ready || !self->isRegistered(*ready) || self->shutDown_ || ready->songOpening != opening) {
                return nullptr;
            }
            return ready;
        };
        // A song whose file was never looked at (no file thread to be had) isn't said to be unplayable.
        const std::string song = run->cue.name + ": " + item->name;
        // Carries on with the same opening number, since this is still the same search and not a
        // new one.
        const auto next = [=, this](const RunPtr& ready, const std::optional<QRVNSupport::FileRefusal>& notLookedAt) {
            log(HistoryEntry::Kind::warning, notLookedAt ? song + " — " + notLookedAt->reason() + " — skipped" : skipped);
            tryPlaylistSong(ready, from, step + 1, tries, fadeIn, opening, started);
        };
        lookUpMedia(item->fileName, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), current, next,
                                     position, fadeIn, started](const FoundMedia& found) {
            const RunPtr looked = current(weakRun);
            if (!looked) {
                return;
            }
            if (!found.path || !self->media_) {
                next(looked, found.notLookedAt);
                return;
            }
            self->media_->openSoundLater(*found.path, [self, weakRun, current, next, position, fadeIn,
                                                       started](MediaFactory::SoundOpening opened) {
                const RunPtr ready = current(weakRun);
                if (!ready) {
                    return;
                }
                const auto* player = std::get_if<std::shared_ptr<SoundPlayer>>(&opened);
                if (!player) {
                    next(ready, std::get<SoundOpenFailure>(opened).notLookedAt);
                    return;
                }
                // The song is installed before started is called, so the caller finds run->audio
                // filled when it hands off older music. publish comes last and shows the result of
                // both.
                ready->opening = false;
                self->playPlaylistSong(ready, position, *player, fadeIn);
                started(ready, true);
                self->publish();
            });
        });
        return;
    }
    // No place is left to try. An earlier candidate may have put the run into opening, so that is
    // cleared before the failure is reported.
    run->opening = false;
    started(run, false);
}

// Makes an opened player the run's current song and starts it. Device, loops, position and volume
// are set before play, so nothing sounds on the wrong output or at the wrong level.
void LiveEngine::playPlaylistSong(const RunPtr& run, std::int64_t position, const std::shared_ptr<SoundPlayer>& player,
                                  double fadeIn) {
    const auto* playlist = run->cue.kind.get<CueKind::Case::playlist>();
    if (!playlist) {
        return;
    }
    if (const auto device = deviceUID(playlist->bus, &run->cue)) {
        player->setDevice(device);
    }
    player->setMeteringEnabled(true);
    // Each song plays once: tickPlaylist has to see it end, and it leaves a player with a negative
    // loop count alone.
    player->setNumberOfLoops(0);
    AudioPlayback playback;
    playback.player = player;
    playback.inPoint = 0;
    playback.outPoint = player->duration();
    playback.cueLevel = playlist->level;
    player->setCurrentTime(0);
    player->prepare();
    run->audio = playback;
    run->playlistIndex = position;
    run->duration = std::max(playback.outPoint - playback.inPoint, 0.0);
    // The audible level is the cue's level times the house and dip factors, so 0.8 with a house
    // factor of 0.5 and no dip (1) plays at 0.4. playback.cueLevel keeps the plain 0.8.
    const double level = playlist->level * houseFactor() * dipFactor(*run);
    if (run->isPaused()) {
        // A song that starts while its run is paused waits for the resume at its level.
        run->audio->isPaused = true;
        player->setVolume(level);
    } else if (fadeIn > 0) {
        player->setVolume(0);
        player->play();
        player->fadeVolume(level, fadeIn);
    } else {
        player->setVolume(level);
        player->play();
    }
}

// Decides on each tick whether the current song goes on, crossfades or is over. While the next
// song is still opening run->audio is empty, and the early return keeps the list from advancing
// twice.
void LiveEngine::tickPlaylist(const RunPtr& run, const QRVNLiveModel::PlaylistCue& playlist) {
    if (!run->audio) {
        return;
    }
    const AudioPlayback& playback = *run->audio;
    const SoundPlayer& player = *playback.player;
    const double length = std::max(playback.outPoint - playback.inPoint, 0.0);
    // Held to a third of the song, so a short one isn't all fade: a 12 second song with a 6 second
    // crossfade uses 4.
    const double crossfade = std::min(finiteFade(playlist.crossfade), length / 3);
    const double played = player.currentTime() - playback.inPoint;
    const double left = played < 0 ? length : length - played;
    const bool hasNext = hasNextSong(*run, playlist);
    if (hasNext && crossfade > shortestCrossfade && left <= crossfade && player.isPlaying()) {
        // Fades over what is really left, not the full crossfade, because a tick can come late.
        // With 3.9 seconds left of a 4 second crossfade, the fade takes 3.9.
        advancePlaylist(run, std::max(left, shortestCrossfade));
        return;
    }
    // A paused player isn't playing either, and without this check it would be taken for one that
    // has ended.
    if (playback.isPaused || player.numberOfLoops() < 0) {
        return;
    }
    if (player.isPlaying() && player.currentTime() < playback.outPoint - endTolerance) {
        return;
    }
    if (hasNext) {
        advancePlaylist(run, 0);
    } else {
        finish(run, false, endFade, true);
    }
}

// Moves to the next place, with the same fade for the song going out and the one coming in. Past
// the end, a repeating list gets a new order and starts at 0, while any other list finishes its
// run.
void LiveEngine::advancePlaylist(const RunPtr& run, double fade) {
    const auto* playlist = run->cue.kind.get<CueKind::Case::playlist>();
    if (!playlist) {
        return;
    }
    fade = finiteFade(fade);
    std::int64_t next = run->playlistIndex + 1;
    if (next < 0 || next >= static_cast<std::int64_t>(run->playlistOrder.size())) {
        if (!playlist->repeats) {
            finish(run, false, endFade, true);
            return;
        }
        const auto count = static_cast<std::int64_t>(run->playlistOrder.size());
        const std::optional<UUID> justPlayed =
            run->playlistIndex >= 0 && run->playlistIndex < count
                ? std::optional<UUID>(run->playlistOrder[static_cast<std::size_t>(run->playlistIndex)])
                : std::nullopt;
        run->playlistOrder = playingOrder(*playlist, justPlayed);
        next = 0;
    }
    if (run->audio) {
        // Copied to the tails before the next song opens, so the old one keeps sounding through
        // its fade while run->audio stands empty for the new one.
        AudioPlayback outgoing = *run->audio;
        run->audio.reset();
        outgoing.isFadingOut = true;
        outgoing.player->fadeVolume(0, std::max(fade, shortestFade));
        run->audioTails.push_back(outgoing);
        // The outgoing song is stopped when its fade is over. The wait ends with its run: a run
        // that ends takes its outgoing songs with it, with a fade of its own.
        run->tasks.push_back(runTask(run, fade + tailMargin, [player = outgoing.player](LiveEngine&, const RunPtr& owner) {
            player->stop();
            // Matched by player and not by place, since quick skips can leave several tails fading
            // at once and their places shift as others go.
            std::erase_if(owner->audioTails, [&](const AudioPlayback& tail) { return tail.player == player; });
        }));
    }
    startPlaylistSong(run, next, fade, [this](const RunPtr& started, bool playing) {
        if (!playing) {
            log(HistoryEntry::Kind::warning, started->cue.name + " didn't play — none of its songs can play");
            finish(started, true, endFade, false);
            publish();
        }
    });
}

// Takes an edited song list into a running playlist without touching the player, so the current
// song plays on. Shuffled example: with the pass at A, B, C, B playing, and the list edited to B,
// C, D, E, the order becomes B, C and then D and E in random order, with the index at 0.
void LiveEngine::reorderPlaylist(const RunPtr& run, const QRVNLiveModel::PlaylistCue& playlist) {
    const std::vector<UUID>& old = run->playlistOrder;
    const auto count = static_cast<std::int64_t>(old.size());
    // Kept by ID, because the index means nothing in the new order. It is a copy, as old refers to
    // the very list that is replaced below.
    const std::optional<UUID> current =
        run->playlistIndex >= 0 && run->playlistIndex < count
            ? std::optional<UUID>(old[static_cast<std::size_t>(run->playlistIndex)])
            : std::nullopt;
    std::vector<UUID> order;
    if (!playlist.shuffle) {
        order = playlist.mediaIDs;
    } else {
        // Songs already in the pass keep their places; new ones come after them, shuffled, so a
        // song played this pass does not come round again before them.
        for (const UUID& id : old) {
            if (std::ranges::find(playlist.mediaIDs, id) != playlist.mediaIDs.end()) {
                order.push_back(id);
            }
        }
        QRVNLiveModel::PlaylistCue added = playlist;
        added.mediaIDs.clear();
        for (const UUID& id : playlist.mediaIDs) {
            if (std::ranges::find(order, id) == order.end()) {
                added.mediaIDs.push_back(id);
            }
        }
        const std::vector<UUID> shuffled = playingOrder(added, std::nullopt);
        order.insert(order.end(), shuffled.begin(), shuffled.end());
    }
    run->playlistOrder = std::move(order);
    // Stays at -1 when the current song was taken out of the list; it still plays to its end, and
    // the next advance starts at place 0.
    run->playlistIndex = -1;
    if (current) {
        if (const auto found = std::ranges::find(run->playlistOrder, *current); found != run->playlistOrder.end()) {
            run->playlistIndex = found - run->playlistOrder.begin();
        }
    }
}

// Looks from the back of the active runs for music and skips there if that run is a playlist. If
// it is other music, or there is none, the search goes on for a run that plays through Spotify.
void LiveEngine::skipTrack() {
    const std::vector<RunPtr> active = activeRuns();
    RunPtr sound;
    for (auto it = active.rbegin(); it != active.rend(); ++it) {
        if ((*it)->cue.kind.isMusic()) {
            sound = *it;
            break;
        }
    }
    if (sound) {
        if (const auto* playlist = sound->cue.kind.get<CueKind::Case::playlist>()) {
            const double fade = std::clamp(finiteFade(playlist->crossfade), shortestSkipFade, longestSkipFade);
            // On the last song of a list that doesn't repeat, a skip fades the whole run out.
            if (!hasNextSong(*sound, *playlist)) {
                stop(sound, fade);
                return;
            }
            advancePlaylist(sound, fade);
            log(HistoryEntry::Kind::fired, "Skipped to the next song");
            return;
        }
    }
    // A song in the Music application is never skipped.
    for (auto it = active.rbegin(); it != active.rend(); ++it) {
        const RunPtr& run = *it;
        if (run->stream != StreamApp::spotify) {
            continue;
        }
        if (run->simulated || !streamRemote_) {
            return;
        }
        streamRemote_->nextTrack(StreamApp::spotify, [](std::optional<StreamError>) {});
        log(HistoryEntry::Kind::fired, "Skipped to the next song");
        return;
    }
}

} // namespace QRVNLiveEngine
