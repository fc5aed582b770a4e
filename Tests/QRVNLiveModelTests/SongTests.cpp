/*
 * Checks how lyric text turns into a Song, and how a Song turns back into text, short section
 * codes, a credit line and JSON. One table of texts with expected results feeds both the parsing
 * test and the round trip through text(), so a new row is tried in both directions. The helpers
 * reduce a song to names, texts and positions, which keeps those comparisons independent of
 * section ids. The later tests build songs directly where parsing could not give the wanted state,
 * and then look at one kind of output at a time.
 */
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

using NamedText = std::pair<std::string, std::string>;

// Follows the sung order, so a section that is repeated appears once per singing. Comparing this
// with sectionNames() tells a real repeat from a second stored section with the same words.
std::vector<NamedText> sung(const Song& song) {
    std::vector<NamedText> out;
    for (const SongSection& section : song.sungSections())
        out.emplace_back(section.name, section.text);
    return out;
}

// Reads the stored sections and ignores the order, so a chorus sung three times still gives one
// name here.
std::vector<std::string> sectionNames(const Song& song) {
    std::vector<std::string> out;
    for (const SongSection& section : song.sections)
        out.push_back(section.name);
    return out;
}

// The sung order as positions of first appearance: [0, 1, 0, 2] for A B A C.
std::vector<std::size_t> orderShape(const Song& song) {
    std::vector<std::size_t> shape;
    // Maps each id to the position at which it first turned up. emplace leaves a known id alone
    // and returns its old entry, while a new id gets the map's size from before the insertion,
    // which is the next free number.
    std::map<UUID, std::size_t> first;
    for (const SongSection& section : song.sungSections())
        shape.push_back(first.emplace(section.id, first.size()).first->second);
    return shape;
}

// One row of the table: a text and all that parsing should make of it. The header fields come last
// and default to empty, so a row that leaves them out still asserts that no such header was found.
struct ParserCase {
    const char* label;
    std::string text;
    std::vector<NamedText> sung;
    std::vector<std::string> sections;
    std::string title = "";
    std::string author = "";
    std::string copyright = "";
    std::string ccli = "";
};

