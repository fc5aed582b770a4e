#pragma once

namespace QRVNLiveModel {

// Starts the digest library (OpenSSL) now, on the calling thread, without the exit handler that
// would tear it down: a save at an exit from inside the event loop (SaveAtExit) compares
// show.json's digest while exit's handlers run. Called before any digest is taken.
void startDigestLibrary();

} // namespace QRVNLiveModel
