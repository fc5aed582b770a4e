/*
 * Drives the house controls with synthetic mouse and key events and checks what they report back:
 * callbacks run, values written, focus, colours and sizes. State mostly lives in local variables
 * of the test, which the controls reach through the getters and callbacks they are given, so a
 * test can change a value from outside and see the control follow. Tests that depend on focus show
 * their window first and wait until it is active. Drawing is checked by rendering a widget into a
 * transparent image and reading single pixels.
 */
#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/CommitOnOutsideClick.hpp"
#include "QRVNLive/Controls/DragSource.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Controls/ResizeHandle.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

namespace QRVNLive {
namespace {

// A shown, active window so focus and key events behave as for the operator.
struct Window {
    QWidget widget;
    // Controls are given this widget as parent, or reach it through a layout, and are deleted with
    // it; that is why the tests create them with new and do not delete them.
    Window() {
        widget.resize(480, 200);
        setTreeMood(widget, Mood::monolith);
    }
    void show() {
        widget.show();
        widget.activateWindow();
        // Activation is asynchronous, and setFocus() gives a widget keyboard focus only once its
        // window is active. A timeout is recorded as a failure but does not stop the test.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
    }
};

// Delivers the event straight to the widget, so the position may lie far outside it, as in a drag
// that has left the handle. `button` is the one that caused the event and `buttons` those held
// afterwards: a move passes NoButton with LeftButton held, a release the reverse.
void sendMouse(QWidget& widget, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, QPointF(widget.mapToGlobal(QPoint(0, 0))) + local, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST(CapsTest, FontIsCondensedBoldWithSpacingOfItsSize) {
    for (double size : {11.0, 12.0, 20.0}) {
        const QFont font = capsFont(size);
        EXPECT_EQ(font.weight(), QFont::Bold);
        EXPECT_DOUBLE_EQ(font.pixelSize(), size);
        EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
        EXPECT_NEAR(font.letterSpacing(), 0.13 * size, 1.0 / 64); // Qt keeps 1/64 steps
        // Either a condensed family or a condensed stretch will do, since which one is used
        // depends on the fonts at hand.
        EXPECT_TRUE(font.family().contains("Condensed") || font.stretch() == QFont::Condensed) << font.family().toStdString();
    }
}

TEST(CapsButtonTest, ToneColoursFollowTheMood) {
    for (Mood mood : allMoods) {
        const Palette p = palette(mood);
        const ToneColors warn = toneColors(ButtonTone::warn, p);
        EXPECT_EQ(warn.foreground, mood == Mood::daylight ? QColor(Qt::white) : QColor(Qt::black));
        EXPECT_EQ(warn.background, p.warn);
        const ToneColors plain = toneColors(ButtonTone::plain, p);
        EXPECT_EQ(plain.foreground, p.bright);
        EXPECT_EQ(plain.background.alpha(), 0);
        EXPECT_EQ(plain.border, withOpacity(p.ink, 0.18));
        EXPECT_EQ(toneColors(ButtonTone::highlight, p).foreground, p.hlInk);
        EXPECT_EQ(toneColors(ButtonTone::live, p).border, withOpacity(p.live, 0.7));
    }
}

TEST(CapsButtonTest, PressesRunTheActionOnlyWhileEnabled) {
    Window window;
    int runs = 0;
    auto* button = new CapsButton("Go", std::nullopt, ButtonTone::plain, 30, ButtonWidth::natural, [&] { ++runs; },
                                  &window.widget);
    window.show();
    button->setFocus();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    // One run each for the click, Space and Return.
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(button->accessibleName(), "Go");

    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(runs, 3);
}

// Returns the widget as drawn on clear ground. The image is filled first because QImage leaves new
// pixels uninitialised, and passing DrawChildren alone drops the window background that render()
// would otherwise paint, which would hide the alpha values the tests read.
QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(CapsButtonTest, ADisabledButtonDrawsAtFortyPercent) {
    Window window;
    auto* button = new CapsButton("Go", std::nullopt, ButtonTone::highlight, 30, ButtonWidth::natural, {},
                                  &window.widget);
    button->resize(button->sizeHint());
    const QColor enabled = rendered(*button).pixelColor(3, 3);
    button->setEnabled(false);
    const QColor disabled = rendered(*button).pixelColor(3, 3);
    EXPECT_EQ(enabled.alpha(), 255);
    // 40 % of full alpha is 0.4 × 255 = 102; the tolerance allows for rounding while blending.
    EXPECT_NEAR(disabled.alpha(), 102, 2);
}

TEST(CapsButtonTest, FillSpansTheOfferedWidthAndAnIconWidensTheNaturalOne) {
    Window window;
    auto* layout = new QHBoxLayout(&window.widget);
    // Without the zero margins the button could not reach the full width of the window.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* filled = new CapsButton("Open", std::nullopt, ButtonTone::plain, 30, ButtonWidth::fill, {}, &window.widget);
    layout->addWidget(filled);
    window.show();
    EXPECT_EQ(filled->width(), window.widget.width());
    EXPECT_EQ(filled->height(), 30);

    const CapsButton plain("Open", std::nullopt, ButtonTone::plain, 30, ButtonWidth::natural, {});
    const CapsButton withIcon("Open", Icon::Kind::folder, ButtonTone::plain, 30, ButtonWidth::natural, {});
    // With the same title on both buttons, the difference is just what the icon adds to the width.
    EXPECT_EQ(withIcon.sizeHint().width() - plain.sizeHint().width(), 18);
}

TEST(IconButtonTest, HelpNamesItAndActiveFillsIt) {
    Window window;
    int runs = 0;
    auto* button = new IconButton(Icon::Kind::gear, "Settings", 28, false, [&] { ++runs; }, &window.widget);
    EXPECT_EQ(button->toolTip(), "Settings");
    EXPECT_EQ(button->accessibleName(), "Settings");
    EXPECT_EQ(button->size(), QSize(28, 28));
    // The point sits in the middle near the top edge, where the inactive button leaves the ground
    // clear and the active one shows its fill.
    EXPECT_EQ(rendered(*button).pixelColor(14, 2).alpha(), 0);
    button->setActive(true);
    EXPECT_EQ(rendered(*button).pixelColor(14, 2), palette(Mood::monolith).hl);
    window.show();
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(runs, 1);
}

// A shown window with a text field that is being edited and holds "Intro", not yet committed,
// above an empty widget to press on. Each commit appends whether the field had focus at that
// moment, so the vector tells both how many commits ran and in which order focus and commit came.
struct TextFieldFixture {
    Window window;
    HouseTextField* field;
    QWidget* elsewhere;
    std::vector<bool> focusAtCommit;

    TextFieldFixture() {
        auto* layout = new QVBoxLayout(&window.widget);
        // The callback captures `this`, so a fixture must stay where it was built and not be
        // copied or moved.
        field = new HouseTextField("Name", TextFace::standard, [this] { focusAtCommit.push_back(field->hasFocus()); });
        elsewhere = new QWidget;
        elsewhere->setMinimumHeight(80);
        layout->addWidget(field);
        layout->addWidget(elsewhere);
        window.show();
        QTest::mouseClick(field, Qt::LeftButton);
        EXPECT_TRUE(field->hasFocus());
        QTest::keyClicks(field, "Intro");
    }
};

TEST(HouseTextFieldTest, ReturnClearsFocusBeforeCommitting) {
    TextFieldFixture f;
    EXPECT_EQ(f.field->text(), "Intro");
    QTest::keyClick(f.field, Qt::Key_Return);
    EXPECT_FALSE(f.field->hasFocus());
    // One element means one commit, and false means that focus had already gone when it ran.
    EXPECT_EQ(f.focusAtCommit, std::vector<bool>{false});
    EXPECT_EQ(f.field->height(), 34);
}

TEST(HouseTextFieldTest, APressOutsideEndsEditingWithoutCommitting) {
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        // A press ends the editing, so each button needs a fresh fixture.
        TextFieldFixture f;
        QTest::mousePress(f.elsewhere, button);
        EXPECT_FALSE(f.field->hasFocus()) << button;
        EXPECT_TRUE(f.focusAtCommit.empty());
        EXPECT_EQ(f.field->text(), "Intro");
        QTest::mouseRelease(f.elsewhere, button);
    }
}

TEST(HouseTextFieldTest, APressInAnotherWindowEndsEditingEvenAfterItsWindowWentInactive) {
    TextFieldFixture f;
    Window other;
    other.widget.move(600, 0);
    other.show(); // the field's window goes inactive; the field still edits
    auto* watcher = f.field->findChild<CommitOnOutsideClick*>();
    ASSERT_NE(watcher, nullptr);
    // Losing the active window must not count as the end of editing, or the press below would find
    // nothing to end.
    EXPECT_TRUE(watcher->isEditing());
    QTest::mouseClick(&other.widget, Qt::LeftButton);
    // hasFocus() is already false in an inactive window and would prove nothing. focusWidget()
    // remembers which child would get focus back, so null shows that the field really gave it up.
    EXPECT_EQ(f.window.widget.focusWidget(), nullptr);
    EXPECT_FALSE(watcher->isEditing());
    EXPECT_TRUE(f.focusAtCommit.empty());
    EXPECT_EQ(f.field->text(), "Intro");
}

TEST(HouseTextFieldTest, APressInsideKeepsEditing) {
    TextFieldFixture f;
    QTest::mouseClick(f.field, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(f.field->hasFocus());
    EXPECT_TRUE(f.focusAtCommit.empty());
}

TEST(CommitOnOutsideClickTest, CommitsOncePerPressOutsideOnlyWhileEditing) {
    Window window;
    auto* layout = new QVBoxLayout(&window.widget);
    // A plain widget has no editing state of its own, so the test switches the watcher by hand
    // with setEditing().
    auto* field = new QWidget;
    field->setMinimumHeight(40);
    auto* other = new QWidget;
    auto* deep = new QWidget(other);
    deep->setGeometry(0, 0, 30, 30);
    other->setMinimumHeight(60);
    layout->addWidget(field);
    layout->addWidget(other);
    Window second;
    second.widget.move(600, 0);
    int commits = 0;
    // Declared after the windows, the watcher is destroyed before the field it refers to.
    CommitOnOutsideClick watcher(*field, [&] { ++commits; });
    window.show();
    second.show();

    QTest::mouseClick(other, Qt::LeftButton); // not editing yet
    EXPECT_EQ(commits, 0);

    watcher.setEditing(true);
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_EQ(commits, 0);
    // A press a child ignores travels on to its parents: it still counts once.
    QTest::mouseClick(deep, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(commits, 1);
    // A press in a different top-level window counts as outside too, and so does the right button.
    QTest::mouseClick(&second.widget, Qt::RightButton);
    EXPECT_EQ(commits, 2);

    watcher.setEditing(false);
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(commits, 2);
}

// Qt menus read a single ampersand as the mark of a shortcut letter and a double one as a literal
// ampersand. Every ampersand in a name is therefore doubled, even those that already stand in
// pairs: "A&&B" has two and becomes "A&&&&B".
TEST(PlainMenuTextTest, NamesKeepEveryAmpersandAndMakeNoMnemonic) {
    const struct {
        std::string name;
        QString text;
    } cases[] = {
        {"Rock & Roll", "Rock && Roll"}, {"&Intro", "&&Intro"}, {"A&&B", "A&&&&B"}, {"Plain", "Plain"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plainMenuText(c.name), c.text);
        QMenu menu;
        int chosen = 0;
        QAction* action = addPlainAction(menu, c.name, [&] { ++chosen; });
        QMenu* sub = addPlainMenu(menu, QString::fromStdString(c.name));
        EXPECT_EQ(action->text(), c.text);
        EXPECT_EQ(sub->title(), c.text);
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty());
        action->trigger();
        EXPECT_EQ(chosen, 1);
    }
    QMenu menu;
    // A null action is fine for an entry that is added disabled.
    EXPECT_FALSE(addPlainAction(menu, "Off & away", nullptr, false)->isEnabled());
}

TEST(ResizeDragTest, SizesHoldAtTheEndsOfTheRangeAndANewDragStartsFromTheHeldSize) {
    // The first change fixes the starting size at 300, and the later 999 has no effect. Moving
    // left by 100 gives 300 + 100 = 400, left by 300 gives 600, held at 500, and right by 250
    // gives 50, held at 200.
    ResizeDrag leading(ResizeDrag::Edge::leading, 200, 500);
    EXPECT_EQ(leading.change(300, -100, 40), 400); // left makes it larger; y is ignored
    EXPECT_EQ(leading.change(999, -300, 0), 500);  // measured from the first change's size
    EXPECT_EQ(leading.change(999, 250, 0), 200);
    EXPECT_TRUE(leading.isDragging());
    leading.end();
    EXPECT_FALSE(leading.isDragging());
    // end() forgets the starting size, so this drag begins at 200 and gives 200 + 20 = 220.
    EXPECT_EQ(leading.change(200, -20, 0), 220);

    ResizeDrag top(ResizeDrag::Edge::top, 100, 300);
    // A top edge reads y and ignores x: 150 + 50 = 200, then 150 - 60 = 90, held at 100.
    EXPECT_EQ(top.change(150, -500, -50), 200);
    EXPECT_EQ(top.change(150, 0, 60), 100);
}

TEST(ResizeHandleTest, DragDoubleClickAndGrip) {
    Window window;
    double width = 300;
    // The handle keeps no size of its own here: it reads `width` through the first callback and
    // writes it through the second. The numbers after them are the range, 200 to 500, and the
    // default of 320.
    auto* handle = new ResizeHandle(ResizeHandle::Edge::leading, [&] { return width; }, [&](double w) { width = w; },
                                    200, 500, 320, 0.2, &window.widget);
    handle->setGeometry(100, 0, 14, 200);
    window.show();
    EXPECT_EQ(handle->toolTip(), "Drag to resize · double-click to reset");
    EXPECT_EQ(handle->gripThickness(), 1);
    EXPECT_EQ(handle->gripColor(), withOpacity(palette(Mood::monolith).ink, 0.2));

    sendMouse(*handle, QEvent::MouseButtonPress, {7, 50}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(*handle, QEvent::MouseMove, {7 - 350, 50}, Qt::NoButton, Qt::LeftButton);
    // Dragging 350 to the left asks for 300 + 350 = 650, which is held at 500.
    EXPECT_EQ(width, 500);
    // The pointer left the strip long ago; the grip stays thick and highlighted while dragging.
    QEvent leave(QEvent::Leave);
    // Events sent by hand do not move the real pointer, so the leave has to be sent too.
    QApplication::sendEvent(handle, &leave);
    EXPECT_FALSE(handle->isHovering());
    EXPECT_EQ(handle->gripThickness(), 3);
    EXPECT_EQ(handle->gripColor(), withOpacity(palette(Mood::monolith).hl, 0.8));
    sendMouse(*handle, QEvent::MouseButtonRelease, {7 - 350, 50}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(handle->gripThickness(), 1);

    // A new drag starts from the held size.
    sendMouse(*handle, QEvent::MouseButtonPress, {7, 50}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(*handle, QEvent::MouseMove, {7 + 40, 50}, Qt::NoButton, Qt::LeftButton);
    sendMouse(*handle, QEvent::MouseButtonRelease, {7 + 40, 50}, Qt::LeftButton, Qt::NoButton);
    // Measured from the held 500, not the 650 asked for: 500 - 40 = 460.
    EXPECT_EQ(width, 460);

    // A move that goes nowhere is no drag.
    sendMouse(*handle, QEvent::MouseButtonPress, {7, 50}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(*handle, QEvent::MouseMove, {7, 50}, Qt::NoButton, Qt::LeftButton);
    // The press alone does not start a drag, and neither does a move of zero distance.
    EXPECT_FALSE(handle->isDragging());
    sendMouse(*handle, QEvent::MouseButtonRelease, {7, 50}, Qt::LeftButton, Qt::NoButton);

    ResizeHandle wide(ResizeHandle::Edge::top, [&] { return width; }, [&](double w) { width = w; }, 200, 500, 900,
                      0.2);
    QTest::mouseDClick(&wide, Qt::LeftButton);
    EXPECT_EQ(width, 900); // the default is restored even outside the range
}

TEST(DraggableTest, NeverOffersNoDragAndAlwaysCarriesThePayloadAsPlainText) {
    QWidget card;
    // With DragWhen::never nothing is attached to the card, so callers must expect a null result.
    EXPECT_EQ(makeDraggable(card, "media:1", DragWhen::never), nullptr);
    EXPECT_TRUE(card.findChildren<DragSource*>().isEmpty());

    DragSource* source = makeDraggable(card, "qrvn-moment:ABC", DragWhen::always);
    ASSERT_NE(source, nullptr);
    // The test takes ownership of the data, as no drag is started that would take it over.
    const std::unique_ptr<QMimeData> data(source->makeMimeData());
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});
    EXPECT_EQ(data->text(), "qrvn-moment:ABC");
}

TEST(FieldTest, TheLabelNamesUnnamedContent) {
    auto* unnamed = new HouseTextField("");
    auto* named = new HouseTextField("");
    named->setAccessibleName("Show name");
    // The empty titles leave the first field without an accessible name, so the label fills in. A
    // name set beforehand has to survive.
    const Field first("Title", unnamed);
    const Field second("Name", named);
    EXPECT_EQ(unnamed->accessibleName(), "Title");
    EXPECT_EQ(named->accessibleName(), "Show name");
    EXPECT_EQ(first.content(), unnamed);
}

} // namespace
} // namespace QRVNLive

namespace QRVNLive {
namespace {

TEST(SegmentedTest, PressesAndArrowsWriteTheSelection) {
    Window window;
    QVariant selection = 2;
    std::vector<QVariant> writes;
    // "Slides" and "Again" share the value 2 on purpose, to show that selection goes by value and
    // not by position. The control asks the first callback for the current value, so assigning
    // `selection` directly is enough to change what it shows.
    auto* segmented = new Segmented({{"Cues", 1}, {"Slides", 2}, {"Present", 3}, {"Again", 2}}, [&] { return selection; },
                                    [&](const QVariant& v) {
                                        writes.push_back(v);
                                        selection = v;
                                    },
                                    &window.widget);
    window.show();
    EXPECT_EQ(segmented->height(), 32);
    // Equal values are selected together.
    EXPECT_FALSE(segmented->isSelected(0));
    EXPECT_TRUE(segmented->isSelected(1));
    EXPECT_TRUE(segmented->isSelected(3));

    QTest::mouseClick(segmented, Qt::LeftButton, {}, segmented->optionRect(1).center());
    EXPECT_EQ(writes, std::vector<QVariant>{2}); // the selected option writes again
    QTest::mouseClick(segmented, Qt::LeftButton, {}, segmented->optionRect(0).center());
    EXPECT_EQ(selection, 1);

    segmented->setFocus();
    QTest::keyClick(segmented, Qt::Key_Left); // already first: nothing
    EXPECT_EQ(writes.size(), 2u);
    // The steps go from 1 at the first option to 2 at the second and 3 at the third. After the
    // first step both options with value 2 are selected, and the next step must count from the
    // earlier one; from the last there would be nowhere to go.
    QTest::keyClick(segmented, Qt::Key_Right);
    QTest::keyClick(segmented, Qt::Key_Right);
    EXPECT_EQ(selection, 3);

    selection = 99; // matches nothing: nothing highlighted, Right starts at the first
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(segmented->isSelected(i));
    }
    QTest::keyClick(segmented, Qt::Key_Right);
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(segmented->accessibleName(), "Cues, Slides, Present, Again");
}

TEST(SegmentedTest, NoOptionsDrawsOnlyTheBorder) {
    // The getter still returns a value, but with no options there is nothing to match it. The
    // width shrinks to 0 while the height stays at 32, and asking for an option that does not
    // exist gives a null rectangle.
    Segmented empty({}, [] { return QVariant(1); }, {});
    EXPECT_EQ(empty.sizeHint(), QSize(0, 32));
    EXPECT_TRUE(empty.optionRect(0).isNull());
}

// A shrinking line shows its whole text at every width it may shrink to, shrinking rather than
// being cut: the rail timer reads whole in a slot 125 points wide, never "19:…".
TEST(TextLineTest, AShrinkingLineShowsItsWholeTextAtEveryWidthItMayShrinkTo) {
    // A QFont holds its size either in points or in pixels, and shrinking has to work for both, so
    // the same check runs with one font of each sort.
    QFont pointSized;
    pointSized.setPointSizeF(42);
    pointSized.setWeight(QFont::Black);
    pointSized.setStretch(QFont::Condensed);
    using namespace QRVNShowStage::FontAliases;
    const QFont pixelSized = systemFont(42, QFont::Black, Width::condensed);
    for (const auto& [font, text] : {std::pair{pointSized, QStringLiteral("19:58")}, std::pair{pointSized, QStringLiteral("1:02:05")},
                                     std::pair{pixelSized, QStringLiteral("19:58")}, std::pair{pixelSized, QStringLiteral("−0:01")}}) {
        TextLine line(text, font, {});
        line.setMinimumScale(0.6);
        const double natural = QFontMetricsF(font).horizontalAdvance(text);
        // Every whole width from the natural one down to 61 % of it.
        for (int width = int(std::ceil(natural)); width >= int(std::ceil(natural * 0.61)); --width) {
            line.resize(width, 60);
            EXPECT_EQ(line.shownLines(), QStringList{text}) << text.toStdString() << " at " << width;
            // Whole text alone is not enough: the shrunken font is measured again to make sure
            // that the text really fits the width.
            EXPECT_LE(QFontMetricsF(line.shownFont()).horizontalAdvance(text), width) << text.toStdString() << " at " << width;
        }
        // Below 60 % it stops shrinking and cuts.
        line.resize(int(natural * 0.4), 60);
        // pointSizeF() is -1 for a font sized in pixels, so a positive value tells which unit is
        // in use.
        const auto size = [](const QFont& f) { return f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize(); };
        // For size 42 the floor is 42 × 0.6 = 25.2, and one unit of slack allows for rounding.
        EXPECT_GE(size(line.shownFont()), size(font) * 0.6 - 1) << text.toStdString();
        ASSERT_EQ(line.shownLines().size(), 1);
        EXPECT_TRUE(line.shownLines().front().endsWith(QChar(0x2026))) << line.shownLines().front().toStdString();
    }
}

TEST(TextLineTest, ALineThatFitsOrMayNotShrinkKeepsItsFont) {
    const QFont font = QRVNShowStage::FontAliases::systemFont(20, QFont::Bold);
    TextLine fits("Doors", font, {});
    fits.setMinimumScale(0.6);
    fits.resize(400, 30);
    EXPECT_EQ(fits.shownFont(), font);
    EXPECT_EQ(fits.shownLines(), QStringList{"Doors"});

    TextLine cut("Doors countdown", font, {});
    // No minimum scale has been set on this line, so it is cut at its full font size instead of
    // shrinking.
    cut.resize(60, 30);
    EXPECT_EQ(cut.shownFont(), font);
    ASSERT_EQ(cut.shownLines().size(), 1);
    EXPECT_TRUE(cut.shownLines().front().endsWith(QChar(0x2026)));
}

} // namespace
} // namespace QRVNLive
