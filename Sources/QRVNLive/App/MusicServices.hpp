#pragma once

// The app model's music remote over the engine's music applications.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveEngine/Music/StreamRemote.hpp"

#include <memory>

namespace QRVNLive {

// Reads what an application plays through `remote` (the process's one music remote).
std::shared_ptr<MusicRemote> makeMusicRemote(std::shared_ptr<QRVNLiveEngine::StreamRemote> remote);

} // namespace QRVNLive
