/*
 * Tests how add_cue and update_cue turn an agent's JSON settings into stored cues, and what they
 * say when they refuse. Each test starts from a small open show, sends settings through the
 * service, then reads the cue back from the host by the id in the answer. This way the stored
 * value is checked and not only the reported one. Refusals are compared word for word, and the
 * host's lists of edits and notes show whether a call had any effect.
 */
#include "AgentServiceFixture.hpp"

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;

// Gives each test a fresh show with one cue, one library item or more of each kind the cues need,
// and a second, empty section. The empty section makes it visible where a new cue was put.
class CueToolsTest : public AgentServiceTest {
protected:
    CueToolsTest()
    {
        band = makeCue("Band");
        intro = makeItem("Intro", MediaKind::video);
        logo = makeItem("Logo", MediaKind::image);
        song = makeItem("Song", MediaKind::audio);
        other = makeItem("Other song", MediaKind::audio);
        deck = makeItem("Deck", MediaKind::deck);
        open(makeShow({makeSection("Main", {band}), makeSection("End", {})}, {intro, logo, song, other, deck}));
    }

    // The stored cue a call made or changed.
    Cue stored(const JSONValue& summary) const
    {
        // Only the id is read from the summary, so an older answer or a hand-made object with just
        // an id serves as well. The cue is returned as a copy because the pointer leads into the
        // show. An id the show doesn't hold gives a default cue.
        const auto show = host->show();
        const Cue* cue = show->cue(*QRVNSupport::UUID::parse(*summary.member("id")->ifString()));
        return cue ? *cue : Cue();
    }

    // Copies kept for their ids and names. Edits made through the service change the host's show
    // and not these.
    Cue band;
    MediaItem intro, logo, song, other, deck;
};

// Some rows break two rules at once and so fix the order of the checks. The audio cue names a
// video as its media and also gives seconds, and the refusal is about seconds: the keys are
// checked before the media is looked up.
TEST_F(CueToolsTest, eachTypeTakesOnlyItsOwnSettings)
{
    // The key that is named is the first refused one in text order.
    const std::tuple<const char*, JSONValue, std::string> cases[] = {
        {"image", JSONValue::object({{"media", "Logo"}, {"loops", true}}), "loops isn't a setting for an image cue. No changes were made."},
        {"image", JSONValue::object({{"media", "Logo"}, {"fade_out", 1}, {"bus", "house"}}), "bus isn't a setting for an image cue. No changes were made."},
        {"message", JSONValue::object({{"text", "Hi"}, {"media", "Logo"}}), "media isn't a setting for a message cue. No changes were made."},
        {"clear", JSONValue::object({{"level", 1}}), "level isn't a setting for a clear cue. No changes were made."},
        {"audio", JSONValue::object({{"media", "Intro"}, {"seconds", 4}}), "seconds isn't a setting for an audio cue. No changes were made."},
        {"spotify", JSONValue::object({{"link", "spotify:track:abc"}, {"reference", "spotify:track:abc"}}), "Give link or reference, not both. No changes were made."},
        {"lower_third", JSONValue::object({{"title", nullptr}}), "A lower third title must be text. No changes were made."},
        {"video", JSONValue::Object{}, "Give the video to play as media (id or name)."},
        {"video", JSONValue::object({{"media", "Logo"}}), "\"Logo\" is a image, not a video."},
        {"playlist", JSONValue::Object{}, "A playlist needs songs (library sound files)."},
        {"playlist", JSONValue::object({{"songs", JSONValue::array({})}}), "A playlist needs songs (library sound files)."},
        {"timer", JSONValue::object({{"mode", "count_to"}}), "count_to needs time as \"HH:MM\"."},
        {"timer", JSONValue::object({{"mode", "count_to"}, {"time", "25:00"}}), "Times are 24-hour \"HH:MM\"."},
        {"message", JSONValue::object({{"text", "  "}}), "Give text."},
        {"lower_third", JSONValue::Object{}, "Give title."},
        {"message", JSONValue::object({{"text", "Hi"}, {"group_duration", 0}}), "group_duration must be positive, finite seconds or null."},
        {"video", JSONValue::object({{"media", "Intro"}, {"audio_device_id", " "}}), "audio_device_id needs a device UID, system, or null to follow defaults."},
        {"spotify", JSONValue::Object{}, "A spotify cue needs a link."},
        {"spotify", JSONValue::object({{"link", "https://video.example/watch?v=1"}}), "That isn't a Spotify song, album, or playlist link."},
        {"spotify", JSONValue::object({{"link", "spotify:track:no-dashes"}}), "Choose a Spotify song or paste a valid Spotify track link."},
        {"music", JSONValue::Object{}, "Choose a Music library song. Its saved library ID is missing or invalid."},
        {"message", JSONValue::object({{"text", "Hi"}, {"after", "Nobody"}}), "There's no cue \"Nobody\". get_show lists them."},
    };
    // The type is added to a copy, since the table is constant. The failure text prints it
    // separately from the settings.
    for (const auto& [type, settings, sentence] : cases) {
        JSONValue arguments = settings;
        (*arguments.objectValue())["type"] = type;
        AgentResponse response = call("add_cue", arguments);
        EXPECT_EQ(response.error.value_or("(accepted)"), sentence) << type << " " << settings.text();
    }
    // A refused call must leave neither an edit nor a note behind, and this covers all the rows
    // together.
    EXPECT_TRUE(host->edits.empty());
    EXPECT_TRUE(host->notes.empty());
}

