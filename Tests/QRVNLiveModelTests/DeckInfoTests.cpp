/*
 * Checks how a deck moves between two forms: pages imported from elsewhere, and slides made here
 * that can be edited. Two builders give those forms, one leaving the made list unset and one
 * filling it with a slide for each page, and the tests then change copies of the result. They
 * follow a deck through its conversion for editing, the choice of the slide to select after an
 * edit, the stepping between named groups, and the trip to JSON and back. Slides get random ids,
 * so a test that compares decks by id copies a deck and never builds it twice.
 */
#include "QRVNLiveModel/Songs/DeckInfo.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// The fifth constructor argument, the made slides, stays unset here, and that is what makes the
// deck count as imported. Page paths carry their index, so a page that ends up at the wrong place
// shows in a comparison.
DeckInfo importedDeck(std::size_t pageCount, std::vector<std::string> notes = {},
                      std::vector<DeckGroup> groups = {}) {
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < pageCount; ++i)
        pages.push_back("Decks/talk/page-" + std::to_string(i) + ".png");
    return DeckInfo(pages, std::move(notes), std::move(groups), "PDF", std::nullopt, std::nullopt,
                    std::nullopt);
}

// Each call draws a new id, so two slides with the same title still differ.
MadeSlide textSlide(const std::string& title) {
    return MadeSlide(UUID::random(), MadeSlide::Layout::title, title, "", 0, std::nullopt, "", std::nullopt,
                     false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Page i and slide i belong together by index. A count of 0 gives a made list that is present but
// empty, which is not the same as the unset list of an imported deck.
DeckInfo madeDeck(std::size_t count) {
    std::vector<MadeSlide> slides;
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < count; ++i) {
        slides.push_back(textSlide("Slide " + std::to_string(i)));
        pages.push_back("Slides/" + std::to_string(i) + ".png");
    }
    return DeckInfo(pages, {}, {}, "Quorvane", slides, std::nullopt, std::nullopt);
}

} // namespace

TEST(DeckInfo, NotesByPage) {
    const DeckInfo deck = importedDeck(4, {"one", "two"});
    EXPECT_EQ(deck.note(0), "one");
    EXPECT_EQ(deck.note(1), "two");
    // The index is signed and may lie outside the notes. Below zero, or past the two notes given,
    // the answer is an empty string, even though pages 2 and 3 exist.
    EXPECT_EQ(deck.note(-1), "");
    EXPECT_EQ(deck.note(2), "");
    EXPECT_EQ(deck.note(3), "");
    EXPECT_EQ(deck.slideCount(), 4);
    EXPECT_FALSE(deck.isMade());
}

