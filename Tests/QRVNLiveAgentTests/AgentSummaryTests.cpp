/*
 * Checks the JSON an agent gets when it asks about the show or its live state. A fixture show
 * built from fixed ids is opened in the host, summarised through the service and compared with a
 * golden text, while smaller shows test single rules: how often the show is read, how repeated ids
 * resolve, how values are limited and rounded. Calls made with ok or refusal name a tool, whereas
 * calls on service reach a summary function directly. The answers depend on what the host holds at
 * the time of the call, so its show, displays and engine state must be set first.
 */
#include "AgentServiceFixture.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <fstream>
#include <functional>

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;
using QRVNLiveAgent::AgentService;

// Ids have to be the same in every run because they are printed in the golden text. The number is
// padded to twelve digits, so fixed(101) ends in 000000000101. Pass only non-negative numbers: a
// minus sign is no hex digit, and the parsed result is dereferenced without a check.
QRVNSupport::UUID fixed(int n)
{
    // The finished text is 36 characters plus the terminator, so it fits.
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *QRVNSupport::UUID::parse(text);
}

// Builds the cue with the shared helper, then replaces its id, so anything that refers to the cue
// must take the id afterwards.
Cue fixedCue(int n, std::string name, CueKind kind)
{
    Cue cue = makeCue(std::move(name), std::move(kind));
    cue.id = fixed(n);
    return cue;
}

// The duration is overwritten too, so an item made without one has no duration whatever the helper
// set.
MediaItem fixedItem(int n, std::string name, MediaKind kind, std::optional<double> duration = std::nullopt)
{
    MediaItem item = makeItem(std::move(name), kind);
    item.id = fixed(n);
    item.duration = duration;
    return item;
}

