/*
 * Brings presentation files into the show and changes the background behind a deck's slides. Both
 * finish in callbacks, after the file panel or the slide drawing answers, and both hold the model
 * weakly meanwhile. A locked show refuses either at the start.
 */
#include "QRVNLive/Model/AppModel.hpp"

namespace QRVNLive {

using QRVNLiveModel::MediaItem;

void AppModel::importPresentations() {
    if (history_.isLocked || import_->importing()) {
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.panels->chooseFilesOfTypes("Choose presentations to add to this playlist", {"pdf", "key", "ppt", "pptx"},
                                         [weak](std::vector<std::filesystem::path> files) {
                                             auto model = weak.lock();
                                             // An empty list means no file was chosen, and no
                                             // import starts.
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
    // The pending edit lands first, so the show is checked and the item read with that edit in
    // them.
    runPendingEdit();
    if (!show_ || !package_) {
        return;
    }
    const auto found = itemForSlideEdit(itemID);
    if (!found || !found->deck) {
        return;
    }
    const auto updated = found->applyingPresentationBackground(background);
    if (updated == *found) {
        return;
    }
    // The deck keeps its old background until its pages are drawn: nothing is recorded that
    // names a page not on disk, and a failure is an alert.
    drawAndJudgeSlides(
        updated, "",
        [weak = weak_from_this()](std::optional<QRVNLiveModel::DrawnSlides::Lands> drawn) {
            const auto model = weak.lock();
            // The item recorded is the one the drawing hands back, not the one sent to it. With no
            // result, or none held, the show stays unchanged.
            if (model && drawn && drawn->held != QRVNLiveModel::DrawnSlides::Held::none) {
                model->edit(ShowEdit::updateMedia(drawn->item));
            }
        },
        true, false);
}

} // namespace QRVNLive
