/*
 * Checks how slide templates turn a title and a body into text boxes, and how a text box guards
 * its own geometry. The template tests call boxes() and compare the result with literal rows,
 * leaving out the identifiers because those differ on each call. The TextBox tests cover three
 * ways values get into a box: the constructor, which limits them, direct assignment, which does
 * not, and JSON reading, which keeps what was stored. Calling clamped() brings any such box back
 * onto the slide. Positions and sizes are fractions of the slide, so 1 is the full width or
 * height.
 */
#include "QRVNLiveModel/Songs/SlideTemplate.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace QRVNLiveModel;
using Align = TextBox::Align;
using QRVNSupport::UUID;

namespace {

// One row of the layout table: what a template lays out for a title and a body text.
struct Row {
    std::string text;
    double x, y, width, height;
    std::optional<std::string> font;
    double size;
    bool bold;
    Align align;
    bool bullets;
};

// Drops the identifier, which is new on each call, and keeps what the layout table fixes. Colour
// has no column, so it is checked here instead: a template's boxes must leave it unset.
std::vector<Row> rows(const std::vector<TextBox>& boxes) {
    std::vector<Row> out;
    for (const TextBox& box : boxes) {
        EXPECT_EQ(box.color, std::nullopt);
        out.push_back({box.text, box.x, box.y, box.width, box.height, box.font, box.size, box.bold, box.align,
                       box.bullets});
    }
    return out;
}

// Doubles are compared exactly, without tolerance, so a position that boxes() computed with a
// rounding error would not match its literal.
bool operator==(const Row& a, const Row& b) {
    return a.text == b.text && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.font == b.font && a.size == b.size && a.bold == b.bold && a.align == b.align &&
           a.bullets == b.bullets;
}

// Lets GoogleTest print a row much as it is written in the table, with "system" for an absent font
// and 1 or 0 for the flags.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{\"" << row.text << "\" " << row.x << ' ' << row.y << ' ' << row.width << ' ' << row.height
               << ' ' << row.font.value_or("system") << ' ' << row.size << ' ' << row.bold << ' '
               << rawValue(row.align) << ' ' << row.bullets << '}';
}

// Gives the absent font a name, so the long rows below read without a bare nullopt.
const std::optional<std::string> systemFont = std::nullopt;

struct TemplateCase {
    SlideTemplate slideTemplate;
    std::string title;
    std::string text;
    std::vector<Row> expected;
};

} // namespace

TEST(SlideTemplate, BoxesFollowTheLayoutTable) {
    // The rows cover the branches of the layout. A title slide without body text has one box at
    // 0.38; with body text the title moves up to 0.3 and a second box appears at 0.57. Statement
    // ignores its body text and solid gives no boxes at all. Placeholder words replace an empty
    // string only: a title of " " stays a single space instead of becoming "Speaker name". Title
    // with text keeps both boxes even when they are empty.
    const std::vector<TemplateCase> cases = {
        {SlideTemplate::title,
         "T",
         "",
         {{"T", 0.078, 0.38, 0.844, 0.24, systemFont, 124, true, Align::center, false}}},
        {SlideTemplate::title,
         "",
         "B",
         {{"", 0.078, 0.3, 0.844, 0.24, systemFont, 124, true, Align::center, false},
          {"B", 0.078, 0.57, 0.844, 0.1, systemFont, 52, false, Align::center, false}}},
        {SlideTemplate::titleAndText,
         "",
         "",
         {{"", 0.078, 0.08, 0.844, 0.16, systemFont, 96, true, Align::left, false},
          {"", 0.078, 0.31, 0.844, 0.6, systemFont, 56, false, Align::left, true}}},
        {SlideTemplate::statement,
         "",
         "unused",
         {{"", 0.078, 0.15, 0.844, 0.7, systemFont, 150, true, Align::center, false}}},
        {SlideTemplate::speakerIntro,
         "",
         "",
         {{"Speaker name", 0.078, 0.56, 0.844, 0.14, systemFont, 110, true, Align::left, false},
          {"Role, Company", 0.078, 0.7, 0.844, 0.08, systemFont, 52, false, Align::left, false}}},
        {SlideTemplate::speakerIntro,
         " ",
         "CEO",
         {{" ", 0.078, 0.56, 0.844, 0.14, systemFont, 110, true, Align::left, false},
          {"CEO", 0.078, 0.7, 0.844, 0.08, systemFont, 52, false, Align::left, false}}},
        {SlideTemplate::agenda,
         "",
         "",
         {{"Agenda", 0.078, 0.08, 0.844, 0.16, systemFont, 96, true, Align::left, false},
          {"Welcome\nKeynote\nPanel\nClosing", 0.078, 0.3, 0.844, 0.62, systemFont, 60, false, Align::left,
           true}}},
        {SlideTemplate::thankYou,
         "",
         "",
         {{"Thank you", 0.078, 0.3, 0.844, 0.22, systemFont, 150, true, Align::center, false},
          {"to our sponsors", 0.078, 0.54, 0.844, 0.1, systemFont, 56, false, Align::center, false}}},
        {SlideTemplate::quote,
         "",
         "",
         {{"\u201CA line worth remembering.\u201D", 0.12, 0.2, 0.76, 0.45, std::string("New York"), 88, false,
           Align::center, false},
          {"\u2014 Who said it", 0.12, 0.68, 0.76, 0.08, systemFont, 48, false, Align::center, false}}},
        {SlideTemplate::solid, "T", "B", {}},
    };
    for (const TemplateCase& c : cases) {
        // Names the template and both inputs on a failure, since several cases share one template.
        SCOPED_TRACE(std::string(rawValue(c.slideTemplate)) + " \"" + c.title + "\" \"" + c.text + "\"");
        EXPECT_EQ(rows(boxes(c.slideTemplate, c.title, c.text)), c.expected);
    }
}

