// What an agent reads: the show, its pieces, the engine's state and the screens, built afresh
// from the host on every call.

#include "QRVNLiveAgent/AgentService.hpp"

#include "QRVNLiveModel/Control/OperatorChoices.hpp"
#include "QRVNLiveModel/Live/TimeText.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;
using Object = JSONValue::Object;
using Array = JSONValue::Array;

namespace {

JSONValue idText(const QRVNSupport::UUID& id)
{
    return id.string();
}

// An absent value becomes an explicit null, so the key stays in the answer and the agent can tell
// "not set" from "not reported". `make` is called only when there is a value.
template <class T, class F> JSONValue optionalValue(const std::optional<T>& value, F&& make)
{
    return value ? JSONValue(make(*value)) : JSONValue(nullptr);
}

JSONValue optionalNumber(const std::optional<double>& value)
{
    return value ? JSONValue(*value) : JSONValue(nullptr);
}

JSONValue optionalText(const std::optional<std::string>& value)
{
    return value ? JSONValue(*value) : JSONValue(nullptr);
}

// "%02d:%02d" of a minute of the day, truncating division.
std::string hoursAndMinutes(std::int64_t minute)
{
    // Two 64-bit numbers of up to 20 characters, the colon and the terminator need 42 bytes, so no
    // stored minute is cut short.
    char text[48];
    // Minute 570 gives 570 / 60 = 9 and 570 % 60 = 30, so "09:30". Nothing wraps at midnight: 1440
    // gives "24:00".
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(minute / 60),
                  static_cast<long long>(minute % 60));
    return text;
}

// 0...10 seconds; NaN and negatives give 0.
double limitedDissolve(double seconds)
{
    // Written as a negated >= because a comparison with NaN is false; `seconds < 0` would let NaN
    // through to std::min.
    if (!(seconds >= 0)) {
        return 0;
    }
    // A stored 12.5 is reported as 10, and 0.4 stays as it is.
    return std::min(seconds, 10.0);
}

// Keeps the stored order and any repeats, so the agent reads the list just as the show holds it.
JSONValue layerNames(const std::vector<LayerKind>& layers)
{
    Array names;
    for (LayerKind layer : layers) {
        names.emplace_back(rawValue(layer));
    }
    return names;
}

JSONValue texts(const std::vector<std::string>& values)
{
    return Array(values.begin(), values.end());
}

// The open show, read in place for one answer, with what the summaries look up by id. Each table
// is made with one pass on first use, so a summary of n cues costs n lookups, not n passes over
// the show. The first of equal ids wins, as the show's own queries answer.
class SummaryLookup {
public:
    // A null show is allowed: the lookups then find nothing. Otherwise the tables point into the
    // show itself, so a lookup must not be kept past an edit or past the show's life.
    explicit SummaryLookup(const Show* show) : show_(show) {}
    // For an answer that names only these cues: the cue table holds them alone, so a few
    // references into a show of 50,000 cues cost one pass over it and no table of them all.
    SummaryLookup(const Show* show, std::unordered_set<QRVNSupport::UUID> only) : show_(show), only_(std::move(only)) {}
    // The summary helpers share one lookup by reference, so a table built for one cue serves the
    // next. A copy would duplicate tables that can be as large as the show.
    SummaryLookup(const SummaryLookup&) = delete;
    SummaryLookup& operator=(const SummaryLookup&) = delete;

    const Show* show() const { return show_; }

    // The 1-based position of a cue in the run of show, if it is there.
    std::optional<std::int64_t> number(const QRVNSupport::UUID& id) const
    {
        const auto* entry = cueEntry(id);
        return entry ? std::optional(entry->first) : std::nullopt;
    }

    const Cue* cue(const QRVNSupport::UUID& id) const
    {
        const auto* entry = cueEntry(id);
        return entry ? entry->second : nullptr;
    }

    const MediaItem* media(const QRVNSupport::UUID& id) const
    {
        if (!show_) {
            return nullptr;
        }
        if (!media_) {
            media_.emplace();
            for (const MediaItem& item : show_->library) {
                // try_emplace leaves an existing entry alone, which is how the first of equal ids
                // wins; assigning through operator[] would let the last one win.
                media_->try_emplace(item.id, &item);
            }
        }
        const auto found = media_->find(id);
        return found == media_->end() ? nullptr : found->second;
    }

    // The group that holds the cue.
    const CueGroup* group(const QRVNSupport::UUID& cueID) const
    {
        // A show may have no group list at all, which is different from an empty one, so the
        // optional is checked before it is read.
        if (!show_ || !show_->cueGroups) {
            return nullptr;
        }
        if (!groups_) {
            groups_.emplace();
            for (const CueGroup& group : *show_->cueGroups) {
                for (const auto& member : group.cueIDs) {
                    // Keyed by member cue, not by group. A cue listed in two groups is reported in
                    // the first of them.
                    groups_->try_emplace(member, &group);
                }
            }
        }
        const auto found = groups_->find(cueID);
        return found == groups_->end() ? nullptr : found->second;
    }

