#include "QRVNLive/Shell/QuitFlow.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellText.hpp"

#include <QMessageBox>
#include <QPointer>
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
    if (fromAgent) {
        end();
        return;
    }
    prepare([this](const AppModel::QuitPrepared& prepared) {
        if (prepared.saved) {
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
    });
}

void QuitFlow::prepare(std::function<void(const AppModel::QuitPrepared&)> then) {
    if (preparing_) {
        // The quit already waits for its saves; a signal meanwhile ends it without asking.
        return;
    }
    preparing_ = true;
    QPointer<QuitFlow> self(this);
    // The saves are waited for while they move, off this thread: the window and GO answer.
    model_.prepareToQuit([self, then = std::move(then)](AppModel::QuitPrepared prepared) {
        if (!self) {
            return;
        }
        self->preparing_ = false;
        if (self->quitting_) {
            return;
        }
        if (!prepared.saved && self->withoutAsking_) {
            std::fprintf(stderr, "quorvane: %s\n", self->model_.status().c_str());
            self->model_.quitWithoutSaving();
            self->end();
            return;
        }
        then(prepared);
    });
}

void QuitFlow::request(bool fromAgent) {
    if (quitting_ || question_ || (preparing_ && !fromAgent)) {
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
    withoutAsking_ = true;
    prepare([this](const AppModel::QuitPrepared&) { end(); });
}

} // namespace QRVNLive
