#include "QRVNLive/App/MainWindow.hpp"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace QRVNLive {

MainWindow::MainWindow(std::shared_ptr<AppModel> model, std::function<void()> requestQuit)
    : model_(model), requestQuit_(std::move(requestQuit)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Quorvane"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    title_ = new QLabel(central);
    title_->setObjectName(QStringLiteral("showTitle"));
    status_ = new QLabel(central);
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);
    title_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_);
    layout->addStretch(1);
    layout->addWidget(status_);
    setCentralWidget(central);
    resize(960, 600);
    connect(model.get(), &AppModel::statusChanged, this, &MainWindow::refresh);
    connect(model.get(), &AppModel::showChanged, this, &MainWindow::refresh);
    refresh();
}

void MainWindow::refresh() {
    auto model = model_.lock();
    if (!model) {
        return;
    }
    const auto& show = model->currentShow();
    title_->setText(show ? QString::fromStdString(show->title) : QStringLiteral("No show is open"));
    status_->setText(QString::fromStdString(model->status()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The quit path decides; the window stays until the application ends.
    event->ignore();
    if (requestQuit_) {
        requestQuit_();
    }
}

} // namespace QRVNLive