    std::string mediaName(const QRVNSupport::UUID& id) const
    {
        const MediaItem* item = media(id);
        // An id that is no longer in the library gives a word instead of a failure, so one
        // dangling reference doesn't cost the agent the whole summary.
        return item ? item->name : std::string("missing");
    }

private:
    const std::pair<std::int64_t, const Cue*>* cueEntry(const QRVNSupport::UUID& id) const
    {
        if (!show_) {
            return nullptr;
        }
        if (!cues_) {
            cues_.emplace();
            // The count runs on across sections: with three cues in the first section, the first
            // cue of the second is number 4.
            std::int64_t number = 0;
            for (const Section& section : show_->sections) {
                for (const Cue& cue : section.cues) {
                    ++number;
                    // The filter comes after the count, so cues left out of the table still take
                    // up their numbers. If only the fourth cue is wanted, the table has one entry
                    // and it says 4.
                    if (!only_ || only_->contains(cue.id)) {
                        cues_->try_emplace(cue.id, number, &cue);
                    }
                }
            }
        }
        const auto found = cues_->find(id);
        // The pointer stays good for the lookup's life, since the table isn't changed once it has
        // been built.
        return found == cues_->end() ? nullptr : &found->second;
    }

    const Show* show_;
    // No set means that the table holds every cue. A set that is there but empty is different: the
    // table then holds none.
    std::optional<std::unordered_set<QRVNSupport::UUID>> only_;
    // The tables are mutable so that const lookups can fill them on first use. Nothing locks them,
    // so a lookup belongs to one thread at a time.
    mutable std::optional<std::unordered_map<QRVNSupport::UUID, std::pair<std::int64_t, const Cue*>>> cues_;
    mutable std::optional<std::unordered_map<QRVNSupport::UUID, const MediaItem*>> media_;
    mutable std::optional<std::unordered_map<QRVNSupport::UUID, const CueGroup*>> groups_;
};

std::string busWord(AudioBus bus)
{
    return bus == AudioBus::headphones ? "headphones" : "house";
}

// The house level that plays: the engine's (the operator's fader), else the stored one held to
// 0…1 as the engine holds it when it starts.
double playingHouseLevel(const Show& show, const AgentHost& host)
{
    if (const auto state = host.engineState()) {
        return state->masterLevel;
    }
    const double stored = show.audio.houseLevel;
    // NaN is tested first because std::clamp only compares, and NaN would pass through it
    // unchanged. A stored 1.4 gives 1, and -0.2 gives 0.
    return std::isnan(stored) ? 0 : std::clamp(stored, 0.0, 1.0);
}

// Declared ahead because showContents and the public summaries call these before their
// definitions, which need the class's own helpers in turn.
JSONValue sectionSummaryIn(const Section& section, const SummaryLookup& lookup);
JSONValue cueGroupSummaryIn(const CueGroup& group, const SummaryLookup& lookup);
JSONValue cueSummaryIn(const Cue& cue, const SummaryLookup& lookup);

} // namespace

JSONValue AgentService::showSummary(AgentHost& host) const
{
    const Show* show = host.show();
    if (!show) {
        // This is the only answer that carries "open"; the summary of an open show has its other
        // keys and no such flag.
        return JSONValue::object({{"open", false}});
    }
    // The heading and the contents are the same two halves that showSummaryAside joins, so both
    // ways give the agent the same keys.
    JSONValue summary = showHeading(host, *show);
    mergeInto(summary, showContents(*show, host.agentDisplays()));
    return summary;
}

void AgentService::showSummaryAside(AgentHost& host, std::function<void(JSONValue)> done) const
{
    const Show* show = host.show();
    // Without a show there is nothing worth handing over, and without a platform there is no
    // worker. Either way the answer is made here and `done` runs before this returns.
    if (!show || !platform_) {
        done(showSummary(host));
        return;
    }
    // The worker gets the show's title and lists, shared and never copied, and what the contents
    // read; the rest of the heading stays here, read in place.
    Show lists(show->id, "", "", {}, {}, show->outputs, {}, {}, show->cueGroups);
    // Whatever showContents reads from the show has to be set on `lists`, in the constructor call
    // or here. A field left out would show its empty default in this summary and its real value in
    // showSummary.
    lists.title = show->title;
    lists.formatVersion = show->formatVersion;
    lists.sections = show->sections;
    lists.library = show->library;
    lists.slideDissolve = show->slideDissolve;
    // Made before the work is handed over, because it asks the host and the platform. It also
    // describes the show at the same moment as the lists do, even if an edit lands while the
    // worker is busy.
    JSONValue heading = showHeading(host, *show);
    // The worker's closure owns its lists and a list of displays fetched now. It holds neither
    // `show` nor the host, so the open show may change or close in the meantime.
    platform_->buildAside(
        [lists = std::move(lists), displays = host.agentDisplays()] { return showContents(lists, displays); },
        [heading = std::move(heading), done = std::move(done)](JSONValue contents) mutable {
            // The heading is moved out of the closure, so this callback is good for one call only.
            mergeInto(heading, std::move(contents));
            done(std::move(heading));
        });
}

