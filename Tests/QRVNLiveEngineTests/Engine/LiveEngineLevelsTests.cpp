// Sound levels: house level, mute and the talk-over dip over sound files, videos and the music
// applications; how a starting sound takes over from older music and older videos; devices.

#include "MusicFixture.hpp"
#include "NetworkStandIns.hpp"

using namespace MusicFixture;

namespace {

using EngineSoundLevels = MusicEngine;

// On the background layer, so later videos on the media layer leave its last frame on screen.
CueKind heldVideo(int item) {
    // The first flag leaves looping off and the second keeps the last frame after the end. The
    // level is 1, and the cue brings no music rule of its own.
    return CueKind::video(QRVNLiveModel::VideoCue(id(item), LayerKind::background, 0, std::nullopt, false, true, 0, 0, 1,
                                                  std::nullopt));
}

MediaItem videoFile(int n, const std::string& name) {
    return file(n, MediaKind::video, "Video/" + name + ".mp4", name);
}

// Takes the cue by value, so it can wrap a cue inside the list given to show(). An empty hand-off
// leaves the cue without a choice, which the hand-off test below expects to act like a crossfade.
Cue withHandoff(Cue cue, std::optional<QRVNLiveModel::MusicHandoff> handoff) {
    cue.musicHandoff = handoff;
    return cue;
}

} // namespace

// Four kinds of sound are set up before the house controls move: a held frame without a run, a
// clip that lost its sound to the Bed, a clip fired after the Bed, and the Bed itself beside a
// Spotify song. Each control must then reach the surfaces and players, while Spotify gets no
// command.
TEST_F(EngineSoundLevels, MuteAndHouseLevelZeroSilenceEverySurfaceButNeverTheApplications) {
    startWithMusic(show({cue(3, "Held", heldVideo(23)), cue(2, "Clip", video(21)), cue(1, "Bed", sound(11, 0.8)),
                         cue(4, "Walk-in", spotifySong(song("spotify:track:a")), Follow::withPrevious),
                         cue(5, "Late clip", video(22, 0.6))},
                        {audioFile(11, "Bed"), videoFile(21, "Clip"), videoFile(22, "Late"), videoFile(23, "Held")}));
    // A video that ended on its last frame: its surface stays, owned by no run.
    fire(3);
    time.advance(0.1);
    // Videos are listed in the order they were fired: Held is 0, Clip is 1 and Late clip is 2.
    const auto held = media->videos.at(0);
    // Ends the video by hand. Its run goes away but its surface stays registered, so a mute that
    // walked only the runs would miss it.
    held->onEnd();
    time.advance(0.5);
    ASSERT_TRUE(engine->surfaces().contains(held->id()));
    ASSERT_EQ(runOf("Held"), nullptr);
    fire(2);
    time.advance(0.1);
    fire(1); // the Bed and the Spotify song, together
    time.advance(0.1);
    // Fired after the Bed, so this clip is newer than the music and keeps its own 0.6.
    fire(5);
    time.advance(2);
    const auto clip = media->videos.at(1);
    const auto late = media->videos.at(2);
    const auto bed = soundOf("Bed.wav");
    ASSERT_TRUE(bed);
    EXPECT_TRUE(hasEntry("Clip sound faded for Bed"));
    EXPECT_EQ(clip->volume(), 0);
    EXPECT_DOUBLE_EQ(late->volume(), 0.6);
    // The Bed took the sound of Clip, which still has a run, but left this surface without a run
    // at full level.
    EXPECT_EQ(held->volume(), 1);
    ASSERT_TRUE(engine->surfaces().contains(held->id()));
    // Counted once the starts are over, so that only commands caused by mute and house level show
    // up in the comparison at the end.
    const std::size_t before = music->log.size();

    perform(EngineCommand::setMuted(true));
    EXPECT_EQ(bed->volume(), 0);
    EXPECT_EQ(late->volume(), 0);
    EXPECT_EQ(held->volume(), 0);
    // Unmuting works each level out again from its cue, not from the zero it was set to. Clip has
    // to stay at 0 here, because its sound was handed off.
    perform(EngineCommand::setMuted(false));
    EXPECT_DOUBLE_EQ(bed->volume(), 0.8);
    EXPECT_DOUBLE_EQ(late->volume(), 0.6);
    EXPECT_EQ(clip->volume(), 0) << "a video that handed its sound off stays silent";

    perform(EngineCommand::setMasterLevel(0));
    EXPECT_EQ(bed->volume(), 0);
    EXPECT_EQ(late->volume(), 0);
    // Half the house level gives 0.5 × 0.8 = 0.4 for the Bed and 0.5 × 0.6 = 0.3 for the late
    // clip.
    perform(EngineCommand::setMasterLevel(0.5));
    EXPECT_DOUBLE_EQ(bed->volume(), 0.4);
    EXPECT_DOUBLE_EQ(late->volume(), 0.3);
    // Leaves time for a delayed command to reach the log before it is compared with an empty list.
    time.advance(1);
    EXPECT_EQ(commandsSince(before), std::vector<std::string>{});
}

