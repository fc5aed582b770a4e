/*
 * Plays slide decks through the engine and reads back what each step leaves on the visual stack,
 * in the engine's state, on the outputs and in the history. A test builds a show, starts it, fires
 * the deck with GO and then steps it with commands, with virtual time moved on between steps. The
 * tests cover clamped openings, failed cues, stepping through slides and lyric parts, backdrops
 * that load late, and the content of the stage display. Where loading order matters, completions
 * are held back and answered by hand, so that results can arrive late or out of order.
 */
#include "EngineFixture.hpp"

#include "QRVNLiveModel/Songs/Song.hpp"

#include <gmock/gmock.h>

#include <cmath>

using namespace EngineFixture;
using QRVNLiveModel::CountdownBackdrop;
using QRVNLiveModel::EngineCommand;
using ::testing::ElementsAre;

namespace {

// A song deck: slide 0 has two lines, slide 1 six lines; each made slide has a page file.
MediaItem songDeck(int n) {
    QRVNLiveModel::Song song;
    std::vector<QRVNLiveModel::MadeSlide> made{song.slideShowing("Amazing grace\nHow sweet"),
                                               song.slideShowing("One\nTwo\nThree\nFour\nFive\nSix")};
    // Two pages for the two made slides, so a slide index finds both a page and its lyrics.
    MediaItem item = deck(n, "Song", 2);
    item.deck->made = made;
    item.song = song;
    return item;
}

// Takes the first entry of that kind. When there is none it gives -1, which no case expects, so a
// missing layer fails the comparison instead of passing as a cut of 0.
double dissolveOf(const QRVNShowStage::VisualStack& stack, LayerKind kind) {
    for (const auto& placed : stack.allEntries()) {
        if (placed.kind == kind) {
            return placed.entry.dissolveSeconds;
        }
    }
    return -1;
}

} // namespace

namespace QRVNLiveEngine {
// Lets a test ask for a second backdrop on a run that is already active, which it does here
// without going through a command.
class LiveEngineTestAccess {
public:
    static void showBackdrop(LiveEngine& engine, const CountdownBackdrop& backdrop, const LiveEngine::RunPtr& run) {
        engine.showBackdrop(backdrop, run);
    }
};
} // namespace QRVNLiveEngine

using EngineSlides = Engine;

TEST_F(EngineSlides, OpeningSlideAndDissolveAreClamped) {
    struct Case {
        const char* what;
        std::int64_t startSlide;
        std::optional<double> cueDissolve;
        std::optional<double> showDissolve;
        std::int64_t slide;
        double dissolve;
    };
    // The deck has three pages, so indexes run from 0 to 2: a start of 9 becomes 2 and -4 becomes
    // 0. Dissolves are held between 0 and 10 s, so 25 gives 10 and -2 gives 0. With neither the
    // cue's nor the show's dissolve set, 0.15 applies.
    const std::vector<Case> cases{
        {"past the last page opens on the last", 9, std::nullopt, std::nullopt, 2, 0.15},
        {"a negative start opens on the first", -4, std::nullopt, std::nullopt, 0, 0.15},
        {"a cue dissolve of 25 s dissolves in 10", 1, 25.0, std::nullopt, 1, 10},
        {"a negative cue dissolve cuts", 1, -2.0, std::nullopt, 1, 0},
        {"the show's dissolve of -1 gives 0", 0, std::nullopt, -1.0, 0, 0},
        {"the show's dissolve", 0, std::nullopt, 2.5, 0, 2.5},
    };
    for (const Case& c : cases) {
        engine.reset();
        QRVNLiveModel::SlidesCue payload(id(60), 0, std::nullopt);
        // Written to the fields after construction, so the constructor can't alter the
        // out-of-range values first.
        payload.startSlide = c.startSlide;
        payload.dissolve = c.cueDissolve;
        QRVNLiveModel::Show theShow = show({cue(1, "Deck", CueKind::slides(payload))}, {deck(60, "Talk", 3)});
        theShow.slideDissolve = c.showDissolve;
        start(theShow);
        go();
        EXPECT_EQ(engine->state().activeSlide, c.slide) << c.what;
        EXPECT_EQ(dissolveOf(engine->stack(), LayerKind::slides), c.dissolve) << c.what;
        // Slide numbers for the speaker count from 1 while activeSlide is an index from 0, so
        // index 2 reads as slide 3.
        EXPECT_EQ(engine->state().confidence.slideNumber, c.slide + 1) << c.what;
    }
}