TEST(DeckInfo, PrepareForEditingTurnsPagesIntoSlides) {
    DeckInfo deck = importedDeck(3, {"first note"},
                                 {DeckGroup("Intro", 0), DeckGroup("Welcome", 0), DeckGroup("Talk", 2)});
    // Taken before the conversion, to show that it adds slides and leaves the pages and groups as
    // they were.
    const DeckInfo before = deck;
    ASSERT_TRUE(deck.prepareForEditing());
    ASSERT_TRUE(deck.made);
    ASSERT_EQ(deck.made->size(), 3u);
    EXPECT_EQ(deck.pages, before.pages);
    EXPECT_EQ(deck.groups, before.groups);
    for (std::size_t i = 0; i < 3; ++i) {
        const MadeSlide& slide = (*deck.made)[i];
        EXPECT_EQ(slide.layout, MadeSlide::Layout::solid);
        EXPECT_EQ(slide.color, 0x0B0B0D);
        EXPECT_EQ(slide.importedPage, deck.pages[i]);
        EXPECT_TRUE(slide.effectiveBoxes().empty());
        EXPECT_EQ(slide.boxes, std::vector<TextBox>{});
        // isClear is an optional, so this asks that it was never set: an explicit false would fail
        // here as well.
        EXPECT_FALSE(slide.isClear || slide.lyricSource || slide.imageID);
    }
    EXPECT_EQ((*deck.made)[0].notes, "first note");
    EXPECT_EQ((*deck.made)[1].notes, "");
    EXPECT_EQ((*deck.made)[0].sectionName, "Intro");
    // Two groups start on page 0, so the slide takes the first as its sectionName and lists both,
    // in group order. Page 1 lies after them but starts no group and gets no name. Page 2 starts
    // one group, so its name is enough and the list stays unset.
    EXPECT_EQ((*deck.made)[0].sectionNames, (std::vector<std::string>{"Intro", "Welcome"}));
    EXPECT_EQ((*deck.made)[1].sectionName, std::nullopt);
    EXPECT_EQ((*deck.made)[2].sectionName, "Talk");
    EXPECT_EQ((*deck.made)[2].sectionNames, std::nullopt);
    // The pages still have their old paths, but each slide names its own page as importedPage, and
    // that keeps them from counting as legacy.
    EXPECT_FALSE(deck.hasLegacyNativePages());

    const DeckInfo prepared = deck;
    // A second call must refuse and leave the slides alone, or it would replace edits made since
    // the first.
    EXPECT_FALSE(deck.prepareForEditing());
    EXPECT_EQ(deck, prepared);

    // Whether the list is present decides, not its length: a made deck without slides is refused,
    // while an imported deck without pages is converted and gets an empty list.
    DeckInfo emptyMade = madeDeck(0);
    EXPECT_FALSE(emptyMade.prepareForEditing());
    EXPECT_TRUE(emptyMade.made->empty());
    DeckInfo noPages = importedDeck(0);
    EXPECT_TRUE(noPages.prepareForEditing());
    EXPECT_TRUE(noPages.made->empty());
}

// A selected slide that is still in the deck stays selected. One that is gone is looked up in the
// earlier deck, and the slide now at its index is taken, or the last one where the deck has become
// too short.
TEST(DeckInfo, EditorSelection) {
    const DeckInfo six = madeDeck(6);
    const UUID selected = (*six.made)[5].id;

    // The selected slide was at index 5 of six. Five remain, with 4 as the last index, so the
    // selection falls back to 4.
    DeckInfo shorter = six;
    shorter.made->erase(shorter.made->begin() + 5);
    EXPECT_EQ(shorter.editorSelection(selected, &six), (*shorter.made)[4].id);

    DeckInfo seven = madeDeck(7);
    // Copied, since a second madeDeck(7) would have other ids. With index 5 removed, the slide
    // that followed it has moved from 6 to 5 and is selected.
    DeckInfo sevenWithout = seven;
    sevenWithout.made->erase(sevenWithout.made->begin() + 5);
    EXPECT_EQ(sevenWithout.editorSelection((*seven.made)[5].id, &seven), (*sevenWithout.made)[5].id);

    // No earlier deck is needed while the slide is still there.
    EXPECT_EQ(six.editorSelection((*six.made)[2].id, nullptr), (*six.made)[2].id);
    EXPECT_EQ(six.editorSelection(std::nullopt, &seven), (*six.made)[0].id);
    // An id found in neither deck gives no index to go by, so the first slide is taken, as it is
    // with no selection.
    EXPECT_EQ(six.editorSelection(UUID::random(), &seven), (*six.made)[0].id);
    EXPECT_EQ(six.editorSelection(selected, nullptr), selected);
    // Without made slides there is nothing to select, whether the list is empty or unset, even
    // though the earlier deck knows the id.
    EXPECT_EQ(madeDeck(0).editorSelection(selected, &six), std::nullopt);
    EXPECT_EQ(importedDeck(3).editorSelection(selected, &six), std::nullopt);
}

