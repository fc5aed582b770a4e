#include "EngineFixture.hpp"
#include "NetworkStandIns.hpp"

#include <gmock/gmock.h>

using namespace EngineFixture;
using EngineStandIns::FedReceiver;
using EngineStandIns::RecordingSoundPlayer;
using QRVNLiveEngine::NetworkInputPhase;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::VideoCue;
using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

// Only the URL varies, and it is handed on as given, so a test can tell a missing URL from an
// empty one.
MediaItem source(int n, std::optional<std::string> url) {
    MediaItem item = file(n, MediaKind::video, "ndi", "Camera");
    item.ndiSource = QRVNLiveModel::NDISourceReference("STUDIO (Camera 1)", std::move(url));
    return item;
}

// The level scales the input's sound, and the fade-in becomes the dissolve of its first picture.
CueKind input(int item, double level = 1, double fadeIn = 0) {
    return CueKind::video(VideoCue(id(item), LayerKind::media, 0, std::nullopt, false, false, fadeIn, 0, level, std::nullopt));
}

} // namespace

class EngineNetwork : public Engine {
protected:
    void SetUp() override { network = inputs; }
    // Both media items are in the show whatever the cues are: 80 is the input and 70 the still,
    // and the cues must refer to them by those numbers.
    void startInputs(std::vector<Cue> cues, std::optional<std::string> url = std::nullopt) {
        start(show(std::move(cues), {source(80, std::move(url)), file(70, MediaKind::image, "Images/still.png")}));
    }
    // at(0) throws if no receiver has been made yet, and keeps giving the oldest one until the
    // list is cleared.
    std::shared_ptr<FedReceiver> receiver() const { return inputs->receivers.at(0); }
    std::shared_ptr<RecordingSoundPlayer> player() const { return inputs->players.at(0); }
    // The still the run shows on its layer, if any.
    std::optional<QColor> shownColour(const std::string& name) const {
        // A missing run, a run with nothing on the media layer and content that is not a still all
        // give nullopt, so a false result alone doesn't say which it was.
        const auto run = runOf(name);
        const auto entry = run ? engine->stack().entry(run->id, LayerKind::media) : std::nullopt;
        if (!entry || !entry->content.ifStill()) {
            return std::nullopt;
        }
        return (*entry->content.ifStill())->image().pixelColor(0, 0);
    }

    // Kept under its own type as well as in network, so tests can reach its lists and set its
    // failure.
    std::shared_ptr<EngineStandIns::StandInNetwork> inputs = std::make_shared<EngineStandIns::StandInNetwork>();
};

TEST_F(EngineNetwork, OpensTheSourceByNameAndItsURLOnlyWhenOneIsGiven) {
    const struct {
        std::optional<std::string> url;
        // The URL the network should be asked for. An empty one counts as none given; any other
        // passes unchanged.
        std::optional<std::string> opened;
    } cases[] = {{std::nullopt, std::nullopt}, {"", std::nullopt}, {"10.0.0.9:5961", "10.0.0.9:5961"}};
    for (const auto& c : cases) {
        inputs->opened.clear();
        // The previous engine goes before the show on disk is deleted, so each case starts afresh.
        engine.reset();
        std::filesystem::remove_all(folder / "Test.quorvane");
        startInputs({cue(1, "Camera", input(80))}, c.url);
        go();
        ASSERT_EQ(inputs->opened.size(), 1u);
        EXPECT_EQ(inputs->opened[0].name, "STUDIO (Camera 1)");
        EXPECT_EQ(inputs->opened[0].url, c.opened);
        EXPECT_EQ(inputs->receiverNames.back(), "Quorvane");
    }
}

TEST_F(EngineNetwork, AReceiverThatCannotOpenEndsTheRunWithItsSentence) {
    // Set before the show starts, so it is in force whenever the receiver is opened.
    inputs->failure = "Choose an NDI source before starting this cue.";
    startInputs({cue(1, "Camera", input(80))});
    go();
    EXPECT_THAT(texts(), Contains("Camera didn't play — Choose an NDI source before starting this cue."));
    EXPECT_TRUE(runningNames().empty());
}

