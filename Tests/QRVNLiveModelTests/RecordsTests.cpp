/*
 * Tests the limits and JSON rules of the cue payloads, the audio setup, the holding screen and the
 * enumerations. One rule runs through the payload tests: constructors bring numbers into range and
 * get rid of NaN and infinity, while reading keeps the number in the file and setting a field
 * stores it unchecked. Reading is strict in other ways, and a missing required key or unknown enum
 * text throws ShowJSONError. The last test joins the two halves by checking that what a
 * constructor made from non-finite numbers can still be encoded.
 */
#include "QRVNLiveModel/Outputs/AudioSetup.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Show/CueKind.hpp"
#include "QRVNLiveModel/Show/LayerKind.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// NaN compares false with everything, so an ordinary pair of range checks would let it through.
// That is why it is tested apart from numbers that are too large or too small.
const double notANumber = std::nan("");
const double infinity = std::numeric_limits<double>::infinity();
const UUID someID = *UUID::parse("11111111-1111-4111-8111-111111111111");

JSON parse(const std::string& text) {
    return ShowJSON::parse(text);
}

} // namespace

TEST(RecordLimits, StreamPayloadConstructorsClampButReadsKeepTheFile) {
    // Start and fade-in go to 0, from a negative number and from NaN, and the level 140 is cut to
    // 100. The fade-out of 2 is in range and stays.
    const StreamTrackCue track("spotify:track:1", "T", "A", -5, notANumber, std::nullopt, 2, 140);
    EXPECT_EQ(track.startAt, 0);
    EXPECT_EQ(track.fadeIn, 0);
    EXPECT_EQ(track.fadeOut, 2);
    EXPECT_EQ(track.level, 100);
    EXPECT_EQ(StreamTrackCue("r", "t", "a", 0, 0, std::nullopt, 0, -3).level, 0);
    EXPECT_EQ(StreamPlaylistCue("r", "t", false, -1, 101).fadeIn, 0);
    EXPECT_EQ(StreamPlaylistCue("r", "t", false, -1, 101).level, 100);

    // The same out-of-range numbers read from a file stay as they are, so code using a cue cannot
    // assume clamped values.
    const auto read = ShowJSON::fromJSON<StreamTrackCue>(parse(
        R"({"reference":"r","title":"t","artist":"a","startAt":-5,"fadeIn":-1,"fadeOut":0,"level":140})"));
    EXPECT_EQ(read.startAt, -5);
    EXPECT_EQ(read.fadeIn, -1);
    EXPECT_EQ(read.level, 140);
    EXPECT_FALSE(read.playFor);
}

TEST(RecordLimits, StreamPayloadReadingRules) {
    const std::string track =
        R"({"reference":"r","title":"t","artist":"a","startAt":0,"fadeIn":0,"fadeOut":0,)";
    // An explicit null reads the same as a missing key.
    EXPECT_FALSE(ShowJSON::decode<StreamTrackCue>(track + R"("level":7,"playFor":null})").playFor);
    EXPECT_EQ(ShowJSON::decode<StreamTrackCue>(track + R"("level":7,"playFor":30})").playFor, 30.0);
    // The level of a stream cue is a whole number, and a fraction is refused rather than rounded.
    EXPECT_THROW(ShowJSON::decode<StreamTrackCue>(track + R"("level":70.5})"), ShowJSONError);
    // This text lacks the key for the playlist's yes-or-no field, which has no default.
    EXPECT_THROW(ShowJSON::decode<StreamPlaylistCue>(R"({"reference":"r","title":"t","fadeIn":0,"level":1})"),
                 ShowJSONError);
}

