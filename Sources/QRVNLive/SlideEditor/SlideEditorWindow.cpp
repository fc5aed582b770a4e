/*
 * Keeps the slide editor windows in a map by deck ID and builds, raises, hides and deletes them.
 * Opening a deck whose window is visible brings that window forward, while a hidden one is deleted
 * and replaced by a fresh one. The user's own closing runs through closeEvent and writes pending
 * edits; close() merely hides. attach() has to come before open(), which does nothing without a
 * living model. The views hold a plain reference to that model, so destroyAll() must run while it
 * still exists.
 */
#include "QRVNLive/SlideEditor/SlideEditorWindow.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/RaiseMainWindow.hpp"
#include "QRVNLive/SlideEditor/SlideEditorView.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace QRVNLive {

namespace {
constexpr const char* slideEditorProperty = "qrvnSlideEditor";
}

SlideEditorWindow::SlideEditorWindow(AppModel& model, const QRVNSupport::UUID& deckID, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("slideEditorWindow"));
    // The operator keys know this window by it: Escape is the panic key here too.
    setProperty(slideEditorProperty, true);
    setTreeMood(*this, storedMood(model.defaults()));
    setAutoFillBackground(true);
    setMinimumSize(960, 620);
    resize(1180, 760);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SlideEditorView(model, deckID, this);
    layout->addWidget(view_);
}

void SlideEditorWindow::closeEvent(QCloseEvent* event) {
    // The operator closes the window: what is being typed here is written now, not left in a
    // hidden window. The model's own closing (the deck gone, another show) writes nothing.
    view_->finishEditing();
    QWidget::closeEvent(event);
}

SlideEditorWindows::~SlideEditorWindows() {
    // Gone with the model: its windows go with the process, never past a model being destroyed.
    if (!model_.expired()) {
        destroyAll();
    }
}

void SlideEditorWindows::attach(const std::shared_ptr<AppModel>& model, std::function<void(QWidget&)> onWindow) {
    model_ = model;
    onWindow_ = std::move(onWindow);
}

// The QPointer turns null when a window is deleted elsewhere, so an unknown deck and a deleted
// window both come back as null.
SlideEditorWindow* SlideEditorWindows::window(const QRVNSupport::UUID& itemID) const {
    const auto found = windows_.find(itemID);
    return found == windows_.end() ? nullptr : found->second.data();
}

void SlideEditorWindows::open(const QRVNSupport::UUID& itemID) {
    auto model = model_.lock();
    if (!model) {
        return;
    }
    if (auto* existing = window(itemID)) {
        if (existing->isVisible()) {
            existing->raise();
            existing->activateWindow();
            return;
        }
        // The map entry stays behind with a null pointer until the new window is assigned to it
        // below.
        delete existing;
    }
    auto* made = new SlideEditorWindow(*model, itemID);
    made->view()->setOpenLyrics([this, itemID, made] {
        // The model is locked when the button is used, not captured, so a window's callback never
        // keeps the model alive.
        if (auto owner = model_.lock(); owner && lyricsOpener_) {
            lyricsOpener_(*owner, itemID, *made);
        }
    });
    windows_[itemID] = made;
    if (onWindow_) {
        onWindow_(*made);
    }
    // Centres the window on the screen's free area: at 1180 by 760 its corner lies 590 left of and
    // 380 above the centre point.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        made->move(screen->availableGeometry().center() - QPoint(made->width() / 2, made->height() / 2));
    }
    made->show();
    made->raise();
    made->activateWindow();
}

void SlideEditorWindows::lyricsInMainWindow(AppModel& model, const QRVNSupport::UUID& deckID, QWidget&) {
    model.setSheet(Sheet::lyrics(deckID));
    raiseMainWindow();
}

void SlideEditorWindows::close(const QRVNSupport::UUID& itemID) {
    if (auto* existing = window(itemID)) {
        // hide() sends no close event, so closeEvent and its writing of drafts are passed over.
        existing->hide();
    }
}

bool SlideEditorWindows::isVisible(const QRVNSupport::UUID& itemID) const {
    const auto* existing = window(itemID);
    return existing && existing->isVisible();
}

void SlideEditorWindows::setTitle(const QRVNSupport::UUID& itemID, const std::string& title) {
    if (auto* existing = window(itemID)) {
        existing->setWindowTitle(titleBeginning(title));
    }
}

void SlideEditorWindows::destroyAll() {
    for (auto& [id, existing] : windows_) {
        delete existing.data();
    }
    windows_.clear();
}

} // namespace QRVNLive
