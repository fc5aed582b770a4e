/*
 * Drives the MIDI control centre with a hand-worked input and a virtual clock, and records what
 * comes out. Messages go in through receive() or the input's callbacks; commands, saved settings
 * and notes leave through hooks, changes through Qt signals, and the fixture collects them in
 * vectors and counters. The default settings have no bindings, so a test that wants a command
 * first learns a trigger and then plays it. The last tests cover the life of the input: made at
 * start, dropped at stop, and perhaps outliving the centre.
 */
#include "QRVNLiveEngine/MIDI/MIDIControlCenter.hpp"

#include "QRVNSupport/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QRVNLiveEngine::MIDIControlCenter;
using QRVNLiveEngine::MIDIHeard;
using QRVNLiveEngine::MIDIInputting;
using QRVNLiveModel::MIDISourceInfo;
using QRVNLiveModel::ClearTarget;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MIDIAction;
using QRVNLiveModel::MIDIBinding;
using QRVNLiveModel::MIDIMessage;
using QRVNLiveModel::MIDISettings;
using QRVNLiveModel::MIDITrigger;
using namespace std::chrono_literals;

namespace {

// An input without MIDI behind it. Tests set its fields and call its callbacks themselves, so a
// change reaches the centre at a known moment.
class StandInInput final : public MIDIInputting {
public:
    // Announces nothing, so whatever the centre shows right after a start it must have read from
    // the input itself.
    void start() override { ++starts; }
    void stop() override {
        ++stops;
        // Cleared before the callback, so a listener that asks sources() from inside it sees the
        // same empty list.
        sourcesNow.clear();
        if (onSourcesChange)
            onSourcesChange(sourcesNow);
    }
    bool isRunning() const override { return starts > stops; }
    const std::vector<MIDISourceInfo>& sources() const override { return sourcesNow; }
    const std::optional<std::string>& lastError() const override { return errorNow; }

    int starts = 0;
    int stops = 0;
    std::vector<MIDISourceInfo> sourcesNow;
    std::optional<std::string> errorNow;
};

class MIDIControlCenterTest : public ::testing::Test {
protected:
    // The factory and the clock use time, inputs, nextError and nextSources, so these are declared
    // before the centre. The hooks fill vectors declared after it, and are therefore set in the
    // body, when all members exist.
    explicit MIDIControlCenterTest(MIDISettings settings = MIDISettings::defaults())
        : center(std::move(settings), [this] { return makeInput(); }, time.wallClock()) {
        center.perform = [this](const EngineCommand& command) { performed.push_back(command); };
        center.save = [this](const MIDISettings& settings) { saved.push_back(settings); };
        center.note = [this](const std::string& text) { notes.push_back(text); };
        QObject::connect(&center, &MIDIControlCenter::settingsChanged, [this] { ++settingsSignals; });
        QObject::connect(&center, &MIDIControlCenter::learningChanged, [this] { ++learningSignals; });
    }

    // The prepared error and sources are copied when the input is made; setting them later affects
    // the next input, not this one. The vector shares ownership, so an input lives on until the
    // vector is cleared too.
    std::shared_ptr<MIDIInputting> makeInput() {
        inputs.push_back(std::make_shared<StandInInput>());
        inputs.back()->errorNow = nextError;
        inputs.back()->sourcesNow = nextSources;
        return inputs.back();
    }

    void play(const MIDIMessage& message) { center.receive(message, std::nullopt); }

    QRVNSupport::VirtualTime time;
    std::vector<std::shared_ptr<StandInInput>> inputs;
    std::optional<std::string> nextError;
    std::vector<MIDISourceInfo> nextSources;
    MIDIControlCenter center;
    std::vector<EngineCommand> performed;
    std::vector<MIDISettings> saved;
    std::vector<std::string> notes;
    int settingsSignals = 0;
    int learningSignals = 0;
};

// The id of client 20, port 0: 20 * 256 + 0.
const MIDISourceInfo keys{5120, "Keys MIDI 1"};

} // namespace

