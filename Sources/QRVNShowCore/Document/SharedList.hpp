#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/Shared.hpp"

namespace QRVNShowCore {

// The document's lists (acts, scenes, cues, catalogues) are the shared copy-on-write list, so that
// the editor's many snapshots store every unchanged record once.
using QRVNSupport::SharedList;

template <class T> struct Coding<SharedList<T>> : ArrayCoding<SharedList<T>> {};

} // namespace QRVNShowCore
