#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace QRVNSupport {

// Tells when a folder may have been deleted or moved, as this computer's system sees it
// (inotify): the folder renamed or moved, its entry in its parent deleted or moved away, or the
// parent itself moved or deleted. The parent is watched as well because a folder someone holds
// open (the show's folder is held) says it was deleted only once the last holder lets it go.
// The system tells only of what was done through it: a change made by the server of a network
// share or by another computer (most FUSE file systems too) gives no event, and is found by
// whatever looks next. A hint to look, never the answer: whoever hears it asks the system what
// became of the folder.
class FolderWatch {
public:
    // Opens the system's descriptor; a watch without one (the system's limit of watchers reached)
    // watches nothing and says why at `watching`.
    FolderWatch();
    // Its descriptor is closed once no `watching` still runs.
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Readable when events came (-1 without one): its owner reads it from its own thread, as Qt's
    // own file watcher reads its own, and calls `takeEvents` then.
    int descriptor() const;
    // Reads every event waiting, without waiting: true when one may concern the folder.
    bool takeEvents();

    // The work that watches `folder` and its parent. It looks their paths up, which waits on their
    // disk (a share that stopped answering holds it until it answers), so it runs on a worker of
    // that disk, never on the operator's thread. It holds the watch weakly (waiting on a worker,
    // it keeps no descriptor open) and may outlive it: run after the watch ended, it does nothing;
    // while it runs, the descriptor stays open. It answers 0 when the system took both watches,
    // else the system's error (ENOSPC: no watches left; ECANCELED: the watch ended first).
    std::function<int()> watching(const std::filesystem::path& folder) const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace QRVNSupport