TEST_F(EngineSlides, FailureReasonsPerKind) {
    struct Case {
        const char* what;
        CueKind kind;
        std::string reason;
    };
    // Ids 61, 64, 65 and 66 aren't in the show's media list, so the lookup itself fails. Deck 62
    // is listed without pages. Deck 63 and sound 67 are listed, so there it is the file that can't
    // be used.
    const std::vector<Case> cases{
        {"a deck that is gone", slides(61), "the deck is missing"},
        {"a deck without pages", slides(62), "the opening slide is missing"},
        {"an unreadable page", slides(63), "the opening slide is missing"},
        {"an image that is gone", image(64), "the image is missing"},
        {"a video that is gone", CueKind::video(QRVNLiveModel::VideoCue(id(65), LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt)), "the video is missing"},
        {"a sound file that is gone", CueKind::audio(QRVNLiveModel::AudioCue(id(66), 0, std::nullopt, 0, 0, 1, false, QRVNLiveModel::AudioBus::house, std::nullopt)), "the sound file is missing"},
        {"a sound file that cannot be opened", CueKind::audio(QRVNLiveModel::AudioCue(id(67), 0, std::nullopt, 0, 0, 1, false, QRVNLiveModel::AudioBus::house, std::nullopt)), "The file couldn't be opened."},
        {"an empty playlist", CueKind::playlist(QRVNLiveModel::PlaylistCue({}, false, false, 0, 0, 1, QRVNLiveModel::AudioBus::house)), "it has no songs"},
        {"a playlist of missing songs", CueKind::playlist(QRVNLiveModel::PlaylistCue({id(66)}, false, false, 0, 0, 1, QRVNLiveModel::AudioBus::house)), "none of its songs can play"},
    };
    for (const Case& c : cases) {
        engine.reset();
        MediaItem broken = deck(63, "Broken", 1);
        // The follower is set to start after cue 1. It is there to show that a cue which fails,
        // although it finishes at once, doesn't set off the next one.
        start(show({cue(1, "Cue", c.kind), cue(2, "Follower", CueKind(), QRVNLiveModel::Follow::afterPrevious)},
                   {deck(62, "Empty", 0), broken, file(67, MediaKind::audio, "Audio/absent.wav")}),
              false);
        go();
        // The history may hold other lines too, so the reason only has to be among them.
        EXPECT_THAT(texts(), ::testing::Contains("Cue didn't play — " + c.reason)) << c.what;
        EXPECT_TRUE(engine->activeRuns().empty()) << c.what << ": finished at once";
        EXPECT_TRUE(engine->stack().allEntries().empty()) << c.what << ": its pictures cleared";
        EXPECT_THAT(fired(), ElementsAre("1 · Cue")) << c.what << ": no follower";
    }
}

