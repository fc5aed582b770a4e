#pragma once

// The Position tab's rules apart from widgets: what its boxes show, how one change commits, where
// the miniature draws the picture and what a drag of the picture or its corner commits.

#include "QRVNLive/Inspector/FieldText.hpp"
#include "QRVNLiveModel/Show/Cue.hpp"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace QRVNLiveModel {
struct EngineState;
}

namespace QRVNLive {

class AppModel;

namespace GeometryRules {

// One number box: the geometry value times `factor`, rounded half away from zero, within `range`.
struct Box {
    const char* label;
    double factor;
    WholeRange range;
    const char* unit;
};
inline constexpr WholeRange scaleRange{5, 400};
inline constexpr WholeRange offsetRange{-100, 100};
inline constexpr WholeRange rotationRange{-360, 360};
inline constexpr WholeRange opacityRange{0, 100};

// What a box shows for a stored value; a value that is not finite or too large shows clamped.
std::int64_t shown(double value, double factor, WholeRange range);
// The stored geometry, or the full frame when the cue keeps none.
QRVNLiveModel::CueGeometry current(const QRVNLiveModel::Cue& cue);
// The geometry rebuilt through the clamping initialiser.
QRVNLiveModel::CueGeometry clamped(const QRVNLiveModel::CueGeometry& geometry);
// What the cue stores: nothing for the full frame.
std::optional<QRVNLiveModel::CueGeometry> storable(const QRVNLiveModel::CueGeometry& geometry);

// One change applied to the stored cue's geometry, re-clamped and stored; false when nothing went.
bool change(AppModel& model, const QRVNSupport::UUID& cueID,
            const std::function<void(QRVNLiveModel::CueGeometry&)>& apply);
// "Reset": the full frame, stored as no geometry.
bool reset(AppModel& model, const QRVNSupport::UUID& cueID);
// The miniature's commit: the geometry as handed, already clamped.
bool place(AppModel& model, const QRVNSupport::UUID& cueID, const QRVNLiveModel::CueGeometry& geometry);

// The picture's frame in a box of `box` points, with a drag of the picture (`moving`) and of the
// corner (`scaling`) in progress; the live scale has no upper bound while dragging.
struct Placement {
    QRectF frame;
    double scale = 1;
};
Placement layout(const QRVNLiveModel::CueGeometry& geometry, QSizeF box, QPointF moving, double scaling);
// What the end of a picture drag commits: right raises x, down lowers y.
QRVNLiveModel::CueGeometry moved(const QRVNLiveModel::CueGeometry& geometry, QPointF translation, QSizeF box);
// What the end of a corner drag commits.
QRVNLiveModel::CueGeometry scaled(const QRVNLiveModel::CueGeometry& geometry, double scaling, QSizeF box);

// Whether the engine lists a run of this cue.
bool isLive(const std::optional<QRVNLiveModel::EngineState>& state, const QRVNSupport::UUID& cueID);

} // namespace GeometryRules

} // namespace QRVNLive