void AgentService::mergeInto(JSONValue& summary, JSONValue contents)
{
    Object* into = summary.objectValue();
    Object* from = contents.objectValue();
    // If either value isn't an object, the summary stays as it was.
    if (!into || !from) {
        return;
    }
    // Where both have the same key, the contents' value replaces the summary's.
    for (auto& [key, value] : *from) {
        (*into)[key] = std::move(value);
    }
}

JSONValue AgentService::showHeading(AgentHost& host, const Show& show) const
{
    Object summary;
    summary["subtitle"] = show.subtitle;
    auto package = host.package();
    // A show without a package has a null file, and the && below then gives false without asking
    // whether the package is scratch.
    summary["file"] = package ? JSONValue(package->url.string()) : JSONValue(nullptr);
    // The application's own rule for a show that lives in the unsaved-shows folder.
    summary["saved_to_a_file"] = package && !host.packageIsScratch();
    summary["locked"] = host.isLocked();
    // The show's own setting if it has one, else the default, and the limit is put on whichever
    // was taken. The agent sees 10 for a stored 15.
    summary["slide_dissolve"] = limitedDissolve(show.slideDissolve.value_or(Show::defaultSlideDissolveSeconds));
    Array outputs;
    // Without a platform the list of outputs is empty, but its key is still in the answer.
    if (platform_) {
        for (const AudioOutputInfo& device : platform_->audioOutputs()) {
            outputs.push_back(JSONValue::object({{"id", device.id}, {"name", device.name}, {"system_default", device.isDefault}}));
        }
    }
    summary["sound"] = JSONValue::object({
        {"house_device_id", optionalText(show.audio.houseDeviceID)},
        {"headphones_device_id", optionalText(show.audio.headphonesDeviceID)},
        {"house_level", playingHouseLevel(show, host)},
        {"available_outputs", std::move(outputs)},
        {"external_music", "Spotify and Music use their own app's sound output."},
    });
    summary["safe_slide"] = JSONValue::object({{"title", show.holding.title}, {"subtitle", show.holding.subtitle}});
    return summary;
}

JSONValue AgentService::showContents(const Show& show, const std::vector<DisplayInfo>& displays)
{
    // One lookup serves the sections and the groups alike, so the cue table is built once for the
    // whole answer.
    const SummaryLookup lookup(&show);
    Object summary;
    // A title may be megabytes: it is copied into the answer here, where the contents are built.
    summary["title"] = show.title.str();
    Array sections;
    for (const Section& section : show.sections) {
        sections.push_back(sectionSummaryIn(section, lookup));
    }
    summary["sections"] = std::move(sections);
    Array groups;
    // A show without groups answers with an empty array, not null.
    if (show.cueGroups) {
        for (const CueGroup& group : *show.cueGroups) {
            groups.push_back(cueGroupSummaryIn(group, lookup));
        }
    }
    summary["cue_groups"] = std::move(groups);
    Array library, songs;
    // An item goes into one list or the other, never both: those with a song are left out of
    // "library", so an agent looking for a song's media has to read "songs".
    for (const MediaItem& item : show.library) {
        (item.song ? songs : library).push_back(mediaSummary(item));
    }
    summary["library"] = std::move(library);
    summary["songs"] = std::move(songs);
    summary["screens"] = screensSummary(show.outputs, displays);
    return summary;
}

JSONValue AgentService::sectionSummary(const Section& section, AgentHost& host) const
{
    // The lookup is made for this one call and lasts until it returns. With no show open it finds
    // nothing: the cues get number 1 and their media read "missing".
    return sectionSummaryIn(section, SummaryLookup(host.show()));
}

JSONValue AgentService::cueGroupSummary(const CueGroup& group, AgentHost& host) const
{
    return cueGroupSummaryIn(group, SummaryLookup(host.show()));
}

JSONValue AgentService::cueSummary(const Cue& cue, AgentHost& host) const
{
    return cueSummaryIn(cue, SummaryLookup(host.show()));
}