// One show with every cue kind, a song, a group with a deleted member, an NDI source, logical
// screens, looks and feeds.
Show fixtureShow()
{
    // Item ids start at 101, cues at 1, sections at 201, groups at 301, looks at 401 and feeds at
    // 501, so an id in the golden text tells what it belongs to. Keep new entries within these
    // ranges.
    MediaItem deck = fixedItem(101, "Keynote", MediaKind::deck);
    deck.deck = DeckInfo();
    deck.deck->pages = {"a.png", "b.png", "c.png"};
    MediaItem song = fixedItem(102, "Amazing Grace", MediaKind::deck);
    song.fileName = "made";
    song.song = Song::parsing("[Verse 1]\nAmazing grace\nhow sweet the sound\n\n[Chorus]\nMy chains are gone\n", LyricLook::lowerThird, 2);
    // This deck has no pages, unlike the keynote with its three, so a slides cue is covered with
    // and without page files.
    song.deck = DeckInfo();
    MediaItem video = fixedItem(103, "Opener", MediaKind::video, 12.5);
    MediaItem image = fixedItem(104, "Logo", MediaKind::image);
    // 12.49 here and 12.5 on the video lie on either side of a half second: rounding half up gives
    // 12 and 13, so the pair tells rounding from cutting off.
    MediaItem sound = fixedItem(105, "Walk-in music", MediaKind::audio, 12.49);
    MediaItem camera = fixedItem(106, "Camera 1", MediaKind::video);
    camera.fileName = "ndi";
    camera.ndiSource = NDISourceReference("STUDIO (Camera 1)", std::nullopt);

    SlidesCue slides;
    slides.deckID = deck.id;
    slides.startSlide = 1;
    slides.dissolve = 12;
    SlidesCue lyrics;
    lyrics.deckID = song.id;
    VideoCue videoCue;
    videoCue.mediaID = video.id;
    videoCue.outPoint = 10;
    ImageCue imageCue;
    imageCue.mediaID = image.id;
    imageCue.layer = LayerKind::graphics;
    AudioCue audioCue;
    audioCue.mediaID = sound.id;
    audioCue.bus = AudioBus::headphones;
    audioCue.role = SoundRole::effect;
    PlaylistCue playlist;
    // No library item has id 999, so the playlist holds one song that resolves and one that
    // doesn't.
    playlist.mediaIDs = {sound.id, fixed(999)};
    playlist.crossfade = 3;
    StreamTrackCue track("spotify:track:4uLU6hMCjMI75M1A2tKUQC", "Song", "Artist", 5, 2, 30, 4, 80);
    StreamPlaylistCue list("spotify:playlist:37i9dQZF1DXcBWIGoYBM5M", "Hits", true, 1, 60);
    StreamTrackCue music("0123456789ABCDEF", "Tune", "Band", 0, 0, std::nullopt, 0, 100);
    TimerCue countdown(TimerMode::countdown(300), 60, true, true, std::nullopt, std::string("Break"));
    // The time is in minutes after midnight: 18 * 60 + 45 = 1125 stands for 18:45.
    TimerCue countTo(TimerMode::countTo(1125), 0, true, false, std::nullopt, std::nullopt);
    MessageCue message;
    message.text = "Two minutes";
    message.target = MessageTarget::stage;
    GraphicCue graphic;
    graphic.title = "Ada Lovelace";
    graphic.subtitle = "Keynote speaker";
    graphic.duration = 8;
    ClearCue clearCue;
    clearCue.target = ClearTarget::media;
    clearCue.fade = 2;
    // No cue has id 998, so the clear cue points at something the show can't find.
    clearCue.cueID = fixed(998);

    // This one cue carries nearly all the optional settings common to cues, while most others keep
    // the defaults. Together they cover the long and the short form of a cue entry.
    Cue walkIn = fixedCue(1, "Walk in", CueKind::audio(audioCue));
    walkIn.notes = "Doors at 7";
    walkIn.preWait = 1.5;
    walkIn.geometry = CueGeometry(0.5, 0.25, -0.25, 10, 0.8);
    walkIn.keepOnScreen = true;
    walkIn.operatorView = CueOperatorView::slides;
    walkIn.visualOutputIDs = std::vector<std::string>{"stage"};
    walkIn.audioDeviceID = "headphones-sink";
    walkIn.descriptionOverride = "House music";
    walkIn.groupDuration = 20;
    Cue disabled = fixedCue(2, "Backup", CueKind::video(videoCue));
    disabled.isEnabled = false;
    disabled.follow = Follow::afterPrevious;

    // The first section passes 570 and 0 where the second passes nullopt twice, so a zero is kept
    // apart from a value that isn't set.
    Section opening(fixed(201), "Opening", 570, 0,
                    {walkIn, disabled, fixedCue(3, "Slides", CueKind::slides(slides)), fixedCue(4, "Lyrics", CueKind::slides(lyrics)),
                     fixedCue(5, "Logo", CueKind::image(imageCue)), fixedCue(6, "Playlist", CueKind::playlist(playlist))});
    Section program(fixed(202), "Program", std::nullopt, std::nullopt,
                    {fixedCue(7, "Spotify song", CueKind::spotifyTrack(track)), fixedCue(8, "Spotify list", CueKind::spotifyPlaylist(list)),
                     fixedCue(9, "Music song", CueKind::musicTrack(music)), fixedCue(10, "Countdown", CueKind::timer(countdown)),
                     fixedCue(11, "Doors", CueKind::timer(countTo)), fixedCue(12, "Count up", CueKind::timer(TimerCue(TimerMode::countUp(), 0, true, false, std::nullopt, std::nullopt))),
                     fixedCue(13, "Message", CueKind::message(message)), fixedCue(14, "Name", CueKind::graphic(graphic)),
                     fixedCue(15, "Clear", CueKind::clear(clearCue))});
    // Id 997 belongs to no cue. The group still holds a real member, so the summary has to cope
    // with both in one list.
    CueGroup group(fixed(301), "Opening look", {walkIn.id, fixed(997)}, true);

    OutputLook clean(fixed(401), "Clean", {LayerKind::background, LayerKind::media, LayerKind::slides, LayerKind::holding}, 2);
    // The rate 30000/1001 is about 29.97 frames a second, beside the plain 30. The other feed
    // gives no such fraction, so both forms are covered.
    NetworkFeed stream(fixed(501), "Stream", {LayerKind::graphics, LayerKind::messages}, true, 30, 1920, 1080, std::nullopt,
                       NetworkFeedSource::screen("main"), VideoFrameRate(30000, 1001));
    NetworkFeed odd(fixed(502), "Odd", {LayerKind::background, LayerKind::slides}, false, 25, 1280, 720, 3, NetworkFeedSource::stage());
    odd.sendsSound = true;
    // The main screen takes its layers from a look by id, the side screen lists its own, and the
    // stream screen refers to a feed by id. Looks and feeds must therefore be built before this
    // list. Only DP-1 and DP-2 are among the displays the golden test connects, so HDMI-2 stands
    // for a display that is absent.
    std::vector<LogicalScreen> screens{
        LogicalScreen("main", "Main screen", ScreenRole::audience, ScreenDestination::display("DP-1"), {}, std::nullopt, clean.id),
        LogicalScreen("side", "Side screen", ScreenRole::audience, ScreenDestination::display("HDMI-2"),
                      {LayerKind::background, LayerKind::media}, 4, std::nullopt),
        LogicalScreen("test", "Test", ScreenRole::audience, ScreenDestination::display("test-window"), {LayerKind::slides}, std::nullopt, std::nullopt),
        LogicalScreen("stage", "Confidence", ScreenRole::stage, ScreenDestination::display("DP-2"), {LayerKind::messages}, std::nullopt, std::nullopt),
        LogicalScreen("ndi", "Stream", ScreenRole::stream, ScreenDestination::ndi(stream.id), {LayerKind::graphics}, std::nullopt, std::nullopt),
        LogicalScreen("spare", "Spare", ScreenRole::lobby, ScreenDestination::placeholder(), {}, std::nullopt, std::nullopt),
    };
    OutputSetup outputs({}, std::nullopt, false, {}, {stream, odd}, {}, std::vector<std::string>{"main"}, screens, {clean}, true);

    Show show(fixed(1000), "Gala", "Friday night", {opening, program}, {deck, song, video, image, sound, camera}, outputs,
              AudioSetup(std::string("house-sink"), std::nullopt, 0.8), HoldingScreen(image.id, "Back soon", "Stay seated"),
              std::vector<CueGroup>{group});
    show.slideDissolve = 0.4;
    return show;
}

