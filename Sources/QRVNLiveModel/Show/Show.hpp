#pragma once

// The show document: sections of cues, the media library, output, sound and safe-slide setup,
// and the playback groups, coded as the top-level object of show.json.
//
// A Show is a value, and every edit makes a new one that the undo history keeps. The run of show
// and the library are held in copy-on-write lists, so a copy shares every section, cue and library
// item with its original until one of them is changed (`show.sections.edit(s).cues.edit(c)`
// copies one chunk of handles and that cue only).

#include "QRVNLiveModel/Outputs/AudioSetup.hpp"
#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Outputs/OutputSetup.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNSupport/Shared.hpp"
#include "QRVNSupport/SharedText.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QRVNLiveModel {

// One section of the run of show.
struct Section {
    QRVNSupport::UUID id;
    std::string title;
    std::optional<std::int64_t> plannedStart;   // minute of the day
    std::optional<std::int64_t> plannedMinutes; // planned length
    QRVNSupport::SharedList<Cue> cues;

    Section() = default;
    Section(QRVNSupport::UUID id, std::string title, std::optional<std::int64_t> plannedStart,
            std::optional<std::int64_t> plannedMinutes, std::vector<Cue> cues)
        : id(id), title(std::move(title)), plannedStart(plannedStart), plannedMinutes(plannedMinutes),
          cues(std::move(cues)) {}

    static Section readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const Section&, const Section&) = default;
};

// Consecutive cues of one section played step by step; validated by Show::validatedCueGroup.
struct CueGroup {
    QRVNSupport::UUID id;
    std::string name;
    std::vector<QRVNSupport::UUID> cueIDs;
    bool repeats = false;

    CueGroup() = default;
    CueGroup(QRVNSupport::UUID id, std::string name, std::vector<QRVNSupport::UUID> cueIDs, bool repeats)
        : id(id), name(std::move(name)), cueIDs(std::move(cueIDs)), repeats(repeats) {}

    static CueGroup readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const CueGroup&, const CueGroup&) = default;
};

// One playback step of a group: the enabled cues that start together, and the cue whose end
// (or group duration) ends the step.
struct CueGroupStep {
    std::vector<Cue> cues; // never empty
    Cue driver;

    const QRVNSupport::UUID& firstCueID() const { return cues.front().id; }
    friend bool operator==(const CueGroupStep&, const CueGroupStep&) = default;
};

// Where a cue stands: its section's index and its index in that section.
struct CueLocation {
    std::size_t section = 0;
    std::size_t index = 0;
    friend bool operator==(const CueLocation&, const CueLocation&) = default;
};

// The link marks the run of show draws between a cue and its neighbours.
struct CueLink {
    bool above = false; // this cue is linked to the cue above
    bool below = false; // the cue below is linked to this one

    CueLink() = default;
    CueLink(bool above, bool below) : above(above), below(below) {}
    // The marks of cues[index]; index must be a position of cues.
    template <class Cues> static CueLink of(const Cues& cues, std::size_t index) {
        CueLink link;
        link.above = cues[index].follow != Follow::manual;
        link.below = index + 1 < cues.size() && cues[index + 1].follow != Follow::manual;
        return link;
    }
    friend bool operator==(const CueLink&, const CueLink&) = default;
};

// A music-application cue that starts together with an earlier cue of the same application.
struct SongClash {
    Cue cue;
    Cue replaced;
    friend bool operator==(const SongClash&, const SongClash&) = default;
};

struct Show {
    // The format version this program writes; a file with a higher one is refused on opening.
    static constexpr std::int64_t currentFormatVersion = 1;
    static constexpr double defaultSlideDissolveSeconds = 0.15;

    std::int64_t formatVersion = currentFormatVersion; // written back as read
    QRVNSupport::UUID id;
    // Shared: a title may be megabytes, and every edit, undo step and engine holds a copy.
    QRVNSupport::SharedText title;
    std::string subtitle;
    QRVNSupport::SharedList<Section> sections;
    QRVNSupport::SharedList<MediaItem> library;
    OutputSetup outputs;
    AudioSetup audio;
    HoldingScreen holding;
    std::optional<double> slideDissolve;            // seconds; absent: 0.15
    std::optional<std::vector<CueGroup>> cueGroups; // absent: no groups

    // Sets formatVersion to the current version and leaves slideDissolve absent.
    Show(QRVNSupport::UUID id, std::string title, std::string subtitle, std::vector<Section> sections,
         std::vector<MediaItem> library, OutputSetup outputs, AudioSetup audio, HoldingScreen holding,
         std::optional<std::vector<CueGroup>> cueGroups);

    // Reading is all or nothing: a whole show or a ShowJSONError.
    static Show readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const Show&, const Show&) = default;

    // MARK: queries (ShowQueries.cpp). Pointers point into this show and stay valid until it changes.

    // Every cue in run-of-show order.
    std::vector<const Cue*> allCues() const;
    std::optional<CueLocation> location(const QRVNSupport::UUID& cueID) const;
    const Cue* cue(const QRVNSupport::UUID& cueID) const;
    const MediaItem* media(const QRVNSupport::UUID& mediaID) const;
    // The cue number shown to the operator: position in allCues from 1, disabled cues included.
    std::optional<std::int64_t> number(const QRVNSupport::UUID& cueID) const;
    // slideDissolve after its default and the 0...10 second limits.
    double effectiveSlideDissolve() const;
    // The show's first enabled cue always waits for GO.
    Follow effectiveFollow(const Cue& cue) const;
    // Music or effect; absent for kinds without a sound of their own.
    std::optional<SoundRole> soundRole(const Cue& cue) const;
    // Music-application cues that replace an earlier one of the same application in their moment.
    std::vector<SongClash> songClashes() const;

    // MARK: playback groups (CueGroups.cpp)

    const CueGroup* cueGroup(const QRVNSupport::UUID& containingCueID) const;
    // The group's cues in run-of-show order, each once.
    std::vector<Cue> cues(const CueGroup& group) const;
    // The group tidied for storing, or a ShowEditError with the first refusal.
    CueGroup validatedCueGroup(const CueGroup& group) const;
    std::vector<CueGroupStep> playbackSteps(const CueGroup& group) const;
    // Whether the cue can end a group step by itself.
    bool groupCueHasEnd(const Cue& cue) const;

    // MARK: operator choices (OperatorChoices.cpp)

    // The cues one GO starts together with this one (its group, or its chain of following cues).
    std::vector<Cue> moment(const QRVNSupport::UUID& containingCueID) const;
    // The cue after which a new cue goes; absent: the caller's own default place.
    std::optional<QRVNSupport::UUID> defaultInsertionAnchor(const Cue& newCue,
                                                            std::optional<QRVNSupport::UUID> after) const;
    // A slides cue's dissolve: its own, the show's, or 0.15, limited to 0...10 seconds.
    double slideDissolveSeconds(const SlidesCue& slides) const;
    // The logical screens a cue plays to; absent means every visual output.
    std::optional<std::set<std::string>> visualOutputs(const Cue& cue) const;
    // Gives machine-named library items a readable name; true when any name changed.
    bool nameMachineNamedMedia();

private:
    Show() = default;
};

} // namespace QRVNLiveModel
