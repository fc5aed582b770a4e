/*
 * Builds the catalog of tools an agent client can call, each with its name, tier, description and
 * a JSON Schema for its arguments. Small helpers make schema fragments, buildCatalog() assembles
 * them into one list, and AgentTools::all() builds that list on first use and keeps it.
 * AgentTools::tool() searches the same list by name, and mcpDescription() turns one entry into the
 * JSON a client is shown. The code here only describes tools: a limit stated in a description is
 * advice to the client, while one stated as a schema keyword can be checked mechanically. Once
 * built, the catalog is constant.
 */
#include "QRVNLiveAgentKit/AgentTools.hpp"

#include <utility>

namespace QRVNLiveAgentKit {

namespace {

using Object = JSONValue::Object;
using Strings = std::vector<std::string>;

// Keeps the order of the values. An empty list gives an empty JSON array rather than null, which
// schema() relies on for tools with no required arguments.
JSONValue stringArray(const Strings& values)
{
    JSONValue::Array array;
    array.reserve(values.size());
    for (const auto& value : values) {
        array.emplace_back(value);
    }
    return JSONValue(std::move(array));
}

// Every argument schema: an object that forbids unlisted members and always has "required".
JSONValue schema(Object properties, const Strings& required = {})
{
    // A call such as schema({}) gives empty properties and an empty required list, so only an
    // empty object satisfies it. Nothing compares `required` with `properties`: a misspelt
    // required name would demand a member that additionalProperties then forbids, and no arguments
    // could pass.
    return JSONValue::object({
        {"type", "object"},
        {"properties", JSONValue(std::move(properties))},
        {"required", stringArray(required)},
        {"additionalProperties", false},
    });
}

// The allowed values are optional, so that free text and a closed choice share one helper. Without
// them the enum key is left out and any string fits. An empty list is not the same as none: it
// would write an enum that nothing matches.
JSONValue string(const std::string& description, const std::optional<Strings>& allowed = std::nullopt)
{
    Object members{{"type", JSONValue("string")}, {"description", JSONValue(description)}};
    if (allowed) {
        // The match against enum is exact and case-sensitive, so these strings are part of the
        // interface: renaming one breaks clients that send the old spelling.
        members.emplace("enum", stringArray(*allowed));
    }
    return JSONValue(std::move(members));
}

// The type must be a JSON Schema type name, as it is written out unchecked. Fragments that need
// limits, null or an enum are spelled out where they are used, because this helper has no room for
// them.
JSONValue typed(const char* type, const std::string& description)
{
    return JSONValue::object({{"type", type}, {"description", description}});
}

// Accepts fractions, so it serves seconds and levels. It sets no range: where a description says
// "0 to 1", a value of 3 still satisfies the schema.
JSONValue number(const std::string& description) { return typed("number", description); }
// For positions and counts, where 2.5 must not fit. Positions are described as starting from 1,
// but 0 and negative numbers satisfy this fragment too.
JSONValue integer(const std::string& description) { return typed("integer", description); }
JSONValue boolean(const std::string& description) { return typed("boolean", description); }

// Lets a client send null as a value in its own right, distinct from leaving the member out.
// update_cue depends on the difference: an omitted out_point stays as it is, while a null one
// means play to the end.
JSONValue nullableNumber(const std::string& description)
{
    return JSONValue::object({{"type", JSONValue::array({"number", "null"})}, {"description", description}});
}

// One wording for every argument that names a cue, from fire_cue to create_cue_group, so a change
// here reaches them all. The value is made on the first call, which keeps it independent of the
// order in which other statics are set up, and callers copy it into their own schemas.
const JSONValue& cueRef()
{
    static const JSONValue value = string("A cue: its id, its number in the run of show (\"4\"), or its exact name.");
    return value;
}

// Offers no number, unlike cueRef(): a group is named only by its id or its exact name, and the
// name has to be unique to serve.
const JSONValue& cueGroupRef()
{
    static const JSONValue value = string("A cue group: its id or its exact, unique name.");
    return value;
}

// Shared by the section tools and by the tools that place a cue: add_cue, move_cue and add_song.
const JSONValue& sectionRef()
{
    static const JSONValue value = string("A section: its id or its exact title.");
    return value;
}

// The one list of layer names. It feeds the enum for custom layers in screens, looks and network
// feeds, and also the text that buildCatalog() joins for the older screens list, so a name added
// here shows up in all of them, in this order.
const Strings& layerNames()
{
    static const Strings names{"background", "media", "slides", "graphics", "holding", "messages"};
    return names;
}

// Used as the enum for screens, looks and network feeds. The description of the older screens list
// in buildCatalog() repeats these four names by hand, so it has to be edited along with this list.
const Strings& presetNames()
{
    static const Strings names{"everything", "clean", "overlay", "backdrop"};
    return names;
}

// The enum for the type argument of add_cue. That tool's description lists the same types in
// prose, and many texts in cueProperties() begin with the types they apply to, so a new type means
// going through those as well.
const Strings& cueTypes()
{
    static const Strings types{
        "slides", "video", "image", "audio", "playlist", "timer", "message", "lower_third", "clear", "spotify", "music"};
    return types;
}

// A preset name or a custom list of layers.
JSONValue showsAlternatives(std::optional<std::string> description)
{
    // The JSON type tells the two forms apart. "clean" fits the first branch and ["slides",
    // "messages"] the second, while a bare "slides" fits neither, since it is a layer and not a
    // preset. An empty array fits the second branch, as no minimum length is set.
    Object members{{"anyOf", JSONValue::array({
                                 string("Screen preset.", presetNames()),
                                 JSONValue::object({{"type", "array"}, {"items", string("Layer.", layerNames())}}),
                             })}};
    // The description sits beside anyOf, so it covers both branches. Callers that pass nullopt get
    // no description key at all, rather than an empty one, and rely on the texts inside the
    // branches.
    if (description) {
        members.emplace("description", JSONValue(*description));
    }
    return JSONValue(std::move(members));
}

// The items may follow any schema, despite the name; the callers here pass string fragments, with
// or without an enum. No minimum length is set, so an empty array fits.
JSONValue stringArrayOf(const JSONValue& items, std::optional<std::string> description = std::nullopt)
{
    Object members{{"type", JSONValue("array")}, {"items", items}};
    if (description) {
        members.emplace("description", JSONValue(*description));
    }
    return JSONValue(std::move(members));
}

// The lyrics format in words, shared by add_song and update_song so that both tools promise the
// same rules. It is the only place a client learns the headings and credit lines, so it has to
// follow whatever the song parser accepts.
const char* lyricsDescription =
    "Lyrics as plain text. [Verse 1], [Chorus], [Bridge] headings (or a heading alone on its line) make sections; a "
    "heading with no words repeats that section; a blank line starts a new slide. Title:, Author:, Copyright:, and "
    "CCLI: lines fill the credits. Without headings, a block sung more than once becomes the Chorus.";

// The settings of all cue types in one flat set, used by both add_cue and update_cue. The schema
// does not tie a setting to a type: `seconds` on a video cue still fits, and only the prefix in
// the text, such as "timer countdown:", says where it belongs. Keep that prefix when adding a
// setting.
const Object& cueProperties()
{
    // The lambda runs once, on the first call, so the set can be filled step by step and still end
    // up const. Later calls return the same object, which is why withCueProperties() works on a
    // copy.
    static const Object properties = [] {
        Object p;
        p.emplace("name", string("The cue's name in the run of show."));
        // add_song lists the same three values for the cue it makes; the two lists are separate
        // and have to be changed together.
        p.emplace("follow", string("When it starts: on GO, together with the cue above, or when the cue above ends.",
                                Strings{"go", "with_previous", "after_previous"}));
        p.emplace("notes", string("Operator notes shown in the inspector."));
        p.emplace("pre_wait", number("Seconds to wait after it's triggered before it starts."));
        p.emplace("enabled", boolean("False skips the cue."));
        // exclusiveMinimum rules out 0 itself: 0.5 fits, 0 and -1 do not. Null fits as well,
        // because numeric limits in JSON Schema apply only to numbers, so clearing the duration
        // needs no special number.
        p.emplace("group_duration",
            JSONValue::object({{"type", JSONValue::array({"number", "null"})}, {"exclusiveMinimum", 0},
                {"description", "Positive seconds before a group advances past a cue that has no natural end. Null "
                                "clears the explicit duration."}}));
        p.emplace("description_override",
            JSONValue::object({{"type", JSONValue::array({"string", "null"})},
                {"description", "Custom What It Does text. Null or blank text restores the automatic description."}}));
        p.emplace("keep_on_screen",
            boolean("slides, video, image: keep other full-screen pictures when this cue starts."));
        // Three cases have to stay distinct: omitted says nothing about routing, null follows the
        // show defaults, and [] sends the picture to no audience destination. Treating null and []
        // alike would turn "use the defaults" into "show it nowhere".
        p.emplace("visual_output_ids",
            JSONValue::object({{"type", JSONValue::array({"array", "null"})},
                {"items", JSONValue::object({{"type", "string"}})},
                {"description", "Visual cue: destination IDs from get_show screens (display IDs, network feed IDs, or "
                                "test-window). Null follows the show defaults; [] sends to no audience destinations."}}));
        p.emplace("audio_device_id",
            JSONValue::object({{"type", JSONValue::array({"string", "null"})},
                {"description", "video, audio: output UID from get_show sound.available_outputs. Null follows the "
                                "show/bus defaults; system explicitly uses this computer's default. Spotify and Music "
                                "use their own app output."}}));
        // Both limits are inclusive: 0, which cuts, and 10 fit, while 10.5 does not. Null passes
        // beside them and means the show default, which is not the same as 0.
        p.emplace("slide_dissolve",
            JSONValue::object({{"type", JSONValue::array({"number", "null"})}, {"minimum", 0}, {"maximum", 10},
                {"description", "slides: slide-change dissolve in seconds, 0 cuts. Null follows the show default."}}));
        // Null has to appear twice. The type list admits it, but enum is tested against the whole
        // value as well, so without nullptr among the choices a null would be refused. The
        // string() helper can't express this, which is why the fragment is written out.
        p.emplace("operator_view",
            JSONValue::object({{"type", JSONValue::array({"string", "null"})},
                {"enum", JSONValue::array({"cues", "slides", nullptr})},
                {"description", "slides: operator workspace when this cue starts. Null keeps the current workspace. "
                                "Slides returns to Cues when cleared; a manual view choice takes control back."}}));
        p.emplace("media", string("slides, video, image, audio: the library item to play (id or name). Use "
                                  "import_media first."));
        // Only two of the names in layerNames() are choices for a cue, so the list is written out
        // instead of shared.
        p.emplace("layer", string("video, image: background (behind everything, for loops) or media (default).",
                               Strings{"background", "media"}));
        p.emplace("loops", boolean("video, audio: loop until stopped."));
        p.emplace("fade_in", number("Seconds to fade in."));
        p.emplace("fade_out", number("Seconds to fade out when stopped or at its end."));
        // One key carries two scales: 0.5 is half level for a video, while 50 is half for a
        // Spotify cue. A single range in the schema would be wrong for one of them, so the scale
        // is given only in the text.
        p.emplace("level", number("video, audio, playlist: 0 to 1 (0 is silent). spotify, music: 0 to 100."));
        p.emplace("in_point", number("video, audio: seconds into the file to start."));
        p.emplace("out_point", nullableNumber("video, audio: seconds into the file to stop; null plays to the end."));
        p.emplace("bus", string("audio, playlist: which sound output.", Strings{"house", "headphones"}));
        p.emplace("role", string("audio: music (one at a time, crossfades) or effect (plays on top).",
                              Strings{"music", "effect"}));
        p.emplace("start_slide", integer("slides: the slide to open on, from 1."));
        p.emplace("mode", string("timer: count down from seconds, count to a clock time, or count up.",
                              Strings{"countdown", "count_to", "count_up"}));
        p.emplace("seconds", number("timer countdown: length in seconds."));
        // A plain string to the schema: "19:30" is the expected form, but no pattern demands it.
        // The planned start of a section is described the same way.
        p.emplace("time", string("timer count_to: the clock time, 24-hour \"HH:MM\"."));
        p.emplace("show_on_audience", boolean("timer: also show the countdown to the audience."));
        p.emplace("warn_at", number("timer: seconds left when it turns amber."));
        p.emplace("text", string("message: the words."));
        p.emplace("to", string("message: who sees it.", Strings{"speaker", "audience"}));
        p.emplace("duration", nullableNumber("message, lower_third: seconds before it clears itself; null stays up."));
        p.emplace("title",
            JSONValue::object({{"type", JSONValue::array({"string", "null"})},
                {"description", "timer: the audience title, separate from the cue name; null or blank shows only the "
                                "time. lower_third: the name line (text required)."}}));
        p.emplace("subtitle", string("lower_third: the second line."));
        // The clear tool repeats this list and has to be kept equal to it. It isn't layerNames():
        // it adds music and everything, and has no background or holding.
        p.emplace("target", string("clear: what it clears.",
                                Strings{"slides", "media", "graphics", "music", "messages", "everything"}));
        p.emplace("link", string("spotify: a Spotify song, album, or playlist link."));
        p.emplace("reference", string("music: the song's Music library persistent ID (16 hexadecimal characters). "
                                      "spotify: a Spotify URI. Music library IDs can be copied from a captured cue in "
                                      "the app."));
        p.emplace("artist", string("spotify, music: the displayed artist for a track."));
        p.emplace("start_at", number("spotify, music tracks: seconds into the song to start. Seeking is controlled by "
                                     "the music app, not sample accurate."));
        p.emplace("play_for", nullableNumber("spotify, music tracks: seconds to play after the start point; null "
                                             "plays to the end."));
        p.emplace("shuffle", boolean("spotify playlist or album, playlist: shuffle the songs."));
        // The order of the array is the playing order, so it must be kept as the client sent it.
        // Entries may be ids or names, and nothing in the schema forbids the same song twice.
        p.emplace("songs", JSONValue::object({{"type", "array"}, {"items", JSONValue::object({{"type", "string"}})},
                               {"description", "playlist: the library sound files to play, in order (ids or names). "
                                               "Use import_media first."}}));
        p.emplace("repeat", boolean("playlist: start again after the last song (default true)."));
        p.emplace("crossfade", number("playlist: seconds each song overlaps the next (default 5, 0 back to back)."));
        p.emplace("fade", number("clear: seconds to fade."));
        p.emplace("stop_cue",
            JSONValue::object({{"type", JSONValue::array({"string", "null"})},
                {"description", "clear: stop just this cue (id, number, or name), fading over fade \u2014 e.g. fade out "
                                "the walk-in music or stop the speaker timer. Null goes back to clearing target."}}));
        // One fragment for all five numbers of the geometry, since their ranges are told together
        // in its description. None of the five is required, so {"scale": 0.5} fits by itself,
        // while an unlisted member such as "width" does not.
        const JSONValue plainNumber = JSONValue::object({{"type", "number"}});
        p.emplace("geometry",
            JSONValue::object({{"type", JSONValue::array({"object", "null"})},
                {"description", "video, image, slides: placement. scale 0.05\u20131, x and y \u22121\u20261 (shares of "
                                "the screen, right and up), rotation in degrees, opacity 0\u20131. Omit for full "
                                "screen."},
                {"properties", JSONValue::object({{"scale", plainNumber}, {"x", plainNumber}, {"y", plainNumber},
                                   {"rotation", plainNumber}, {"opacity", plainNumber}})},
                {"additionalProperties", false}}));
        return p;
    }();
    return properties;
}

// Joins the shared cue settings with the arguments of one tool. On a clash the tool's own entry
// wins, so a tool can give a shared setting its own wording; at present no names clash.
Object withCueProperties(std::initializer_list<std::pair<const std::string, JSONValue>> own)
{
    // A copy, because the shared set serves both add_cue and update_cue: `type` added for one must
    // not appear in the other.
    Object merged = cueProperties();
    for (const auto& [name, value] : own) {
        merged.insert_or_assign(name, value);
    }
    return merged;
}

// The order of the add() calls is the order in which all() lists the tools. Names must be unique,
// and nothing here checks it: AgentTools::tool() returns the first match, so a second tool of the
// same name could never be found. The tier is chosen by hand for each tool and is not derived from
// its schema.
std::vector<AgentTool> buildCatalog()
{
    std::vector<AgentTool> tools;
    auto add = [&](const char* name, AgentTier tier, const char* description, JSONValue inputSchema) {
        tools.push_back(AgentTool{name, tier, description, std::move(inputSchema)});
    };
    const auto observe = AgentTier::observe;
    const auto run = AgentTier::run;
    const auto edit = AgentTier::edit;

    // Reading and running tools.
    add("get_show", observe,
        "The open show: its title and file, whether Show Mode is on, every section and cue (with ids, numbers, types, "
        "and settings), cue groups, the media library, songs, and how the screens are set up. Call this first, and "
        "again after changes.",
        schema({}));
    // The names opening, waiting_on and didnt_play tie this text to that of go: go answers before
    // a slow file has opened, and a later failure is read here. Each failure is said once, so a
    // client has to act on it when it sees it.
    add("get_state", observe,
        "What's live right now: the next cue, cues running (one still opening its file says so, and the file it "
        "waits on), the live deck and slide, the timer, messages, the safe slide, Panic, and the active cue group's "
        "step, repeat setting, and wait for GO. didnt_play lists cues a go or fire_cue left opening that have since "
        "failed to play, each said once.",
        schema({}));
    add("ready_check", observe,
        "The pre-show Ready check: screens, sound, music apps, missing files, and schedule, each with what to fix.",
        schema({}));
    add("list_displays", observe, "Displays connected to this computer, with the ids set_screens uses.", schema({}));
    // The limits are keywords here, so 0.3 and 5 fit and 6 does not. The default of 2 seconds
    // stands only in the text: whoever carries out the call has to supply it when the argument is
    // missing.
    add("list_ndi_sources", observe,
        "Discover NDI senders on the local network. Does not start a cue. Requires the NDI runtime and local-network "
        "access. An empty list means no sources were discovered during this wait.",
        schema({{"wait_seconds", JSONValue::object({{"type", "number"}, {"minimum", 0.3}, {"maximum", 5},
                                     {"description", "Seconds to wait for discovery, 0.3\u20135 (default 2)."}})}}));
    add("go", run,
        "GO: fire the cue marked Next. Answers within a second: a cue still opening its file then is named under "
        "opening, with the file it waits on (waiting_on); one that then doesn't play is said in the history and the "
        "next get_state's didnt_play.",
        schema({}));
    add("fire_cue", run,
        "Fire one cue now, out of order. The show continues after it. Answers within a second, as go does.",
        schema({{"cue", cueRef()}}, {"cue"}));
    add("set_next", run, "Mark a cue as Next without firing it.", schema({{"cue", cueRef()}}, {"cue"}));
    add("panic", run, "Panic: fade everything out. Called again during the fade, stops at once.", schema({}));
    add("pause_all", run, "Pause everything playing.", schema({}));
    add("resume_all", run, "Resume everything paused.", schema({}));
    add("talk_over", run,
        "Dip all music while someone talks over it (on: true), or bring it back (on: false). It also ends by itself "
        "when the music ends.",
        schema({{"on", boolean("true dips the music, false brings it back.")}}, {"on"}));
    // The targets repeat those of the clear cue in cueProperties(). Only the target is required,
    // so a call with no fade relies on the default of 1 second that the text promises.
    add("clear", run, "Clear one layer, or everything.",
        schema({{"target", string("What to clear.",
                               Strings{"slides", "media", "graphics", "music", "messages", "everything"})},
                   {"fade", number("Seconds to fade (default 1).")}},
            {"target"}));
    add("safe_slide", run, "Put the safe slide up on every screen, or take it down.",
        schema({{"on", boolean("True puts it up.")}}, {"on"}));
    // Only action is required, because index belongs to goto and section to section. The schema
    // can't tell that {"action": "goto"} lacks its index, so that case is left to the code that
    // carries out the call.
    add("slide", run,
        "Move the live deck: next or previous slide (a lyric slide shown in parts steps through its parts), a slide "
        "number, or the next section starting with a name or letter (\"Chorus\", \"V\").",
        schema({{"action", string("What to do.", Strings{"next", "previous", "goto", "section"})},
                   {"index", integer("goto: the slide number, from 1.")},
                   {"section", string("section: a section name or its first letter.")}},
            {"action"}));
    // The text is required even for clearing: an empty string clears the message, while a call
    // without text does not fit the schema. A forgotten argument is thus never taken for a request
    // to clear.
    add("send_message", run,
        "Show a message to the speaker (confidence screen only) or the audience. Empty text clears it.",
        schema({{"text", string("The message.")}, {"to", string("Who sees it.", Strings{"speaker", "audience"})}},
            {"text", "to"}));
    // The number is a change and not a new length: 60 adds a minute and -60 takes one away, so the
    // schema must not gain a minimum of 0.
    add("adjust_timer", run, "Add or take away time from the running timer.",
        schema({{"seconds", number("Seconds to add (negative takes away).")}}, {"seconds"}));
    add("quit_app", run,
        "Save the show and quit Quorvane. Refused while cues are playing unless force is true, since quitting stops "
        "the screens and sound.",
        schema({{"force", boolean("Quit even though cues are playing, and without waiting for a save or slides still being "
                                    "drawn; the answer names what didn't land.")}}));
    add("restart_app", run,
        "Save the show, quit Quorvane, and open it again with the same show. Waits until it's back. Refused while cues "
        "are playing unless force is true.",
        schema({{"force", boolean("Restart even though cues are playing.")}}));
    // Carries the observe tier, as the reading tools do, while quit_app and restart_app carry run.
    add("launch_app", observe,
        "Open Quorvane if it isn't running and wait until agent control is ready. Agent control must have been left "
        "on in its Settings.",
        schema({}));
    add("lock_show", run,
        "Enter Show Mode so nothing can be edited (the operator returns to Edit). Live controls keep working.",
        schema({}));

    // Building tools.
    add("new_show", edit,
        "Start a new show and make it the open show (the current one is saved first). Give a path to save it there "
        "right away; otherwise it saves itself until save_show names it.",
        schema({{"title", string("The show's title.")},
                   {"template", string("A starting layout.",
                                    Strings{"blank", "presentation", "conference", "panel", "awards"})},
                   {"path", string("Where to save it: a .quorvane path. Omit to decide later.")}},
            {"title"}));
    add("open_show", edit, "Open a saved show (.quorvane).",
        schema({{"path", string("The show's path.")},
                   {"kept", boolean("Open it with the changes Quorvane kept on this computer when the show's disk "
                                    "couldn't take them.")}},
            {"path"}));
    // The path decides between two behaviours: without it the show is saved where it is, with it
    // the show is saved there and that copy becomes the one being worked on.
    add("save_show", edit, "Save the show. With a path, saves it there (a .quorvane) and keeps working in that copy.",
        schema({{"path", string("A .quorvane path, to save as.")}}));
    add("set_title", edit, "Rename the show.",
        schema({{"title", string("The title.")}, {"subtitle", string("A subtitle.")}}, {"title"}));
    add("import_media", edit,
        "Copy files into the show: videos, images, sound files, and PDF, Keynote, or PowerPoint decks (decks become "
        "slides with notes). Returns each new library item's id. With add_cues, also adds a cue for each at the end of "
        "the run of show.",
        schema({{"paths", stringArrayOf(JSONValue::object({{"type", "string"}}), "File paths.")},
                   {"add_cues", boolean("Also add a cue for each file.")}},
            {"paths"}));
    add("add_ndi_source", edit,
        "Add a discovered NDI source to the media library, optionally with a video cue. Nothing fires. This is a live "
        "network source, not a file copied into the show.",
        schema({{"name", string("Exact advertised source name from list_ndi_sources.")},
                   {"url", JSONValue::object({{"type", JSONValue::array({"string", "null"})},
                               {"description", "Optional source URL returned by list_ndi_sources."}})},
                   {"add_cue", boolean("Also add a video cue (default false).")},
                   {"cue_name", string("Optional name for the new cue.")}},
            {"name"}));
    {
        // Made apart from the tool because it describes one entry of the feeds array; the
        // enclosing braces keep the name local. It goes through schema(), so an unknown member
        // inside a feed is refused too. Preset and layers may both be given as far as the schema
        // goes; only the text says that layers replace preset.
        JSONValue feed = schema(
            {
                {"id", string("Existing feed UUID; omit to create a feed.")},
                {"name", string("Name shown to NDI receivers; must be unique within this show.")},
                {"preset", string("Picture selection.", presetNames())},
                {"layers", stringArrayOf(string("Custom layer; use instead of preset.", layerNames()))},
                {"transparent", boolean("Keep a transparent background for an overlay feed.")},
                {"sound", boolean("Also send the sound of playing videos. Default false.")},
                {"alpha_mode", string("Alpha encoding. off is opaque; straight and premultiplied preserve transparency.",
                                   Strings{"off", "straight", "premultiplied"})},
                {"source",
                    JSONValue::object({{"anyOf", JSONValue::array({string("Picture to send.", Strings{"audience", "stage"}),
                                                     schema({{"screen", string("Logical screen id from get_show.")}},
                                                         {"screen"})})},
                        {"description", "audience uses this feed's layers; stage uses the confidence picture; {screen: "
                                        "id} mirrors that logical screen and its look."}})},
                {"lyric_lines", JSONValue::object({{"type", JSONValue::array({"integer", "null"})}, {"minimum", 1},
                                    {"maximum", 8}, {"description", "Maximum lyric lines, 1\u20138; null shows whole slides."}})},
                {"width", JSONValue::object({{"type", "integer"}, {"minimum", 16}, {"maximum", 8192},
                              {"description", "Even pixel width."}})},
                {"height", JSONValue::object({{"type", "integer"}, {"minimum", 16}, {"maximum", 8192}})},
                {"fps", JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 120}})},
                {"frame_rate",
                    schema({{"numerator", JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 120000}})},
                               {"denominator",
                                   JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 120000}})}},
                        {"numerator", "denominator"})},
            },
            {"name"});
        // The list is the complete new state and not a change: with feeds A and B running, sending
        // only A stops B. The feeds argument is therefore required, so that stopping everything
        // takes an explicit [] and can't come from leaving it out.
        add("set_network_feeds", edit,
            "Set the complete list of NDI picture outputs. Omitted feeds stop sending; [] stops all NDI outputs. "
            "Changes are live. Include an existing feed's id from get_show to preserve cue routing. In a show with "
            "logical screens, new feeds receive a screen and removed feeds leave placeholders. With sound true, a feed "
            "also sends the sound of playing videos (not sound files, Spotify, or Music).",
            schema({{"feeds", JSONValue::object({{"type", "array"}, {"items", feed}})}}, {"feeds"}));
    }
    add("add_section", edit, "Add a section to the run of show.",
        schema({{"title", string("The section's title.")}, {"index", integer("Position, from 1. Omit for the end.")},
                   {"start", string("Planned start, 24-hour \"HH:MM\".")},
                   {"minutes", integer("Planned length in minutes.")}},
            {"title"}));
    // Clearing uses plain values in place of null: an empty start and 0 minutes. Both fit the
    // ordinary string and integer fragments, so a minimum of 1 on minutes would take away the way
    // to clear it.
    add("update_section", edit, "Rename, reschedule, or move a section.",
        schema({{"section", sectionRef()}, {"title", string("A new title.")},
                   {"start", string("Planned start, \"HH:MM\"; empty clears it.")},
                   {"minutes", integer("Planned length in minutes; 0 clears it.")},
                   {"index", integer("Move to this position, from 1.")}},
            {"section"}));
    add("delete_section", edit, "Delete a section and its cues.", schema({{"section", sectionRef()}}, {"section"}));
    // Only the type is required. `after` and `section` are both optional and may come together;
    // the text gives `after` the first say, then the end of the section, then the end of the run
    // of show.
    add("add_cue", edit,
        "Add a cue. Types: slides (a deck), video, image, audio (a library item), playlist (several library sound "
        "files that crossfade \u2014 walk-in music), timer, message, lower_third, clear, spotify, music. Music uses a "
        "library persistent ID; Spotify uses a link. Both play through their own app's sound output. It goes after "
        "`after`, or at the end of `section`, or at the end of the run of show. Returns the cue.",
        schema(withCueProperties({{"type", string("The kind of cue.", cueTypes())}, {"section", sectionRef()},
                   {"after", string("Insert after this cue (id, number, or name).")}}),
            {"type"}));
    // Has cue where add_cue has type, section and after. Since unlisted members are forbidden,
    // {"cue": "4", "type": "video"} does not fit, which is how the schema keeps a cue's type
    // fixed. Changing its place goes through move_cue.
    add("update_cue", edit,
        "Change a cue's settings. Only the settings you give change; its type stays the same.",
        schema(withCueProperties({{"cue", cueRef()}}), {"cue"}));
    add("delete_cue", edit, "Delete a cue.", schema({{"cue", cueRef()}}, {"cue"}));
    // All three are required, so the section has to be named even when the cue stays in the one it
    // is in. The index counts within that section.
    add("move_cue", edit, "Move a cue to a position in a section.",
        schema({{"cue", cueRef()}, {"section", sectionRef()}, {"index", integer("Position, from 1.")}},
            {"cue", "section", "index"}));
    // minItems refuses a group of one. The other conditions (consecutive cues, one section, whole
    // With Previous bundles, no cue already grouped) depend on the show, so they can't be put in
    // the schema and stand in the text.
    add("create_cue_group", edit,
        "Group two or more consecutive cues in one section. Include whole With Previous bundles. Cues cannot belong to "
        "another group. Member order follows the rundown and stored follow settings are preserved.",
        schema({{"name", string("The group's name.")},
                   {"cues", JSONValue::object({{"type", "array"}, {"items", cueRef()}, {"minItems", 2}})},
                   {"repeat", boolean("Repeat the group until stopped; defaults to false.")}},
            {"name", "cues"}));
    add("update_cue_group", edit,
        "Rename a cue group or change whether it repeats. Group membership and each cue's follow settings stay the "
        "same.",
        schema({{"group", cueGroupRef()}, {"name", string("The new group name.")},
                   {"repeat", boolean("Repeat the group until stopped.")}},
            {"group"}));
    add("remove_cue_group", edit, "Remove a group while preserving all its cues and their stored follow settings.",
        schema({{"group", cueGroupRef()}}, {"group"}));
    add("add_song", edit,
        "Make a song from lyrics and add a cue that plays it. Songs play as slides with Verse, Chorus, and Bridge "
        "sections the operator can jump to.",
        schema({{"lyrics", string(lyricsDescription)},
                   {"look", string("over_background: see-through words over the background loop; lower_third: words "
                                   "along the bottom; on_black.",
                                Strings{"over_background", "lower_third", "on_black"})},
                   {"lines_per_slide", integer("Most lines on one slide, 1\u20138 (default 4).")},
                   {"order", string("The sung order as section codes or names, e.g. \"V1 C V2 C B C\". Omit to follow "
                                    "the lyrics.")},
                   {"credits", boolean("Show title, author, copyright, and CCLI on the first slide (default true).")},
                   {"section", sectionRef()}, {"after", string("Insert the cue after this cue.")},
                   {"follow", string("When the song's cue starts.", Strings{"go", "with_previous", "after_previous"})}},
            {"lyrics"}));
    // The looks repeat those of add_song in a list of their own, so a new look has to be added to
    // both. Only the song is required, and what is left out is meant to stay unchanged, so the
    // texts here name no defaults, unlike those of add_song.
    add("update_song", edit,
        "Change a song's lyrics, order, look, or lines per slide. Its slides redraw at once, even live.",
        schema({{"song", string("The song: its cue, or its library item (id or name).")},
                   {"lyrics", string(lyricsDescription)},
                   {"look", string("How the words sit.", Strings{"over_background", "lower_third", "on_black"})},
                   {"lines_per_slide", integer("Most lines on one slide, 1\u20138.")},
                   {"order", string("The sung order as codes or names.")},
                   {"credits", boolean("Show credits on the first slide.")}},
            {"song"}));
    {
        // Joins the layer names for the description below, so the text can't drift from the enum
        // made from the same list.
        std::string layerList;
        for (const auto& name : layerNames()) {
            // The separator goes before each name but the first, so none trails: "background",
            // then "background, media", and so on to "messages".
            layerList += layerList.empty() ? name : ", " + name;
        }
        // Writes the same four members schema() would, with display as the required one. Its
        // lyric_lines differs from that of logical screens and looks: 0 to 8 and no null here, 1
        // to 8 or null there. The fragments are not interchangeable.
        JSONValue legacyScreen = JSONValue::object({
            {"type", "object"},
            {"properties",
                JSONValue::object({{"display", JSONValue::object({{"type", "string"}})},
                    {"shows", showsAlternatives("everything | clean | overlay | backdrop, or an array of layers: " + layerList)},
                    {"lyric_lines", JSONValue::object({{"type", "integer"}, {"minimum", 0}, {"maximum", 8}})}})},
            {"required", JSONValue::array({"display"})},
            {"additionalProperties", false},
        });
        // Nothing is required at the top, not even the id. Inside destination only the type is,
        // because a placeholder has no id to give. Keeping the existing ids matters, since cue
        // routing refers to them and the list replaces all logical screens.
        JSONValue logicalScreen = schema({
            {"id", string("Stable logical screen id; omit to reuse its connection or create one.")},
            {"name", string("Operator-facing screen name.")},
            {"role", string("Picture role.", Strings{"audience", "stage", "stream", "lobby"})},
            {"destination",
                schema({{"type", string("Connection kind.", Strings{"display", "ndi", "placeholder"})},
                           {"id", string("Display id or name from list_displays, or NDI feed UUID. Omit for placeholder.")}},
                    {"type"})},
            {"look_id", JSONValue::object({{"type", JSONValue::array({"string", "null"})},
                            {"description", "Saved look UUID; null uses custom settings."}})},
            {"shows", showsAlternatives(std::nullopt)},
            {"lyric_lines",
                JSONValue::object({{"type", JSONValue::array({"integer", "null"})}, {"minimum", 1}, {"maximum", 8}})},
        });
        // The name is required and the id is not, because without an id a look is matched by its
        // name, or made new.
        JSONValue look = schema(
            {
                {"id", string("Saved look UUID; omit to reuse a matching name or create one.")},
                {"name", string("Unique look name.")},
                {"shows", showsAlternatives(std::nullopt)},
                {"lyric_lines",
                    JSONValue::object({{"type", JSONValue::array({"integer", "null"})}, {"minimum", 1}, {"maximum", 8}})},
            },
            {"name"});
        // No argument is required, so a call can change one part and leave out the rest. Which
        // arguments exclude each other is told only in the description: logical_screens together
        // with screens still fits the schema, so the code that carries out the call has to refuse
        // it.
        add("set_screens", edit,
            "Configure screens and reusable looks. logical_screens replaces all logical screens; keep existing ids to "
            "preserve cue routing and use destination type placeholder for a disconnected screen. looks replaces the "
            "saved looks when supplied. The legacy screens list replaces audience display connections only, "
            "preserving other logical screens. Do not combine logical_screens with screens, speaker_display, or "
            "test_window. Changes are live. A named look and custom shows/lyric_lines cannot be set together.",
            schema({{"screens", JSONValue::object({{"type", "array"}, {"items", legacyScreen}})},
                {"logical_screens", JSONValue::object({{"type", "array"}, {"items", logicalScreen}})},
                {"looks", JSONValue::object({{"type", "array"}, {"items", look}})},
                {"speaker_display", string("The confidence screen's display id; empty for none.")},
                {"test_window", boolean("Use a test window when no screen is chosen.")}}));
    }
    // An empty image string is a request to go back to the title card, and differs from leaving
    // image out.
    add("set_safe_slide", edit, "What the safe slide shows: a title and subtitle, or a library image.",
        schema({{"title", string("The title.")}, {"subtitle", string("The subtitle.")},
            {"image", string("A library image (id or name); empty for a title card.")}}));
    add("undo", edit, "Undo the last change.", schema({}));
    add("redo", edit, "Redo the last undone change.", schema({}));
    return tools;
}

} // namespace