// The talk-over dip multiplies music by 0.25 and leaves effects alone. With the house at 0.5 and
// the cue at 0.8, music plays at 0.5 × 0.25 × 0.8 = 0.1 and an effect at 0.5 × 0.8 = 0.4.
TEST_F(EngineSoundLevels, SoundFilesPlayAtHouseLevelTimesDipTimesCueLevel) {
    struct Case {
        const char* what;
        SoundRole role;
        double expected;
    };
    for (const Case& c : {Case{"music", SoundRole::music, 0.1}, Case{"effect", SoundRole::effect, 0.4}}) {
        SCOPED_TRACE(c.what);
        startWithMusic(show({cue(1, "Cue", sound(11, 0.8, c.role))}, {audioFile(11, "Cue")}));
        perform(EngineCommand::setMasterLevel(0.5));
        perform(EngineCommand::setTalkOver(true));
        fire(1);
        const auto player = soundOf("Cue.wav");
        ASSERT_TRUE(player);
        EXPECT_DOUBLE_EQ(player->volume(), c.expected);
        // Setting the same house level again must give the same volume. It would differ if the dip
        // were forgotten on a level change, or multiplied into the current volume a second time.
        perform(EngineCommand::setMasterLevel(0.5));
        EXPECT_DOUBLE_EQ(player->volume(), c.expected);
        // Both cases play Cue.wav, so the engine and the players of one case go before the next
        // looks its player up by that name.
        engine.reset();
        media->sounds.clear();
    }
}

TEST_F(EngineSoundLevels, TheDipRampsTheApplicationOnlyWhenTheFirstDipperComesOrTheLastGoes) {
    // Talk-over and a dipping video count as separate dippers of one shared dip. The ramp down
    // belongs to the first to come and the ramp up to the last to go. The dipped level is a
    // quarter of the cue's 70, which is 17.5 and rounds to 18.
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song("spotify:track:a"))), cue(2, "Film", video(21))},
                        {videoFile(21, "Film")}));
    fire(1);
    time.advance(1.5); // confirmed, and polled at its level
    std::size_t before = music->log.size();
    perform(EngineCommand::setTalkOver(true));
    time.advance(0.1);
    EXPECT_EQ(commandsSince(before), std::vector<std::string>{"spotify ramp 70>18 over 1"});
    EXPECT_TRUE(engine->state().isTalkingOver);

    // A video that dips the music joins the talk-over without a ramp of its own.
    perform(EngineCommand::fire(id(2)));
    // Lets the ramp down finish and a poll report 18, the level from which the later ramp back
    // must start.
    time.advance(1.5);
    // Film was stored without a music rule. A copy of its video cue gets the dip rule and is
    // applied to the run directly, which makes the run the second dipper.
    QRVNLiveModel::VideoCue dipping = *runOf("Film")->cue.kind.get<CueKind::Case::video>();
    dipping.musicRule = QRVNLiveModel::VideoMusicRule::dip;
    before = music->log.size();
    LiveEngineTestAccess::applyMusicRule(*engine, runOf("Film"), dipping);
    // Talk-over ends while Film still dips, so the music stays down and nothing is sent.
    perform(EngineCommand::setTalkOver(false));
    time.advance(1);
    EXPECT_EQ(commandsSince(before), std::vector<std::string>{});
    EXPECT_TRUE(LiveEngineTestAccess::isDipped(*engine));

    // The last dipper going brings the music back from the level last reported.
    stopRun("Film");
    time.advance(0.1);
    EXPECT_EQ(commandsSince(before), std::vector<std::string>{"spotify ramp 18>70 over 1"});
    time.advance(2);
    EXPECT_EQ(music->app(StreamApp::spotify).volume, 70);
}

