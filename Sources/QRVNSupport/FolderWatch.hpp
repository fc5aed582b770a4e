#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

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
    // `changed` is called on the watch's own thread after events that may concern the folder
    // came; it must return at once (post to the main thread). A watch whose thread can't be made
    // (out of threads) never calls it.
    explicit FolderWatch(std::function<void()> changed);
    // Ends the watch's thread, which waits on nothing but the system's events, so this returns at
    // once; its descriptor is closed once no `watching` still runs.
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The work that watches `folder` and its parent. It looks their paths up, which waits on their
    // disk (a share that stopped answering holds it until it answers), so it runs on a worker of
    // that disk, never on the operator's thread. It holds the watch weakly (waiting on a worker,
    // it keeps no descriptor open) and may outlive it: run after the watch ended, it does nothing;
    // while it runs, the descriptor stays open. True when the system took both watches.
    std::function<bool()> watching(const std::filesystem::path& folder) const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace QRVNSupport
