#pragma once

#include "QRVNSupport/UUID.hpp"

#include <QImage>

#include <map>
#include <memory>

namespace QRVNShowStage {

// What a renderer needs of a playing video surface: the picture to show now. The video
// surfaces of the media layer implement it; scenes travel with a map from surface id to source.
class VideoFrameSource {
public:
    virtual ~VideoFrameSource() = default;
    // Main thread. A null image while no frame is ready to show.
    virtual QImage currentFrame() const = 0;
};

using SurfaceMap = std::map<QRVNSupport::UUID, std::shared_ptr<VideoFrameSource>>;

} // namespace QRVNShowStage
