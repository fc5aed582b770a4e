/*
 * Exercises the cue kind variant: its properties, its equality and its JSON form. One factory
 * builds a sample of each of twelve kinds, in a fixed order that the property table and the
 * lookups by index rely on, with the optional fields either filled or left out. The JSON tests
 * turn these samples into an object with a single key, the case name, around a box with the single
 * key _0, and read them back. Hand-written texts then cover what the reader accepts, refuses and
 * reports.
 */
#include "QRVNLiveModel/Show/CueKind.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <gtest/gtest.h>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;
using Case = CueKind::Case;

namespace {

// Two distinct ids, so that a mix-up between media shows. The parse result is dereferenced
// unchecked, so the literals must stay valid UUIDs.
const UUID idA = *UUID::parse("11111111-1111-4111-8111-111111111111");
const UUID idB = *UUID::parse("22222222-2222-4222-8222-222222222222");

// Every kind twice: once with each optional field present, once with all of them absent.
std::vector<CueKind> everyKind(bool optionalsPresent) {
    const bool full = optionalsPresent;
    // Wraps the number in the full pass and drops it in the bare one; required fields keep the
    // same values in both.
    const auto opt = [full](double v) { return full ? std::optional<double>(v) : std::nullopt; };
    VideoCue video(idA, LayerKind::slides, 1.5, opt(20), true, true, 0.5, 2, 0.8,
                   full ? std::optional(VideoMusicRule::dip) : std::nullopt);
    AudioCue audio(idB, 2, opt(30), 1, 3, 0.7, false, AudioBus::headphones,
                   full ? std::optional(SoundRole::effect) : std::nullopt);
    // The video gets false and the audio true, so that a false which is present has to survive the
    // round trip as something other than an absent field.
    if (full) {
        video.crossfadesLoop = false;
        audio.crossfadesLoop = true;
    }
    TimerCue timer(TimerMode::countTo(1140), 60, true, full, std::nullopt,
                   full ? std::optional<std::string>("Doors") : std::nullopt);
    // The look carries an id, yet a timer is expected to report no media IDs; the property table
    // checks that with this full sample.
    if (full)
        timer.look = CountdownLook(CountdownLayout::fullScreen,
                                   CountdownBackdrop::builtIn(BuiltInBackdrop::ember), idB);
    // The position of each entry matters: the property table runs in the same order, and other
    // tests pick video at 1, the Spotify track at 5 and the timer at 8. A new kind belongs at the
    // end, or those indexes must move with it. The full playlist names the first id twice, to show
    // that duplicates and their order are kept.
    return {
        CueKind::slides(SlidesCue(idA, 2, opt(0.5))),
        CueKind::video(video),
        CueKind::image(ImageCue(idB, LayerKind::background, 1)),
        CueKind::audio(audio),
        CueKind::playlist(PlaylistCue(full ? std::vector<UUID>{idA, idB, idA} : std::vector<UUID>{}, true,
                                      false, 4, 1, 0.9, AudioBus::house)),
        CueKind::spotifyTrack(StreamTrackCue("spotify:track:abc", "Song", "Band", 12, 2, opt(90), 3, 80)),
        CueKind::spotifyPlaylist(StreamPlaylistCue("spotify:playlist:xyz", "Walk-in", true, 4, 60)),
        CueKind::musicTrack(StreamTrackCue("0123456789ABCDEF", "Hymn", "Choir", 0, 0, opt(45), 0, 100)),
        CueKind::timer(timer),
        CueKind::message(MessageCue("Five minutes", MessageTarget::audience, opt(10))),
        CueKind::graphic(GraphicCue("Ada Lovelace", "", opt(8))),
        CueKind::clear(ClearCue(ClearTarget::music, 2, full ? std::optional(idA) : std::nullopt)),
    };
}

} // namespace

