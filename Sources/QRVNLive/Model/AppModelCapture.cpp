#include "QRVNLive/Model/AppModel.hpp"

namespace QRVNLive {

void AppModel::showKeptCopiesForCapture(std::vector<QRVNLiveModel::KeptCopy> copies) {
    if (copies == keptCopies_) {
        return;
    }
    keptCopies_ = std::move(copies);
    emit keptCopiesChanged();
}

} // namespace QRVNLive