// The engine sends a level edit at its dipped value during talk-over, and sends nothing once the
// run is fading out, since a volume command would break into the fade.
TEST_F(EngineSoundLevels, ALevelEditReachesTheApplicationDippedAndNotWhileItFades) {
    startWithMusic(show({cue(1, "Walk-in", spotifySong(song("spotify:track:a")))}));
    fire(1);
    time.advance(1);
    const auto run = runOf("Walk-in");
    std::size_t before = music->log.size();
    // Gives the level to the engine without changing the cue. The later ramp therefore starts at
    // the polled 80 but ends at 18, a quarter of the cue's own 70, and not at 20.
    LiveEngineTestAccess::setStreamLevel(*engine, 80, run);
    time.advance(1); // polled at 80
    perform(EngineCommand::setTalkOver(true));
    time.advance(1.2);
    // During the dip 50 goes out as 13, because 12.5 rounds up.
    LiveEngineTestAccess::setStreamLevel(*engine, 50, run);
    // Marked by hand, so that no real stop adds its own ramp to the log. The 90 that follows must
    // leave no line there.
    run->fadingOut = true;
    LiveEngineTestAccess::setStreamLevel(*engine, 90, run);
    time.advance(0.1);
    EXPECT_EQ(commandsSince(before),
              (std::vector<std::string>{"spotify volume 80", "spotify ramp 80>18 over 1", "spotify volume 13"}));
}

// A crossfade lasts as long as the new cue's fade-in but at least one second: 0.4 gives 1.0 and 3
// gives 3. A cue without a hand-off behaves the same. A cut ignores the fade-in and leaves only
// the shortest stop fade of 0.01.
TEST_F(EngineSoundLevels, NewMusicStopsOlderMusicWithTheHandOffFade) {
    struct Case {
        std::optional<QRVNLiveModel::MusicHandoff> handoff;
        double fadeIn;
        double fade; // what the older player fades over (a stop fades over 10 ms at least)
    };
    using QRVNLiveModel::MusicHandoff;
    const Case cases[] = {
        {MusicHandoff::crossfade, 0.4, 1.0},
        {MusicHandoff::crossfade, 3, 3},
        {std::nullopt, 0.4, 1.0},
        {MusicHandoff::cut, 3, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fadeIn);
        startWithMusic(show({cue(1, "Bed", sound(11)), withHandoff(cue(2, "Song", sound(12, 1, SoundRole::music, c.fadeIn)), c.handoff),
                             cue(3, "Blip", sound(13, 1, SoundRole::effect))},
                            {audioFile(11, "Bed"), audioFile(12, "Song"), audioFile(13, "Blip")}));
        fire(1);
        // The effect starts between the two pieces of music, so it is running when Song takes over
        // and would be stopped too if roles were not told apart.
        fire(3);
        fire(2);
        const auto bed = soundOf("Bed.wav");
        ASSERT_TRUE(bed);
        ASSERT_FALSE(bed->fades.empty());
        // A fade is recorded as its target level and its seconds. The last one is the hand-off,
        // whatever fades the Bed had before it.
        EXPECT_EQ(bed->fades.back(), std::make_pair(0.0, c.fade));
        EXPECT_TRUE(hasEntry("Stopped Bed"));
        EXPECT_FALSE(hasEntry("Stopped Blip")) << "an effect is not music";
        engine.reset();
        media->sounds.clear();
    }
}

