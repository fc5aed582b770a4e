#pragma once

// What the media editors store for an entry, apart from widgets.

#include "QRVNLive/Inspector/FieldText.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <QString>

#include <optional>

namespace QRVNLive {

class AppModel;

namespace MediaRules {
// The library item's duration as stored now; none without a show, item or duration.
std::optional<double> duration(const AppModel& model, const QRVNSupport::UUID& mediaID);
// "Starts at": no value counts as 0; held before the out point (or the end) by 0.1 s.
double inPoint(std::optional<double> entry, std::optional<double> outPoint, std::optional<double> duration);
// "Ends at": no value plays to the end; at or near the end plays to the end too.
std::optional<double> outPoint(std::optional<double> entry, double inPoint, std::optional<double> duration);
} // namespace MediaRules

namespace SlidesRules {
// The stepper's range: 1 to the deck's slide count (at least 1).
WholeRange slideRange(const QRVNLiveModel::Show& show, const QRVNLiveModel::SlidesCue& slides);
// "<start + 1> of <slide count>".
QString positionText(const QRVNLiveModel::Show& show, const QRVNLiveModel::SlidesCue& slides);
// "Show: 0.15s": the show's dissolve, written with at least one decimal.
QString dissolvePlaceholder(const QRVNLiveModel::Show* show);
// A committed dissolve held to 0...10; no value follows the show.
std::optional<double> dissolve(std::optional<double> entry);
} // namespace SlidesRules

} // namespace QRVNLive