TEST(RecordLimits, MediaPayloadConstructors) {
    EXPECT_EQ(SlidesCue(someID, -3, std::nullopt).startSlide, 0);
    // No dissolve is a value of its own and is not turned into 0.
    EXPECT_FALSE(SlidesCue(someID, -3, std::nullopt).dissolve);
    // A given dissolve is held between 0 and 10: 12 becomes 10, and both -1 and NaN become 0.
    EXPECT_EQ(SlidesCue(someID, 0, 12).dissolve, 10.0);
    EXPECT_EQ(SlidesCue(someID, 0, -1).dissolve, 0.0);
    EXPECT_EQ(SlidesCue(someID, 0, notANumber).dissolve, 0.0);

    const VideoCue video(someID, LayerKind::media, -1, -5, false, false, -1, infinity, 1.7, std::nullopt);
    EXPECT_EQ(video.inPoint, 0);
    // The out point is not clamped, so a finite negative number passes through.
    EXPECT_EQ(video.outPoint, -5.0);
    EXPECT_EQ(video.fadeIn, 0);
    // The fade-out was infinity. It has no upper limit to fall back on, so it becomes 0.
    EXPECT_EQ(video.fadeOut, 0);
    // The level of a video runs from 0 to 1, unlike the 0 to 100 of stream cues, so 1.7 becomes 1.
    EXPECT_EQ(video.level, 1);
    EXPECT_FALSE(video.crossfadesLoop);
    // The music rule was left unset, and fadeOut is what applies in that case.
    EXPECT_EQ(video.effectiveMusicRule(), VideoMusicRule::fadeOut);
    EXPECT_EQ(VideoCue(someID, LayerKind::media, 0, notANumber, false, false, 0, 0, -0.2, std::nullopt).level,
              0);
    // An optional number that is NaN becomes unset instead of 0, because 0 would be a real out
    // point.
    EXPECT_FALSE(
        VideoCue(someID, LayerKind::media, 0, notANumber, false, false, 0, 0, 1, std::nullopt).outPoint);

    // Crossfade is held between 0 and 20, so 25 becomes 20.
    EXPECT_EQ(PlaylistCue({}, false, false, 25, 0, 1, AudioBus::house).crossfade, 20);
    EXPECT_EQ(PlaylistCue({}, false, false, -2, 0, 1, AudioBus::house).crossfade, 0);
    // Infinity ends at the upper limit here because crossfade has one; fades without a limit turn
    // it into 0.
    EXPECT_EQ(PlaylistCue({}, false, false, infinity, 0, notANumber, AudioBus::house).crossfade, 20);
    EXPECT_EQ(PlaylistCue({}, false, false, 0, 0, notANumber, AudioBus::house).level, 0);

    AudioCue audio(someID, 0, std::nullopt, 0, 0, 0.5, false, AudioBus::house, std::nullopt);
    audio.level = 3; // setting a field stores it unchecked
    EXPECT_EQ(audio.level, 3);
    // The level of 3 also survives writing and reading, neither of which clamps it.
    const AudioCue back = ShowJSON::decode<AudioCue>(ShowJSON::encode(audio));
    EXPECT_EQ(back.level, 3);
    AudioCue withFalse = audio;
    // Unset and false compare as different, so two cues that differ just in this are not equal.
    withFalse.crossfadesLoop = false;
    EXPECT_NE(audio, withFalse);
}

TEST(RecordLimits, MediaPayloadReadingRules) {
    // Left open at the end so that each case below can add its own keys and the closing brace.
    const std::string video =
        R"({"mediaID":"11111111-1111-4111-8111-111111111111","layer":"media","inPoint":0,
        "loops":false,"fadeIn":0,"fadeOut":0,"level":1)";
    EXPECT_THROW(ShowJSON::decode<VideoCue>(video + "}"), ShowJSONError); // holdLastFrame missing
    // The keys not given stay unset in the record. The default rule comes from effectiveMusicRule
    // and is not stored.
    const VideoCue bare = ShowJSON::decode<VideoCue>(video + R"(,"holdLastFrame":true,"musicRule":null})");
    EXPECT_FALSE(bare.musicRule);
    EXPECT_FALSE(bare.crossfadesLoop);
    EXPECT_EQ(bare.effectiveMusicRule(), VideoMusicRule::fadeOut);
    // Null means no rule, but an unknown word is an error and does not fall back to the default.
    EXPECT_THROW(ShowJSON::decode<VideoCue>(video + R"(,"holdLastFrame":true,"musicRule":"duck"})"),
                 ShowJSONError);
    EXPECT_THROW(ShowJSON::decode<VideoCue>(video + R"(,"holdLastFrame":true,"outPoint":"end"})"),
                 ShowJSONError);
    EXPECT_THROW(ShowJSON::decode<AudioCue>(R"({"mediaID":"11111111-1111-4111-8111-111111111111","inPoint":0,
        "fadeIn":0,"fadeOut":0,"level":1,"loops":false})"),
                 ShowJSONError); // bus missing
}

TEST(RecordLimits, TimerMessageAndClearConstructors) {
    EXPECT_EQ(TimerCue(TimerMode::countUp(), -5, true, false, std::nullopt, std::nullopt).warnAt, 0);
    EXPECT_EQ(TimerCue(TimerMode::countUp(), notANumber, true, false, std::nullopt, std::nullopt).warnAt, 0);
    // Compares whole modes, so NaN must have become 0 inside the payload.
    EXPECT_EQ(TimerMode::countdown(notANumber), TimerMode::countdown(0));
    EXPECT_EQ(ClearCue(ClearTarget::slides, -1, std::nullopt).fade, 0);
    EXPECT_EQ(ClearCue(ClearTarget::slides, infinity, std::nullopt).fade, 0);
    // A non-finite duration becomes unset, in the same way as an out point.
    EXPECT_FALSE(MessageCue("m", MessageTarget::stage, infinity).duration);
    EXPECT_FALSE(GraphicCue("t", "s", notANumber).duration);
    // Zero is finite and stays, distinct from no duration.
    EXPECT_EQ(MessageCue("m", MessageTarget::stage, 0).duration, 0.0);

    // Negative numbers in a file are kept, although the constructors above turn them into 0.
    EXPECT_EQ(ShowJSON::decode<ClearCue>(R"({"target":"everything","fade":-1})").fade, -1);
    EXPECT_EQ(ShowJSON::decode<TimerCue>(
                  R"({"mode":{"countUp":{}},"warnAt":-5,"showOnStage":true,"showOnAudience":false})")
                  .warnAt,
              -5);
}