// A video loses its sound only if the new sound is music, comes later than the video, does not
// start in the same go, and the show lets new sound fade old. Each case but the second breaks one
// of these conditions.
TEST_F(EngineSoundLevels, OnlyNewMusicTakesTheSoundOfOlderVideos) {
    struct Case {
        const char* what;
        std::vector<int> order; // cues fired one after the other
        bool fadesOld;
        bool clipSilenced;
    };
    const Case cases[] = {
        {"a sound effect plays over the video", {1, 3}, true, false},
        {"music takes the video's sound", {1, 2}, true, true},
        {"music started before the video", {2, 1}, true, false},
        {"music together with the video", {4}, true, false},
        {"the show keeps old sound", {1, 2}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cues 1 and 4 play the same file, as do 2 and 5. The second pair is linked, so firing 4
        // starts a video and music together.
        QRVNLiveModel::Show theShow = show({cue(1, "Clip", video(21)), cue(2, "Bed", sound(11)), cue(3, "Blip", sound(12, 1, SoundRole::effect)),
                                            cue(4, "Clip too", video(21)), cue(5, "Bed too", sound(11), Follow::withPrevious)},
                                           {audioFile(11, "Bed"), audioFile(12, "Blip"), videoFile(21, "Clip")});
        theShow.audio.newSoundFadesOld = c.fadesOld;
        startWithMusic(theShow);
        // The clip is read as the first video in the list, so videos left by the case before must
        // be gone.
        media->videos.clear();
        for (const int n : c.order) {
            fire(n);
            time.advance(0.1);
        }
        // Long enough for the fade of the video's sound to finish, so the clip is read at its
        // final 0 or 1.
        time.advance(1.5);
        ASSERT_FALSE(media->videos.empty());
        const auto clip = media->videos.front();
        EXPECT_EQ(clip->volume(), c.clipSilenced ? 0.0 : 1.0);
        // Looks for a fade note about any pair of cues. A note with unexpected names would then
        // also fail the cases that expect none.
        bool noted = false;
        for (const std::string& text : texts()) {
            noted = noted || text.find(" sound faded for ") != std::string::npos;
        }
        EXPECT_EQ(noted, c.clipSilenced);
        if (c.clipSilenced) {
            EXPECT_TRUE(hasEntry("Clip sound faded for Bed"));
            EXPECT_NE(runOf("Clip"), nullptr) << "the picture stays";
        }
        engine.reset();
    }
}

// A new ramp on a video replaces the one still running, and a length of 0 sets the level in the
// same call. The given level is relative: the house level and mute are applied on top of it.
TEST_F(EngineSoundLevels, AVideoRampOfNoTimeSetsTheLevelAtOnceAndRampsAimAtTheHouseLevel) {
    startWithMusic(show({cue(1, "Clip", video(21))}, {videoFile(21, "Clip")}));
    fire(1);
    time.advance(0.1);
    const auto clip = media->videos.at(0);
    ASSERT_DOUBLE_EQ(clip->volume(), 1);

    LiveEngineTestAccess::rampVideo(*engine, clip, 0, 1);
    // About a third of the way through, so the older ramp still has some 0.66 s of steps left that
    // could overwrite the new level.
    time.advance(0.34);
    ASSERT_TRUE(engine->isRampingVideo(clip->id()));
    LiveEngineTestAccess::rampVideo(*engine, clip, 0.4, 0);
    EXPECT_DOUBLE_EQ(clip->volume(), 0.4) << "at once";
    EXPECT_FALSE(engine->isRampingVideo(clip->id()));
    // Longer than the rest of the first ramp. If it had not been cancelled, the clip would be at 0
    // by now.
    time.advance(1);
    EXPECT_DOUBLE_EQ(clip->volume(), 0.4) << "the older ramp no longer steps";

    struct Case {
        const char* what;
        EngineCommand house;
        double reached;
    };
    const Case cases[] = {
        {"half the house level", EngineCommand::setMasterLevel(0.5), 0.5},
        {"muted", EngineCommand::setMuted(true), 0},
    };
    // The cases build on each other in one engine: the house level stays at 0.5 when mute is
    // switched on, and mute still brings the result to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        perform(c.house);
        LiveEngineTestAccess::rampVideo(*engine, clip, 1, 0.5);
        time.advance(0.6);
        EXPECT_DOUBLE_EQ(clip->volume(), c.reached);
    }
}

