/*
 * Assembles the main window from the root view and the menus, and routes menu commands to the
 * window, the root view or the app model. The model is held weakly, so a model command that
 * arrives after the model is gone does nothing. The mood keeper is optional and is told of windows
 * to follow and of mood changes. Both the Quit command and a close request end in `requestQuit_`.
 */
#include "QRVNLive/App/MainWindow.hpp"

#include "QRVNLive/Outputs/StageDisplay.hpp"
#include "QRVNLive/Shell/AppMenus.hpp"
#include "QRVNLive/Shell/RootView.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

namespace QRVNLive {

MainWindow::MainWindow(std::shared_ptr<AppModel> model, ShellPanes panes, MoodKeeper* moods,
                       std::function<void()> requestQuit)
    : model_(model), moods_(moods), requestQuit_(std::move(requestQuit)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Quorvane"));
    setMinimumSize(1080, 680);
    // `model` is dereferenced here and for the menus, so it must not be null. The window is the
    // root view's parent and deletes it.
    root_ = new RootView(*model, std::move(panes), this);
    root_->setWindowHook([this](QWidget& window) {
        if (moods_) {
            moods_->follow(window);
        }
    });
    root_->setMoodHook([this](Mood mood) {
        if (moods_) {
            moods_->setMood(mood);
        }
    });
    setCentralWidget(root_);
    MenuOperations operations;
    operations.showMainWindow = [this] { bringBack(); };
    operations.stageDisplayPreview = [this] { openStageDisplay(); };
    operations.settings = [this] { root_->openSettings(); };
    operations.quit = [this] {
        if (requestQuit_) {
            requestQuit_();
        }
    };
    // The model's own operations behind the File and Show menus' media and slide items.
    operations.importPanel = [this] {
        if (auto model = model_.lock()) {
            model->importPanel();
        }
    };
    operations.newSlides = [this] {
        if (auto model = model_.lock()) {
            model->newSlides();
        }
    };
    operations.openSlideEditor = [this](const QRVNSupport::UUID& item) {
        if (auto model = model_.lock()) {
            model->openSlideEditor(item, 0);
        }
    };
    menus_ = new AppMenus(*model, *menuBar(), std::move(operations));
    if (moods_) {
        moods_->follow(*this);
    }
    resize(1512, 944);
}

void MainWindow::bringBack() {
    show();
    raise();
    activateWindow();
}

void MainWindow::openStageDisplay() {
    auto model = model_.lock();
    if (!model) {
        return;
    }
    // One preview window, shared with the rail's stage menu.
    auto* window = StageDisplayWindow::open(*model);
    // `open` may return the window that is already followed, and then nothing is done.
    // `stageDisplay_` is a QPointer and turns null when its window is deleted, so a newly made
    // preview is followed again.
    if (window != stageDisplay_) {
        stageDisplay_ = window;
        if (moods_) {
            moods_->follow(*window);
        }
    }
}

// Without a `requestQuit_` function, a close request has no effect at all.
void MainWindow::closeEvent(QCloseEvent* event) {
    // The quit path decides; the window stays until the application ends.
    event->ignore();
    if (requestQuit_) {
        requestQuit_();
    }
}

} // namespace QRVNLive
