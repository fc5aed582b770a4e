/*
 * Builds the show's sound routing and holding screen and moves both to and from JSON. The key
 * names in each readJSON and writeJSON pair have to match. Reading keeps an absent optional value
 * absent, so its meaning is settled where it is used, as fadesOldSound does.
 */
#include "QRVNLiveModel/Outputs/AudioSetup.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Show/NumberLimits.hpp"

namespace QRVNLiveModel {

AudioSetup::AudioSetup(std::optional<std::string> houseDeviceID,
                       std::optional<std::string> headphonesDeviceID, double houseLevel)
    : houseDeviceID(std::move(houseDeviceID)), headphonesDeviceID(std::move(headphonesDeviceID)),
      houseLevel(NumberLimits::zeroTo(houseLevel, 1)) {}

AudioSetup AudioSetup::readJSON(const ShowJSONReader& in) {
    AudioSetup setup;
    setup.houseDeviceID = in.optional<std::string>("houseDeviceID");
    setup.headphonesDeviceID = in.optional<std::string>("headphonesDeviceID");
    // The stored number is taken as it is; the 0...1 limit is applied in the constructor.
    setup.houseLevel = in.required<double>("houseLevel");
    setup.newSoundFadesOld = in.optional<bool>("newSoundFadesOld");
    return setup;
}

void AudioSetup::writeJSON(ShowJSONWriter& out) const {
    out.putOptional("houseDeviceID", houseDeviceID);
    out.putOptional("headphonesDeviceID", headphonesDeviceID);
    out.put("houseLevel", houseLevel);
    // Passes the optional itself, not fadesOldSound(), so a setup that never chose stays distinct
    // from one that explicitly chose true.
    out.putOptional("newSoundFadesOld", newSoundFadesOld);
}

HoldingScreen HoldingScreen::readJSON(const ShowJSONReader& in) {
    HoldingScreen screen;
    screen.mediaID = in.optional<QRVNSupport::UUID>("mediaID");
    screen.title = in.required<std::string>("title");
    screen.subtitle = in.required<std::string>("subtitle");
    return screen;
}

void HoldingScreen::writeJSON(ShowJSONWriter& out) const {
    out.putOptional("mediaID", mediaID);
    out.put("title", title);
    out.put("subtitle", subtitle);
}

} // namespace QRVNLiveModel