// The rows live in a function-local static, so they are built on the first call and both tests
// then loop over the same vector.
const std::vector<ParserCase>& parserCases() {
    // Without headings, a stanza that occurs more than once is named a chorus and the others are
    // numbered as verses: AB, CD, AB, E, E gives Chorus, Verse 1, Chorus, Chorus 2, Chorus 2. With
    // headings, a heading that has no lines below it repeats the latest section of that name, or
    // adds nothing when there is none. In the "CCLI lines" row the last header wins and keeps its
    // inner space, "12 34", while "CCLI Song #" has no number and so becomes a lyric line.
    static const std::vector<ParserCase> cases = {
        {"empty text", "", {}, {}},
        {"white space and empty lines only", " \n\t\n\u00A0\n\n", {}, {}},
        {"header lines only",
         "Title: Amazing Grace\nAuthor = John Newton\nCCLI Song # 22 025",
         {},
         {},
         "Amazing Grace",
         "John Newton",
         "",
         "22025"},
        {"a header key without a value is a lyric line", "Title:", {{"Verse 1", "Title:"}}, {"Verse 1"}},
        {"copyright with its own sign",
         "copyright: \u00A9 2024 Someone\nLine",
         {{"Verse 1", "Line"}},
         {"Verse 1"},
         "",
         "",
         "\u00A9 2024 Someone"},
        {"the last of several header lines wins; writer and artist set the author",
         "Title: Old\nwriter: A\nTitle: New\nARTIST=B",
         {},
         {},
         "New",
         "B"},
        {"CCLI lines",
         "ccli number: 42\nCCLI Song #7 and 8\nCCLI Song #\nccli: 12 34",
         {{"Verse 1", "CCLI Song #"}},
         {"Verse 1"},
         "",
         "",
         "",
         "12 34"},
        {"stanzas without headings: verses and repeated choruses",
         "A\nB\n\nC\nD\n\nA\nB\n\nE\n\n\nE\n",
         {{"Chorus", "A\nB"}, {"Verse 1", "C\nD"}, {"Chorus", "A\nB"}, {"Chorus 2", "E"}, {"Chorus 2", "E"}},
         {"Chorus", "Verse 1", "Chorus 2"}},
        {"after the first heading empty lines stay inside the section",
         "[Verse 1]\n\nA\n\n\nB\n\n[Chorus]\nC\n\n",
         {{"Verse 1", "A\n\nB"}, {"Chorus", "C"}},
         {"Verse 1", "Chorus"}},
        {"a bare heading repeats the most recent section of that name",
         "[Chorus]\nC1\nC2\n[Verse 1]\nV\n[Chorus]\n[Verse 2]\nW\n[chorus]",
         {{"Chorus", "C1\nC2"},
          {"Verse 1", "V"},
          {"Chorus", "C1\nC2"},
          {"Verse 2", "W"},
          {"Chorus", "C1\nC2"}},
         {"Chorus", "Verse 1", "Verse 2"}},
        {"a bare heading before any such section adds nothing",
         "[Chorus]\n[Verse 1]\nV\n[Bridge]",
         {{"Verse 1", "V"}},
         {"Verse 1"}},
        {"duplicate names are numbered unless they end in a number",
         "[Chorus]\nA\n[chorus]\nB\n[Verse 2]\nC\n[Verse 2]\nD",
         {{"Chorus 1", "A"}, {"chorus 2", "B"}, {"Verse 2", "C"}, {"Verse 2", "D"}},
         {"Chorus 1", "chorus 2", "Verse 2", "Verse 2"}},
        {"a heading with an earlier section's name and text reuses it",
         "[Bridge]\nX\n[Verse 1]\nY\n[BRIDGE]\nX",
         {{"Bridge", "X"}, {"Verse 1", "Y"}, {"Bridge", "X"}},
         {"Bridge", "Verse 1"}},
        {"stanzas before the first heading come first",
         "X\n\nY\n\nX\n[Bridge]\nB",
         {{"Chorus", "X"}, {"Verse 1", "Y"}, {"Chorus", "X"}, {"Bridge", "B"}},
         {"Chorus", "Verse 1", "Bridge"}},
        {"word headings and their names",
         "VERSE 1:\nA\npre-chorus 2:\nB\nPre Chorus\nC\ncoda\nD",
         {{"Verse 1", "A"}, {"Pre-chorus 2", "B"}, {"Pre Chorus", "C"}, {"Coda", "D"}},
         {"Verse 1", "Pre-chorus 2", "Pre Chorus", "Coda"}},
        {"lines that only look like headings stay lyrics",
         "[Verse 1]\nVerse 1a\nChorus x2\nVerse 1: Amazing grace\nVerse1\n1\n[]\n[ ]\nverse one two three",
         {{"Verse 1",
           "Verse 1a\nChorus x2\nVerse 1: Amazing grace\nVerse1\n1\n[]\n[ ]\nverse one two three"}},
         {"Verse 1"}},
        {"CRLF and lone CR line breaks",
         "[Verse 1]\r\nA\r\nB\r\n\r\n[Chorus]\rC\r",
         {{"Verse 1", "A\nB"}, {"Chorus", "C"}},
         {"Verse 1", "Chorus"}},
        {"no-break spaces are trimmed but do not separate heading words",
         "\u00A0[\u00A0bridge\u00A0]\u00A0\n\tA\u00A0\u00A0\nChorus\u00A02\n",
         {{"bridge", "A\nChorus\u00A02"}},
         {"bridge"}},
        {"header lines inside a section are used up",
         "[Verse 1]\nA\nTitle: Late\nB",
         {{"Verse 1", "A\nB"}},
         {"Verse 1"},
         "Late"},
        {"non-ASCII names: case, canonical spellings and other digits",
         "[Refrão]\nX\n[REFRÃO]\nY\n[Cafe\u0301]\nZ\n[Café]\nVerse \u0662\nQ\n[Strophe \u00B2]\nR\n[strophe "
         "\u00B2]\nS",
         {{"Refrão 1", "X"},
          {"REFRÃO 2", "Y"},
          {"Cafe\u0301", "Z"},
          {"Cafe\u0301", "Z"},
          {"Verse \u0662", "Q"},
          {"Strophe \u00B2", "R"},
          {"strophe \u00B2", "S"}},
         {"Refrão 1", "REFRÃO 2", "Cafe\u0301", "Verse \u0662", "Strophe \u00B2", "strophe \u00B2"}},
        {"a heading word only after lowercasing to ASCII",
         "ÉNDING\nx\n",
         {{"Verse 1", "ÉNDING\nx"}},
         {"Verse 1"}},
    };
    return cases;
}

} // namespace

