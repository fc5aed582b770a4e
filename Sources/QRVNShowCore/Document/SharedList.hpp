#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/Shared.hpp"

namespace QRVNShowCore {

// The document's lists (acts, scenes, cues, catalogues) are the shared copy-on-write list, so that
// the editor's many snapshots store every unchanged record once. They code as JSON arrays
// (ShowCoding.hpp).
using QRVNSupport::SharedList;

} // namespace QRVNShowCore
