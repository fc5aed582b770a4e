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
    : QObject(parent), model_(model), panels_(std::move(panels)), window_(std::move(window)), finish_(std::move(finish)) {
    for (auto signal : {&AppModel::statusChanged, &AppModel::saveFailureChanged, &AppModel::quitWaitChanged}) {
        connect(&model_, signal, this, &QuitFlow::refreshWithoutSaving);
    }
}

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
        // The save failed and nothing tries it again: the operator chooses.
        askToQuitWithoutSaving();
    });
}

void QuitFlow::prepare(std::function<void(const AppModel::QuitPrepared&)> then) {
    if (preparing_) {
        return;
    }
    preparing_ = true;
    QPointer<QuitFlow> self(this);
    // Someone can be asked: a refused save is tried again while the quit waits, asking at once.
    std::function<void()> refused;
    if (!withoutAsking_) {
        refused = [self] {
            if (self && !self->quitting_ && !self->withoutAsking_) {
                self->askToQuitWithoutSaving();
            }
        };
    }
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
    }, {}, {}, std::move(refused));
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
    // A quit waits, the operator's own or the agent's (which waits in the model): asked again, it
    // asks at once whether to go on without what hasn't landed, and the operator's quit goes on
    // once everything lands, whatever becomes of the agent's.
    if (preparing_ || model_.quitWaits()) {
        if (!preparing_) {
            saveAndQuit(false);
        }
        askToQuitWithoutSaving();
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

void QuitFlow::askToQuitWithoutSaving() {
    if (quitting_) {
        return;
    }
    if (question_) {
        refreshWithoutSaving();
        showQuestion(question_);
        return;
    }
    QWidget* window = window_ ? window_() : nullptr;
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvane"),
                                  QString::fromUtf8(withoutSavingTitle), QMessageBox::NoButton, window);
    alert->setObjectName(QStringLiteral("quitWithoutSavingQuestion"));
    auto* quit = alert->addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
    // Quit drops the changes: it is never what Return chooses.
    auto* wait = alert->addButton(QMessageBox::Cancel);
    alert->setDefaultButton(wait);
    alert->setEscapeButton(wait);
    connect(alert, &QMessageBox::buttonClicked, this, [this, quit](QAbstractButton* button) {
        question_ = nullptr;
        withoutSaving_ = nullptr;
        // Cancel: a quit that waits goes on waiting, and ends once everything has landed.
        if (button == quit && !quitting_) {
            model_.quitWithoutWaiting();
            end();
        }
    });
    withoutSaving_ = alert;
    showQuestion(alert);
    refreshWithoutSaving();
}

void QuitFlow::refreshWithoutSaving() {
    if (!withoutSaving_ || withoutSaving_ != question_) {
        return;
    }
    WithoutSavingInputs inputs;
    inputs.waits = model_.quitWaits();
    inputs.unlanded = model_.unlandedWork();
    inputs.retrying = model_.retriesSave();
    inputs.failure = model_.saveFailure().value_or(model_.status());
    const QString detail = withoutSavingDetail(inputs);
    if (withoutSaving_->informativeText() != detail) {
        withoutSaving_->setInformativeText(detail);
    }
}

void QuitFlow::showQuestion(QMessageBox* question) {
    if (question != question_) {
        question->setAttribute(Qt::WA_DeleteOnClose);
        question_ = question;
        connect(question, &QObject::destroyed, this, [this, question] {
            if (question_ == question) {
                question_ = nullptr;
            }
            if (withoutSaving_ == question) {
                withoutSaving_ = nullptr;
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
    withoutSaving_ = nullptr;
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
    model_.quitWithoutWaiting(true);
    end();
}

} // namespace QRVNLive
