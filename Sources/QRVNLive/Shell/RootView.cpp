/*
 * Turns the model's signals into widget changes: showContent keeps one content widget in the
 * layout, showSheet builds the overlay and its sheet afresh on each sheet change, and openSettings
 * reuses one separate window. The overlay is a child outside the layout, so resizeEvent and
 * placeSheet position it by hand. Both showContent and showSheet have to leave the content
 * disabled and the overlay on top while a sheet is up, whichever of them runs last.
 */
#include "QRVNLive/Shell/RootView.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellView.hpp"
#include "QRVNLive/Start/NewShowView.hpp"
#include "QRVNLive/Start/StartView.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace QRVNLive {

namespace {

// Dims the window under a sheet and keeps keys inside it: Escape closes the sheet.
class SheetOverlay final : public QWidget {
public:
    SheetOverlay(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 102)); }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            model_.setSheet(std::nullopt);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent*) override {} // the window under the sheet takes no clicks

private:
    AppModel& model_;
};

} // namespace

RootView::RootView(AppModel& model, ShellPanes panes, QWidget* parent)
    : QWidget(parent), model_(model), panes_(std::move(panes)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&model, &AppModel::showChanged, this, &RootView::showContent);
    connect(&model, &AppModel::sheetChanged, this, &RootView::showSheet);
    connect(&model, &AppModel::settingsRequestChanged, this, [this] {
        if (model_.settingsRequest()) {
            openSettings();
        }
    });
    // The signals report only later changes, so the state the model already holds is put on screen
    // here.
    showContent();
    showSheet();
}

// The cast rests on contentIsShell_, which showContent sets along with content_.
ShellView* RootView::shell() const { return contentIsShell_ ? static_cast<ShellView*>(content_) : nullptr; }

void RootView::showContent() {
    const bool wantShell = model_.currentShow().has_value();
    // Only going between no show and an open show swaps the widget; replacing one open show with
    // another keeps the same ShellView.
    if (content_ && wantShell == contentIsShell_) {
        return;
    }
    if (content_) {
        // Deleted later: the change may come from a click inside the old content.
        content_->hide();
        content_->deleteLater();
    }
    contentIsShell_ = wantShell;
    if (wantShell) {
        content_ = new ShellView(model_, panes_, this);
    } else {
        content_ = new StartView(model_, panes_, this, [this](Mood mood) {
            // The hook is looked up when a mood is picked, not now: the constructor builds this
            // view before setMoodHook can be called.
            if (moodHook_) {
                moodHook_(mood);
            } else {
                storeMood(model_.defaults(), mood);
                setTreeMood(*window(), mood);
            }
        });
    }
    layout()->addWidget(content_);
    // Content can be swapped while a sheet is up; the new widget must then start disabled like the
    // one it replaces.
    content_->setEnabled(!sheet_);
    content_->show();
    if (overlay_) {
        // A newly added child stacks above its siblings and would cover the sheet.
        overlay_->raise();
    }
}

void RootView::showSheet() {
    if (overlay_) {
        overlay_->hide();
        // Deleted later because the change may come from the overlay's own Escape handler. The
        // sheet was made with the overlay as its parent, so both pointers are cleared together.
        overlay_->deleteLater();
        overlay_ = nullptr;
        sheet_ = nullptr;
    }
    const auto& sheet = model_.sheet();
    if (content_) {
        // A disabled widget takes no keyboard focus, so Tab can't leave the sheet for the content.
        // The sheet hangs under the overlay, a sibling of the content, and stays enabled.
        content_->setEnabled(!sheet);
    }
    if (!sheet) {
        return;
    }
    overlay_ = new SheetOverlay(model_, this);
    overlay_->setObjectName(QStringLiteral("sheetOverlay"));
    switch (sheet->kind) {
    case Sheet::Kind::newShow: sheet_ = new NewShowView(model_, overlay_); break;
    case Sheet::Kind::ready: sheet_ = panes_.readySheet(model_, overlay_); break;
    case Sheet::Kind::outputs: sheet_ = panes_.outputsSheet(model_, overlay_); break;
    case Sheet::Kind::lyrics: sheet_ = panes_.lyricsSheet(model_, overlay_); break;
    }
    sheet_->setObjectName(QString::fromStdString(sheet->id()));
    overlay_->setGeometry(rect());
    placeSheet();
    overlay_->show();
    overlay_->raise();
    sheet_->show();
    sheet_->setFocus(Qt::OtherFocusReason);
}

void RootView::placeSheet() {
    if (!overlay_ || !sheet_) {
        return;
    }
    QSize size = sheet_->sizeHint().expandedTo(sheet_->minimumSizeHint());
    // A plain widget without a layout hints -1 by -1, which would give an empty sheet.
    if (size.width() <= 0 || size.height() <= 0) {
        size = QSize(560, 420);
    }
    size = size.boundedTo(rect().size() - QSize(40, 40));
    // Centred across, with a third of the spare height above. In a 1000 by 700 window a 560 by 420
    // sheet lands at x 220, y 93; at 400 by 300 it is cut to 360 by 260 and the floor of 20
    // replaces 13.
    sheet_->setGeometry((width() - size.width()) / 2, std::max(20, (height() - size.height()) / 3), size.width(),
                        size.height());
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (overlay_) {
        overlay_->setGeometry(rect());
        placeSheet();
    }
}

void RootView::openSettings() {
    if (!settings_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        // Closing only hides the window, so the next openSettings brings the same one back as it
        // was left.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setObjectName(QStringLiteral("settings"));
        window->setWindowTitle(QStringLiteral("Settings"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panes_.settings(model_, window));
        window->resize(720, 520);
        setTreeMood(*window, treeMood(this));
        // The window belongs to the root: it goes when the main window goes.
        connect(this, &QObject::destroyed, window, &QObject::deleteLater);
        settings_ = window;
        // Runs once, when the window is made; a hook set after that isn't called for it.
        if (windowHook_) {
            windowHook_(*window);
        }
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void RootView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), treePalette(this).bg); }

} // namespace QRVNLive
