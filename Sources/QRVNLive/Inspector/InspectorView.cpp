/*
 * Shows the selected cue and follows the app model. follow() is the hub: signals for selection,
 * show and tab changes lead to it, and it compares cue, kind and tab with what was last shown to
 * choose between the empty page, a refresh in place and rebuildContent(). The tab strip keeps no
 * choice of its own; a click or arrow key writes the tab to the model, whose signal comes back to
 * mark the button. A rebuild replaces the EditorBinding and the scrolled content together, because
 * the binding's refresh callbacks point into that content.
 */
#include "QRVNLive/Inspector/InspectorView.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Controls/Hairline.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace QRVNLive {

using namespace QRVNShowStage::FontAliases;

namespace {

// The scrolled content draws the pane's surface itself, as the scroll area would draw its own base.
class SurfaceWidget final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), treePalette(this).surface);
    }
};

} // namespace

// MARK: tab button

InspectorTabButton::InspectorTabButton(const QString& title, InspectorTab tab, QWidget* parent)
    : QAbstractButton(parent), tab_(tab) {
    setText(title);
    setAccessibleName(title);
    // The raw value is a string_view, which need not end in a null, so its length is passed along
    // with its data.
    setObjectName(QString::fromUtf8(InspectorTabs::rawValue(tab).data(), static_cast<qsizetype>(InspectorTabs::rawValue(tab).size())));
    // Buttons refuse focus so that the strip keeps it and goes on receiving the arrow keys after a
    // click.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(36);
    // With this floor the row overflows and scrolls in a narrow pane, where the layout would
    // otherwise squeeze the titles.
    setMinimumWidth(sizeHint().width());
}

// Only the look and the accessible description change here; the choice itself lives in the model.
void InspectorTabButton::setCurrent(bool current) {
    current_ = current;
    setAccessibleDescription(current ? QStringLiteral("Selected") : QString());
    update();
}

QSize InspectorTabButton::sizeHint() const {
    // Measures the upper-cased text as it is painted, then adds 0.13 * 13 = 1.69 per character, so
    // a five-letter title gets 8.45 more, and 20 for the 10 that paintEvent leaves free on either
    // side. A change to the font or margins there has to be matched here.
    return {static_cast<int>(std::ceil(QFontMetricsF(capsFont(13)).horizontalAdvance(text().toUpper()) +
                                       0.13 * 13 * text().size())) + 20, 36};
}

void InspectorTabButton::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setFont(capsFont(13));
    painter.setPen(current_ ? palette.text : palette.muted);
    painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter, text().toUpper());
    if (current_) {
        painter.fillRect(QRectF(0, height() - 2, width(), 2), palette.hl);
    }
}

// MARK: tab strip

