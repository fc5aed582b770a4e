/*
 * Checks the path from command line to picture file: reading flags, choosing a routine, running it
 * for an exit code, and rendering a widget to a PNG. Rendering is tested with real widgets and the
 * written image is read back, so size, backdrop and failure are judged from the disk. The run
 * tests swap the routines for stubs that log their calls, which keeps folder handling, error
 * reports and exit codes apart from drawing. A few cases at the middle hand pictures to
 * captureForReview and assert nothing themselves.
 */
#include "CaptureForReview.hpp"

#include "QRVNLive/Capture/AppIcon.hpp"
#include "QRVNLive/Capture/CaptureLaunch.hpp"
#include "QRVNLive/Capture/Snapshot.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <limits>
#include <stdexcept>

namespace QRVNLive {
namespace {

// Matching is exact and case-sensitive, the first occurrence wins, and whatever follows is the
// value, even another flag: in `--snapshot --operator-matrix` the value is `--operator-matrix`. A
// flag at the very end has no value, which is kept distinct from an empty one.
TEST(SnapshotArgumentTest, AFlagsValueIsTheNextWholeArgument) {
    const struct {
        QStringList arguments;
        const char* flag;
        std::optional<QString> value;
    } cases[] = {
        {{"quorvane", "--snapshot", "out"}, "--snapshot", "out"},
        {{"quorvane", "--snapshot"}, "--snapshot", std::nullopt},
        {{"quorvane", "--snapshot=out"}, "--snapshot", std::nullopt},
        {{"quorvane", "--Snapshot", "out"}, "--snapshot", std::nullopt},
        {{"quorvane", "--snapshot", "--operator-matrix"}, "--snapshot", "--operator-matrix"},
        {{"quorvane", "--snapshot", "a", "--snapshot", "b"}, "--snapshot", "a"},
        {{"--scale", "2"}, "--scale", "2"}, // the program path takes part like any argument
        {{}, "--scale", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Snapshot::argument(c.arguments, c.flag), c.value) << c.arguments.join(' ').toStdString();
    }
}

// A scale that can't be used falls back to 1 instead of failing the capture. That covers a missing
// value, text, fractions, spaces, zero and negatives, as well as digits too many for 64 bits.
TEST(SnapshotArgumentTest, ScaleIsAWholeNumberOfAtLeastOne) {
    const struct {
        std::optional<QString> value;
        std::int64_t scale;
    } cases[] = {
        {std::nullopt, 1}, {"9", 9},   {"2", 2},     {"+3", 3},  {"0", 1},   {"-2", 1},
        {"1.5", 1},        {"two", 1}, {"", 1},      {" 2", 1},  {"2x", 1},  {"+", 1},
        {"99999999999999999999", 1},   {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"٣", 1}, // digits other than ASCII are no integer
    };
    for (const auto& c : cases) {
        QStringList arguments{"quorvane", "--snapshot", "x"};
        if (c.value) {
            arguments << "--scale" << *c.value;
        }
        EXPECT_EQ(Snapshot::scale(arguments), c.scale) << c.value.value_or("(none)").toStdString();
    }
    EXPECT_EQ(Snapshot::scale({"quorvane", "--scale"}), 1);
    // The parser takes the full signed range, negatives included, so raising a scale to at least 1
    // is a separate step. One past the largest value is refused, not wrapped or clamped.
    EXPECT_EQ(Snapshot::parseInteger("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Snapshot::parseInteger("9223372036854775808"), std::nullopt);
}

// Points are cut to whole numbers before the scale is applied: 100.9 at scale 2 gives 100 × 2 =
// 200, where multiplying first would give 201. Zero is a valid side, while negative, infinite and
// NaN sides have no size. The largest 64-bit scale must be refused too, since 1512 times it
// overflows.
TEST(SnapshotPixelSizeTest, WholePointsTimesTheScaleWithinABitmapsLimits) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const struct {
        QSizeF points;
        std::int64_t scale;
        std::optional<std::pair<std::int64_t, std::int64_t>> pixels;
    } cases[] = {
        {{1512, 944}, 1, std::pair{1512, 944}},
        {{1512, 944}, 2, std::pair{3024, 1888}},
        {{100.9, 50.5}, 2, std::pair{200, 100}},
        {{0, 10}, 1, std::pair{0, 10}},
        {{nan, 10}, 1, std::nullopt},
        {{10, inf}, 1, std::nullopt},
        {{-1, 10}, 1, std::nullopt},
        {{1512, 944}, std::numeric_limits<std::int64_t>::max(), std::nullopt},
        {{40000, 40000}, 1, std::nullopt}, // more bytes than a bitmap holds
    };
    for (const auto& c : cases) {
        const auto pixels = Snapshot::pixelSize(c.points, c.scale);
        // Stops the test on a mismatch, because the block below reads both optionals once the
        // first holds a value.
        ASSERT_EQ(pixels.has_value(), c.pixels.has_value()) << c.points.width() << "x" << c.points.height();
        if (pixels) {
            EXPECT_EQ(pixels->width, c.pixels->first);
            EXPECT_EQ(pixels->height, c.pixels->second);
        }
    }
}

// A small view with house controls, so a capture has something to show.
std::unique_ptr<QWidget> sampleView() {
    // Adding a widget to the layout makes it a child of the view, so the returned pointer owns the
    // whole tree and the bare `new` calls below need no delete.
    auto view = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(view.get());
    layout->addWidget(new CapsButton("Open show", Icon::Kind::folder, ButtonTone::highlight, 34, ButtonWidth::natural, {}));
    layout->addWidget(new CapsButton("Panic", std::nullopt, ButtonTone::live, 34, ButtonWidth::fill, {}));
    layout->addWidget(new HouseTextField("Show name"));
    layout->addWidget(new IconButton(Icon::Kind::gear, "Settings", 30, true, {}));
    // Takes the spare height, so the controls stay at the top and the bottom corner is left bare
    // for the backdrop checks.
    layout->addStretch();
    return view;
}

// GoogleTest builds a new fixture for each test, so pictures with the same name in different tests
// don't meet.
struct SnapshotRenderTest : ::testing::Test {
    QRVNTestSupport::TemporaryFolder temporary;
    QString folder() const { return QString::fromStdString(temporary.path().string()); }
};

// The same view and file name serve three renders, so each must replace the picture before it.
// Checking the size also catches a missing file, since an image that fails to load is empty. The
// last render changes mood and size together, and 300.7 × 200.2 is cut to 300 × 200.
TEST_F(SnapshotRenderTest, WritesThePictureAtTheScaleInTheMoodsBackdrop) {
    auto view = sampleView();
    for (auto [scale, width, height] : {std::tuple{1, 1512, 944}, std::tuple{2, 3024, 1888}}) {
        ASSERT_TRUE(Snapshot::render(*view, Mood::daylight, {1512, 944}, folder(), "shell", {0}, scale));
        const QImage image(QDir(folder()).filePath("shell.png"));
        EXPECT_EQ(image.size(), QSize(width, height));
        // The corner far from every control shows the backdrop.
        EXPECT_EQ(image.pixelColor(width - 2, height - 2), palette(Mood::daylight).bg);
    }
    ASSERT_TRUE(Snapshot::render(*view, Mood::midnight, {300.7, 200.2}, folder(), "shell", {0}, 1));
    const QImage replaced(QDir(folder()).filePath("shell.png"));
    EXPECT_EQ(replaced.size(), QSize(300, 200));
    EXPECT_EQ(replaced.pixelColor(298, 198), palette(Mood::midnight).bg);
}

// Render guards the scale itself, so a caller that skips the argument parser can still pass -4 and
// get a picture at 1.
TEST_F(SnapshotRenderTest, ScaleBelowOneBecomesOne) {
    auto view = sampleView();
    ASSERT_TRUE(Snapshot::render(*view, Mood::monolith, {64, 32}, folder(), "small", {0}, -4));
    EXPECT_EQ(QImage(QDir(folder()).filePath("small.png")).size(), QSize(64, 32));
}

// Render doesn't create its target folder; runCapture does that before a routine runs. A refused
// size must leave no file behind either, which the last check covers for both the infinite and the
// oversized picture.
TEST_F(SnapshotRenderTest, AMissingFolderOrAnImpossibleBitmapWritesNothing) {
    auto view = sampleView();
    const QString missing = QDir(folder()).filePath("missing");
    EXPECT_FALSE(Snapshot::render(*view, Mood::monolith, {64, 32}, missing, "x", {0}, 1));
    EXPECT_FALSE(QDir(missing).exists());
    EXPECT_FALSE(Snapshot::render(*view, Mood::monolith, {64, std::numeric_limits<double>::infinity()}, folder(), "x", {0}, 1));
    EXPECT_FALSE(Snapshot::render(*view, Mood::monolith, {40000, 40000}, folder(), "x", {0}, 1));
    EXPECT_FALSE(QFile::exists(QDir(folder()).filePath("x.png")));
}

// A captured view goes back to the window or layout that sized it, so it follows the next resize.
TEST_F(SnapshotRenderTest, TheViewGoesBackIntoItsWindowAndLayout) {
    // Two cases are nested here: the window's central widget, and a widget held by a layout inside
    // it. Both must return to the exact place they left.
    QMainWindow window;
    auto* central = new QWidget;
    window.setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    auto* first = new QWidget;
    auto* second = new QWidget;
    column->addWidget(first);
    // The stretch of 2 differs from the default 0, so losing it when the first widget is put back
    // would show.
    column->addWidget(second, 2);
    window.resize(300, 200);
    ASSERT_TRUE(Snapshot::render(*central, Mood::daylight, {120, 90}, folder(), "central", {0}, 1));
    ASSERT_TRUE(Snapshot::render(*first, Mood::daylight, {60, 40}, folder(), "first", {0}, 1));
    EXPECT_EQ(window.centralWidget(), central);
    EXPECT_EQ(column->indexOf(first), 0);
    EXPECT_EQ(column->indexOf(second), 1);
    EXPECT_EQ(column->stretch(1), 2);
    window.resize(240, 180);
    // The window is never shown, so its resize doesn't reach the layouts by itself. Activating
    // them from the outside in passes the width of 240 to the central widget first and then, as
    // the margins are zero, unchanged to its child.
    window.layout()->activate();
    column->activate();
    EXPECT_EQ(central->width(), 240);
    EXPECT_EQ(first->width(), 240);
}

// Starts with a parent, an odd geometry, a hidden state and a mood that differs from the captured
// one, so a capture that forgets to restore any of them fails. The owner is never shown either, so
// a visible top-level window at the end was left by something else.
TEST_F(SnapshotRenderTest, TheViewGoesBackAndNoWindowStaysVisible) {
    QWidget owner;
    setTreeMood(owner, Mood::harbor);
    auto* view = new QWidget(&owner);
    view->setGeometry(5, 6, 70, 80);
    view->hide();
    ASSERT_TRUE(Snapshot::render(*view, Mood::daylight, {120, 90}, folder(), "back", {0}, 1));
    EXPECT_EQ(view->parentWidget(), &owner);
    EXPECT_EQ(view->geometry(), QRect(5, 6, 70, 80));
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(treeMood(view), Mood::harbor);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
    }
}

// Grey until its picture landed from a worker; its first paint asks for it, as a library card does.
class AskingView final : public QWidget {
public:
    bool asked = false;
    bool landed = false;

protected:
    // Reads `landed` before it sets `asked`, so one paint can't both ask for the picture and show
    // it. At least two paints are needed to reach red.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), landed ? Qt::red : Qt::gray);
        asked = true;
    }
};

// The order under test is draw, wait, then draw again for the file. The second pass leaves the
// wait callback unset and so must save the grey first state, which proves that red comes from
// waiting.
TEST_F(SnapshotRenderTest, PicturesAViewAsksForWhileDrawnLandBeforeThePictureIsTaken) {
    for (const bool awaits : {true, false}) {
        SCOPED_TRACE(awaits ? "awaiting pictures" : "not awaiting");
        AskingView view;
        bool askedFirst = false;
        Snapshot::Settle settle{0};
        if (awaits) {
            settle.awaitPictures = [&] {
                // Copied when the wait begins: true here means the view had already been painted
                // once and had asked.
                askedFirst = view.asked;
                // The answer lands on the main thread later, as the model's do.
                QMetaObject::invokeMethod(&view, [&view] {
                    // Runs once the main thread handles its queued events, not inside the
                    // callback. Render therefore has to process events after the callback returns,
                    // or the picture would stay grey.
                    view.landed = true;
                    view.update();
                }, Qt::QueuedConnection);
            };
        }
        ASSERT_TRUE(Snapshot::render(view, Mood::daylight, {80, 60}, folder(), "asking", settle, 1));
        EXPECT_EQ(askedFirst, awaits) << "drawn once to ask before waiting";
        const QImage image(QDir(folder()).filePath("asking.png"));
        EXPECT_EQ(image.pixelColor(40, 30), awaits ? QColor(Qt::red) : QColor(Qt::gray));
    }
}

// A folder of the same name makes opening the file for writing fail, whatever rights the test's
// user has.
TEST_F(SnapshotRenderTest, AnUnwritableFileReturnsFalse) {
    auto view = sampleView();
    QDir(folder()).mkdir("taken.png"); // a folder where the file should go
    EXPECT_FALSE(Snapshot::render(*view, Mood::monolith, {64, 32}, folder(), "taken", {0}, 1));
}

TEST(CaptureForReviewTest, HouseControls) {
    auto view = sampleView();
    Testing::captureForReview(*view, {360, 220}, "house-controls");
}

TEST(CaptureForReviewTest, AppIcon) {
    QLabel label;
    // Scaled down to fit 256 points so that the icon sits inside the 300-point sheet with room
    // around it.
    label.setPixmap(QPixmap::fromImage(AppIcon::render().scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    label.setAlignment(Qt::AlignCenter);
    Testing::captureForReview(label, {300, 300}, "app-icon");
}

TEST(CaptureForReviewTest, Icons) {
    QWidget sheet;
    auto* grid = new QGridLayout(&sheet);
    for (int k = 0; k < Icon::kindCount; ++k) {
        // Eight icons to a row: number 13 lands in row 1, column 5. Every seventh passes true for
        // the flag, and because 7 and 8 share no factor, those move to another column from row to
        // row.
        grid->addWidget(new IconButton(static_cast<Icon::Kind>(k), QString::number(k), 32, k % 7 == 0, {}), k / 8, k % 8);
    }
    Testing::captureForReview(sheet, {340, 220}, "icons");
}

// Capture entry.

using Routine = Capture::CapturePlan::Routine;

// A `--make-icon` with a value beats `--snapshot`; without one it is passed over. `--snapshot
// --operator-matrix` counts twice, as the folder's name and as the choice of routine. The matrix
// also beats `--show`, whose path is then dropped. Relative paths are resolved against the working
// directory, and the temporary one serves when no folder was named.
TEST(CapturePlanTest, FlagsChooseTheRoutineAndTheFolder) {
    const QString cwd = "/home/operator/shows";
    const QString tmp = "/tmp/t";
    const struct {
        QStringList arguments;
        Routine routine;
        QString path; // the icon, else the folder
        QString show;
    } cases[] = {
        {{"q", "--make-icon", "icon.png", "--snapshot", "out"}, Routine::icon, "/home/operator/shows/icon.png", ""},
        {{"q", "--snapshot", "out", "--make-icon"}, Routine::standard, "/home/operator/shows/out", ""},
        {{"q", "--make-icon"}, Routine::standard, "/tmp/t/qrvn-snapshots", ""},
        {{"q", "--snapshot"}, Routine::standard, "/tmp/t/qrvn-snapshots", ""},
        {{"q", "--snapshot", "--operator-matrix"}, Routine::operatorMatrix, "/home/operator/shows/--operator-matrix", ""},
        {{"q", "--snapshot", "/a", "--snapshot", "/b"}, Routine::standard, "/a", ""},
        {{"q", "--snapshot", "/a", "--show"}, Routine::standard, "/a", ""},
        {{"q", "--snapshot", "/a", "--show", "s.quorvane"}, Routine::show, "/a", "/home/operator/shows/s.quorvane"},
        {{"q", "--snapshot", "/a", "--show", "/s", "--operator-matrix"}, Routine::operatorMatrix, "/a", ""},
    };
    for (const auto& c : cases) {
        const auto plan = Capture::capturePlan(c.arguments, cwd, tmp);
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(plan.routine, c.routine);
        EXPECT_EQ(c.routine == Routine::icon ? plan.iconPath : plan.folder, c.path);
        EXPECT_EQ(plan.showPath, c.show);
    }
    // The mode test looks just for the flag, so `--make-icon` without a path still counts as a
    // capture and the plan above falls back to the standard routine.
    EXPECT_TRUE(AppModel::isCaptureMode({"q", "--make-icon"}));
    EXPECT_FALSE(AppModel::isCaptureMode({"q", "--snapshot=out"}));
    EXPECT_FALSE(AppModel::isCaptureMode({"q", "--SNAPSHOT"}));
}

struct CaptureRunTest : ::testing::Test {
    QRVNTestSupport::TemporaryFolder temporary;
    // A subfolder that doesn't exist yet, so a test can tell whether runCapture created it.
    QString folder() const { return QDir(QString::fromStdString(temporary.path().string())).filePath("caps"); }
    QString errorFile() const { return QDir(folder()).filePath("snapshot-error.txt"); }
    std::vector<QString> ran;
    // The stubs cover the ways a routine can end: the icon reports failure by returning false, the
    // matrix by throwing, and the other two just return. They hold `this`, so they must not
    // outlive the fixture.
    Capture::CaptureRoutines routines() {
        Capture::CaptureRoutines r;
        r.makeIcon = [this](const QString& path) { ran.push_back("icon " + path); return !path.endsWith("bad.png"); };
        r.captureOperatorMatrix = [this](const QString&) {
            ran.push_back("matrix");
            throw std::runtime_error("The rail couldn't be drawn.");
        };
        r.captureShow = [this](const QString& show, const QString&) { ran.push_back("show " + show); };
        r.capture = [this](const QString& f) { ran.push_back("standard " + f); };
        return r;
    }
    Capture::CapturePlan plan(Routine routine) {
        Capture::CapturePlan p;
        p.routine = routine;
        p.folder = folder();
        p.showPath = "/s";
        return p;
    }
};

// Success is 0 and a thrown error is 1. The exception's text goes into the error file after a
// fixed prefix, and the comparison is exact, so nothing may follow it, not even a newline.
TEST_F(CaptureRunTest, ExitCodesOfEachRoutine) {
    EXPECT_EQ(Capture::runCapture(plan(Routine::standard), routines()), 0);
    EXPECT_TRUE(QDir(folder()).exists());
    EXPECT_EQ(Capture::runCapture(plan(Routine::show), routines()), 0);
    EXPECT_EQ(ran, (std::vector<QString>{"standard " + folder(), "show /s"}));

    EXPECT_EQ(Capture::runCapture(plan(Routine::operatorMatrix), routines()), 1);
    QFile error(errorFile());
    ASSERT_TRUE(error.open(QIODevice::ReadOnly));
    EXPECT_EQ(error.readAll(), "Operator snapshots failed: The rail couldn't be drawn.");
}

// The standard stub writes no error, so the file can be gone only if the run cleared it. Left in
// place, an old failure would read as the result of a run that succeeded.
TEST_F(CaptureRunTest, AnEarlierErrorFileIsRemovedAtStart) {
    QDir().mkpath(folder());
    QFile old(errorFile());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("Operator snapshots failed: old");
    old.close();
    EXPECT_EQ(Capture::runCapture(plan(Routine::standard), routines()), 0);
    EXPECT_FALSE(QFile::exists(errorFile()));
}

TEST_F(CaptureRunTest, AnUncreatableFolderOrUnwritableIconExitsOne) {
    QDir().mkpath(QString::fromStdString(temporary.path().string()));
    QFile blocker(QDir(QString::fromStdString(temporary.path().string())).filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto p = plan(Routine::standard);
    // A path below a regular file can't be created as a folder. The empty log then shows that the
    // folder is made before the routine is called, and that failing there skips it.
    p.folder = QDir(blocker.fileName()).filePath("under");
    EXPECT_EQ(Capture::runCapture(p, routines()), 1);
    EXPECT_TRUE(ran.empty());

    auto icon = plan(Routine::icon);
    icon.iconPath = "/x/bad.png";
    EXPECT_EQ(Capture::runCapture(icon, routines()), 1);
    icon.iconPath = "/x/good.png";
    EXPECT_EQ(Capture::runCapture(icon, routines()), 0);
}

// With no routines filled in, a run must end with 1 and not crash or pass as a success, whichever
// routine the plan names.
TEST_F(CaptureRunTest, ARoutineNotBuiltYetExitsOne) {
    for (Routine routine : {Routine::icon, Routine::operatorMatrix, Routine::show, Routine::standard}) {
        EXPECT_EQ(Capture::runCapture(plan(routine), Capture::CaptureRoutines{}), 1) << static_cast<int>(routine);
    }
}

} // namespace
} // namespace QRVNLive
