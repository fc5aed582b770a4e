/*
 * Checks how a show is written as JSON and read back, and which documents are refused.
 * everyFieldShow builds one richly filled show in memory; tests compare its encoding with a stored
 * fixture, or turn it into a JSON tree, change one value and read the result. Text goes through
 * ShowJSON::decode and trees through ShowJSON::fromJSON. A refusal arrives as ShowJSONError, or as
 * ShowPackageError when the document is opened through a package. The fixture and everyFieldShow
 * describe the same show, so they have to change together. The last tests cover value repair in
 * constructors, enumeration lookups and storage shared between copies.
 */
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/JSONNesting.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using namespace QRVNLiveModel;
using namespace ShowFixtures;

namespace {

// Built from the source directory given at compile time, so the tests find their fixtures whatever
// the working directory is.
std::string fixturePath(const std::string& name) {
    return std::string(QRVN_SOURCE_DIR) + "/Tests/QRVNLiveModelTests/fixtures/" + name;
}

std::string readFixture(const std::string& name) {
    return QRVNTestSupport::readText(fixturePath(name));
}

// A show that sets every field of the show, its sections, cues and groups.
Show everyFieldShow() {
    // The optional arguments are filled in on purpose: the key table further down looks up each of
    // them under /sections/0/cues/0 and stops if one isn't in the fixture.
    Cue full = Cue(id(1), "Opening video", "Wait for the house lights.",
                   CueKind::video(VideoCue(id(100), LayerKind::media, 2, 30, false, true, 1, 2, 0.8,
                                           VideoMusicRule::dip)),
                   Follow::afterPrevious, 1.5, false, MusicHandoff::cut, CueGeometry(0.5, 0.25, -0.25, 45, 0.75),
                   true, CueOperatorView::slides, std::vector<std::string>{"main", "stream"}, "system",
                   "Walk-in loop", 12.5);
    Cue bare = cue(id(2), "Bare", Follow::withPrevious,
                   CueKind::message(MessageCue("Five minutes", MessageTarget::stage, std::nullopt)));
    // An empty output list, next to the bare cue that has none at all, so both forms pass through
    // the round trip.
    Cue noOutputs = cue(id(3), "No outputs");
    noOutputs.visualOutputIDs = std::vector<std::string>{};
    Section planned(id(10), "Doors", 1140, 30, {full, bare});
    Section empty(id(11), "Closing", std::nullopt, std::nullopt, {noOutputs});

    OutputSetup outputs({"display-1"}, std::string("display-2"), false);
    outputs.defaultVisualOutputIDs = std::vector<std::string>{"main"};
    AudioSetup audio(std::string("house-sink"), std::string("headphones-sink"), 0.9);
    audio.newSoundFadesOld = false;
    Show show(id(9000), "Gala", "Main hall", {planned, empty},
              {item(id(100), MediaKind::video, "Video/clip.mov", 30.0)}, outputs, audio,
              HoldingScreen(id(100), "Gala", "Back soon"),
              std::vector<CueGroup>{CueGroup(id(20), "Walk-in", {id(1), id(2)}, true)});
    show.slideDissolve = 0.4;
    return show;
}

} // namespace

// Runs in both directions: the built show must encode to the fixture's exact bytes, and the
// fixture must decode to an equal show that encodes to those bytes again. A field lost on reading
// would show up in the second half.
TEST(ShowDocument, EveryFieldRoundTripsByteStable) {
    const std::string fixture = readFixture("show-every-field.json");
    const std::string written = ShowJSON::encode(everyFieldShow());
    if (written != fixture)
        std::ofstream(fixturePath("show-every-field.json.actual"), std::ios::binary) << written;
    // ASSERT ends the test here, which is why the .actual file is written before it.
    ASSERT_EQ(written, fixture) << "the show writes differently from the fixture (see .actual beside it)";
    const Show read = ShowJSON::decode<Show>(fixture);
    EXPECT_EQ(read, everyFieldShow());
    EXPECT_EQ(ShowJSON::encode(read), fixture);
}

