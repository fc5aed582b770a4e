/*
 * Builds the top strip in one of two arrangements and keeps it in step with the model. build()
 * deletes the whole content widget and makes it anew, so a child pointer taken from the bar is
 * good only until the arrangement changes. The bar's own model connections are made once in the
 * constructor and survive that. They run three refresh methods, which build() also calls at its
 * end so that new widgets start from the current state.
 */
#include "QRVNLive/Shell/TopBar.hpp"

#include "QRVNLive/Brand/QuorLogo.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/HistoryView.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLive/Shell/ShellText.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>

namespace QRVNLive {

namespace {
constexpr int wideHeight = 84;

// The options carry the CenterView values as ints, and the getter wraps the model's value the same
// way so the two can be compared. A choice is written to the model, and centerChanged then
// repaints the switch, as it also does when something else changes the view.
Segmented* makeCenterSwitch(AppModel& model, QWidget* parent) {
    std::vector<Segmented::Option> options{{QStringLiteral("Cues"), static_cast<int>(CenterView::cues)},
                                           {QStringLiteral("Slides"), static_cast<int>(CenterView::slides)},
                                           {QStringLiteral("Present"), static_cast<int>(CenterView::present)}};
    auto* view = new Segmented(
        std::move(options), [&model] { return QVariant(static_cast<int>(model.center())); },
        [&model](const QVariant& value) { model.setCenter(static_cast<CenterView>(value.toInt())); }, parent);
    // qOverload<>() picks the update() without parameters. With the switch as receiver, the
    // connection ends when a rebuild deletes it.
    QObject::connect(&model, &AppModel::centerChanged, view, qOverload<>(&QWidget::update));
    return view;
}

// The brand of the wide bar: the logo, or the mark alone when the logo doesn't fit.
class Brand final : public QWidget {
public:
    explicit Brand(QWidget* parent) : QWidget(parent) {
        setFixedHeight(20);
        // Ignored lets the layout set the width whatever the logo would like, so resizeEvent() has
        // to choose what fits.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        logo_ = new QuorLogo(15, this);
        mark_ = new QuorMarkView(17, this);
    }
    QuorLogo* logo() const { return logo_; }
    QSize sizeHint() const override { return {logo_->sizeHint().width(), 20}; }
    QSize minimumSizeHint() const override { return {17, 20}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // An exact fit still counts: if the logo's hint were 90, a width of 90 would show the logo
        // and 89 the mark. Exactly one of the two is shown.
        const bool fits = logo_->sizeHint().width() <= width();
        logo_->setVisible(fits);
        mark_->setVisible(!fits);
        logo_->setGeometry(0, (height() - logo_->sizeHint().height()) / 2, logo_->sizeHint().width(),
                           logo_->sizeHint().height());
        mark_->move(0, (height() - mark_->height()) / 2);
    }

private:
    QuorLogo* logo_;
    QuorMarkView* mark_;
};

} // namespace

TopBar::TopBar(AppModel& model, const ShellPanes& panes, bool compact, QWidget* parent)
    : QWidget(parent), model_(model), panes_(panes), compact_(compact) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // These connections belong in the constructor and not in build(), where each rebuild would add
    // another set and run the refreshes several times per signal.
    for (auto signal : {&AppModel::isDirtyChanged, &AppModel::lastSavedChanged, &AppModel::saveFailureChanged, &AppModel::packageChanged,
                        &AppModel::showChanged}) {
        connect(&model, signal, this, &TopBar::refreshSaveLine);
    }
    connect(&model, &AppModel::agentConnectionsChanged, this, &TopBar::refreshAgent);
    connect(&model, &AppModel::showHistoryChanged, this, &TopBar::refreshHistory);
    build();
}

// A rename still open is finished here, while the bar's members exist; the child widgets are
// deleted only later, in QWidget's destructor.
TopBar::~TopBar() {
    if (title_) {
        title_->finish(true);
    }
}

void TopBar::setCompact(bool compact) {
    // Without this check a call with the same value would tear down the content and end a rename
    // in progress for nothing.
    if (compact == compact_) {
        return;
    }
    compact_ = compact;
    build();
}