TEST_F(EngineSlides, SteppingThroughADeckAndItsBackground) {
    // The two decks differ in their background, which decides what a step back from the first
    // slide does: the plain deck stays on slide 0, the backed one drops to its background.
    start(show({cue(1, "Plain", slides(60)), cue(2, "Backed", slides(61))},
               {deck(60, "Plain", 3), deck(61, "Backed", 2, CountdownBackdrop::color(0x336699))}));
    go();
    perform(EngineCommand::previousSlide());
    EXPECT_EQ(engine->state().activeSlide, 0) << "before the first slide of a deck without a background";
    // From index 0 the three steps give 1, 2 and 2 again: the last one finds no slide to move to.
    perform(EngineCommand::nextSlide());
    perform(EngineCommand::nextSlide());
    perform(EngineCommand::nextSlide());
    EXPECT_EQ(engine->state().activeSlide, 2) << "past the last slide";
    EXPECT_EQ(engine->state().running.back().detail, "Slide 3 of 3");
    EXPECT_EQ(engine->state().confidence.nextSlide, std::nullopt);
    EXPECT_EQ(engine->state().confidence.notes, "Note 3");

    advance(0.3);
    go();
    ASSERT_EQ(engine->state().activeDeckCueID, id(2));
    EXPECT_EQ(runOf("Plain"), nullptr) << "the new deck replaced the old one on every screen";
    perform(EngineCommand::previousSlide());
    EXPECT_TRUE(engine->state().isDeckBackgroundOnly);
    // With only the background up there is no current slide, so the index and the slide number are
    // both empty rather than 0. The deck is still the active one, which is why the section name
    // stays.
    EXPECT_EQ(engine->state().activeSlide, std::nullopt);
    EXPECT_EQ(engine->state().running.back().detail, "Background only");
    EXPECT_EQ(engine->state().confidence.slideNumber, std::nullopt);
    EXPECT_EQ(engine->state().confidence.sectionName, "Section");
    // Only the page layer is looked for, since the background layer is meant to remain.
    bool page = false;
    for (const auto& placed : engine->stack().allEntries()) {
        page = page || placed.kind == LayerKind::slides;
    }
    EXPECT_FALSE(page) << "the page left with the slide dissolve";
    // Stepping on from the background leads to the first slide, index 0, and not to the second.
    perform(EngineCommand::nextSlide());
    EXPECT_EQ(engine->state().activeSlide, 0);
    EXPECT_FALSE(engine->state().isDeckBackgroundOnly);
}

TEST_F(EngineSlides, ThumbnailsAndTheBackgroundTileStartOrSteerADeck) {
    start(show({cue(1, "Deck", slides(61)), disabled(cue(2, "Off", slides(61)))},
               {deck(61, "Backed", 3, CountdownBackdrop::color(0x000000))}));
    perform(EngineCommand::goToDeckSlide(id(2), 1));
    EXPECT_TRUE(engine->activeRuns().empty()) << "a disabled cue is not started";
    // The deck isn't running yet, so this starts it. It has three pages, which turns the asked-for
    // 7 into index 2.
    perform(EngineCommand::goToDeckSlide(id(1), 7));
    EXPECT_EQ(engine->state().activeSlide, 2) << "fired at the clamped slide";
    // Both are taken before the repeated request: the stack has to stay equal, while the outputs
    // are still given the scene again, so their count has to rise.
    const auto applies = outputs->applyCount;
    const auto before = engine->stack().allEntries();
    perform(EngineCommand::goToDeckSlide(id(1), 2));
    EXPECT_EQ(engine->stack().allEntries(), before) << "the slide already up changes nothing";
    EXPECT_GT(outputs->applyCount, applies);
    perform(EngineCommand::showDeckBackground(id(1)));
    EXPECT_TRUE(engine->state().isDeckBackgroundOnly);
    perform(EngineCommand::goToDeckSlide(id(1), 2));
    EXPECT_FALSE(engine->state().isDeckBackgroundOnly) << "choosing a thumbnail ends background-only";
    // Still a single run: once the deck is up, thumbnails and the background tile steer that run
    // and don't start another.
    EXPECT_EQ(engine->activeRuns().size(), 1u);
}