namespace {

JSONValue sectionSummaryIn(const Section& section, const SummaryLookup& lookup)
{
    Object summary;
    summary["id"] = idText(section.id);
    summary["title"] = section.title;
    Array cues;
    for (const Cue& cue : section.cues) {
        cues.push_back(cueSummaryIn(cue, lookup));
    }
    summary["cues"] = std::move(cues);
    // The planned times are left out when they aren't set. A planned start of 1170 minutes reads
    // "19:30".
    if (section.plannedStart) {
        summary["start"] = hoursAndMinutes(*section.plannedStart);
    }
    if (section.plannedMinutes) {
        summary["minutes"] = *section.plannedMinutes;
    }
    return summary;
}

JSONValue cueGroupSummaryIn(const CueGroup& group, const SummaryLookup& lookup)
{
    Array ids, cues;
    // Each id adds one entry to both arrays, so they line up index by index. A cue that has gone
    // from the show keeps its place, marked as missing, which lets the agent see and mend the
    // group.
    for (const auto& id : group.cueIDs) {
        ids.push_back(idText(id));
        const Cue* cue = lookup.cue(id);
        auto number = lookup.number(id);
        if (cue && number) {
            cues.push_back(JSONValue::object({{"id", idText(id)}, {"name", cue->name}, {"number", *number}}));
        } else {
            cues.push_back(JSONValue::object({{"id", idText(id)}, {"missing", true}}));
        }
    }
    return JSONValue::object({
        {"id", idText(group.id)},
        {"name", group.name},
        {"repeat", group.repeats},
        {"cue_ids", std::move(ids)},
        {"cues", std::move(cues)},
    });
}

} // namespace

JSONValue AgentService::mediaSummary(const MediaItem& item)
{
    Object summary;
    summary["id"] = idText(item.id);
    summary["name"] = item.name;
    summary["kind"] = rawValue(item.kind);
    if (item.duration) {
        // Whole seconds, with halves going away from zero: 2.5 becomes 3. The key is left out when
        // the duration isn't known.
        summary["seconds"] = QRVNSupport::NumberText::roundHalfAwayFromZero(*item.duration);
    }
    if (item.deck) {
        summary["slides"] = item.deck->slideCount();
    }
    if (item.song) {
        // This includes the full lyrics, so each song in a show summary brings its whole text with
        // it.
        summary["song"] = songSummary(*item.song);
    }
    if (item.ndiSource) {
        summary["source"] = "ndi";
        summary["ndi_source"] = JSONValue::object({{"name", item.ndiSource->name}, {"url", optionalText(item.ndiSource->url)}});
    }
    return summary;
}

JSONValue AgentService::songSummary(const Song& song)
{
    auto codes = song.codes();
    Array sections;
    for (const SongSection& section : song.sections) {
        // A section without a code gets an empty string, so the entry keeps its shape. The number
        // of slides beside it depends on linesPerSlide and can change while the lyrics stay the
        // same.
        auto code = codes.find(section.id);
        sections.push_back(JSONValue::object({
            {"code", code == codes.end() ? std::string() : code->second},
            {"name", section.name},
            {"slides", static_cast<std::int64_t>(section.slides(song.linesPerSlide).size())},
        }));
    }
    // Indexed by the numeric value of song.look, so the words have to stand in the enum's order,
    // and a new look needs a word here.
    static constexpr const char* looks[] = {"over_background", "lower_third", "on_black"};
    return JSONValue::object({
        {"title", song.title},
        {"sections", std::move(sections)},
        {"order", song.orderText()},
        {"look", looks[static_cast<std::size_t>(song.look)]},
        {"lines_per_slide", song.linesPerSlide},
        {"lyrics", song.text()},
    });
}

std::string AgentService::cueType(const CueKind& kind)
{
    switch (kind.kind()) {
    case CueKind::Case::slides: return "slides";
    case CueKind::Case::video: return "video";
    case CueKind::Case::image: return "image";
    case CueKind::Case::audio: return "audio";
    case CueKind::Case::playlist: return "playlist";
    // Both Spotify kinds give the same word. In a cue's summary their fields tell them apart: a
    // track has "artist" and "play_for", a playlist has "shuffle".
    case CueKind::Case::spotifyTrack:
    case CueKind::Case::spotifyPlaylist: return "spotify";
    case CueKind::Case::musicTrack: return "music";
    case CueKind::Case::timer: return "timer";
    case CueKind::Case::message: return "message";
    case CueKind::Case::graphic: return "lower_third";
    case CueKind::Case::clear: return "clear";
    }
    // The switch has no default, so a compiler can warn when a new case isn't handled. This line
    // is for a value outside the enum.
    return "clear";
}

