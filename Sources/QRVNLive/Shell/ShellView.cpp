/*
 * Arranges the main window: the bars sit in an ordinary layout, while the area between them is
 * placed by hand. relayout() does this work, called by model signals and when the area is shown or
 * resized; it takes the sizes from shellGeometry() and the choice of panes from shellPanels().
 * Dragging a handle writes a size to the model, whose signal leads back to relayout(). Panes are
 * made when first needed and from then on only hidden, so they keep their state between visits.
 */
#include "QRVNLive/Shell/ShellView.hpp"

#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Controls/ResizeHandle.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/StatusBar.hpp"
#include "QRVNLive/Shell/TopBar.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace QRVNLive {

namespace {

constexpr int handleThickness = 14;

// Dims the centre column under the floating library; a click on it closes the library.
class FloatingLayer final : public QWidget {
public:
    FloatingLayer(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

protected:
    // An alpha of 77 out of 255 is about 30 % black, so the panes beneath stay readable.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 77)); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            model_.setShowLibrary(false);
        }
    }

private:
    AppModel& model_;
};

// Rounds to the nearest pixel where a plain cast would cut: 299.6 becomes 300, not 299.
int points(double value) { return static_cast<int>(std::lround(value)); }

} // namespace

ShellView::ShellView(AppModel& model, const ShellPanes& panes, QWidget* parent)
    : QWidget(parent), model_(model), panes_(panes), wasLocked_(model.isLocked()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // resizeEvent() tests the same width of 1480, so the two numbers must stay equal. The width
    // here is only a first guess, before the window has its real size.
    topBar_ = new TopBar(model, panes, width() < 1480, this);
    area_ = new QWidget(this);
    area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The outer layout sizes the area, and the filter is how this view learns of it.
    area_->installEventFilter(this);
    statusBar_ = new OperatorStatusBar(model, this);
    layout->addWidget(topBar_);
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    layout->addWidget(area_, 1);
    layout->addWidget(new Hairline(LineDirection::horizontal, 0.1, this));
    layout->addWidget(statusBar_);

    centre_ = new QWidget(area_);
    centre_->setObjectName(QStringLiteral("centre"));
    // `railHandle` without the underscore is the set of limits, `railHandle_` the widget. The
    // callbacks hold the model by reference, so it has to outlive the handles. This handle lies in
    // the area, the other two inside the centre.
    railHandle_ = new ResizeHandle(
        ResizeHandle::Edge::leading, [&model] { return model.railWidth(); },
        [&model](double size) { model.setRailWidth(size); }, railHandle.lowest, railHandle.highest, railHandle.reset,
        railHandle.strength, area_);
    libraryHandle_ = new ResizeHandle(
        ResizeHandle::Edge::leading, [&model] { return model.libraryWidth(); },
        [&model](double size) { model.setLibraryWidth(size); }, libraryHandle.lowest, libraryHandle.highest,
        libraryHandle.reset, libraryHandle.strength, centre_);
    inspectorHandle_ = new ResizeHandle(
        ResizeHandle::Edge::top, [&model] { return model.inspectorHeight(); },
        [&model](double size) { model.setInspectorHeight(size); }, inspectorHandle.lowest, inspectorHandle.highest,
        inspectorHandle.reset, inspectorHandle.strength, centre_);
    railHandle_->setObjectName(QStringLiteral("railHandle"));
    libraryHandle_->setObjectName(QStringLiteral("libraryHandle"));
    inspectorHandle_->setObjectName(QStringLiteral("inspectorHandle"));

    // Nothing is placed in the constructor. The first layout comes when the area is shown, or with
    // an earlier signal.
    for (auto signal : {&AppModel::centerChanged, &AppModel::showLibraryChanged, &AppModel::showInspectorChanged,
                        &AppModel::libraryWidthChanged, &AppModel::inspectorHeightChanged,
                        &AppModel::railWidthChanged}) {
        connect(&model, signal, this, &ShellView::relayout);
    }
    connect(&model, &AppModel::historyChanged, this, [this] {
        const bool locked = model_.isLocked();
        // Only the step from unlocked to locked moves the centre to the cues. Comparing with the
        // previous value keeps a later historyChanged in Show Mode from pulling the operator back
        // from another view.
        if (locked && !wasLocked_) {
            model_.setCenter(CenterView::cues);
        }
        wasLocked_ = locked;
        relayout();
    });
}