TEST_F(EngineSlides, ASixLineLyricSlideStepsThroughItsPartsUnderLimitsTwoAndThree) {
    // The two outputs show at most 2 and 3 lines at a time. Six lines make three parts under limit
    // 2 and two under limit 3, and the run steps through the larger number, 3.
    start(show({cue(1, "Song", slides(60))}, {songDeck(60)}, twoScreens(2, 3)));
    go();
    // Slide 0 has two lines and fits both limits, so a single step leaves it.
    perform(EngineCommand::nextSlide());
    ASSERT_EQ(engine->state().activeSlide, 1);
    auto deckRun = runOf("Song");
    EXPECT_EQ(engine->lyricPartCount(*deckRun), 3);
    EXPECT_EQ(engine->state().running.back().detail, "Slide 2 of 2 · part 1 of 3");

    // Limit 2 shows parts 0, 1, 2 and limit 3 parts 0, 0, 1 as the part goes 0, 1, 2.
    std::vector<std::pair<QRVNSupport::UUID, QRVNSupport::UUID>> shown;
    for (int part = 0; part < 3; ++part) {
        ASSERT_EQ(deckRun->slidePart, part);
        const auto& pictures = outputs->last.lyricParts;
        // The pictures are keyed by line limit, hence at(2) and at(3) below. The size check comes
        // first so that a missing limit stops the test instead of throwing.
        ASSERT_EQ(pictures.size(), 2u);
        EXPECT_EQ(outputs->last.lyricLayerID, engine->stack().layerID(LayerKind::slides));
        // The ids are copied because pictures refers to the outputs' latest state, which the next
        // command replaces.
        shown.emplace_back(pictures.at(2)->id(), pictures.at(3)->id());
        // The third pass also steps on, from part 2 of the last slide, which is what leads back to
        // part 0 after the loop.
        perform(EngineCommand::nextSlide());
    }
    EXPECT_NE(shown[0].first, shown[1].first);
    EXPECT_NE(shown[1].first, shown[2].first);
    EXPECT_EQ(shown[0].second, shown[1].second) << "limit 3 shows part 0 twice: the same cached picture";
    EXPECT_NE(shown[1].second, shown[2].second);
    EXPECT_EQ(deckRun->slidePart, 0) << "past its last part the last slide shows again from its first part";
    EXPECT_EQ(engine->state().activeSlide, 1);
    // Goes from part 0 to part 2 again, so that stepping back can be followed through each part.
    perform(EngineCommand::nextSlide());
    perform(EngineCommand::nextSlide());
    ASSERT_EQ(deckRun->slidePart, 2);
    perform(EngineCommand::previousSlide());
    perform(EngineCommand::previousSlide());
    EXPECT_EQ(deckRun->slidePart, 0) << "previous steps back through the parts";
    EXPECT_EQ(engine->state().activeSlide, 1);
    // At part 0 there is no earlier part, so this step moves to the slide before.
    perform(EngineCommand::previousSlide());
    EXPECT_EQ(engine->state().activeSlide, 0);
    EXPECT_TRUE(outputs->last.lyricParts.empty()) << "a two-line slide fits both limits";

    // The same deck with no limiting output steps slide by slide.
    engine.reset();
    // Without a limit the six-line slide is a single part. The second step therefore finds neither
    // a part nor a slide to go to and leaves index 1 up.
    start(show({cue(1, "Song", slides(60))}, {songDeck(60)}, twoScreens()));
    go();
    perform(EngineCommand::nextSlide());
    perform(EngineCommand::nextSlide());
    EXPECT_EQ(engine->state().activeSlide, 1);
    EXPECT_EQ(runOf("Song")->slidePart, 0);
}

