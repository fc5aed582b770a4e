#pragma once

#include "QRVNShowStage/OutputScene.hpp"
#include "QRVNShowStage/VideoFrameSource.hpp"

namespace QRVNLiveEngine {

// A receiver of composed output scenes: the program preview and the operator rail's monitor.
// Implemented by QObjects only; the output manager holds them weakly and never calls one that
// has been destroyed. Main thread.
class SceneSink {
public:
    virtual ~SceneSink() = default;
    virtual void apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) = 0;
};

} // namespace QRVNLiveEngine
