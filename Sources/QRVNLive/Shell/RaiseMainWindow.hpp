#pragma once

namespace QRVNLive {

// The main window (named "main") brought forward; nothing before it was ever made.
void raiseMainWindow();

} // namespace QRVNLive