TEST_F(EngineSlides, ABuiltInBackdropShowsItsStillColourUntilItsLoopIsReady) {
    std::vector<std::function<void(std::optional<std::filesystem::path>)>> pending;
    start(show({cue(1, "Deck", slides(61))},
               {deck(61, "Backed", 2, CountdownBackdrop::builtIn(QRVNLiveModel::BuiltInBackdrop::ember))}));
    // Set between start and GO: the deck asks for its loop when it fires. With no finished file
    // reported, the engine has to request one, and the callback it hands over is kept in pending
    // until the test calls it.
    engine->backdropReadyURL = [](QRVNLiveModel::BuiltInBackdrop) { return std::nullopt; };
    engine->prepareBackdropLoop = [&](QRVNLiveModel::BuiltInBackdrop, auto done) { pending.push_back(std::move(done)); };
    go();
    ASSERT_EQ(pending.size(), 1u);
    const auto still = engine->stack().entry(runOf("Deck")->id, LayerKind::background);
    ASSERT_TRUE(still);
    EXPECT_NE(still->content.ifColor(), nullptr);
    EXPECT_EQ(still->dissolveSeconds, 0.6);
    // Reports the loop as made. The engine then replaces the still colour on the same run's
    // background layer with a video.
    pending[0](folder / "ember.mov");
    time.runUntilIdle();
    const auto loop = engine->stack().entry(runOf("Deck")->id, LayerKind::background);
    ASSERT_TRUE(loop);
    ASSERT_NE(loop->content.ifVideo(), nullptr);
    EXPECT_EQ(loop->scaling, QRVNShowStage::SceneScaling::fill);
    ASSERT_EQ(media->videos.size(), 1u);
    EXPECT_TRUE(media->videos[0]->muted) << "a backdrop is silent";
    EXPECT_TRUE(media->videos[0]->isPlaying());

    // The background cleared while a loop is made: it never comes on screen.
    engine.reset();
    media->videos.clear();
    // Drops the callback of the first half, so pending[0] below belongs to the new engine.
    pending.clear();
    start(show({cue(1, "Deck", slides(61)), cue(2, "Other", slides(62))},
               {deck(61, "Backed", 2, CountdownBackdrop::builtIn(QRVNLiveModel::BuiltInBackdrop::ember)),
                deck(62, "Plain", 1)}));
    // The hooks belong to the engine object, so the new one needs them set again.
    engine->backdropReadyURL = [](QRVNLiveModel::BuiltInBackdrop) { return std::nullopt; };
    engine->prepareBackdropLoop = [&](QRVNLiveModel::BuiltInBackdrop, auto done) { pending.push_back(std::move(done)); };
    go();
    const auto entry = engine->stack().entry(runOf("Deck")->id, LayerKind::background);
    ASSERT_TRUE(entry);
    // Takes the background away while its loop is still being made. The callback called afterwards
    // has to notice this: not even a player may be created for it.
    engine->perform(EngineCommand::clear(QRVNLiveModel::ClearTarget::media, 0));
    time.runUntilIdle();
    pending[0](folder / "ember.mov");
    time.runUntilIdle();
    EXPECT_TRUE(media->videos.empty());
}

TEST_F(EngineSlides, EachBuiltInBackdropShowsItsOwnStillColourWhileItsLoopIsMade) {
    using QRVNLiveModel::BuiltInBackdrop;
    for (const BuiltInBackdrop backdrop : {BuiltInBackdrop::drift, BuiltInBackdrop::ember, BuiltInBackdrop::mono,
                                           BuiltInBackdrop::dawn, BuiltInBackdrop::forest, BuiltInBackdrop::ocean}) {
        SCOPED_TRACE(std::string(QRVNLiveModel::name(backdrop)));
        engine.reset();
        std::filesystem::remove_all(folder / "Test.quorvane");
        start(show({cue(1, "Deck", slides(61))}, {deck(61, "Backed", 2, CountdownBackdrop::builtIn(backdrop))}));
        engine->backdropReadyURL = [](BuiltInBackdrop) { return std::nullopt; };
        // Ignores the request and its callback, so the still colour is what stays up to be
        // measured.
        engine->prepareBackdropLoop = [](BuiltInBackdrop, auto) {};
        go();
        const auto still = engine->stack().entry(runOf("Deck")->id, LayerKind::background);
        ASSERT_TRUE(still);
        const QRVNShowStage::SceneColor* colour = still->content.ifColor();
        ASSERT_NE(colour, nullptr);
        // The colour is packed with red in the top byte, green in the middle and blue at the
        // bottom, while the scene holds fractions from 0 to 1. For example, 0x336699 has red 0x33,
        // which is 51 or 0.2, and 0.2 × 255 gives 51 again. Rounding keeps a value such as 50.9999
        // from being cut to 50.
        const std::int64_t rgb = QRVNLiveModel::stillColor(backdrop);
        EXPECT_EQ(std::lround(colour->red * 255), (rgb >> 16) & 255);
        EXPECT_EQ(std::lround(colour->green * 255), (rgb >> 8) & 255);
        EXPECT_EQ(std::lround(colour->blue * 255), rgb & 255);
    }
}