TEST_F(EngineNetwork, NothingIsTakenFromTheScreenUntilTheFirstPictureThenPicturesUpdateInPlace) {
    startInputs({cue(1, "Still", image(70)), cue(2, "Camera", input(80, 1, 0.5))});
    go();
    advance(0.3);
    go();
    advance(1);
    EXPECT_EQ(runningNames(), (std::vector<std::string>{"Still", "Camera"})) << "sound only takes nothing";
    // The first picture is what takes the screen: it dissolves in over the cue's 0.5 s fade-in,
    // and the still's run ends.
    receiver()->send(Qt::red);
    advance(0.04);
    EXPECT_EQ(shownColour("Camera"), QColor(Qt::red));
    EXPECT_EQ(engine->stack().entry(runOf("Camera")->id, LayerKind::media)->dissolveSeconds, 0.5);
    EXPECT_FALSE(runOf("Still")) << "the full-screen picture beneath gives way";
    // A later picture has a dissolve of 0. With the cue's 0.5 s, a new dissolve would begin at
    // every frame.
    receiver()->send(Qt::blue);
    advance(0.04);
    EXPECT_EQ(shownColour("Camera"), QColor(Qt::blue));
    EXPECT_EQ(engine->stack().entry(runOf("Camera")->id, LayerKind::media)->dissolveSeconds, 0) << "in place";
}

TEST_F(EngineNetwork, APictureThatCannotBeConvertedIsTriedAgainAsTheFirst) {
    startInputs({cue(1, "Camera", input(80))});
    go();
    // A null image in a frame numbered 1. The run's sequence must stay at 0, so the failed picture
    // isn't counted as shown and the green one is still taken as the first.
    receiver()->video = QRVNLiveEngine::NetworkVideoFrame{QImage(), 1};
    advance(0.1);
    EXPECT_FALSE(shownColour("Camera"));
    EXPECT_EQ(runOf("Camera")->ndiSequence, 0u);
    receiver()->send(Qt::green);
    advance(0.04);
    EXPECT_EQ(shownColour("Camera"), QColor(Qt::green));
}

TEST_F(EngineNetwork, AFullScreenPictureThatReplacesTheInputEndsItAndClosesItsReceiver) {
    startInputs({cue(1, "Camera", input(80)), cue(2, "Still", image(70))});
    go();
    receiver()->send(Qt::red);
    advance(0.3);
    go();
    // Sent after the still has taken the screen. It must not bring the input back: the run is gone
    // and the receiver is closed exactly once.
    receiver()->send(Qt::blue);
    advance(0.1);
    EXPECT_FALSE(runOf("Camera"));
    EXPECT_EQ(receiver()->closes, 1);
    EXPECT_TRUE(player()->stopped) << "no sound had started, so no tail";
}

TEST_F(EngineNetwork, EveryPhaseChangeIsOneHistoryEntry) {
    startInputs({cue(1, "Camera", input(80))});
    go();
    // Time that passes before any phase is set adds no entry; the expected list starts with the
    // first connection.
    advance(0.1);
    receiver()->setPhase(NetworkInputPhase::connected, "Receiving STUDIO (Camera 1).");
    advance(0.1);
    receiver()->setPhase(NetworkInputPhase::disconnected, "The NDI source is unavailable. Waiting for it to return…");
    // Half a second in one phase still gives one entry. Coming back is a change again, so the same
    // sentence appears a second time.
    advance(0.5);
    receiver()->setPhase(NetworkInputPhase::connected, "Receiving STUDIO (Camera 1).");
    advance(0.5);
    std::vector<std::pair<HistoryEntry::Kind, std::string>> phases;
    for (const HistoryEntry& entry : engine->history()) {
        // Leaves out other history, such as the line for the cue being fired.
        if (entry.text.starts_with("Camera: ")) {
            phases.emplace_back(entry.kind, entry.text);
        }
    }
    EXPECT_THAT(phases, ElementsAre(std::pair(HistoryEntry::Kind::fired, std::string("Camera: Receiving STUDIO (Camera 1).")),
                                    std::pair(HistoryEntry::Kind::warning,
                                              std::string("Camera: The NDI source is unavailable. Waiting for it to return…")),
                                    std::pair(HistoryEntry::Kind::fired, std::string("Camera: Receiving STUDIO (Camera 1)."))));
}

