#include "AgentServiceFixture.hpp"

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;
using QRVNLiveAgentKit::AgentTier;

// These sentences are compared whole, so a change of wording in the service has to be made here as
// well.
constexpr const char* runRefusal =
    "Running the show isn't allowed. The operator can turn on \"Run the show\" in Settings → Agent control.";
constexpr const char* editRefusal =
    "Building and editing isn't allowed. The operator can turn on \"Build and edit shows\" in Settings → Agent control.";
constexpr const char* noShow = "No show is open. Use new_show or open_show.";
constexpr const char* showMode = "Show Mode is on. Return to Edit to make changes.";

TEST_F(AgentServiceTest, withoutAHostEveryRequestIsNotReady)
{
    // The weak pointer is empty from the start. Even an unknown tool gets the not-ready sentence,
    // which shows that the host is checked before the name is looked up.
    service = QRVNLiveAgent::AgentService::make(std::weak_ptr<QRVNLiveAgent::AgentHost>(), platform, time);
    for (const char* tool : {"get_show", "no_such_tool", "launch_app"}) {
        EXPECT_EQ(refusal(tool), "Quorvane isn't ready.") << tool;
    }
}

TEST_F(AgentServiceTest, checksComeInOrder)
{
    // One row is a request, the state it meets and the sentence expected. Several rows break two
    // rules at once, and the sentence tells which check came first: `set_title` without the edit
    // tier and without a show must answer with the tier's refusal.
    struct Case {
        const char* tool;
        JSONValue arguments;
        std::set<AgentTier> tiers;
        bool showOpen;
        bool locked;
        std::string sentence; // empty: answered
    };
    const std::set<AgentTier> all{AgentTier::observe, AgentTier::run, AgentTier::edit};
    const std::set<AgentTier> observe{AgentTier::observe};
    const std::set<AgentTier> runOnly{AgentTier::observe, AgentTier::run};
    const Case cases[] = {
        // The name is looked up before the arguments are checked.
        {"no_such_tool", JSONValue::object({{"x", 1}}), all, true, false, "There's no tool called no_such_tool."},
        {"Get_Show", JSONValue::Object{}, all, true, false, "There's no tool called Get_Show."},
        // The tier comes before the open show.
        {"set_title", JSONValue::object({{"title", "X"}}), runOnly, false, false, editRefusal},
        {"lock_show", JSONValue::Object{}, observe, true, false, runRefusal},
        {"launch_app", JSONValue::Object{}, observe, true, false, ""},
        {"list_displays", JSONValue::Object{}, observe, false, false, ""},
        {"ready_check", JSONValue::Object{}, observe, false, false, noShow},
        {"launch_app", JSONValue::Object{}, observe, false, false, noShow},
        // Show Mode blocks every edit-tier tool but save_show.
        {"set_title", JSONValue::object({{"title", "X"}}), all, true, true, showMode},
        {"undo", JSONValue::Object{}, all, true, true, showMode},
        {"new_show", JSONValue::object({{"title", "X"}}), all, true, true, showMode},
        {"open_show", JSONValue::object({{"path", "/nowhere"}}), all, true, true, showMode},
        {"lock_show", JSONValue::Object{}, all, true, true, ""},
    };
    for (const Case& c : cases) {
        // A new host and service for each row keep one row's show, lock or notes from reaching the
        // next. The service must be made again too, since the old one was given the old host.
        host = std::make_shared<QRVNLiveAgentTestSupport::StandInAgentHost>();
        service = QRVNLiveAgent::AgentService::make(host, platform, time);
        host->tiers = c.tiers;
        // Set before the show is opened, and the Show Mode rows need the lock to be still on
        // afterwards.
        host->history.isLocked = c.locked;
        if (c.showOpen) {
            // `lastID` grows with each call, so every row that opens a show gets its own package
            // name: the first row uses Case0 and the second Case1.
            open(makeShow({makeSection("Main", {makeCue("Walk in")})}), std::string("Case") + std::to_string(lastID));
        }
        AgentResponse response = call(c.tool, c.arguments);
        if (c.sentence.empty()) {
            EXPECT_TRUE(response.ok) << c.tool << ": " << response.error.value_or("");
        } else {
            EXPECT_EQ(response.error.value_or(""), c.sentence) << c.tool;
        }
    }
}

TEST_F(AgentServiceTest, badArgumentsAreRefusedWithTheValidatorsSentenceBeforeAnythingRuns)
{
    open(makeShow({makeSection("Main", {makeCue("Walk in")})}));
    // An array can't serve as a title. Only the tool's name is looked for in the sentence, so the
    // validator's wording is free to change; the empty notes and edits show that the tool did
    // nothing to the host.
    const std::string sentence = refusal("set_title", JSONValue::object({{"title", JSONValue::array({})}}));
    EXPECT_NE(sentence.find("set_title"), std::string::npos) << sentence;
    EXPECT_TRUE(host->notes.empty());
    EXPECT_TRUE(host->edits.empty());
}

TEST_F(AgentServiceTest, showModeStillSaves)
{
    open(makeShow({makeSection("Main", {})}));
    host->history.isLocked = true;
    JSONValue result = ok("save_show");
    // The whole object is compared, so a field added to the answer would fail here.
    EXPECT_EQ(result, JSONValue::object({{"saved", true}, {"file", host->package()->url.string()}}));
    EXPECT_EQ(host->notes, std::vector<std::string>{"Agent saved the show"});
}

