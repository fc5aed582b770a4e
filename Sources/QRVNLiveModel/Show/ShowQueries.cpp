// The questions the engine, the views and the agent ask of a show.
#include "QRVNLiveModel/Show/Show.hpp"

#include <cmath>

namespace QRVNLiveModel {

// Sections come in order and the cues of each in theirs. The pointers lead into the shared lists,
// so nothing is copied.
std::vector<const Cue*> Show::allCues() const {
    std::vector<const Cue*> result;
    for (const Section& section : sections)
        for (const Cue& cue : section.cues)
            result.push_back(&cue);
    return result;
}

// Sections and cues are both counted from 0, and the first cue with the id wins.
std::optional<CueLocation> Show::location(const QRVNSupport::UUID& cueID) const {
    std::size_t sectionIndex = 0;
    for (const Section& section : sections) {
        std::size_t index = 0;
        for (const Cue& cue : section.cues) {
            if (cue.id == cueID)
                return CueLocation{sectionIndex, index};
            ++index;
        }
        // A section without cues still counts, so the result indexes sections directly: with 2, 0
        // and 3 cues, the first cue of the last section is {2, 0}.
        ++sectionIndex;
    }
    return std::nullopt;
}

const Cue* Show::cue(const QRVNSupport::UUID& cueID) const {
    for (const Section& section : sections)
        for (const Cue& cue : section.cues)
            if (cue.id == cueID)
                return &cue;
    return nullptr;
}

const MediaItem* Show::media(const QRVNSupport::UUID& mediaID) const {
    for (const MediaItem& item : library)
        if (item.id == mediaID)
            return &item;
    return nullptr;
}

// The count runs on across sections: after a section of 2 cues, the second cue of the next one is
// number 4.
std::optional<std::int64_t> Show::number(const QRVNSupport::UUID& cueID) const {
    std::int64_t number = 0;
    for (const Section& section : sections)
        for (const Cue& cue : section.cues) {
            ++number;
            if (cue.id == cueID)
                return number;
        }
    return std::nullopt;
}

double Show::effectiveSlideDissolve() const {
    const double value = slideDissolve.value_or(defaultSlideDissolveSeconds);
    // NaN needs its own test, because it fails both comparisons and would otherwise be returned. A
    // stored -1 gives 0 and 12 gives 10.
    if (std::isnan(value) || value < 0)
        return 0;
    return value > 10 ? 10 : value;
}

Follow Show::effectiveFollow(const Cue& cue) const {
    if (cue.follow == Follow::manual)
        return Follow::manual;
    // The search ends at the first enabled cue, which alone decides. The match is by id, so a copy
    // of the cue works too.
    for (const Section& section : sections)
        for (const Cue& candidate : section.cues)
            if (candidate.isEnabled)
                return candidate.id == cue.id ? Follow::manual : cue.follow;
    // Reached only when no cue of the show is enabled.
    return cue.follow;
}

std::optional<SoundRole> Show::soundRole(const Cue& cue) const {
    switch (cue.kind.kind()) {
    case CueKind::Case::playlist:
    case CueKind::Case::spotifyTrack:
    case CueKind::Case::spotifyPlaylist:
    case CueKind::Case::musicTrack:
        return SoundRole::music;
    case CueKind::Case::audio: {
        const AudioCue& audio = *cue.kind.get<CueKind::Case::audio>();
        if (audio.role)
            return *audio.role;
        // Without a role of its own, an audio cue is judged by its library item's duration, or
        // counts as music when the library lacks the item.
        const MediaItem* item = media(audio.mediaID);
        if (item == nullptr)
            return SoundRole::music;
        return SoundRoles::automatic(item->duration);
    }
    default:
        return std::nullopt;
    }
}

namespace {

enum class MusicApplication { none, spotify, music };

MusicApplication musicApplication(const Cue& cue) {
    switch (cue.kind.kind()) {
    case CueKind::Case::spotifyTrack:
    case CueKind::Case::spotifyPlaylist:
        return MusicApplication::spotify;
    case CueKind::Case::musicTrack:
        return MusicApplication::music;
    // Playlist cues land here, so they take no part in clashes although soundRole calls them
    // music.
    default:
        return MusicApplication::none;
    }
}

} // namespace

// Walks the show once, with moment holding the enabled cues since the last one that did not start
// with its predecessor.
std::vector<SongClash> Show::songClashes() const {
    std::vector<SongClash> clashes;
    std::vector<const Cue*> moment;
    for (const Cue* cue : allCues()) {
        // Skipped before its follow is looked at, so a disabled cue never ends the current moment.
        if (!cue->isEnabled)
            continue;
        if (cue->follow != Follow::withPrevious)
            moment.clear();
        const MusicApplication application = musicApplication(*cue);
        if (application != MusicApplication::none) {
            // Searching backwards finds the nearest earlier cue: three Spotify cues A, B, C in one
            // moment give the pairs B over A and C over B.
            for (auto it = moment.rbegin(); it != moment.rend(); ++it)
                if (musicApplication(**it) == application) {
                    clashes.push_back(SongClash{*cue, **it});
                    break;
                }
        }
        // Added after the search, so a cue cannot clash with itself.
        moment.push_back(cue);
    }
    return clashes;
}

} // namespace QRVNLiveModel
