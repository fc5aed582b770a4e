#pragma once

#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <string>

namespace QRVNLiveModel {

// A drawing of made slides the disk refused with the system's error (a share that errs, a full
// stick): the item as asked, its pages named though not all written, and the system's reason
// ("Input/output error"). A song's words so kept stay in the show; its pages are drawn again when
// the disk takes them, or at the next open, which draws every page a show lacks.
struct SlidesUnwritten {
    MediaItem item;
    std::string reason;
    // The system's error number where one was given: one that passes (QRVNSupport::saysDiskErring)
    // holds even a new song until the disk takes its pages.
    int error = 0;

    // What the operator and the agent are told.
    std::string sentence() const {
        return "The slides couldn't be written: " + reason + ". The change is kept in the show, and its slides "
               "are drawn once the disk takes them.";
    }
};

} // namespace QRVNLiveModel