// Compares the whole get_show answer as text, so a renamed key, a changed number or a different
// layout fails here. After an intended change, check the .actual file and copy it over the golden
// one.
TEST_F(AgentServiceTest, showSummaryMatchesTheReviewedText)
{
    open(fixtureShow());
    // Displays and sound outputs come from the machine, not from the show, so they are faked
    // before the call to give the same text everywhere.
    host->displays = {DisplayInfo{"DP-1", "Projector", 1920, 1080, true}, DisplayInfo{"DP-2", "Confidence monitor", 1280, 720, false}};
    platform->outputs = {{"house-sink", "House", false}, {"headphones-sink", "Headphones", true}};
    JSONValue summary = ok("get_show");
    // The path differs between machines, so it is replaced with a fixed word below. The assertion
    // comes first because the replacement dereferences the object.
    ASSERT_TRUE(summary.objectValue());
    (*summary.objectValue())["file"] = "<package>";
    const std::string actual = summary.prettyText() + "\n";
    // The macro must expand to a string literal, since it is joined to the path by the compiler.
    // The golden file is thus read from the source tree.
    const std::string goldenPath = QRVN_SOURCE_DIR "/Tests/QRVNLiveAgentTests/golden/show-summary.json";
    const std::string expected = QRVNTestSupport::readText(goldenPath);
    if (expected != actual) {
        std::ofstream(goldenPath + ".actual") << actual;
    }
    EXPECT_EQ(expected, actual) << "the actual text was written beside the golden file";
}