TEST(SlideTemplate, EveryCallMakesNewIdentifiersOnly) {
    for (SlideTemplate slideTemplate : allCases<SlideTemplate>()) {
        const auto first = boxes(slideTemplate, "T", "B");
        const auto second = boxes(slideTemplate, "T", "B");
        // Guards the indexing of second below. For the solid template both lists are empty and the
        // loop does nothing.
        ASSERT_EQ(first.size(), second.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_NE(first[i].id, second[i].id);
            // Giving the second box the first one's identifier must make the two equal, which
            // proves that nothing else differs.
            TextBox same = second[i];
            same.id = first[i].id;
            EXPECT_EQ(same, first[i]);
        }
    }
}

TEST(SlideTemplate, NamesAndRawValues) {
    // Listed in the order of allCases, so a new, missing or moved template fails the comparison as
    // surely as a changed name.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"title", "Title"},         {"titleAndText", "Title + text"},
        {"statement", "Statement"}, {"speakerIntro", "Speaker intro"},
        {"agenda", "Agenda"},       {"thankYou", "Thank you"},
        {"quote", "Quote"},         {"solid", "Solid"}};
    std::vector<std::pair<std::string, std::string>> actual;
    for (SlideTemplate slideTemplate : allCases<SlideTemplate>())
        actual.emplace_back(rawValue(slideTemplate), name(slideTemplate));
    EXPECT_EQ(actual, expected);
}

// Limits on show here: width from 0.05 to 1, height from 0.04 to 1, size from 8 to 400, and a
// position that keeps the whole box inside the slide.
TEST(TextBox, ClampedKeepsBoxesOnTheSlide) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y, width, height, size;
        double expectX, expectY, expectWidth, expectHeight, expectSize;
    };
    // The position depends on the limited width and height, so those come first: x 0.9 with width
    // 0.3 moves to 1 - 0.3 = 0.7, and x 0.5 with width 2 becomes width 1 at x 0. Not-a-number
    // falls to the lower limit of each field, which a plain comparison would not guarantee because
    // comparing with it is always false.
    const std::vector<Case> cases = {
        {0.9, 0.1, 0.3, 0.2, 40, 0.7, 0.1, 0.3, 0.2, 40},  {0.2, 0.1, 0.01, 0.2, 40, 0.2, 0.1, 0.05, 0.2, 40},
        {0.2, -0.3, 0.5, 0.01, 40, 0.2, 0, 0.5, 0.04, 40}, {0.1, 0.1, 0.5, 0.5, 500, 0.1, 0.1, 0.5, 0.5, 400},
        {0.1, 0.1, 0.5, 0.5, 2, 0.1, 0.1, 0.5, 0.5, 8},    {nan, nan, nan, nan, nan, 0, 0, 0.05, 0.04, 8},
        {inf, -inf, inf, 3, -inf, 0, 0, 1, 1, 8},          {0.5, 0.99, 2, 0.5, 20, 0, 0.5, 1, 0.5, 20},
    };
    for (const Case& c : cases) {
        TextBox box;
        // Fields are assigned one by one so that the raw values reach clamped() without passing
        // the constructor's own limits.
        box.x = c.x;
        box.y = c.y;
        box.width = c.width;
        box.height = c.height;
        box.size = c.size;
        box.text = "kept";
        const TextBox clamped = box.clamped();
        // Allows for rounding in results such as 1 - 0.3. A not-a-number result would still fail,
        // as it equals nothing.
        EXPECT_DOUBLE_EQ(clamped.x, c.expectX) << c.x;
        EXPECT_DOUBLE_EQ(clamped.y, c.expectY) << c.y;
        EXPECT_DOUBLE_EQ(clamped.width, c.expectWidth);
        EXPECT_DOUBLE_EQ(clamped.height, c.expectHeight);
        EXPECT_DOUBLE_EQ(clamped.size, c.expectSize);
        EXPECT_EQ(clamped.text, "kept");
    }
}