TEST_F(EngineNetwork, SoundPlaysAtTheCueLevelAndWhilePausedNothingIsQueued) {
    startInputs({cue(1, "Camera", input(80, 0.5))});
    perform(EngineCommand::setMasterLevel(0.8));
    go();
    // Cue level 0.5 times master level 0.8.
    EXPECT_DOUBLE_EQ(player()->volume(), 0.4);
    // With 20 frames waiting, the first pass takes 16 and the next takes the other 4, which makes
    // 20.
    receiver()->sendSound(20);
    advance(0.04);
    EXPECT_EQ(player()->accepted, 16) << "at most 16 frames a pass";
    advance(0.033);
    EXPECT_EQ(player()->accepted, 20);
    perform(EngineCommand::pause(runOf("Camera")->id));
    // While paused, sound is taken from the receiver and thrown away, but the picture is left for
    // later. After resuming, the accepted count is still 20 and the red picture appears.
    receiver()->sendSound(10);
    receiver()->send(Qt::red);
    advance(0.1);
    EXPECT_TRUE(receiver()->sound.empty()) << "dropped, not queued";
    EXPECT_FALSE(shownColour("Camera")) << "the picture freezes";
    perform(EngineCommand::resume(runOf("Camera")->id));
    advance(0.04);
    EXPECT_EQ(player()->accepted, 20) << "no backlog after resuming";
    EXPECT_EQ(shownColour("Camera"), QColor(Qt::red));
}

TEST_F(EngineNetwork, ASoundErrorIsReportedOnceUntilAFrameIsAcceptedAgain) {
    startInputs({cue(1, "Camera", input(80))});
    go();
    player()->refuse = "The NDI audio packet exceeds the live playback buffer.";
    receiver()->sendSound(3);
    advance(0.2);
    // A second refused batch must not repeat the history line. The refusal is never lifted here,
    // so no frame is accepted in between.
    receiver()->sendSound(3);
    advance(0.2);
    EXPECT_EQ(std::ranges::count(texts(), std::string("Camera sound: The NDI audio packet exceeds the live playback buffer.")), 1);
    // The running cue goes on showing the error, though the history has it only once.
    EXPECT_EQ(engine->state().running.at(0).detail,
              "Sound needs attention: The NDI audio packet exceeds the live playback buffer.");
}

TEST_F(EngineNetwork, EndingWithoutAFadeOrSoundOrWhilePausedClosesAtOnce) {
    // Each row removes one thing a tail needs: a fade time, sound that has started, or a run that
    // isn't paused.
    const struct {
        const char* name;
        bool sound;
        bool paused;
        double fade;
    } cases[] = {
        {"no fade", true, false, 0},
        {"no sound yet", false, false, 1},
        {"paused", true, true, 1},
    };
    for (const auto& c : cases) {
        inputs->receivers.clear();
        inputs->players.clear();
        engine.reset();
        std::filesystem::remove_all(folder / "Test.quorvane");
        startInputs({cue(1, "Camera", input(80)), cue(2, "Clear", CueKind::clear(QRVNLiveModel::ClearCue(
                                                                           QRVNLiveModel::ClearTarget::media, c.fade, std::nullopt)))});
        go();
        if (c.sound) {
            receiver()->sendSound(1);
        }
        receiver()->send(Qt::red);
        advance(0.1);
        if (c.paused) {
            perform(EngineCommand::pause(runOf("Camera")->id));
        }
        advance(0.3);
        go();
        // Read straight after go() with no time passing, so the close can't have waited for a
        // fade.
        EXPECT_EQ(receiver()->closes, 1) << c.name;
        EXPECT_TRUE(player()->stopped) << c.name;
        EXPECT_EQ(engine->networkSoundTailCount(), 0u) << c.name;
    }
}