// Each key is tried twice, once deleted and once set to null, and both must have the same outcome:
// a required key makes the read fail, an optional one reads as absent.
TEST(ShowDocument, EachKeyIsRequiredOrOptionalAsDocumented) {
    const JSON document = ShowJSON::parse(readFixture("show-every-field.json"));
    struct Case {
        const char* pointer;
        bool required;
    };
    const Case cases[] = {
        {"/formatVersion", true},
        {"/id", true},
        {"/title", true},
        {"/subtitle", true},
        {"/sections", true},
        {"/library", true},
        {"/outputs", true},
        {"/audio", true},
        {"/holding", true},
        {"/slideDissolve", false},
        {"/cueGroups", false},
        {"/sections/0/id", true},
        {"/sections/0/title", true},
        {"/sections/0/plannedStart", false},
        {"/sections/0/plannedMinutes", false},
        {"/sections/0/cues", true},
        {"/sections/0/cues/0/id", true},
        {"/sections/0/cues/0/name", true},
        {"/sections/0/cues/0/notes", true},
        {"/sections/0/cues/0/kind", true},
        {"/sections/0/cues/0/follow", true},
        {"/sections/0/cues/0/preWait", true},
        {"/sections/0/cues/0/isEnabled", true},
        {"/sections/0/cues/0/musicHandoff", false},
        {"/sections/0/cues/0/geometry", false},
        {"/sections/0/cues/0/keepOnScreen", false},
        {"/sections/0/cues/0/operatorView", false},
        {"/sections/0/cues/0/visualOutputIDs", false},
        {"/sections/0/cues/0/audioDeviceID", false},
        {"/sections/0/cues/0/descriptionOverride", false},
        {"/sections/0/cues/0/groupDuration", false},
        {"/sections/0/cues/0/geometry/scale", true},
        {"/sections/0/cues/0/geometry/x", true},
        {"/sections/0/cues/0/geometry/y", true},
        {"/sections/0/cues/0/geometry/rotation", true},
        {"/sections/0/cues/0/geometry/opacity", true},
        {"/cueGroups/0/id", true},
        {"/cueGroups/0/name", true},
        {"/cueGroups/0/cueIDs", true},
        {"/cueGroups/0/repeats", true},
    };
    for (const Case& c : cases) {
        const JSON::json_pointer pointer(c.pointer);
        // Without this check a misspelt pointer in an optional row could pass, because erasing a
        // key that isn't there changes nothing.
        ASSERT_TRUE(document.contains(pointer)) << c.pointer;
        for (const bool deleting : {true, false}) {
            // A fresh copy for each try, so one removed key can't cause the failure expected from
            // another. For "/cueGroups/0/id" the parent pointer is "/cueGroups/0" and the erased
            // key is "id".
            JSON changed = document;
            if (deleting)
                changed.at(pointer.parent_pointer()).erase(pointer.back());
            else
                changed.at(pointer) = nullptr;
            bool failed = false;
            try {
                const Show show = ShowJSON::fromJSON<Show>(changed);
                // An optional key read as absent is written back without it.
                EXPECT_FALSE(ShowJSON::toJSON(show).contains(pointer)) << c.pointer;
            } catch (const ShowJSONError&) {
                failed = true;
            }
            EXPECT_EQ(failed, c.required) << c.pointer << (deleting ? " deleted" : " null");
        }
    }
}

// Reading an older file doesn't upgrade it: version 0 stays 0 when written, and keys that read as
// absent aren't added with defaults.
TEST(ShowDocument, OlderShapeOpensAndKeepsWhatTheFileHolds) {
    const Show show = ShowJSON::decode<Show>(readFixture("show-older.json"));
    EXPECT_EQ(show.formatVersion, 0);
    EXPECT_FALSE(show.slideDissolve);
    EXPECT_FALSE(show.cueGroups);
    const Cue& cue = show.sections[0].cues[0];
    // The Cue constructor raises a negative wait to 0, so a -1 here shows that reading doesn't
    // repair the value the way construction does.
    EXPECT_EQ(cue.preWait, -1) << "a value read from the file is stored as the file holds it";
    EXPECT_FALSE(cue.geometry);
    EXPECT_FALSE(cue.musicHandoff || cue.keepOnScreen || cue.operatorView || cue.visualOutputIDs
                 || cue.audioDeviceID || cue.descriptionOverride || cue.groupDuration);
    EXPECT_EQ(show.sections[0].plannedStart, 1140);
    EXPECT_FALSE(show.sections[0].plannedMinutes);
    ASSERT_EQ(show.outputs.effectiveFeeds().size(), 1u);

    const JSON written = ShowJSON::toJSON(show);
    EXPECT_EQ(written["formatVersion"], 0);
    EXPECT_FALSE(written.contains("slideDissolve"));
    EXPECT_FALSE(written.contains("cueGroups"));
    EXPECT_EQ(ShowJSON::decode<Show>(ShowJSON::dump(written)), show);
}

