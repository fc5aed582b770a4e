// add_cue and update_cue: the settings each cue type has, the kind payloads built from flat
// arguments, default names and the settings every cue shares.

#include "QRVNLiveAgent/AgentReaders.hpp"
#include "QRVNLiveAgent/AgentService.hpp"

#include "QRVNLiveModel/Music/MusicConfiguration.hpp"
#include "QRVNLiveModel/Music/SpotifyLink.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

namespace QRVNLiveAgent {

using namespace QRVNLiveModel;
using AgentReaders::member;

namespace {

// Membership here lets a key past the check for every cue type. The list serves both tools, so it
// holds update_cue's cue next to add_cue's type, section and after. The set is built on the first
// call and shared from then on.
const std::set<std::string, std::less<>>& commonKeys()
{
    static const std::set<std::string, std::less<>> keys{"type", "cue", "section", "after", "name", "follow",
                                                         "notes", "pre_wait", "enabled", "group_duration", "description_override"};
    return keys;
}

// The per-type gate for arguments. applyCommon reads geometry, audio_device_id and the like
// without looking at the cue's type, so this table is what keeps geometry off an audio cue. A new
// setting has to be listed here as well as read in makeKind or applyCommon, or
// validateCueArguments refuses it.
const std::map<std::string, std::set<std::string, std::less<>>, std::less<>>& typeKeys()
{
    static const std::map<std::string, std::set<std::string, std::less<>>, std::less<>> keys{
        {"slides", {"media", "start_slide", "geometry", "keep_on_screen", "visual_output_ids", "slide_dissolve", "operator_view"}},
        {"video", {"media", "layer", "loops", "fade_in", "fade_out", "level", "in_point", "out_point", "geometry", "keep_on_screen",
                   "visual_output_ids", "audio_device_id"}},
        {"image", {"media", "layer", "fade_in", "geometry", "keep_on_screen", "visual_output_ids"}},
        {"audio", {"media", "loops", "fade_in", "fade_out", "level", "in_point", "out_point", "bus", "role", "audio_device_id"}},
        {"playlist", {"songs", "shuffle", "repeat", "crossfade", "fade_in", "level", "bus", "audio_device_id"}},
        {"timer", {"mode", "seconds", "time", "title", "show_on_audience", "warn_at", "visual_output_ids"}},
        {"message", {"text", "to", "duration", "visual_output_ids"}},
        {"lower_third", {"title", "subtitle", "duration", "visual_output_ids"}},
        {"clear", {"target", "fade", "fade_out", "stop_cue"}},
        {"spotify", {"link", "reference", "artist", "level", "fade_in", "fade_out", "start_at", "play_for", "shuffle"}},
        {"music", {"reference", "artist", "level", "fade_in", "fade_out", "start_at", "play_for"}},
    };
    return keys;
}

// The settings every type has, in the order they are checked: the arguments object's keys in
// code-point order (the object keeps them so).
void validateCueArguments(const JSONValue& arguments, const std::string& type)
{
    const auto* object = arguments.objectValue();
    // Arguments that aren't an object hold no keys to check, so they pass here and the readers
    // further on deal with them.
    if (!object) {
        return;
    }
    // An unknown type finds no entry, so only the common keys pass for it. With nothing but common
    // keys it gets through this check, and makeKind then refuses it with the list of valid types.
    auto own = typeKeys().find(type);
    for (const auto& [key, value] : *object) {
        if (!commonKeys().contains(key) && (own == typeKeys().end() || !own->second.contains(key))) {
            // The article follows the first letter of the type: "an audio cue", "an image cue", "a
            // video cue".
            const bool vowel = !type.empty() && std::string_view("aeiou").find(type.front()) != std::string_view::npos;
            throw AgentFailure(key + " isn't a setting for " + (vowel ? "an " : "a ") + type + " cue. No changes were made.");
        }
    }
    // Only spotify lists both keys, so for other types the loop above has already thrown. Presence
    // alone counts here, whatever the two values are.
    if (object->contains("link") && object->contains("reference")) {
        throw AgentFailure("Give link or reference, not both. No changes were made.");
    }
    // A timer takes a null title as a request to drop it, but a lower third has to keep one, so
    // null is refused outright instead of being passed over as not given.
    if (type == "lower_third") {
        if (auto title = object->find("title"); title != object->end() && title->second.isNull()) {
            throw AgentFailure("A lower third title must be text. No changes were made.");
        }
    }
}

// A finite number under key; anything else counts as not given.
std::optional<double> number(const JSONValue& arguments, std::string_view key)
{
    const JSONValue* value = member(arguments, key);
    auto read = value ? value->doubleValue() : std::nullopt;
    // The finiteness test protects the callers: NaN would slip through std::max and std::clamp,
    // and musicLevel could not convert it to an integer.
    return read && std::isfinite(*read) ? read : std::nullopt;
}

// No value comes back both when the key is absent and when what it holds can't be read as a
// boolean; callers treat the two alike.
std::optional<bool> truth(const JSONValue& arguments, std::string_view key)
{
    const JSONValue* value = member(arguments, key);
    return value ? value->boolValue() : std::nullopt;
}

// Like truth, this doesn't tell an absent key from one without text. Where that difference
// matters, callers test member first.
std::optional<std::string> textOf(const JSONValue& arguments, std::string_view key)
{
    const JSONValue* value = member(arguments, key);
    return value ? value->stringValue() : std::nullopt;
}

// A missing or unusable number leaves the field alone, which is how an update keeps the stored
// value and an add keeps its default. A negative one becomes 0, so a fade_in of -2 is stored as 0.
void notBelowZero(const JSONValue& arguments, std::string_view key, double& field)
{
    if (auto value = number(arguments, key)) {
        field = std::max(*value, 0.0);
    }
}

// Keeps the field when no number is given, like notBelowZero, but bounds both ends: a crossfade of
// 30 within 0 to 20 is stored as 20. low must not exceed high, as std::clamp requires.
void within(const JSONValue& arguments, std::string_view key, double low, double high, double& field)
{
    if (auto value = number(arguments, key)) {
        field = std::clamp(*value, low, high);
    }
}

// Present: a number is stored, anything else clears.
void numberOrClears(const JSONValue& arguments, std::string_view key, std::optional<double>& field)
{
    // Testing for the key first separates "leave it" from "clear it": an update without out_point
    // keeps the stored point, while a null out_point removes it.
    if (member(arguments, key)) {
        field = number(arguments, key);
    }
}

void setTruth(const JSONValue& arguments, std::string_view key, bool& field)
{
    if (auto value = truth(arguments, key)) {
        field = *value;
    }
}

// A music application's volume: 0...100, cut toward zero.
std::int64_t musicLevel(double value)
{
    if (value < 0) {
        return 0;
    }
    // The cap comes before the cast, so a huge value can't overflow the integer: 150 gives 100 and
    // 70.9 gives 70. The value must not be NaN, which callers ensure by reading it through number.
    return static_cast<std::int64_t>(std::trunc(std::min(value, 100.0)));
}

// Lays the given settings over a track that already holds stored values or defaults. Spotify songs
// and music cues share it, so a change here affects both.
void applyTrackSettings(StreamTrackCue& track, const JSONValue& arguments)
{
    if (auto level = number(arguments, "level")) {
        track.level = musicLevel(*level);
    }
    notBelowZero(arguments, "fade_in", track.fadeIn);
    notBelowZero(arguments, "fade_out", track.fadeOut);
    notBelowZero(arguments, "start_at", track.startAt);
    // play_for can be absent from a track, so it needs three outcomes: no key keeps the stored
    // value, a number is stored with 0 as its floor, and anything else, such as null, clears it.
    if (member(arguments, "play_for")) {
        auto value = number(arguments, "play_for");
        track.playFor = value ? std::optional(std::max(*value, 0.0)) : std::nullopt;
    }
    if (auto artist = textOf(arguments, "artist")) {
        track.artist = *artist;
    }
}

// musicConfigurationIssue reports a problem as optional text; this turns that text into the
// failure that stops the tool call before the show is edited.
void requireMusicConfiguration(const CueKind& kind)
{
    if (auto issue = musicConfigurationIssue(kind)) {
        throw AgentFailure(*issue);
    }
}

// Works in two stages. A given link first replaces current, which may switch between song and
// playlist; the settings are then applied to whichever kind results. current is taken by value so
// the first stage can overwrite it.
CueKind spotifyKind(const JSONValue& arguments, std::optional<CueKind> current)
{
    auto link = textOf(arguments, "link");
    if (!link) {
        link = textOf(arguments, "reference");
    }
    // Only a newly built payload uses this title. When the stored payload is of the same kind it
    // is copied with its title, even if the arguments carry a new name.
    const std::string title = textOf(arguments, "name").value_or("Spotify");
    if (link) {
        auto uri = spotifyURI(*link);
        if (!uri) {
            throw AgentFailure("That isn't a Spotify song, album, or playlist link.");
        }
        CueKind made;
        if (!uri->isPlaylist) {
            // A new link to the same kind of item swaps only the reference, so level, fades and
            // the rest survive. A link to the other kind starts from fresh defaults, because the
            // two payloads are different types.
            if (current && current->kind() == CueKind::Case::spotifyTrack) {
                StreamTrackCue track = *current->get<CueKind::Case::spotifyTrack>();
                track.reference = uri->uri;
                made = CueKind::spotifyTrack(track);
            } else {
                made = CueKind::spotifyTrack(StreamTrackCue(uri->uri, title, "", 0, 0, std::nullopt, 3, 70));
            }
        } else if (current && current->kind() == CueKind::Case::spotifyPlaylist) {
            StreamPlaylistCue playlist = *current->get<CueKind::Case::spotifyPlaylist>();
            playlist.reference = uri->uri;
            made = CueKind::spotifyPlaylist(playlist);
        } else {
            made = CueKind::spotifyPlaylist(StreamPlaylistCue(uri->uri, title, true, 2, 40));
        }
        // Runs only when a link was given, so an update that merely changes the level isn't held
        // up by this check.
        requireMusicConfiguration(made);
        current = made;
    }
    if (current && current->kind() == CueKind::Case::spotifyPlaylist) {
        StreamPlaylistCue playlist = *current->get<CueKind::Case::spotifyPlaylist>();
        // The spotify entry in typeKeys lists song and playlist settings together, because the
        // kind is known only once the link is resolved. The single-song ones are therefore refused
        // here, even when their value is null.
        for (const char* key : {"start_at", "play_for", "fade_out", "artist"}) {
            if (member(arguments, key)) {
                throw AgentFailure(std::string(key) + " is for a single song, not a Spotify playlist or album.");
            }
        }
        if (auto level = number(arguments, "level")) {
            playlist.level = musicLevel(*level);
        }
        notBelowZero(arguments, "fade_in", playlist.fadeIn);
        setTruth(arguments, "shuffle", playlist.shuffle);
        return CueKind::spotifyPlaylist(playlist);
    }
    if (current && current->kind() == CueKind::Case::spotifyTrack) {
        // The counterpart of the playlist check above: shuffle passes the shared spotify key list
        // but has no place on a single song.
        if (member(arguments, "shuffle")) {
            throw AgentFailure("shuffle is for Spotify playlists or albums.");
        }
        StreamTrackCue track = *current->get<CueKind::Case::spotifyTrack>();
        applyTrackSettings(track, arguments);
        return CueKind::spotifyTrack(track);
    }
    // Reached when no link text was given and there is no Spotify payload to build on, as in
    // add_cue without a link.
    throw AgentFailure("A spotify cue needs a link.");
}

// Starts from the stored track when there is one, so an update changes only what is given. As in
// spotifyKind, the name argument serves as the title only for a new track.
CueKind musicKind(const JSONValue& arguments, const std::optional<CueKind>& base)
{
    StreamTrackCue track = base && base->kind() == CueKind::Case::musicTrack
                               ? *base->get<CueKind::Case::musicTrack>()
                               : StreamTrackCue("", textOf(arguments, "name").value_or("Music"), "", 0, 0, std::nullopt, 3, 70);
    if (auto reference = textOf(arguments, "reference")) {
        // References are stored trimmed and in upper case, so " ab12 " becomes "AB12".
        track.reference = QRVNSupport::Unicode::uppercased(QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(*reference));
    }
    // A new cue is checked even without a reference, so an empty one reaches the check. An update
    // is checked only when it gives a reference, which leaves a change of level or fade free of
    // it.
    if (!base || member(arguments, "reference")) {
        requireMusicConfiguration(CueKind::musicTrack(track));
    }
    applyTrackSettings(track, arguments);
    return CueKind::musicTrack(track);
}

// Used for type words in defaultName: "spotify" becomes "Spotify". Only a leading ASCII letter is
// raised, so an empty word or one starting with another character is returned merely lowercased.
std::string capitalised(const std::string& word)
{
    std::string result = QRVNSupport::Unicode::lowercased(word);
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') {
        result[0] = static_cast<char>(result[0] - 'a' + 'A');
    }
    return result;
}

} // namespace

