#include "QRVNLive/Services/LiveOutputs.hpp"

namespace QRVNLive {
namespace {

// Only the default output is known: nothing else can be found without a sound server.
class StandInSoundOutputNames final : public SoundOutputNames {
public:
    std::string name(const std::optional<std::string>& uid) const override {
        return uid ? "Missing device" : "this computer (default)";
    }
};

} // namespace

std::shared_ptr<SoundOutputNames> makeStandInSoundOutputNames() {
    return std::make_shared<StandInSoundOutputNames>();
}

} // namespace QRVNLive
