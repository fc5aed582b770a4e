#pragma once

// A live picture of an output scene at the size of a small view: black until the first scene,
// then one scene renderer, made then and kept, paints every scene it is handed. Whoever holds it
// feeds it (the output manager as a program mirror, the Stage Display view). Main thread only.

#include "QRVNLive/Services/LiveOutputs.hpp"

#include <QWidget>

#include <memory>

class QTimer;

namespace QRVNShowStage {
class SceneRenderer;
}
namespace QRVNSupport {
class MonotonicClock;
}

namespace QRVNLive {

class MonitorView final : public QWidget, public SceneMirror {
    Q_OBJECT
public:
    MonitorView(const QRVNSupport::MonotonicClock& clock, QWidget* parent = nullptr);
    ~MonitorView() override;

    void apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) override;
    QRVNShowStage::SceneRenderer* renderer() const { return renderer_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pace();

    const QRVNSupport::MonotonicClock& clock_;
    std::unique_ptr<QRVNShowStage::SceneRenderer> renderer_;
    bool hasVideo_ = false;
    // Repaints while a dissolve runs or a video plays; video surfaces announce no frames.
    QTimer* frames_;
};

} // namespace QRVNLive
