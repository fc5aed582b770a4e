// The slide editor's rules as tables: the slide list, the canvas geometry and box changes, the
// typing field's look and what the panel's controls write.

#include "QRVNLive/SlideEditor/SlideEditorLogic.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QRVNLive::SlideEditing;
using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::SlideTemplate;
using QRVNLiveModel::TextBox;
using QRVNSupport::UUID;

// Checks the slide editor's rules on slides and boxes built in memory, with no widget or window.
// Each test builds its own deck or box, passes it to the editing functions, which change it in
// place, and compares the result with worked values. Box edits find their box by id through
// changeBox, and edits to one slide of a deck find it by id through applySlideChange, which first
// stores the template's boxes if the slide has none. Box positions and sizes are fractions of the
// slide, while drags and canvas sizes are in pixels. Slides made by slideNamed start without
// stored boxes, and several tests depend on that.
MadeSlide slideNamed(const std::string& title, std::int64_t color = 0x24242A) {
    return MadeSlide(UUID::random(), MadeSlide::Layout::title, title, "", color, std::nullopt, "notes of " + title,
                     std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// All four numbers are fractions of the slide, so a width of 0.4 is 384 pixels on a 960 wide
// canvas. Each call draws a new id, so two boxes with the same numbers are still different boxes.
TextBox boxAt(double x, double y, double width, double height) {
    return TextBox(UUID::random(), "Words", x, y, width, height, std::nullopt, 64, false, std::nullopt,
                   TextBox::Align::center, false);
}

std::vector<std::string> titles(const std::vector<MadeSlide>& slides) {
    std::vector<std::string> result;
    for (const auto& slide : slides) {
        result.push_back(slide.title);
    }
    return result;
}

TEST(SlideList, AddSlideGoesBeforeOrAfterTheCurrentSlideAndTakesItsLook) {
    struct Case {
        const char* name;
        std::size_t current;
        NewSlide kind;
        Placement placement;
        std::size_t expectedAt;
    };
    const Case cases[] = {
        {"new before the first", 0, NewSlide::plain, Placement::before, 0},
        {"new after the last", 2, NewSlide::plain, Placement::after, 3},
        {"black after the middle", 1, NewSlide::black, Placement::after, 2},
        {"copy after the first", 0, NewSlide::copy, Placement::after, 1},
    };
    for (const auto& c : cases) {
        std::vector<MadeSlide> slides{slideNamed("A"), slideNamed("B"), slideNamed("C")};
        // These three values differ from what slideNamed sets, so the checks below can tell what a
        // new slide inherits, what it drops and what a duplicate keeps.
        slides[c.current].imageID = UUID::random();
        slides[c.current].isClear = true;
        slides[c.current].sectionName = "Verse";
        // A copy, not a reference: the insertion shifts the list, and in the first case index 0
        // holds the new slide afterwards.
        const auto base = slides[c.current];
        const UUID id = UUID::random();
        EXPECT_EQ(addSlide(slides, c.current, c.kind, c.placement, id), id) << c.name;
        // Stops the test here on a wrong count, since expectedAt reaches 3 and would index past a
        // list that did not grow.
        ASSERT_EQ(slides.size(), 4u) << c.name;
        const MadeSlide& made = slides[c.expectedAt];
        EXPECT_EQ(made.id, id) << c.name;
        switch (c.kind) {
        case NewSlide::plain:
            EXPECT_EQ(made.color, base.color) << c.name;
            EXPECT_EQ(made.imageID, base.imageID) << c.name;
            EXPECT_EQ(made.isClear, std::optional<bool>(true)) << c.name;
            EXPECT_EQ(made.title, "") << c.name;
            EXPECT_EQ(made.notes, "") << c.name;
            EXPECT_EQ(made.sectionName, std::nullopt) << c.name;
            ASSERT_TRUE(made.boxes) << c.name;
            EXPECT_EQ(made.boxes->size(), 1u) << c.name;
            break;
        case NewSlide::black:
            EXPECT_EQ(made.layout, MadeSlide::Layout::solid) << c.name;
            EXPECT_EQ(made.color, 0x000000) << c.name;
            EXPECT_EQ(made.imageID, std::nullopt) << "a black slide is black over a picture too";
            // An empty stored list is not the same as no list: without one the slide shows its
            // template's boxes, with an empty one it shows none.
            EXPECT_EQ(made.boxes, std::optional<std::vector<TextBox>>(std::vector<TextBox>{})) << c.name;
            EXPECT_EQ(made.isClear, std::nullopt) << c.name;
            break;
        case NewSlide::copy: {
            MadeSlide expected = base;
            expected.id = id;
            EXPECT_EQ(made, expected) << "a duplicate keeps everything but its id";
            break;
        }
        }
    }
}

TEST(SlideList, AnEmptyDeckTakesOneSlideOnAnyInsertion) {
    for (const auto kind : {NewSlide::plain, NewSlide::black, NewSlide::copy}) {
        for (const auto placement : {Placement::before, Placement::after}) {
            std::vector<MadeSlide> slides;
            // With no slides currentIndex gives nullopt, and addSlide has to accept that as the
            // current position for each kind and placement.
            addSlide(slides, currentIndex(slides, std::nullopt), kind, placement, UUID::random());
            ASSERT_EQ(slides.size(), 1u);
            if (kind == NewSlide::black) {
                EXPECT_EQ(slides[0].color, 0x000000);
                continue;
            }
            EXPECT_EQ(slides[0].layout, MadeSlide::Layout::title);
            EXPECT_EQ(slides[0].color, 0x0B0B0D) << "a title slide on the house black";
            EXPECT_EQ(slides[0].boxes.has_value(), kind == NewSlide::plain)
                << "a copy in an empty deck is the fresh slide, without boxes of its own";
        }
    }
}

TEST(SlideList, CurrentIndexMoveDeleteAndPaste) {
    std::vector<MadeSlide> slides{slideNamed("A"), slideNamed("B"), slideNamed("C")};
    EXPECT_EQ(currentIndex(slides, slides[2].id), 2u);
    EXPECT_EQ(currentIndex(slides, UUID::random()), 0u) << "a stale selection shows the first slide";
    EXPECT_EQ(currentIndex(slides, std::nullopt), 0u);
    EXPECT_EQ(currentIndex({}, slides[0].id), std::nullopt);

    // The last argument is an offset from the index: 0 - 1 and 2 + 1 both fall outside a list of
    // three, so the order must stay as it was.
    swapSlides(slides, 0, -1);
    swapSlides(slides, 2, 1);
    EXPECT_EQ(titles(slides), (std::vector<std::string>{"A", "B", "C"})) << "moves past the ends do nothing";
    swapSlides(slides, 0, 1);
    EXPECT_EQ(titles(slides), (std::vector<std::string>{"B", "A", "C"}));

    // The neighbour is asked for while the slide is still in the list. The order is now B, A, C,
    // so deleting either end selects A, at index 1.
    EXPECT_EQ(deletionNeighbour(slides, 0), slides[1].id) << "the next slide";
    EXPECT_EQ(deletionNeighbour(slides, 2), slides[1].id) << "the one before the last";
    EXPECT_EQ(deletionNeighbour({slides[0]}, 0), std::nullopt) << "the last slide is never deleted";

    // Held by value, because pasteSlide inserts into the same list the slide came from. Pasting C
    // after row 0 of B, A, C gives B, C, A, C.
    const MadeSlide copied = slides[2];
    const UUID id = UUID::random();
    pasteSlide(slides, copied, 0, id);
    EXPECT_EQ(titles(slides), (std::vector<std::string>{"B", "C", "A", "C"}));
    EXPECT_EQ(slides[1].id, id) << "a paste has an id of its own";
    pasteSlide(slides, copied, 40, UUID::random());
    EXPECT_EQ(slides.back().title, "C") << "after a row past the end: at the end";
}

TEST(SlideList, CountMenusAndBar) {
    EXPECT_EQ(slideCountText(0), QStringLiteral("0 slides · changes show up at once, even live"));
    EXPECT_EQ(slideCountText(1), QStringLiteral("1 slide · changes show up at once, even live"));
    EXPECT_EQ(slideCountText(12), QStringLiteral("12 slides · changes show up at once, even live"));

    struct Case {
        std::size_t count;
        std::optional<std::size_t> current;
        bool down, up, remove;
    };
    // Down needs a slide after the current one, up needs one before it, and remove needs at least
    // two slides. With 3 slides and current 2, down is off while up and remove are on. Without a
    // current slide all three are off.
    for (const auto& c : {Case{0, std::nullopt, false, false, false}, Case{1, 0, false, false, false},
                          Case{3, 0, true, false, true}, Case{3, 1, true, true, true}, Case{3, 2, false, true, true}}) {
        const auto bar = barState(c.count, c.current);
        EXPECT_EQ(bar.moveDown, c.down) << c.count;
        EXPECT_EQ(bar.moveUp, c.up) << c.count;
        EXPECT_EQ(bar.remove, c.remove) << c.count;
    }

    // Gives nullopt when the menu has no such entry, which keeps a missing entry apart from a
    // disabled one. The checks below need both answers.
    const auto enabled = [](const std::vector<MenuEntry>& menu, MenuEntry::Action action) {
        for (const auto& entry : menu) {
            if (entry.action == action) {
                return std::optional<bool>(entry.enabled);
            }
        }
        return std::optional<bool>();
    };
    using A = MenuEntry::Action;
    // The third argument tells whether a slide has been copied and only greys the paste entry,
    // while the fourth decides whether the entry for showing the slide now is in the menu at all.
    const auto first = slideMenu(0, 3, false, false);
    EXPECT_EQ(enabled(first, A::moveUp), false);
    EXPECT_EQ(enabled(first, A::moveDown), true);
    EXPECT_EQ(enabled(first, A::paste), false) << "nothing copied yet";
    EXPECT_EQ(enabled(first, A::showNow), std::nullopt) << "no cue plays the deck";
    const auto last = slideMenu(2, 3, true, true);
    EXPECT_EQ(enabled(last, A::moveDown), false);
    EXPECT_EQ(enabled(last, A::paste), true);
    EXPECT_EQ(last.back().title, QStringLiteral("Show this slide now"));
    EXPECT_EQ(enabled(slideMenu(0, 1, false, false), A::remove), false);
    EXPECT_EQ(insertionMenu().size(), 5u);
}

TEST(SingleSlideChange, StoresTemplateBoxesFirstAndFindsTheSlideByID) {
    std::vector<MadeSlide> slides{slideNamed("A"), slideNamed("B")};
    // A full copy of the deck, used twice: to show that an unknown id leaves the list untouched,
    // and later that storing the boxes alone makes it differ.
    const auto before = slides;
    EXPECT_FALSE(applySlideChange(slides, UUID::random(), [](MadeSlide& s) { s.notes = "x"; }))
        << "a slide gone by undo";
    EXPECT_EQ(slides, before);

    // A notes change on a slide without stored boxes stores the template's, ids and all.
    const auto shown = slides[1].effectiveBoxes();
    // The new notes equal those slideNamed already wrote, so the stored boxes are the only
    // difference this call can make.
    EXPECT_TRUE(applySlideChange(slides, slides[1].id, [](MadeSlide& s) { s.notes = "notes of B"; }));
    ASSERT_TRUE(slides[1].boxes);
    EXPECT_EQ(*slides[1].boxes, shown);
    EXPECT_NE(slides, before) << "storing the boxes alone is a change";

    const auto stored = slides;
    // The boxes are stored by now and the notes are equal, so a second identical call must leave
    // the deck equal to the copy.
    applySlideChange(slides, slides[1].id, [](MadeSlide& s) { s.notes = "notes of B"; });
    EXPECT_EQ(slides, stored) << "the same value again changes nothing";
}

TEST(SingleSlideChange, TheFirstChangeOfATemplateSlideReachesTheBoxTouched) {
    // Template boxes once took new ids on every reading, so the first drag reached no box.
    std::vector<MadeSlide> slides{slideNamed("Title")};
    // The id is read before anything is stored, as a drag would read it from the box on screen. It
    // must match the id that applySlideChange then stores, or changeBox finds nothing to move.
    const TextBox touched = slides[0].effectiveBoxes().front();
    const QSizeF canvas(960, 540);
    applySlideChange(slides, slides[0].id, [&](MadeSlide& s) {
        // Pixels become fractions by dividing by the canvas: -48 / 960 = -0.05 across and 27 / 540
        // = 0.05 down.
        changeBox(s, touched.id, [&](TextBox& b) { moveBy(b, QPointF(-48, 27), canvas); }, Clamp::yes);
    });
    ASSERT_TRUE(slides[0].boxes);
    EXPECT_NEAR(slides[0].boxes->front().x, touched.x - 0.05, 1e-9);
    EXPECT_NEAR(slides[0].boxes->front().y, touched.y + 0.05, 1e-9);
}

TEST(Canvas, SizesFitSixteenByNineWithMinimums) {
    struct Case {
        QSizeF pane;
        QSizeF expected;
    };
    // The expected sizes leave 40 pixels in each direction. A 1000 × 600 pane leaves 960 × 560,
    // and the width decides: 960 × 9 / 16 = 540. At 1600 × 600 the height decides: 560 × 16 / 9 =
    // 995.56. At 120 × 100 the fit would be 80 × 45, so the minimums of 100 and 56 apply, which
    // are not exactly 16:9.
    for (const auto& c : {Case{{1000, 600}, {960, 540}}, Case{{1600, 600}, {995.5555, 560}},
                          Case{{120, 100}, {100, 56}}}) {
        const QSizeF size = canvasSize(c.pane);
        EXPECT_NEAR(size.width(), c.expected.width(), 0.001) << c.pane.width();
        EXPECT_NEAR(size.height(), c.expected.height(), 0.001) << c.pane.width();
    }
    // The canvas is centred in the pane: (1000 - 960) / 2 = 20 and (600 - 540) / 2 = 30.
    const QRectF placed = canvasRect({1000, 600});
    EXPECT_EQ(placed.topLeft(), QPointF(20, 30));
}

TEST(Canvas, MovesResizesAndNudgesCommitClamped) {
    const QSizeF canvas(960, 540);
    struct Case {
        const char* name;
        TextBox box;
        std::function<void(TextBox&)> change;
        double x, y, width, height;
    };
    // Clamping keeps the size and moves the box back inside. The first drag adds 480 / 960 = 0.5,
    // giving x = 1.0, which returns to 1 - 0.4 = 0.6. The growth adds 0.2 to the width, and x goes
    // from 0.7 to 1 - 0.5 = 0.5. Sizes stop at 0.05 by 0.04. An arrow key moves by 0.01, with
    // Shift by 0.05. Centring gives (1 - 0.4) / 2 = 0.3 and (1 - 0.16) / 2 = 0.42.
    const Case cases[] = {
        {"dragged right by half the canvas, flush right", boxAt(0.5, 0.2, 0.4, 0.16),
         [&](TextBox& b) { moveBy(b, QPointF(480, 0), canvas); }, 0.6, 0.2, 0.4, 0.16},
        {"grown past the right edge, pulled left", boxAt(0.7, 0.2, 0.3, 0.16),
         [&](TextBox& b) { resizeBy(b, QPointF(192, 0), canvas); }, 0.5, 0.2, 0.5, 0.16},
        {"dragged far up and left, the smallest box", boxAt(0.3, 0.3, 0.4, 0.16),
         [&](TextBox& b) { resizeBy(b, QPointF(-2000, -2000), canvas); }, 0.3, 0.3, 0.05, 0.04},
        {"Shift+Right at the edge", boxAt(0.9, 0.2, 0.1, 0.1), [](TextBox& b) { nudge(b, Arrow::right, true); }, 0.9,
         0.2, 0.1, 0.1},
        {"Right", boxAt(0.3, 0.2, 0.1, 0.1), [](TextBox& b) { nudge(b, Arrow::right, false); }, 0.31, 0.2, 0.1, 0.1},
        {"Shift+Up", boxAt(0.3, 0.2, 0.1, 0.1), [](TextBox& b) { nudge(b, Arrow::up, true); }, 0.3, 0.15, 0.1, 0.1},
        {"Center on slide", boxAt(0, 0, 0.4, 0.16), [](TextBox& b) { centerBox(b); }, 0.3, 0.42, 0.4, 0.16},
    };
    for (const auto& c : cases) {
        MadeSlide slide = slideNamed("S");
        slide.boxes = std::vector<TextBox>{c.box};
        changeBox(slide, c.box.id, c.change, Clamp::yes);
        const TextBox& stored = slide.boxes->front();
        EXPECT_NEAR(stored.x, c.x, 1e-9) << c.name;
        EXPECT_NEAR(stored.y, c.y, 1e-9) << c.name;
        EXPECT_NEAR(stored.width, c.width, 1e-9) << c.name;
        EXPECT_NEAR(stored.height, c.height, 1e-9) << c.name;
    }

    // During a drag the outline follows unclamped, never smaller than 20 × 14.
    const TextBox box = boxAt(0.5, 0.2, 0.4, 0.16);
    // The third argument moves the outline and the fourth resizes it, both in pixels. Here the
    // right edge lands at 0.9 × 960 + 480 = 1344, beyond the canvas width of 960.
    EXPECT_GT(boxRect(box, canvas, QPointF(480, 0)).right(), canvas.width());
    EXPECT_EQ(boxRect(box, canvas, {}, QPointF(-2000, -2000)).size(), QSizeF(20, 14));
}

TEST(Canvas, DuplicateReorderAndRemove) {
    const TextBox placed = boxAt(0.3, 0.42, 0.4, 0.16);
    // A duplicate is shifted by 0.03 each way and then clamped. For the corner box below, 0.63 and
    // 0.87 go back to 0.6 and 0.84, the largest values its size allows.
    const TextBox copy = duplicatedBox(placed, UUID::random());
    EXPECT_NEAR(copy.x, 0.33, 1e-9);
    EXPECT_NEAR(copy.y, 0.45, 1e-9);
    const TextBox corner = boxAt(0.6, 0.84, 0.4, 0.16);
    const TextBox cornerCopy = duplicatedBox(corner, UUID::random());
    EXPECT_NEAR(cornerCopy.x, 0.6, 1e-9) << "the copy lies exactly over a box in the corner";
    EXPECT_NEAR(cornerCopy.y, 0.84, 1e-9);
    EXPECT_NE(cornerCopy.id, corner.id);

    MadeSlide slide = slideNamed("S");
    // Both boxes have the same place, size and words, so only their ids can show which one was
    // moved.
    const TextBox a = boxAt(0, 0, 0.1, 0.1);
    const TextBox b = boxAt(0, 0, 0.1, 0.1);
    slide.boxes = std::vector<TextBox>{a, b};
    const MadeSlide before = slide;
    reorderBox(slide, b.id, 1);
    reorderBox(slide, a.id, -1);
    reorderBox(slide, UUID::random(), 1);
    EXPECT_EQ(slide, before) << "forward on the last and back on the first change nothing";
    // One step forward turns a, b into b, a. Later in the list means further forward.
    reorderBox(slide, a.id, 1);
    EXPECT_EQ(slide.boxes->back().id, a.id);

    // Puts a second box with the same id in the list, now b, a, a, so that one removal has to take
    // out two entries and leave b.
    slide.boxes->push_back(a);
    removeBox(slide, a.id);
    EXPECT_EQ(slide.boxes->size(), 1u) << "every box with the id goes";
    MadeSlide bare = slideNamed("T");
    appendBox(bare, a);
    EXPECT_FALSE(bare.boxes) << "no stored list, no append";
}

TEST(Typing, InsetColourAndBackground) {
    TextBox box = boxAt(0.3, 0.42, 0.4, 0.16);
    EXPECT_NEAR(typingTopInset(box, 0.5, 32, QStringLiteral("One line")), 24, 1e-9);
    EXPECT_EQ(typingTopInset(box, 0.5, 32, QStringLiteral("One\nTwo\nThree")), 0);
    EXPECT_NEAR(typingTopInset(box, 0.5, 32, QString()), 24, 1e-9) << "an empty text is one line";
    EXPECT_NEAR(typingTopInset(box, 0.5, 16, QStringLiteral("A\n")), (86.4 - 2 * 1.2 * 16) / 2, 1e-9)
        << "a trailing line feed counts the empty line after it";
    box.bullets = true;
    EXPECT_EQ(typingTopInset(box, 0.5, 32, QStringLiteral("One line")), 0) << "points start at the top";

    MadeSlide dark = slideNamed("S", 0x0B0B0D);
    MadeSlide light = slideNamed("S", 0xF2F0EA);
    // The box's own colour comes first, whatever the slide. Without one, the text is white on a
    // dark slide or over a picture, and nearly black on a light slide without a picture.
    TextBox colored = box;
    colored.color = 0xD7261C;
    EXPECT_EQ(typingTextColor(colored, light), QColor(0xD7, 0x26, 0x1C));
    box.color.reset();
    EXPECT_EQ(typingTextColor(box, dark), QColor(Qt::white));
    const QColor grey = typingTextColor(box, light);
    EXPECT_NEAR(grey.redF(), 0.07, 0.003);
    light.imageID = UUID::random();
    EXPECT_EQ(typingTextColor(box, light), QColor(Qt::white)) << "white over a picture";

    // The typing field is opaque on the dark slide. The light slide still has the picture set just
    // above, and its field lets about 15 percent show through.
    EXPECT_EQ(typingBackground(dark).alpha(), 255);
    EXPECT_NEAR(typingBackground(light).alphaF(), 0.85, 0.005);
}

TEST(Panel, SizeSwatchesTransparencyAndTemplates) {
    struct SizeCase {
        double stored;
        std::int64_t shown;
    };
    // Halves round up, not to the even number: 64.5 gives 65. NaN has no rounded value and shows
    // as 8, the smallest size.
    for (const auto& c : {SizeCase{63.5, 64}, SizeCase{64.5, 65}, SizeCase{8.4, 8}, SizeCase{NAN, 8}}) {
        EXPECT_EQ(displayedSize(c.stored), c.shown) << c.stored;
    }
    // Typed sizes are trimmed and held between 8 and 400. A whole number too long for 64 bits
    // still counts as too large and gives 400, while a fraction or a word gives nullopt.
    EXPECT_EQ(typedSize(QStringLiteral("500")), 400);
    EXPECT_EQ(typedSize(QStringLiteral(" 3 ")), 8);
    EXPECT_EQ(typedSize(QStringLiteral("99999999999999999999999")), 400);
    EXPECT_EQ(typedSize(QStringLiteral("12.5")), std::nullopt);
    EXPECT_EQ(typedSize(QStringLiteral("big")), std::nullopt);
    EXPECT_EQ(committedSize(12), 12.0);
    EXPECT_EQ(swatchName(0xFFFFFF), QStringLiteral("Color FFFFFF"));
    // The hex digits are padded to six, so a colour with a small red part keeps its leading zero.
    EXPECT_EQ(swatchName(0x0B0B0D), QStringLiteral("Color 0B0B0D"));

    MadeSlide slide = slideNamed("S", 0x24242A);
    setTransparent(slide, true);
    EXPECT_EQ(slide.isClear, std::optional<bool>(true));
    setTransparent(slide, false);
    EXPECT_EQ(slide.isClear, std::nullopt) << "off is stored as absent, not false";

    const UUID image = UUID::random();
    chooseImage(slide, image);
    // The slide's colour is still 0x24242A under the picture. The swatch is unselected because of
    // the picture, and the kept colour is what clearImage brings back further down.
    EXPECT_FALSE(backgroundSelected(slide, 0x24242A)) << "no colour is chosen while a picture is";
    // Sets transparency while the picture is still chosen, so that picking a colour has both to
    // clear in one call.
    setTransparent(slide, true);
    chooseBackgroundColor(slide, 0xD7261C);
    EXPECT_EQ(slide.color, 0xD7261C);
    EXPECT_EQ(slide.imageID, std::nullopt);
    EXPECT_EQ(slide.isClear, std::nullopt) << "a colour clears picture and transparency together";
    chooseImage(slide, image);
    clearImage(slide);
    EXPECT_EQ(slide.color, 0xD7261C) << "No image returns the slide to its colour";

    EXPECT_EQ(transparencyExplanation(slide),
              QStringLiteral("This slide's color or image covers the video and background beneath it."));
    // The warning needs both a slide that covers what lies beneath and a true second argument.
    // Turning transparency on removes the first condition.
    EXPECT_TRUE(explanationWarns(slide, true));
    EXPECT_FALSE(explanationWarns(slide, false));
    setTransparent(slide, true);
    EXPECT_FALSE(explanationWarns(slide, true));

    // This slide has no stored boxes, so its title supplies the words of the first new box.
    MadeSlide one = slideNamed("Only");
    applyTemplate(one, SlideTemplate::titleAndText);
    ASSERT_EQ(one.boxes->size(), 2u);
    EXPECT_EQ((*one.boxes)[0].text, "Only");
    EXPECT_EQ((*one.boxes)[1].text, "") << "a missing second text is empty";
    MadeSlide three = slideNamed("S");
    // Words pass to the new boxes by position: First and Second fill the template's two boxes, and
    // Third has no box to go to.
    three.boxes = std::vector<TextBox>{boxAt(0, 0, .1, .1), boxAt(0, 0, .1, .1), boxAt(0, 0, .1, .1)};
    (*three.boxes)[0].text = "First";
    (*three.boxes)[1].text = "Second";
    (*three.boxes)[2].text = "Third";
    applyTemplate(three, SlideTemplate::titleAndText);
    ASSERT_EQ(three.boxes->size(), 2u);
    EXPECT_EQ((*three.boxes)[1].text, "Second") << "the third box's words are dropped";
    EXPECT_EQ(templateTitle(SlideTemplate::titleAndText), QStringLiteral("Title + text"));
}

// Only the ends are trimmed, so the double space inside a name stays. A name with nothing left
// after trimming gives nullopt, not an empty string.
TEST(Panel, DeckNamesAreTrimmedOfSpacesAndTabsOnly) {
    EXPECT_EQ(deckName(QStringLiteral(" \t ")), std::nullopt);
    EXPECT_EQ(deckName(QStringLiteral("  Keynote\t")), std::string("Keynote"));
    EXPECT_EQ(deckName(QStringLiteral("Two  words")), std::string("Two  words"));
}

} // namespace
