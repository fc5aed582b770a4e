#pragma once

// The media library's services over the engine: preview players, inspection, trim rules, sound
// outputs, loop frames and NDI discovery. Main thread; answers come on the executor.

#include "QRVNLive/Library/LibraryServices.hpp"
#include "QRVNSupport/Executor.hpp"

#include <memory>

namespace QRVNLiveEngine {
class MusicApplicationRemote;
}

namespace QRVNLive {

// `music` answers the connection checks (a failed reading gives its sentence); without it every
// check says the app isn't running.
std::shared_ptr<Library::LibraryServices> makeEngineLibraryServices(QRVNSupport::Executor& executor,
                                                                   std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> music = nullptr);

} // namespace QRVNLive
