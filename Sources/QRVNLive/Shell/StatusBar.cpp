/*
 * Builds the bottom strip's widgets once and afterwards only changes their contents. The connected
 * model signals all lead to refresh(), which reads the state from the model again, has
 * statusItems() turn most of it into display items and writes the results into the widgets. Since
 * the signals only trigger that full pass, it doesn't matter in which order they arrive. Clicks go
 * the other way: the outputs button asks the model for a settings page, and the quit button closes
 * the window.
 */
#include "QRVNLive/Shell/StatusBar.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLive/Shell/ShellText.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace QRVNLive {

namespace {

QFont barFont() { return shellFont(11, QFont::Normal); }

// A plain button whose label is its children.
class PlainButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // The size comes from the layout that holds the child widgets; without a layout the hint is an
    // invalid size, which gives a parent layout nothing to go by.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The children paint the label themselves, so the button adds only a frame while it has
        // keyboard focus.
        if (hasFocus()) {
            QPainter painter(this);
            painter.setPen(QPen(treePalette(this).hl, 1));
            // The half-pixel inset keeps a pen of width 1 inside the widget: at a width of 100 the
            // edges run at 0.5 and 99.5.
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
};

} // namespace

OperatorStatusBar::OperatorStatusBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedHeight(25);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(12);
    const auto muted = [](const Palette& p) { return p.muted; };
    const auto warn = [](const Palette& p) { return p.warn; };
    lock_ = new Glyph(Icon::Kind::unlock, 10, muted, this);
    mode_ = shellLine(barFont(), muted, Qt::ElideNone, this);
    agent_ = shellLine(barFont(), [](const Palette& p) { return p.bright; }, Qt::ElideNone, this);
    agent_->setText(QStringLiteral("Agent connected"));
    status_ = shellLine(barFont(), muted, Qt::ElideRight, this);
    status_->setObjectName(QStringLiteral("statusLine"));
    // An explicit minimum overrides the one the text would ask for, so a long message is elided
    // and can't force the window wider.
    status_->setMinimumWidth(8);
    quitNow_ = new QPushButton(QStringLiteral("Quit Without Saving\u2026"), this);
    quitNow_->setObjectName(QStringLiteral("quitNow"));
    quitNow_->setFont(barFont());
    quitNow_->setFocusPolicy(Qt::StrongFocus);
    // What closing the main window does: while the quit waits, it asks whether to go on.
    connect(quitNow_, &QAbstractButton::clicked, this, [this] { window()->close(); });
    // Glyph and text share one container so that refresh() shows or hides both with a single call.
    mute_ = new QWidget(this);
    auto* muteLayout = new QHBoxLayout(mute_);
    muteLayout->setContentsMargins(0, 0, 0, 0);
    muteLayout->setSpacing(5);
    muteLayout->addWidget(new Glyph(Icon::Kind::mute, 11, warn, mute_));
    auto* muteText = shellLine(barFont(), warn, Qt::ElideNone, mute_);
    muteText->setText(QStringLiteral("House muted"));
    muteLayout->addWidget(muteText);
    schedule_ = shellLine(shellFont(11, QFont::Medium, true), warn, Qt::ElideNone, this);
    outputs_ = new PlainButton(this);
    outputs_->setFocusPolicy(Qt::StrongFocus);
    auto* outputsLayout = new QHBoxLayout(outputs_);
    outputsLayout->setContentsMargins(0, 0, 0, 0);
    outputsLayout->setSpacing(5);
    outputsGlyph_ = new Glyph(Icon::Kind::screen, 11, muted, outputs_);
    outputsText_ = shellLine(barFont(), muted, Qt::ElideNone, outputs_);
    outputsLayout->addWidget(outputsGlyph_);
    outputsLayout->addWidget(outputsText_);
    connect(outputs_, &QAbstractButton::clicked, this, [this] { model_.setSettingsRequest(SettingsPage::outputs); });

    layout->addWidget(lock_);
    layout->addWidget(mode_);
    layout->addWidget(agent_);
    // The status line takes what room is left, so the items on the right never move.
    layout->addWidget(status_, 1);
    layout->addWidget(quitNow_);
    layout->addSpacing(8);
    layout->addWidget(mute_);
    layout->addWidget(schedule_);
    layout->addWidget(outputs_);

    // The braced list needs member pointers of one type, so a signal with other parameters must be
    // connected separately.
    for (auto signal :
         {&AppModel::historyChanged, &AppModel::agentConnectionsChanged, &AppModel::engineChanged,
          &AppModel::engineStateChanged, &AppModel::statusChanged, &AppModel::quitWaitChanged}) {
        connect(&model, signal, this, &OperatorStatusBar::refresh);
    }
    // No signal has come yet, so the first state is read by hand. This has to stay last: refresh()
    // uses the widgets without null checks.
    refresh();
}

