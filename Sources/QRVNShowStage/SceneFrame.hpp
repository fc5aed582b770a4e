#pragma once

#include "QRVNShowStage/OutputScene.hpp"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace QRVNShowStage {

// One frame of a renderer's scene as it stands at one instant: the opacities of running
// dissolves worked out, the video pictures of that instant taken. It holds nothing that changes
// afterwards, so it may be painted on any thread while the scene moves on.
struct SceneFrame {
    struct Layer {
        std::uint64_t serial = 0; // the sublayer's own number: what a painter keeps follows it
        SceneLayer placedAs;      // place, rotation and pin
        double opacity = 1;       // as presented at the frame's instant
        std::optional<SceneColor> background;
        QImage picture; // the still or the video picture of the instant; null: none
        SceneScaling scaling = SceneScaling::fit;
        bool isVideo = false;
    };

    SceneColor background = SceneColor::black;
    // Bottom first.
    std::vector<Layer> layers;
    // A dissolve was under way at the frame's instant, so another frame is due. Read at the same
    // instant as the opacities: a later look could find it ended and leave this frame on screen.
    bool dissolving = false;
};

} // namespace QRVNShowStage
