#pragma once

// The main window "Quorvane": the root view under the menu bar. The window manager keeps its
// title bar. Closing the window is a quit, through the same path (and question) as Quit.

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellPanes.hpp"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

namespace QRVNLive {

class AppMenus;
class MoodKeeper;
class RootView;

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(std::shared_ptr<AppModel> model, ShellPanes panes, MoodKeeper* moods, std::function<void()> requestQuit);

    RootView* root() const { return root_; }
    AppMenus* menus() const { return menus_; }
    // Shows the window again (also after it was closed) and brings it forward.
    void bringBack();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openStageDisplay();

    std::weak_ptr<AppModel> model_;
    MoodKeeper* moods_;
    std::function<void()> requestQuit_;
    RootView* root_ = nullptr;
    AppMenus* menus_ = nullptr;
    QPointer<QWidget> stageDisplay_;
};

} // namespace QRVNLive