TEST(RecordLimits, AudioSetup) {
    EXPECT_EQ(AudioSetup(std::nullopt, std::nullopt, 1.5).houseLevel, 1);
    EXPECT_EQ(AudioSetup(std::nullopt, std::nullopt, -0.2).houseLevel, 0);
    EXPECT_EQ(AudioSetup(std::nullopt, std::nullopt, notANumber).houseLevel, 0);
    // An unset choice means that new sound fades the old.
    EXPECT_TRUE(AudioSetup(std::nullopt, std::nullopt, 0.5).fadesOldSound());
    EXPECT_FALSE(
        ShowJSON::decode<AudioSetup>(R"({"houseLevel":2,"newSoundFadesOld":false})").fadesOldSound());
    // The house level of 2 is kept on reading, while the constructor would have made it 1.
    EXPECT_EQ(ShowJSON::decode<AudioSetup>(R"({"houseLevel":2})").houseLevel, 2);
    EXPECT_TRUE(ShowJSON::decode<AudioSetup>(R"({"houseLevel":2})").fadesOldSound());
    // The house level has no default, and a holding screen needs more than its title.
    EXPECT_THROW(ShowJSON::decode<AudioSetup>(R"({"houseDeviceID":"x"})"), ShowJSONError);
    EXPECT_THROW(ShowJSON::decode<HoldingScreen>(R"({"title":"Welcome"})"), ShowJSONError);

    const AudioSetup setup("house-1", std::nullopt, 0.8);
    const JSON json = ShowJSON::toJSON(setup);
    EXPECT_FALSE(json.contains("headphonesDeviceID"));
    // Leaving the choice unset writes no key, so reading it back gives unset again and not an
    // explicit true.
    EXPECT_FALSE(json.contains("newSoundFadesOld"));
    EXPECT_EQ(ShowJSON::fromJSON<AudioSetup>(json), setup);
    const HoldingScreen holding(someID, "Welcome", "");
    EXPECT_EQ(ShowJSON::decode<HoldingScreen>(ShowJSON::encode(holding)), holding);
}

TEST(RecordLimits, SoundRoleAutomatic) {
    // The limit is inclusive: 60 is still an effect and 60.01 is music. An unknown length counts
    // as music.
    EXPECT_EQ(SoundRoles::automatic(60), SoundRole::effect);
    EXPECT_EQ(SoundRoles::automatic(60.01), SoundRole::music);
    EXPECT_EQ(SoundRoles::automatic(std::nullopt), SoundRole::music);
    EXPECT_EQ(SoundRoles::automatic(0), SoundRole::effect);
    // NaN is not greater than 60, so it lands on the effect side.
    EXPECT_EQ(SoundRoles::automatic(notANumber), SoundRole::effect);
}

TEST(Layers, NamesPresetsAndSummaries) {
    using enum LayerKind;
    EXPECT_EQ(summary({graphics, messages}), "Lower thirds and messages only");
    // Order does not matter, since the layers are compared as a set.
    EXPECT_EQ(summary({messages, graphics}), "Lower thirds and messages only");
    // The special wording needs exactly the two layers. One alone gives that layer's own name.
    EXPECT_EQ(summary({graphics}), "Lower thirds and timers");
    // Otherwise the names are joined in layer order, whatever order they were given in.
    EXPECT_EQ(summary({holding, background}), "Background, Safe slide");
    EXPECT_EQ(summary({background, media, slides, graphics, holding, messages}), "Everything");
    EXPECT_EQ(summary({}), "");
    // A preset is reported for an exact match alone, and these two layers match none.
    EXPECT_FALSE(screenPreset({background, media}));
    EXPECT_EQ(screenPreset({background, media, slides, holding}), ScreenPreset::clean);
    EXPECT_EQ(name(media), "Video and pictures");
    EXPECT_EQ(name(ScreenPreset::backdrop), "Background and video only");
    EXPECT_EQ(defaultLayers(),
              (std::vector<LayerKind>{background, media, slides, graphics, holding, messages}));
    EXPECT_EQ(fromRawValue<ScreenPreset>("overlay"), ScreenPreset::overlay);
    // Raw layer values are lower case, so a capital letter makes this unreadable.
    EXPECT_THROW(ShowJSON::fromJSON<LayerKind>(JSON("Slides")), ShowJSONError);
}

