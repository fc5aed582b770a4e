/*
 * Hands the kept copies it is given to kept_ as those offered.
 */
#include "QRVNLive/Model/AppModel.hpp"

namespace QRVNLive {

void AppModel::showKeptCopiesForCapture(std::vector<QRVNLiveModel::KeptCopy> copies) {
    kept_->setOffered(std::move(copies));
}

} // namespace QRVNLive
