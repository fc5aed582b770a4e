#pragma once

#include "QRVNSupport/UUID.hpp"

#include <functional>

namespace QRVNShowCore {

// Makes the identifiers of newly built records. The builders take one so that a test can hand in a
// counter and get exact documents; everything else uses random identifiers.
using ShowIdentifierSource = std::function<QRVNSupport::UUID()>;

inline ShowIdentifierSource randomIdentifiers() {
    return [] { return QRVNSupport::UUID::random(); };
}

} // namespace QRVNShowCore
