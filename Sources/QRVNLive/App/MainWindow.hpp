#pragma once

// The first window: the open show's title and the status line, until the shell takes its place.
// Closing it asks the application to quit through the same path an agent's quit takes.

#include "QRVNLive/Model/AppModel.hpp"

#include <QLabel>
#include <QMainWindow>

#include <functional>
#include <memory>

namespace QRVNLive {

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(std::shared_ptr<AppModel> model, std::function<void()> requestQuit);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    std::weak_ptr<AppModel> model_;
    std::function<void()> requestQuit_;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace QRVNLive