// Only the exact lower-case word "system" means the default output, shown as no device. Other
// text, even "System", is taken as a device ID and wins over the bus. A cue without a device gets
// the one its bus has in the show.
TEST_F(EngineSoundLevels, ACueThatSaysSystemPlaysOnTheDefaultOutput) {
    struct Case {
        std::optional<std::string> cueDevice;
        AudioBus bus;
        std::optional<std::string> device;
    };
    const Case cases[] = {
        {"system", AudioBus::house, std::nullopt},
        {"System", AudioBus::house, "System"},
        {"desk-sink", AudioBus::headphones, "desk-sink"},
        {std::nullopt, AudioBus::house, "house-sink"},
        {std::nullopt, AudioBus::headphones, "phones-sink"},
    };
    Cue played = cue(1, "Bed", sound(11));
    played.audioDeviceID = "system";
    QRVNLiveModel::Show theShow = show({played}, {audioFile(11, "Bed")});
    // Both buses get a device of their own, so falling back to a bus cannot be mistaken for the
    // default output.
    theShow.audio.houseDeviceID = "house-sink";
    theShow.audio.headphonesDeviceID = "phones-sink";
    startWithMusic(theShow);
    // Asks for the device directly, without firing a cue. The fired Bed afterwards shows that the
    // answer also reaches the player.
    for (const Case& c : cases) {
        Cue asked = cue(2, "Asked", sound(11));
        asked.audioDeviceID = c.cueDevice;
        EXPECT_EQ(LiveEngineTestAccess::deviceUID(*engine, c.bus, asked), c.device) << c.cueDevice.value_or("none");
    }
    fire(1);
    ASSERT_TRUE(soundOf("Bed.wav"));
    EXPECT_EQ(soundOf("Bed.wav")->device, std::nullopt);
}

