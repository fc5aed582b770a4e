// The description and length texts of cue rows, as one table, under a comma-decimal locale.

#include "AppModelFixture.hpp"

#include <clocale>

using namespace AppModelTesting;
using namespace QRVNLiveModel;

namespace {

// Varies only what the texts under test depend on: the kind, the music handoff and the override.
// The rest is fixed, so a difference between two rows comes from those three.
Cue cueOf(CueKind kind, std::optional<MusicHandoff> handoff = std::nullopt,
          std::optional<std::string> override = std::nullopt) {
    return Cue(UUID::random(), "Cue", "", std::move(kind), Follow::manual, 0, true, handoff, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(override), std::nullopt);
}

// The seconds are what a cue's length is worked out from when it has no out point; decks pass
// none. The deck's slides are set after construction.
MediaItem mediaItem(const UUID& id, MediaKind kind, std::string name, std::optional<double> seconds,
                    std::optional<DeckInfo> deck = std::nullopt) {
    MediaItem item(id, kind, std::move(name), "Video/x.mp4", seconds, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt);
    item.deck = std::move(deck);
    return item;
}

// A locale whose decimal point is a comma, where one is installed.
class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
            // setlocale gives null for a locale that isn't installed, so the next name is tried.
            // With none installed the test still runs, in the locale already set.
            if (std::setlocale(LC_ALL, name)) {
                active = true;
                return;
            }
        }
    }
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool active = false;
};

} // namespace

