#pragma once

#include "QRVNShowStage/OutputScene.hpp"
#include "QRVNShowStage/SceneFrame.hpp"
#include "QRVNShowStage/VideoFrameSource.hpp"

#include <QSize>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace QRVNSupport {
class MonotonicClock;
}

namespace QRVNShowStage {

class SceneFramePainter;

// The thread that composes an output's frames off the main thread (a display window, a monitor).
// The main thread hands over every scene in order, with frame sources any thread may read, and
// where the frames go (size, pixel ratio, showing, frame interval); the thread keeps a scene
// renderer of its own and gives each frame to its owner's `deliver`: at start + k · interval
// while a dissolve runs or a video shows, otherwise once per scene or geometry; nothing while
// hidden or empty. The owner hears of frames, and of stand-in players to sample, through one
// queued call at a time each. Made, fed and destroyed on the main thread; it never waits on it.
class SceneWorker {
public:
    struct Geometry {
        QSize size; // device-independent
        qreal ratio = 1;
        bool shown = false;
        std::chrono::nanoseconds interval{16'666'667};
    };
    // A frame to put somewhere, on the worker thread, no lock held.
    struct Frame {
        const SceneFrame& frame;
        SceneFramePainter& painter; // the worker's own: keeps stills scaled between frames
        QSize size;                 // device-independent
        qreal ratio;
        QSize pixels;        // size × ratio, not empty
        std::uint64_t scene; // the number of the scene it shows; 0 before the first
    };
    // What the thread has done so far.
    struct Progress {
        std::uint64_t frames = 0;     // frames delivered
        std::uint64_t lastScene = 0;  // the number of the scene the last of them showed
        QSize lastPixels;             // and their size
        std::uint64_t takenScene = 0; // the number of the last scene taken over
    };
    struct Hooks {
        // Worker thread: puts the frame somewhere; false when it went nowhere.
        std::function<bool(const Frame&)> deliver;
        // Worker thread, no lock held: runs the work later on the owner's thread, and not at all
        // once the owner is gone.
        std::function<void(std::function<void()> work)> post;
        // Owner's thread: frames were delivered since the last call.
        std::function<void(const Progress&)> framesDelivered;
        // Owner's thread: a frame showed a source only that thread may read; sample it.
        std::function<void()> sampleSources;
    };

    SceneWorker(const char* threadName, const QRVNSupport::MonotonicClock& clock);
    // Stops the thread, a frame under way finished.
    ~SceneWorker();
    SceneWorker(const SceneWorker&) = delete;
    SceneWorker& operator=(const SceneWorker&) = delete;

    void start(Hooks hooks);
    // Stops and joins the thread, a frame under way finished; the owner calls it before the
    // state its hooks touch goes.
    void stop();

    // `number` counts the scenes handed over, this one included.
    void apply(const OutputScene& scene, SurfaceMap sources, std::uint64_t number,
               bool readsMainThread = false);
    void setGeometry(const Geometry& geometry);

    // Any thread.
    Progress progress() const;
    // Waits until `done` holds of the progress, checked after each round of the thread, or the
    // thread stops, or at once when no thread runs (never started, or none could be had).
    // Whether `done` holds.
    bool waitUntil(const std::function<bool(const Progress&)>& done) const;

private:
    struct Shared;

    void run();

    const char* threadName_;
    std::unique_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace QRVNShowStage