InspectorTabStrip::InspectorTabStrip(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Inspector tabs"));
    setFixedHeight(40);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    // The scroll area owns this row once setWidget takes it; the buttons are its children and are
    // replaced by setTabs, while the row stays.
    row_ = new SurfaceWidget;
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(6, 0, 6, 4);
    rowLayout_->setSpacing(2);
    scroll_->setWidget(row_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
}

void InspectorTabStrip::setTabs(const std::vector<std::pair<QString, InspectorTab>>& tabs) {
    // Deletion waits for the next turn, and a picture taken before then would still draw the
    // old labels under the new ones.
    for (InspectorTabButton* button : buttons_) {
        button->hide();
        button->deleteLater();
        rowLayout_->removeWidget(button);
    }
    // The pointers are dropped at once, so setCurrent and the arrow keys cannot reach a button
    // that is waiting for deletion.
    buttons_.clear();
    // What is left in the layout is the stretch of the previous call. Without this, stretches
    // would pile up in front of the new buttons.
    while (rowLayout_->count() > 0) {
        delete rowLayout_->takeAt(0);
    }
    for (const auto& [title, tab] : tabs) {
        auto* button = new InspectorTabButton(title, tab, row_);
        // The tab is copied into the callback, and a click on the tab already chosen leaves the
        // model untouched.
        connect(button, &QAbstractButton::clicked, this, [this, tab = tab] {
            if (model_.inspectorTab() != tab) {
                model_.setInspectorTab(tab);
            }
        });
        rowLayout_->addWidget(button);
        buttons_.push_back(button);
    }
    rowLayout_->addStretch();
}

void InspectorTabStrip::setCurrent(InspectorTab tab, bool scroll) {
    for (InspectorTabButton* button : buttons_) {
        button->setCurrent(button->tab() == tab);
        if (scroll && button->tab() == tab) {
            // Centres the button in the visible part: a centre at 300 in a viewport 200 wide
            // scrolls to 200. The scroll bar clamps values beyond its ends, so the first and last
            // tabs simply stop at the edge.
            const int centre = button->geometry().center().x();
            scroll_->horizontalScrollBar()->setValue(centre - scroll_->viewport()->width() / 2);
        }
    }
}

void InspectorTabStrip::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (buttons_.empty()) {
        return;
    }
    const InspectorTab current = model_.inspectorTab();
    auto at = std::find_if(buttons_.begin(), buttons_.end(), [&](auto* b) { return b->tab() == current; });
    // The model's tab may have no button here, as Position has none on a cue without a picture.
    // The index is then -1, and both arrows lead to the first button: Right gives min(0, count -
    // 1), Left gives max(-2, 0).
    std::ptrdiff_t index = at == buttons_.end() ? -1 : at - buttons_.begin();
    const auto count = static_cast<std::ptrdiff_t>(buttons_.size());
    // Movement stops at the ends rather than wrapping: with four tabs, Right at index 3 stays at
    // 3.
    index = event->key() == Qt::Key_Right ? std::min(index + 1, count - 1) : std::max<std::ptrdiff_t>(index - 1, 0);
    model_.setInspectorTab(buttons_[static_cast<std::size_t>(index)]->tab());
}

void InspectorTabStrip::paintEvent(QPaintEvent*) {
    if (hasFocus()) {
        QPainter painter(this);
        drawFocusMark(painter, QRectF(rect()), treePalette(this));
    }
}

// MARK: view


InspectorView::InspectorView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setAccessibleName(QStringLiteral("Inspector"));
    stack_ = new QStackedWidget(this);
    empty_ = new MoodLabel(emptyText, systemFont(14, QFont::Normal), MoodLabel::Role::muted);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    stack_->addWidget(empty_);

    pane_ = new QWidget;
    auto* column = new QVBoxLayout(pane_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 10, 16, 5);
    headerColumn->setSpacing(4);
    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(10);
    auto* label = new Caps(QStringLiteral("Inspector"), 11);
    firstRow->addWidget(label, 0, Qt::AlignTop);
    title_ = new MoodLabel({}, systemFont(19, QFont::Black, Width::condensed), MoodLabel::Role::text);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Leaves room for two lines of the title; the tooltip set in follow() is there for longer
    // names.
    title_->setMaximumHeight(QFontMetrics(title_->font()).lineSpacing() * 2 + 2);
    firstRow->addWidget(title_, 1);
    headerColumn->addLayout(firstRow);
    mode_ = new MoodLabel({}, systemFont(11, QFont::Normal), MoodLabel::Role::muted);
    mode_->setWordWrap(true);
    headerColumn->addWidget(mode_);
    column->addWidget(header);
    strip_ = new InspectorTabStrip(model_, pane_);
    column->addWidget(strip_);
    column->addWidget(new Hairline(LineDirection::horizontal, 0.08));
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    stack_->addWidget(pane_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    connect(&model_, &AppModel::selectedCueIDChanged, this, &InspectorView::follow);
    connect(&model_, &AppModel::showChanged, this, &InspectorView::follow);
    // A history change touches only the line on whether edits are accepted, so the editors are
    // left alone.
    connect(&model_, &AppModel::historyChanged, this, &InspectorView::refreshHeader);
    // follow() marks the tab without scrolling, so edits of a cue do not move the strip; only a
    // change of tab brings its button into view.
    connect(&model_, &AppModel::inspectorTabChanged, this, [this] {
        follow();
        strip_->setCurrent(model_.inspectorTab(), true);
    });
    follow();
}

InspectorView::~InspectorView() = default;

bool InspectorView::isEmptyState() const { return stack_->currentWidget() == empty_; }
QString InspectorView::titleText() const { return title_->text(); }
QString InspectorView::titleHelp() const { return title_->toolTip(); }
QString InspectorView::modeText() const { return mode_->text(); }

