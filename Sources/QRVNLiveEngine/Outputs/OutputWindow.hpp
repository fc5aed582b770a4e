#pragma once

#include "QRVNLiveEngine/Outputs/SceneSink.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"
#include "QRVNSupport/Clock.hpp"

#include <QImage>
#include <QRasterWindow>

#include <cstdint>
#include <memory>

class QScreen;

namespace QRVNSupport {
class SerialQueue;
}

namespace QRVNLiveEngine {

// One window that shows output scenes through its own scene renderer: a frameless full-screen
// display window, the audience test window or the program preview. The scene stays on the main
// thread; each frame is taken from it there and painted on the window's own worker, and the
// window's paint only draws the finished picture. At most one frame is on the worker at a time,
// so frames land in the order they were taken. Further frames are asked for while a dissolve
// runs or a video layer is on screen. Main thread.
class OutputWindow final : public QRasterWindow, public SceneSink {
    Q_OBJECT
public:
    enum class Kind { display, testWindow, programPreview };

    // A display window fills `screen`; the other kinds open on it at their own size.
    OutputWindow(Kind kind, const QRVNSupport::MonotonicClock& clock, QScreen* screen);
    // Waits for the frame on the worker, if any.
    ~OutputWindow() override;

    Kind kind() const { return kind_; }
    // The screen the window was made for; compared only, never used once that screen is gone.
    QScreen* targetScreen() const { return targetScreen_; }
    void setTargetScreen(QScreen* screen) { targetScreen_ = screen; }

    void apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) override;
    const QRVNShowStage::SceneRenderer& renderer() const { return renderer_; }
    // Frames painted into the backing store so far.
    std::uint64_t paintedFrames() const { return paintedFrames_; }
    // True once a frame of the last scene applied, at the window's present size, has been painted.
    bool hasPaintedLastScene() const { return paintedScene_ == appliedScenes_ && paintedWholeWindow_; }

    // Where the picture goes in a window of this size: all of a display window; the largest
    // centred 16:9 rectangle of the others, since Qt locks no aspect ratio of a top-level window.
    static QRectF pictureRect(Kind kind, const QSizeF& size);

signals:
    // The operator closed a test window or the program preview; display windows never close.
    void closedByOperator();
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Workshop;

    bool showsVideo() const;
    QSize pixelSize() const;
    // Takes a frame of the scene now and sends it to the worker, or once the frame there lands.
    void requestFrame();
    void frameRendered(std::uint64_t scene, bool moving, QImage image);

    Kind kind_;
    QScreen* targetScreen_;
    QRVNShowStage::SceneRenderer renderer_;
    std::uint64_t paintedFrames_ = 0;
    std::uint64_t appliedScenes_ = 0;
    std::uint64_t paintedScene_ = 0;
    bool promptPaintPosted_ = false;
    bool paintedWholeWindow_ = false;

    std::shared_ptr<Workshop> workshop_; // the worker's painter; used on the worker only
    std::unique_ptr<QRVNSupport::SerialQueue> worker_;
    bool rendering_ = false;
    bool frameWanted_ = false;
    QImage finished_;                  // the last frame landed, drawn by paint
    std::uint64_t finishedScene_ = 0;  // the scene it was taken from
    bool finishedMoving_ = false;      // taken while a dissolve ran or a video showed
};

} // namespace QRVNLiveEngine