TEST(CueKind, PropertiesOfEveryKind) {
    // The expected answers for one kind, matched to the factory's samples by position.
    struct Row {
        Case kind;
        const char* label;
        bool picture;
        bool music;
        bool playlist;
        std::vector<UUID> mediaIDs;
    };
    // Music covers local audio, playlists and the streaming kinds. The playlist flag is narrower:
    // it is set for the Spotify playlist but not for the show's own playlist cue.
    const std::vector<Row> rows = {
        {Case::slides, "Slides", true, false, false, {idA}},
        {Case::video, "Video", true, false, false, {idA}},
        {Case::image, "Image", true, false, false, {idB}},
        {Case::audio, "Audio", false, true, false, {idB}},
        {Case::playlist, "Playlist", false, true, false, {idA, idB, idA}},
        {Case::spotifyTrack, "Spotify song", false, true, false, {}},
        {Case::spotifyPlaylist, "Spotify playlist", false, true, true, {}},
        {Case::musicTrack, "Apple Music song", false, true, false, {}},
        {Case::timer, "Timer", false, false, false, {}},
        {Case::message, "Message", false, false, false, {}},
        {Case::graphic, "Lower third", false, false, false, {}},
        {Case::clear, "Clear", false, false, false, {}},
    };
    // The full samples are used because the timer and clear cues then hold ids that mediaIDs must
    // leave out, and the playlist has entries.
    const auto kinds = everyKind(true);
    // The loop indexes both lists together, so a differing length has to stop the test here.
    ASSERT_EQ(kinds.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const CueKind& kind = kinds[i];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(kind.kind(), row.kind);
        EXPECT_EQ(kind.label(), row.label);
        EXPECT_EQ(kind.isPicture(), row.picture);
        EXPECT_EQ(kind.isMusic(), row.music);
        EXPECT_EQ(kind.isPlaylist(), row.playlist);
        EXPECT_EQ(kind.mediaIDs(), row.mediaIDs);
        // mediaID is the single element for the four one-item kinds, absent for the rest (playlist too).
        const bool single = row.kind == Case::slides || row.kind == Case::video || row.kind == Case::image ||
                            row.kind == Case::audio;
        // The first element is read just for the one-item kinds, so the empty lists of the other
        // kinds are never touched.
        EXPECT_EQ(kind.mediaID(), single ? std::optional(row.mediaIDs.front()) : std::nullopt);
    }
}

TEST(CueKind, EmptyPlaylistHasNoMediaAndAudioEffectStillCountsAsMusic) {
    const CueKind empty = CueKind::playlist(PlaylistCue({}, false, false, 0, 0, 1, AudioBus::house));
    EXPECT_FALSE(empty.mediaID());
    EXPECT_TRUE(empty.mediaIDs().empty());
    // The sound role does not enter into it: an audio cue in the effect role still answers true.
    const CueKind effect =
        CueKind::audio(AudioCue(idA, 0, {}, 0, 0, 1, false, AudioBus::house, SoundRole::effect));
    EXPECT_TRUE(effect.isMusic());
}

TEST(CueKind, EveryKindRoundTripsWithOptionalsPresentAndAbsent) {
    for (const bool present : {true, false}) {
        for (const CueKind& kind : everyKind(present)) {
            SCOPED_TRACE(std::string(kind.caseName()) + (present ? " full" : " bare"));
            const JSON json = ShowJSON::toJSON(kind);
            // The shape is asserted level by level, so that the lookups below never ask for a key
            // that is not there.
            ASSERT_EQ(json.size(), 1u);
            ASSERT_TRUE(json.contains(std::string(kind.caseName())));
            const JSON& box = json[std::string(kind.caseName())];
            ASSERT_EQ(box.size(), 1u);
            ASSERT_TRUE(box.contains("_0"));
            // This goes through the encoded text rather than the JSON value above, so writing and
            // parsing the text are tested too. Equality covers the optional fields, present or
            // absent.
            EXPECT_EQ(ShowJSON::decode<CueKind>(ShowJSON::encode(kind)), kind);
        }
    }
}

TEST(CueKind, AbsentOptionalsAreNotWritten) {
    // An absent optional must leave its key out altogether; a null under that key would fail these
    // checks as well.
    const JSON video = ShowJSON::toJSON(everyKind(false)[1])["video"]["_0"];
    for (const char* key : {"outPoint", "crossfadesLoop", "musicRule"})
        EXPECT_FALSE(video.contains(key)) << key;
    const JSON track = ShowJSON::toJSON(everyKind(false)[5])["spotifyTrack"]["_0"];
    EXPECT_FALSE(track.contains("playFor"));
    const JSON timer = ShowJSON::toJSON(everyKind(false)[8])["timer"]["_0"];
    EXPECT_FALSE(timer.contains("look"));
    EXPECT_FALSE(timer.contains("title"));
}

