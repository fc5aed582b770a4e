#include "QRVNLive/Shell/QuitFlow.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellText.hpp"

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace QRVNLive {

QuitFlow::QuitFlow(AppModel& model, std::shared_ptr<Panels> panels, std::function<QWidget*()> window,
                   std::function<void()> finish, QObject* parent)
    : QObject(parent), model_(model), panels_(std::move(panels)), window_(std::move(window)), finish_(std::move(finish)) {}

void QuitFlow::end() {
    quitting_ = true;
    if (finish_) {
        finish_();
    }
}

void QuitFlow::saveAndQuit(bool fromAgent) {
    if (fromAgent || model_.prepareToQuit()) {
        end();
        return;
    }
    if (!panels_) {
        return;
    }
    panels_->confirm("Quit without saving?", model_.status(), "Quit", [this](bool quit) {
        if (quit && !quitting_) {
            model_.quitWithoutSaving();
            end();
        }
    });
}

void QuitFlow::request(bool fromAgent) {
    if (quitting_ || question_) {
        return;
    }
    const auto& engine = model_.engine();
    const std::size_t running = engine ? engine->state().running.size() : 0;
    QWidget* window = window_ ? window_() : nullptr;
    if (fromAgent || model_.skipsQuitQuestion() || running == 0 || !window) {
        saveAndQuit(fromAgent);
        return;
    }
    const QuitQuestion text = quitQuestion(running);
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"), text.message, QMessageBox::NoButton,
                                  window);
    alert->setObjectName(QStringLiteral("quitQuestion"));
    alert->setInformativeText(text.informative);
    auto* keep = alert->addButton(text.keepRunning, QMessageBox::RejectRole);
    alert->addButton(text.quit, QMessageBox::AcceptRole);
    alert->setDefaultButton(keep);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    question_ = alert;
    connect(alert, &QMessageBox::buttonClicked, this, [this, keep](QAbstractButton* button) {
        question_ = nullptr;
        if (button != keep) {
            saveAndQuit(false);
        }
    });
    connect(alert, &QObject::destroyed, this, [this, alert] {
        if (question_ == alert) {
            question_ = nullptr;
        }
    });
    window->show();
    window->raise();
    alert->open();
}

void QuitFlow::quitWithoutAsking() {
    if (quitting_) {
        return;
    }
    if (question_) {
        question_->close();
        question_ = nullptr;
    }
    if (!model_.prepareToQuit()) {
        std::fprintf(stderr, "quorvane: %s\n", model_.status().c_str());
    }
    end();
}

} // namespace QRVNLive