TEST_F(EngineSlides, BackdropTokensShowOnlyTheNewestRequestAndReleaseTheOther) {
    // Leaves both movies waiting in their prepare calls, so the test decides which of them
    // finishes first.
    media->hangVideos = true;
    start(show({cue(1, "Deck", slides(61))},
               {deck(61, "Backed", 2, CountdownBackdrop::media(id(80))), file(80, MediaKind::video, "Video/one.mov"),
                file(81, MediaKind::video, "Video/two.mov")}));
    go();
    const auto run = runOf("Deck");
    ASSERT_EQ(media->videos.size(), 1u);
    // A second movie for the same run while the first still loads.
    QRVNLiveEngine::LiveEngineTestAccess::showBackdrop(*engine, CountdownBackdrop::media(id(81)), run);
    time.runUntilIdle(); // its file is looked up
    ASSERT_EQ(media->videos.size(), 2u);
    // The older request isn't cancelled on the spot: its surface is held until its own loading
    // ends.
    EXPECT_EQ(engine->surfaces().size(), 2u);
    QRVNLiveEngine::VideoSurfaceInfo info;
    info.durationSeconds = 10;
    // The newer movie finishes first and the older one after it. In this order an engine that
    // simply showed whatever loaded last would put the old movie on top of the new one.
    media->videos[1]->pendingPrepare(info);
    time.runUntilIdle();
    media->videos[0]->pendingPrepare(info);
    time.runUntilIdle();
    const auto shown = engine->stack().entry(run->id, LayerKind::background);
    ASSERT_TRUE(shown);
    ASSERT_NE(shown->content.ifVideo(), nullptr);
    EXPECT_EQ(*shown->content.ifVideo(), media->videos[1]->id()) << "the newest request, whichever loaded first";
    EXPECT_EQ(engine->surfaces().size(), 1u) << "the superseded surface is released when its task ends";
    EXPECT_TRUE(engine->surfaces().contains(media->videos[1]->id()));
    EXPECT_EQ(engine->state().running.back().canSeek, false) << "a deck holding a backdrop movie cannot seek";
    // A seek that took effect would add to the history, so an unchanged number of lines shows that
    // the command was passed over.
    const std::size_t before = texts().size();
    perform(EngineCommand::seek(run->id, 3));
    EXPECT_EQ(texts().size(), before) << "nothing seekable writes nothing";
}

TEST_F(EngineSlides, StageContentFollowsTheActiveDeck) {
    // The cues sit in two differently named sections, so the section name tells whether the
    // content follows the last fired cue or the deck. Deck 69 isn't in the media list, but its cue
    // is never fired and only serves as the next name.
    start(show({section(1, {cue(10, "Welcome", CueKind::message(QRVNLiveModel::MessageCue("Hi", QRVNLiveModel::MessageTarget::stage, std::nullopt)))}, "Doors"),
                section(2, {cue(20, "Deck", slides(60)), cue(21, "Gone", slides(69))}, "Keynote")},
               {deck(60, "Talk", 2)}));
    EXPECT_EQ(engine->state().confidence, QRVNLiveModel::ConfidenceState()) << "nothing fired yet";
    go();
    EXPECT_EQ(engine->state().confidence.sectionName, "Doors") << "the cue fired last";
    EXPECT_EQ(engine->state().confidence.stageMessage, "Hi");
    advance(0.3);
    go();
    // A reference into the engine's state, used only until the state is built again further down,
    // where the values are read afresh.
    const auto& content = engine->state().confidence;
    EXPECT_EQ(content.sectionName, "Keynote");
    EXPECT_EQ(content.slideNumber, 1);
    EXPECT_EQ(content.slideCount, 2);
    // Page files are numbered from 1, so slide index 0 is page-1.png and the next slide is
    // page-2.png.
    EXPECT_EQ(content.currentSlide, (package->mediaFolder() / "Decks/Talk/page-1.png").string());
    EXPECT_EQ(content.nextSlide, (package->mediaFolder() / "Decks/Talk/page-2.png").string());
    EXPECT_EQ(content.notes, "Note 1");
    EXPECT_EQ(outputs->stage->confidence, content) << "the stage display gets the same content";
    EXPECT_EQ(outputs->stage->nextCueName, "Gone");
    EXPECT_EQ(engine->state().speakerLayout(), QRVNLiveModel::SpeakerLayout::slides);

    // An index past the deck (it was shortened while it ran) shows no slide and does not fail.
    runOf("Deck")->slideIndex = 7;
    engine->note("refresh");
    EXPECT_EQ(engine->state().confidence.slideNumber, std::nullopt);
    EXPECT_EQ(engine->state().confidence.sectionName, "Keynote");
}