// A key goes to the next group after the current slide whose name begins with it, in either case,
// and wraps round at the end. For V the groups start at 0 and 6: from 0 or 2 it goes to 6, and
// from 6 back to 0.
TEST(DeckInfo, SectionKeysStepThroughMatchingGroups) {
    DeckInfo deck = importedDeck(9, {},
                                 {DeckGroup("Verse 1", 0), DeckGroup("Chorus", 3), DeckGroup("verse 2", 6),
                                  DeckGroup("", 8), DeckGroup("Élan", 7)});
    EXPECT_EQ(deck.slide("V", 0), 6);
    EXPECT_EQ(deck.slide("V", 6), 0);
    EXPECT_EQ(deck.slide("v", 2), 6);
    // The one group that matches starts on the current slide, so the step wraps round to where it
    // began.
    EXPECT_EQ(deck.slide("c", 3), 3);
    EXPECT_EQ(deck.slide("x", 0), std::nullopt);
    EXPECT_EQ(deck.slide("é", 0), 7);
    // E followed by a combining acute accent must match the single letter É, so the comparison
    // can't go by bytes.
    EXPECT_EQ(deck.slide("E\u0301", 0), 7);
    // An empty key matches nothing, not even the group with an empty name at 8.
    EXPECT_EQ(deck.slide("", 0), std::nullopt);
}

TEST(DeckInfo, LegacyNativePages) {
    EXPECT_FALSE(importedDeck(2).hasLegacyNativePages());
    DeckInfo deck = madeDeck(2);
    EXPECT_FALSE(deck.hasLegacyNativePages());
    // The slide at index 0 doesn't name this path as its importedPage, so the page counts as
    // legacy until it does.
    deck.pages[0] = "Decks/old/0.png";
    EXPECT_TRUE(deck.hasLegacyNativePages());
    (*deck.made)[0].importedPage = "Decks/old/0.png";
    EXPECT_FALSE(deck.hasLegacyNativePages());
    // Three pages now stand against two slides, so the page at index 2 has no slide to claim it.
    deck.pages.push_back("Decks/old/2.png");
    EXPECT_TRUE(deck.hasLegacyNativePages()) << "a page without a made slide at its index";
}

TEST(MadeSlide, ClearFlagAndEffectiveBoxes) {
    const MadeSlide opaque = textSlide("T");
    EXPECT_EQ(opaque.isClear, std::nullopt);
    // An unset flag leaves no key in the JSON, so it reads back as unset and not as false.
    EXPECT_FALSE(ShowJSON::toJSON(opaque).contains("isClear"));
    MadeSlide clear = textSlide("T");
    clear.isClear = false;
    EXPECT_EQ(ShowJSON::toJSON(clear)["isClear"], false) << "an explicit false is kept as stored";

    // The title is still "T": the solid layout alone leaves it without a box.
    MadeSlide solid = textSlide("T");
    solid.layout = MadeSlide::Layout::solid;
    EXPECT_TRUE(solid.effectiveBoxes().empty());
    // The text of this slide is empty and gives no box of its own, so the title's box is the
    // single one.
    const auto first = opaque.effectiveBoxes();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text, "T");

    // An imported page takes precedence over the title layout, which would otherwise give a box
    // for "T".
    MadeSlide imported = textSlide("T");
    imported.importedPage = "Decks/a.png";
    EXPECT_TRUE(imported.isImported());
    EXPECT_TRUE(imported.effectiveBoxes().empty());

    MadeSlide named = textSlide("T");
    EXPECT_TRUE(named.effectiveSectionNames().empty());
    named.sectionName = "A";
    EXPECT_EQ(named.effectiveSectionNames(), std::vector<std::string>{"A"});
    // Once set, the list overrides the single name, even when empty: "A" is still stored but no
    // longer counts.
    named.sectionNames = std::vector<std::string>{};
    EXPECT_TRUE(named.effectiveSectionNames().empty());

    EXPECT_EQ(name(MadeSlide::Layout::titleAndText), "Title + text");
    EXPECT_EQ(fromRawValue<MadeSlide::Layout>("statement"), MadeSlide::Layout::statement);
}

