// A song's drawing as it answers, judged against the show open then: what lands, what fails with
// which sentence, and when the show it was drawn for has changed.

#include "QRVNLiveModel/Songs/DrawnSlides.hpp"
#include "ShowFixtures.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace QRVNLiveModel;
using ShowFixtures::id;

namespace {

// Starts from an item without a song and lets updatingSong fill it from the parsed lyrics. The id
// is the caller's, so two calls with one id give two states of the same song.
MediaItem song(const UUID& itemID, const std::string& lyrics) {
    const MediaItem empty(itemID, MediaKind::deck, "Grace", "made", std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt);
    return empty.updatingSong(Song::parsing(lyrics, LyricLook::overBackground, 2));
}

// The stored song, its words as a change asked them, and a new song.
const MediaItem stored = song(id(1), "Title: Grace\n[Verse 1]\nold words");
// Shares its id with stored, so a library holding one is holding the other's song in different
// words. The new song has an id that the stored library doesn't contain.
const MediaItem changed = song(id(1), "Title: Grace\n[Verse 1]\nnew words");
const MediaItem fresh = song(id(2), "Title: Morning\n[Verse 1]\nfirst light");

using Held = DrawnSlides::Held;

// The four differ in what the asker hands over: an update brings the song it was made from, an
// operator's change brings none but is to be kept, a song told early is new but also to be kept,
// and a plain new song has neither.
enum class Ask { newSong, update, toldEarly, operatorsChange };
enum class Drawing { drawn, diskErring, diskFull, failed };
// The show as it stands once the drawing is done, which may no longer be the one the drawing was
// asked for.
enum class Open { asAsked, holdsAsDrawn, songChanged, songGone, otherShow, none };

struct Case {
    const char* name;
    Ask ask;
    Drawing drawing;
    Open open;
    // What is expected: the sentence of a failure, else whether it lands, how it is held and
    // whether the unwritten pages are said.
    std::optional<std::string> fails;
    bool lands = false;
    // How the show already has the song: none when its id isn't there, asDrawn when the same item
    // is there, otherwise when the id is there with other content.
    Held held = Held::none;
    bool saysUnwritten = false;
};

// GoogleTest finds this by its name and the argument's type, and prints the case's name in a
// failure in place of its raw bytes.
void PrintTo(const Case& each, std::ostream* out) {
    *out << each.name;
}

// The reason comes from strerror, so the expected text follows the platform's wording. The string
// must stay above the table of cases, which copies it while the globals are initialised in order.
const std::string fullSentence =
    "The slides couldn't be written: " + std::string(std::strerror(ENOSPC)) + ".";
const std::string failedSentence = "The slide could not be drawn.";

// A landing, held so, saying its unwritten pages or not.
Case lands(const char* name, Ask ask, Drawing drawing, Open open, Held held, bool saysUnwritten) {
    return {name, ask, drawing, open, std::nullopt, true, held, saysUnwritten};
}

Case fails(const char* name, Ask ask, Drawing drawing, Open open, std::string sentence) {
    return {name, ask, drawing, open, std::move(sentence), false, Held::none, false};
}

// Neither a failing sentence nor a landing: the test reads that pair as a changed show.
Case showChanged(const char* name, Ask ask, Drawing drawing, Open open) {
    return {name, ask, drawing, open, std::nullopt, false, Held::none, false};
}

// Rows that differ in one column show what decides. A full disk refuses a new song but not one
// told early, and a show that is closed or replaced silences a failure that would otherwise be
// said.
const Case cases[] = {
    lands("a new song lands", Ask::newSong, Drawing::drawn, Open::asAsked, Held::none, false),
    lands("a new song on an erring disk lands with its pages owed", Ask::newSong, Drawing::diskErring,
          Open::asAsked, Held::none, true),
    fails("a new song on a full disk is refused with the reason", Ask::newSong, Drawing::diskFull,
          Open::asAsked, fullSentence),
    lands("a new song the asker was told is drawn lands on a full disk", Ask::toldEarly, Drawing::diskFull,
          Open::asAsked, Held::none, true),
    lands("a new song a kept copy placed is held as drawn", Ask::newSong, Drawing::drawn, Open::holdsAsDrawn,
          Held::asDrawn, false),
    fails("a drawing's failure is said", Ask::newSong, Drawing::failed, Open::asAsked, failedSentence),
    showChanged("a new song for a show no longer open", Ask::newSong, Drawing::drawn, Open::otherShow),
    showChanged("a new song refused for good in a show no longer open is not said", Ask::newSong,
                Drawing::diskFull, Open::otherShow),
    showChanged("a failure with no show open is not said", Ask::update, Drawing::failed, Open::none),
    lands("a change lands over the words it was made from", Ask::update, Drawing::drawn, Open::asAsked,
          Held::otherwise, false),
    lands("a change on an erring disk lands with its pages owed", Ask::update, Drawing::diskErring,
          Open::asAsked, Held::otherwise, true),
    lands("a change on a full disk is kept with its pages owed", Ask::update, Drawing::diskFull,
          Open::asAsked, Held::otherwise, true),
    lands("a change a Save As already kept is held as drawn", Ask::update, Drawing::drawn, Open::holdsAsDrawn,
          Held::asDrawn, false),
    lands("a change kept already on a full disk still says its pages", Ask::update, Drawing::diskFull,
          Open::holdsAsDrawn, Held::asDrawn, true),
    showChanged("a change whose song changed meanwhile", Ask::update, Drawing::drawn, Open::songChanged),
    showChanged("a change whose song was deleted meanwhile", Ask::update, Drawing::drawn, Open::songGone),
    showChanged("a change with no show open", Ask::update, Drawing::drawn, Open::none),
    lands("the operator's change lands over the words the show holds then", Ask::operatorsChange,
          Drawing::drawn, Open::songChanged, Held::otherwise, false),
    lands("the operator's change of a deleted song finds it held nowhere", Ask::operatorsChange,
          Drawing::drawn, Open::songGone, Held::none, false),
    lands("the operator's change on a full disk is kept", Ask::operatorsChange, Drawing::diskFull,
          Open::asAsked, Held::otherwise, true),
};

// Holds nothing of its own; TEST_P needs a fixture class that carries the parameter.
class DrawnSlidesTest : public testing::TestWithParam<Case> {};

// Turns a row into the three inputs of judge, namely what was asked, what the drawing gave and
// which show is open, then checks the kind of outcome before its content.
TEST_P(DrawnSlidesTest, JudgedAgainstTheShowOpenAtTheLanding) {
    const Case& each = GetParam();
    const bool isNew = each.ask == Ask::newSong || each.ask == Ask::toldEarly;
    const MediaItem asked = isNew ? fresh : changed;

    // The id comes from the same fixture that builds the open show further down, so the two match
    // unless the row asks for another show.
    DrawnSlides::Asked ask{ShowFixtures::show(std::vector<Cue>{}).id, std::nullopt, false};
    // With a base, the song in the show must still equal it. An operator's change goes without
    // one, and so lands over a song that has changed, where an update doesn't.
    if (each.ask == Ask::update) {
        ask.base = stored;
    }
    // False for a plain new song alone, which is why that is the one ask a full disk turns into a
    // failure.
    ask.keepsChange =
        each.ask == Ask::update || each.ask == Ask::toldEarly || each.ask == Ask::operatorsChange;

    // Starts as the drawn item; the branches below replace it with another kind of result, where a
    // bare string stands for a failed drawing.
    DrawnSlides::Result result = asked;
    if (each.drawing == Drawing::diskErring) {
        // Carries the error number beside its text, since EIO and ENOSPC end differently for a new
        // song: it lands on the first and is refused on the second.
        result = SlidesUnwritten{asked, std::strerror(EIO), EIO};
    } else if (each.drawing == Drawing::diskFull) {
        result = SlidesUnwritten{asked, std::strerror(ENOSPC), ENOSPC};
    } else if (each.drawing == Drawing::failed) {
        result = failedSentence;
    }

    std::vector<MediaItem> library{stored};
    if (each.open == Open::holdsAsDrawn) {
        // A new song joins the stored one, while a change takes its place, as both have the same
        // id.
        library = isNew ? std::vector<MediaItem>{stored, asked} : std::vector<MediaItem>{asked};
    } else if (each.open == Open::songChanged) {
        // The name alone differs and the words stay the same, yet an update must no longer land:
        // the base is compared beyond its lyrics.
        auto renamed = stored;
        renamed.name = "Grace (late)";
        library = {renamed};
    } else if (each.open == Open::songGone) {
        library = {};
    }
    auto show = ShowFixtures::show(std::vector<Cue>{}, library);
    if (each.open == Open::otherShow) {
        show.id = id(77);
    }

    // A null show means that none is open.
    const auto outcome = DrawnSlides::judge(result, ask, each.open == Open::none ? nullptr : &show);

    if (each.fails) {
        const auto* failed = std::get_if<DrawnSlides::Fails>(&outcome);
        // Stops the test here, before the pointer is read, if the outcome is of another kind.
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->sentence, *each.fails);
    } else if (!each.lands) {
        EXPECT_TRUE(std::holds_alternative<DrawnSlides::ShowChanged>(outcome));
    } else {
        const auto* landed = std::get_if<DrawnSlides::Lands>(&outcome);
        ASSERT_NE(landed, nullptr);
        // The item as asked, whether its pages were written or not.
        EXPECT_EQ(landed->item, asked);
        EXPECT_EQ(landed->held, each.held);
        if (each.saysUnwritten) {
            // Rows that expect this sentence have a full or an erring disk, so whatever isn't full
            // is EIO.
            const auto reason = std::string(std::strerror(each.drawing == Drawing::diskFull ? ENOSPC : EIO));
            EXPECT_EQ(landed->unwritten,
                      "The slides couldn't be written: " + reason +
                          ". The change is kept in the show, and its slides are drawn once "
                          "the disk takes them.");
        } else {
            EXPECT_EQ(landed->unwritten, std::nullopt);
        }
    }
}

// GoogleTest accepts letters, digits and underscores in these names and wants each to be unique.
// Spaces become underscores and other signs are dropped, so "a drawing's failure is said" turns
// into a_drawings_failure_is_said. Two rows that differ in punctuation alone would clash.
INSTANTIATE_TEST_SUITE_P(Cases, DrawnSlidesTest, testing::ValuesIn(cases), [](const auto& info) {
    std::string name;
    for (const char* letter = info.param.name; *letter; ++letter) {
        // The cast matters: isalnum is undefined for a negative char.
        if (std::isalnum(static_cast<unsigned char>(*letter))) {
            name += *letter;
        } else if (*letter == ' ') {
            name += '_';
        }
    }
    return name;
});

} // namespace