TEST_F(MIDIControlCenterTest, LearningPassesOverNoteOffsAndReleasedControllersThenBindsThePressSilently) {
    center.learn(MIDIAction::go);
    // A controller counts as pressed from 64 up, so 0 and 63 are both releases and learning goes
    // on waiting.
    for (const MIDIMessage& ignored : {MIDIMessage::noteOff(1, 60), MIDIMessage::controlChange(1, 7, 0),
                                       MIDIMessage::controlChange(1, 7, 63)}) {
        play(ignored);
        EXPECT_EQ(center.learning(), MIDIAction::go);
    }
    EXPECT_TRUE(center.settings().bindings.empty());
    EXPECT_TRUE(saved.empty());

    play(MIDIMessage::controlChange(1, 7, 64));
    EXPECT_EQ(center.learning(), std::nullopt);
    // The trigger keeps the channel and controller number but not the value, so any later press
    // matches.
    EXPECT_EQ(center.settings().trigger(MIDIAction::go), MIDITrigger::controlChange(1, 7));
    EXPECT_EQ(saved, std::vector<MIDISettings>{center.settings()});
    // The two escapes are the UTF-8 bytes of a middle dot. The space after them also ends the hex
    // escape, which would otherwise swallow a following letter such as c.
    EXPECT_EQ(notes, std::vector<std::string>{"MIDI: GO is now CC 7 \xC2\xB7 ch 1"});
    EXPECT_TRUE(performed.empty()) << "learning fires nothing";

    play(MIDIMessage::controlChange(1, 7, 127)); // still held
    EXPECT_TRUE(performed.empty()) << "a controller held since it was learned does not fire";
    // 10 releases the controller, and 90 is then a new press that fires once.
    play(MIDIMessage::controlChange(1, 7, 10));
    play(MIDIMessage::controlChange(1, 7, 90));
    EXPECT_EQ(performed, std::vector<EngineCommand>{EngineCommand::go()});
}

TEST_F(MIDIControlCenterTest, LearningANoteNamesItAndTakesTheTriggerFromAnotherAction) {
    center.learn(MIDIAction::panic);
    play(MIDIMessage::noteOn(1, 60, 100));
    ASSERT_EQ(center.settings().trigger(MIDIAction::panic), MIDITrigger::note(1, 60));

    // This request is replaced by the next line before any message comes, so the program change
    // goes to GO.
    center.learn(MIDIAction::stopAll);
    center.learn(MIDIAction::go); // switches the action being learned
    play(MIDIMessage::programChange(2, 0)); // bound, not fired
    center.learn(MIDIAction::stopAll);
    play(MIDIMessage::programChange(2, 0)); // taken from GO, which has a binding no more
    center.learn(MIDIAction::go);
    play(MIDIMessage::noteOn(1, 60, 1)); // taken from Panic
    EXPECT_EQ(center.settings().trigger(MIDIAction::go), MIDITrigger::note(1, 60));
    EXPECT_EQ(center.settings().trigger(MIDIAction::stopAll), MIDITrigger::programChange(2, 0));
    EXPECT_EQ(center.settings().trigger(MIDIAction::panic), std::nullopt);
    EXPECT_TRUE(performed.empty()) << "while learning a bound trigger performs nothing";

    // Five calls to learn() give four notes and four saves, because the replaced request bound
    // nothing. Taking a trigger from another action adds no note or save of its own. Program 0 is
    // shown as Program 1.
    const std::vector<std::string> expected{
        "MIDI: Panic is now Note C3 \xC2\xB7 ch 1",
        "MIDI: GO is now Program 1 \xC2\xB7 ch 2",
        "MIDI: Stop all is now Program 1 \xC2\xB7 ch 2",
        "MIDI: GO is now Note C3 \xC2\xB7 ch 1",
    };
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(saved.size(), 4u);
}

