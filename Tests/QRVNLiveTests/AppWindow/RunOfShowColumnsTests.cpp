// The run of show's columns in the main window: whatever the cue names, each row's description
// has its column, and the headings stand over their columns, in Edit and in Show Mode.

#include "AppWindow/AppWindowFixture.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/RunOfShow/RunOfShowList.hpp"
#include "QRVNShowStage/FontAliases.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/PaintedText.hpp"

#include <QFontMetricsF>
#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using namespace AppWindowTesting;
using QRVNLive::RunOfShowList;
using ListCell = QRVNLive::RunOfShowList::Cell;

// A text as drawn: where its line starts and how wide it is, in the drawn widget's coordinates.
struct PlacedHeading {
    QString text;
    // The left edge has been through the painter's transform, the width has not. Their sum is the
    // right edge as long as the widget is drawn without scaling.
    double left = 0, width = 0;
};

// Draws nothing and writes down each text it is handed, with its place. Shapes and pictures are
// dropped by the empty overrides, so the base class doesn't try to break them down into other
// drawing calls.
class HeadingPlacingEngine final : public QPaintEngine {
public:
    // With all features claimed, QPainter hands its state and texts over as they are instead of
    // emulating what an engine lacks. The transform is then this engine's to apply.
    HeadingPlacingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // A false here would leave the painter inactive, and no text would be recorded.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        // The state carries a valid transform only when this flag is set, so the last one is kept
        // for the texts that follow.
        if (state.state() & QPaintEngine::DirtyTransform) {
            transform_ = state.transform();
        }
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        // A text at 4 under a shift of 100 is placed at 104. The text is stored as it was drawn: a
        // shortened heading is stored short, and a search for the whole heading then finds
        // nothing.
        placed.push_back({item.text(), transform_.map(at).x(), item.width()});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<PlacedHeading> placed;

private:
    QTransform transform_;
};

// Gives the engine a surface of the widget's size without any pixels behind it. It owns the
// engine, so what was placed lives only as long as the device.
class HeadingPlacingDevice final : public QPaintDevice {
public:
    explicit HeadingPlacingDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<PlacedHeading>& placed() const { return engine_.placed; }

protected:
    // Answers with 96 dots per inch and a pixel ratio of 1, whatever screen the test runs on, so
    // the recorded places are in the widget's own coordinates.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt divides this answer by the same scale to get the fractional ratio, which makes it
            // exactly 1.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    QSize size_;
    // Mutable because paintEngine is const in Qt's interface but must hand out an engine that can
    // be drawn with.
    mutable HeadingPlacingEngine engine_;
};

// Renders the widget and its children into the recording device at once, with no need for the
// screen. The list is returned as a copy, since the device ends with this function.
std::vector<PlacedHeading> placedHeadings(QWidget& widget) {
    HeadingPlacingDevice device(widget.size());
    widget.render(&device);
    return device.placed();
}

class RunOfShowColumnsTest : public AppWindowTest {
protected:
    // A show of three cues: a welcome whose name the test sets, a message to the speaker and a countdown.
    void openThreeCues() {
        auto show = ShowTemplates::makeShow(ShowTemplate::blank, "Columns");
        welcome =
            cueOf("Welcome", CueKind::message(MessageCue("Welcome", MessageTarget::audience, std::nullopt)));
        wrapUp =
            cueOf("Wrap up", CueKind::message(MessageCue("Wrap up", MessageTarget::stage, std::nullopt)));
        countdown = cueOf("Countdown", CueKind::timer(TimerCue(TimerMode::countdown(300), 60, true, true,
                                                               std::nullopt, std::nullopt)));
        // Replaces whatever sections the template brought, so the three cues are the whole show
        // and the widest description is one of theirs.
        show.sections = std::vector<Section>{
            Section(UUID::random(), "Doors", std::nullopt, std::nullopt, {welcome, wrapUp, countdown})};
        const auto url = folder / "Columns.quorvane";
        // The package is written to disk first, because the model opens a show from its path.
        ShowPackage::create(url, show);
        model->openShow(url);
        QApplication::processEvents();
        ASSERT_EQ(model->currentShow()->allCues().size(), 3u);
    }
    void nameWelcome(const std::string& name) {
        // Starts from the cue as the show holds it now, so that earlier edits of it are kept. The
        // fixture's own copy keeps its first name.
        Cue renamed = stored(welcome.id);
        renamed.name = name;
        ASSERT_TRUE(model->edit(ShowEdit::updateCue(renamed)));
        QApplication::processEvents();
    }
    void resizeWindow(int width) {
        window->resize(width, 944);
        QApplication::processEvents();
        // A resize can leave layout requests in the queue. They are delivered here for all
        // widgets, and the events they cause in turn are handled next, so that the cells are
        // measured in their final places.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        // A window held at a least width would otherwise be measured at another size than the test
        // names.
        ASSERT_EQ(window->width(), width);
    }