// Each branch copies the stored payload when base is of the matching kind and otherwise starts
// from defaults, then overlays the given arguments. add_cue passes no base and update_cue passes
// the current kind. The show isn't edited here, so a failure thrown partway leaves it as it was.
CueKind AgentService::makeKind(const std::string& type, const JSONValue& arguments, const AgentHost& host,
                               const std::optional<CueKind>& base)
{
    // Branches call this only for a new cue or when media is given, so the failure for missing
    // media can't hit an update that leaves media alone. The wanted kind goes into the lookup
    // along with the id or name.
    auto media = [&](MediaKind kind) {
        const JSONValue* value = member(arguments, "media");
        if (!value) {
            throw AgentFailure("Give the " + std::string(rawValue(kind)) + " to play as media (id or name).");
        }
        return findMedia(value, host, kind).id;
    };
    // Takes the present layer and returns it when no layer text is given, so callers can assign
    // the result unconditionally. Text other than the two names fails.
    auto layer = [&](LayerKind current) {
        if (auto text = textOf(arguments, "layer")) {
            if (*text == "background") {
                return LayerKind::background;
            }
            if (*text == "media") {
                return LayerKind::media;
            }
            throw AgentFailure("layer must be background or media.");
        }
        return current;
    };
    // Gives a pointer into base, or null when base is empty or of another kind. It is valid only
    // while base lives, so branches copy the payload out before changing it.
    auto baseOf = [&](CueKind::Case wanted) { return base && base->kind() == wanted ? &*base : nullptr; };

    if (type == "slides") {
        const CueKind* from = baseOf(CueKind::Case::slides);
        SlidesCue slides = from ? *from->get<CueKind::Case::slides>() : SlidesCue();
        if (!from || member(arguments, "media")) {
            slides.deckID = media(MediaKind::deck);
        }
        if (const JSONValue* start = member(arguments, "start_slide")) {
            // A start_slide that can't be read as an integer leaves the starting slide unchanged.
            if (auto n = start->intValue()) {
                slides.startSlide = AgentReaders::zeroBased(*n);
            }
        }
        numberOrClears(arguments, "slide_dissolve", slides.dissolve);
        return CueKind::slides(slides);
    }
    if (type == "video") {
        const CueKind* from = baseOf(CueKind::Case::video);
        VideoCue video = from ? *from->get<CueKind::Case::video>() : VideoCue();
        if (!from || member(arguments, "media")) {
            video.mediaID = media(MediaKind::video);
        }
        video.layer = layer(video.layer);
        setTruth(arguments, "loops", video.loops);
        notBelowZero(arguments, "fade_in", video.fadeIn);
        notBelowZero(arguments, "fade_out", video.fadeOut);
        // Levels for video, audio and playlist cues run from 0 to 1, unlike the 0 to 100 of
        // spotify and music cues. A level of 70 given here becomes 1.
        within(arguments, "level", 0, 1, video.level);
        notBelowZero(arguments, "in_point", video.inPoint);
        numberOrClears(arguments, "out_point", video.outPoint);
        return CueKind::video(video);
    }
    if (type == "image") {
        const CueKind* from = baseOf(CueKind::Case::image);
        ImageCue image = from ? *from->get<CueKind::Case::image>() : ImageCue();
        if (!from || member(arguments, "media")) {
            image.mediaID = media(MediaKind::image);
        }
        image.layer = layer(image.layer);
        notBelowZero(arguments, "fade_in", image.fadeIn);
        return CueKind::image(image);
    }
    if (type == "audio") {
        const CueKind* from = baseOf(CueKind::Case::audio);
        AudioCue audio = from ? *from->get<CueKind::Case::audio>() : AudioCue();
        if (!from || member(arguments, "media")) {
            audio.mediaID = media(MediaKind::audio);
        }
        setTruth(arguments, "loops", audio.loops);
        notBelowZero(arguments, "fade_in", audio.fadeIn);
        notBelowZero(arguments, "fade_out", audio.fadeOut);
        within(arguments, "level", 0, 1, audio.level);
        notBelowZero(arguments, "in_point", audio.inPoint);
        numberOrClears(arguments, "out_point", audio.outPoint);
        // Unlike the fades, a bus or role that is present always goes to the choice reader; only
        // an absent key keeps the current value without a check.
        if (const JSONValue* bus = member(arguments, "bus")) {
            audio.bus = AgentReaders::choice<AudioBus>(bus, "bus");
        }
        if (const JSONValue* role = member(arguments, "role")) {
            audio.role = AgentReaders::choice<SoundRole>(role, "role");
        }
        return CueKind::audio(audio);
    }
    if (type == "playlist") {
        const CueKind* from = baseOf(CueKind::Case::playlist);
        PlaylistCue playlist;
        if (from) {
            playlist = *from->get<CueKind::Case::playlist>();
        } else {
            // These values apply to new playlists only. An update starts from the stored cue, so a
            // repeat that was turned off earlier isn't turned back on.
            playlist.repeats = true;
            playlist.crossfade = 5;
            playlist.fadeIn = 2;
        }
        if (const JSONValue* songs = member(arguments, "songs")) {
            if (!songs->arrayValue()) {
                throw AgentFailure("songs must be a list.");
            }
            // The given songs replace the whole list; they aren't appended. Order and duplicates
            // are kept, and one song that can't be found fails the call.
            std::vector<QRVNSupport::UUID> ids;
            for (const JSONValue& song : *songs->arrayValue()) {
                ids.push_back(findMedia(&song, host, MediaKind::audio).id);
            }
            playlist.mediaIDs = std::move(ids);
        }
        // Placed after the songs are read so it covers both cases: a new playlist without songs,
        // and an update that sends an empty list.
        if (playlist.mediaIDs.empty()) {
            throw AgentFailure("A playlist needs songs (library sound files).");
        }
        setTruth(arguments, "shuffle", playlist.shuffle);
        setTruth(arguments, "repeat", playlist.repeats);
        within(arguments, "crossfade", 0, 20, playlist.crossfade);
        notBelowZero(arguments, "fade_in", playlist.fadeIn);
        within(arguments, "level", 0, 1, playlist.level);
        if (const JSONValue* bus = member(arguments, "bus")) {
            playlist.bus = AgentReaders::choice<AudioBus>(bus, "bus");
        }
        return CueKind::playlist(playlist);
    }
    if (type == "timer") {
        const CueKind* from = baseOf(CueKind::Case::timer);
        TimerCue timer = from ? *from->get<CueKind::Case::timer>()
                              : TimerCue(TimerMode::countdown(300), 120, true, false, std::nullopt, std::nullopt);
        // Missing seconds mean 300, and the floor is 1, so 0 becomes a one-second countdown. An
        // update with mode countdown and no seconds therefore goes to 300, whatever length was
        // stored.
        auto countdownSeconds = [&] { return std::max(number(arguments, "seconds").value_or(300), 1.0); };
        // With a mode given, only that mode's own argument is read: count_up ignores seconds and
        // time, and countdown ignores time.
        if (auto mode = textOf(arguments, "mode")) {
            if (*mode == "countdown") {
                timer.mode = TimerMode::countdown(countdownSeconds());
            } else if (*mode == "count_to") {
                auto minute = AgentReaders::clock(member(arguments, "time"));
                if (!minute) {
                    throw AgentFailure("count_to needs time as \"HH:MM\".");
                }
                timer.mode = TimerMode::countTo(*minute);
            } else if (*mode == "count_up") {
                timer.mode = TimerMode::countUp();
            } else {
                throw AgentFailure("mode must be countdown, count_to, or count_up.");
            }
        } else {
            // Without a mode, the arguments imply one. time is looked at second and so wins:
            // seconds 600 together with a readable time gives a count to that time. An unreadable
            // time is passed over here, while mode count_to makes it a failure.
            if (number(arguments, "seconds")) {
                timer.mode = TimerMode::countdown(countdownSeconds());
            }
            if (auto minute = AgentReaders::clock(member(arguments, "time"))) {
                timer.mode = TimerMode::countTo(*minute);
            }
        }
        if (member(arguments, "title")) {
            auto title = textOf(arguments, "title");
            // A blank title counts as none, so "  " clears it just as null does. Other text is
            // stored untrimmed.
            if (title && !QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(*title).empty()) {
                timer.title = *title;
            } else {
                timer.title.reset();
            }
        }
        setTruth(arguments, "show_on_audience", timer.showOnAudience);
        notBelowZero(arguments, "warn_at", timer.warnAt);
        return CueKind::timer(timer);
    }
    if (type == "message") {
        const CueKind* from = baseOf(CueKind::Case::message);
        MessageCue message;
        if (from) {
            message = *from->get<CueKind::Case::message>();
        } else {
            // The result is dropped because the call serves only as a check that a new message has
            // its text; the assignment below stores it. An update may leave text out and keep the
            // old one.
            AgentReaders::text(member(arguments, "text"), "text");
        }
        if (auto text = textOf(arguments, "text")) {
            message.text = *text;
        }
        if (auto to = textOf(arguments, "to")) {
            // Only the exact word audience selects the audience; other text means the stage.
            // Without the argument the target stays as it is.
            message.target = *to == "audience" ? MessageTarget::audience : MessageTarget::stage;
        }
        numberOrClears(arguments, "duration", message.duration);
        return CueKind::message(message);
    }
    if (type == "lower_third") {
        // The type word lower_third and the stored kind graphic are the same thing, so the base
        // has to be looked up as graphic.
        const CueKind* from = baseOf(CueKind::Case::graphic);
        GraphicCue graphic;
        if (from) {
            graphic = *from->get<CueKind::Case::graphic>();
        } else {
            AgentReaders::text(member(arguments, "title"), "title");
            // A new lower third lasts 8 unless duration is given; a null duration removes the
            // limit set here through numberOrClears.
            graphic.duration = 8;
        }
        if (auto title = textOf(arguments, "title")) {
            graphic.title = *title;
        }
        if (auto subtitle = textOf(arguments, "subtitle")) {
            graphic.subtitle = *subtitle;
        }
        numberOrClears(arguments, "duration", graphic.duration);
        return CueKind::graphic(graphic);
    }
    if (type == "clear") {
        const CueKind* from = baseOf(CueKind::Case::clear);
        ClearCue clearCue;
        if (from) {
            clearCue = *from->get<CueKind::Case::clear>();
        } else {
            clearCue.target = ClearTarget::everything;
            clearCue.fade = 1;
        }
        if (const JSONValue* target = member(arguments, "target")) {
            clearCue.target = AgentReaders::choice<ClearTarget>(target, "target");
            // Choosing a target drops the stored cue id, since a clear cue with an id is treated
            // as one that stops that cue. stop_cue is read afterwards, so when both are given its
            // id stays.
            clearCue.cueID.reset();
        }
        if (const JSONValue* stop = member(arguments, "stop_cue")) {
            if (stop->isNull() || (stop->ifString() && stop->ifString()->empty())) {
                clearCue.cueID.reset();
            } else {
                clearCue.cueID = findCue(stop, host).id;
            }
        }
        // Both names set the same field. fade wins when it holds a usable number, and fade_out is
        // looked at only otherwise: fade 2 with fade_out 5 stores 2.
        if (auto fade = number(arguments, "fade")) {
            clearCue.fade = std::max(*fade, 0.0);
        } else if (auto fadeOut = number(arguments, "fade_out")) {
            clearCue.fade = std::max(*fadeOut, 0.0);
        }
        return CueKind::clear(clearCue);
    }
    if (type == "spotify") {
        return spotifyKind(arguments, base);
    }
    if (type == "music") {
        return musicKind(arguments, base);
    }
    throw AgentFailure("type must be one of: slides, video, image, audio, playlist, timer, message, lower_third, clear, spotify, music.");
}