TEST_F(EngineNetwork, EndingWithAFadeKeepsTheSoundFadingAsATailThatThenCloses) {
    startInputs({cue(1, "Camera", input(80, 0.5))});
    go();
    receiver()->sendSound(1);
    receiver()->send(Qt::red);
    advance(0.1);
    perform(EngineCommand::stop(runOf("Camera")->id));
    EXPECT_EQ(engine->networkSoundTailCount(), 1u);
    // The two values of 0.5 are separate things: this is the fade's length in seconds, while the
    // volume below is the cue's level.
    EXPECT_EQ(player()->fadeSeconds, 0.5);
    EXPECT_DOUBLE_EQ(player()->volume(), 0.5);
    EXPECT_EQ(receiver()->closes, 0);
    // One frame was accepted before the stop and four come during the fade, so the player's total
    // is 5.
    receiver()->sendSound(4);
    advance(0.02);
    EXPECT_EQ(player()->accepted, 5) << "sound keeps arriving while it fades";
    player()->fading = false; // the fade is over
    advance(0.02);
    EXPECT_EQ(engine->networkSoundTailCount(), 0u);
    EXPECT_EQ(receiver()->closes, 1);
    EXPECT_TRUE(player()->stopped);
}

TEST_F(EngineNetwork, PanicAndStopEverythingEndTheTailsToo) {
    startInputs({cue(1, "Camera", input(80))});
    go();
    receiver()->sendSound(1);
    advance(0.1);
    perform(EngineCommand::panic());
    EXPECT_EQ(engine->networkSoundTailCount(), 1u);
    EXPECT_EQ(player()->fadeSeconds, 2.0);
    // No time has passed since the first press, so the tail is cut in the middle of its 2 s fade.
    perform(EngineCommand::panic()); // the hard stop
    EXPECT_EQ(engine->networkSoundTailCount(), 0u);
    EXPECT_EQ(receiver()->closes, 1);
}

TEST_F(EngineNetwork, TheHouseLevelAndMuteReachAnEndedInputsFadingSound) {
    startInputs({cue(1, "Camera", input(80, 0.5))});
    go();
    receiver()->sendSound(1);
    advance(0.1);
    perform(EngineCommand::stop(runOf("Camera")->id));
    ASSERT_EQ(engine->networkSoundTailCount(), 1u);
    perform(EngineCommand::setMasterLevel(0.5));
    // Cue level 0.5 times the new master level 0.5. Muting gives 0, and unmuting brings back the
    // same 0.25.
    EXPECT_DOUBLE_EQ(player()->volume(), 0.25);
    perform(EngineCommand::setMuted(true));
    EXPECT_EQ(player()->volume(), 0);
    perform(EngineCommand::setMuted(false));
    EXPECT_DOUBLE_EQ(player()->volume(), 0.25);
}

TEST_F(EngineNetwork, TheFirstPanicFadesTheSoundTailsOfInputsThatAlreadyEnded) {
    struct Case {
        const char* name;
        bool pausedTail;
    };
    for (const Case c : {Case{"a fading tail fades over the panic's 2 s", false},
                         Case{"a paused tail stops at once", true}}) {
        engine.reset();
        inputs->receivers.clear();
        inputs->players.clear();
        std::filesystem::remove_all(folder / "Test.quorvane");
        startInputs({cue(1, "Camera", input(80)), cue(2, "Still", image(70))});
        go();
        receiver()->sendSound(1);
        advance(0.1);
        // A 30 s fade is far longer than the panic's 2 s, so a shortened fade shows up clearly in
        // fadeSeconds.
        perform(EngineCommand::clear(QRVNLiveModel::ClearTarget::media, 30));
        ASSERT_EQ(engine->networkSoundTailCount(), 1u) << c.name;
        ASSERT_EQ(player()->fadeSeconds, 30.0) << c.name;
        // Paused directly on the player once the tail exists, because a run that is paused when it
        // ends leaves no tail.
        player()->paused_ = c.pausedTail;
        perform(EngineCommand::panic());
        if (c.pausedTail) {
            EXPECT_TRUE(player()->stopped) << c.name;
            EXPECT_EQ(engine->networkSoundTailCount(), 0u) << c.name;
            EXPECT_EQ(receiver()->closes, 1) << c.name;
        } else {
            EXPECT_EQ(player()->fadeSeconds, 2.0) << c.name;
            EXPECT_FALSE(player()->stopped) << c.name;
        }
    }
}