TEST(MadeSlide, TemplateBoxesKeepTheirIDsBetweenReadingsAndDifferBetweenSlidesAndPlaces) {
    // Fresh ids on every reading sent an editor's change of a template box to no box at all.
    MadeSlide slide = textSlide("Title");
    slide.layout = MadeSlide::Layout::titleAndText;
    slide.text = "Body";
    const auto first = slide.effectiveBoxes();
    const auto second = slide.effectiveBoxes();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first, second);
    EXPECT_NE(first[0].id, first[1].id);
    for (const auto& box : first) {
        // The version is the high half of byte 6 and the variant the top two bits of byte 8: 0x5A
        // >> 4 is 5, and 0x9C >> 6 is 2.
        EXPECT_EQ(box.id.bytes()[6] >> 4, 5) << "a name-based SHA-1 id";
        EXPECT_EQ(box.id.bytes()[8] >> 6, 2) << "of the RFC 4122 variant";
    }

    // The copy differs from the slide in its id alone, so nothing else can account for the
    // different box id.
    MadeSlide other = slide;
    other.id = QRVNSupport::UUID::random();
    EXPECT_NE(other.effectiveBoxes()[0].id, first[0].id);

    MadeSlide retitled = slide;
    retitled.title = "Another title";
    EXPECT_EQ(retitled.effectiveBoxes()[0].id, first[0].id) << "the id follows the slide and place, not the words";
}

TEST(DeckInfo, JSONKeys) {
    DeckInfo deck = importedDeck(2, {"n"}, {DeckGroup("G", 1)});
    // Fills the made list, which the missing-key and bad-layout checks below take apart.
    deck.prepareForEditing();
    deck.background = CountdownLook::Backdrop::builtIn(BuiltInBackdrop::ember);
    // Present but empty, so the round trip also shows that an empty list doesn't come back as
    // unset.
    deck.lyricSources = std::vector<LyricSlideSource>{};
    const JSON tree = ShowJSON::toJSON(deck);
    EXPECT_EQ(ShowJSON::fromJSON<DeckInfo>(tree), deck);
    EXPECT_EQ(tree["groups"][0]["firstSlide"], 1);

    // These three keys may be absent: each then reads as unset, and made is not written out again.
    JSON bare = tree;
    for (const char* key : {"made", "lyricSources", "background"})
        bare.erase(key);
    const DeckInfo read = ShowJSON::fromJSON<DeckInfo>(bare);
    EXPECT_FALSE(read.made || read.lyricSources || read.background);
    EXPECT_FALSE(ShowJSON::toJSON(read).contains("made"));
    for (const char* key : {"pages", "notes", "groups", "source"}) {
        JSON missing = tree;
        missing.erase(key);
        EXPECT_THROW(ShowJSON::fromJSON<DeckInfo>(missing), ShowJSONError) << key;
    }
    for (const char* key : {"id", "layout", "title", "text", "color", "notes"}) {
        JSON missing = tree;
        missing["made"][0].erase(key);
        EXPECT_THROW(ShowJSON::fromJSON<DeckInfo>(missing), ShowJSONError) << key;
    }
    // Layout names are matched exactly, so a capital letter is enough for a refusal, and the
    // error's path has to lead to the slides.
    JSON badLayout = tree;
    badLayout["made"][1]["layout"] = "Title";
    try {
        ShowJSON::fromJSON<DeckInfo>(badLayout);
        // FAIL returns from the test and throws nothing, so the catch below can't swallow it.
        FAIL();
    } catch (const ShowJSONError& error) {
        EXPECT_NE(error.pathText().find("made"), std::string::npos) << error.pathText();
    }
    // A null name is refused and not read as an empty one.
    JSON nullGroup = tree;
    nullGroup["groups"][0]["name"] = nullptr;
    EXPECT_THROW(ShowJSON::fromJSON<DeckInfo>(nullGroup), ShowJSONError);
}