// Picks a name from the finished payload, so it has to run after makeKind. Pictures and sounds
// take their media item's name; when no show is open or the item isn't found, control falls
// through to the capitalised type word.
std::string AgentService::defaultName(const std::string& type, const CueKind& kind, const AgentHost& host)
{
    auto show = host.show();
    if (kind.isPicture() || kind.kind() == CueKind::Case::audio) {
        if (auto id = kind.mediaID(); id && show) {
            if (const MediaItem* item = show->media(*id)) {
                return item->name;
            }
        }
    }
    if (const auto* timer = kind.get<CueKind::Case::timer>()) {
        // Only a timer that counts to a time of day is called "Countdown"; one that runs for a
        // number of seconds or counts up is "Timer".
        return timer->mode.kind() == TimerMode::Case::countTo ? "Countdown" : "Timer";
    }
    if (const auto* message = kind.get<CueKind::Case::message>()) {
        return message->target == MessageTarget::audience ? "Audience message" : "Speaker message";
    }
    if (const auto* graphic = kind.get<CueKind::Case::graphic>()) {
        return "Lower third — " + graphic->title;
    }
    if (const auto* clearCue = kind.get<CueKind::Case::clear>()) {
        if (!clearCue->cueID) {
            return "Clear " + std::string(rawValue(clearCue->target));
        }
        const Cue* stopped = show ? show->cue(*clearCue->cueID) : nullptr;
        // The cue to be stopped may no longer be in the show, in which case the name is plainly
        // "Stop cue".
        return "Stop " + (stopped ? stopped->name : std::string("cue"));
    }
    return capitalised(type);
}