TEST_F(AgentServiceTest, quitWaitsForTheAnswerThenQuitsOnce)
{
    open(makeShow({makeSection("Main", {})}));
    EXPECT_EQ(ok("restart_app"), JSONValue::object({{"restarting", true}}));
    EXPECT_EQ(host->notes, std::vector<std::string>{"Agent restarted Quorvane"});
    EXPECT_TRUE(host->quits.empty()) << "the quit waits 0.4 s after the answer";
    // 0.39 s stops just short of the 0.4 s wait, and the next 0.02 s brings the total to 0.41 s,
    // past it. Changing the service's delay means changing both steps.
    time.advance(0.39);
    EXPECT_TRUE(host->quits.empty());
    time.advance(0.02);
    EXPECT_EQ(host->quits, std::vector<QRVNLiveAgent::QuitMode>{QRVNLiveAgent::QuitMode::restart});

    // Later ones answer the same and schedule nothing.
    EXPECT_EQ(ok("quit_app"), JSONValue::object({{"quitting", true}}));
    EXPECT_EQ(ok("restart_app"), JSONValue::object({{"restarting", true}}));
    time.advance(5.0);
    EXPECT_EQ(host->quits.size(), 1u);
    // Three requests were answered but just the first left a note, so the repeats are silent for
    // the operator as well.
    EXPECT_EQ(host->notes.size(), 1u);
}

TEST_F(AgentServiceTest, aQuitTheApplicationRefusesIsAnsweredAsRefusedAndALaterOneIsTaken)
{
    open(makeShow({makeSection("Main", {})}));
    // The first of two ways a quit can fail: the host refuses while the request is being handled,
    // so the caller gets the reason and neither a note nor a timed quit follows.
    host->refuseQuitWith = "Couldn't save: No such file or directory.";
    for (const char* tool : {"quit_app", "restart_app"}) {
        EXPECT_EQ(refusal(tool), "Couldn't save: No such file or directory.") << tool;
    }
    time.advance(1.0);
    EXPECT_TRUE(host->quits.empty());
    EXPECT_TRUE(host->notes.empty()) << "nothing says Quorvane quit";

    host->refuseQuitWith.reset();
    // The second way: the request is answered as accepted, and the host fails only when the timed
    // quit arrives.
    host->quitSucceeds = false; // the show could not be saved by the time the quit came
    EXPECT_EQ(ok("restart_app"), JSONValue::object({{"restarting", true}}));
    time.advance(0.5);
    EXPECT_EQ(host->quits, std::vector<QRVNLiveAgent::QuitMode>{QRVNLiveAgent::QuitMode::restart});

    host->quitSucceeds = true;
    EXPECT_EQ(ok("quit_app"), JSONValue::object({{"quitting", true}}));
    time.advance(0.5);
    EXPECT_EQ(host->quits, (std::vector<QRVNLiveAgent::QuitMode>{QRVNLiveAgent::QuitMode::restart,
                                                                 QRVNLiveAgent::QuitMode::quit}))
        << "a quit that didn't happen latches nothing";
}

TEST_F(AgentServiceTest, aQuitForAHostThatWentAwayDoesNothing)
{
    open(makeShow({makeSection("Main", {})}));
    ok("quit_app");
    // Once the fixture drops its pointer, this weak one shows whether the service or the waiting
    // quit still holds the host. Either holding it would keep `watched` from expiring.
    std::weak_ptr<QRVNLiveAgentTestSupport::StandInAgentHost> watched = host;
    host.reset();
    time.advance(1.0);
    EXPECT_TRUE(watched.expired());
    // Nothing is left on the clock, so the timed quit has run its course without a host.
    EXPECT_EQ(time.scheduledCount(), 0u);
}

TEST_F(AgentServiceTest, quittingWithCuesRunningNeedsForce)
{
    open(makeShow({makeSection("Main", {})}));
    RunningCue run;
    run.cueID = QRVNSupport::UUID::random();
    // `engine` has a value because `open` sets one up; without an open show this access would be
    // invalid.
    host->engine->running = {run};
    EXPECT_EQ(refusal("quit_app"),
              "1 cue is playing; quitting would stop the screens and sound. Pass force: true to do it anyway.");
    // The same cue three times counts as three, so the sentence counts running entries and not
    // distinct cues. An explicit force of false acts like leaving it out.
    host->engine->running = {run, run, run};
    EXPECT_EQ(refusal("restart_app", JSONValue::object({{"force", false}})),
              "3 cues are playing; restarting would stop the screens and sound. Pass force: true to do it anyway.");
    EXPECT_TRUE(host->notes.empty());
    ok("quit_app", JSONValue::object({{"force", true}}));
    time.advance(0.5);
    EXPECT_EQ(host->quits, std::vector<QRVNLiveAgent::QuitMode>{QRVNLiveAgent::QuitMode::quit});
}

TEST_F(AgentServiceTest, theSocketHandlerAnswersNotReadyOnceTheServiceIsGone)
{
    auto handler = QRVNLiveAgent::AgentService::socketHandler(service, time);
    std::vector<AgentResponse> answers;
    handler(AgentRequest{7, "launch_app", JSONValue::Object{}}, [&](AgentResponse r) { answers.push_back(r); });
    // The request is still waiting on the executor when the service goes away. The handler must
    // not keep the service alive, and must still answer once, with the request's own id, 7.
    service.reset();
    time.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], AgentResponse::failure(7, "Quorvane isn't ready."));
}

} // namespace
} // namespace QRVNLiveAgentTests
