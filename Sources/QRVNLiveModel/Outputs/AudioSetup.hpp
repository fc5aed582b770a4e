#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <optional>
#include <string>

namespace QRVNLiveModel {

// The show's sound routing: which devices are House and Headphones, and the house level.
struct AudioSetup {
    std::optional<std::string> houseDeviceID;      // absent: the computer's default output
    std::optional<std::string> headphonesDeviceID; // absent: none chosen
    double houseLevel = 1;                         // 0 silent ... 1 full
    std::optional<bool> newSoundFadesOld;          // absent counts as on

    AudioSetup() = default;
    // Clamps houseLevel into 0...1 (NaN gives 0); leaves newSoundFadesOld absent.
    AudioSetup(std::optional<std::string> houseDeviceID, std::optional<std::string> headphonesDeviceID,
               double houseLevel);

    bool fadesOldSound() const { return newSoundFadesOld.value_or(true); }

    static AudioSetup readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const AudioSetup&, const AudioSetup&) = default;
};

// What the safe slide shows: a library image, or else a title card.
struct HoldingScreen {
    std::optional<QRVNSupport::UUID> mediaID;
    std::string title;
    std::string subtitle;

    HoldingScreen() = default;
    HoldingScreen(std::optional<QRVNSupport::UUID> mediaID, std::string title, std::string subtitle)
        : mediaID(mediaID), title(std::move(title)), subtitle(std::move(subtitle)) {}

    static HoldingScreen readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const HoldingScreen&, const HoldingScreen&) = default;
};

} // namespace QRVNLiveModel
