#pragma once

// The output setup's view of this computer's NDI runtime, over the engine's NDI library.

#include "QRVNLive/Services/AppServices.hpp"

#include <memory>

namespace QRVNLive {

std::shared_ptr<NDIRuntime> makeSystemNDIRuntime();

} // namespace QRVNLive