TEST(SongParser, FixturesGiveTheirSectionsOrderAndHeaders) {
    for (const ParserCase& c : parserCases()) {
        SCOPED_TRACE(c.label);
        // Uses a look and a line count that no row mentions, so the checks below show that both
        // come from the arguments and not from the text.
        const Song song = Song::parsing(c.text, LyricLook::lowerThird, 3);
        EXPECT_EQ(sung(song), c.sung);
        EXPECT_EQ(sectionNames(song), c.sections);
        EXPECT_EQ(song.title, c.title);
        EXPECT_EQ(song.author, c.author);
        EXPECT_EQ(song.copyright, c.copyright);
        EXPECT_EQ(song.ccli, c.ccli);
        EXPECT_EQ(song.look, LyricLook::lowerThird);
        EXPECT_EQ(song.linesPerSlide, 3);
        // Parsing starts with the credits shown; the text has no way to say otherwise in these
        // rows.
        EXPECT_TRUE(song.showsCredits);
    }
}

// Parses, writes and parses again. Section ids are not compared directly: orderShape() checks that
// the same positions repeat, which would catch a repeat that came back as a separate section with
// equal words.
TEST(SongParser, EditableTextReadsBackAsTheSameSong) {
    for (const ParserCase& c : parserCases()) {
        SCOPED_TRACE(c.label);
        const Song song = Song::parsing(c.text, LyricLook::onBlack, 2);
        const Song again = Song::parsing(song.text(), LyricLook::onBlack, 2);
        EXPECT_EQ(sung(again), sung(song)) << song.text();
        EXPECT_EQ(orderShape(again), orderShape(song)) << song.text();
        EXPECT_EQ(again.title, song.title);
        EXPECT_EQ(again.author, song.author);
        EXPECT_EQ(again.copyright, song.copyright);
        EXPECT_EQ(again.ccli, song.ccli);
        // The written text must be stable: whatever parsing tidied up the first time, a second
        // pass has nothing left to change.
        EXPECT_EQ(again.text(), song.text());
    }
}

TEST(SongParser, EditableTextFormat) {
    Song song = Song::parsing("Title: T\nCCLI Song # 9\n[Verse 1]\nA\nB\n[Chorus]\nC\n[Verse 1]",
                              LyricLook::onBlack, 2);
    // The writer uses its own spelling, so "CCLI Song # 9" comes back as "CCLI: 9". An empty line
    // separates the header block and the sections, and the last singing of Verse 1 is written as a
    // bare heading because its words already stand above.
    EXPECT_EQ(song.text(), "Title: T\nCCLI: 9\n\n[Verse 1]\nA\nB\n\n[Chorus]\nC\n\n[Verse 1]");
    EXPECT_EQ(Song::parsing("", LyricLook::onBlack, 2).text(), "");
}

