#pragma once

#include "QRVNShowStage/VideoFrameSource.hpp"
#include "QRVNSupport/UUID.hpp"

#include <map>
#include <memory>

namespace QRVNLiveEngine {

// Turns the frame sources of a scene into ones another thread may read: a video surface is read
// through a frame reader of its own, which keeps its last picture once the surface is gone (a
// video dissolving out keeps it); a player without a surface (a stand-in) can only be read on
// the main thread, so its picture is taken at hand-over and at each `sample()`. One reader is
// kept per surface id while the same source is handed over. Made, used and destroyed on the
// main thread; the sources it hands out are read on any thread.
class FrameReaders {
public:
    FrameReaders();
    ~FrameReaders();
    FrameReaders(const FrameReaders&) = delete;
    FrameReaders& operator=(const FrameReaders&) = delete;

    QRVNShowStage::SurfaceMap readable(const QRVNShowStage::SurfaceMap& surfaces);
    // True while a source handed out is read only through `sample()`.
    bool readsMainThread() const;
    void sample();

private:
    class SurfaceFrames;
    class SampledFrames;
    struct Source {
        std::shared_ptr<QRVNShowStage::VideoFrameSource> given;
        std::shared_ptr<SurfaceFrames> surface;
        std::shared_ptr<SampledFrames> sampled;
    };
    std::map<QRVNSupport::UUID, Source> sources_;
};

} // namespace QRVNLiveEngine
