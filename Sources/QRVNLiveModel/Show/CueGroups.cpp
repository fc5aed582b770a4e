// Playback groups: which group holds a cue, the check every proposed group passes before it is
// stored, and the split of a group into the steps the engine plays.
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Editing/ShowEditError.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace QRVNLiveModel {

// The pointer leads into cueGroups and holds only until that list changes. The first match is
// enough, because validatedCueGroup refuses a cue that another group already has.
const CueGroup* Show::cueGroup(const QRVNSupport::UUID& containingCueID) const {
    if (!cueGroups)
        return nullptr;
    for (const CueGroup& group : *cueGroups)
        if (std::find(group.cueIDs.begin(), group.cueIDs.end(), containingCueID) != group.cueIDs.end())
            return &group;
    return nullptr;
}

// Walks the sections, not the group's list, so the copies come out in show order whatever the
// order of cueIDs. Identifiers that match no cue are dropped silently; validatedCueGroup relies on
// both effects.
std::vector<Cue> Show::cues(const CueGroup& group) const {
    const std::set<QRVNSupport::UUID> members(group.cueIDs.begin(), group.cueIDs.end());
    std::vector<Cue> result;
    for (const Section& section : sections)
        for (const Cue& cue : section.cues)
            if (members.count(cue.id) != 0)
                result.push_back(cue);
    return result;
}

// Returns a corrected copy and stores nothing; the first rule that fails throws. The order
// matters: the later checks need at least two distinct cues that all exist.
CueGroup Show::validatedCueGroup(const CueGroup& group) const {
    CueGroup result = group;
    result.name = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(group.name);
    if (result.name.empty())
        throw ShowEditError::emptyName();

    // A set smaller than the list reveals a repeated identifier: A, B, A gives 2 members against 3
    // entries.
    const std::set<QRVNSupport::UUID> members(group.cueIDs.begin(), group.cueIDs.end());
    if (members.size() < 2 || members.size() < group.cueIDs.size())
        throw ShowEditError::invalidCueGroup("Select at least two different cues to make a group.");

    const std::vector<Cue> found = cues(group);
    if (found.size() != members.size())
        throw ShowEditError::cueNotFound();

    // The found cues are in show order, so front and back are the outermost ones, and a run
    // without gaps spans exactly as many places as it has members. Three members from index 2 to
    // index 5 span 4 places, so one cue between them is left out.
    const CueLocation first = *location(found.front().id);
    const CueLocation last = *location(found.back().id);
    if (first.section != last.section || last.index - first.index + 1 != members.size())
        throw ShowEditError::invalidCueGroup("Choose consecutive cues in one section.");

    // The link check uses positions in the whole show, so a withPrevious link to a cue in a
    // neighbouring section counts as well.
    const std::vector<const Cue*> all = allCues();
    std::size_t firstPosition = 0;
    std::size_t lastPosition = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i]->id == found.front().id)
            firstPosition = i;
        if (all[i]->id == found.back().id)
            lastPosition = i;
    }
    // A withPrevious cue at the very start of the show has nothing before it, so no link is cut
    // there.
    const bool cutAtStart = firstPosition > 0 && all[firstPosition]->follow == Follow::withPrevious;
    const bool cutAtEnd = lastPosition + 1 < all.size() && all[lastPosition + 1]->follow == Follow::withPrevious;
    if (cutAtStart || cutAtEnd)
        throw ShowEditError::invalidCueGroup("Include every cue linked to start With Previous.");

    if (cueGroups)
        for (const CueGroup& other : *cueGroups) {
            // An edited group keeps its identifier; without this skip it would clash with its own
            // stored members.
            if (other.id == group.id)
                continue;
            for (const QRVNSupport::UUID& cueID : other.cueIDs)
                if (members.count(cueID) != 0)
                    throw ShowEditError::invalidCueGroup("A cue can belong to only one playback group.");
        }

    // The identifiers are stored in show order, not in the order they were selected.
    result.cueIDs.clear();
    for (const Cue& cue : found)
        result.cueIDs.push_back(cue.id);
    return result;
}