// Writing a repeat as a bare heading read it back as the later section of the same name.
TEST(SongParser, RoundTripKeptOrderOfRepeatsWhenSectionsShareAName) {
    // The ids are made up front because the sung order below has to name them.
    const UUID first = UUID::random();
    const UUID second = UUID::random();
    // The pairs cover a name ending in a number, names that differ only in case, and equal names
    // without a number.
    for (const auto& names : std::vector<std::pair<std::string, std::string>>{
             {"Verse 2", "Verse 2"}, {"Chorus", "chorus"}, {"Bridge", "Bridge"}}) {
        SCOPED_TRACE(names.first + " / " + names.second);
        // Built by hand because parsing would number the equal names, turning Chorus and chorus
        // into "Chorus 1" and "chorus 2", and the clash would be gone before text() ever saw it.
        const Song song("", "", "", "", {{first, names.first, "A"}, {second, names.second, "B"}},
                        std::vector<UUID>{first, second, first, second, first}, LyricLook::overBackground, 2,
                        true);
        const Song again = Song::parsing(song.text(), LyricLook::overBackground, 2);
        std::vector<std::string> texts;
        for (const SongSection& section : again.sungSections())
            texts.push_back(section.text);
        // Compares the words and not the names, since reading the text back may number the
        // sections. The alternation A B A B A is what must survive.
        EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "A", "B", "A"})) << song.text();
    }
}

// An empty section read back as a repeat of the earlier section of its name.
TEST(SongParser, RoundTripAddedNoRepeatForAnEmptySectionSharingAName) {
    const UUID chorus = UUID::random();
    const UUID empty = UUID::random();
    // Parsing can't produce this song, as a heading without lines never creates a section, so the
    // empty one is passed to the constructor.
    const Song song("", "", "", "", {{chorus, "Chorus", "C"}, {empty, "Chorus", ""}}, std::nullopt,
                    LyricLook::overBackground, 2, true);
    const Song again = Song::parsing(song.text(), LyricLook::overBackground, 2);
    EXPECT_EQ(sung(again), (std::vector<NamedText>{{"Chorus", "C"}}));
}

TEST(SongParser, HeaderLinesAndHeadings) {
    using Detail = std::optional<std::pair<std::string, std::string>>;
    // detail() gives the key in lower case and the value trimmed, or nothing when the line is no
    // header. The first separator splits the line, so "Title: A: B" keeps "A: B" as its value. The
    // form "CCLI # 12-34" is reduced to its digits, 1234, and an unlisted key such as Composer
    // stays a lyric line.
    const std::vector<std::pair<std::string, Detail>> details = {
        {"Title: A: B", Detail{{"title", "A: B"}}},
        {"  Writers =  X ", Detail{{"writers", "X"}}},
        {"\u00A9: 2020", Detail{{"\u00A9", "2020"}}},
        {"CCLI #  12-34", Detail{{"ccli", "1234"}}},
        {"CCLI number", std::nullopt},
        {"Composer: Y", std::nullopt},
        {"Title:", std::nullopt},
        {"", std::nullopt},
        {"Just a line", std::nullopt},
    };
    for (const auto& [line, expected] : details)
        EXPECT_EQ(Song::detail(line), expected) << line;

    // Brackets accept a name that isn't blank and keep its case, so "[ bridge ]" gives "bridge".
    // Without brackets the line must be a known word, optionally followed by one whole number and
    // one colon; its first letter is capitalised and the rest lowered. A double space is folded,
    // but a tab does not separate the words, and "Verse1" without a space is no heading.
    const std::vector<std::pair<std::string, std::optional<std::string>>> headings = {
        {"[Verse 1]", "Verse 1"},
        {"[ bridge ]", "bridge"},
        {"[x]", "x"},
        {"[ ]", std::nullopt},
        {"[]", std::nullopt},
        {"CHORUS", "Chorus"},
        {"pre-chorus 2:", "Pre-chorus 2"},
        {"Pre  Chorus", "Pre Chorus"},
        {"prechorus 12", "Prechorus 12"},
        {"Verse 1a", std::nullopt},
        {"Chorus x2", std::nullopt},
        {"Verse1", std::nullopt},
        {"12", std::nullopt},
        {"verse\t1", std::nullopt},
        {"Chorus::", std::nullopt},
        {"Tag 1 2", std::nullopt},
        {"instrumental:", "Instrumental"},
    };
    for (const auto& [line, expected] : headings)
        EXPECT_EQ(Song::heading(line), expected) << line;
}