// Changes only the caller's local copy, which is applied to the show afterwards, so a failure
// halfway through leaves nothing half saved. Which of these settings suit the type was settled
// earlier by validateCueArguments.
void AgentService::applyCommon(Cue& cue, const JSONValue& arguments)
{
    if (auto follow = textOf(arguments, "follow")) {
        if (*follow == "go") {
            cue.follow = Follow::manual;
        } else if (*follow == "with_previous") {
            cue.follow = Follow::withPrevious;
        } else if (*follow == "after_previous") {
            cue.follow = Follow::afterPrevious;
        } else {
            throw AgentFailure("follow must be go, with_previous, or after_previous.");
        }
    }
    if (auto notes = textOf(arguments, "notes")) {
        cue.notes = *notes;
    }
    notBelowZero(arguments, "pre_wait", cue.preWait);
    setTruth(arguments, "enabled", cue.isEnabled);
    if (const JSONValue* duration = member(arguments, "group_duration")) {
        // Stricter than pre_wait, which turns a negative number into 0: here 0, negative numbers
        // and non-numbers fail, and null is the one way to clear the duration.
        auto seconds = duration->isNull() ? std::nullopt : duration->doubleValue();
        if (duration->isNull()) {
            cue.groupDuration.reset();
        } else if (seconds && std::isfinite(*seconds) && *seconds > 0) {
            cue.groupDuration = *seconds;
        } else {
            throw AgentFailure("group_duration must be positive, finite seconds or null.");
        }
    }
    if (member(arguments, "description_override")) {
        auto text = textOf(arguments, "description_override");
        if (text && !QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(*text).empty()) {
            cue.descriptionOverride = *text;
        } else {
            cue.descriptionOverride.reset();
        }
    }
    if (auto keep = truth(arguments, "keep_on_screen")) {
        cue.keepOnScreen = *keep;
    }
    if (const JSONValue* view = member(arguments, "operator_view")) {
        if (view->isNull()) {
            cue.operatorView.reset();
        } else {
            cue.operatorView = AgentReaders::choice<CueOperatorView>(view, "operator_view");
        }
    }
    // A list is stored even when empty, which is a different state from no list at all; a value
    // that isn't a list, such as null, resets to the latter. Entries that aren't text are skipped
    // without failing the call.
    if (const JSONValue* outputs = member(arguments, "visual_output_ids")) {
        if (const auto* list = outputs->arrayValue()) {
            std::vector<std::string> ids;
            for (const JSONValue& id : *list) {
                if (auto text = id.stringValue()) {
                    ids.push_back(*text);
                }
            }
            cue.visualOutputIDs = std::move(ids);
        } else {
            cue.visualOutputIDs.reset();
        }
    }
    if (const JSONValue* device = member(arguments, "audio_device_id")) {
        if (device->isNull()) {
            // Null clears the choice, while blank text is refused, so an empty string can't be
            // stored as a device. The text is kept exactly as given and isn't compared with
            // connected devices here.
            cue.audioDeviceID.reset();
        } else if (device->ifString() && !QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(*device->ifString()).empty()) {
            cue.audioDeviceID = *device->ifString();
        } else {
            throw AgentFailure("audio_device_id needs a device UID, system, or null to follow defaults.");
        }
    }
    if (const JSONValue* geometry = member(arguments, "geometry")) {
        if (geometry->isNull()) {
            cue.geometry.reset();
        } else {
            // Starting from the current geometry lets one field be changed alone: {"scale": 2}
            // keeps the position, rotation and opacity. A cue without geometry starts from the
            // full frame.
            CueGeometry g = cue.geometry.value_or(CueGeometry::full());
            auto field = [&](std::string_view key, double& value) {
                if (auto read = number(*geometry, key)) {
                    value = *read;
                }
            };
            field("scale", g.scale);
            field("x", g.x);
            field("y", g.y);
            field("rotation", g.rotation);
            field("opacity", g.opacity);
            // Limits are applied after all fields are read, so they also hold for values carried
            // over from the cue. A scale of 10 becomes 4 and an x of -3 becomes -1; rotation has
            // no limit.
            g.scale = std::clamp(g.scale, 0.05, 4.0);
            g.x = std::clamp(g.x, -1.0, 1.0);
            g.y = std::clamp(g.y, -1.0, 1.0);
            g.opacity = std::clamp(g.opacity, 0.0, 1.0);
            cue.geometry = g;
        }
    }
}

