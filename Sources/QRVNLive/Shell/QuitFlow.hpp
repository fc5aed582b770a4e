#pragma once

// How the application ends. Quit and closing the main window ask first while cues run (unless
// an agent asked); a signal or the session's end never asks. Each saves the show before the end
// and waits for the saves and the slides being drawn, moving or not; a save the system refuses
// is tried again while the quit waits, and the operator is asked at once whether to quit without
// it, except where nobody can answer. The operator can always go on without what hasn't landed:
// Quit again, whoever asked for the quit, asks "Quit without saving?", naming it as it stands;
// once it lands the question closes and the quit goes on.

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
    // While the quit waits for saves or slides, the operator's asks whether to quit without them.
    void request(bool fromAgent);
    // A signal or the session's end: waits while the work moves, and goes on without work that
    // made no step for the file limit.
    void quitWithoutAsking();
    // A later signal (one that didn't come with the first): goes on at once without what hasn't
    // landed, said on stderr; a save being written says so only if the teardown's limit ends
    // before it lands.
    void quitNow();
    bool isQuitting() const { return quitting_; }
    // The question while it is up: whether to quit while cues run, or without what hasn't landed.
    QMessageBox* question() const { return question_; }

    static constexpr const char* withoutSavingTitle = "Quit without saving?";

private:
    void saveAndQuit(bool fromAgent);
    // Saves and waits for the saves and slides; `then` hears how they ended, unless the quit
    // ended meanwhile or a signal made it quit without asking.
    void prepare(std::function<void(const AppModel::QuitPrepared&)> then);
    // While the quit waits, or after a save failed: whether to go on without what hasn't landed.
    void askToQuitWithoutSaving();
    // The question's words follow the save while it is up.
    void refreshWithoutSaving();
    void showQuestion(QMessageBox* question);
    void closeQuestion();
    void end();

    AppModel& model_;
    std::shared_ptr<Panels> panels_;
    std::function<QWidget*()> window_;
    std::function<void()> finish_;
    QMessageBox* question_ = nullptr;
    QMessageBox* withoutSaving_ = nullptr; // question_ when it is "Quit without saving?"
    bool quitting_ = false;
    bool preparing_ = false;
    bool withoutAsking_ = false;
};

} // namespace QRVNLive