namespace {

// Writes the settings that cues share, then the fields of the cue's kind. `get` gives null for any
// kind but the one asked for, so at most one branch below runs. The same key, such as "level" or
// "title", can come from different branches, so "type" has to be read first.
JSONValue cueSummaryIn(const Cue& cue, const SummaryLookup& lookup)
{
    const Show* show = lookup.show();
    Object summary;
    summary["id"] = idText(cue.id);
    // A cue that isn't in the run of show, or a call with no show open, gives 1 instead of
    // failing.
    summary["number"] = lookup.number(cue.id).value_or(1);
    summary["name"] = cue.name;
    summary["type"] = AgentService::cueType(cue.kind);
    // Indexed by the numeric value of cue.follow, so the order here has to match the enum's.
    static constexpr const char* follows[] = {"go", "with_previous", "after_previous"};
    summary["follow"] = follows[static_cast<std::size_t>(cue.follow)];
    const CueGroup* group = lookup.group(cue.id);
    summary["group_id"] = group ? idText(group->id) : JSONValue(nullptr);
    summary["group_duration"] = optionalNumber(cue.groupDuration);
    summary["description_override"] = optionalText(cue.descriptionOverride);
    // A cue that never had this set and one that has it off both read false.
    summary["keep_on_screen"] = cue.keepOnScreen.value_or(false);
    summary["operator_view"] = optionalValue(cue.operatorView, [](CueOperatorView view) { return std::string(rawValue(view)); });
    summary["visual_output_ids"] = optionalValue(cue.visualOutputIDs, texts);
    summary["audio_device_id"] = optionalText(cue.audioDeviceID);
    // This key and the next two appear only when they say something: a cue without them is
    // enabled, has no notes and doesn't wait.
    if (!cue.isEnabled) {
        summary["enabled"] = false;
    }
    if (!cue.notes.empty()) {
        summary["notes"] = cue.notes;
    }
    // Zero and negative waits are left out, and so is NaN, because the comparison is false for it.
    if (cue.preWait > 0) {
        summary["pre_wait"] = cue.preWait;
    }
    summary["geometry"] = optionalValue(cue.geometry, [](const CueGeometry& g) {
        return JSONValue::object({{"scale", g.scale}, {"x", g.x}, {"y", g.y}, {"rotation", g.rotation}, {"opacity", g.opacity}});
    });

    const CueKind& kind = cue.kind;
    if (const auto* slides = kind.get<CueKind::Case::slides>()) {
        summary["media"] = lookup.mediaName(slides->deckID);
        // Slides are stored from 0 and told to the agent from 1, so a stored 0 reads 1. The sum is
        // done in double, so even the largest integer can't overflow.
        summary["start_slide"] = static_cast<double>(slides->startSlide) + 1;
        // The cue's own setting, null when it follows the show; the effective value below is what
        // that comes to.
        summary["slide_dissolve"] = optionalNumber(slides->dissolve);
        double effective = Show::defaultSlideDissolveSeconds;
        if (show) {
            // The cue's value goes first, then the show's, then the default, and the result is
            // limited. With none on the cue and 12 on the show, the agent sees null for the
            // setting and 10 for the effective value.
            effective = limitedDissolve(slides->dissolve.value_or(show->slideDissolve.value_or(Show::defaultSlideDissolveSeconds)));
        }
        summary["effective_slide_dissolve"] = effective;
        if (show) {
            // The deck is looked up again because mediaName gives only text. The key is there only
            // when the deck belongs to a song.
            if (const MediaItem* deck = lookup.media(slides->deckID); deck && deck->song) {
                summary["song"] = true;
            }
        }
    } else if (const auto* video = kind.get<CueKind::Case::video>()) {
        summary["media"] = lookup.mediaName(video->mediaID);
        summary["layer"] = rawValue(video->layer);
        summary["loops"] = video->loops;
        summary["level"] = video->level;
        summary["fade_in"] = video->fadeIn;
        summary["fade_out"] = video->fadeOut;
        summary["in_point"] = video->inPoint;
        summary["out_point"] = optionalNumber(video->outPoint);
    } else if (const auto* image = kind.get<CueKind::Case::image>()) {
        summary["media"] = lookup.mediaName(image->mediaID);
        summary["layer"] = rawValue(image->layer);
        summary["fade_in"] = image->fadeIn;
    } else if (const auto* audio = kind.get<CueKind::Case::audio>()) {
        summary["media"] = lookup.mediaName(audio->mediaID);
        summary["loops"] = audio->loops;
        summary["level"] = audio->level;
        summary["bus"] = busWord(audio->bus);
        summary["fade_in"] = audio->fadeIn;
        summary["fade_out"] = audio->fadeOut;
        summary["in_point"] = audio->inPoint;
        summary["out_point"] = optionalNumber(audio->outPoint);
        summary["role"] = optionalValue(audio->role, [](SoundRole role) { return std::string(rawValue(role)); });
    } else if (const auto* playlist = kind.get<CueKind::Case::playlist>()) {
        Array songs;
        for (const auto& id : playlist->mediaIDs) {
            // Missing items keep their places, so the list has as many entries as the playlist and
            // in the same order.
            songs.emplace_back(lookup.mediaName(id));
        }
        summary["songs"] = std::move(songs);
        summary["shuffle"] = playlist->shuffle;
        summary["repeat"] = playlist->repeats;
        summary["crossfade"] = playlist->crossfade;
        summary["fade_in"] = playlist->fadeIn;
        summary["level"] = playlist->level;
        summary["bus"] = busWord(playlist->bus);
    } else if (kind.kind() == CueKind::Case::spotifyTrack || kind.kind() == CueKind::Case::musicTrack) {
        // The two kinds carry the same payload type, so one reference can stand for either. The
        // kind was checked just above, so the pointer isn't null.
        const StreamTrackCue& track = kind.kind() == CueKind::Case::spotifyTrack ? *kind.get<CueKind::Case::spotifyTrack>()
                                                                                 : *kind.get<CueKind::Case::musicTrack>();
        summary["reference"] = track.reference;
        summary["level"] = track.level;
        // Gives "spotify" or "music" here, since those are the only two kinds that reach this
        // branch.
        summary["provider"] = AgentService::cueType(kind);
        summary["audio_output"] = "external_app";
        summary["artist"] = track.artist;
        summary["start_at"] = track.startAt;
        summary["play_for"] = optionalNumber(track.playFor);
        summary["fade_in"] = track.fadeIn;
        summary["fade_out"] = track.fadeOut;
    } else if (const auto* list = kind.get<CueKind::Case::spotifyPlaylist>()) {
        summary["reference"] = list->reference;
        summary["level"] = list->level;
        summary["provider"] = "spotify";
        summary["audio_output"] = "external_app";
        summary["shuffle"] = list->shuffle;
        summary["fade_in"] = list->fadeIn;
    } else if (const auto* timer = kind.get<CueKind::Case::timer>()) {
        summary["title"] = optionalText(timer->title);
        // Each mode brings its own field: seconds for a countdown, a time of day for a count to,
        // and nothing more for any other mode, which is reported as counting up.
        if (const auto* countdown = timer->mode.asCountdown()) {
            summary["mode"] = "countdown";
            summary["seconds"] = countdown->seconds;
        } else if (const auto* countTo = timer->mode.asCountTo()) {
            summary["mode"] = "count_to";
            summary["time"] = hoursAndMinutes(countTo->minuteOfDay);
        } else {
            summary["mode"] = "count_up";
        }
        summary["show_on_audience"] = timer->showOnAudience;
        summary["warn_at"] = timer->warnAt;
    } else if (const auto* message = kind.get<CueKind::Case::message>()) {
        summary["text"] = message->text;
        summary["to"] = message->target == MessageTarget::audience ? "audience" : "speaker";
        summary["duration"] = optionalNumber(message->duration);
    } else if (const auto* graphic = kind.get<CueKind::Case::graphic>()) {
        summary["title"] = graphic->title;
        summary["subtitle"] = graphic->subtitle;
        summary["duration"] = optionalNumber(graphic->duration);
    } else if (const auto* clearCue = kind.get<CueKind::Case::clear>()) {
        summary["target"] = rawValue(clearCue->target);
        summary["fade"] = clearCue->fade;
        // Null means that the cue doesn't name one to stop, while "missing" means it names one
        // that the show no longer has.
        if (!clearCue->cueID) {
            summary["stop_cue"] = nullptr;
        } else {
            const Cue* stopped = lookup.cue(*clearCue->cueID);
            summary["stop_cue"] = stopped ? stopped->name : std::string("missing");
        }
    }
    return summary;
}

} // namespace

