/*
 * Runs the agent's playback tools by name and checks what reaches the host: the engine commands it
 * was sent, the notes written for the operator's log and the JSON that goes back to the agent. The
 * host collects commands and notes across calls, so tests that compare whole lists in a loop empty
 * them before each call. A refused tool is checked by its exact sentence. A second fixture opens a
 * deck with named sections, makes it live on the engine and checks which slide a section name
 * leads to from a given current slide.
 */
#include "AgentServiceFixture.hpp"

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;

class PlaybackToolsTest : public AgentServiceTest {
protected:
    PlaybackToolsTest()
    {
        // Kept as a member because the expected commands carry the cue's id. It sits second in the
        // show, so the number "2" in the table below finds the same cue as the name "Intro".
        intro = makeCue("Intro");
        open(makeShow({makeSection("Main", {makeCue("Walk in"), intro})}));
    }
    Cue intro;
};

TEST_F(PlaybackToolsTest, eachToolSendsOneCommandAndWritesOneNote)
{
    // One tool call with the single command it must send. The note is held without its "Agent: "
    // prefix, which the loop adds.
    struct Case {
        const char* tool;
        JSONValue arguments;
        EngineCommand command;
        std::string note;
    };
    // Several rows pin how arguments are converted. A clear without a fade uses 1 second, 2.5
    // passes through and -3 is raised to 0. Slide numbers count from 1 for the agent and from 0
    // for the engine, so index 1 becomes goToSlide(0). A message keeps its outer spaces, while an
    // empty one becomes clearMessage, and "speaker" maps to the stage target.
    const Case cases[] = {
        {"go", JSONValue::Object{}, EngineCommand::go(), "GO"},
        {"fire_cue", JSONValue::object({{"cue", "Intro"}}), EngineCommand::fire(intro.id), "fired Intro"},
        {"set_next", JSONValue::object({{"cue", "2"}}), EngineCommand::setNext(intro.id), "set Next to Intro"},
        {"panic", JSONValue::Object{}, EngineCommand::panic(), "Panic"},
        {"pause_all", JSONValue::Object{}, EngineCommand::pauseAll(), "paused all"},
        {"resume_all", JSONValue::Object{}, EngineCommand::resumeAll(), "resumed all"},
        {"talk_over", JSONValue::object({{"on", true}}), EngineCommand::setTalkOver(true), "dipped the music to talk over it"},
        {"talk_over", JSONValue::object({{"on", false}}), EngineCommand::setTalkOver(false), "brought the music back up"},
        {"clear", JSONValue::object({{"target", "media"}}), EngineCommand::clear(ClearTarget::media, 1), "cleared media"},
        {"clear", JSONValue::object({{"target", "everything"}, {"fade", 2.5}}), EngineCommand::clear(ClearTarget::everything, 2.5), "cleared everything"},
        {"clear", JSONValue::object({{"target", "music"}, {"fade", -3}}), EngineCommand::clear(ClearTarget::music, 0), "cleared music"},
        {"safe_slide", JSONValue::object({{"on", true}}), EngineCommand::setHolding(true), "safe slide up"},
        {"safe_slide", JSONValue::object({{"on", false}}), EngineCommand::setHolding(false), "safe slide down"},
        {"slide", JSONValue::object({{"action", "next"}}), EngineCommand::nextSlide(), "next slide"},
        {"slide", JSONValue::object({{"action", "previous"}}), EngineCommand::previousSlide(), "previous slide"},
        {"slide", JSONValue::object({{"action", "goto"}, {"index", 1}}), EngineCommand::goToSlide(0), "slide 1"},
        {"send_message", JSONValue::object({{"text", "  Wrap up  "}, {"to", "audience"}}), EngineCommand::sendMessage("  Wrap up  ", MessageTarget::audience), "message:   Wrap up  "},
        {"send_message", JSONValue::object({{"text", ""}, {"to", "speaker"}}), EngineCommand::clearMessage(MessageTarget::stage), "cleared message"},
        {"adjust_timer", JSONValue::object({{"seconds", -30}}), EngineCommand::adjustTimer(-30), "adjusted the timer"},
    };
    for (const Case& c : cases) {
        // The checks below compare the whole lists, so entries left from the previous row would
        // fail this one.
        host->commands.clear();
        host->notes.clear();
        JSONValue summary = ok(c.tool, c.arguments);
        EXPECT_EQ(host->commands, std::vector<EngineCommand>{c.command}) << c.tool << " " << c.arguments.text();
        EXPECT_EQ(host->notes, std::vector<std::string>{"Agent: " + c.note}) << c.tool;
        ASSERT_TRUE(summary.member("running")) << "answers with the state summary: " << summary.text();
    }
}