// Absent and empty are two states of an optional list. Absent leaves the key out of the document,
// empty writes [], and equality has to tell them apart or the round trips below would prove
// nothing.
TEST(ShowDocument, AbsentListsDifferFromEmptyLists) {
    Show absent = show({cue(id(1), "A")});
    Show empty = absent;
    empty.cueGroups = std::vector<CueGroup>{};
    empty.sections.edit(0).cues.edit(0).visualOutputIDs = std::vector<std::string>{};
    ASSERT_NE(absent, empty);

    const JSON absentJSON = ShowJSON::toJSON(absent);
    const JSON emptyJSON = ShowJSON::toJSON(empty);
    EXPECT_FALSE(absentJSON.contains("cueGroups"));
    EXPECT_EQ(emptyJSON["cueGroups"], JSON::array());
    EXPECT_EQ(emptyJSON["sections"][0]["cues"][0]["visualOutputIDs"], JSON::array());
    EXPECT_EQ(ShowJSON::fromJSON<Show>(absentJSON), absent);
    EXPECT_EQ(ShowJSON::fromJSON<Show>(emptyJSON), empty);
}

// Each row breaks a single value in an otherwise readable document: a fraction where a whole
// number belongs, a raw value in the wrong case, names outside the enumerations, and a version
// given as text.
TEST(ShowDocument, MalformedValuesMakeTheDocumentUnreadable) {
    const JSON document = ShowJSON::toJSON(everyFieldShow());
    const std::pair<const char*, JSON> cases[] = {
        {"/sections/0/plannedStart", 90.5},
        {"/sections/0/cues/0/follow", "WithPrevious"},
        {"/sections/0/cues/0/musicHandoff", "fade"},
        {"/sections/0/cues/0/operatorView", "present"},
        {"/formatVersion", "1"},
    };
    for (const auto& [pointer, value] : cases) {
        JSON changed = document;
        changed[JSON::json_pointer(pointer)] = value;
        EXPECT_THROW(ShowJSON::fromJSON<Show>(changed), ShowJSONError) << pointer;
    }
}

// An integer just below the 64-bit range is refused where it must be whole, never read as the
// lowest integer; values kept as read stay so.
TEST(ShowDocument, NumbersAtTheEdgeOfTheirRange) {
    // The quotes belong to the placeholder. Replacing them together with the word leaves a bare
    // number in the text, with its exact spelling, such as 1e0 or a value too large for 64 bits,
    // instead of one already converted by a JSON tree.
    const std::string placeholder = "\"number-goes-here\"";
    struct Row {
        const char* pointer;
        const char* number;
        const char* refusedAt; // nullptr: reads
    };
    // The signed 64-bit range ends at -9223372036854775808 and 9223372036854775807, so the rows
    // step from the last value that fits to the first that doesn't. A whole number may be spelt
    // 30.0 or 1e0, but 30.5 is refused.
    const Row rows[] = {
        {"/sections/0/plannedStart", "-9223372036854775808", nullptr},
        {"/sections/0/plannedStart", "-9223372036854775809", "sections[0].plannedStart"},
        {"/sections/0/plannedMinutes", "9223372036854775807", nullptr},
        {"/sections/0/plannedMinutes", "9223372036854775808", "sections[0].plannedMinutes"},
        {"/sections/0/plannedMinutes", "30.0", nullptr},
        {"/sections/0/plannedMinutes", "30.5", "sections[0].plannedMinutes"},
        {"/formatVersion", "1e0", nullptr},
        // Stored as read and limited where they are used.
        {"/sections/0/cues/0/preWait", "-5", nullptr},
        {"/sections/0/cues/0/preWait", "1e300", nullptr},
        {"/audio/houseLevel", "7.5", nullptr},
        {"/audio/houseLevel", "-9223372036854775809", nullptr},
    };
    for (const Row& row : rows) {
        JSON document = ShowJSON::toJSON(everyFieldShow());
        document[JSON::json_pointer(row.pointer)] = "number-goes-here";
        std::string text = ShowJSON::dump(document);
        text.replace(text.find(placeholder), placeholder.size(), row.number);
        // A refused row must throw and also name the right place. The error's path uses dots and
        // brackets, so /sections/0/plannedStart is reported as sections[0].plannedStart.
        if (row.refusedAt) {
            try {
                ShowJSON::decode<Show>(text);
                ADD_FAILURE() << row.pointer << " read " << row.number;
            } catch (const ShowJSONError& error) {
                EXPECT_EQ(error.pathText(), row.refusedAt) << row.number;
            }
            continue;
        }
        const Show read = ShowJSON::decode<Show>(text);
        // Compares numbers, not spelling: 30.0 in the file may be written back as 30 and still
        // match.
        EXPECT_EQ(ShowJSON::toJSON(read)[JSON::json_pointer(row.pointer)], ShowJSON::parse(row.number))
            << row.pointer << " " << row.number;
    }
}

