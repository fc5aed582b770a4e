#pragma once

namespace QRVNSupport {

// Has memory the process frees handed back to the system rather than kept for later. Called once,
// early in main, before other threads start.
void returnFreedMemory();

} // namespace QRVNSupport
