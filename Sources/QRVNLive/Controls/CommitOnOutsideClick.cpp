/*
 * Watches presses through an application-wide event filter that is installed while editing is on.
 * A press passes several tests before it commits: it must be a widget's, that widget must be its
 * first receiver, and it must fall outside the field.
 */
#include "QRVNLive/Controls/CommitOnOutsideClick.hpp"

#include <QCoreApplication>
#include <QMouseEvent>

namespace QRVNLive {

CommitOnOutsideClick::CommitOnOutsideClick(QWidget& field, std::function<void()> commit)
    : QObject(&field), field_(&field), commit_(std::move(commit)) {}

CommitOnOutsideClick::~CommitOnOutsideClick() { setEditing(false); }

void CommitOnOutsideClick::setEditing(bool editing) {
    // Keeps installs and removals paired when the same state is set twice.
    if (editing == editing_) {
        return;
    }
    editing_ = editing;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (editing) {
            app->installEventFilter(this);
        } else {
            app->removeEventFilter(this);
        }
    }
}

bool CommitOnOutsideClick::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !editing_ || field_.isNull()) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Qt also sends the press to the native window object, which is not a widget and is passed
    // over here.
    if (widget == nullptr) {
        return false;
    }
    const auto* press = static_cast<QMouseEvent*>(event);
    const QPoint global = press->globalPosition().toPoint();
    // A press that a child ignored travels on to its parents; only its first receiver counts.
    QWidget* window = widget->window();
    // childAt gives null when the press hits the window's own surface; the window itself then
    // counts as the receiver.
    QWidget* deepest = window->childAt(window->mapFromGlobal(global));
    if ((deepest != nullptr ? deepest : window) != widget) {
        return false;
    }
    if (window == field_->window() && field_->rect().contains(field_->mapFromGlobal(global))) {
        return false;
    }
    if (QWidget* focus = window->focusWidget()) {
        focus->clearFocus();
    }
    // Keep the commit alive even if it ends this watcher.
    const std::function<void()> commit = commit_;
    if (commit) {
        commit();
    }
    return false;
}

} // namespace QRVNLive
