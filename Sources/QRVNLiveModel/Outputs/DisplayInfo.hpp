#pragma once

#include <string>

namespace QRVNLiveModel {

// One connected display as the output manager lists it.
struct DisplayInfo {
    std::string id; // the identity the output setup stores for the display
    std::string name;
    int pixelWidth = 0; // device pixels
    int pixelHeight = 0;
    bool isMain = false; // first display of the system's list

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

} // namespace QRVNLiveModel
