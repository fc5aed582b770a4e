#pragma once

#include "QRVNLiveEngine/Playback/VideoPlayer.hpp"
#include "QRVNLiveModel/Live/ConfidenceState.hpp"
#include "QRVNLiveModel/Show/LayerKind.hpp"
#include "QRVNLiveModel/Outputs/OutputHealth.hpp"
#include "QRVNLiveModel/Outputs/OutputSetup.hpp"
#include "QRVNLiveModel/Live/TimerState.hpp"
#include "QRVNShowStage/OutputScene.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

using VideoPlayerMap = std::map<QRVNSupport::UUID, std::shared_ptr<VideoPlayer>>;
// Layer id → the destination ids the layer may appear on; a layer without an entry shows everywhere.
using LayerRoutes = std::map<QRVNSupport::UUID, std::set<std::string>>;
// Lyric line limit → the picture of the lyric part that outputs with that limit show.
using LyricPartPictures = std::map<std::int64_t, QRVNShowStage::StillImageRef>;

// What the live engine needs of the output manager, which draws the audience picture on every
// display window and network feed, draws the stage display and reports each output's health.
// Main thread only.
class OutputManaging {
public:
    using HealthHandler = std::function<void(const std::vector<QRVNLiveModel::OutputHealth>&)>;

    virtual ~OutputManaging() = default;

    // Takes a new output setup and rebuilds the windows and feeds it asks for.
    virtual void configure(const QRVNLiveModel::OutputSetup& setup) = 0;
    // Shows on every output the scene routed for its destination id. Outputs whose lyric line
    // limit has a picture show it in place of the layer `lyricLayerID`.
    virtual void apply(const QRVNShowStage::OutputScene& scene,
                       const std::map<QRVNSupport::UUID, QRVNLiveModel::LayerKind>& kinds,
                       const VideoPlayerMap& surfaces, const LayerRoutes& routes,
                       const LyricPartPictures& lyricParts, const std::optional<QRVNSupport::UUID>& lyricLayerID) = 0;
    // The stage display's inputs; redrawn only when they or the shown second changed.
    virtual void updateStage(const QRVNLiveModel::ConfidenceState& confidence,
                             const std::optional<QRVNLiveModel::TimerState>& timer,
                             const std::optional<std::string>& nextCueName, QRVNSupport::WallTime date) = 0;

    // The scene the program monitor shows; its layer ids are the visual stack's.
    virtual QRVNShowStage::OutputScene programScene() const = 0;
    virtual std::optional<std::string> programOutputID() const = 0;
    virtual std::string programOutputName() const = 0;
    virtual std::optional<std::string> programOutputSelection() const = 0;
    virtual void setProgramOutputSelection(std::optional<std::string> outputID) = 0;

    // One entry per output; the handler is called with the new list whenever it changes.
    virtual std::vector<QRVNLiveModel::OutputHealth> health() const = 0;
    virtual void setOnHealthChange(HealthHandler handler) = 0;

    // Shows a screen's identification picture for the seconds (at most 30).
    virtual void identify(const std::string& screenID, double seconds) = 0;
    // A test pattern in place of the screen's content; none returns it to live content.
    virtual void setTestPattern(std::optional<QRVNLiveModel::OutputTestPattern> pattern,
                                const std::string& screenID) = 0;
    // Ends identifications, test patterns and picture overrides.
    virtual void clearDiagnostics() = 0;
    // Closes every window, preview and feed, and stops the timers.
    virtual void closeAll() = 0;
};

} // namespace QRVNLiveEngine