// Everything is validated, built and looked up before the single edit, so a bad section or after
// fails while the show is still unchanged.
AgentService::Outcome AgentService::addCue(Request& request)
{
    AgentHost& host = *request.host;
    const JSONValue& arguments = request.arguments;
    const std::string type = AgentReaders::text(member(arguments, "type"), "type");
    validateCueArguments(arguments, type);
    CueKind kind = makeKind(type, arguments, host, std::nullopt);
    Cue cue;
    cue.id = QRVNSupport::UUID::random();
    // The default name is worked out from kind, so this must come before kind is moved into the
    // cue on the next line. An empty name given as text is used as it is.
    cue.name = textOf(arguments, "name").value_or(defaultName(type, kind, host));
    cue.kind = std::move(kind);
    applyCommon(cue, arguments);
    std::optional<QRVNSupport::UUID> section, after;
    if (const JSONValue* value = member(arguments, "section")) {
        section = findSection(value, host).id;
    }
    if (const JSONValue* value = member(arguments, "after")) {
        after = findCue(value, host).id;
    }
    apply(host, ShowEdit::insertCue(cue, section, after));
    // The show is read again after the edit so the summary describes the cue as stored. The local
    // copy stands in when the cue can't be found there.
    auto show = host.show();
    const Cue* added = show ? show->cue(cue.id) : nullptr;
    return cueSummary(added ? *added : cue, host);
}

