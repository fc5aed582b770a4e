/*
 * Tests how the words an agent uses for a cue, section, group or library item are matched to one
 * thing in the open show. Each lookup takes a JSON reference and the host, and returns the match
 * or throws a sentence for the agent. The lookups differ on purpose-sensitive points, namely
 * trimming, letter case and what happens when two names match, so the shows here are built with
 * clashing names.
 */
#include "AgentServiceFixture.hpp"

#include "QRVNSupport/Unicode.hpp"

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;
using QRVNLiveAgent::AgentService;

class AgentReferencesTest : public AgentServiceTest {
protected:
    // Gives a found cue's name, or the refusal after "! ", so one table can hold both outcomes.
    std::string cueName(const JSONValue& reference)
    {
        try {
            return AgentService::findCue(&reference, *host).name;
        } catch (const std::exception& error) {
            return std::string("! ") + error.what();
        }
    }
};

TEST_F(AgentReferencesTest, cuesByIdentifierNumberOrName)
{
    // Numbers run on across sections, so these are cues 1 to 4. The third is named 2 to set a name
    // against a number, the first two differ only in case, and the last ends in a space.
    Cue first = makeCue("Walk in"), second = makeCue("walk in"), third = makeCue("2"), fourth = makeCue("Trailing ");
    open(makeShow({makeSection("One", {first, second}), makeSection("Two", {third, fourth})}));
    const std::string lower = QRVNSupport::Unicode::lowercased(third.id.string());
    // Matching by name ignores case, so WALK IN fits two cues and is refused. Cue references
    // aren't trimmed: " 1" isn't read as number 1, and "Trailing" doesn't find the name that ends
    // in a space.
    const std::pair<JSONValue, std::string> cases[] = {
        {"2", "walk in"},                     // a number wins over a cue named 2
        {3, "2"},                             // a JSON number reads as its digits
        {"+1", "Walk in"},
        {third.id.string(), "2"},
        {lower, "2"},                         // identifiers in either case
        {"WALK IN", "! More than one cue is called \"WALK IN\". Use its id or number."},
        {"0", "! There's no cue \"0\". get_show lists them."},
        {"-1", "! There's no cue \"-1\". get_show lists them."},
        {" 1", "! There's no cue \" 1\". get_show lists them."},
        {"Trailing", "! There's no cue \"Trailing\". get_show lists them."},
        {"Trailing ", "Trailing "},
        {"", "! Say which cue: its id, number, or name."},
        {true, "! Say which cue: its id, number, or name."},
    };
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(cueName(reference), expected) << reference.text();
    }
    // An identifier that names no cue is tried as a number and a name, then refused.
    const std::string unknown = QRVNSupport::UUID::random().string();
    EXPECT_EQ(cueName(JSONValue(unknown)), "! There's no cue \"" + unknown + "\". get_show lists them.");
    // Too long for a 64-bit integer, so it must fall through to the name search and not wrap round
    // to some cue's number.
    EXPECT_EQ(cueName(JSONValue("99999999999999999999999")), "! There's no cue \"99999999999999999999999\". get_show lists them.");
}

TEST_F(AgentReferencesTest, aNumberBeyondTheCuesIsTriedAsAName)
{
    // With a single cue there is no number 2, so the name gets its turn. In the four-cue show
    // above, the same reference found the second cue.
    open(makeShow({makeSection("One", {makeCue("2")})}));
    EXPECT_EQ(cueName(JSONValue("2")), "2");
}

TEST_F(AgentReferencesTest, sectionsGroupsAndLibraryItems)
{
    Cue cue = makeCue("Walk in");
    // Three kinds of clash: two sections with one title, two groups whose names differ only in
    // case, and two library items with one name but different kinds. The first is settled by
    // order, the second refused, and the third settled by the kind asked for.
    Section main = makeSection("Main", {cue});
    Section other = makeSection("Main", {});
    MediaItem image = makeItem("Loop", MediaKind::image);
    MediaItem video = makeItem("Loop", MediaKind::video);
    CueGroup group(QRVNSupport::UUID::random(), "Intro", {cue.id}, false);
    CueGroup twin(QRVNSupport::UUID::random(), "intro", {}, false);
    open(makeShow({main, other}, {image, video}, std::vector<CueGroup>{group, twin}));

    const JSONValue mainRef = "main", blank = "", spaces = "   ", loop = "Loop", imageID = image.id.string();
    EXPECT_EQ(AgentService::findSection(&mainRef, *host).id, main.id) << "the first of two sections with one title";
    EXPECT_THROW(AgentService::findSection(&blank, *host), QRVNLiveAgent::AgentFailure);

    // An empty result means nothing was thrown, so a lookup that wrongly succeeds can't match a
    // sentence.
    auto failure = [](auto&& body) {
        try {
            body();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    // Group references are trimmed, unlike cue references, so an id with spaces and a line break
    // around it still matches.
    const JSONValue paddedGroup = "  " + group.id.string() + "\n";
    EXPECT_EQ(AgentService::findCueGroup(&paddedGroup, *host).id, group.id);
    const JSONValue intro = "INTRO";
    EXPECT_EQ(failure([&] { AgentService::findCueGroup(&intro, *host); }),
              "More than one cue group is called \"INTRO\". Use its id from get_show.");
    EXPECT_EQ(failure([&] { AgentService::findCueGroup(&spaces, *host); }), "Give group id or name.");

    EXPECT_EQ(AgentService::findMedia(&loop, *host, MediaKind::video).id, video.id);
    // No audio item is called Loop, so the refusal describes an item that has the name but another
    // kind, here the image, which comes first in the library.
    EXPECT_EQ(failure([&] { AgentService::findMedia(&loop, *host, MediaKind::audio); }), "\"Loop\" is a image, not a audio.");
    // An id points at one item, so the video of the same name isn't taken in its place.
    EXPECT_EQ(failure([&] { AgentService::findMedia(&imageID, *host, MediaKind::video); }), "\"Loop\" is a image, not a video.");
    const JSONValue intro2 = "Intro";
    EXPECT_EQ(failure([&] { AgentService::findMedia(&intro2, *host, MediaKind::video); }),
              "There's no video \"Intro\" in the library. Use import_media first.");
    // Library references aren't trimmed: three spaces are a name that nothing has, while an empty
    // string is no reference at all. Groups answer the same spaces with a request for an id or
    // name.
    EXPECT_EQ(failure([&] { AgentService::findMedia(&spaces, *host, MediaKind::deck); }),
              "There's no deck \"   \" in the library. Use import_media first.");
    EXPECT_EQ(failure([&] { AgentService::findMedia(&blank, *host, MediaKind::deck); }), "Say which deck: its id or name.");
}

} // namespace
} // namespace QRVNLiveAgentTests
