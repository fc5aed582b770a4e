#pragma once

// The Position tab's miniature screen: the cue's picture placed by its geometry in a 16:9 box,
// dragged by its body to move it and by its corner to scale it. Only the end of a drag commits.

#include "QRVNLiveModel/Show/Cue.hpp"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace QRVNLive {

class AppModel;

class PlacementPreview final : public QWidget {
    Q_OBJECT
public:
    static inline const QString liveText = QStringLiteral("Live \u2014 changes show now");
    static constexpr int boxWidth = 320;
    static constexpr int boxHeight = 180;

    PlacementPreview(AppModel& model, const QRVNLiveModel::Cue& cue,
                     std::function<void(const QRVNLiveModel::CueGeometry&)> onChange, QWidget* parent = nullptr);

    // The geometry drawn at rest; a drag in progress keeps its own offsets.
    void setGeometryValue(const QRVNLiveModel::CueGeometry& geometry);
    const QRVNLiveModel::CueGeometry& geometryValue() const { return geometry_; }
    // The engine's still picture of the cue, once it answered.
    const std::optional<QImage>& picture() const { return picture_; }
    bool isLive() const { return live_; }
    // In widget coordinates, for tests.
    QRectF boxRect() const;
    QRectF frameRect() const;
    QRectF handleRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Drag { none, picture, corner };
    void loadPicture();
    void followEngine();

    AppModel& model_;
    QRVNSupport::UUID cueID_;
    QRVNLiveModel::CueKind::Case kind_;
    std::function<void(const QRVNLiveModel::CueGeometry&)> onChange_;
    QRVNLiveModel::CueGeometry geometry_;
    std::optional<QImage> picture_;
    bool live_ = false;
    Drag drag_ = Drag::none;
    bool dragStarted_ = false;
    QPointF pressAt_;
    QPointF moving_;
    double scaling_ = 0;
};

} // namespace QRVNLive