void TopBar::build() {
    // The title is deleted together with content_ below, so an open rename has to be finished
    // before that.
    if (title_) {
        title_->finish(true);
    }
    // The popup hangs on a history button that is about to go, so it is hidden first and its
    // pointer dropped below. refreshHistory() makes a new one at the end if the model still asks
    // for it.
    if (popup_ && popup_->isVisible()) {
        popup_->hide();
    }
    delete content_;
    // The chip and the logo exist only in the wide arrangement, so their pointers would dangle
    // after a change to the compact one. The other child pointers are overwritten below.
    popup_ = nullptr;
    agentChip_ = nullptr;
    logo_ = nullptr;
    content_ = new QWidget(this);
    layout()->addWidget(content_);

    title_ = new ShowTitle(model_, content_);
    saveLine_ = shellLine(shellFont(compact_ ? 10 : 11, QFont::Normal), [](const Palette& p) { return p.muted; },
                             Qt::ElideRight, content_);
    saveLine_->setObjectName(QStringLiteral("saveLine"));
    // A click only flips the model's flag; the popup and the button's active look follow through
    // showHistoryChanged and refreshHistory(), so a change made elsewhere has the same effect.
    historyButton_ = new IconButton(Icon::Kind::history, QStringLiteral("What just happened"), 28,
                                    model_.showHistory(), [this] { model_.setShowHistory(!model_.showHistory()); },
                                    content_);
    clock_ = new ClockView(content_);
    centerSwitch_ = makeCenterSwitch(model_, content_);
    auto* ready = new ReadyChip(model_, content_);
    auto* titleColumn = new QWidget(content_);
    auto* titleLayout = new QVBoxLayout(titleColumn);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(1);
    titleLayout->addWidget(title_);
    titleLayout->addWidget(saveLine_);
    QWidget* transport = panes_.transport(model_, compact_, content_);
    transport->setObjectName(QStringLiteral("transport"));

    if (!compact_) {
        setFixedHeight(wideHeight);
        auto* row = new QHBoxLayout(content_);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(16);
        auto* nameBlock = new QWidget(content_);
        // With Ignored and the stretch of 1, the block takes the room that is left, down to 200,
        // and a long title can't push the transport aside.
        nameBlock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        nameBlock->setMinimumWidth(200);
        auto* nameLayout = new QVBoxLayout(nameBlock);
        // The window manager keeps its title bar, so the brand needs no room for window buttons.
        nameLayout->setContentsMargins(0, 5, 0, 0);
        nameLayout->setSpacing(10);
        auto* brand = new Brand(nameBlock);
        logo_ = brand->logo();
        nameLayout->addWidget(brand);
        auto* switchRow = new QHBoxLayout;
        switchRow->setSpacing(12);
        switchRow->addWidget(new LockSwitch(model_, false, nameBlock));
        titleColumn->setParent(nameBlock);
        switchRow->addWidget(titleColumn, 1);
        nameLayout->addLayout(switchRow);
        nameLayout->addStretch(1);
        row->addWidget(nameBlock, 1);
        row->addSpacing(8);
        row->addWidget(transport, 0, Qt::AlignVCenter);
        row->addSpacing(8);
        auto* right = new QVBoxLayout;
        right->setSpacing(7);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(10);
        chips->addStretch(1);
        agentChip_ = makeAgentChip(content_);
        chips->addWidget(agentChip_);
        chips->addWidget(clock_);
        chips->addWidget(ready);
        chips->addWidget(historyButton_);
        right->addLayout(chips);
        right->addWidget(centerSwitch_, 0, Qt::AlignRight);
        row->addLayout(right);
    } else {
        // The wide arrangement leaves 84 as both minimum and maximum height. Both are released
        // here, and the compact height is set once the rows exist.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        auto* column = new QVBoxLayout(content_);
        column->setContentsMargins(16, 10, 16, 10);
        column->setSpacing(10);
        auto* first = new QHBoxLayout;
        first->setSpacing(12);
        first->addWidget(new QuorMarkView(17, content_));
        first->addWidget(new LockSwitch(model_, true, content_));
        titleColumn->setMinimumWidth(120);
        first->addWidget(titleColumn, 1);
        first->addWidget(ready);
        first->addWidget(historyButton_);
        column->addLayout(first);
        auto* second = new QHBoxLayout;
        second->setSpacing(16);
        second->addWidget(transport);
        second->addSpacing(8);
        second->addStretch(1);
        auto* clockColumn = new QVBoxLayout;
        clockColumn->setSpacing(7);
        clockColumn->addWidget(clock_, 0, Qt::AlignRight);
        clockColumn->addWidget(centerSwitch_, 0, Qt::AlignRight);
        second->addLayout(clockColumn);
        column->addLayout(second);
        // The height is taken once from the finished rows and their margins, so this must follow
        // the last addLayout(): rows of 28 and 60 give 10 + 28 + 10 + 60 + 10 = 118.
        setFixedHeight(column->sizeHint().height());
    }
    refreshSaveLine();
    refreshAgent();
    refreshHistory();
}

void TopBar::refreshSaveLine() {
    SaveLineInputs inputs;
    inputs.isScratch = model_.isScratch();
    inputs.isDirty = model_.isDirty();
    inputs.saveFailed = model_.saveFailure().has_value();
    if (const auto& saved = model_.lastSaved()) {
        // QDateTime takes whole milliseconds, so the finer part of the saved time is cut off. If
        // there is no saved time, inputs.lastSaved keeps its initial value.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(saved->time_since_epoch());
        inputs.lastSaved = QDateTime::fromMSecsSinceEpoch(ms.count());
    }
    if (const auto& package = model_.currentPackage()) {
        inputs.package = package->url;
    }
    // Inside the class a plain saveLine would name the accessor, so the free function needs its
    // namespace.
    saveLine_->setText(QRVNLive::saveLine(inputs, QLocale::system()));
}

void TopBar::refreshAgent() {
    // The compact arrangement has no chip, so the pointer may be null here.
    if (agentChip_) {
        agentChip_->setVisible(model_.agentConnections() >= 1);
    }
}

void TopBar::refreshHistory() {
    const bool shown = model_.showHistory();
    historyButton_->setActive(shown);
    // Acts only when popup and model disagree, so repeated calls are harmless. The popup is made
    // at the first showing and reused until the next rebuild.
    if (shown && !(popup_ && popup_->isVisible())) {
        if (!popup_) {
            popup_ = new HistoryPopup(model_, *historyButton_);
        }
        popup_->showUnderAnchor();
    } else if (!shown && popup_ && popup_->isVisible()) {
        popup_->hide();
    }
}

void TopBar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).bg); }

} // namespace QRVNLive
