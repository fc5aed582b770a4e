/*
 * Shows the stage output inside the application and offers the menu that controls it. Scenes flow
 * from the model's live outputs through ConfidenceView::refresh() to a MonitorView; engine
 * signals, the outputs' stage callback and a late showEvent() all lead into that one method. The
 * preview window is created on first use, handed to the model and found there again on later
 * openings. The routing menu reads the show, the displays and the lock state afresh at each press.
 */
#include "QRVNLive/Outputs/StageDisplay.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"

#include "QRVNLive/Icons/Icon.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Outputs/OutputRouting.hpp"
#include "QRVNLive/Outputs/ScreenDestinationOptions.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace QRVNLive {

// MARK: Stage Display picture

ConfidenceView::ConfidenceView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAccessibleName(QStringLiteral("Stage Display"));
    monitor_ = new MonitorView(model.executor().clock(), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(monitor_);
    connect(&model, &AppModel::engineStateChanged, this, &ConfidenceView::refresh);
    // The watcher was registered with the previous engine. Clearing the pointer after the delete
    // makes refresh() register a new one with the engine now in place; without that, its null
    // check would see the old address and skip this.
    connect(&model, &AppModel::engineChanged, this, [this] {
        delete stageWatch_;
        stageWatch_ = nullptr;
        refresh();
    });
    refresh();
}

// Order matters: standby is settled first, the watcher next, and only then may a hidden view leave
// early, so a hidden view is still told of later pictures.
void ConfidenceView::refresh() {
    auto* outputs = model_.liveOutputs();
    if ((outputs == nullptr) != showsStandby()) {
        monitor_->setVisible(outputs != nullptr);
        update();
    }
    if (!outputs) {
        // Forgetting the last scene means the first one from a returning engine is handed over
        // even if it equals the one shown before.
        shown_.reset();
        return;
    }
    if (!stageWatch_) {
        // One watcher per engine: the stage picture lands after the publish that asked for it.
        stageWatch_ = new QObject(this);
        outputs->onStageChanged(*stageWatch_, [this] { refresh(); });
    }
    // Hidden by its owner (the rail's preview on its other tab): the stage picture is not even
    // asked for, which would draw it.
    if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        // The condition asks for an explicit show or hide besides isHidden(), because a view that
        // was just never shown can count as hidden too and should still get its first scene.
        // showEvent() reads this flag and makes up for the skipped request.
        stale_ = true;
        return;
    }
    stale_ = false;
    auto scene = outputs->stagePreviewScene();
    if (shown_ && *shown_ == scene) {
        return;
    }
    shown_ = std::move(scene);
    monitor_->apply(*shown_, {});
}

void ConfidenceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) {
        refresh();
    }
}

// The monitor's own hidden flag is the standby state, so there is no second one to keep in step.
// isVisible() would not do: it is also false while an ancestor is hidden.
bool ConfidenceView::showsStandby() const { return monitor_->isHidden(); }

void ConfidenceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!showsStandby()) {
        return;
    }
    painter.setFont(QRVNShowStage::FontAliases::systemFont(16, QFont::Black, QRVNShowStage::FontAliases::Width::condensed));
    painter.setPen(QColor(255, 255, 255, 178));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("STAGE DISPLAY · STANDBY"));
}

// MARK: preview window

namespace {

// Keeps 16:9 as the operator resizes, and only hides on close so the next opening shows it again.
class StageWindow final : public QWidget {
public:
    StageWindow(AppModel& model) : QWidget(nullptr, Qt::Window) {
        setObjectName(QStringLiteral("stageDisplay"));
        setWindowTitle(QStringLiteral("Stage Display"));
        // The model keeps a pointer to this window between openings, so closing must not destroy
        // it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new ConfidenceView(model, this);
        layout->addWidget(view_);
        resize(960, 540);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Width leads and height follows, rounded to the nearest pixel: 1000 wide gives 9008 / 16
        // = 563. The resize below triggers this handler again, where the height already matches
        // and the recursion ends; a difference of one pixel is left alone.
        const int wanted = (width() * 9 + 8) / 16;
        if (std::abs(height() - wanted) > 1) {
            resize(width(), wanted);
        }
    }
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event tells Qt the close was refused, so hide() is what takes the window
        // off the screen.
        hide();
        event->ignore();
    }

private:
    ConfidenceView* view_;
};

} // namespace

