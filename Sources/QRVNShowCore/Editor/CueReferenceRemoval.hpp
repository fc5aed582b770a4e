#pragma once

#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNShowCore/Editor/ShowEditIDSet.hpp"

namespace QRVNShowCore {

// Cleans what the rest of the document holds on cues that were just taken out of their scenes:
// links to them go or lose their stand-by cue, failure policies that fall back to them hold
// instead, pads and bindings that reach them (through any chain of pad slots) go, and timers
// that would fire them hold at zero. Gives the ids of every record changed or removed; an empty
// set changes nothing. Records are only rewritten where something changes, so the rest of the
// document stays shared with the editor's snapshots.
ShowEditIDSet removeReferencesToCues(ShowDocument& document, const ShowEditIDSet& removedCueIDs);

} // namespace QRVNShowCore
