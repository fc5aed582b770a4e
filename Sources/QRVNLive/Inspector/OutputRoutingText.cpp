/*
 * Looks up saved ids in the current setup and words the result for display. An id that no longer
 * matches gives an "unavailable" text instead of an empty one, so a stale choice stays visible to
 * the operator.
 */
#include "QRVNLive/Inspector/OutputRoutingText.hpp"

#include <algorithm>

namespace QRVNLive::OutputRoutingText {

using QRVNLiveModel::ScreenDestination;

QString name(const std::string& screenID, const QRVNLiveModel::OutputSetup& outputs) {
    for (const auto& screen : outputs.effectiveScreens()) {
        if (screen.id == screenID) {
            return QString::fromStdString(screen.name);
        }
    }
    return QStringLiteral("Saved output \u00B7 unavailable");
}

QString connection(const QRVNLiveModel::LogicalScreen& screen, const QRVNLiveModel::OutputSetup& outputs,
                   const std::vector<QRVNLiveModel::DisplayInfo>& displays) {
    switch (screen.destination.kind()) {
    case ScreenDestination::Case::display: {
        const std::string& displayID = screen.destination.asDisplay()->displayID;
        // The test window has a reserved id and is answered before the search, so it needs no
        // entry in displays.
        if (displayID == QRVNLiveModel::testWindowDisplayID) {
            return QStringLiteral("Local test window");
        }
        const auto found = std::find_if(displays.begin(), displays.end(),
                                        [&](const QRVNLiveModel::DisplayInfo& d) { return d.id == displayID; });
        if (found == displays.end()) {
            return QStringLiteral("Saved display \u00B7 unavailable");
        }
        return QStringLiteral("Display \u00B7 ") + QString::fromStdString(found->name);
    }
    case ScreenDestination::Case::ndi: {
        // Feeds are matched by id, so a renamed feed appears under its present name.
        const auto& feedID = screen.destination.asNDI()->feedID;
        for (const auto& feed : outputs.feeds) {
            if (feed.id == feedID) {
                return QStringLiteral("NDI\u00AE \u00B7 ") + QString::fromStdString(feed.name);
            }
        }
        return QStringLiteral("Saved NDI\u00AE output \u00B7 unavailable");
    }
    case ScreenDestination::Case::placeholder: return QStringLiteral("Placeholder \u00B7 not sending");
    }
    // Reached only for a kind outside the cases above. With no default in the switch, compilers
    // can warn when a new kind is left out.
    return {};
}

} // namespace QRVNLive::OutputRoutingText
