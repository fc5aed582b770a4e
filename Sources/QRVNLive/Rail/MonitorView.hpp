#pragma once

// A live picture of an output scene at the size of a small view: black until the first picture,
// then the latest one a worker of the view's own composed. The main thread only hands scenes,
// the size and the visibility over; the worker keeps the scene renderer, composes each picture
// from the scene and the frame sources' latest pictures at the view's size in device pixels,
// 30 times a second while a dissolve runs or a video shows and once per scene or size otherwise,
// and posts it back. A hidden view composes nothing. Whoever holds it feeds it (the output
// manager as a program mirror, the Stage Display view). Main thread only.

#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNShowStage/SceneWorker.hpp"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <mutex>

namespace QRVNSupport {
class MonotonicClock;
}

namespace QRVNLive {

class MonitorView final : public QWidget, public SceneMirror {
    Q_OBJECT
public:
    // The clock drives the dissolves and must be readable from any thread.
    MonitorView(const QRVNSupport::MonotonicClock& clock, QWidget* parent = nullptr);
    // Stops the worker, a picture under way finished.
    ~MonitorView() override;

    void apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) override;

    // Scenes handed over so far; each scene's number is the count after it.
    std::uint64_t appliedScenes() const { return appliedScenes_; }
    // The number of the scene the picture shown now was composed from; 0 before the first.
    std::uint64_t shownScene() const { return shownScene_; }
    // The picture shown now, as the worker delivered it; null before the first.
    const QImage& picture() const { return shown_; }
    // Any thread: pictures the worker has composed so far.
    std::uint64_t composedPictures() const;
    // Waits for the worker to compose the last scene at the view's present size and shows that
    // picture, for captures and tests; at once when the view is hidden or has had no scene.
    void waitForPicture();

signals:
    // A new picture is shown.
    void pictureShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSize pixelSize() const;
    void handOverGeometry();
    void takePicture();
    // The worker: paints the frame into a picture of its own for the main thread to take.
    bool compose(const QRVNShowStage::SceneWorker::Frame& frame);
    // The worker: a canvas of these pixels that nobody else holds any more; null when all are held.
    QImage* spareCanvas(const QSize& pixels);

    std::uint64_t appliedScenes_ = 0;
    qreal handedRatio_ = 1;
    QImage shown_;
    std::uint64_t shownScene_ = 0;

    // The latest picture composed, not yet taken by the main thread.
    std::mutex pictureLock_;
    QImage picture_;                 // under pictureLock_
    std::uint64_t pictureScene_ = 0; // under pictureLock_

    // The worker's pictures, composed into again once shown and let go of.
    std::array<QImage, 3> canvases_;

    QRVNShowStage::SceneWorker composer_;
};

} // namespace QRVNLive