TEST_F(AppModelTest, DescribeAndLengthOfEveryKind) {
    // Lives to the end of the test, so each text is made under it. A fade of 1.5 must still read
    // "1.5 s", never "1,5 s".
    CommaLocale locale;
    const auto videoID = UUID::random();
    const auto soundID = UUID::random();
    const auto deckID = UUID::random();
    const auto oneSlideDeckID = UUID::random();
    auto show = QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Descriptions");
    show.library.insert(0, mediaItem(videoID, MediaKind::video, "Opener", 90));
    show.library.insert(1, mediaItem(soundID, MediaKind::audio, "Chime", 45));
    show.library.insert(2, mediaItem(deckID, MediaKind::deck, "Keynote", std::nullopt, DeckInfo({"a", "b"}, {}, {}, "", std::nullopt, std::nullopt, std::nullopt)));
    show.library.insert(3, mediaItem(oneSlideDeckID, MediaKind::deck, "One", std::nullopt, DeckInfo({"a"}, {}, {}, "", std::nullopt, std::nullopt, std::nullopt)));
    const auto url = folder / "Descriptions.quorvane";
    ShowPackage::create(url, show);
    // Texts name media by looking up its id in the open show, so the library has to be in the
    // package before it is opened.
    model->openShow(url);

    // No out point and a start of 0 give the whole 90 seconds, "1:30"; looping doesn't change the
    // length. The background layer is named in the text, while the media layer of the next two is
    // not.
    VideoCue loopingBackground(videoID, LayerKind::background, 0, std::nullopt, true, false, 2, 0, 1, std::nullopt);
    // Runs from 10 to 70, so 60 seconds, "1:00". Its row also has the cut handoff, yet the text
    // says only that it dips the music: the cue's own rule wins.
    VideoCue dipping(videoID, LayerKind::media, 10, 70, false, false, 1.5, 0, 1, VideoMusicRule::dip);
    // Without an out point the end is the item's: 90 - 10 = 80 seconds, "1:20". The fade of 3.0 is
    // written "3 s", with no decimals.
    VideoCue untrimmed(videoID, LayerKind::media, 10, std::nullopt, false, false, 3.0, 0, 1, std::nullopt);
    AudioCue chime(soundID, 0, std::nullopt, 0, 0, 1, false, AudioBus::house, std::nullopt);
    // The random id is in no library, so the text says "missing media" and the length is empty,
    // while the start of 65 seconds still reads "1:05".
    AudioCue lost(UUID::random(), 65, std::nullopt, 0, 0, 1, true, AudioBus::headphones, std::nullopt);
    PlaylistCue one({soundID}, false, false, 0, 0, 1, AudioBus::house);
    PlaylistCue none({}, true, true, 2.5, 0, 1, AudioBus::headphones);
    // The start of 83.5 seconds reads "1:23": the half second is dropped, not rounded up. The
    // length is the 30 seconds it plays.
    StreamTrackCue track("spotify:track:1", "Song", "Artist", 83.5, 2, 30, 0, 80);
    ClearCue everything(ClearTarget::everything, 2, std::nullopt);
    // A cue id that the show doesn't hold makes this "Stops a removed cue", although the target is
    // everything. The fade is told here but not for the clear above.
    ClearCue stopsRemoved(ClearTarget::everything, 2, UUID::random());

    // The checks after the loop use rows 0 and 2 by index, so new rows belong at the end. An empty
    // length means that none is shown. Clock times count minutes from midnight: 1170 = 19 × 60 +
    // 30, "7:30 PM". A blank override falls back to the made text, and an empty playlist name
    // leaves its separator in front.
    const struct {
        const char* name;
        Cue cue;
        std::string description;
        std::string length;
    } cases[] = {
        {"override trimmed", cueOf(CueKind::image(ImageCue(videoID, LayerKind::media, 0)), std::nullopt, "  Walk-in  "),
         "Walk-in", ""},
        {"blank override", cueOf(CueKind::image(ImageCue(videoID, LayerKind::background, 0)), std::nullopt, "   "),
         "Opener · background", ""},
        {"video loops on background and cuts", cueOf(CueKind::video(loopingBackground), MusicHandoff::cut),
         "Opener · loops · background · fade in 2 s · cuts music", "1:30"},
        {"video dips, never cuts", cueOf(CueKind::video(dipping), MusicHandoff::cut),
         "Opener · fade in 1.5 s · dips music", "1:00"},
        {"video without out point", cueOf(CueKind::video(untrimmed)), "Opener · fade in 3 s", "1:20"},
        {"short sound is an effect", cueOf(CueKind::audio(chime)), "Effect · Chime", "0:45"},
        {"sound without item", cueOf(CueKind::audio(lost)), "Music · missing media · starts 1:05 · loops · headphones only", ""},
        {"playlist of one", cueOf(CueKind::playlist(one)), "1 song · in order · plays once", ""},
        {"empty playlist", cueOf(CueKind::playlist(none)), "0 songs · shuffle · crossfade 2.5 s · repeats · headphones only", ""},
        {"music track", cueOf(CueKind::spotifyTrack(track), MusicHandoff::cut),
         "“Song” · starts 1:23 · fade in 2 s · plays 0:30 · hard cut", "0:30"},
        {"streaming playlist", cueOf(CueKind::spotifyPlaylist(StreamPlaylistCue("spotify:playlist:1", "", true, 0, 70))),
         " · shuffle · level 70", ""},
        {"countdown", cueOf(CueKind::timer(TimerCue(TimerMode::countdown(300), 0, true, false, std::nullopt, std::nullopt))),
         "5:00 countdown", "5:00"},
        {"count to", cueOf(CueKind::timer(TimerCue(TimerMode::countTo(1170), 0, true, false, std::nullopt, std::nullopt))),
         "Counts to 7:30 PM", ""},
        {"message", cueOf(CueKind::message(MessageCue(" Wrap up ", MessageTarget::stage, 5))), "To the speaker:  Wrap up ", ""},
        {"graphic", cueOf(CueKind::graphic(GraphicCue("Ada", "", 8))), "Ada", "0:08"},
        {"clear everything", cueOf(CueKind::clear(everything)), "Clears everything", ""},
        {"clear removed cue", cueOf(CueKind::clear(stopsRemoved)), "Stops a removed cue · fade 2 s", ""},
        {"deck", cueOf(CueKind::slides(SlidesCue(deckID, 0, std::nullopt))), "Keynote · 2 slides", ""},
        {"one-slide deck", cueOf(CueKind::slides(SlidesCue(oneSlideDeckID, 0, std::nullopt))), "One · 1 slide", ""},
        {"missing deck", cueOf(CueKind::slides(SlidesCue(UUID::random(), 0, std::nullopt))), "missing media · 0 slides", ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(model->describe(testCase.cue), testCase.description);
        EXPECT_EQ(model->length(testCase.cue), testCase.length);
    }
    // With no show open there is no library to look in: the override still gives its text, while
    // the video's description and length become empty.
    ASSERT_TRUE(model->close());
    EXPECT_EQ(model->describe(cases[0].cue), "Walk-in");
    EXPECT_EQ(model->describe(cases[2].cue), "");
    EXPECT_EQ(model->length(cases[2].cue), "");
}
