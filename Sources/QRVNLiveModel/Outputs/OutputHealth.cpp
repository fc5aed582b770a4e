/*
 * Derives an output's id; without destination ids, outputs sharing role and name share it.
 */
#include "QRVNLiveModel/Outputs/OutputHealth.hpp"

namespace QRVNLiveModel {

std::string OutputHealth::id() const {
    if (destinationID) {
        return *destinationID;
    }
    return std::string(rawValue(role)) + ":" + name;
}

} // namespace QRVNLiveModel