    // Kept for their ids. Their contents are those from before the show was opened and don't
    // follow later edits.
    Cue welcome, wrapUp, countdown;
};

// One long name never takes the whole row from every description (never "W…" for "What it does"):
// the description column has what its widest text needs, up to 290 points, before the name grows
// past its 120, and the name the rest.
TEST_F(RunOfShowColumnsTest,
       EveryDescriptionHasItsColumnWhateverTheNamesAndTheHeadingsStandOverTheirColumns) {
    using QRVNShowStage::FontAliases::systemFont;
    using QRVNShowStage::FontAliases::Width;
    openThreeCues();
    ASSERT_TRUE(model->showLibrary());
    ASSERT_TRUE(model->showInspector());
    // These fonts must be the ones the rows are painted with, as every expected width and
    // shortened text below is measured with them.
    const QFontMetricsF nameFont(systemFont(20, QFont::Black, Width::condensed));
    const QFontMetricsF descriptionFont(systemFont(13, QFont::Normal));
    // Rounded up to whole pixels with one to spare: a heading 83.2 wide asks for 85. The
    // descriptions below are measured in the same way.
    const double heading =
        std::ceil(QFontMetricsF(QRVNLive::capsFont(11)).horizontalAdvance(QStringLiteral("WHAT IT DOES"))) + 1;

    const std::string longName = "Welcome message for every guest arriving through the north entrance hall";
    const std::vector<std::string> names = {"Welcome", "Welcome message for every guest", longName};
    // The speaker's message as the rows describe it: short, or longer than any column holds.
    const std::vector<std::string> messages = {
        "", "Wrap up now: the doors close in five minutes and the next session starts in the main hall"};
    struct Size {
        int window;
        bool library; // as a column beside the run of show, in Edit
    };
    // 1080 is the least window; a window too narrow for the library's column closes the library.
    const std::vector<Size> sizes = {{1080, false}, {1200, false}, {1512, true}, {1512, false}, {1920, true}};

    // Two messages, three names, two modes and five sizes make 60 layouts, each checked for all
    // three cues.
    for (const auto& message : messages) {
        model->setCueDescription(wrapUp.id, message);
        for (const auto& name : names) {
            nameWelcome(name);
            // What the widest description needs, and at least the heading.
            double needed = heading;
            for (const Cue* cue : model->currentShow()->allCues()) {
                // The text comes from the model and not from the cue's fields, so it is what the
                // row shows also when no description has been set.
                const QString said = QString::fromStdString(model->describe(*cue));
                needed = std::max(needed, std::ceil(descriptionFont.horizontalAdvance(said)) + 1);
            }
            for (const bool locked : {false, true}) {
                model->setLocked(locked);
                QApplication::processEvents();
                for (const auto& size : sizes) {
                    resizeWindow(size.window);
                    // Set after the resize, because a narrow window closes the library by itself,
                    // and going back to a wide one must give the state this size asks for.
                    model->setShowLibrary(size.library);
                    QApplication::processEvents();
                    SCOPED_TRACE(name + (message.empty() ? "" : ", a long description") +
                                 (locked ? ", Show Mode, " : ", Edit, ") + std::to_string(size.window) + " wide" +
                                 (size.library ? " with the library" : ""));
                    auto* list = shown<RunOfShowList>();
                    ASSERT_TRUE(list);
                    auto* headings = window->findChild<QWidget*>(QStringLiteral("runOfShowHeadings"));
                    ASSERT_TRUE(headings && headings->isVisible());

                    // The row's cells: number, kind, name, description, length and status, 12
                    // apart, 30 before and 20 after; the name and the description share the room.
                    const double rowWidth = list->viewport()->width();
                    // Adds up to 380 in Edit and 334 in Show Mode, where the number is 20 narrower
                    // and the kind 26. The three 12s in a row are the gaps after the kind, the
                    // name and the description.
                    const double fixed =
                        30 + (locked ? 34 : 54) + 12 + (locked ? 22 : 48) + 12 + 12 + 12 + 64 + 12 + 104 + 20;
                    const double room = rowWidth - fixed;
                    // Also keeps the clamp below valid, whose upper end must not lie under its
                    // lower one.
                    ASSERT_GT(room - 120, heading) << "the least window still has room for the heading";
                    // In Edit, a viewport 800 wide leaves a room of 420: a need of 200 gives the
                    // description 200 and the name 220, and a need of 350 gives 290 and 130. At
                    // 700 the room is 320, so the same 350 gets only 200 and the name keeps its
                    // 120.
                    const double description = std::clamp(std::min(needed, 290.0), 0.0, room - 120);

                    const QStringList drawn = QRVNLive::Testing::paintedTexts(*list->viewport());
                    const std::string shown = drawn.join(" | ").toStdString();
                    for (const Cue* cue : model->currentShow()->allCues()) {
                        const QRect nameCell = list->cellRect(cue->id, ListCell::name);
                        const QRect descriptionCell = list->cellRect(cue->id, ListCell::description);
                        ASSERT_FALSE(nameCell.isEmpty()) << cue->name;
                        // Cells have whole pixels while the expected width may have a fraction,
                        // hence the tolerance of one.
                        EXPECT_NEAR(descriptionCell.width(), description, 1) << cue->name;
                        EXPECT_NEAR(nameCell.width(), room - description, 1) << cue->name;
                        EXPECT_LT(nameCell.right(), descriptionCell.left()) << cue->name;
                        EXPECT_EQ(list->cellRect(cue->id, ListCell::number).width(), locked ? 34 : 54);
                        EXPECT_EQ(list->cellRect(cue->id, ListCell::length).width(), 64);
                        EXPECT_EQ(list->cellRect(cue->id, ListCell::status).width(), 104);
                        // Uses left plus width, as QRect's right() is one pixel less than the
                        // edge.
                        EXPECT_EQ(list->cellRect(cue->id, ListCell::status).left() + 104, int(rowWidth) - 20);

                        // What each cell holds reads whole; what it can't is cut at its end.
                        const QString said = QString::fromStdString(model->describe(*cue));
                        // Shortened to the cell's real width, not the expected one, so a pixel
                        // within the tolerance can't change which letters are looked for.
                        const QString saidShown =
                            descriptionFont.elidedText(said, Qt::ElideRight, descriptionCell.width());
                        EXPECT_TRUE(drawn.contains(saidShown)) << saidShown.toStdString() << " in " << shown;
                        // A text that fits under both limits must be whole. Any other must end in
                        // an ellipsis, and what stands before it must be the beginning of the
                        // description.
                        if (descriptionFont.horizontalAdvance(said) < std::min(290.0, room - 120)) {
                            EXPECT_EQ(saidShown, said) << "in " << descriptionCell.width();
                        } else {
                            EXPECT_TRUE(saidShown.endsWith(QChar(0x2026)) && said.startsWith(saidShown.chopped(1)))
                                << saidShown.toStdString();
                        }
                        // The rows paint names in capitals, which are wider, so the name is
                        // measured and searched for in that form.
                        const QString upper = QString::fromStdString(cue->name).toUpper();
                        const QString nameShown = nameFont.elidedText(upper, Qt::ElideRight, nameCell.width());
                        EXPECT_TRUE(drawn.contains(nameShown)) << nameShown.toStdString() << " in " << shown;
                        if (nameShown != upper) {
                            EXPECT_TRUE(nameShown.endsWith(QChar(0x2026))) << nameShown.toStdString();
                            EXPECT_TRUE(upper.startsWith(nameShown.chopped(1))) << nameShown.toStdString();
                        }
                    }

                    // Each heading whole, over its column.
                    const auto placed = placedHeadings(*headings);
                    // Compares the whole text, so null means that the heading is missing or was
                    // drawn shortened.
                    const auto at = [&](const QString& text) -> const PlacedHeading* {
                        const auto found = std::find_if(placed.begin(), placed.end(),
                                                        [&](const auto& p) { return p.text == text; });
                        return found == placed.end() ? nullptr : &*found;
                    };
                    // The list and the headings are different widgets, so both are taken to the
                    // window's coordinates. With the viewport at 240 and the headings at 232, a
                    // cell at 30 lies at 38 among the headings.
                    const auto headingX = [&](int viewportX) {
                        return list->viewport()->mapTo(window.get(), QPoint(viewportX, 0)).x() -
                               headings->mapTo(window.get(), QPoint(0, 0)).x();
                    };
                    const UUID& first = welcome.id;
                    const struct {
                        QString text;
                        ListCell cell;
                        // Trailing headings are compared by their right edge, the others by their
                        // left.
                        bool trailing;
                    } columns[] = {
                        {QStringLiteral("#"), ListCell::number, false},
                        {QStringLiteral("CUE"), ListCell::name, false},
                        {QStringLiteral("WHAT IT DOES"), ListCell::description, false},
                        {QStringLiteral("LENGTH"), ListCell::length, true},
                        {QStringLiteral("STATUS"), ListCell::status, true},
                    };
                    for (const auto& column : columns) {
                        // Inside this loop the name means the placed heading and hides the width
                        // of the same name above.
                        const auto* heading = at(column.text);
                        ASSERT_TRUE(heading) << column.text.toStdString() << " whole among the headings";
                        const QRect cell = list->cellRect(first, column.cell);
                        if (column.trailing) {
                            EXPECT_NEAR(heading->left + heading->width, headingX(cell.left() + cell.width()), 1.5)
                                << column.text.toStdString();
                        } else {
                            EXPECT_NEAR(heading->left, headingX(cell.left()), 1.5) << column.text.toStdString();
                        }
                    }
                    // One size for the longest name, in both modes and with both messages: four
                    // pictures.
                    if (name == longName && size.window == 1512 && size.library) {
                        QRVNLive::Testing::captureForReview(
                            *window->root(), QSizeF(window->root()->size()),
                            QStringLiteral("app-window-run-of-show-long-name") +
                                (message.empty() ? "" : "-long-description") + (locked ? "-show-mode" : "-edit"));
                    }
                }
            }
            // Show Mode is left before the next round edits the show again.
            model->setLocked(false);
            QApplication::processEvents();
        }
    }
}

