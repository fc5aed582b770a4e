#pragma once

// The trim rules live with the show records, so the views apply them without the engine.
#include "QRVNLiveModel/Show/MediaTrim.hpp"

namespace QRVNLiveEngine {
using QRVNLiveModel::MediaTrim;
} // namespace QRVNLiveEngine
