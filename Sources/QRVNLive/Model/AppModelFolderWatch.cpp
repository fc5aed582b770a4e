#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/FolderWatch.hpp"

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
    // The watch of the show before goes with it: its thread ends and its descriptor is closed.
    folderWatch_.reset();
    if (!folder) {
        return;
    }
    auto& executor = services_.executor;
    folderWatch_ = std::make_shared<QRVNSupport::FolderWatch>([weak = weak_from_this(), &executor, folder = *folder] {
        executor.post([weak, folder] {
            if (const auto model = weak.lock(); model && model->package_ && model->package_->url == folder) {
                model->lookAtShowFolder();
            }
        });
    });
    // Looked up on the show disk's looks worker, never here. Only on this computer's own disks: a
    // share or a FUSE file system gives no event for what its server or another computer does,
    // and a look up its path may wait as long as it stops answering; a folder deleted or moved
    // there is found as before, by the next save, quit, close or open.
    looksQueue_->post(*folder, [watching = folderWatch_->watching(*folder), folder = *folder] {
        if (QRVNSupport::fileDisk(folder).ownDisk) {
            watching();
        }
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