// The film's rule counts only if the film can be heard: a file without sound or a cue at level 0
// leaves the Bed alone. Without a rule the music fades out. A dip lowers it to 0.25 and brings it
// back to 1 when the film stops.
TEST_F(EngineSoundLevels, AVideoWithSoundTreatsTheMusicByItsRule) {
    using QRVNLiveModel::VideoMusicRule;
    struct Case {
        const char* what;
        std::optional<VideoMusicRule> rule;
        bool hasSound;
        double level;
        std::vector<std::pair<double, double>> bedFades; // while the film plays, then after it stopped
        bool bedStopped;
    };
    const Case cases[] = {
        {"no rule fades the music out", std::nullopt, true, 1, {{0.0, 1.0}}, true},
        {"fade out", VideoMusicRule::fadeOut, true, 1, {{0.0, 1.0}}, true},
        {"dip", VideoMusicRule::dip, true, 1, {{0.25, 1.0}, {1.0, 1.0}}, false},
        {"leave", VideoMusicRule::leave, true, 1, {}, false},
        {"a video without sound", std::nullopt, false, 1, {}, false},
        {"a silent video", std::nullopt, true, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        media->sounds.clear();
        // Set before the show starts and the film is fired, since it decides whether the film
        // counts as a video with sound.
        sounding->videosHaveSound = c.hasSound;
        const CueKind film = CueKind::video(
            QRVNLiveModel::VideoCue(id(21), LayerKind::media, 0, std::nullopt, false, false, 0, 0, c.level, c.rule));
        startWithMusic(show({cue(1, "Bed", sound(11)), cue(2, "Film", film)}, {audioFile(11, "Bed"), videoFile(21, "Film")}));
        fire(1);
        fire(2);
        time.advance(0.5);
        // An empty rule does not equal dip, so this expects the dip in the one case that names it.
        EXPECT_EQ(LiveEngineTestAccess::isDipped(*engine), c.rule == VideoMusicRule::dip);
        stopRun("Film");
        time.advance(0.5);
        // Compares the whole list, so an extra fade fails too. The dip case has two entries, one
        // from the start of the film and one from its stop.
        EXPECT_EQ(soundOf("Bed.wav")->fades, c.bedFades);
        EXPECT_EQ(hasEntry("Stopped Bed"), c.bedStopped);
        EXPECT_FALSE(LiveEngineTestAccess::isDipped(*engine));
        engine.reset();
    }
}

// A camera's pictures can arrive before its sound, or without any. The engine therefore waits for
// the first sound before it applies the music rule and takes the sound of older videos.
TEST_F(EngineSoundLevels, ANetworkInputTreatsMusicAndOlderVideoSoundOnlyOnceItsSoundArrives) {
    auto inputs = std::make_shared<EngineStandIns::StandInNetwork>();
    network = inputs;
    sounding->videosHaveSound = true;
    MediaItem camera = file(31, MediaKind::video, "ndi", "Camera");
    camera.ndiSource = QRVNLiveModel::NDISourceReference("STUDIO (Camera 1)", std::nullopt);
    // This clip has sound of its own and would fade the Bed out before the camera came. The leave
    // rule prevents that, and the background layer keeps the clip on screen under the camera.
    const CueKind clipLeavingMusic = CueKind::video(QRVNLiveModel::VideoCue(
        id(21), LayerKind::background, 0, std::nullopt, false, false, 0, 0, 1, QRVNLiveModel::VideoMusicRule::leave));
    startWithMusic(show({cue(1, "Bed", sound(11)), cue(2, "Clip", clipLeavingMusic), cue(3, "Camera", video(31, 0.5))},
                        {audioFile(11, "Bed"), videoFile(21, "Clip"), camera}));
    fire(1);
    fire(2);
    time.advance(0.5);
    const auto clip = media->videos.at(0);
    // Read here and compared after the camera starts, to show that its pictures did not move the
    // clip's level.
    const double clipLevel = clip->volume();
    ASSERT_GT(clipLevel, 0);

    fire(3);
    time.advance(0.5);
    EXPECT_NE(runOf("Bed"), nullptr) << "pictures alone leave the music";
    EXPECT_EQ(clip->volume(), clipLevel);
    EXPECT_FALSE(hasEntry("Clip sound faded for Camera"));

    // The first sound from the source is what triggers the hand-off. The next 1.5 s cover the
    // fades of both the Bed and the clip.
    inputs->receivers.at(0)->sendSound(1);
    time.advance(1.5);
    EXPECT_TRUE(hasEntry("Clip sound faded for Camera"));
    EXPECT_EQ(clip->volume(), 0);
    EXPECT_EQ(runOf("Bed"), nullptr) << "its first sound fades the music out";
    EXPECT_TRUE(hasEntry("Stopped Bed"));
    EXPECT_DOUBLE_EQ(inputs->players.at(0)->volume(), 0.5);
}

// At level 0 the camera cannot be heard, so the arrival of its sound, which fades the music in the
// test above, must change nothing here.
TEST_F(EngineSoundLevels, ANetworkInputAtLevelZeroNeverTouchesTheMusicEvenWhenItsSoundArrives) {
    auto inputs = std::make_shared<EngineStandIns::StandInNetwork>();
    network = inputs;
    MediaItem camera = file(31, MediaKind::video, "ndi", "Camera");
    camera.ndiSource = QRVNLiveModel::NDISourceReference("STUDIO (Camera 1)", std::nullopt);
    startWithMusic(show({cue(1, "Bed", sound(11)), cue(2, "Camera", video(31, 0))}, {audioFile(11, "Bed"), camera}));
    fire(1);
    fire(2);
    time.advance(0.5);
    inputs->receivers.at(0)->sendSound(1);
    time.advance(1.5);
    EXPECT_NE(runOf("Bed"), nullptr);
    EXPECT_FALSE(hasEntry("Stopped Bed"));
    EXPECT_FALSE(LiveEngineTestAccess::isDipped(*engine));
}

// Applying an edited show to a running Spotify cue sends its level and nothing more: no seek for a
// new start point and no new start when a song becomes a playlist. During talk-over the dipped
// level goes out, so 40 becomes 10.
TEST_F(EngineSoundLevels, ALiveEditOfAMusicApplicationCueSendsItsNewLevel) {
    const struct {
        const char* what;
        CueKind before;
        CueKind after;
        bool talkOver;
        std::vector<std::string> sent;
    } cases[] = {
        {"song", spotifySong(song("spotify:track:a")), spotifySong(song("spotify:track:a", 0, std::nullopt, 0, 40)), false,
         {"spotify volume 40"}},
        {"song while dipped", spotifySong(song("spotify:track:a")),
         spotifySong(song("spotify:track:a", 0, std::nullopt, 0, 40)), true, {"spotify volume 10"}},
        {"playlist", spotifyList("spotify:playlist:p"), spotifyList("spotify:playlist:p", 55), false, {"spotify volume 55"}},
        {"a new start point only sends the level again", spotifySong(song("spotify:track:a")),
         spotifySong(song("spotify:track:a", 3)), false, {"spotify volume 70"}},
        {"a song made a playlist sends the playlist's level", spotifySong(song("spotify:track:a")),
         spotifyList("spotify:playlist:p", 55), false, {"spotify volume 55"}},
        {"an unchanged cue sends nothing", spotifySong(song("spotify:track:a")), spotifySong(song("spotify:track:a")),
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshMusic();
        startWithMusic(show({cue(1, "Walk-in", c.before)}));
        fire(1);
        time.advance(1.5);
        if (c.talkOver) {
            perform(EngineCommand::setTalkOver(true));
            time.advance(1.5);
        }
        // Taken after the start and, if there is one, the talk-over ramp, so only what the edit
        // sends is compared.
        const std::size_t before = music->log.size();
        engine->apply(show({cue(1, "Walk-in", c.after)}), {id(1)});
        time.advance(0.1);
        EXPECT_EQ(commandsSince(before), c.sent);
        engine.reset();
    }
}

// A stored level outside 0 to 1 is moved to the nearer end, both in the reported state and in what
// is played. For 2.0 the effect plays at 0.8 × 1 = 0.8, where the raw value would give 1.6.
TEST_F(EngineSoundLevels, TheShowsHouseLevelIsHeldToZeroToOneAsItIsRead) {
    struct Case {
        double stored; // as a show file may hold it
        double house;
    };
    for (const Case c : {Case{2.0, 1.0}, Case{-0.5, 0.0}, Case{0.5, 0.5}}) {
        SCOPED_TRACE(c.stored);
        QRVNLiveModel::Show theShow = show({cue(1, "Cue", sound(11, 0.8, SoundRole::effect))}, {audioFile(11, "Cue")});
        theShow.audio.houseLevel = c.stored;
        startWithMusic(theShow);
        EXPECT_EQ(engine->state().masterLevel, c.house);
        fire(1);
        const auto player = soundOf("Cue.wav");
        ASSERT_TRUE(player);
        EXPECT_DOUBLE_EQ(player->volume(), 0.8 * c.house);
        engine.reset();
        media->sounds.clear();
    }
}
