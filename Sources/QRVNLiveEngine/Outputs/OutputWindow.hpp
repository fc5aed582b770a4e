#pragma once

#include "QRVNLiveEngine/Outputs/SceneSink.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"
#include "QRVNSupport/Clock.hpp"

#include <QRasterWindow>

#include <cstdint>

class QScreen;

namespace QRVNLiveEngine {

// One window that shows output scenes through its own scene renderer: a frameless full-screen
// display window, the audience test window or the program preview. Paint only draws; it asks
// for further frames while a dissolve runs or a video layer is on screen. Main thread.
class OutputWindow final : public QRasterWindow, public SceneSink {
    Q_OBJECT
public:
    enum class Kind { display, testWindow, programPreview };

    // A display window fills `screen`; the other kinds open on it at their own size.
    OutputWindow(Kind kind, const QRVNSupport::MonotonicClock& clock, QScreen* screen);

    Kind kind() const { return kind_; }
    // The screen the window was made for; compared only, never used once that screen is gone.
    QScreen* targetScreen() const { return targetScreen_; }
    void setTargetScreen(QScreen* screen) { targetScreen_ = screen; }

    void apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) override;
    const QRVNShowStage::SceneRenderer& renderer() const { return renderer_; }
    // Frames painted into the backing store so far.
    std::uint64_t paintedFrames() const { return paintedFrames_; }
    // True once the last scene applied has been painted.
    bool hasPaintedLastScene() const { return paintedScene_ == appliedScenes_; }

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
    bool showsVideo() const;

    Kind kind_;
    QScreen* targetScreen_;
    QRVNShowStage::SceneRenderer renderer_;
    std::uint64_t paintedFrames_ = 0;
    std::uint64_t appliedScenes_ = 0;
    std::uint64_t paintedScene_ = 0;
    bool promptPaintPosted_ = false;
};

} // namespace QRVNLiveEngine
