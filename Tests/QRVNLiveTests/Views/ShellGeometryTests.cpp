/*
 * Pins down how the shell shares its area between rail, library and inspector, and which panels
 * appear at all. The helper fills in stored sizes so that a case names just what it varies, and
 * the width cases sit on both sides of a switch point. Panel choice is checked apart from the
 * sizes, with narrow passed in as a plain input.
 */
#include "QRVNLive/Shell/ShellGeometry.hpp"

#include <gtest/gtest.h>

namespace QRVNLive {
namespace {

ShellGeometry geometry(double w, double h = 800, double rail = 440, double library = 300, double inspector = 300,
                       double window = 1600) {
    // The window's width is first in the struct but last among the helper's parameters, so this
    // order must follow the struct.
    return shellGeometry({window, w, h, rail, library, inspector});
}

TEST(ShellGeometryTest, RailWidthFollowsTheArea) {
    EXPECT_EQ(geometry(1199).rail, 340);
    EXPECT_EQ(geometry(1199, 800, 640).rail, 340);
    EXPECT_NEAR(geometry(1200).rail, 396, 1e-9); // 0.33 × 1200
    EXPECT_EQ(geometry(1000000).rail, 440);      // never more than stored
    EXPECT_EQ(geometry(1100, 800, 360).rail, 340);
    EXPECT_EQ(geometry(1200, 800, 360).rail, 360);
}

TEST(ShellGeometryTest, NarrowIsDecidedByWhatTheRailLeaves) {
    // At 1366 the share would be 0.33 × 1366 = 450.78, so the rail stops at the stored 440 and
    // leaves 926; at 1367 it leaves 927, which is no longer narrow.
    const struct {
        double w;
        bool narrow;
    } cases[] = {{1366, true}, {1367, false}, {1199, true}, {800, true}, {2000, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(geometry(c.w).narrow, c.narrow) << c.w;
    }
}

TEST(ShellGeometryTest, LibraryInspectorAndFloatingSizes) {
    EXPECT_EQ(geometry(1500, 800, 440, 520).libraryColumn, 420);
    EXPECT_EQ(geometry(1500, 800, 440, 220).libraryColumn, 220);
    EXPECT_EQ(geometry(1200, 800, 440, 520).libraryColumn, 240);
    EXPECT_EQ(geometry(1500, 300).inspector, 160);
    EXPECT_EQ(geometry(1500, 1000).inspector, 300);
    EXPECT_EQ(geometry(1500, 1000, 440, 300, 640).inspector, 480);
    EXPECT_EQ(geometry(1000).floatingLibrary, 340);
    EXPECT_EQ(geometry(600).floatingLibrary, 220); // 600 − 340 − 40
}

TEST(ShellGeometryTest, CompactTopBarBelow1480) {
    EXPECT_TRUE(geometry(1400, 800, 440, 300, 300, 1479).compactTopBar);
    EXPECT_FALSE(geometry(1400, 800, 440, 300, 300, 1480).compactTopBar);
}

TEST(ShellPanelsTest, ShowModeAndNarrowDecideThePanels) {
    // Show mode, or a center other than cues, clears all three results even when both panels are
    // asked for.
    const struct {
        CenterKind center;
        bool library, inspector, showMode, narrow;
        ShellPanels panels;
    } cases[] = {
        {CenterKind::cues, true, true, false, false, {true, true, false}},
        {CenterKind::cues, true, true, false, true, {true, false, true}},
        {CenterKind::cues, true, true, true, false, {false, false, false}},
        {CenterKind::cues, true, true, true, true, {false, false, false}},
        {CenterKind::cues, false, false, false, true, {false, false, false}},
        {CenterKind::slides, true, true, false, false, {false, false, false}},
        {CenterKind::present, true, true, false, true, {false, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shellPanels(c.center, c.library, c.inspector, c.showMode, c.narrow), c.panels)
            << static_cast<int>(c.center) << c.library << c.inspector << c.showMode << c.narrow;
    }
}

} // namespace
} // namespace QRVNLive