// A step is a cue with the withPrevious cues that follow it, reduced to the enabled ones. A group
// whose members are all disabled gives no steps.
std::vector<CueGroupStep> Show::playbackSteps(const CueGroup& group) const {
    const std::vector<Cue> members = cues(group);
    std::vector<std::vector<Cue>> openSteps;
    for (const Cue& cue : members) {
        if (cue.follow == Follow::withPrevious && !openSteps.empty()) {
            if (cue.isEnabled)
                openSteps.back().push_back(cue);
            continue;
        }
        // A disabled cue still opens a step, so cues linked to it do not slip into the step
        // before. With A, a disabled B and C linked to B, the steps are A and then C.
        openSteps.emplace_back();
        if (cue.isEnabled)
            openSteps.back().push_back(cue);
    }
    // Empty steps must go before the next loop, which calls front() and back() on the steps.
    openSteps.erase(std::remove_if(openSteps.begin(), openSteps.end(),
                                   [](const std::vector<Cue>& step) { return step.empty(); }),
                    openSteps.end());

    std::vector<CueGroupStep> steps;
    for (std::size_t i = 0; i < openSteps.size(); ++i) {
        const bool nextStartsAfterThis =
            i + 1 < openSteps.size() && openSteps[i + 1].front().follow == Follow::afterPrevious;
        // When the next step starts with an afterPrevious cue, the last cue of this step is the
        // driver, otherwise the first. For a step of A and B, an afterPrevious C makes it B and a
        // manual C makes it A. The driver is copied before the step is moved away.
        const Cue driver = nextStartsAfterThis ? openSteps[i].back() : openSteps[i].front();
        steps.push_back(CueGroupStep{std::move(openSteps[i]), driver});
    }
    return steps;
}

namespace {

bool positiveFinite(std::optional<double> seconds) {
    return seconds && std::isfinite(*seconds) && *seconds > 0;
}

} // namespace

bool Show::groupCueHasEnd(const Cue& cue) const {
    // A groupDuration decides alone when present: a looping video with 10 seconds has an end, and
    // a plain video with 0 has none.
    if (cue.groupDuration)
        return positiveFinite(cue.groupDuration);
    switch (cue.kind.kind()) {
    case CueKind::Case::video: {
        const VideoCue& video = *cue.kind.get<CueKind::Case::video>();
        if (video.loops)
            return false;
        // A video whose media item cannot be found counts as having an end; an item with an
        // ndiSource does not.
        const MediaItem* item = media(video.mediaID);
        return item == nullptr || !item->ndiSource;
    }
    case CueKind::Case::audio:
        return !cue.kind.get<CueKind::Case::audio>()->loops;
    case CueKind::Case::playlist: {
        const PlaylistCue& playlist = *cue.kind.get<CueKind::Case::playlist>();
        // An empty playlist counts as having no end, even when it does not repeat.
        return !playlist.repeats && !playlist.mediaIDs.empty();
    }
    case CueKind::Case::spotifyTrack:
    case CueKind::Case::musicTrack:
        return positiveFinite(cue.kind.streamTrack()->playFor);
    case CueKind::Case::timer: {
        const TimerMode& mode = cue.kind.get<CueKind::Case::timer>()->mode;
        // A countdown of 0 seconds has no end here; of the other modes only countTo has one.
        if (const auto* countdown = mode.asCountdown())
            return countdown->seconds > 0;
        return mode.kind() == TimerMode::Case::countTo;
    }
    case CueKind::Case::graphic:
        return positiveFinite(cue.kind.get<CueKind::Case::graphic>()->duration);
    // Slides, images, Spotify playlists, messages and clear cues have an end only through
    // groupDuration.
    default:
        return false;
    }
}

} // namespace QRVNLiveModel
