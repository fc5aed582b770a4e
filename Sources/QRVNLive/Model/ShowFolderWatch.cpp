/*
 * Joins a folder watch to Qt's event loop: when the watch's descriptor turns readable, the
 * notifier's handler takes the events and calls the callback if takeEvents says so.
 */
#include "QRVNLive/Model/ShowFolderWatch.hpp"

#include "QRVNSupport/FolderWatch.hpp"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <string>

namespace QRVNLive {

ShowFolderWatch::ShowFolderWatch(std::function<void()> changed)
    : watch_(std::make_shared<QRVNSupport::FolderWatch>()) {
    // Without a descriptor no notifier is made, so the callback never runs, while watching() still
    // passes folders on.
    if (watch_->descriptor() < 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(watch_->descriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [watch = watch_.get(), changed = std::move(changed)] {
                         if (watch->takeEvents()) {
                             changed();
                         }
                     });
}

// The notifier goes before the descriptor it reads.
ShowFolderWatch::~ShowFolderWatch() {
    notifier_.reset();
}

std::function<int()> ShowFolderWatch::watching(const std::filesystem::path& folder) const {
    return watch_->watching(folder);
}

std::string ShowFolderWatch::notWatchedSentence(int error) {
    std::string why;
    // For these two the system's own text would speak of disk space or open files, misleading
    // where a watch limit was hit.
    switch (error) {
    case ENOSPC:
        why = "the system has no file watches left";
        break;
    case EMFILE:
        why = "the system has no file watchers left";
        break;
    default:
        why = std::strerror(error);
        break;
    }
    return "Quorvane can't watch the show's folder (" + why +
           "), so a move or a delete of it is noticed only at the next save.";
}

} // namespace QRVNLive