// An answer about the show reads it from the host once and looks its cues up from that reading,
// however many cues it holds, never cue by cue against the whole show, which would hold the main
// thread for seconds at a get_show of a large show.
TEST_F(AgentServiceTest, aSummaryReadsTheShowOnceHoweverManyCuesItHolds)
{
    // The same limit holds for 3 and for 300 cues. One reading per cue would count 300 in the
    // second round and fail at once.
    for (const int count : {3, 300}) {
        MediaItem clip = makeItem("Clip", MediaKind::video);
        VideoCue video;
        video.mediaID = clip.id;
        std::vector<Cue> cues;
        for (int i = 0; i < count; ++i) {
            cues.push_back(makeCue("Cue " + std::to_string(i), CueKind::video(video)));
        }
        // The group takes the first two cues, so no count in the loop may be below two.
        const CueGroup group(QRVNSupport::UUID::random(), "Pair", {cues[0].id, cues[1].id}, false);
        open(makeShow({makeSection("Main", cues)}, {clip}, std::vector<CueGroup>{group}));
        // The next cue is the last in the show, the far end for any search that walks the cues in
        // order.
        host->engine->nextCueID = cues.back().id;
        // The summaries are called directly, so only their own readings count. The section answer
        // also fetches its argument from the host inside the counted span, which the limit of two
        // leaves room for.
        const std::pair<const char*, std::function<void()>> answers[] = {
            {"get_show", [&] { service->showSummary(*host); }},
            {"get_state", [&] { service->stateSummary(*host); }},
            {"a section", [&] { service->sectionSummary(host->show()->sections.front(), *host); }},
        };
        for (const auto& [name, answer] : answers) {
            // Opening the show and the answer before may have read it as well, so the count starts
            // from zero right before each answer.
            host->showReads = 0;
            answer();
            EXPECT_LE(host->showReads, 2u) << name << " of " << count << " cues";
        }
    }
}

// Looked up once per answer, the numbers, groups and names are still those the show's own
// queries give, also where a hostile file repeats ids: the first of them wins.
TEST_F(AgentServiceTest, summaryLookupsAnswerAsTheShowDoes)
{
    Show show = fixtureShow();
    // Item 2 is the opener video that the Backup cue plays. Its twin has the same id and comes
    // later, so a lookup that lets the last entry win would report the twin's name.
    MediaItem twin = show.library[2];
    twin.name = "Twin of the opener";
    show.library.push_back(twin);
    // The Backup cue, number 2, is added again at the end of the second section. Both entries
    // carry the same id.
    Cue repeated = show.sections[0].cues[1];
    repeated.name = "Repeated id";
    show.sections.edit(1).cues.push_back(repeated);
    std::vector<CueGroup> groups = *show.cueGroups;
    // The walk-in cue is now claimed by two groups, and the Slides cue only by this new one.
    groups.push_back(CueGroup(fixed(302), "Second claim", {show.sections[0].cues[0].id, show.sections[0].cues[2].id}, false));
    show.cueGroups = groups;
    open(show);
    const JSONValue summary = ok("get_show");
    std::size_t seen = 0;
    for (const JSONValue& section : *summary.member("sections")->arrayValue()) {
        for (const JSONValue& entry : *section.member("cues")->arrayValue()) {
            const auto id = *QRVNSupport::UUID::parse(*entry.member("id")->stringValue());
            // The repeated entry stands sixteenth in the show, after the fixture's fifteen cues,
            // yet must be numbered 2 because its id is found first at the Backup cue.
            EXPECT_EQ(entry.member("number")->intValue(), show.number(id));
            const CueGroup* group = show.cueGroup(id);
            EXPECT_EQ(*entry.member("group_id"), group ? JSONValue(group->id.string()) : JSONValue(nullptr));
            const Cue* cue = show.cue(id);
            if (const auto* video = cue->kind.get<CueKind::Case::video>()) {
                EXPECT_EQ(*entry.member("media"), JSONValue(show.media(video->mediaID)->name));
            }
            ++seen;
        }
    }
    // Without this count the loops could pass by finding no entries at all.
    EXPECT_EQ(seen, show.allCues().size());
    EXPECT_EQ(show.number(repeated.id), 2);
}