TEST_F(MIDIControlCenterTest, EachActionPerformsItsCommandAndPauseResumeAsksWhetherAnythingPlays) {
    // The four presses that bind the notes perform nothing themselves, so the list of commands
    // starts with the second press of note 60.
    center.learn(MIDIAction::go);
    play(MIDIMessage::noteOn(1, 60, 100));
    center.learn(MIDIAction::stopAll);
    play(MIDIMessage::noteOn(1, 61, 100));
    center.learn(MIDIAction::panic);
    play(MIDIMessage::noteOn(1, 62, 100));
    center.learn(MIDIAction::pauseResume);
    play(MIDIMessage::noteOn(1, 63, 100));

    play(MIDIMessage::noteOn(1, 60, 100));
    play(MIDIMessage::noteOn(1, 61, 100));
    play(MIDIMessage::noteOn(1, 62, 100));
    play(MIDIMessage::noteOn(1, 63, 100)); // hook unset: answers false, so it resumes
    int asked = 0;
    bool playing = true;
    center.isAnythingPlaying = [&] {
        ++asked;
        return playing;
    };
    // Fires again with no note-off in between: notes, unlike controllers, are not held back until
    // released.
    play(MIDIMessage::noteOn(1, 63, 100));
    playing = false;
    play(MIDIMessage::noteOn(1, 63, 100));
    play(MIDIMessage::noteOn(1, 60, 100));

    // Note 63 gives resume with no hook, pause while something plays, and resume again when
    // nothing does. The other notes do not ask, which is why the hook is called twice and not
    // more.
    const std::vector<EngineCommand> expected{
        EngineCommand::go(),        EngineCommand::clear(ClearTarget::everything, 1.0),
        EngineCommand::panic(),     EngineCommand::resumeAll(),
        EngineCommand::pauseAll(),  EngineCommand::resumeAll(),
        EngineCommand::go(),
    };
    EXPECT_EQ(performed, expected);
    EXPECT_EQ(asked, 2) << "asked only for pause/resume, when it fires";
}

TEST_F(MIDIControlCenterTest, ControlOffStillHearsAndCountsHeldControllers) {
    center.learn(MIDIAction::go);
    play(MIDIMessage::controlChange(3, 20, 100));
    // Released before control goes off, so the press below is new and would fire if control were
    // on.
    play(MIDIMessage::controlChange(3, 20, 0));
    center.setEnabled(false);

    time.advance(5s);
    center.receive(MIDIMessage::controlChange(3, 20, 127), keys);
    EXPECT_TRUE(performed.empty());
    // The time equals the clock after the five-second step, so it is when the message was heard,
    // not when the centre was made.
    EXPECT_EQ(center.lastHeard(), (MIDIHeard{"CC 20 = 127 \xC2\xB7 ch 3 \xC2\xB7 Keys MIDI 1", time.wallNow()}));

    center.setEnabled(true);
    // The controller was at 127 already, so this is no new press. It takes the release to 0 before
    // 64 can fire.
    play(MIDIMessage::controlChange(3, 20, 127));
    EXPECT_TRUE(performed.empty()) << "pressed while control was off, so still held";
    play(MIDIMessage::controlChange(3, 20, 0));
    play(MIDIMessage::controlChange(3, 20, 64));
    EXPECT_EQ(performed, std::vector<EngineCommand>{EngineCommand::go()});
}

