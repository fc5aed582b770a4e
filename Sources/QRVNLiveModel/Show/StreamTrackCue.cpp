/*
 * Builds streamed song and playlist cues with their numbers brought into range, and carries both
 * to and from show JSON. The limits belong to the constructors that take values. Reading starts
 * from a default cue and assigns the fields directly, so it keeps numbers as they stand in the
 * file. Each writer uses the same keys as its reader, and the two have to change together.
 */
#include "QRVNLiveModel/Show/StreamTrackCue.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Show/NumberLimits.hpp"

namespace QRVNLiveModel {

using namespace NumberLimits;

// A startAt of -3 is stored as 0 and a level of 130 as 100. The text fields are moved in
// unchecked.
StreamTrackCue::StreamTrackCue(std::string reference, std::string title, std::string artist, double startAt,
                               double fadeIn, std::optional<double> playFor, double fadeOut,
                               std::int64_t level)
    : reference(std::move(reference)), title(std::move(title)), artist(std::move(artist)),
      startAt(atLeastZero(startAt)), fadeIn(atLeastZero(fadeIn)), playFor(finiteOrAbsent(playFor)),
      fadeOut(atLeastZero(fadeOut)), level(clampInteger(level, 0, 100)) {}

StreamTrackCue StreamTrackCue::readJSON(const ShowJSONReader& in) {
    StreamTrackCue cue;
    cue.reference = in.required<std::string>("reference");
    cue.title = in.required<std::string>("title");
    cue.artist = in.required<std::string>("artist");
    cue.startAt = in.required<double>("startAt");
    cue.fadeIn = in.required<double>("fadeIn");
    // The one field that may be missing; it then stays absent, which means playing to the end.
    cue.playFor = in.optional<double>("playFor");
    cue.fadeOut = in.required<double>("fadeOut");
    cue.level = in.required<std::int64_t>("level");
    return cue;
}

void StreamTrackCue::writeJSON(ShowJSONWriter& out) const {
    out.put("reference", reference);
    out.put("title", title);
    out.put("artist", artist);
    out.put("startAt", startAt);
    out.put("fadeIn", fadeIn);
    out.putOptional("playFor", playFor);
    out.put("fadeOut", fadeOut);
    out.put("level", level);
}

// Fade and level follow the same limits as for a single song, so a level of -5 is stored as 0.
StreamPlaylistCue::StreamPlaylistCue(std::string reference, std::string title, bool shuffle, double fadeIn,
                                     std::int64_t level)
    : reference(std::move(reference)), title(std::move(title)), shuffle(shuffle), fadeIn(atLeastZero(fadeIn)),
      level(clampInteger(level, 0, 100)) {}

// All five keys are required; the defaults in the struct do not stand in for a missing one.
StreamPlaylistCue StreamPlaylistCue::readJSON(const ShowJSONReader& in) {
    StreamPlaylistCue cue;
    cue.reference = in.required<std::string>("reference");
    cue.title = in.required<std::string>("title");
    cue.shuffle = in.required<bool>("shuffle");
    cue.fadeIn = in.required<double>("fadeIn");
    cue.level = in.required<std::int64_t>("level");
    return cue;
}

void StreamPlaylistCue::writeJSON(ShowJSONWriter& out) const {
    out.put("reference", reference);
    out.put("title", title);
    out.put("shuffle", shuffle);
    out.put("fadeIn", fadeIn);
    out.put("level", level);
}

} // namespace QRVNLiveModel