JSONValue AgentService::stateSummary(AgentHost& host) const
{
    auto state = host.engineState();
    if (!state) {
        return JSONValue::object({{"live", false}});
    }
    // The ids this answer will name are gathered first, because the cue table is built once and
    // holds only these. A cueRef added below for another id needs a name() call here too, or it
    // comes out as null.
    std::unordered_set<QRVNSupport::UUID> named;
    const auto name = [&named](const std::optional<QRVNSupport::UUID>& id) {
        if (id) {
            named.insert(*id);
        }
    };
    name(state->nextCueID);
    for (const RunningCue& run : state->running) {
        name(run.cueID);
    }
    if (state->cueGroup) {
        name(state->cueGroup->cueID);
    }
    name(state->activeDeckCueID);
    const SummaryLookup lookup(host.show(), std::move(named));
    // An engine state without an open show answers the same as no engine at all.
    if (!lookup.show()) {
        return JSONValue::object({{"live", false}});
    }
    // Null stands both for no id and for a cue that has since left the show, so an agent can't
    // tell the two apart from this field alone.
    auto cueRef = [&](const std::optional<QRVNSupport::UUID>& id) -> JSONValue {
        if (!id) {
            return nullptr;
        }
        const Cue* cue = lookup.cue(*id);
        auto number = lookup.number(*id);
        if (!cue || !number) {
            return nullptr;
        }
        return JSONValue::object({{"id", idText(*id)}, {"number", *number}, {"name", cue->name}});
    };
    Object summary;
    summary["next"] = cueRef(state->nextCueID);
    Array running;
    // One entry for each run, not for each cue: a cue that is running twice is listed twice.
    for (const RunningCue& run : state->running) {
        JSONValue entry = JSONValue::object({
            {"cue", cueRef(run.cueID)},
            {"detail", run.detail},
            {"elapsed", QRVNSupport::NumberText::roundHalfAwayFromZero(run.elapsed)},
            {"paused", run.isPaused},
            {"on_screen", run.isOnScreen},
        });
        // Fired, but nothing shows or sounds until its file answers.
        if (run.isOpening) {
            Object& fields = *entry.objectValue();
            fields["opening"] = true;
            if (!run.openingFile.empty())
                fields["waiting_on"] = run.openingFile;
        }
        running.push_back(std::move(entry));
    }
    summary["running"] = std::move(running);
    summary["safe_slide_up"] = state->holdingOn;
    summary["locked"] = host.isLocked();
    // Set to null first so that the key is there with no group running, unlike the deck, timer and
    // message keys below, which are then left out.
    summary["cue_group"] = nullptr;
    if (const auto& group = state->cueGroup) {
        summary["cue_group"] = JSONValue::object({
            {"id", idText(group->groupID)},
            {"name", group->name},
            {"cue_id", idText(group->cueID)},
            {"cue", cueRef(group->cueID)},
            {"step", group->step},
            {"step_count", group->stepCount},
            {"repeat", group->repeats},
            {"waiting_for_go", group->waitingForGO},
        });
    }
    // "slide" comes only together with "live_deck". It is null when a deck is live but has no
    // active slide; otherwise a stored 4 reads 5.
    if (state->activeDeckCueID) {
        summary["live_deck"] = cueRef(state->activeDeckCueID);
        summary["slide"] = state->activeSlide ? JSONValue(static_cast<double>(*state->activeSlide) + 1) : JSONValue(nullptr);
    }
    if (const auto& timer = state->timer) {
        summary["timer"] = JSONValue::object({
            {"name", timer->name},
            {"seconds", TimeText::timerSeconds(timer->value, timer->isCountUp)},
            {"counting_up", timer->isCountUp},
            {"paused", timer->isPaused},
        });
    }
    if (state->stageMessage) {
        summary["speaker_message"] = *state->stageMessage;
    }
    if (state->audienceMessage) {
        summary["audience_message"] = *state->audienceMessage;
    }
    // The key is there only while a panic is under way, so its absence means idle.
    if (!state->panic.isIdle()) {
        summary["panic"] = "fading";
    }
    return summary;
}

