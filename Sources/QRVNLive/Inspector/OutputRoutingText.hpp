#pragma once

// How the Outputs tab names a screen and where its picture goes, in the words of the output
// settings. Kept to this one header until the settings' own texts replace it.

#include "QRVNLiveModel/Outputs/DisplayInfo.hpp"
#include "QRVNLiveModel/Outputs/OutputSetup.hpp"

#include <QString>

#include <vector>

namespace QRVNLive::OutputRoutingText {

// The effective screen's name, or "Saved output · unavailable".
QString name(const std::string& screenID, const QRVNLiveModel::OutputSetup& outputs);
// One line: the test window, a connected or missing display, a feed of the setup or a gone one, a placeholder.
QString connection(const QRVNLiveModel::LogicalScreen& screen, const QRVNLiveModel::OutputSetup& outputs,
                   const std::vector<QRVNLiveModel::DisplayInfo>& displays);

} // namespace QRVNLive::OutputRoutingText