// Nesting past the limit makes the show unreadable, wherever it stands, and is refused cheaply: 50
// MB of "[" costs neither gigabytes nor seconds, and an unknown key holding 16 M nested lists
// doesn't open the show.
TEST(ShowDocument, DeeplyNestedShowFileIsUnreadable) {
    constexpr std::size_t limit = QRVNSupport::JSONNesting::maximumDepth;
    QRVNTestSupport::TemporaryFolder temp;
    const Show show = everyFieldShow();
    const ShowPackage package = ShowPackage::create(temp / "Deep.quorvane", show);
    const auto writeDocument = [&](const std::string& text) {
        std::ofstream(package.url / ShowPackage::documentName, std::ios::binary | std::ios::trunc) << text;
    };
    // The show's own object is the first level: an unknown key beside its keys holds the rest.
    const auto withUnknownKey = [&](const std::string& value) {
        // Position 1 is just behind the opening brace, so the text becomes {"extra":VALUE,
        // followed by the show's own keys. The trailing comma relies on the encoded show having at
        // least one key.
        std::string text = ShowJSON::encode(show);
        return text.insert(1, "\"extra\":" + value + ",");
    };
    // Depth 2 gives "[[]]": balanced brackets, so nothing but the depth is wrong with the value.
    const auto lists = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };

    // The show's object takes one level, which leaves limit - 1 for the lists. This is the deepest
    // document that must open.
    writeDocument(withUnknownKey(lists(limit - 1)));
    EXPECT_EQ(package.open(), show) << "nesting up to the limit opens";

    // The expected byte is that of the first bracket past the limit, counted from 1. The prefix
    // {"extra": is 9 bytes and its brace is level one, so the list bracket numbered limit, at byte
    // 9 + limit, opens level limit + 1. With bare brackets that is simply byte limit + 1. The
    // depth beyond that point doesn't move the reported byte.
    const std::pair<std::string, std::size_t> cases[] = {
        {withUnknownKey(lists(limit)), 9 + limit},
        {withUnknownKey(lists(4'000'000)), 9 + limit},
        {std::string(4'000'000, '['), limit + 1},
    };
    for (const auto& [text, byte] : cases) {
        writeDocument(text);
        try {
            package.open();
            ADD_FAILURE() << "a show nested " << text.size() / 2 << " deep opened";
        } catch (const ShowPackageError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The show couldn't be read: The data is not valid JSON (near byte " + std::to_string(byte) + ").");
        }
    }
}