// Calls the functions behind the tools directly, because through the tool the schema would refuse
// these values before they got this far.
TEST_F(CueToolsTest, refusalsTheCatalogSchemaAlreadyStopsStillHaveTheirSentences)
{
    // Runs the body and returns the text of what it throws. A body that doesn't throw gives an
    // empty text, which matches none of the expected sentences.
    auto failure = [](auto&& body) {
        try {
            body();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    const JSONValue none = JSONValue::Object{};
    // Type names are matched with their case, so Video isn't video.
    EXPECT_EQ(failure([&] { QRVNLiveAgent::AgentService::makeKind("Video", none, *host, std::nullopt); }),
              "type must be one of: slides, video, image, audio, playlist, timer, message, lower_third, clear, spotify, music.");
    // Slides is a layer elsewhere in the model, but a video may only go on background or media.
    EXPECT_EQ(failure([&] {
                  QRVNLiveAgent::AgentService::makeKind("video", JSONValue::object({{"media", "Intro"}, {"layer", "slides"}}), *host, std::nullopt);
              }),
              "layer must be background or media.");
    Cue cue = makeCue("Any");
    EXPECT_EQ(failure([&] { QRVNLiveAgent::AgentService::applyCommon(cue, JSONValue::object({{"follow", "later"}})); }),
              "follow must be go, with_previous, or after_previous.");
    EXPECT_EQ(failure([&] { QRVNLiveAgent::AgentService::applyCommon(cue, JSONValue::object({{"operator_view", "both"}})); }),
              "operator_view isn't one of the allowed values.");
}

// Without a name, a cue takes that of its media, even when the media was given by id, or else one
// that fits its type and settings. A clear cue is named after the cue it stops, or otherwise after
// its target. An empty name that is given counts as a name and is kept, as the last row shows.
TEST_F(CueToolsTest, newCuesAreNamedAfterWhatTheyPlay)
{
    const std::pair<JSONValue, std::string> cases[] = {
        {JSONValue::object({{"type", "video"}, {"media", "Intro"}}), "Intro"},
        {JSONValue::object({{"type", "video"}, {"media", intro.id.string()}}), "Intro"},
        {JSONValue::object({{"type", "timer"}, {"mode", "count_to"}, {"time", "19:30"}}), "Countdown"},
        {JSONValue::object({{"type", "timer"}, {"mode", "count_up"}}), "Timer"},
        {JSONValue::object({{"type", "clear"}, {"stop_cue", "Band"}}), "Stop Band"},
        {JSONValue::object({{"type", "clear"}, {"target", "music"}}), "Clear music"},
        {JSONValue::object({{"type", "lower_third"}, {"title", "Ana Ruiz"}}), "Lower third — Ana Ruiz"},
        {JSONValue::object({{"type", "playlist"}, {"songs", JSONValue::array({"Song"})}}), "Playlist"},
        {JSONValue::object({{"type", "message"}, {"text", "Hi"}, {"to", "audience"}}), "Audience message"},
        {JSONValue::object({{"type", "message"}, {"text", "Hi"}, {"to", "speaker"}}), "Speaker message"},
        {JSONValue::object({{"type", "spotify"}, {"link", "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC"}}), "Spotify"},
        {JSONValue::object({{"type", "music"}, {"reference", " 0123456789abcdef "}}), "Music"},
        {JSONValue::object({{"type", "slides"}, {"media", "Deck"}, {"name", ""}}), ""},
    };
    // The rows share one show, so the cues add up. The newest note is therefore the one to
    // compare.
    for (const auto& [arguments, name] : cases) {
        JSONValue summary = ok("add_cue", arguments);
        ASSERT_TRUE(summary.member("name")) << arguments.text();
        EXPECT_EQ(*summary.member("name"), JSONValue(name)) << arguments.text();
        EXPECT_EQ(host->notes.back(), "Agent: added cue " + name);
    }
}

// Leaves settings out to see the defaults and gives values out of range to see the limits. These
// values are moved to the nearest limit, not refused.
TEST_F(CueToolsTest, defaultsAndLimits)
{
    // The same song may be listed twice and stays twice. The crossfade of 45 is cut to 20.
    Cue playlist = stored(ok("add_cue", JSONValue::object({{"type", "playlist"}, {"songs", JSONValue::array({"Song", "Song"})}, {"crossfade", 45}})));
    EXPECT_EQ(*playlist.kind.get<CueKind::Case::playlist>(),
              PlaylistCue({song.id, song.id}, false, true, 20, 2, 1, AudioBus::house));

    Cue timer = stored(ok("add_cue", JSONValue::object({{"type", "timer"}})));
    EXPECT_EQ(*timer.kind.get<CueKind::Case::timer>(), TimerCue(TimerMode::countdown(300), 120, true, false, std::nullopt, std::nullopt));

    Cue lower = stored(ok("add_cue", JSONValue::object({{"type", "lower_third"}, {"title", "Ana"}})));
    EXPECT_EQ(lower.kind.get<CueKind::Case::graphic>()->duration, 8);

    // A wait of -5 becomes 0, a scale of 10 becomes 4 and an x of -3 becomes -1. The geometry
    // values that weren't given keep their defaults.
    Cue video = stored(ok("add_cue", JSONValue::object({{"type", "video"}, {"media", "Intro"}, {"pre_wait", -5},
                                                        {"geometry", JSONValue::object({{"scale", 10}, {"x", -3}})}})));
    EXPECT_EQ(video.preWait, 0);
    EXPECT_EQ(video.geometry, CueGeometry(4, -1, 0, 0, 1));

    Cue slides = stored(ok("add_cue", JSONValue::object({{"type", "slides"}, {"media", "Deck"}, {"start_slide", -4}})));
    EXPECT_EQ(slides.kind.get<CueKind::Case::slides>()->startSlide, 0);

    // The setting is called fade_out, as on other cues, but is stored in the clear cue's own fade.
    Cue clearCue = stored(ok("add_cue", JSONValue::object({{"type", "clear"}, {"fade_out", 3}})));
    EXPECT_EQ(clearCue.kind.get<CueKind::Case::clear>()->fade, 3);

    const auto show = host->show();
    EXPECT_EQ(show->location(clearCue.id)->section, 1u) << "cues without a place go to the end of the last section";
}

// Band is in the first section and the call also names the second. The new cue lands at section 0,
// index 1, right behind Band, so the section is overruled.
TEST_F(CueToolsTest, placeAfterWinsOverSection)
{
    Cue placed = stored(ok("add_cue", JSONValue::object({{"type", "message"}, {"text", "Hi"}, {"section", "End"}, {"after", "Band"}})));
    const auto show = host->show();
    EXPECT_EQ(show->location(placed.id), (CueLocation{0, 1}));
}

// The answer lists the values as stored, not as sent: a fade_in of -3 comes back as 0 and a level
// of 1.7 as 1. Null clears a setting, and one that isn't mentioned stays as it was.
TEST_F(CueToolsTest, updatesChangeOnlyWhatIsGivenAndReportWhatWasAccepted)
{
    Cue video = stored(ok("add_cue", JSONValue::object({{"type", "video"}, {"media", "Intro"}, {"out_point", 20}})));
    JSONValue answer = ok("update_cue", JSONValue::object({{"cue", video.id.string()}, {"fade_in", -3}, {"level", 1.7}, {"out_point", nullptr},
                                                           {"visual_output_ids", JSONValue::array({})}, {"name", ""}}));
    EXPECT_EQ(*answer.member("accepted_changes"),
              JSONValue::object({{"fade_in", 0}, {"level", 1}, {"out_point", nullptr}, {"visual_output_ids", JSONValue::array({})}, {"name", ""}}));
    Cue changed = stored(answer);
    // This refers into changed, so it must not be used once changed is assigned again below.
    const VideoCue& payload = *changed.kind.get<CueKind::Case::video>();
    EXPECT_EQ(payload.mediaID, intro.id);
    EXPECT_EQ(payload.outPoint, std::nullopt);
    // An empty list is a choice of its own and must not turn into an unset value, which null gives
    // further down.
    EXPECT_EQ(changed.visualOutputIDs, std::vector<std::string>{});
    EXPECT_EQ(changed.name, "");
    EXPECT_EQ(host->notes.back(), "Agent: updated cue ");

    ok("update_cue", JSONValue::object({{"cue", video.id.string()}, {"visual_output_ids", nullptr}, {"group_duration", 4}}));
    // The answer is from the first update, but only its id is used, so this reads the cue as it is
    // now.
    changed = stored(answer);
    EXPECT_EQ(changed.visualOutputIDs, std::nullopt);
    ok("update_cue", JSONValue::object({{"cue", video.id.string()}, {"group_duration", nullptr}}));
    EXPECT_EQ(stored(answer).groupDuration, std::nullopt);
}

// A link decides which kind of cue is stored, so an update with a new link can turn a song into a
// playlist. Settings that belong to the other kind are refused.
TEST_F(CueToolsTest, spotifyCuesTurnBetweenSongAndPlaylist)
{
    Cue cue = stored(ok("add_cue", JSONValue::object({{"type", "spotify"}, {"link", "spotify:track:4uLU6hMCjMI75M1A2tKUQC"}, {"artist", "A"}})));
    EXPECT_EQ(*cue.kind.get<CueKind::Case::spotifyTrack>(),
              StreamTrackCue("spotify:track:4uLU6hMCjMI75M1A2tKUQC", "Spotify", "A", 0, 0, std::nullopt, 3, 70));
    const std::string id = cue.id.string();
    EXPECT_EQ(refusal("update_cue", JSONValue::object({{"cue", id}, {"shuffle", false}})), "shuffle is for Spotify playlists or albums.");

    // Another song link keeps the title and artist. The level is a whole number and is cut, not
    // rounded: 55.9 gives 55.
    ok("update_cue", JSONValue::object({{"cue", id}, {"link", "spotify:track:7GhIk7Il098yCjg4BQjzvb"}, {"level", 55.9}}));
    EXPECT_EQ(*stored(JSONValue::object({{"id", id}})).kind.get<CueKind::Case::spotifyTrack>(),
              StreamTrackCue("spotify:track:7GhIk7Il098yCjg4BQjzvb", "Spotify", "A", 0, 0, std::nullopt, 3, 55));

    // Turning into an album starts from the playlist defaults, so the song's level of 55 isn't
    // carried over. The cue's new name becomes the title.
    ok("update_cue", JSONValue::object({{"cue", id}, {"link", "https://open.spotify.com/album/1DFixLWuPkv3KT3TnV35m3"}, {"name", "Walk-in"}}));
    EXPECT_EQ(*stored(JSONValue::object({{"id", id}})).kind.get<CueKind::Case::spotifyPlaylist>(),
              StreamPlaylistCue("spotify:album:1DFixLWuPkv3KT3TnV35m3", "Walk-in", true, 2, 40));
    EXPECT_EQ(refusal("update_cue", JSONValue::object({{"cue", id}, {"start_at", 30}, {"artist", "B"}})),
              "start_at is for a single song, not a Spotify playlist or album.");
    ok("update_cue", JSONValue::object({{"cue", id}, {"level", 120}}));
    EXPECT_EQ(stored(JSONValue::object({{"id", id}})).kind.get<CueKind::Case::spotifyPlaylist>()->level, 100);
}

// A reference is trimmed and put in capitals before it is stored, so the same song is written in
// one way only. An update checks a new reference as strictly as adding does.
TEST_F(CueToolsTest, musicReferencesAreCheckedWhenGiven)
{
    Cue cue = stored(ok("add_cue", JSONValue::object({{"type", "music"}, {"reference", " 0123456789abcdef\n"}})));
    EXPECT_EQ(cue.kind.get<CueKind::Case::musicTrack>()->reference, "0123456789ABCDEF");
    const std::string id = cue.id.string();
    ok("update_cue", JSONValue::object({{"cue", id}, {"level", -3}, {"play_for", -2}}));
    // The cue from stored is a temporary, so the track is copied out before the statement ends.
    const StreamTrackCue track = *stored(JSONValue::object({{"id", id}})).kind.get<CueKind::Case::musicTrack>();
    EXPECT_EQ(track.level, 0);
    EXPECT_EQ(track.playFor, 0);
    EXPECT_EQ(refusal("update_cue", JSONValue::object({{"cue", id}, {"reference", "12345"}})),
              "Choose a Music library song. Its saved library ID is missing or invalid.");
}

// Each update builds on the cue left by the one before, so the order of the steps matters.
TEST_F(CueToolsTest, timerModesFollowTheirSettings)
{
    const std::string id = *ok("add_cue", JSONValue::object({{"type", "timer"}, {"seconds", 90}})).member("id")->ifString();
    // Reads the cue from the host again at each call and returns the mode by value, as the cue is
    // a temporary.
    auto mode = [&] { return stored(JSONValue::object({{"id", id}})).kind.get<CueKind::Case::timer>()->mode; };
    EXPECT_EQ(mode(), TimerMode::countdown(90));
    // Naming the mode again drops the earlier 90 seconds.
    ok("update_cue", JSONValue::object({{"cue", id}, {"mode", "countdown"}}));
    EXPECT_EQ(mode(), TimerMode::countdown(300)) << "a countdown without seconds starts again from 300";
    // A countdown lasts at least one second, so 0.3 becomes 1.
    ok("update_cue", JSONValue::object({{"cue", id}, {"mode", "countdown"}, {"seconds", 0.3}}));
    EXPECT_EQ(mode(), TimerMode::countdown(1));
    // Hours and minutes may have a single digit: 9 * 60 + 5 = 545.
    ok("update_cue", JSONValue::object({{"cue", id}, {"mode", "count_to"}, {"time", "9:5"}}));
    EXPECT_EQ(mode(), TimerMode::countTo(545));
    // No mode is given, so the timer stays with count_to. It takes the time, 18 * 60 = 1080, and
    // the seconds have no effect.
    ok("update_cue", JSONValue::object({{"cue", id}, {"seconds", 600}, {"time", "18:00"}}));
    EXPECT_EQ(mode(), TimerMode::countTo(1080));
    // A title of blanks only is stored as no title.
    ok("update_cue", JSONValue::object({{"cue", id}, {"title", "   "}}));
    EXPECT_EQ(stored(JSONValue::object({{"id", id}})).kind.get<CueKind::Case::timer>()->title, std::nullopt);
}

} // namespace
} // namespace QRVNLiveAgentTests