JSONValue AgentService::screensSummary(const OutputSetup& outputs, const std::vector<DisplayInfo>& displays)
{
    const auto screens = outputs.effectiveScreens();
    JSONValue speaker = nullptr;
    // The first stage screen that sits on a display is taken. One that goes to NDI or has no
    // destination is passed over and the search goes on; if none fits, the answer is null.
    for (const LogicalScreen& screen : screens) {
        if (screen.role == ScreenRole::stage) {
            if (const auto* display = screen.destination.asDisplay()) {
                speaker = display->displayID;
                break;
            }
        }
    }
    Array audience, logical;
    for (const LogicalScreen& screen : screens) {
        const auto* display = screen.destination.asDisplay();
        // The audience list is the narrow view: audience screens on real displays. NDI feeds,
        // placeholders and the test window are left out of it but still get their entry in the
        // logical list below.
        if (screen.role == ScreenRole::audience && display && display->displayID != testWindowDisplayID) {
            // Stands unless a connected display has the same id, so a display that was unplugged
            // stays in the list with its id.
            std::string name = "not connected";
            for (const DisplayInfo& connected : displays) {
                if (connected.id == display->displayID) {
                    name = connected.name;
                    break;
                }
            }
            // The look is resolved here, so the audience entry says what is shown even when the
            // screen only refers to a look by id.
            const OutputLook look = outputs.resolvedLook(screen);
            Object entry;
            entry["display"] = display->displayID;
            entry["name"] = name;
            // `summary` is a function over the set of layers and gives one value for all of them,
            // where layerNames lists them one by one.
            entry["shows"] = summary(LayerSet(look.layers.begin(), look.layers.end()));
            if (look.lyricLines) {
                entry["lyric_lines"] = *look.lyricLines;
            }
            audience.emplace_back(std::move(entry));
        }
        Object entry;
        entry["id"] = screen.id;
        entry["name"] = screen.name;
        entry["role"] = rawValue(screen.role);
        entry["destination"] = screenDestinationSummary(screen.destination);
        entry["look_id"] = screen.lookID ? idText(*screen.lookID) : JSONValue(nullptr);
        // A screen with a look gets no layers of its own in the entry; the agent follows "look_id"
        // to the entry of that id in "looks".
        if (!screen.lookID) {
            entry["shows"] = layerNames(screen.layers);
            entry["lyric_lines"] = screen.lyricLines ? JSONValue(*screen.lyricLines) : JSONValue(nullptr);
        }
        logical.emplace_back(std::move(entry));
    }
    Array looks;
    for (const OutputLook& look : outputs.looks) {
        looks.push_back(JSONValue::object({
            {"id", idText(look.id)},
            {"name", look.name},
            {"shows", layerNames(look.layers)},
            {"lyric_lines", look.lyricLines ? JSONValue(*look.lyricLines) : JSONValue(nullptr)},
        }));
    }
    Array feeds;
    for (const NetworkFeed& feed : outputs.feeds) {
        feeds.push_back(networkFeedSummary(feed));
    }
    return JSONValue::object({
        {"audience", std::move(audience)},
        {"speaker_display", std::move(speaker)},
        {"test_window", outputs.audienceWindowForTesting},
        {"uses_logical_screens", outputs.usesLogicalScreens},
        {"logical_screens", std::move(logical)},
        {"looks", std::move(looks)},
        {"default_visual_output_ids", optionalValue(outputs.defaultVisualOutputIDs, texts)},
        {"available_destination_ids", texts(visualDestinations(outputs))},
        {"network_feeds", std::move(feeds)},
    });
}

