/*
 * Holds the arithmetic and the commits behind the geometry editor. Edits pass through
 * CueCommit::change, which hands over a copy of the stored cue and sends it to the model if it
 * differs. The full frame is stored as no geometry, so current and storable translate between the
 * two forms on the way in and out. layout gives the frame during a drag, and moved and scaled turn
 * the same drag into the geometry to commit.
 */
#include "QRVNLive/Inspector/GeometryRules.hpp"

#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLive::GeometryRules {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueGeometry;

std::int64_t shown(double value, double factor, WholeRange range) {
    const double scaled = value * factor;
    // NaN would pass through the clamp below unchanged. It shows as 0 or the nearest allowed
    // number, which is 5 for the scale box.
    if (std::isnan(scaled)) {
        return range.clamp(0);
    }
    // Clamped as a double first, so a huge value never reaches the integer conversion.
    const double held = std::clamp(scaled, static_cast<double>(range.low), static_cast<double>(range.high));
    return range.clamp(static_cast<std::int64_t>(QRVNSupport::NumberText::roundHalfAwayFromZero(held)));
}

CueGeometry current(const Cue& cue) {
    return cue.geometry.value_or(CueGeometry::full());
}

CueGeometry clamped(const CueGeometry& geometry) {
    return CueGeometry(geometry.scale, geometry.x, geometry.y, geometry.rotation, geometry.opacity);
}

std::optional<CueGeometry> storable(const CueGeometry& geometry) {
    if (geometry.isFull()) {
        return std::nullopt;
    }
    return geometry;
}

bool change(AppModel& model, const QRVNSupport::UUID& cueID, const std::function<void(CueGeometry&)>& apply) {
    return CueCommit::change(model, cueID, [&](Cue& cue) {
        CueGeometry geometry = current(cue);
        apply(geometry);
        // Clamped first, so the test for the full frame judges the values that will really be
        // stored.
        cue.geometry = storable(clamped(geometry));
    });
}

bool reset(AppModel& model, const QRVNSupport::UUID& cueID) {
    return CueCommit::change(model, cueID, [](Cue& cue) { cue.geometry.reset(); });
}

bool place(AppModel& model, const QRVNSupport::UUID& cueID, const CueGeometry& geometry) {
    return CueCommit::change(model, cueID, [&](Cue& cue) { cue.geometry = storable(geometry); });
}

Placement layout(const CueGeometry& geometry, QSizeF box, QPointF moving, double scaling) {
    const double width = box.width();
    const double height = box.height();
    // The corner drag counts as a share of the box width: 40 points in a box of 200 raise the
    // scale by 0.2. A box without width cannot be divided by and keeps the stored scale.
    const double scale = width > 0 ? std::max(geometry.scale + scaling / width, 0.05) : geometry.scale;
    // Half the space left over centres the picture, then the offset shifts it. In a box of 200 by
    // 100, scale 0.5 with x 0.1 and y 0.2 gives left 70 and top 5; y is subtracted because it
    // counts upward.
    const double left = width * (geometry.x + (1 - scale) / 2) + moving.x();
    const double top = height * ((1 - scale) / 2 - geometry.y) + moving.y();
    return {QRectF(left, top, width * scale, height * scale), scale};
}

CueGeometry moved(const CueGeometry& geometry, QPointF translation, QSizeF box) {
    // True when either side is zero or less, which keeps both divisions below from dividing by
    // zero.
    if (box.isEmpty()) {
        return clamped(geometry);
    }
    return CueGeometry(geometry.scale, geometry.x + translation.x() / box.width(),
                       geometry.y - translation.y() / box.height(), geometry.rotation, geometry.opacity);
}

CueGeometry scaled(const CueGeometry& geometry, double scaling, QSizeF box) {
    // Takes the scale from layout, so the commit starts from the scale drawn during the drag; the
    // constructor then applies its limits.
    const double scale = layout(geometry, box, {}, scaling).scale;
    return CueGeometry(scale, geometry.x, geometry.y, geometry.rotation, geometry.opacity);
}

bool isLive(const std::optional<QRVNLiveModel::EngineState>& state, const QRVNSupport::UUID& cueID) {
    if (!state) {
        return false;
    }
    return std::any_of(state->running.begin(), state->running.end(),
                       [&](const QRVNLiveModel::RunningCue& run) { return run.cueID == cueID; });
}

} // namespace QRVNLive::GeometryRules