TEST(CueKind, SamePayloadInSpotifyAndMusicKindsDiffers) {
    const StreamTrackCue song("ref", "Song", "Band", 0, 0, std::nullopt, 0, 50);
    // Equality compares the case as well as the payload. Both cues hold the same song, and in the
    // JSON the case name is what tells them apart.
    EXPECT_NE(CueKind::spotifyTrack(song), CueKind::musicTrack(song));
    const JSON json = ShowJSON::toJSON(CueKind::musicTrack(song));
    EXPECT_TRUE(json.contains("musicTrack"));
    EXPECT_EQ(ShowJSON::fromJSON<CueKind>(json).kind(), Case::musicTrack);
}

TEST(CueKind, VideoKindsDifferingOnlyInOutPointPresenceAreNotEqual) {
    VideoCue a(idA, LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt);
    VideoCue b = a;
    b.outPoint = 0;
    EXPECT_NE(CueKind::video(a), CueKind::video(b));
}

TEST(CueKind, MalformedKindObjects) {
    // Complete payloads with the optional fields left out, so a failure in the table comes from
    // the wrapping and not from the payload.
    const std::string video =
        R"({"mediaID":"11111111-1111-4111-8111-111111111111","layer":"media","inPoint":0,
        "loops":false,"holdLastFrame":false,"fadeIn":0,"fadeOut":0,"level":1})";
    const std::string image =
        R"({"mediaID":"11111111-1111-4111-8111-111111111111","layer":"media","fadeIn":0})";
    // A null description on a failing row means that the failure is expected but its message is
    // not checked.
    struct Row {
        std::string text;
        const char* reads; // the case name read, or null for a failure
        const char* description;
    };
    // Only known case names are counted, and exactly one must be found. Video beside sparkle
    // counts as one and is read, video beside image counts as two, and sparkle alone or a
    // capitalised Video counts as none; two and none give the same message. Extra keys beside _0
    // are ignored, whereas a missing or null _0 fails.
    const std::vector<Row> rows = {
        {R"({"video":{"_0":)" + video + "}}", "video", nullptr},
        {R"({"video":{"_0":)" + video + R"(},"sparkle":{}})", "video", nullptr},
        {R"({"video":{"_0":)" + video + R"(,"other":true}})", "video", nullptr},
        {R"({"video":{"_0":)" + video + R"(},"image":{"_0":)" + image + "}}", nullptr,
         "Invalid number of keys found, expected one."},
        {R"({})", nullptr, "Invalid number of keys found, expected one."},
        {R"({"sparkle":{"_0":{}}})", nullptr, "Invalid number of keys found, expected one."},
        {R"({"video":{"payload":)" + video + "}}", nullptr, nullptr},
        {R"({"video":{"_0":null}})", nullptr, nullptr},
        {R"({"video":)" + video + "}", nullptr, nullptr},
        {R"({"Video":{"_0":)" + video + "}}", nullptr, "Invalid number of keys found, expected one."},
        {R"("video")", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        if (row.reads) {
            EXPECT_EQ(ShowJSON::decode<CueKind>(row.text).caseName(), row.reads);
            continue;
        }
        try {
            ShowJSON::decode<CueKind>(row.text);
            // Reached when the text was read after all. The failure is recorded without leaving
            // the loop, so the remaining rows still run.
            ADD_FAILURE() << "read";
        } catch (const ShowJSONError& error) {
            if (row.description) {
                EXPECT_EQ(error.description(), row.description);
                EXPECT_EQ(error.kind(), ShowJSONError::Kind::typeMismatch);
                EXPECT_EQ(error.typeName(), "CueKind");
            }
        }
    }
}

TEST(CueKind, PayloadFailureCarriesItsKeyPath) {
    // Besides optional fields, the payload lacks just the bus, so that is the key reported. The
    // path names the case, the box and the field, in that order.
    const std::string text = R"({"audio":{"_0":{"mediaID":"11111111-1111-4111-8111-111111111111","inPoint":0,
        "fadeIn":0,"fadeOut":0,"level":1,"loops":false}}})";
    try {
        ShowJSON::decode<CueKind>(text);
        FAIL();
    } catch (const ShowJSONError& error) {
        EXPECT_EQ(error.kind(), ShowJSONError::Kind::keyNotFound);
        EXPECT_EQ(error.pathText(), "audio._0.bus");
    }
}
