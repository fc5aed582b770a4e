/*
 * Pure layout arithmetic: stored sizes are capped by what the area can give, and the rail is
 * settled first because the library widths and narrow depend on it.
 */
#include "QRVNLive/Shell/ShellGeometry.hpp"

#include <algorithm>

namespace QRVNLive {

ShellGeometry shellGeometry(const ShellInputs& in) {
    ShellGeometry g;
    g.compactTopBar = in.windowWidth < 1480;
    g.rail = in.areaWidth < 1200 ? 340 : std::min(in.railWidth, std::max(0.33 * in.areaWidth, 370.0));
    g.libraryColumn = std::min(in.libraryWidth, std::max(in.areaWidth - g.rail - 640, 240.0));
    // With a 440 rail, an area of 1366 leaves 919 and is narrow; 1367 leaves 920 and keeps the
    // column.
    g.narrow = in.areaWidth - g.rail - 7 < 920;
    g.inspector = std::min(in.inspectorHeight, std::max(0.48 * in.areaHeight, 160.0));
    g.floatingLibrary = std::min(in.areaWidth - g.rail - 40, 340.0);
    return g;
}

ShellPanels shellPanels(CenterKind center, bool showLibrary, bool showInspector, bool showMode, bool narrow) {
    ShellPanels panels;
    if (center != CenterKind::cues || showMode) {
        return panels;
    }
    panels.inspector = showInspector;
    panels.libraryColumn = showLibrary && !narrow;
    panels.floatingLibrary = showLibrary && narrow;
    return panels;
}

} // namespace QRVNLive