TEST_F(PlaybackToolsTest, aGOTheLockoutDroppedIsRefusedWithItsSentence)
{
    // Makes the host report the GO as dropped. The command is still recorded, so the refusal comes
    // after sending, and the note has to wait until the GO is known to have been taken.
    host->dropsGo = true;
    EXPECT_EQ(refusal("go"), "That GO came within 0.25 seconds of the last one, so the GO lockout dropped it.");
    EXPECT_EQ(host->commands, std::vector<EngineCommand>{EngineCommand::go()});
    EXPECT_TRUE(host->notes.empty());
    host->dropsGo = false;
    // The commands aren't compared again here, as the list still holds the GO from the refused
    // call.
    ok("go");
    EXPECT_EQ(host->notes, std::vector<std::string>{"Agent: GO"});
}

TEST_F(PlaybackToolsTest, setNextOnACueThatStartsWithTheOneAboveSaysWhichCueWasArmedAndWhy)
{
    Cue head = makeCue("Walk in");
    Cue bed = makeCue("Bed");
    bed.follow = Follow::withPrevious;
    Cue slideA = makeCue("Slide A");
    Cue slideB = makeCue("Slide B");
    // Replaces the show from the constructor. Bed follows Walk in through withPrevious, and the
    // two slides form a cue group, which gives two separate reasons why a cue can't be armed by
    // itself.
    open(makeShow({makeSection("Main", {head, bed, slideA, slideB})}, {},
                  std::vector<CueGroup>{CueGroup(QRVNSupport::UUID::random(), "Loop", {slideA.id, slideB.id}, true)}));
    // The last field is the explanation expected under "note" in the answer; nullopt means the
    // answer must have none.
    struct Case {
        std::string cue;
        EngineCommand command;
        std::string note;
        std::optional<std::string> told;
    };
    // The command carries the id of the cue that was asked for, while the log note names the cue
    // that ends up armed. Asking for Bed sends setNext(bed.id) but logs "set Next to Walk in".
    // Walk in starts its own run, so it needs no explanation.
    const Case cases[] = {
        {"Bed", EngineCommand::setNext(bed.id), "set Next to Walk in",
         "Armed Walk in instead: Bed starts with the cue above it, so GO plays it from the first cue of its run."},
        {"Slide B", EngineCommand::setNext(slideB.id), "set Next to Slide A",
         "Armed Slide A instead: Slide B belongs to the cue group Loop, which always starts from its first cue."},
        {"Walk in", EngineCommand::setNext(head.id), "set Next to Walk in", std::nullopt},
    };
    for (const Case& c : cases) {
        host->commands.clear();
        host->notes.clear();
        const JSONValue answer = ok("set_next", JSONValue::object({{"cue", c.cue}}));
        EXPECT_EQ(host->commands, std::vector<EngineCommand>{c.command}) << c.cue;
        EXPECT_EQ(host->notes, std::vector<std::string>{"Agent: " + c.note}) << c.cue;
        const JSONValue* told = answer.member("note");
        // A missing note and one that isn't a string both turn into nullopt, so one comparison
        // covers the rows with and without an explanation. The pointer is tested before it is
        // read.
        EXPECT_EQ(told && told->ifString() ? std::optional<std::string>(*told->ifString()) : std::nullopt, c.told) << c.cue;
        EXPECT_TRUE(answer.member("running")) << "still the state summary";
    }
}

TEST_F(PlaybackToolsTest, badArgumentsSendNothingAndNoteNothing)
{
    // Paired by position with the sentences below, so a row added here needs its sentence at the
    // same index. Slide 0 is refused because numbers start at 1, and the section jump is refused
    // because this show has no deck.
    const std::pair<const char*, JSONValue> cases[] = {
        {"fire_cue", JSONValue::object({{"cue", "Nobody"}})},
        {"slide", JSONValue::object({{"action", "goto"}, {"index", 0}})},
        {"slide", JSONValue::object({{"action", "section"}, {"section", "chorus"}})},
    };
    const std::string sentences[] = {"There's no cue \"Nobody\". get_show lists them.", "Give the slide number, from 1.",
                                     "No deck with sections is live."};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(refusal(cases[i].first, cases[i].second), sentences[i]);
    }
    // Nothing is cleared inside the loop, so one check here covers all three refusals.
    EXPECT_TRUE(host->commands.empty());
    EXPECT_TRUE(host->notes.empty());
}

