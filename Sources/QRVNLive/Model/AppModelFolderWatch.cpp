#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLive/Model/ShowFolderWatch.hpp"

#include "QRVNSupport/FileDisk.hpp"

#include <cerrno>

namespace QRVNLive {

void AppModel::watchShowFolder() {
    std::optional<std::filesystem::path> folder;
    if (package_ && !isScratch() && !services_.captureMode) {
        folder = package_->url;
    }
    if (folder == watchedFolder_) {
        return;
    }
    watchedFolder_ = folder;
    // The watch of the show before goes with it: its descriptor is closed.
    folderWatch_.reset();
    if (!folder) {
        return;
    }
    folderWatch_ = std::make_shared<ShowFolderWatch>([this, folder = *folder] {
        if (package_ && package_->url == folder) {
            lookAtShowFolder();
        }
    });
    // Looked up on the show disk's looks worker, never here. Only on this computer's own disks: a
    // share or a FUSE file system gives no event for what its server or another computer does,
    // and a look up its path may wait as long as it stops answering; a folder deleted or moved
    // there is found as before, by the next save, quit, close or open.
    looksQueue_->post(*folder, [watching = folderWatch_->watching(*folder), folder = *folder,
                                weak = weak_from_this(), &executor = services_.executor] {
        if (!QRVNSupport::fileDisk(folder).ownDisk) {
            return;
        }
        const int failure = watching();
        if (failure == 0 || failure == ECANCELED) {
            return;
        }
        executor.post([weak, folder, failure] {
            const auto model = weak.lock();
            if (!model || !model->package_ || model->package_->url != folder || !model->engine_) {
                return;
            }
            // Gone before it could be watched: looked at now.
            if (failure == ENOENT) {
                model->lookAtShowFolder();
            } else {
                model->engine_->warn(ShowFolderWatch::notWatchedSentence(failure));
            }
        });
    });
}

void AppModel::lookAtShowFolder() {
    if (!show_ || !package_ || isScratch()) {
        return;
    }
    // Both asked of the system, not the show's disk.
    if (const auto moved = package_->movedTo()) {
        followMovedFolder(package_->url, *moved, false);
        return;
    }
    noticeFolderDeleted();
}

} // namespace QRVNLive