void InspectorView::refreshHeader() {
    const bool locked = model_.isLocked();
    mode_->setText(locked ? lockedText : editingText);
    mode_->setRole(locked ? MoodLabel::Role::warn : MoodLabel::Role::muted);
}

void InspectorView::follow() {
    const auto& show = model_.currentShow();
    const auto& selected = model_.selectedCueID();
    // Null covers no show, no selection, and a selected id that the show does not hold, such as a
    // cue just deleted.
    const QRVNLiveModel::Cue* cue = show && selected ? show->cue(*selected) : nullptr;
    if (cue == nullptr) {
        stack_->setCurrentWidget(empty_);
        if (content_) {
            // The content is marked before it is hidden, because hiding a widget takes the focus
            // from a field inside it. takeWidget hands ownership back, so the deletion must be
            // scheduled here.
            markDiscarded(*content_, model_);
            content_->hide();
            scroll_->takeWidget();
            content_->deleteLater();
        }
        // With the shown cue forgotten, selecting the same cue again counts as another cue and
        // builds new content.
        binding_.reset();
        shownCue_.reset();
        shownTab_.reset();
        return;
    }
    stack_->setCurrentWidget(pane_);
    refreshHeader();
    title_->setText(QString::fromStdString(inspectorTitle(*show, *cue)));
    title_->setToolTip(titleBeginning(cue->name));
    // This can differ from the model's tab: Position on a cue without a picture shows the kind
    // editor, while the model keeps Position for the next picture cue.
    const InspectorTab tab = InspectorTabs::shownTab(model_.inspectorTab(), cue->kind);
    const int kind = static_cast<int>(cue->kind.kind());
    const bool sameCue = shownCue_ == cue->id;
    // Titles and the set of tabs depend on the kind alone, so renaming a cue does not recreate the
    // buttons.
    if (!sameCue || kind != shownKind_) {
        std::vector<std::pair<QString, InspectorTab>> tabs;
        for (InspectorTab each : InspectorTabs::tabsFor(cue->kind)) {
            tabs.emplace_back(QString::fromStdString(InspectorTabs::tabTitle(each, cue->kind)), each);
        }
        strip_->setTabs(tabs);
    }
    strip_->setCurrent(model_.inspectorTab(), false);
    if (sameCue && kind == shownKind_ && shownTab_ == tab && binding_) {
        // The same cue changed: refresh in place, keeping drafts and the scroll position.
        binding_->refresh(*show, *cue);
        return;
    }
    // Another cue starts at the top; a change of tab or kind on the same cue does not ask for
    // that.
    if (!sameCue) {
        scroll_->verticalScrollBar()->setValue(0);
    }
    // These must be set before the rebuild, which reads the cue and tab from them.
    shownCue_ = cue->id;
    shownTab_ = tab;
    shownKind_ = kind;
    rebuildContent();
}

void InspectorView::rebuildContent() {
    const auto& show = model_.currentShow();
    const QRVNLiveModel::Cue* cue = show && shownCue_ ? show->cue(*shownCue_) : nullptr;
    if (cue == nullptr || !shownTab_) {
        return;
    }
    // The old content may be in the middle of delivering an event (an outside-click commit), so
    // it goes on the next turn.
    if (content_) {
        markDiscarded(*content_, model_);
        content_->hide();
        scroll_->takeWidget();
        content_->deleteLater();
    }
    // Replacing the binding drops the old refresh callbacks, so nothing updates widgets that are
    // only waiting to be deleted.
    binding_ = std::make_unique<EditorBinding>(model_, cue->id);
    binding_->setTrimStrip(trimStrip_);
    auto* holder = new SurfaceWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(buildTabContent(*shownTab_, *binding_, *show, *cue));
    layout->addStretch();
    // Refreshed once the editors have a parent, since a refresh may show widgets, and after every
    // follower of the new content has registered.
    binding_->refresh(*show, *cue);
    content_ = holder;
    scroll_->setWidget(holder);
}

void InspectorView::setTrimStrip(TrimStripMaker maker) {
    trimStrip_ = std::move(maker);
    // No kind has the number -1, so follow() cannot take the refresh path and rebuilds the editors
    // with the new maker.
    shownKind_ = -1;
    follow();
}

void InspectorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), treePalette(this).surface);
}

} // namespace QRVNLive
