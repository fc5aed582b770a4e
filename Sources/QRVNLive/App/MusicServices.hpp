#pragma once

// The app model's music remote over the engine's music applications.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveEngine/Music/StreamRemote.hpp"

#include <memory>

namespace QRVNLiveEngine {
class ProviderPreviewSession;
}

namespace QRVNLive {

// Reads what an application plays through `remote` (the process's one music remote).
std::shared_ptr<MusicRemote> makeMusicRemote(std::shared_ptr<QRVNLiveEngine::StreamRemote> remote);

// The song editors' view of the process's one music test, which `owner` keeps alive.
std::shared_ptr<MusicTesting> makeMusicTesting(std::shared_ptr<void> owner, QRVNLiveEngine::ProviderPreviewSession& session);

} // namespace QRVNLive