AgentService::Outcome AgentService::updateCue(Request& request)
{
    AgentHost& host = *request.host;
    const JSONValue& arguments = request.arguments;
    Cue cue = findCue(member(arguments, "cue"), host);
    // The type comes from the stored cue, not from the arguments, so an update can't turn a video
    // into a sound. Validation and makeKind both use it.
    const std::string type = cueType(cue.kind);
    validateCueArguments(arguments, type);
    // The present kind is passed as base, which is what makes settings left out of the arguments
    // keep their values.
    cue.kind = makeKind(type, arguments, host, cue.kind);
    // Without a name the old one stays, even if the media changed; default names are given only
    // when a cue is added.
    if (auto name = textOf(arguments, "name")) {
        cue.name = *name;
    }
    applyCommon(cue, arguments);
    apply(host, ShowEdit::updateCue(cue));
    auto show = host.show();
    const Cue* updated = show ? show->cue(cue.id) : nullptr;
    JSONValue summary = cueSummary(updated ? *updated : cue, host);
    JSONValue::Object accepted;
    if (const auto* object = arguments.objectValue()) {
        for (const auto& [key, value] : *object) {
            if (key == "cue") {
                continue;
            }
            // Reports the value the summary now holds for each key sent, so the caller can see
            // where a limit changed it: if the summary carries level, a sent 1.5 comes back as 1
            // for a video. A key the summary lacks is echoed as sent.
            const JSONValue* now = summary.member(key);
            accepted[key] = now ? *now : value;
        }
    }
    (*summary.objectValue())["accepted_changes"] = JSONValue(std::move(accepted));
    return summary;
}

} // namespace QRVNLiveAgent