TEST(ShowDocument, ConstructorsRepairValuesAndTheWriterRefusesNonFinite) {
    // Scale 10 is lowered to 4, x from -3 raised to -1 and opacity 2 lowered to 1, while y 0.5 and
    // rotation 720 stay as given.
    const CueGeometry geometry(10, -3, 0.5, 720, 2);
    // The expected value is assigned field by field, so it doesn't pass through the constructor
    // under test.
    EXPECT_EQ(geometry, [] {
        CueGeometry g;
        g.scale = 4;
        g.x = -1;
        g.y = 0.5;
        g.rotation = 720;
        g.opacity = 1;
        return g;
    }());
    EXPECT_FALSE(geometry.isFull());
    EXPECT_TRUE(CueGeometry::full().isFull());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with everything, so a plain clamp could let it through. Here it must end
    // at the lower bound of each field.
    const CueGeometry fromNaN(nan, nan, nan, 0, nan);
    EXPECT_EQ(fromNaN.scale, 0.05);
    EXPECT_EQ(fromNaN.x, -1);
    EXPECT_EQ(fromNaN.y, -1);
    EXPECT_EQ(fromNaN.opacity, 0);
    // Half scale without an offset leaves (1 - 0.5) / 2 = 0.25 on each side, in units of the full
    // area.
    EXPECT_EQ(CueGeometry(0.5, 0, 0, 0, 1).frame(), (CueGeometry::Frame{0.25, 0.25, 0.5, 0.5}));

    Cue negative = cue(id(1), "A");
    // Two repairs in one call: the wait of -2 becomes 0, and the NaN group duration becomes
    // absent, not 0.
    negative = Cue(id(1), "A", "", CueKind(), Follow::manual, -2, true, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, nan);
    EXPECT_EQ(negative.preWait, 0);
    EXPECT_FALSE(negative.groupDuration);
    EXPECT_EQ(Cue(id(1), "A", "", CueKind(), Follow::manual, nan, true, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
                  .preWait,
              0);

    Show show = ShowFixtures::show({cue(id(1), "A")});
    EXPECT_EQ(show.formatVersion, Show::currentFormatVersion);
    // Set on the field directly, past any constructor, so the writer is the last place that can
    // stop it. JSON has no notation for NaN.
    show.slideDissolve = nan;
    EXPECT_THROW(ShowJSON::encode(show), ShowJSONError);
}

// The order of the cases is part of the contract, and raw values match by exact case: "Slides"
// finds nothing although "slides" exists.
TEST(ShowDocument, EnumerationsListTheirCasesInOrder) {
    EXPECT_EQ(allCases<Follow>(), (std::array{Follow::manual, Follow::withPrevious, Follow::afterPrevious}));
    EXPECT_EQ(allCases<MusicHandoff>(), (std::array{MusicHandoff::crossfade, MusicHandoff::cut}));
    EXPECT_EQ(allCases<CueOperatorView>(), (std::array{CueOperatorView::cues, CueOperatorView::slides}));
    EXPECT_EQ(fromRawValue<Follow>("withPrevious"), Follow::withPrevious);
    EXPECT_FALSE(fromRawValue<CueOperatorView>("Slides"));
}

// Editing one cue of a copy must replace the storage of that cue alone. Cues 0 and 99 stand at the
// two ends of the list around the edited cue 50, and the library isn't touched at all, so these
// stay shared with the original.
TEST(ShowDocument, CopiesShareUnchangedCuesAndLibraryItems) {
    std::vector<Cue> cues;
    for (int i = 0; i < 100; ++i)
        cues.push_back(cue(id(i + 1), "Cue " + std::to_string(i + 1)));
    const Show original = show({section(id(5000), cues)}, {item(id(6000), MediaKind::image, "a.png")});
    Show copy = original;
    copy.sections.edit(0).cues.edit(50).name = "Changed";

    EXPECT_NE(copy, original);
    EXPECT_EQ(original.sections[0].cues[50].name, "Cue 51") << "changing a copy never changes the original";
    EXPECT_TRUE(copy.sections[0].cues.sharesElementStorage(0, original.sections[0].cues));
    EXPECT_TRUE(copy.sections[0].cues.sharesElementStorage(99, original.sections[0].cues));
    EXPECT_FALSE(copy.sections[0].cues.sharesElementStorage(50, original.sections[0].cues));
    EXPECT_TRUE(copy.library.sharesElementStorage(0, original.library));
}
