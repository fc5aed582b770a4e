#pragma once

#include "QRVNSupport/UUID.hpp"

#include <set>

namespace QRVNShowCore {

// A set of show item ids as the editor takes and reports them. Ordered, so that records and test
// failures read the same on every run.
using ShowEditIDSet = std::set<QRVNSupport::UUID>;

} // namespace QRVNShowCore