TEST(SongParser, LinesPerSlideAreClampedByInitialisersOnly) {
    // Parsing and the constructor both bring the count into 1 to 8: 0 and -5 become 1, while 12
    // and 99 become 8.
    EXPECT_EQ(Song::parsing("a", LyricLook::onBlack, 0).linesPerSlide, 1);
    EXPECT_EQ(Song::parsing("a", LyricLook::onBlack, 12).linesPerSlide, 8);
    EXPECT_EQ(Song("", "", "", "", {}, std::nullopt, LyricLook::onBlack, -5, false).linesPerSlide, 1);
    EXPECT_EQ(Song("", "", "", "", {}, std::nullopt, LyricLook::onBlack, 99, false).linesPerSlide, 8);
    // Decoding takes the stored number as it is, so code that receives a decoded song can't rely
    // on the range 1 to 8.
    const Song read =
        ShowJSON::decode<Song>(R"({"title":"","author":"","copyright":"","ccli":"","sections":[],
        "order":[],"look":"onBlack","linesPerSlide":0,"showsCredits":false})");
    EXPECT_EQ(read.linesPerSlide, 0);
}

TEST(SongCodes, CodeOfAName) {
    // A code is the upper-case first letter of each word followed by a number, with leading zeros
    // dropped: "Pre-Chorus 2" gives PC2 and "Verse 01" gives V1. In "Chorus x2" the digit belongs
    // to a word, so only X is taken. A number too large for 64 bits is left out, and so is one
    // written in other digits. Upper-casing can lengthen a code, as ß becomes SS.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Verse 1", "V1"},
        {"Chorus", "C"},
        {"Pre-Chorus 2", "PC2"},
        {"Pre Chorus", "PC"},
        {"Verse 01", "V1"},
        {"Chorus x2", "CX"},
        {"1", "1"},
        {"", ""},
        {"tag +3", "T+3"},
        {"end 1.5", "E1"},
        {"ünder 2", "Ü2"},
        {"ßig", "SS"},
        {"Verse \u0662", "V"},
        {"Coda 99999999999999999999", "C"},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(Song::code(name), code) << name;
}

TEST(SongCodes, CodesAreUniqueWithinASong) {
    // Returns the codes in the order of the names given. Every section gets its own random id, so
    // equal names are still separate keys in the map, and at() throws if a section was left
    // without a code.
    const auto codesOf = [](const std::vector<std::string>& names) {
        std::vector<SongSection> sections;
        for (const std::string& name : names)
            sections.emplace_back(UUID::random(), name, "x");
        const Song song("", "", "", "", sections, std::nullopt, LyricLook::onBlack, 2, true);
        const auto codes = song.codes();
        std::vector<std::string> out;
        for (const SongSection& section : song.sections)
            out.push_back(codes.at(section.id));
        return out;
    };
    // Codes are given out in section order. Chorus takes C, Coda finds it taken and becomes C2,
    // and Chorus 2, whose own code is C2, gets another 2 appended and becomes C22.
    EXPECT_EQ(codesOf({"Chorus", "Coda", "Chorus 2"}), (std::vector<std::string>{"C", "C2", "C22"}));
    EXPECT_EQ(codesOf({"Verse 1", "Verse 1", "verse 1"}), (std::vector<std::string>{"V1", "V12", "V13"}));
    // An empty code is never handed out, so the first nameless section gets the bare suffix 2 and
    // the second gets 3. The section named "2" then finds its code taken and becomes 22.
    EXPECT_EQ(codesOf({"", "", "2"}), (std::vector<std::string>{"2", "3", "22"}));
    EXPECT_EQ(codesOf({"chorus", "Chorus"}), (std::vector<std::string>{"C", "C2"}));
}

