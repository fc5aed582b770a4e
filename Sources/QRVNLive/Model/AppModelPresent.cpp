#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNShowStage/SlideMaker.hpp"

namespace QRVNLive {

using QRVNLiveModel::MediaItem;

void AppModel::importPresentations() {
    if (history_.isLocked || isImporting_) {
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.panels->chooseFilesOfTypes("Choose presentations to add to this playlist", {"pdf", "key", "ppt", "pptx"},
                                         [weak](std::vector<std::filesystem::path> files) {
                                             auto model = weak.lock();
                                             if (model && !files.empty()) {
                                                 model->importFiles(std::move(files), true);
                                             }
                                         });
}

void AppModel::setPresentationBackground(const std::optional<QRVNLiveModel::CountdownLook::Backdrop>& background,
                                         const UUID& itemID) {
    if (history_.isLocked) {
        return;
    }
    runPendingEdit();
    if (!show_ || !package_) {
        return;
    }
    const auto* found = show_->media(itemID);
    if (!found || !found->deck) {
        return;
    }
    const auto updated = found->applyingPresentationBackground(background);
    if (updated == *found) {
        return;
    }
    MediaItem drawn;
    try {
        const std::vector<MediaItem> library(show_->library.begin(), show_->library.end());
        drawn = QRVNShowStage::SlideMaker::update(updated, *package_, library);
    } catch (const std::exception& error) {
        // The deck keeps its old background: nothing is recorded that names a page not on disk.
        services_.panels->alert(error.what());
        return;
    }
    edit(ShowEdit::updateMedia(drawn));
}

} // namespace QRVNLive