// Fills the slot on first use and returns the same widget afterwards. The factory must return a
// widget, as it is used at once. The name is what pane() searches by.
QWidget* ShellView::ensure(QWidget*& slot, const QString& name, const std::function<QWidget*(QWidget*)>& make) {
    if (!slot) {
        slot = make(centre_);
        slot->setObjectName(name);
    }
    return slot;
}

// Finds hidden panes as well, but gives null for one that has not been needed yet or an unknown
// name.
QWidget* ShellView::pane(const QString& name) const {
    for (QWidget* widget : {runOfShow_, inspector_, libraryColumn_, floatingLibrary_, slides_, present_, rail_}) {
        if (widget && widget->objectName() == name) {
            return widget;
        }
    }
    return nullptr;
}

void ShellView::resizeEvent(QResizeEvent* event) {
    topBar_->setCompact(width() < 1480);
    QWidget::resizeEvent(event);
}

// A resize before the area is visible is passed over, since the Show event brings a layout with
// the size it has by then.
bool ShellView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && ((event->type() == QEvent::Resize && area_->isVisible()) || event->type() == QEvent::Show)) {
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void ShellView::relayout() {
    const double W = area_->width();
    const double H = area_->height();
    ShellInputs inputs{static_cast<double>(width()), W, H, model_.railWidth(), model_.libraryWidth(),
                       model_.inspectorHeight()};
    geometry_ = shellGeometry(inputs);
    // Becoming narrow closes the library; it does not turn into the floating one.
    if (geometry_.narrow && wasNarrow_ != true && model_.showLibrary()) {
        // Recorded before the call, so the nested relayout() already takes the window as narrow.
        // That nested run places everything, hence the return.
        wasNarrow_ = true;
        model_.setShowLibrary(false); // comes back here through the signal
        return;
    }
    // Once this holds true, opening the library in a narrow window passes the test above and is no
    // longer undone.
    wasNarrow_ = geometry_.narrow;
    const auto center = model_.center();
    const CenterKind kind = center == CenterView::cues     ? CenterKind::cues
                            : center == CenterView::slides ? CenterKind::slides
                                                           : CenterKind::present;
    panels_ = shellPanels(kind, model_.showLibrary(), model_.showInspector(), model_.isLocked(), geometry_.narrow);

    const int rail = points(geometry_.rail);
    // With an area of 1400 and a rail of 320 the centre gets 1400 - 320 - 14 = 1066, the handle
    // lies from 1066 to 1080 and the rail fills the rest. The lower limit of 0 keeps a very small
    // window from giving a negative width.
    const int centreWidth = std::max(0, static_cast<int>(W) - rail - handleThickness);
    centre_->setGeometry(0, 0, centreWidth, static_cast<int>(H));
    railHandle_->setGeometry(centreWidth, 0, handleThickness, static_cast<int>(H));
    ensure(rail_, QStringLiteral("rail"), [this](QWidget* parent) { return panes_.rail(model_, parent); });
    // ensure() creates panes in the centre, but the rail belongs beside it. Qt hides a widget when
    // its parent changes, so show() has to follow.
    rail_->setParent(area_);
    rail_->setGeometry(centreWidth + handleThickness, 0, rail, static_cast<int>(H));
    rail_->show();

    const int h = static_cast<int>(H);
    // Panes that stay are never hidden on the way, so a field typed in keeps its focus; those
    // that go are hidden at the end.
    std::set<QWidget*> kept;
    // Marks a widget as staying and shows it. Callers set the geometry first, so it does not
    // appear at its old place.
    const auto keep = [&kept](QWidget* widget) {
        kept.insert(widget);
        widget->show();
    };
    if (kind == CenterKind::cues) {
        // The library column is taken off first, because the inspector and the run of show share
        // the width that is left. A centre of 1066 with a library of 300 leaves 752.
        int columnWidth = centreWidth;
        if (panels_.libraryColumn) {
            const int library = points(geometry_.libraryColumn);
            columnWidth = std::max(0, centreWidth - library - handleThickness);
            libraryHandle_->setGeometry(columnWidth, 0, handleThickness, h);
            keep(libraryHandle_);
            ensure(libraryColumn_, QStringLiteral("libraryColumn"),
                   [this](QWidget* parent) { return panes_.library(model_, {}, parent); });
            libraryColumn_->setGeometry(columnWidth + handleThickness, 0, library, h);
            keep(libraryColumn_);
        }
        int rundownHeight = h;
        // The inspector is measured up from the bottom: with a height of 900 and an inspector of
        // 260 the run of show gets 626 and the handle lies from 626 to 640.
        if (panels_.inspector) {
            const int inspector = points(geometry_.inspector);
            rundownHeight = std::max(0, h - inspector - handleThickness);
            inspectorHandle_->setGeometry(0, rundownHeight, columnWidth, handleThickness);
            keep(inspectorHandle_);
            ensure(inspector_, QStringLiteral("inspector"),
                   [this](QWidget* parent) { return panes_.inspector(model_, parent); });
            inspector_->setGeometry(0, rundownHeight + handleThickness, columnWidth, inspector);
            keep(inspector_);
        }
        ensure(runOfShow_, QStringLiteral("runOfShow"),
               [this](QWidget* parent) { return panes_.runOfShow(model_, parent); });
        runOfShow_->setGeometry(0, 0, columnWidth, rundownHeight);
        keep(runOfShow_);
        if (panels_.floatingLibrary) {
            // The floating library is a second widget, separate from the column, because it is
            // made with a close action. It is a child of the layer, so hiding the layer hides it
            // too.
            if (!floatingLayer_) {
                floatingLayer_ = new FloatingLayer(model_, centre_);
                floatingLayer_->setObjectName(QStringLiteral("floatingLayer"));
                floatingLibrary_ = panes_.library(model_, [this] { model_.setShowLibrary(false); }, floatingLayer_);
                floatingLibrary_->setObjectName(QStringLiteral("floatingLibrary"));
                auto* edge = new Hairline(LineDirection::vertical, 0.3, floatingLibrary_);
                edge->setObjectName(QStringLiteral("floatingEdge"));
            }
            floatingLayer_->setGeometry(0, 0, centreWidth, h);
            const int floating = std::max(0, points(geometry_.floatingLibrary));
            // Lies against the centre's right edge: 340 wide in a centre of 1000 starts at 660.
            // The run of show keeps its width beneath it.
            floatingLibrary_->setGeometry(centreWidth - floating, 0, floating, h);
            if (auto* edge = floatingLibrary_->findChild<Hairline*>(QStringLiteral("floatingEdge"))) {
                edge->setGeometry(0, 0, 1, h);
                edge->raise();
            }
            keep(floatingLayer_);
            // Panes made later in the centre would stack above the layer, so it is raised on each
            // pass.
            floatingLayer_->raise();
        }
    } else {
        // Slides and present take the whole centre. Nothing else is kept in this branch, so the
        // handles and the cue panes are hidden below.
        QWidget* view = kind == CenterKind::slides
                            ? ensure(slides_, QStringLiteral("slides"),
                                     [this](QWidget* parent) { return panes_.slides(model_, parent); })
                            : ensure(present_, QStringLiteral("present"),
                                     [this](QWidget* parent) { return panes_.present(model_, parent); });
        view->setGeometry(0, 0, centreWidth, h);
        keep(view);
    }
    // The rail and its handle are missing from this list because they stay in view whatever the
    // centre shows.
    for (QWidget* widget : std::initializer_list<QWidget*>{runOfShow_, inspector_, libraryColumn_, slides_, present_, floatingLayer_, libraryHandle_,
                            inspectorHandle_}) {
        if (widget && !kept.contains(widget)) {
            widget->hide();
        }
    }
}

void ShellView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).bg); }

} // namespace QRVNLive
