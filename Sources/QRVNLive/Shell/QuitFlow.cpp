#include "QRVNLive/Shell/QuitFlow.hpp"

#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Shell/ShellText.hpp"
#include "QRVNSupport/Limits.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <cstdio>

namespace QRVNLive {

QuitFlow::QuitFlow(AppModel& model, std::shared_ptr<Panels> panels, std::function<QWidget*()> window,
                   std::function<void()> finish, QObject* parent)
    : QObject(parent), model_(model), panels_(std::move(panels)), window_(std::move(window)), finish_(std::move(finish)) {}

void QuitFlow::end() {
    if (quitting_) {
        return;
    }
    quitting_ = true;
    closeQuestion();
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
        panels_->confirm(withoutSavingTitle, model_.status(), "Quit", [this](bool quit) {
            if (quit && !quitting_) {
                model_.quitWithoutWaiting();
                end();
            }
        });
    });
}

void QuitFlow::prepare(std::function<void(const AppModel::QuitPrepared&)> then) {
    if (preparing_) {
        return;
    }
    preparing_ = true;
    QPointer<QuitFlow> self(this);
    // The saves and slides are waited for off this thread: the window and GO answer meanwhile.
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
            self->model_.quitWithoutWaiting();
            self->end();
            return;
        }
        // Landed while the operator was asked whether to go on without it: nothing to ask now.
        self->closeQuestion();
        then(prepared);
    });
}

void QuitFlow::request(bool fromAgent) {
    if (quitting_) {
        return;
    }
    if (fromAgent) {
        closeQuestion();
        saveAndQuit(true);
        return;
    }
    if (preparing_) {
        askToQuitWithoutWaiting();
        return;
    }
    if (question_) {
        showQuestion(question_);
        return;
    }
    const auto& engine = model_.engine();
    const std::size_t running = engine ? engine->state().running.size() : 0;
    QWidget* window = window_ ? window_() : nullptr;
    if (model_.skipsQuitQuestion() || running == 0 || !window) {
        saveAndQuit(false);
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
    connect(alert, &QMessageBox::buttonClicked, this, [this, keep](QAbstractButton* button) {
        question_ = nullptr;
        if (button != keep) {
            saveAndQuit(false);
        }
    });
    showQuestion(alert);
}

void QuitFlow::askToQuitWithoutWaiting() {
    if (question_) {
        showQuestion(question_);
        return;
    }
    QWidget* window = window_ ? window_() : nullptr;
    const std::string what = model_.unlandedWork().value_or("the last save");
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"),
                                  QString::fromUtf8(withoutSavingTitle), QMessageBox::NoButton, window);
    alert->setObjectName(QStringLiteral("quitWithoutSavingQuestion"));
    alert->setInformativeText(QString::fromStdString(
        "Quorvane quits once " + what + " has landed. Quit now, and the show is kept as it was last saved."));
    auto* quit = alert->addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
    auto* wait = alert->addButton(QMessageBox::Cancel);
    alert->setDefaultButton(wait);
    connect(alert, &QMessageBox::buttonClicked, this, [this, quit](QAbstractButton* button) {
        question_ = nullptr;
        // Cancel: the quit goes on waiting, and ends once everything has landed.
        if (button == quit && !quitting_) {
            model_.quitWithoutWaiting();
            end();
        }
    });
    showQuestion(alert);
}

void QuitFlow::showQuestion(QMessageBox* question) {
    if (question != question_) {
        question->setAttribute(Qt::WA_DeleteOnClose);
        question_ = question;
        connect(question, &QObject::destroyed, this, [this, question] {
            if (question_ == question) {
                question_ = nullptr;
            }
        });
    }
    if (QWidget* window = window_ ? window_() : nullptr) {
        window->show();
        window->raise();
    }
    question->open();
    question->raise();
}

void QuitFlow::closeQuestion() {
    if (auto* question = std::exchange(question_, nullptr)) {
        question->close();
    }
}

void QuitFlow::quitWithoutAsking() {
    if (quitting_) {
        return;
    }
    closeQuestion();
    withoutAsking_ = true;
    // Nobody is there to ask: work that stopped answering is gone on without.
    model_.quitAfterSilence(QRVNSupport::Limits::file);
    prepare([this](const AppModel::QuitPrepared&) { end(); });
}

void QuitFlow::quitNow() {
    if (quitting_) {
        return;
    }
    closeQuestion();
    withoutAsking_ = true;
    model_.quitWithoutWaiting();
    end();
}

} // namespace QRVNLive