// Opens a one-cue show whose deck has repeated section names, so that a jump has to choose between
// matches.
class SectionJumpTest : public AgentServiceTest {
protected:
    // A live deck with sections Verse 1 (0), Chorus (4), Bridge (10), Verse 2 (20), Bridge (30).
    SectionJumpTest()
    {
        MediaItem deck = makeItem("Song", MediaKind::deck);
        deck.deck = DeckInfo();
        // Forty pages keep the last section's start, 30, inside the deck.
        deck.deck->pages = std::vector<std::string>(40, "page.png");
        deck.deck->groups = {{"Verse 1", 0}, {"Chorus", 4}, {"Bridge", 10}, {"Verse 2", 20}, {"Bridge", 30}};
        SlidesCue slides;
        slides.deckID = deck.id;
        Cue cue = makeCue("Song", CueKind::slides(slides));
        open(makeShow({makeSection("Main", {cue})}, {deck}));
        // Points the engine straight at the cue, which makes its deck the live one without firing
        // anything. The section jump needs this.
        host->engine->activeDeckCueID = cue.id;
    }

    // Puts the engine on a slide, or on none with nullopt, and returns the last command the jump
    // sent. The list is emptied first so that an earlier jump can't be taken for this one.
    std::optional<EngineCommand> jump(const std::string& query, std::optional<int> current)
    {
        host->engine->activeSlide = current;
        host->commands.clear();
        ok("slide", JSONValue::object({{"action", "section"}, {"section", query}}));
        return host->commands.empty() ? std::nullopt : std::optional(host->commands.back());
    }
};

TEST_F(SectionJumpTest, jumpsForwardAndWraps)
{
    struct Case {
        std::string query;
        std::optional<int> current;
        std::int64_t target;
    };
    // Names match by their beginning, ignoring case, and the search takes the first match after
    // the current slide, then wraps. Bridge starts at 10 and 30: from 12 "B" gives 30, from 35 it
    // wraps to 10, and with no current slide it gives 10. Standing exactly on 10 goes on to 30.
    // From 8, "CHO" wraps back to the one Chorus at 4.
    const Case cases[] = {
        {"B", 12, 30}, {"B", 35, 10}, {"b", std::nullopt, 10}, {"chorus", 0, 4}, {"CHO", 8, 4},
        {"verse", 5, 20}, {"verse", 25, 0}, {"bridge", 10, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jump(c.query, c.current), EngineCommand::goToSlide(c.target)) << c.query;
    }
    EXPECT_EQ(host->notes.back(), "Agent: jumped to bridge");
    // The sentence quotes the query in lower case, not as it was typed.
    EXPECT_EQ(refusal("slide", JSONValue::object({{"action", "section"}, {"section", "Outro"}})),
              "The live deck has no section \"outro\".");
}

TEST_F(PlaybackToolsTest, readyRowsAndDisplays)
{
    ReadyItem row;
    row.group = ReadyGroup::media;
    row.status = ReadyStatus::attention;
    row.title = "Missing files";
    row.detail = "2 files";
    // The fix is set on the row but must not appear in the answer, which has just the four text
    // fields.
    row.fix = ReadyFix::showLibrary();
    host->readyItems = {row};
    // Width and height come back joined in one "pixels" string.
    host->displays = {DisplayInfo{"DP-1:DEL", "Dell U2720Q", 1920, 1080, true}};
    EXPECT_EQ(ok("ready_check"), JSONValue::array({JSONValue::object(
                                     {{"group", "Slides & media"}, {"status", "needs attention"}, {"title", "Missing files"}, {"detail", "2 files"}})}));
    EXPECT_EQ(ok("list_displays"),
              JSONValue::array({JSONValue::object(
                  {{"id", "DP-1:DEL"}, {"name", "Dell U2720Q"}, {"pixels", "1920×1080"}, {"is_this_macs_main_screen", true}})}));
    // Both tools just read, so neither leaves a note.
    EXPECT_TRUE(host->notes.empty());
}

} // namespace
} // namespace QRVNLiveAgentTests
