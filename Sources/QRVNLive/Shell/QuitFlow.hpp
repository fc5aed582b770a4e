#pragma once

// How the application ends. Quit and closing the main window ask first while cues run (unless
// an agent asked); a signal or the session's end never asks. Each saves the show before the end;
// a save that fails asks whether to quit without it, except where nobody can answer.

#include "QRVNLive/Model/AppModel.hpp"

#include <QObject>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace QRVNLive {

class Panels;

class QuitFlow final : public QObject {
    Q_OBJECT
public:
    QuitFlow(AppModel& model, std::shared_ptr<Panels> panels, std::function<QWidget*()> window,
             std::function<void()> finish, QObject* parent = nullptr);

    // The operator's Quit or the main window's close; fromAgent: the agent's quit, already saved.
    void request(bool fromAgent);
    // A signal or the session's end.
    void quitWithoutAsking();
    bool isQuitting() const { return quitting_; }
    // The question while it is up.
    QMessageBox* question() const { return question_; }

private:
    void saveAndQuit(bool fromAgent);
    // Saves and waits for the saves while they move; `then` hears how they ended, unless the quit
    // ended meanwhile or a signal made it quit without asking.
    void prepare(std::function<void(const AppModel::QuitPrepared&)> then);
    void end();

    AppModel& model_;
    std::shared_ptr<Panels> panels_;
    std::function<QWidget*()> window_;
    std::function<void()> finish_;
    QMessageBox* question_ = nullptr;
    bool quitting_ = false;
    bool preparing_ = false;
    bool withoutAsking_ = false;
};

} // namespace QRVNLive