JSONValue AgentService::screenDestinationSummary(const ScreenDestination& destination)
{
    if (const auto* display = destination.asDisplay()) {
        return JSONValue::object({{"type", "display"}, {"id", display->displayID}});
    }
    if (const auto* ndi = destination.asNDI()) {
        // This is the feed's id, the same one that its entry in "network_feeds" carries, so the
        // agent can match the two.
        return JSONValue::object({{"type", "ndi"}, {"id", idText(ndi->feedID)}});
    }
    // Anything that is neither a display nor NDI ends here and has no id to give.
    return JSONValue::object({{"type", "placeholder"}});
}

JSONValue AgentService::networkFeedSummary(const NetworkFeed& feed)
{
    // Null when the feed's layers match no preset; "layers" gives the full list in either case.
    auto preset = screenPreset(feed.layerSet());
    // The source is a plain word for the audience or the stage, but an object for a single screen,
    // so a reader has to check its type.
    JSONValue source = "audience";
    if (feed.source.kind() == NetworkFeedSource::Case::stage) {
        source = "stage";
    } else if (const auto* screen = feed.source.asScreen()) {
        source = JSONValue::object({{"screen", screen->screenID}});
    }
    // "transparent" is a short form of "alpha_mode": any mode but off reads true. The fraction is
    // given beside "fps" because a rate such as 30000/1001, about 29.97, has no exact decimal.
    // Sound that was never set reads the same as sound turned off.
    return JSONValue::object({
        {"id", idText(feed.id)},
        {"name", feed.name},
        {"preset", preset ? JSONValue(rawValue(*preset)) : JSONValue(nullptr)},
        {"layers", layerNames(feed.layers)},
        {"transparent", feed.alphaMode != NDIAlphaMode::off},
        {"alpha_mode", rawValue(feed.alphaMode)},
        {"source", std::move(source)},
        {"lyric_lines", feed.lyricLines ? JSONValue(*feed.lyricLines) : JSONValue(nullptr)},
        {"width", feed.width},
        {"height", feed.height},
        {"fps", feed.framesPerSecond()},
        {"sound", feed.sendsSound.value_or(false) ? "video_sound" : "not_sent"},
        {"frame_rate", JSONValue::object({{"numerator", feed.frameRate.numerator}, {"denominator", feed.frameRate.denominator}})},
    });
}

} // namespace QRVNLiveAgent