QWidget* StageDisplayWindow::open(AppModel& model) {
    auto* window = qobject_cast<QWidget*>(model.speakerWindow());
    if (!window) {
        window = new StageWindow(model);
        // The window lives with the model: it goes when the model does.
        QObject::connect(&model, &QObject::destroyed, window, &QObject::deleteLater);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            window->move(screen->availableGeometry().center() - QPoint(480, 270));
        }
        setTreeMood(*window, treeMood(QApplication::activeWindow()));
        model.setSpeakerWindow(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// MARK: routing menu

namespace {

// A long screen name would stretch the menu far across the window from the rail's corner, so it
// is shortened in the middle, where both its start and its end stay readable.
constexpr int longestNameWidth = 320;

// The limit covers the name alone; a prefix such as "Route " is added by the caller afterwards and
// comes on top.
QString menuName(const QMenu& menu, const std::string& name) {
    return QFontMetrics(menu.font()).elidedText(titleBeginning(name), Qt::ElideMiddle, longestNameWidth);
}

// The whole name shows as the item's tooltip once it has been shortened.
void fullTextAsTip(QAction& action, const std::string& full) {
    // Menu text writes a literal "&" as "&&", so it is folded back before comparing: "Route Q&&A"
    // becomes "Route Q&A", equals the full text and gets no tip.
    const QString text = titleBeginning(full);
    if (QString(action.text()).replace("&&", "&") != text) {
        action.setToolTip(text);
    }
}

} // namespace

StageRoutingMenu::StageRoutingMenu(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    menu_ = new QMenu(this);
    // QMenu shows no action tooltips unless asked, and shortened names rely on them.
    menu_->setToolTipsVisible(true);
    button_ = new PaintedButton(
        QSize(24, 24),
        [](QPainter& p, const QRectF& b, const Palette& palette, const PaintedButton&) {
            const QRectF glyph(b.center().x() - 7.5, b.center().y() - 7.5, 15, 15);
            Icon::paint(p, Icon::Kind::screen, glyph, 15, palette.bright);
        },
        [this] {
            // Filled before it pops up, so the entries match the show at this press.
            rebuild();
            popUnder(*menu_, *button_);
        },
        this);
    button_->setHelp(QStringLiteral("Stage Display routing and preview"));
    button_->setAccessibleName(QStringLiteral("Stage Display routing"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
}

QMenu& StageRoutingMenu::rebuild() {
    menu_->clear();
    AppModel& model = model_;
    addPlainAction(*menu_, "Open Stage Display preview", [&model] { StageDisplayWindow::open(model); });
    menu_->addSeparator();
    const auto& show = model.currentShow();
    std::vector<LogicalScreen> stages;
    if (show) {
        for (const auto& screen : show->outputs.effectiveScreens()) {
            if (screen.role == ScreenRole::stage) {
                stages.push_back(screen);
            }
        }
    }
    const auto displays = model.availableDisplays();
    // The lock greys out assigning and routing only; preview, identify and settings stay
    // available.
    const bool locked = model.isLocked();
    if (stages.empty()) {
        // Made again at each opening; it joins the show with its first destination.
        const LogicalScreen stage(QRVNSupport::UUID::random().string(), "Stage Display", ScreenRole::stage,
                                  ScreenDestination::placeholder(), QRVNLiveModel::defaultLayers(), std::nullopt, std::nullopt);
        auto* assign = menu_->addMenu(QStringLiteral("Assign Stage Display"));
        ScreenDestinationOptions::fill(*assign, model, stage, displays);
        assign->setEnabled(!locked);
        assign->menuAction()->setEnabled(!locked);
    }
    for (const auto& stage : stages) {
        const std::string shown = menuName(*menu_, stage.name).toStdString();
        auto* route = addPlainMenu(*menu_, QString::fromStdString("Route " + shown));
        ScreenDestinationOptions::fill(*route, model, stage, displays);
        route->menuAction()->setEnabled(!locked);
        fullTextAsTip(*route->menuAction(), "Route " + stage.name);
        // The id is copied because `stages` ends with this call while the action lives on. The
        // engine is looked up at the click, since it may have gone after the menu was built.
        auto* identify = addPlainAction(*menu_, "Identify " + shown + " · 5 sec", [&model, id = stage.id] {
            if (auto* outputs = model.liveOutputs()) {
                outputs->identifyOutput(id, 5);
            }
        });
        fullTextAsTip(*identify, "Identify " + stage.name + " · 5 sec");
    }
    menu_->addSeparator();
    addPlainAction(*menu_, "Output settings…", [this] {
        model_.setSettingsRequest(SettingsPage::outputs);
        window()->activateWindow();
    });
    return *menu_;
}

} // namespace QRVNLive