TEST(SongCodes, TypedOrder) {
    const Song base =
        Song::parsing("[Verse 1]\na\n[Chorus]\nb\n[Verse 2]\nc\n[Bridge]\nd", LyricLook::onBlack, 2);
    // Gives section names despite its own name, so a failure prints something readable.
    const auto ids = [&](const Song& song) {
        std::vector<std::string> names;
        for (const SongSection& section : song.sungSections())
            names.push_back(section.name);
        return names;
    };
    const std::vector<std::string> expected{"Verse 1", "Chorus", "Verse 2", "Chorus", "Bridge", "Chorus"};
    // Case is ignored; spaces, commas and line breaks all separate, also several in a row; and a
    // full name typed without its space works as well as a code.
    for (const std::string typed : {"V1 C V2 C B C", "v1, c, v2, c, b, c",
                                    "Verse1 Chorus Verse2 Chorus Bridge Chorus", "v1\nC,,V2  c b\nc"}) {
        // Starts from a fresh copy each time, so an order left by the previous spelling can't make
        // this one pass.
        Song song = base;
        EXPECT_TRUE(song.setOrder(typed).empty()) << typed;
        EXPECT_EQ(ids(song), expected) << typed;
        EXPECT_EQ(song.orderText(), "V1 C V2 C B C");
    }

    Song song = base;
    // The return value lists the words that were not understood, as typed, while the known ones
    // still form the new order.
    EXPECT_EQ(song.setOrder("V1 X c Zz"), (std::vector<std::string>{"X", "Zz"}));
    EXPECT_EQ(ids(song), (std::vector<std::string>{"Verse 1", "Chorus"}));

    Song unchanged = base;
    EXPECT_TRUE(unchanged.setOrder("").empty());
    EXPECT_EQ(unchanged.order, base.order);
    // When no word is known the old order stays, just as with empty input, so a mistyped line
    // doesn't wipe out the arrangement.
    EXPECT_EQ(unchanged.setOrder("nothing here"), (std::vector<std::string>{"nothing", "here"}));
    EXPECT_EQ(unchanged.order, base.order);
}

TEST(SongCodes, OrderTextSkipsUnknownIdentifiers) {
    Song song = Song::parsing("[Verse 1]\na\n[Chorus]\nb", LyricLook::onBlack, 2);
    // An id that belongs to no section, placed between the verse and the chorus. With the chorus
    // added once more below, the order holds four ids, of which three can be sung.
    song.order.insert(song.order.begin() + 1, UUID::random());
    song.order.push_back(song.sections[1].id);
    EXPECT_EQ(song.orderText(), "V1 C C");
    EXPECT_EQ(song.sungSections().size(), 3u);
    song.order.clear();
    EXPECT_EQ(song.orderText(), "");
}

TEST(SongCredits, CreditLine) {
    const auto credits = [](std::string title, std::string author, std::string copyright, std::string ccli) {
        return Song(title, author, copyright, ccli, {}, std::nullopt, LyricLook::onBlack, 2, true).credits();
    };
    EXPECT_EQ(credits("", "", "", ""), "");
    EXPECT_EQ(credits("", "", "", "123"), "CCLI Song #123");
    EXPECT_EQ(credits("Grace", "Newton", "1779 Public", ""), "Grace \u00B7 Newton \u00B7 \u00A9 1779 Public");
    EXPECT_EQ(credits("", "", "\u00A9 2024 Someone", "5"), "\u00A9 2024 Someone \u00B7 CCLI Song #5");
    // Values given to the constructor are used untrimmed, unlike header values read by the parser.
    EXPECT_EQ(credits(" T ", "", "", ""), " T ");
}

