#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLive/Services/LiveOutputs.hpp"

namespace QRVNLive {

LiveOutputs* AppModel::liveOutputs() const {
    return engine_ ? engine_->outputs() : nullptr;
}

std::string AppModel::houseOutputName() const {
    static const auto standIn = makeStandInSoundOutputNames();
    const auto& names = services_.soundOutputs ? *services_.soundOutputs : *standIn;
    return names.name(show_ ? show_->audio.houseDeviceID : std::nullopt);
}

} // namespace QRVNLive