TEST_F(MIDIControlCenterTest, DescribesEachMessageAndNamesOnlyAKnownSource) {
    // Notes count octaves from -2: 60 / 12 = 5, less 2, gives C3, and note 0 is C-2. Programs are
    // shown one higher than sent, while controller numbers, values and channels appear as they
    // are.
    const struct {
        MIDIMessage message;
        const char* text;
    } cases[] = {
        {MIDIMessage::noteOn(1, 60, 100), "Note C3 on \xC2\xB7 ch 1 \xC2\xB7 velocity 100"},
        {MIDIMessage::noteOn(16, 0, 1), "Note C-2 on \xC2\xB7 ch 16 \xC2\xB7 velocity 1"},
        {MIDIMessage::noteOff(10, 61), "Note C#3 off \xC2\xB7 ch 10"},
        {MIDIMessage::controlChange(2, 64, 0), "CC 64 = 0 \xC2\xB7 ch 2"},
        {MIDIMessage::programChange(3, 0), "Program 1 \xC2\xB7 ch 3"},
        {MIDIMessage::programChange(3, 127), "Program 128 \xC2\xB7 ch 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MIDIControlCenter::describe(c.message), c.text);

    int heardSignals = 0;
    QObject::connect(&center, &MIDIControlCenter::lastHeardChanged, [&] { ++heardSignals; });
    center.receive(MIDIMessage::noteOn(1, 60, 100), keys);
    EXPECT_EQ(center.lastHeard()->message, "Note C3 on \xC2\xB7 ch 1 \xC2\xB7 velocity 100 \xC2\xB7 Keys MIDI 1");
    time.advance(1s);
    // With no source given, the name from the message before must not linger in the text.
    center.receive(MIDIMessage::noteOn(1, 60, 100), std::nullopt);
    EXPECT_EQ(center.lastHeard(), (MIDIHeard{"Note C3 on \xC2\xB7 ch 1 \xC2\xB7 velocity 100", time.wallNow()}));
    EXPECT_EQ(heardSignals, 2);
}

TEST_F(MIDIControlCenterTest, SettingsChangesSaveOnceAndLearningSavesNothingUntilItBinds) {
    center.learn(MIDIAction::go);
    // Learning the action already being learned is no change and sends no signal, so the two
    // signals come from the first call and the cancel.
    center.learn(MIDIAction::go);
    center.cancelLearning();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(learningSignals, 2) << "told only when the value changes";
    EXPECT_EQ(settingsSignals, 0);

    center.setEnabled(true); // unchanged value, still a change in place
    center.setEnabled(false);
    // Panic has no binding here, yet the call still saves and signals, like the unchanged value
    // above.
    center.unbind(MIDIAction::panic);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(saved[0].isEnabled);
    EXPECT_FALSE(saved[1].isEnabled);
    EXPECT_EQ(saved[2], center.settings());
    EXPECT_EQ(settingsSignals, 3);

    center.save = nullptr;
    center.note = nullptr;
    center.perform = nullptr;
    center.learn(MIDIAction::go);
    // The first press binds and reaches the save and note hooks, the second fires and reaches
    // perform. Each must be tested before use, because calling an empty std::function throws.
    play(MIDIMessage::noteOn(1, 60, 1)); // hooks unset: nothing stored, noted or performed
    play(MIDIMessage::noteOn(1, 60, 1));
    EXPECT_EQ(center.settings().trigger(MIDIAction::go), MIDITrigger::note(1, 60));
}

TEST_F(MIDIControlCenterTest, StartMakesOneInputAndFollowsItsSourcesAndErrorsUntilStopped) {
    nextError = "MIDI isn't available yet (error -2). Trying again\u2026";
    nextSources = {keys};
    center.start();
    // A second start while running is ignored: still one input, started once.
    center.start();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]->starts, 1);
    EXPECT_EQ(center.lastError(), nextError);
    EXPECT_EQ(center.sources(), nextSources);

    inputs[0]->errorNow.reset();
    inputs[0]->sourcesNow = {keys, {5376, "Pads"}};
    // A status change makes the centre read both the error and the sources again.
    inputs[0]->onStatusChange();
    EXPECT_EQ(center.lastError(), std::nullopt);
    EXPECT_EQ(center.sources(), inputs[0]->sourcesNow);
    // The input itself still lists two sources, so the single one shown afterwards comes from the
    // callback's argument.
    inputs[0]->onSourcesChange({keys});
    EXPECT_EQ(center.sources(), std::vector<MIDISourceInfo>{keys});
    inputs[0]->onMessage(MIDIMessage::noteOn(1, 60, 1), keys);
    EXPECT_EQ(center.lastHeard()->message, "Note C3 on \xC2\xB7 ch 1 \xC2\xB7 velocity 1 \xC2\xB7 Keys MIDI 1");

    inputs[0]->errorNow = "kept";
    inputs[0]->onStatusChange();
    // Stopping empties the sources but keeps the last error and the last message heard.
    center.stop();
    EXPECT_EQ(inputs[0]->stops, 1);
    EXPECT_TRUE(center.sources().empty());
    EXPECT_EQ(center.lastError(), "kept");
    ASSERT_TRUE(center.lastHeard());

    // The centre lets go of the input at stop, and clearing the vector drops the test's share. A
    // callback that owned its own input would form a cycle and keep it alive.
    const std::weak_ptr<StandInInput> first = inputs[0];
    inputs.clear();
    EXPECT_TRUE(first.expired()) << "the input's own callbacks do not keep it alive";

    center.start();
    ASSERT_EQ(inputs.size(), 1u) << "a start after stop makes a new input";
    EXPECT_EQ(inputs[0]->starts, 1);
}

TEST(MIDIControlCenter, AnInputOutlivingItsCentreCallsIntoNothing) {
    QRVNSupport::VirtualTime time;
    auto input = std::make_shared<StandInInput>();
    {
        // The factory hands out the test's own pointer, so the input survives the centre, which is
        // destroyed here without a call to stop(). The three callbacks must still be callable
        // after that and must not reach the destroyed centre.
        MIDIControlCenter center(MIDISettings::defaults(), [&] { return input; }, time.wallClock());
        center.start();
    }
    input->onMessage(MIDIMessage::noteOn(1, 60, 1), std::nullopt);
    input->onSourcesChange({keys});
    input->onStatusChange();
}
