/*
 * Holds the value rules and the show.json mapping of a cue and of its picture geometry. Values
 * enter in two ways: the full constructors bring numbers into range, while readJSON fills a
 * default object field by field and so keeps what was stored, even out of range. writeJSON puts
 * the fields out under the keys that readJSON takes in, so the two have to change together.
 */
#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Show/NumberLimits.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveModel {

namespace {

// Infinity ends up at the nearer bound, but NaN needs its own test: every comparison with it is
// false, so std::clamp would hand it back unchanged.
double clampOrLower(double value, double lower, double upper) {
    if (std::isnan(value))
        return lower;
    return std::clamp(value, lower, upper);
}

} // namespace

// For example, scale 10 becomes 4 and x -3 becomes -1. Rotation bypasses the clamp, so a NaN
// passed there is stored.
CueGeometry::CueGeometry(double scale, double x, double y, double rotation, double opacity)
    : scale(clampOrLower(scale, 0.05, 4)), x(clampOrLower(x, -1, 1)), y(clampOrLower(y, -1, 1)),
      rotation(rotation), opacity(clampOrLower(opacity, 0, 1)) {}

CueGeometry::Frame CueGeometry::frame() const {
    // The centre lies at 0.5 plus the offset, and half the size is taken off to reach the corner.
    // Scale 0.5 with x 0.25 and y 0 gives x 0.5, y 0.25 and size 0.5, the right half of the width.
    // Rotation plays no part in this rectangle.
    return Frame{x + 0.5 - scale * 0.5, y + 0.5 - scale * 0.5, scale, scale};
}

// Assigns to the fields of a default object instead of calling the five-value constructor, because
// that one would clamp the stored numbers.
CueGeometry CueGeometry::readJSON(const ShowJSONReader& in) {
    CueGeometry geometry;
    geometry.scale = in.required<double>("scale");
    geometry.x = in.required<double>("x");
    geometry.y = in.required<double>("y");
    geometry.rotation = in.required<double>("rotation");
    geometry.opacity = in.required<double>("opacity");
    return geometry;
}

void CueGeometry::writeJSON(ShowJSONWriter& out) const {
    out.put("scale", scale);
    out.put("x", x);
    out.put("y", y);
    out.put("rotation", rotation);
    out.put("opacity", opacity);
}

// A finite groupDuration of zero or less is stored too; Show::groupCueHasEnd later treats it as no
// end.
Cue::Cue(QRVNSupport::UUID id, std::string name, std::string notes, CueKind kind, Follow follow, double preWait,
         bool isEnabled, std::optional<MusicHandoff> musicHandoff, std::optional<CueGeometry> geometry,
         std::optional<bool> keepOnScreen, std::optional<CueOperatorView> operatorView,
         std::optional<std::vector<std::string>> visualOutputIDs, std::optional<std::string> audioDeviceID,
         std::optional<std::string> descriptionOverride, std::optional<double> groupDuration)
    : id(id), name(std::move(name)), notes(std::move(notes)), kind(std::move(kind)), follow(follow),
      preWait(NumberLimits::atLeastZero(preWait)), isEnabled(isEnabled), musicHandoff(musicHandoff),
      geometry(geometry), keepOnScreen(keepOnScreen), operatorView(operatorView),
      visualOutputIDs(std::move(visualOutputIDs)), audioDeviceID(std::move(audioDeviceID)),
      descriptionOverride(std::move(descriptionOverride)),
      groupDuration(NumberLimits::finiteOrAbsent(groupDuration)) {}

Cue Cue::readJSON(const ShowJSONReader& in) {
    Cue cue;
    cue.id = in.required<QRVNSupport::UUID>("id");
    cue.name = in.required<std::string>("name");
    cue.notes = in.required<std::string>("notes");
    cue.kind = in.required<CueKind>("kind");
    cue.follow = in.required<Follow>("follow");
    cue.preWait = in.required<double>("preWait");
    cue.isEnabled = in.required<bool>("isEnabled");
    // From here on absence is kept as absence and not replaced by a default, since it can have a
    // meaning of its own: no visualOutputIDs is default routing, an empty list is no output.
    cue.musicHandoff = in.optional<MusicHandoff>("musicHandoff");
    cue.geometry = in.optional<CueGeometry>("geometry");
    cue.keepOnScreen = in.optional<bool>("keepOnScreen");
    cue.operatorView = in.optional<CueOperatorView>("operatorView");
    cue.visualOutputIDs = in.optional<std::vector<std::string>>("visualOutputIDs");
    cue.audioDeviceID = in.optional<std::string>("audioDeviceID");
    cue.descriptionOverride = in.optional<std::string>("descriptionOverride");
    cue.groupDuration = in.optional<double>("groupDuration");
    return cue;
}

void Cue::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("name", name);
    out.put("notes", notes);
    out.put("kind", kind);
    out.put("follow", follow);
    out.put("preWait", preWait);
    out.put("isEnabled", isEnabled);
    out.putOptional("musicHandoff", musicHandoff);
    out.putOptional("geometry", geometry);
    out.putOptional("keepOnScreen", keepOnScreen);
    out.putOptional("operatorView", operatorView);
    out.putOptional("visualOutputIDs", visualOutputIDs);
    out.putOptional("audioDeviceID", audioDeviceID);
    out.putOptional("descriptionOverride", descriptionOverride);
    out.putOptional("groupDuration", groupDuration);
}

} // namespace QRVNLiveModel
