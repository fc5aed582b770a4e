#pragma once

#include <filesystem>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace QRVNSupport {
class FolderWatch;
}

namespace QRVNLive {

// The open show's folder watched (QRVNSupport::FolderWatch) from the thread that makes this: its
// descriptor read through a notifier there, as Qt's own file watcher reads its own, so no thread
// waits for each show's events.
class ShowFolderWatch {
public:
    // `changed` is called on this thread after events that may concern the folder came.
    explicit ShowFolderWatch(std::function<void()> changed);
    // Nothing is called from here on; the descriptor is closed once no `watching` still runs.
    ~ShowFolderWatch();
    ShowFolderWatch(const ShowFolderWatch&) = delete;
    ShowFolderWatch& operator=(const ShowFolderWatch&) = delete;

    // The work that watches `folder`, to run on a worker of its disk (FolderWatch::watching): 0
    // once watched, else the system's error.
    std::function<int()> watching(const std::filesystem::path& folder) const;

    // What History says of a watch the system couldn't set, with its error.
    static std::string notWatchedSentence(int error);

private:
    std::shared_ptr<QRVNSupport::FolderWatch> watch_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace QRVNLive