// The description column follows the descriptions through the application's own edits: a longer
// one widens it, up to 290 points, and undo narrows it again; the names have the rest.
TEST_F(RunOfShowColumnsTest, TheDescriptionColumnFollowsDescriptionEditsAndUndo) {
    using QRVNShowStage::FontAliases::systemFont;
    openThreeCues();
    resizeWindow(1920); // room for the whole 290 beside the name's 120
    auto* list = shown<RunOfShowList>();
    ASSERT_TRUE(list);
    const QFontMetricsF descriptionFont(systemFont(13, QFont::Normal));
    // Measured on the countdown's row, whose description the steps change. The two widths are read
    // together so that their sum can be compared.
    const auto widths = [&] {
        const QRect name = list->cellRect(countdown.id, ListCell::name);
        const QRect description = list->cellRect(countdown.id, ListCell::description);
        return std::pair(name.width(), description.width());
    };
    const auto [nameAtFirst, atFirst] = widths();
    double widest = 0;
    for (const Cue* cue : model->currentShow()->allCues()) {
        const QString said = QString::fromStdString(model->describe(*cue));
        widest = std::max(widest, std::ceil(descriptionFont.horizontalAdvance(said)) + 1);
    }
    ASSERT_NEAR(atFirst, widest, 1) << "the column is what the widest description needs";

    const std::string longer = "Wrap up: five minutes left, please";
    const std::string longest = "Wrap up now: the doors close in five minutes and the next session starts";
    // Measures this one text alone, which gives the column's width only while no other cue's
    // description is wider. The checks before the loop make sure of that for the longer text.
    const auto need = [&](const std::string& text) {
        return std::min(290.0, std::ceil(descriptionFont.horizontalAdvance(QString::fromStdString(text))) + 1);
    };
    // The steps build on one another: the first undo goes back from the longest text to the longer
    // one, the second to none, and redo brings the longer one back. Taken out of order, the
    // expected widths would no longer hold.
    struct Step {
        const char* what;
        std::function<void()> act;
        double description;
    } steps[] = {
        {"a longer description", [&] { model->setCueDescription(countdown.id, longer); }, need(longer)},
        {"a description longer than 290", [&] { model->setCueDescription(countdown.id, longest); }, 290},
        {"undo", [&] { model->undo(); }, need(longer)},
        {"undo again", [&] { model->undo(); }, double(atFirst)},
        {"redo", [&] { model->redo(); }, need(longer)},
        {"the description cleared", [&] { model->setCueDescription(countdown.id, ""); }, double(atFirst)},
    };
    // The longer text must be clearly wider than the first column and still below the limit, or
    // the steps could pass without the column moving or with it stuck at 290.
    ASSERT_GT(need(longer), atFirst + 10);
    ASSERT_LT(need(longer), 290);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        QApplication::processEvents();
        const auto [name, description] = widths();
        EXPECT_NEAR(description, step.description, 1);
        // What the description gains, the name gives up to the pixel, so their sum stays as it was
        // at first.
        EXPECT_NEAR(name + description, nameAtFirst + atFirst, 1);
        const QString said = QString::fromStdString(model->describe(stored(countdown.id)));
        const QString saidShown = descriptionFont.elidedText(said, Qt::ElideRight, description);
        EXPECT_TRUE(QRVNLive::Testing::paintedTexts(*list->viewport()).contains(saidShown)) << saidShown.toStdString();
        if (step.description < 290) {
            EXPECT_EQ(saidShown, said);
        }
    }
}

} // namespace