TEST(Enumerations, CaseOrderAndRawValues) {
    const auto clear = allCases<ClearTarget>();
    std::vector<std::string_view> raw;
    for (const auto c : clear)
        raw.push_back(rawValue(c));
    // Pins both the spelling, which is what files store, and the order of the cases.
    EXPECT_EQ(raw, (std::vector<std::string_view>{"slides", "media", "graphics", "music", "messages",
                                                  "everything"}));
    EXPECT_EQ(allCases<MessageTarget>()[1], MessageTarget::audience);
    std::vector<std::string_view> backdrops;
    for (const auto b : allCases<BuiltInBackdrop>()) {
        backdrops.push_back(rawValue(b));
        EXPECT_EQ(ShowJSON::fromJSON<BuiltInBackdrop>(ShowJSON::toJSON(b)), b);
    }
    EXPECT_EQ(backdrops,
              (std::vector<std::string_view>{"drift", "ember", "mono", "dawn", "forest", "ocean"}));
    EXPECT_EQ(name(BuiltInBackdrop::forest), "Forest");
    // Looking up unknown text gives an empty result, whereas reading it from JSON throws, as the
    // last check in this test shows.
    EXPECT_FALSE(fromRawValue<BuiltInBackdrop>("lava"));
    EXPECT_FALSE(fromRawValue<ClearTarget>("all"));
    EXPECT_THROW(ShowJSON::decode<MessageCue>(R"({"text":"x","target":"speaker"})"), ShowJSONError);
}

TEST(MessageCues, JSONForms) {
    const MessageCue message = ShowJSON::decode<MessageCue>(R"({"text":"Hello","target":"stage"})");
    EXPECT_FALSE(message.duration);
    // An unset duration leaves no key behind instead of writing null.
    EXPECT_FALSE(ShowJSON::toJSON(message).contains("duration"));
    const GraphicCue graphic("Name", "", std::nullopt);
    // An empty subtitle is still a value and is written.
    EXPECT_EQ(ShowJSON::toJSON(graphic)["subtitle"], "");
    EXPECT_EQ(ShowJSON::decode<GraphicCue>(ShowJSON::encode(graphic)), graphic);
    const ClearCue clear = ShowJSON::decode<ClearCue>(
        R"({"target":"music","fade":2,"cueID":"11111111-1111-4111-8111-111111111111"})");
    EXPECT_EQ(clear.cueID, someID);
    // The whole object is compared, which also shows that an unset cueID adds no key.
    EXPECT_EQ(ShowJSON::toJSON(ClearCue(ClearTarget::everything, 2, std::nullopt)),
              parse(R"({"target":"everything","fade":2.0})"));
}

// Fixed: a NaN or infinity passed to a constructor was stored, and then every later save failed.
TEST(RecordLimits, NonFiniteNumberFromAConstructorBlockedEverySave) {
    // JSON has no way to write these three values, so one left in a record would make encoding
    // fail.
    for (const double bad : {notANumber, infinity, -infinity}) {
        // Each floating-point argument gets the bad value at once, so a single field left
        // unguarded is enough to fail. The 50 in the stream cues is a whole-number level, which
        // cannot hold NaN.
        const std::vector<CueKind> kinds = {
            CueKind::slides(SlidesCue(someID, 0, bad)),
            CueKind::video(
                VideoCue(someID, LayerKind::media, bad, bad, false, false, bad, bad, bad, std::nullopt)),
            CueKind::image(ImageCue(someID, LayerKind::media, bad)),
            CueKind::audio(AudioCue(someID, bad, bad, bad, bad, bad, false, AudioBus::house, std::nullopt)),
            CueKind::playlist(PlaylistCue({}, false, false, bad, bad, bad, AudioBus::house)),
            CueKind::spotifyTrack(StreamTrackCue("r", "t", "a", bad, bad, bad, bad, 50)),
            CueKind::spotifyPlaylist(StreamPlaylistCue("r", "t", false, bad, 50)),
            CueKind::timer(TimerCue(TimerMode::countdown(bad), bad, true, true, std::nullopt, std::nullopt)),
            CueKind::message(MessageCue("m", MessageTarget::stage, bad)),
            CueKind::graphic(GraphicCue("t", "s", bad)),
            CueKind::clear(ClearCue(ClearTarget::media, bad, std::nullopt)),
        };
        // EXPECT lets the loop go on, so one run names each cue kind that fails and the value that
        // caused it.
        for (const CueKind& kind : kinds)
            EXPECT_NO_THROW(ShowJSON::encode(kind)) << kind.caseName() << " " << bad;
        // The audio setup is no cue kind, so it is encoded on its own.
        EXPECT_NO_THROW(ShowJSON::encode(AudioSetup(std::nullopt, std::nullopt, bad)));
    }
}