TEST(SongLook, NamesAndRawValues) {
    EXPECT_EQ(allCases<LyricLook>(), (std::array<LyricLook, 3>{LyricLook::overBackground,
                                                               LyricLook::lowerThird, LyricLook::onBlack}));
    EXPECT_EQ(name(LyricLook::overBackground), "Over background");
    EXPECT_EQ(name(LyricLook::lowerThird), "Lower third");
    EXPECT_EQ(name(LyricLook::onBlack), "On black");
    // The raw value is the spelling used in JSON and is matched by exact case, unlike name(),
    // which gives the wording for display.
    EXPECT_EQ(fromRawValue<LyricLook>("lowerThird"), LyricLook::lowerThird);
    EXPECT_EQ(fromRawValue<LyricLook>("LowerThird"), std::nullopt);
}

TEST(SongJSON, RoundTripAndStrictKeys) {
    Song song = Song::parsing("Title: T\n[Verse 1]\na\n[Chorus]\nb\n[Verse 1]", LyricLook::lowerThird, 3);
    // Parsing sets this to true, so false shows that the value really travels through the JSON.
    song.showsCredits = false;
    const std::string text = ShowJSON::encode(song);
    EXPECT_EQ(ShowJSON::decode<Song>(text), song);

    JSON tree = ShowJSON::toJSON(song);
    EXPECT_EQ(tree["look"], "lowerThird");
    EXPECT_EQ(tree["sections"][0]["id"], song.sections[0].id.string());
    for (const char* key : {"title", "author", "copyright", "ccli", "sections", "order", "look",
                            "linesPerSlide", "showsCredits"}) {
        // Erases from a copy, so exactly one key is missing in each pass.
        JSON missing = tree;
        missing.erase(key);
        EXPECT_THROW(ShowJSON::fromJSON<Song>(missing), ShowJSONError) << key;
    }
    JSON badLook = tree;
    badLook["look"] = "sideways";
    EXPECT_THROW(ShowJSON::fromJSON<Song>(badLook), ShowJSONError);
    JSON sectionWithoutText = tree;
    sectionWithoutText["sections"][1].erase("text");
    // Caught by hand because EXPECT_THROW looks at the type alone, and here the kind of error and
    // the path to the faulty place matter too.
    try {
        ShowJSON::fromJSON<Song>(sectionWithoutText);
        FAIL();
    } catch (const ShowJSONError& error) {
        EXPECT_EQ(error.kind(), ShowJSONError::Kind::keyNotFound);
        EXPECT_NE(error.pathText().find("sections"), std::string::npos) << error.pathText();
    }
    // Unknown keys are ignored on reading; strictness applies to missing keys and bad values.
    JSON extra = tree;
    extra["tempo"] = 120;
    EXPECT_EQ(ShowJSON::fromJSON<Song>(extra), song);
}

// Bytes that are not UTF-8 read as U+FFFD everywhere, in a header line and in the text written for
// editing alike, so the round trip keeps the credits.
TEST(SongParser, BytesThatAreNotUTF8ReadAsReplacementCharactersEverywhere) {
    // The literal is split because a hex escape takes in all hex digits that follow, so "\xF234"
    // would be read as one oversized character. Both bytes start a longer UTF-8 sequence that is
    // then not continued.
    const std::string pasted = std::string("ccli=12\xF2") + "34\n\nVerse \xC3\n";
    const Song song = Song::parsing(pasted, LyricLook::lowerThird, 2);
    EXPECT_EQ(song.ccli, "12\uFFFD34");
    // Must stop the test on failure, since the next line indexes the first section.
    ASSERT_EQ(song.sections.size(), 1u);
    EXPECT_EQ(song.sections[0].text, "Verse \uFFFD");
    const Song again = Song::parsing(song.text(), song.look, song.linesPerSlide);
    EXPECT_EQ(again.ccli, song.ccli);
    EXPECT_EQ(again.sections[0].text, song.sections[0].text);
}
