#pragma once

#include "QRVNShowCore/Document/ShowDocument.hpp"

namespace QRVNShowCore {

// Two fixed sample documents: every id follows a fixed pattern and both timestamps are the first
// second of 2025 (UTC), so every call returns an equal document. Both pass the persistence validation.
class DemoShow {
public:
    DemoShow() = delete;

    // One act, one scene, five cues with one action each (the third cue disabled).
    static ShowDocument make();
    // Six cues, two destinations with connections and layers, a native six-slide deck with its
    // theme, a speaker countdown with its style and an operator pad page with one slot per cue.
    static ShowDocument makeShowcase();
};

} // namespace QRVNShowCore