// The get_show tool refuses when no show is open, while the summary function itself answers with
// open set to false. The state answer says live is false both without a show and with a show that
// has no engine.
TEST_F(AgentServiceTest, summariesWithoutAShowOrEngine)
{
    EXPECT_EQ(refusal("get_show"), "No show is open. Use new_show or open_show.");
    EXPECT_EQ(service->showSummary(*host), JSONValue::object({{"open", false}}));
    EXPECT_EQ(service->stateSummary(*host), JSONValue::object({{"live", false}}));
    open(makeShow({}));
    host->engine.reset();
    EXPECT_EQ(ok("get_state"), JSONValue::object({{"live", false}}));
}

// A dissolve that isn't set is reported as 0.15 seconds. Others are held between 0 and 10, so -1
// gives 0, 25 gives 10 and 2.5 stays.
TEST_F(AgentServiceTest, slideDissolveIsLimited)
{
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 0.15}, {-1, 0}, {25, 10}, {2.5, 2.5}};
    Show show = makeShow({});
    for (auto [stored, reported] : cases) {
        show.slideDissolve = stored;
        host->open(show, folder / "Dissolve.quorvane");
        EXPECT_EQ(*service->showSummary(*host).member("slide_dissolve"), JSONValue(reported));
    }
}

TEST_F(AgentServiceTest, stateSummaryRoundsAndNamesCues)
{
    Cue deck = makeCue("Deck");
    open(makeShow({makeSection("Main", {makeCue("First"), deck})}));
    // This is a reference into the host's engine, so each change below shows in the next answer.
    EngineState& state = *host->engine;
    RunningCue run;
    run.cueID = deck.id;
    run.elapsed = 12.5;
    // A running cue may no longer be in the show. It is still listed, with null in place of the
    // cue. Its 12.4 seconds become 12, while the 12.5 of the other become 13.
    RunningCue gone;
    gone.cueID = QRVNSupport::UUID::random();
    gone.elapsed = 12.4;
    state.running = {run, gone};
    state.activeDeckCueID = deck.id;
    // Slides are stored from 0 and reported from 1.
    state.activeSlide = 0;
    TimerState timer;
    timer.name = "Break";
    // A countdown is rounded up, so 12.3 gives 13 and zero isn't shown while time is left.
    timer.value = 12.3;
    state.timer = timer;
    state.stageMessage = "Wrap up";
    state.panic = PanicState::fading(QRVNSupport::WallTime{});
    JSONValue summary = ok("get_state");
    const JSONValue deckRef = JSONValue::object({{"id", deck.id.string()}, {"number", 2}, {"name", "Deck"}});
    EXPECT_EQ(*summary.member("running"),
              JSONValue::array({JSONValue::object({{"cue", deckRef}, {"detail", ""}, {"elapsed", 13}, {"paused", false}, {"on_screen", false}}),
                                JSONValue::object({{"cue", nullptr}, {"detail", ""}, {"elapsed", 12}, {"paused", false}, {"on_screen", false}})}));
    EXPECT_EQ(*summary.member("live_deck"), deckRef);
    EXPECT_EQ(*summary.member("slide"), JSONValue(1));
    EXPECT_EQ(*summary.member("timer"), JSONValue::object({{"name", "Break"}, {"seconds", 13}, {"counting_up", false}, {"paused", false}}));
    EXPECT_EQ(*summary.member("speaker_message"), JSONValue("Wrap up"));
    EXPECT_EQ(*summary.member("panic"), JSONValue("fading"));
    // A null pointer here means the key is left out of the answer. That differs from a key that is
    // present with a JSON null, as next is further down.
    EXPECT_EQ(summary.member("audience_message"), nullptr);

    // Clears the running cues, deck, message and panic in one go. The timer has to be set again
    // after this, or it would be cleared too.
    state = EngineState();
    timer.value = 12.7;
    // Counting up rounds down instead: 12.7 gives 12, since the thirteenth second isn't complete.
    timer.isCountUp = true;
    state.timer = timer;
    summary = ok("get_state");
    EXPECT_EQ(*summary.member("timer")->member("seconds"), JSONValue(12));
    EXPECT_EQ(*summary.member("next"), JSONValue(nullptr));
    EXPECT_EQ(summary.member("live_deck"), nullptr);
    EXPECT_EQ(summary.member("panic"), nullptr);
}

} // namespace
} // namespace QRVNLiveAgentTests