// The spelling of each tier outside the program, and the source agentTierFromRawValue() reads back
// from, so the texts must stay distinct. The views point at string literals and remain valid for
// the life of the program.
std::string_view rawValue(AgentTier tier)
{
    switch (tier) {
    case AgentTier::observe: return "observe";
    case AgentTier::run: return "run";
    case AgentTier::edit: return "edit";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer. The
    // switch has no default case, so a compiler that warns about unhandled enumerators can point
    // here when a tier is added.
    return "observe";
}

// Compares with rawValue() instead of holding a second table, so the two directions can't
// disagree. The match is exact: "edit" is found, while "Edit" and an empty text give nullopt. A
// new tier must also be in allAgentTiers, or its text will not be recognised.
std::optional<AgentTier> agentTierFromRawValue(std::string_view text)
{
    for (AgentTier tier : allAgentTiers) {
        if (rawValue(tier) == text) {
            return tier;
        }
    }
    return std::nullopt;
}

// The member names, including the camel case of inputSchema, are those of a tool in the Model
// Context Protocol and must stay as they are. The tier is left out, so a client can't read it from
// here.
JSONValue AgentTool::mcpDescription() const
{
    return JSONValue::object({{"name", name}, {"description", description}, {"inputSchema", inputSchema}});
}

namespace AgentTools {

// The first call builds the catalog, and the language makes that safe when several threads arrive
// at once. Later calls return the same vector, which never changes, so references to its entries
// stay valid until the program's statics are destroyed.
const std::vector<AgentTool>& all()
{
    static const std::vector<AgentTool> catalog = buildCatalog();
    return catalog;
}

// Walks the catalog in order and compares names exactly, so "Go" does not find "go"; an unknown
// name gives nullopt. The result is a copy of the entry with its whole schema, so code that looks
// at many tools does better to go through all().
std::optional<AgentTool> tool(std::string_view name)
{
    for (const auto& entry : all()) {
        if (entry.name == name) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace AgentTools

} // namespace QRVNLiveAgentKit
