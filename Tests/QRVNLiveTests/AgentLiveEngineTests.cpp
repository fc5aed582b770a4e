// The agent's playback answers and MIDI's pause/resume toggle over the app model and the engine the
// application builds, on virtual time: what the engine did with a command is what they answer.

#include "AppModelFixture.hpp"
#include "ApplicationParts.hpp"
#include "Settings/SettingsFixture.hpp"

#include "QRVNLive/App/AppAgentPlatform.hpp"
#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/App/ImportServices.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNShowStage/PictureFile.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/FileRefusal.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/BigPicture.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/EventLoopWait.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "QRVNTestSupport/TouchedMemory.hpp"
#include "QRVNTestSupport/WithoutThreads.hpp"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QImage>

#include <fstream>
#include <future>
#include <thread>

namespace AppModelTesting {
namespace {

using namespace QRVNLiveModel;
using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;
using ::testing::Contains;
using ::testing::Not;

Cue liveCue(std::string name, CueKind kind, std::optional<double> groupDuration = std::nullopt) {
    Cue made(UUID::random(), std::move(name), "", std::move(kind), Follow::manual, 0, true, std::nullopt, std::nullopt,
             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    made.groupDuration = groupDuration;
    return made;
}

CueKind lowerThird(std::optional<double> seconds = std::nullopt) {
    return CueKind::graphic(GraphicCue("Ada", "Engineer", seconds));
}

class AgentLiveEngine : public SettingsTesting::SettingsTest, protected ApplicationAgent {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        SettingsTest::configure(services);
        useTheLiveEngine(services, time, calendar);
    }
    void SetUp() override {
        SettingsTest::SetUp();
        startTheAgent(model, time);
    }

    // A package of a show of one section holding these cues.
    std::filesystem::path make(std::vector<Cue> cues, std::optional<CueGroup> group = std::nullopt) {
        Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Live");
        show.sections = QRVNSupport::SharedList<Section>(
            std::vector<Section>{Section(UUID::random(), "Main", std::nullopt, std::nullopt, std::move(cues))});
        if (group) {
            show.cueGroups = std::vector<CueGroup>{*group};
        }
        const auto url = folder / ("Live " + std::to_string(++made) + ".quorvane");
        ShowPackage::create(url, show);
        return url;
    }
    void open(const std::filesystem::path& url) {
        model->openShow(url);
        time.runUntilIdle();
        ASSERT_TRUE(model->engineState());
    }
    void open(std::vector<Cue> cues, std::optional<CueGroup> group = std::nullopt) { open(make(std::move(cues), group)); }

    AgentResponse call(const std::string& tool, JSONValue arguments = JSONValue::Object{}) {
        std::vector<AgentResponse> answers;
        service->handle(AgentRequest{++lastID, tool, std::move(arguments)},
                        [&](AgentResponse response) { answers.push_back(std::move(response)); });
        time.runUntil([&] { return !answers.empty(); }, std::chrono::seconds(60));
        // A show's summary is built on the platform's worker.
        for (int turn = 0; turn < 20 && answers.empty(); ++turn) {
            platform->drainBuilds();
            time.runUntil([&] { return !answers.empty(); }, std::chrono::seconds(60));
        }
        EXPECT_EQ(answers.size(), 1u) << tool;
        return answers.empty() ? AgentResponse::failure(lastID, "no answer") : answers.front();
    }

    QRVNLiveModel::EngineState state() const { return model->engineState().value_or(QRVNLiveModel::EngineState()); }
    std::vector<std::string> history() const {
        std::vector<std::string> texts;
        for (const auto& entry : state().history) {
            texts.push_back(entry.text);
        }
        return texts;
    }
    std::vector<std::string> running() const {
        std::vector<std::string> names;
        for (const auto& run : state().running) {
            names.push_back(run.name);
        }
        return names;
    }
    int step() const {
        const auto group = state().cueGroup;
        return group ? group->step : 0;
    }

    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    int made = 0;
};

} // namespace

TEST_F(AgentLiveEngine, AGOThatDidNothingIsAnsweredWithWhyAndOneThatDidSomethingWithTheSummary) {
    struct Case {
        const char* what;
        std::function<void()> before;
        std::optional<std::string> refusal; // none: answered with the summary
        std::optional<std::string> note;
        std::vector<std::string> running;
    };
    const std::vector<Case> cases{
        {"the Next cue plays", [] {}, std::nullopt, std::nullopt, {"Walk-in"}},
        {"a GO within the lockout of the last one",
         [this] { ASSERT_TRUE(call("go").ok); }, "That GO came within 0.25 seconds of the last one, so the GO lockout dropped it.",
         std::nullopt, {"Walk-in"}},
        {"the Next cue is disabled",
         [this] { ASSERT_TRUE(call("update_cue", JSONValue::object({{"cue", "Walk-in"}, {"enabled", false}})).ok); },
         "The Next cue, Walk-in, is disabled, so GO did nothing. Enable it or set another Next.", std::nullopt, {}},
        {"no Next cue", [this] { model->perform(EngineCommand::setNext(std::nullopt)); }, std::nullopt,
         "There is no Next cue, so GO did nothing: the show is at its end. Set another Next to go on.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open({liveCue("Walk-in", lowerThird()), liveCue("Talk", lowerThird())});
        c.before();
        const auto answer = call("go");
        EXPECT_EQ(answer.ok, !c.refusal);
        EXPECT_EQ(answer.error, c.refusal);
        if (answer.ok) {
            ASSERT_TRUE(answer.result && answer.result->member("running")) << "answered with the state summary";
            const JSONValue* note = answer.result->member("note");
            EXPECT_EQ(note ? note->stringValue() : std::nullopt, c.note);
        }
        EXPECT_EQ(running(), c.running);
        // The lockout never lasts: a GO a moment later is told the same.
        time.advance(0.3);
        if (c.refusal && !std::string(c.what).starts_with("a GO within")) {
            EXPECT_EQ(call("go").error, c.refusal) << "told again, not the lockout";
        }
    }
}

TEST_F(AgentLiveEngine, AGOThatReleasesAHeldGroupStepSaysSo) {
    const Cue one = liveCue("One", lowerThird(), 1);
    const Cue two = liveCue("Two", lowerThird(), 1);
    open({one, two}, CueGroup(UUID::random(), "Walk-in", {one.id, two.id}, false));
    model->perform(EngineCommand::toggleHold());
    ASSERT_TRUE(call("go").ok);
    time.advance(1.5);
    ASSERT_TRUE(model->engineState()->cueGroup && model->engineState()->cueGroup->waitingForGO);
    const auto answer = call("go");
    ASSERT_TRUE(answer.ok) << answer.error.value_or("");
    const JSONValue* note = answer.result->member("note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->stringValue(), "That GO played the step of Walk-in that waited for it, starting Two.");
    EXPECT_EQ(running(), (std::vector<std::string>{"Two"}));
}

// The engine passes over a disabled cue, so an answer of success would be false.
TEST_F(AgentLiveEngine, SetNextOrFireOnADisabledCueIsRefusedWithItsName) {
    struct Case {
        std::string tool;
        std::string error;
        std::string unwritten;
    };
    const std::vector<Case> cases = {
        {"set_next", "Encore is disabled, so it can't be Next. Enable it first, or choose another cue.",
         "Agent: set Next to Encore"},
        {"fire_cue", "Encore is disabled, so it can't be fired. Enable it first, or choose another cue.",
         "Agent: fired Encore"},
    };
    for (const auto& c : cases) {
        Cue off = liveCue("Encore", lowerThird());
        off.isEnabled = false;
        open({liveCue("Walk-in", lowerThird()), off});
        const auto before = model->engineState()->nextCueID;
        const auto answer = call(c.tool, JSONValue::object({{"cue", "Encore"}}));
        EXPECT_FALSE(answer.ok) << c.tool;
        EXPECT_EQ(answer.error, c.error) << c.tool;
        EXPECT_EQ(model->engineState()->nextCueID, before) << c.tool;
        EXPECT_TRUE(model->engineState()->running.empty()) << c.tool;
        EXPECT_THAT(history(), Not(Contains(c.unwritten))) << c.tool;
    }
}

TEST_F(AgentLiveEngine, TheShowSummaryGivesTheHouseLevelThatPlays) {
    // A hand-edited file: the engine holds its level to 0…1 as it starts.
    const auto url = make({liveCue("Walk-in", lowerThird())});
    const auto document = url / ShowPackage::documentName;
    std::string json = QRVNTestSupport::readText(document);
    const auto at = json.find("\"houseLevel\"");
    ASSERT_NE(at, std::string::npos);
    const auto value = json.find(':', at) + 1;
    json.replace(value, json.find_first_of(",}", value) - value, " 2.0");
    std::ofstream(document, std::ios::trunc) << json;
    open(url);
    ASSERT_EQ(model->currentShow()->audio.houseLevel, 2.0);

    const auto level = [this] {
        const auto answer = call("get_show");
        EXPECT_TRUE(answer.ok) << answer.error.value_or("");
        const JSONValue* sound = answer.ok ? answer.result->member("sound") : nullptr;
        const JSONValue* level = sound ? sound->member("house_level") : nullptr;
        return level ? level->doubleValue() : std::nullopt;
    };
    EXPECT_EQ(level(), 1.0);
    model->perform(EngineCommand::setMasterLevel(0.4));
    EXPECT_EQ(level(), 0.4) << "the operator's house fader";
}

// A show of thousands of cues is summarised for get_show and for the answer to open_show on the
// platform's worker (its cues, groups, library and screens), never on the main thread, where 50,000
// cues would hold the operator's window for seconds; the answer still comes on the main thread.
TEST_F(AgentLiveEngine, TheShowSummaryIsBuiltOnAWorkerForGetShowAndOpenShow) {
    open({liveCue("Walk-in", lowerThird()), liveCue("Talk", lowerThird())});
    const auto other = make({liveCue("Keynote", lowerThird())});
    struct Case {
        const char* tool;
        JSONValue arguments;
        std::vector<std::string> cues;
    };
    const std::vector<Case> cases{
        {"get_show", JSONValue::Object{}, {"Walk-in", "Talk"}},
        {"open_show", JSONValue::object({{"path", other.string()}}), {"Keynote"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        std::promise<void> release;
        platform->postOnBuilder([held = release.get_future().share()] { held.wait(); });
        std::vector<AgentResponse> answers;
        service->handle(AgentRequest{++lastID, c.tool, c.arguments},
                        [&](AgentResponse response) { answers.push_back(std::move(response)); });
        for (int turn = 0; turn < 20; ++turn) {
            model->drainOpening();
            time.runUntilIdle();
        }
        EXPECT_TRUE(answers.empty()) << "the summary was built on the main thread";
        release.set_value();
        for (int turn = 0; turn < 20 && answers.empty(); ++turn) {
            platform->drainBuilds();
            time.runUntilIdle();
        }
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers.front().ok) << answers.front().error.value_or("");
        const JSONValue& summary = *answers.front().result;
        EXPECT_EQ(*summary.member("title"), JSONValue("Live"));
        std::vector<std::string> names;
        for (const JSONValue& section : *summary.member("sections")->arrayValue()) {
            for (const JSONValue& cue : *section.member("cues")->arrayValue()) {
                names.push_back(*cue.member("name")->ifString());
            }
        }
        EXPECT_EQ(names, c.cues);
        EXPECT_NE(summary.member("screens"), nullptr);
        EXPECT_NE(summary.member("sound"), nullptr);
    }
}

// A title of tens of MiB is never copied or compared on the main thread, for get_show or when a
// show opens: the main thread hands it on without reading its bytes; the agent's worker builds the
// answer, which still holds it whole.
TEST_F(AgentLiveEngine, AHugeTitleIsNeverReadOnTheMainThreadForGetShowOrAnOpen) {
    if (!QRVNTestSupport::TouchedMemory::start()) {
        GTEST_SKIP() << "the kernel keeps no accessed bits for this process";
    }
    const std::size_t titleBytes = std::size_t(40) << 20;
    const auto hugeTitled = [&](const std::string& name) {
        std::string title;
        title.reserve(titleBytes + 64);
        while (title.size() < titleBytes) {
            title += name + " \xC2\xB7 gala night \U0001F389 ";
        }
        Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Untitled");
        show.sections = QRVNSupport::SharedList<Section>(std::vector<Section>{
            Section(UUID::random(), "Main", std::nullopt, std::nullopt, {liveCue("Walk-in", lowerThird())})});
        show.title = std::move(title);
        const auto url = folder / (name + ".quorvane");
        ShowPackage::create(url, show);
        return url;
    };
    const auto first = hugeTitled("First");
    const auto second = hugeTitled("Second");
    open(first);

    std::vector<AgentResponse> answers;
    const auto ask = [&](const std::string& tool, JSONValue arguments) {
        service->handle(AgentRequest{++lastID, tool, std::move(arguments)},
                        [&](AgentResponse response) { answers.push_back(std::move(response)); });
    };
    // The read of show.json is the open worker's, and may read every byte: it is over before the
    // main thread's part is watched.
    const auto readFor = [&](std::function<void()> request) {
        return [request = std::move(request), this] {
            request();
            model->drainOpening();
        };
    };
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<void()> watched;
        bool answered; // by the agent, with the show's summary
    };
    const std::vector<Case> cases{
        {"get_show", [] {}, [&] { ask("get_show", JSONValue::Object{}); }, true},
        {"the agent's open_show", readFor([&] { ask("open_show", JSONValue::object({{"path", second.string()}})); }),
         [] {}, true},
        {"the operator's open", readFor([&] { model->beginOpenShow(first, {}); }), [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answers.clear();
        // The summary waits on the worker until the main thread's part is over.
        std::promise<void> release;
        platform->postOnBuilder([held = release.get_future().share()] { held.wait(); });
        c.before();
        ASSERT_TRUE(QRVNTestSupport::TouchedMemory::start());
        c.watched();
        for (int turn = 0; turn < 20; ++turn) {
            model->drainOpening();
            time.runUntilIdle();
        }
        ASSERT_TRUE(model->engineState());
        const std::string& title = model->currentShow()->title;
        const auto touched = QRVNTestSupport::TouchedMemory::referencedAround(title.data());
        release.set_value();
        ASSERT_TRUE(touched) << "no mapping holds the title";
        EXPECT_LT(*touched, titleBytes / 4) << "bytes of the title's mapping the main thread read or wrote";
        EXPECT_GE(title.size(), titleBytes);

        if (!c.answered) {
            continue;
        }
        for (int turn = 0; turn < 20 && answers.empty(); ++turn) {
            platform->drainBuilds();
            time.runUntilIdle();
        }
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers.front().ok) << answers.front().error.value_or("");
        const std::string* answered = answers.front().result->member("title")->ifString();
        ASSERT_TRUE(answered);
        EXPECT_TRUE(*answered == title) << "the answer's title is not the show's, whole";
    }
    EXPECT_EQ(model->currentPackage()->url, first);
}

TEST_F(AgentLiveEngine, MIDIsPauseResumeHoldsAGroupStepWhoseDriverHasEnded) {
    model->startMIDI();
    ASSERT_TRUE(input);
    center->setEnabled(true);
    center->learn(MIDIAction::pauseResume);
    input->play(MIDIMessage::noteOn(1, 60, 100));
    ASSERT_FALSE(center->learning());

    const Cue name = liveCue("Name", lowerThird(1), 10);
    const Cue two = liveCue("Two", lowerThird(), 5);
    open({name, two, liveCue("Talk", lowerThird())}, CueGroup(UUID::random(), "Walk-in", {name.id, two.id}, false));
    model->perform(EngineCommand::go());
    time.advance(1.5);
    ASSERT_TRUE(running().empty()) << "the driver's lower third has ended and its step still runs";
    ASSERT_EQ(step(), 1);

    input->play(MIDIMessage::noteOn(1, 60, 100));
    time.runUntilIdle();
    EXPECT_EQ(history().back(), "Paused everything");
    time.advance(30);
    EXPECT_EQ(step(), 1) << "MIDI paused the group's step";

    input->play(MIDIMessage::noteOn(1, 60, 100));
    time.runUntilIdle();
    EXPECT_EQ(history().back(), "Resumed everything");
    time.advance(8.3);
    EXPECT_EQ(step(), 1);
    time.advance(0.4);
    EXPECT_EQ(step(), 2);
}

} // namespace AppModelTesting

namespace AppModelTesting {
namespace {

// A GO of a video or picture that cannot play (pictures too large, a file that isn't a video, a
// cut-off picture) isn't answered like one that played (ok, the cue among the running ones, nothing
// said): the answer waits while the file opens or is read, then says what the history says: that
// the cue didn't play, and why. So does fire_cue.
TEST_F(AgentLiveEngine, AGOOfAVideoOrPictureThatCannotPlaySaysItDidNotPlayAndWhy) {
    const auto huge = folder / "huge.mov";
    ASSERT_EQ(QRVNTestSupport::runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                                     "-i", "color=c=black:s=16384x2176:r=5:d=0.2", "-c:v", "mjpeg",
                                                     "-pix_fmt", "yuvj420p", huge.string()},
                                          120'000),
              0);
    const auto garbage = folder / "garbage.mp4";
    std::ofstream(garbage) << "This is not a video.";
    const auto cutOff = folder / "cut-off.png";
    {
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(QString::fromStdString(cutOff.string()), "PNG"));
        std::filesystem::resize_file(cutOff, 64);
    }
    const auto vast = folder / "vast.png";
    ASSERT_TRUE(BigPicture::writeBlackPNG(vast, 30000, 30000));
    struct Case {
        const char* what;
        std::filesystem::path file;
        std::string reason;
        MediaKind kind = MediaKind::video;
    };
    const Case cases[] = {
        {"pictures too large", huge,
         "The video's pictures are 16384 \u00d7 2176 pixels, larger than Quorvane can play (at most as many pixels as "
         "8192 \u00d7 4320, in any shape)."},
        {"not a video", garbage, "Invalid data found when processing input"},
        {"a cut-off picture", cutOff, "the image is missing", MediaKind::image},
        {"a picture too large", vast,
         *QRVNShowStage::PictureFile::sizeProblem(QSize(30000, 30000), QImage::Format_RGB32), MediaKind::image},
    };
    for (const Case& c : cases) {
        for (const std::string tool : {"go", "fire_cue"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + tool);
            const UUID clip = UUID::random();
            Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Live");
            const bool image = c.kind == MediaKind::image;
            const Cue opener = liveCue(
                "Opener", image ? CueKind::image(ImageCue(clip, LayerKind::media, 0))
                                : CueKind::video(VideoCue(clip, LayerKind::media, 0, std::nullopt, false, false, 0, 0,
                                                          1, std::nullopt)));
            const std::string folderName = image ? "Images" : "Video";
            show.sections = QRVNSupport::SharedList<Section>(
                std::vector<Section>{Section(UUID::random(), "Main", std::nullopt, std::nullopt, {opener})});
            show.library = {MediaItem(clip, c.kind, "Clip", folderName + "/clip" + c.file.extension().string(),
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt)};
            const auto url = folder / ("Video " + std::to_string(++made) + ".quorvane");
            const ShowPackage package = ShowPackage::create(url, show);
            std::filesystem::create_directories(package.mediaFolder() / folderName);
            std::filesystem::copy_file(c.file, package.mediaFolder() / (folderName + "/clip" + c.file.extension().string()));
            open(url);

            std::vector<AgentResponse> answers;
            service->handle(AgentRequest{++lastID, tool,
                                         tool == "go" ? JSONValue(JSONValue::Object{})
                                                      : JSONValue::object({{"cue", "Opener"}})},
                            [&](AgentResponse response) { answers.push_back(std::move(response)); });
            // The file opens on the surface's own thread, which answers through the event loop;
            // the service looks again on virtual time.
            ASSERT_TRUE(QRVNTestSupport::waitForEvents([&] {
                time.runUntilIdle();
                const auto running = state().running;
                if (std::none_of(running.begin(), running.end(), [](const RunningCue& run) { return run.isOpening; })) {
                    time.advance(0.05);
                }
                return !answers.empty();
            }));
            ASSERT_EQ(answers.size(), 1u);
            const AgentResponse& answer = answers[0];
            ASSERT_TRUE(answer.ok) << answer.error.value_or("");
            const std::string said = "Opener didn't play \u2014 " + c.reason;
            const JSONValue* failed = answer.result->member("didnt_play");
            ASSERT_TRUE(failed && failed->arrayValue()) << answer.result->text();
            ASSERT_EQ(failed->arrayValue()->size(), 1u) << answer.result->text();
            EXPECT_EQ((*failed->arrayValue())[0].stringValue(), said);
            const JSONValue* running = answer.result->member("running");
            ASSERT_TRUE(running && running->arrayValue());
            EXPECT_TRUE(running->arrayValue()->empty()) << answer.result->text();
            EXPECT_THAT(history(), Contains(said));
        }
    }
}

// While a running cue waits on a file that never answers (a share that stopped answering), a later
// GO of the agent, a message's and a lower third's too, is answered without waiting for it, and the
// stuck cue isn't listed as running all along. A GO's answer waits only for the cues it started,
// for a moment at most: a cue still opening then is named with the file it waits on; a cue whose
// file hasn't answered within the engine's opening limit didn't play, and the agent's next
// get_state says so. The file may hang at its lookup (on the engine's side, timed on its clock) or,
// found, at its open on the video's own decode thread.
struct HungFileCase {
    const char* name;
    unsigned held;
};

void PrintTo(const HungFileCase& row, std::ostream* out) { *out << row.name; }

class AgentHungFile : public AgentLiveEngine, public ::testing::WithParamInterface<HungFileCase> {
protected:
    void TearDown() override {
        QRVNLiveEngine::VideoSurface::setFileAnswerLimitForTesting(0);
        AgentLiveEngine::TearDown();
    }
    bool lookupsHang() const { return (GetParam().held & QRVNTestSupport::BlockingMount::lookups) != 0; }
    // Runs the engine's turns and the event loop until `done` holds; the file's own threads
    // answer as they come (a generous guard, never a measure).
    bool turnUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            time.runUntilIdle();
            QCoreApplication::processEvents();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Until the held cue's opening limit has passed: on the engine's clock for a lookup, on the
    // decode thread's (real, and shortened here) for an open.
    void passTheLimit(const std::function<bool()>& done) {
        if (lookupsHang()) {
            time.advance(QRVNLiveEngine::LiveEngine::openingLimit + 0.5);
            return;
        }
        ASSERT_TRUE(turnUntil(done)) << "the limit never passed";
    }
};

TEST_P(AgentHungFile, AGOIsAnsweredAtOnceWhileAnotherCuesFileHangsAndOneWhoseFileHangsDidNotPlay) {
    const UUID clip = UUID::random();
    Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Live");
    const Cue welcome = liveCue("Welcome", CueKind::message(MessageCue("Welcome, everyone", MessageTarget::stage, std::nullopt)));
    const Cue speaker = liveCue("Speaker", lowerThird());
    const Cue held = liveCue("Held", CueKind::video(VideoCue(clip, LayerKind::media, 0, std::nullopt, false, false, 0, 0,
                                                             1, std::nullopt)));
    show.sections = QRVNSupport::SharedList<Section>(
        std::vector<Section>{Section(UUID::random(), "Main", std::nullopt, std::nullopt, {welcome, speaker, held})});
    show.library = {MediaItem(clip, MediaKind::video, "Clip", "Video/clip.mp4", std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt)};
    const ShowPackage package = ShowPackage::create(folder / "share" / "Live.quorvane", show);
    std::filesystem::create_directories(package.mediaFolder() / "Video");
    std::ofstream(package.mediaFolder() / "Video/clip.mp4") << "Never read: every look at it hangs.";
    QRVNTestSupport::BlockingMount mount(folder / "share", folder / "mounted", "clip.mp4", GetParam().held);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    // Seconds of real time stand for the decode thread's limit; it watches only the file.
    QRVNLiveEngine::VideoSurface::setFileAnswerLimitForTesting(0.5);
    mount.release();
    open(folder / "mounted" / "Live.quorvane");
    mount.hold();
    // The hung file's lookups and reads never post back.
    time.setWaitsForOutsideWork(false);
    const auto ask = [&](const std::string& tool, JSONValue arguments) {
        auto answers = std::make_shared<std::vector<AgentResponse>>();
        service->handle(AgentRequest{++lastID, tool, std::move(arguments)},
                        [answers](AgentResponse response) { answers->push_back(std::move(response)); });
        time.runUntilIdle();
        return answers;
    };
    const auto didNotPlay = [](const AgentResponse& answer) {
        std::vector<std::string> lines;
        if (const JSONValue* failed = answer.result ? answer.result->member("didnt_play") : nullptr) {
            for (const JSONValue& line : *failed->arrayValue()) {
                lines.push_back(*line.stringValue());
            }
        }
        return lines;
    };
    const std::string heldLine = std::string("Held didn't play \u2014 ") + QRVNLiveEngine::LiveEngine::fileDidNotAnswerReason;
    const auto heldLines = [&] {
        const auto lines = history();
        return std::count(lines.begin(), lines.end(), heldLine);
    };
    constexpr double LiveEngineLockout = QRVNLiveEngine::LiveEngine::goLockout + 0.05;

    // The operator fires the cue whose file hangs; the agent's GOs of the others answer at once.
    model->agentPerform(EngineCommand::fire(held.id));
    model->agentPerform(EngineCommand::setNext(welcome.id));
    ASSERT_TRUE(turnUntil([&] { return mount.waitingReads() >= 1; })) << "the file is looked up or opened, and that hangs";
    for (const char* name : {"Welcome", "Speaker"}) {
        SCOPED_TRACE(name);
        time.advance(LiveEngineLockout);
        const auto answers = ask("go", JSONValue::Object{});
        ASSERT_EQ(answers->size(), 1u) << "the GO's answer waited for another cue's file";
        ASSERT_TRUE(answers->front().ok) << answers->front().error.value_or("");
        EXPECT_TRUE(didNotPlay(answers->front()).empty());
        EXPECT_THAT(history(), Contains(::testing::HasSubstr(name))) << "the GO fired it";
    }
    EXPECT_THAT(running(), Contains(std::string("Held")));
    EXPECT_EQ(heldLines(), 0);

    // Past the engine's limit the cue didn't play, and is no longer running.
    passTheLimit([&] { return heldLines() == 1; });
    EXPECT_THAT(history(), Contains(heldLine));
    EXPECT_THAT(running(), Not(Contains(std::string("Held"))));

    // The agent's own GO of such a cue waits a moment for its file, then answers that the cue fired
    // and what it waits on; once the limit passes, the next get_state says it didn't play, once.
    const auto fired = ask("fire_cue", JSONValue::object({{"cue", "Held"}}));
    EXPECT_TRUE(fired->empty()) << "answered without a moment's wait for the cue's file";
    time.advance(QRVNSupport::Limits::seconds(QRVNSupport::Limits::agentGoAnswer) + 0.1);
    ASSERT_EQ(fired->size(), 1u) << "the answer waited on for the cue's file";
    ASSERT_TRUE(fired->front().ok) << fired->front().error.value_or("");
    const JSONValue& answer = *fired->front().result;
    EXPECT_TRUE(didNotPlay(fired->front()).empty()) << answer.text();
    EXPECT_EQ(answer.member("opening")->text(), R"(["Held"])") << answer.text();
    const std::string file = (folder / "mounted" / "Live.quorvane" / "Media" / "Video" / "clip.mp4").string();
    EXPECT_EQ(answer.member("waiting_on")->stringValue(), file) << answer.text();
    EXPECT_THAT(answer.member("running")->text(), ::testing::HasSubstr(R"("opening":true)")) << answer.text();
    EXPECT_EQ(heldLines(), 1);
    const AgentResponse before = call("get_state");
    ASSERT_TRUE(before.ok) << before.error.value_or("");
    EXPECT_EQ(before.result->member("didnt_play"), nullptr) << before.result->text();
    EXPECT_THAT(before.result->text(), ::testing::HasSubstr(JSONValue(file).text())) << "what it still waits on";
    passTheLimit([&] { return heldLines() == 2; });
    ASSERT_EQ(heldLines(), 2);
    const AgentResponse after = call("get_state");
    ASSERT_TRUE(after.ok) << after.error.value_or("");
    EXPECT_EQ(didNotPlay(after), std::vector<std::string>{heldLine}) << after.result->text();
    EXPECT_EQ(after.result->member("running")->text().find("Held"), std::string::npos) << after.result->text();
    const AgentResponse again = call("get_state");
    EXPECT_EQ(again.result->member("didnt_play"), nullptr) << "said once: " << again.result->text();

    mount.release();
    time.setWaitsForOutsideWork(true);
}

INSTANTIATE_TEST_SUITE_P(
    Where, AgentHungFile,
    ::testing::Values(HungFileCase{"Lookup", QRVNTestSupport::BlockingMount::lookups |
                                                 QRVNTestSupport::BlockingMount::opens |
                                                 QRVNTestSupport::BlockingMount::reads},
                      HungFileCase{"Open", QRVNTestSupport::BlockingMount::opens | QRVNTestSupport::BlockingMount::reads}),
    [](const ::testing::TestParamInfo<HungFileCase>& info) { return std::string(info.param.name); });

// Every file thread the show's share may have is held by files there that stopped answering: a GO
// of a cue whose file lies on that share is answered at once, and what it says names the share,
// so the agent (and the operator, in the history) knows which disk to look at.
TEST_F(AgentLiveEngine, AGOOfACueWhoseShareHasNoThreadLeftSaysItDidNotPlayAndNamesTheShare) {
    struct LimitsBack {
        ~LimitsBack() {
            QRVNSupport::FileWork::setThreadCap(QRVNSupport::FileWork::defaultThreadCap);
            QRVNSupport::FileWork::setSilenceLimitForTesting(QRVNSupport::Duration::max());
        }
    } limitsBack;
    const UUID clip = UUID::random();
    Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Live");
    const Cue opener = liveCue("Opener", CueKind::video(VideoCue(clip, LayerKind::media, 0, std::nullopt, false, false,
                                                                 0, 0, 1, std::nullopt)));
    show.sections = QRVNSupport::SharedList<Section>(
        std::vector<Section>{Section(UUID::random(), "Main", std::nullopt, std::nullopt, {opener})});
    show.library = {MediaItem(clip, MediaKind::video, "Clip", "Video/clip.mp4", std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
    const ShowPackage package = ShowPackage::create(folder / "share" / "Live.quorvane", show);
    std::filesystem::create_directories(package.mediaFolder() / "Video");
    std::ofstream(package.mediaFolder() / "Video/clip.mp4") << "Never looked at.";
    // Each in a folder of its own: a lookup that hangs holds its folder's other lookups.
    for (int i = 0; i < 3; ++i) {
        std::filesystem::create_directories(folder / "share" / "stuck" / std::to_string(i));
        std::ofstream(folder / "share" / "stuck" / std::to_string(i) / "file.dead") << "dead";
    }
    QRVNTestSupport::BlockingMount mount(folder / "share", folder / "mounted", ".dead",
                                         QRVNTestSupport::BlockingMount::lookups |
                                             QRVNTestSupport::BlockingMount::opens |
                                             QRVNTestSupport::BlockingMount::reads);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    QRVNSupport::FileWork::setThreadCap(3);
    for (int i = 0; i < 3; ++i) {
        const auto stuck = folder / "mounted" / "stuck" / std::to_string(i) / "file.dead";
        QRVNSupport::FileWork::post(stuck.string(), [stuck](bool onFileThread) {
            if (onFileThread) {
                ::close(QRVNSupport::openRegularFile(stuck));
            }
        });
    }
    ASSERT_GE(mount.waitForWaitingReads(3), 3) << "the share's files are stuck";
    // Held, they have stopped answering: at once, rather than after the silence limit.
    QRVNSupport::FileWork::setSilenceLimitForTesting(QRVNSupport::Duration::zero());
    open(folder / "mounted" / "Live.quorvane");

    const AgentResponse answer = call("go");
    ASSERT_TRUE(answer.ok) << answer.error.value_or("");
    const std::string said =
        "Opener didn't play \u2014 " + QRVNSupport::FileRefusal::stoppedDisk((folder / "mounted").string()).reason();
    const JSONValue* failed = answer.result->member("didnt_play");
    ASSERT_TRUE(failed && failed->arrayValue()) << answer.result->text();
    ASSERT_EQ(failed->arrayValue()->size(), 1u) << answer.result->text();
    EXPECT_EQ((*failed->arrayValue())[0].stringValue(), said);
    EXPECT_THAT(history(), Contains(said));
    EXPECT_EQ(mount.waitingReads(), 3) << "nothing more was looked at on the share";
    mount.release();
}

// A GO's answer is for its own cues only: it never waits for runs started after it that are still
// opening (a GO of another agent connection, or the operator's, whose file hangs) nor lists their
// failures as its own. It says what its cues still wait on after a moment's wait, and the next
// get_state says which of them didn't play: here the first GO's cue fails at the engine's opening
// limit while the later GO's still opens.
struct LaterGoCase {
    const char* name;
    bool byOperator;
};

void PrintTo(const LaterGoCase& row, std::ostream* out) { *out << row.name; }

class AgentGoAnswer : public AgentLiveEngine, public ::testing::WithParamInterface<LaterGoCase> {};

TEST_P(AgentGoAnswer, AnswersOnlyForTheCuesItStartedNotThoseOfALaterGo) {
    const UUID clip = UUID::random();
    Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Live");
    // On layers of their own, so that the second doesn't take the first one's place.
    const auto videoCue = [&](const std::string& name, LayerKind layer) {
        return liveCue(name, CueKind::video(VideoCue(clip, layer, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt)));
    };
    const Cue first = videoCue("First", LayerKind::media);
    const Cue second = videoCue("Second", LayerKind::background);
    // Next as the show opens, so that no video is made ready ahead while the file still answers.
    const Cue welcome = liveCue("Welcome", CueKind::message(MessageCue("Welcome, everyone", MessageTarget::stage, std::nullopt)));
    show.sections = QRVNSupport::SharedList<Section>(
        std::vector<Section>{Section(UUID::random(), "Main", std::nullopt, std::nullopt, {welcome, first, second})});
    show.library = {MediaItem(clip, MediaKind::video, "Clip", "Video/clip.mp4", std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt)};
    const ShowPackage package = ShowPackage::create(folder / "share" / "Live.quorvane", show);
    std::filesystem::create_directories(package.mediaFolder() / "Video");
    std::ofstream(package.mediaFolder() / "Video/clip.mp4") << "Never read: every look at it hangs.";
    QRVNTestSupport::BlockingMount mount(folder / "share", folder / "mounted", "clip.mp4",
                                         QRVNTestSupport::BlockingMount::lookups | QRVNTestSupport::BlockingMount::opens |
                                             QRVNTestSupport::BlockingMount::reads);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    open(folder / "mounted" / "Live.quorvane");
    mount.hold();
    // The hung file's lookups never post back; the engine times them on its own clock.
    time.setWaitsForOutsideWork(false);
    // Each agent connection's request, answered through its own reply.
    const auto ask = [&] {
        auto answers = std::make_shared<std::vector<AgentResponse>>();
        service->handle(AgentRequest{++lastID, "go", JSONValue::Object{}},
                        [answers](AgentResponse response) { answers->push_back(std::move(response)); });
        time.runUntilIdle();
        return answers;
    };
    const auto didNotPlay = [](const AgentResponse& answer) {
        std::vector<std::string> lines;
        if (const JSONValue* failed = answer.result ? answer.result->member("didnt_play") : nullptr) {
            for (const JSONValue& line : *failed->arrayValue()) {
                lines.push_back(*line.stringValue());
            }
        }
        return lines;
    };
    const auto failedLine = [](const std::string& name) {
        return name + " didn't play \u2014 " + QRVNLiveEngine::LiveEngine::fileDidNotAnswerReason;
    };
    constexpr double laterBy = QRVNLiveEngine::LiveEngine::openingLimit / 2;

    const auto opening = [](const AgentResponse& answer) {
        const JSONValue* names = answer.result ? answer.result->member("opening") : nullptr;
        return names ? names->text() : std::string("(none)");
    };
    const double answerWait = QRVNSupport::Limits::seconds(QRVNSupport::Limits::agentGoAnswer) + 0.1;

    model->agentPerform(EngineCommand::setNext(first.id));
    time.runUntilIdle();
    ASSERT_EQ(mount.waitForWaitingReads(1), 1) << "the file's lookup hangs";
    const auto firstGo = ask();
    ASSERT_TRUE(firstGo->empty()) << "answered without a moment's wait for its cue's file";
    time.advance(answerWait);
    ASSERT_EQ(firstGo->size(), 1u) << "the answer waited on for its cue's file";
    ASSERT_TRUE(firstGo->front().ok) << firstGo->front().error.value_or("");
    EXPECT_EQ(opening(firstGo->front()), R"(["First"])");
    time.advance(laterBy - answerWait);
    std::shared_ptr<std::vector<AgentResponse>> laterGo;
    if (GetParam().byOperator) {
        model->perform(EngineCommand::go());
        time.runUntilIdle();
    } else {
        laterGo = ask();
        EXPECT_TRUE(laterGo->empty()) << "answered without a moment's wait for its cue's file";
        time.advance(answerWait);
        ASSERT_EQ(laterGo->size(), 1u);
        ASSERT_TRUE(laterGo->front().ok) << laterGo->front().error.value_or("");
        EXPECT_EQ(opening(laterGo->front()), R"(["Second"])") << "the earlier GO's cue, still opening, is not this GO's";
        EXPECT_TRUE(didNotPlay(laterGo->front()).empty());
    }
    ASSERT_THAT(running(), ::testing::ElementsAre("First", "Second"));

    // First's limit passes while Second, started later, still opens: the next get_state names First alone.
    time.advance(QRVNLiveEngine::LiveEngine::openingLimit - laterBy + 0.5);
    ASSERT_THAT(history(), Contains(failedLine("First")));
    ASSERT_THAT(running(), ::testing::ElementsAre("Second"));
    EXPECT_EQ(didNotPlay(call("get_state")), std::vector<std::string>{failedLine("First")});

    // Second's limit passes: an agent's GO left it opening and the next get_state says it; the
    // operator's GO is told by the history alone, as the operator's GOs always are.
    time.advance(laterBy + 0.5);
    ASSERT_THAT(history(), Contains(failedLine("Second")));
    EXPECT_EQ(didNotPlay(call("get_state")),
              laterGo ? std::vector<std::string>{failedLine("Second")} : std::vector<std::string>{});
    EXPECT_TRUE(didNotPlay(call("get_state")).empty()) << "each said once";

    mount.release();
    time.setWaitsForOutsideWork(true);
}

INSTANTIATE_TEST_SUITE_P(LaterGo, AgentGoAnswer,
                         ::testing::Values(LaterGoCase{"ByAnotherConnection", false}, LaterGoCase{"ByTheOperator", true}),
                         [](const ::testing::TestParamInfo<LaterGoCase>& info) { return std::string(info.param.name); });

// The agent's ready_check right after an open waits for the check's worker to read the show's
// files, never answering from a list worked out on the main thread that hasn't read them: a broken
// picture is never counted as fine (nor, later, listed as still being read). An import judges what
// it brings in itself.
class AgentReadyCheck : public AgentLiveEngine {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        AgentLiveEngine::configure(services);
        services.importer = QRVNLive::makeMediaImporter(time);
    }
};

TEST_F(AgentReadyCheck, RightAfterAnOpenOrImportOfABrokenPictureTheAnswerNamesItsProblem) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& picture)> bring;
    };
    const Case cases[] = {
        {"open",
         [this](const std::filesystem::path& picture) {
             Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Live");
             show.library = {MediaItem(UUID::random(), MediaKind::image, "Cut off", "Images/cut off.png", std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
             const ShowPackage package = ShowPackage::create(folder / "Broken.quorvane", show);
             std::filesystem::create_directories(package.mediaFolder() / "Images");
             std::filesystem::copy_file(picture, package.mediaFolder() / "Images/cut off.png");
             model->openShow(package.url);
             ASSERT_TRUE(time.runUntil([&] { return model->package() && model->package()->url == package.url; },
                                         std::chrono::seconds(60)));
         }},
        {"import",
         [this](const std::filesystem::path& picture) {
             std::vector<AgentResponse> imported;
             service->handle(AgentRequest{++lastID, "import_media",
                                            JSONValue::object({{"paths", JSONValue::array({JSONValue(picture.string())})}})},
                               [&](AgentResponse response) { imported.push_back(std::move(response)); });
             const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
             while (imported.empty() && std::chrono::steady_clock::now() < limit) {
                 time.runUntil([&] { return !imported.empty(); }, std::chrono::seconds(1));
                 std::this_thread::yield();
             }
             ASSERT_EQ(imported.size(), 1u);
             ASSERT_TRUE(imported[0].ok) << imported[0].error.value_or("");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(std::vector<Cue>{});
        const auto cutOff = folder / c.what / "Cut off.png";
        std::filesystem::create_directories(cutOff.parent_path());
        {
            QImage picture(640, 360, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            ASSERT_TRUE(picture.save(QString::fromStdString(cutOff.string()), "PNG"));
            std::filesystem::resize_file(cutOff, 64);
        }
        // The check's worker takes the change only once the agent has asked.
        QRVNTestSupport::HeldWorker held("qrvn.live.ready");
        c.bring(cutOff);
        ASSERT_TRUE(held.waitUntilHeld());

        std::vector<AgentResponse> answers;
        service->handle(AgentRequest{++lastID, "ready_check", JSONValue::Object{}},
                        [&](AgentResponse response) { answers.push_back(std::move(response)); });
        held.release();
        ASSERT_TRUE(time.runUntil([&] { return !answers.empty(); }, std::chrono::seconds(60)));
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
        std::vector<std::string> media;
        for (const JSONValue& row : *answers[0].result->arrayValue()) {
            if (*row.member("group")->stringValue() == "Slides & media") {
                media.push_back(*row.member("status")->stringValue() + " / " + *row.member("title")->stringValue() +
                                " / " + *row.member("detail")->stringValue());
            }
        }
        EXPECT_THAT(media, Contains("needs attention / Unreadable: Cut off / The picture in this file can't be read."));
    }
}

// A file whose reading never ends (a share that stopped answering) holds the answer only a while:
// then it says the file is still being read.
TEST_F(AgentReadyCheck, AFileWhoseReadingHangsIsAnsweredAsStillBeingReadWithinALimit) {
    open(std::vector<Cue>{});
    Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Live");
    show.library = {MediaItem(UUID::random(), MediaKind::image, "Still", "Images/still.png", std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
    const ShowPackage package = ShowPackage::create(folder / "Held.quorvane", show);
    std::filesystem::create_directories(package.mediaFolder() / "Images");
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString((package.mediaFolder() / "Images/still.png").string()), "PNG"));
    QRVNTestSupport::HeldWorker held("qrvn.live.ready");
    // The stuck check is given up once work waits behind it; the fresh worker's look hangs too.
    held.holdEveryJob();
    model->openShow(package.url);
    ASSERT_TRUE(time.runUntil([&] { return model->package() && model->package()->url == package.url; },
                              std::chrono::seconds(60)));
    ASSERT_TRUE(held.waitUntilHeld());

    time.setWaitsForOutsideWork(false);
    std::vector<AgentResponse> answers;
    service->handle(AgentRequest{++lastID, "ready_check", JSONValue::Object{}},
                    [&](AgentResponse response) { answers.push_back(std::move(response)); });
    EXPECT_TRUE(answers.empty()) << "answered before the file was read";
    const auto asked = time.now();
    ASSERT_TRUE(time.runUntil([&] { return !answers.empty(); }, std::chrono::seconds(60)));
    EXPECT_GE(time.now() - asked, std::chrono::seconds(10));
    EXPECT_LE(time.now() - asked, std::chrono::seconds(11));
    ASSERT_TRUE(answers[0].ok) << answers[0].error.value_or("");
    EXPECT_THAT(answers[0].result->text(), ::testing::HasSubstr("Checking: Still"));
    held.release();
    time.setWaitsForOutsideWork(true);
}

} // namespace
} // namespace AppModelTesting

namespace AppModelTesting {
namespace {

// open_show and get_show are answered with a summary built on the platform's worker. Where no
// thread can be had for it, the answer still comes, without the contents, and says why.
TEST(AgentSummaryWithoutThreads, ASummaryIsAnsweredAndSaysTheSystemRanOutOfThreads) {
    const auto child = QRVNTestSupport::runWithoutThreads([](const std::function<bool()>&) {
        QRVNSupport::VirtualTime time;
        QRVNLive::AppAgentPlatform platform(time, {}, nullptr);
        std::optional<JSONValue> answer;
        platform.buildAside([] { return JSONValue::object({{"sections", JSONValue::Array{}}}); },
                            [&answer](JSONValue built) { answer = std::move(built); });
        time.runUntilIdle();
        if (!answer)
            return 1;
        const JSONValue* note = answer->member("note");
        if (!note || note->stringValue() != std::string(QRVNSupport::outOfThreadsSentence))
            return 2;
        return 0;
    });
    ASSERT_TRUE(child.signal.empty()) << "the child ended by a signal: " << child.signal;
    if (!child.skipped.empty())
        GTEST_SKIP() << child.skipped;
    EXPECT_EQ(child.code, 0) << "1: never answered (it waited for a worker), 2: the answer didn't say why";
}

} // namespace
} // namespace AppModelTesting
