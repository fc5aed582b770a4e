#pragma once

// The two short texts of a cue row in the run of show: a one-line description of the cue's
// settings and its duration. Pure readings of the show; nothing is cached.

#include "QRVNLiveModel/Show/Show.hpp"

#include <string>

namespace QRVNLive::CueDescription {

// The operator's own description when it has text, else one built from the settings; "" when
// nothing applies or (for a built one) no show is open. Besides the cue it reads only the library
// item of `cue.kind.mediaID()` and the name of the cue a clear stops (the run of show's
// DescriptionWidths relies on that).
std::string describe(const QRVNLiveModel::Cue& cue, const QRVNLiveModel::Show* show);
// The cue's running time; "" when it has none or no show is open.
std::string length(const QRVNLiveModel::Cue& cue, const QRVNLiveModel::Show* show);
// 2 for 2.0, 1.5 for 1.5: whole seconds without a point, others with one digit; never the
// locale's decimal comma.
std::string number(double value);

} // namespace QRVNLive::CueDescription
