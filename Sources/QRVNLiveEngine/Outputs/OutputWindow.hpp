#pragma once

#include "QRVNLiveEngine/Outputs/FrameReaders.hpp"
#include "QRVNLiveEngine/Outputs/SceneSink.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"
#include "QRVNShowStage/SceneWorker.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QImage>
#include <QWindow>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class QBackingStore;
class QScreen;

namespace QRVNLiveEngine {

// One window that shows output scenes: a frameless full-screen display window, the audience
// test window or the program preview. The main thread only hands each new scene over; a
// presenting thread of the window's own keeps a renderer of its own, takes each frame, paints
// it and puts it on the window through a backing store, so a stalled main thread never freezes
// the picture. Frames follow the screen's refresh rate while a dissolve runs or a video layer is
// on screen, and wait for the next scene, exposure or size otherwise. Video pictures are read
// on that thread through the surfaces' frame readers; a player without a surface (a stand-in)
// is read on the main thread and handed over. Made, changed and destroyed on the main thread.
class OutputWindow final : public QWindow, public SceneSink {
    Q_OBJECT
public:
    enum class Kind { display, testWindow, programPreview };

    // A display window fills `screen`; the other kinds open on it at their own size. The clock
    // drives the dissolves and must be readable from any thread.
    OutputWindow(Kind kind, const QRVNSupport::MonotonicClock& clock, QScreen* screen);
    // Stops the presenting thread, a frame under way finished.
    ~OutputWindow() override;

    Kind kind() const { return kind_; }
    // The screen the window was made for; compared only, never used once that screen is gone.
    QScreen* targetScreen() const { return targetScreen_; }
    void setTargetScreen(QScreen* screen) { targetScreen_ = screen; }

    void apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) override;
    // The scenes as handed over, on the main thread (the presenting thread keeps its own).
    const QRVNShowStage::SceneRenderer& renderer() const { return renderer_; }
    // Frames put on the window so far, as the main thread has heard of them.
    std::uint64_t paintedFrames() const { return paintedFrames_; }
    // True once the main thread heard that a frame of the last scene applied, at the window's
    // present size, was put on the window.
    bool hasPaintedLastScene() const {
        return paintedScene_ == appliedScenes_ && paintedPixels_ == pixelSize();
    }
    // Scenes applied so far; each scene's number is the count after it.
    std::uint64_t appliedScenes() const { return appliedScenes_; }
    // Any thread: what the presenting thread has done so far, heard of on the main thread or not.
    struct Presented {
        std::uint64_t frames = 0;     // frames put on the window
        std::uint64_t lastScene = 0;  // the number of the scene the last of them showed
        std::uint64_t takenScene = 0; // the number of the last scene the thread took over
    };
    Presented presented() const;
    std::uint64_t presentedFrames() const { return presented().frames; }

    // Where the picture goes in a window of this size: all of a display window; the largest
    // centred 16:9 rectangle of the others, since Qt locks no aspect ratio of a top-level window.
    static QRectF pictureRect(Kind kind, const QSizeF& size);

signals:
    // The operator closed a test window or the program preview; display windows never close.
    void closedByOperator();
    // Frames reached the window: after one or more, once the main thread hears of them.
    void framePainted();

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QSize pixelSize() const;
    // Hands the window's size, exposure and refresh rate to the presenting thread.
    void handOverGeometry();
    void hearOfFrames(const QRVNShowStage::SceneWorker::Progress& progress);
    // The presenting thread: paints the frame and puts it on the window.
    bool present(const QRVNShowStage::SceneWorker::Frame& frame);

    Kind kind_;
    QScreen* targetScreen_;
    QRVNShowStage::SceneRenderer renderer_;
    std::uint64_t appliedScenes_ = 0;
    std::uint64_t paintedFrames_ = 0;
    std::uint64_t paintedScene_ = 0;
    QSize paintedPixels_;

    // The frame sources the presenting thread may read.
    FrameReaders sources_;

    // The presenting thread's own.
    QImage canvas_;
    // The window's platform surface may go on the main thread at any time.
    std::mutex surfaceLock_;
    bool surfaceAlive_ = false;            // under surfaceLock_
    std::unique_ptr<QBackingStore> store_; // under surfaceLock_

    QRVNShowStage::SceneWorker presenter_;
};

} // namespace QRVNLiveEngine
