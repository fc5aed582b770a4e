#pragma once

// The library's cue trim strip as the video and sound editors embed it.

#include "QRVNLive/Inspector/EditorBinding.hpp"

#include <memory>

namespace QRVNLive::Library {
class Audition;
class LibraryServices;
} // namespace QRVNLive::Library

namespace QRVNLive {

TrimStripMaker libraryTrimStrips(AppModel& model, std::shared_ptr<Library::LibraryServices> services,
                                 std::shared_ptr<Library::Audition> audition);

} // namespace QRVNLive
