#pragma once

// The inspector's remaining field controls: the level slider (live while dragged, one commit at
// release), the labelled checkbox, the media/background layer choice and the library-item menu.
// None changes the show; each hands its owner a value.

#include "QRVNLive/Inspector/LevelDrag.hpp"
#include "QRVNLiveModel/Show/LayerKind.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QMenu;
class QPainter;

namespace QRVNLive {

class AppModel;
class Segmented;

// A slider's track across `track`, filled in `fill` up to `fraction` (0 to 1), with its knob there.
void paintSliderTrack(QPainter& painter, const QWidget& widget, const QRectF& track, double fraction, const QColor& fill);

class LevelSlider final : public QWidget {
    Q_OBJECT
public:
    LevelSlider(double value, std::function<void(double)> onLive, std::function<void(double)> onCommit,
                QWidget* parent = nullptr);
    void setValue(double value);
    const LevelDrag& drag() const { return drag_; }
    // The track's x range in widget coordinates, for tests.
    QRectF trackRect() const;
    QSize sizeHint() const override { return {178, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    double levelAt(double x) const;
    LevelDrag drag_;
};

class HouseToggle final : public QAbstractButton {
    Q_OBJECT
public:
    HouseToggle(const QString& label, bool isOn, std::function<void(bool)> onChange, QWidget* parent = nullptr);
    void setOn(bool isOn);
    bool isOn() const { return on_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    bool on_;
};

// "Media" for every layer but the background.
Segmented* makeLayerPicker(std::function<QRVNLiveModel::LayerKind()> layer,
                           std::function<void(QRVNLiveModel::LayerKind)> onPick, QWidget* parent = nullptr);

class MediaPicker final : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QString missingText = QStringLiteral("Missing \u2014 choose one");

    MediaPicker(AppModel& model, QRVNLiveModel::MediaKind kind, QRVNSupport::UUID selected,
                std::function<void(const QRVNSupport::UUID&)> onPick, QWidget* parent = nullptr);
    void setSelected(const QRVNSupport::UUID& selected);
    // The face's text and whether it names a missing item.
    QString faceText() const;
    bool isMissing() const;
    // The menu as it would open now, for tests.
    QMenu* makeMenu();
    QSize sizeHint() const override { return {240, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    QRVNLiveModel::MediaKind kind_;
    QRVNSupport::UUID selected_;
    std::function<void(const QRVNSupport::UUID&)> onPick_;
};

} // namespace QRVNLive