TEST(TextBox, ConstructorLimitsTheSizeButReadingDoesNot) {
    // The constructor pulls the size into 8 to 400, here 1000 down to 400 and below 1 up to 8.
    const TextBox big(UUID::random(), "t", 0.1, 0.1, 0.5, 0.5, std::nullopt, 1000, false, std::nullopt,
                      Align::left, false);
    EXPECT_EQ(big.size, 400);
    EXPECT_EQ(TextBox(UUID::random(), "t", 0.1, 0.1, 0.5, 0.5, std::nullopt, 1, false, std::nullopt,
                      Align::left, false)
                  .size,
              8);
    // Reading keeps stored numbers as they are, even a box lying outside the slide, so code that
    // needs a box within bounds must call clamped() itself. The missing font and colour keys are
    // accepted and read as absent.
    const TextBox read = ShowJSON::decode<TextBox>(R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","text":"t",
        "x":2,"y":-1,"width":0.5,"height":0.5,"size":1000,"bold":false,"align":"right","bullets":true})");
    EXPECT_EQ(read.size, 1000);
    EXPECT_EQ(read.x, 2);
    EXPECT_EQ(read.font, std::nullopt);
    EXPECT_EQ(read.color, std::nullopt);
    EXPECT_EQ(read.align, Align::right);
    // Identifiers are read in lower case but written in upper case, so their text should not be
    // compared without regard to case.
    EXPECT_EQ(read.id.string(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
}

TEST(TextBox, NonFiniteGeometryNeverEntersABox) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinity for y ends at 0, not at the lowest place that would fit, 1 - 0.04 = 0.96.
    const TextBox box(UUID::random(), "t", nan, std::numeric_limits<double>::infinity(), nan, nan,
                      std::nullopt, nan, false, std::nullopt, Align::left, false);
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(box.y, 0);
    EXPECT_EQ(box.width, 0.05);
    EXPECT_EQ(box.height, 0.04);
    EXPECT_EQ(box.size, 8);
    // JSON has no way to write not-a-number or infinity, so a constructor that let one through
    // would make the whole show impossible to save.
    EXPECT_NO_THROW(ShowJSON::encode(box));
}

TEST(TextBox, JSONKeys) {
    TextBox box(UUID::random(), "a\nb", 0.1, 0.2, 0.3, 0.4, std::string("SF Mono"), 30, true, 0x123456,
                Align::center, false);
    const JSON tree = ShowJSON::toJSON(box);
    EXPECT_EQ(tree["font"], "SF Mono");
    EXPECT_EQ(tree["color"], 0x123456);
    EXPECT_EQ(tree["align"], "center");
    EXPECT_EQ(ShowJSON::fromJSON<TextBox>(tree), box);

    // An absent font or colour leaves its key out altogether instead of writing null.
    box.font.reset();
    box.color.reset();
    const JSON bare = ShowJSON::toJSON(box);
    EXPECT_FALSE(bare.contains("font"));
    EXPECT_FALSE(bare.contains("color"));
    for (const char* key : {"id", "text", "x", "y", "width", "height", "size", "bold", "align", "bullets"}) {
        // Starts from a complete object each time, so exactly one required key is missing per
        // round.
        JSON missing = bare;
        missing.erase(key);
        EXPECT_THROW(ShowJSON::fromJSON<TextBox>(missing), ShowJSONError) << key;
    }
    JSON badAlign = bare;
    badAlign["align"] = "justified";
    EXPECT_THROW(ShowJSON::fromJSON<TextBox>(badAlign), ShowJSONError);
    // Assignment goes round the constructor, and encoding is then the last point that refuses such
    // a value.
    box.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(ShowJSON::encode(box), ShowJSONError);
}
