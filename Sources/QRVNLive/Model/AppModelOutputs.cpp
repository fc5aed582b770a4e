// The app model's reading of this computer's outputs for the setup views.

#include "QRVNLive/Model/AppModel.hpp"

namespace QRVNLive {

std::vector<QRVNLiveModel::DisplayInfo> AppModel::availableDisplays() const {
    return services_.displays ? services_.displays->availableDisplays() : std::vector<QRVNLiveModel::DisplayInfo>{};
}

NDIRuntimeState AppModel::ndiRuntimeStatus() const {
    if (!services_.ndiRuntime) {
        static const auto standIn = makeStandInNDIRuntime();
        return standIn->status();
    }
    return services_.ndiRuntime->status();
}

} // namespace QRVNLive
