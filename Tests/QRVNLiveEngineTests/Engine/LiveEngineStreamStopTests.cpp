/*
 * Checks the exact commands, and their order, that stopping, pausing, resuming and panicking send
 * to a streaming application. A recording remote is put in place before the show starts; a song is
 * then fired and its run altered by hand to look like one the engine drives. Each test performs
 * commands and compares the remote's whole list, so an extra or repeated command fails as surely
 * as a lacking one. The fixture's clock is advanced by hand to reach the end of a panic.
 */
#include "EngineFixture.hpp"
#include "NetworkStandIns.hpp"

#include <gmock/gmock.h>

using namespace EngineFixture;
using QRVNLiveModel::EngineCommand;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The level of 60 matters: it is where the panic tests expect the fade to begin, since they set no
// reported status.
CueKind spotifySong(std::int64_t level = 60) {
    return CueKind::spotifyTrack(QRVNLiveModel::StreamTrackCue("spotify:track:1", "Song", "Artist", 0, 0, std::nullopt, 0,
                                                               level));
}

} // namespace

// What stop, pause, resume and panic send to a music application the engine drives.
class EngineStreamStops : public Engine {
protected:
    void SetUp() override { stream = remote; }
    // A Spotify song run that the engine drives, as the music-app start leaves it once confirmed.
    QRVNLiveEngine::LiveEngine::RunPtr startSong(bool confirmed = true) {
        start(show({cue(1, "Song", spotifySong())}));
        go();
        const auto run = runOf("Song");
        // Fired in the fixture, the run starts out simulated, and a simulated run sends nothing.
        // Clearing the flag after go() also keeps start commands out of the recorded list.
        run->simulated = false;
        if (!confirmed) {
            // A startup task that is still pending is what marks the song as not yet confirmed.
            run->streamStartupTask = QRVNLiveEngine::EngineTask::pending();
        }
        return run;
    }

    std::shared_ptr<EngineStandIns::RecordingRemote> remote = std::make_shared<EngineStandIns::RecordingRemote>();
};

TEST_F(EngineStreamStops, StopFadesTheApplicationDownPausesItAndSetsItsLevelBack) {
    const auto run = startSong();
    // The application reports 45 while the cue asks for 60. The fade must start from the reported
    // 45 and return to it after the pause, so the application is not left at 0.
    run->streamStatus = QRVNLiveEngine::StreamStatus{"spotify:track:1", "Song", "Artist", 3, 200, 45, true};
    perform(EngineCommand::stop(run->id));
    EXPECT_THAT(remote->commands, ElementsAre("spotify ramp 45 0 over 500 ms", "spotify pause", "spotify volume 45"));
}

// Until the song is confirmed the stop sends a pause alone and leaves the application's volume
// untouched.
TEST_F(EngineStreamStops, AStopBeforeTheSongIsConfirmedPausesWithoutAFade) {
    const auto run = startSong(false);
    perform(EngineCommand::stop(run->id));
    EXPECT_THAT(remote->commands, ElementsAre("spotify pause"));
}

TEST_F(EngineStreamStops, PauseAndResumeSendOneCommandEachAndRepeatsSendNothing) {
    const auto run = startSong();
    perform(EngineCommand::pause(run->id));
    perform(EngineCommand::pause(run->id));
    perform(EngineCommand::resume(run->id));
    perform(EngineCommand::resume(run->id));
    EXPECT_THAT(remote->commands, ElementsAre("spotify pause", "spotify play"));
}

TEST_F(EngineStreamStops, ASimulatedRunSendsNothing) {
    start(show({cue(1, "Song", spotifySong())}));
    go();
    const auto run = runOf("Song");
    perform(EngineCommand::pause(run->id));
    perform(EngineCommand::resume(run->id));
    perform(EngineCommand::stop(run->id));
    perform(EngineCommand::panic());
    EXPECT_THAT(remote->commands, IsEmpty());
}

TEST_F(EngineStreamStops, PanicFadesOverTwoSecondsAndTheSettlePausesOnceMore) {
    startSong();
    perform(EngineCommand::panic());
    EXPECT_THAT(remote->commands, ElementsAre("spotify ramp 60 0 over 2000 ms", "spotify pause", "spotify volume 60"));
    // Just past the 2 s fade, so that the panic has settled and sent its second pause.
    advance(2.1);
    EXPECT_THAT(remote->commands, ElementsAre("spotify ramp 60 0 over 2000 ms", "spotify pause", "spotify volume 60",
                                              "spotify pause"));
    EXPECT_TRUE(engine->state().panic.isIdle());
    EXPECT_TRUE(runningNames().empty());
}

TEST_F(EngineStreamStops, AnApplicationThatIsNotRunningMakesNoEntryOnStopPauseResumeOrPanic) {
    // The remote still records each command while it reports this failure, so the list below shows
    // that the engine tried them all.
    remote->failure = "Spotify isn't running";
    const auto run = startSong();
    // Counted after the song has started, so only entries written by the commands below are
    // checked.
    const std::size_t before = engine->history().size();
    perform(EngineCommand::pause(run->id));
    perform(EngineCommand::resume(run->id));
    perform(EngineCommand::panic());
    advance(2.1);
    EXPECT_THAT(remote->commands, ElementsAre("spotify pause", "spotify play", "spotify ramp 60 0 over 2000 ms",
                                              "spotify pause", "spotify volume 60", "spotify pause"));
    for (std::size_t entry = before; entry < engine->history().size(); ++entry) {
        const auto& written = engine->history()[entry];
        EXPECT_NE(written.kind, QRVNLiveModel::HistoryEntry::Kind::warning) << written.text;
        // The failure text contains "running", so this catches the message even if it were written
        // as an ordinary entry.
        EXPECT_EQ(written.text.find("running"), std::string::npos) << written.text;
    }
    EXPECT_TRUE(runningNames().empty());
}