void OperatorStatusBar::refresh() {
    // Stands in while the model has no engine, so statusItems() always gets a state to read; it is
    // built once, on the first refresh.
    static const QRVNLiveModel::EngineState idle;
    const auto& engine = model_.engine();
    const StatusItems items = statusItems(model_.isLocked(), model_.agentConnections(), engine ? engine->state() : idle);
    lock_->set(items.showMode ? Icon::Kind::lock : Icon::Kind::unlock,
               items.showMode ? ColorRole([](const Palette& p) { return p.warn; })
                              : ColorRole([](const Palette& p) { return p.muted; }));
    mode_->setText(items.modeText);
    agent_->setVisible(items.agentConnected);
    // The mode item already says what a switch of Show Mode put in the status line.
    const std::string& status = model_.status();
    const bool repeatsMode = status == AppModel::showModeStatus || status == AppModel::editModeStatus;
    showStatusText(*status_, repeatsMode ? QString() : QString::fromStdString(status),
                   QString::fromStdString(model_.statusShortenedPart()));
    quitNow_->setVisible(model_.quitWaits());
    mute_->setVisible(items.houseMuted);
    schedule_->setVisible(items.schedule.has_value());
    // Without a schedule the text is emptied as well as hidden, so an old one can't show up again
    // later.
    schedule_->setText(items.schedule.value_or(QString()));
    schedule_->setColor(items.scheduleBehind ? ColorRole([](const Palette& p) { return p.warn; })
                                             : ColorRole([](const Palette& p) { return p.bright; }));
    // One disconnected output is enough to switch the glyph to the warning icon and both glyph and
    // text to the warning colour. At zero the glyph is muted and the text bright.
    const bool disconnected = items.disconnectedOutputs > 0;
    outputsGlyph_->set(disconnected ? Icon::Kind::warning : Icon::Kind::screen,
                       disconnected ? ColorRole([](const Palette& p) { return p.warn; })
                                    : ColorRole([](const Palette& p) { return p.muted; }));
    outputsText_->setText(items.outputsText);
    outputsText_->setColor(disconnected ? ColorRole([](const Palette& p) { return p.warn; })
                                        : ColorRole([](const Palette& p) { return p.bright; }));
    outputs_->setToolTip(items.outputsHelp);
    outputs_->setAccessibleName(items.outputsText);
    outputs_->setAccessibleDescription(items.outputsHelp);
    // The button's hint follows its child layout, whose text may just have changed length, so the
    // surrounding row is told to ask for it again.
    outputs_->updateGeometry();
}

// isHidden() looks at the widget's own flag, which refresh() sets, so the answer is right even
// before the window is shown; isVisible() would be false then.
bool OperatorStatusBar::showsAgent() const { return !agent_->isHidden(); }
bool OperatorStatusBar::showsMute() const { return !mute_->isHidden(); }
QString OperatorStatusBar::scheduleText() const { return schedule_->isHidden() ? QString() : schedule_->text(); }

void OperatorStatusBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).surface); }

} // namespace QRVNLive
