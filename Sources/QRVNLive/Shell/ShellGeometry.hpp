#pragma once

namespace QRVNLive {

// What the main window's shell shows and how large, worked out on every layout pass from the
// window and working-area sizes and the model's stored widths. Stored widths are never
// written back: a width the window can't give now returns when it grows.
struct ShellInputs {
    double windowWidth = 0;   // the window's content width
    double areaWidth = 0;     // W: between the rail's outer edge and the window's leading edge
    double areaHeight = 0;    // H: between the hairlines under the top bar and over the status bar
    double railWidth = 440;   // stored
    double libraryWidth = 300;
    double inspectorHeight = 300;
};

struct ShellGeometry {
    bool compactTopBar = false;
    double rail = 0;
    double libraryColumn = 0;
    bool narrow = false;
    double inspector = 0;
    double floatingLibrary = 0;

    bool operator==(const ShellGeometry&) const = default;
};

ShellGeometry shellGeometry(const ShellInputs& inputs);

// Resize handle ranges and reset sizes (the model's defaults).
struct HandleLimits {
    double lowest, highest, reset, strength;
};
inline constexpr HandleLimits railHandle{340, 640, 440, 0.1};
inline constexpr HandleLimits libraryHandle{220, 520, 300, 0.1};
inline constexpr HandleLimits inspectorHandle{160, 640, 300, 0.16};

// Which panels of the centre column show.
enum class CenterKind { cues, slides, present };
struct ShellPanels {
    bool inspector = false;
    bool libraryColumn = false;
    bool floatingLibrary = false;

    bool operator==(const ShellPanels&) const = default;
};
// Show Mode hides the editing panels; narrow decides between the column and the floating library.
ShellPanels shellPanels(CenterKind center, bool showLibrary, bool showInspector, bool showMode, bool narrow);

} // namespace QRVNLive
