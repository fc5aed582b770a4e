/*
 * Builds the cues for slides, video, pictures, sounds and playlists and moves them to and from
 * show JSON. Values enter by two routes: the constructors pass numbers through NumberLimits, while
 * each readJSON fills a default cue field by field and so bypasses those limits. Code that uses a
 * cue therefore cannot rely on the constructor ranges. Each writeJSON uses the same keys as its
 * readJSON, so a renamed key has to change in both.
 */
#include "QRVNLiveModel/Show/MediaCues.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Show/NumberLimits.hpp"

namespace QRVNLiveModel {

using namespace NumberLimits;
using QRVNSupport::UUID;

SoundRole SoundRoles::automatic(std::optional<double> durationSeconds) {
    // Exactly 60 seconds gives an effect and 60.5 gives music. NaN fails the comparison and falls
    // through to the effect.
    if (!durationSeconds || *durationSeconds > musicThresholdSeconds)
        return SoundRole::music;
    return SoundRole::effect;
}

SlidesCue::SlidesCue(UUID deckID, std::int64_t startSlide, std::optional<double> dissolve)
    : deckID(deckID), startSlide(std::max<std::int64_t>(startSlide, 0)) {
    // An absent dissolve stays absent rather than becoming 0, because 0 would override the show's
    // own dissolve. A value of 12 becomes 10. The parameter hides the field of the same name,
    // hence the this pointer.
    if (dissolve)
        this->dissolve = zeroTo(*dissolve, 10);
}

SlidesCue SlidesCue::readJSON(const ShowJSONReader& in) {
    SlidesCue cue;
    cue.deckID = in.required<UUID>("deckID");
    cue.startSlide = in.required<std::int64_t>("startSlide");
    // Absence survives reading, so the cue keeps following the show's dissolve after a load and
    // save.
    cue.dissolve = in.optional<double>("dissolve");
    return cue;
}

void SlidesCue::writeJSON(ShowJSONWriter& out) const {
    out.put("deckID", deckID);
    out.put("startSlide", startSlide);
    out.putOptional("dissolve", dissolve);
}

// The two kinds of limit treat +infinity differently: a fade or in point becomes 0, but a level
// becomes 1. outPoint is not compared with inPoint here, so 2 with an in point of 5 is stored as
// passed; MediaTrim holds the rule that relates them.
VideoCue::VideoCue(UUID mediaID, LayerKind layer, double inPoint, std::optional<double> outPoint, bool loops,
                   bool holdLastFrame, double fadeIn, double fadeOut, double level,
                   std::optional<VideoMusicRule> musicRule)
    : mediaID(mediaID), layer(layer), inPoint(atLeastZero(inPoint)), outPoint(finiteOrAbsent(outPoint)),
      loops(loops), holdLastFrame(holdLastFrame), fadeIn(atLeastZero(fadeIn)), fadeOut(atLeastZero(fadeOut)),
      level(zeroTo(level, 1)), musicRule(musicRule) {}

VideoCue VideoCue::readJSON(const ShowJSONReader& in) {
    VideoCue cue;
    cue.mediaID = in.required<UUID>("mediaID");
    cue.layer = in.required<LayerKind>("layer");
    cue.inPoint = in.required<double>("inPoint");
    cue.outPoint = in.optional<double>("outPoint");
    cue.loops = in.required<bool>("loops");
    // Not a constructor parameter, so a value gets in only here or by setting the field directly.
    cue.crossfadesLoop = in.optional<bool>("crossfadesLoop");
    cue.holdLastFrame = in.required<bool>("holdLastFrame");
    cue.fadeIn = in.required<double>("fadeIn");
    cue.fadeOut = in.required<double>("fadeOut");
    cue.level = in.required<double>("level");
    // Left absent instead of being resolved: effectiveMusicRule() supplies fadeOut when asked.
    // Equality compares the optional itself, so an absent rule and an explicit fadeOut make two
    // cues unequal.
    cue.musicRule = in.optional<VideoMusicRule>("musicRule");
    return cue;
}

void VideoCue::writeJSON(ShowJSONWriter& out) const {
    out.put("mediaID", mediaID);
    out.put("layer", layer);
    out.put("inPoint", inPoint);
    out.putOptional("outPoint", outPoint);
    out.put("loops", loops);
    out.putOptional("crossfadesLoop", crossfadesLoop);
    out.put("holdLastFrame", holdLastFrame);
    out.put("fadeIn", fadeIn);
    out.put("fadeOut", fadeOut);
    out.put("level", level);
    out.putOptional("musicRule", musicRule);
}

// The layer is stored without a check, so a picture is not confined to the media layer.
ImageCue::ImageCue(UUID mediaID, LayerKind layer, double fadeIn)
    : mediaID(mediaID), layer(layer), fadeIn(atLeastZero(fadeIn)) {}

ImageCue ImageCue::readJSON(const ShowJSONReader& in) {
    ImageCue cue;
    cue.mediaID = in.required<UUID>("mediaID");
    cue.layer = in.required<LayerKind>("layer");
    cue.fadeIn = in.required<double>("fadeIn");
    return cue;
}

void ImageCue::writeJSON(ShowJSONWriter& out) const {
    out.put("mediaID", mediaID);
    out.put("layer", layer);
    out.put("fadeIn", fadeIn);
}

// Limits follow VideoCue: a level of 1.4 becomes 1, a fade of -2 becomes 0, and an out point that
// is not finite becomes absent. crossfadesLoop is not a parameter and stays absent.
AudioCue::AudioCue(UUID mediaID, double inPoint, std::optional<double> outPoint, double fadeIn,
                   double fadeOut, double level, bool loops, AudioBus bus, std::optional<SoundRole> role)
    : mediaID(mediaID), inPoint(atLeastZero(inPoint)), outPoint(finiteOrAbsent(outPoint)),
      fadeIn(atLeastZero(fadeIn)), fadeOut(atLeastZero(fadeOut)), level(zeroTo(level, 1)), loops(loops),
      bus(bus), role(role) {}

AudioCue AudioCue::readJSON(const ShowJSONReader& in) {
    AudioCue cue;
    cue.mediaID = in.required<UUID>("mediaID");
    cue.inPoint = in.required<double>("inPoint");
    cue.outPoint = in.optional<double>("outPoint");
    cue.fadeIn = in.required<double>("fadeIn");
    cue.fadeOut = in.required<double>("fadeOut");
    cue.level = in.required<double>("level");
    cue.loops = in.required<bool>("loops");
    cue.crossfadesLoop = in.optional<bool>("crossfadesLoop");
    cue.bus = in.required<AudioBus>("bus");
    // An absent role is not replaced by the result of SoundRoles::automatic(). Storing that result
    // would turn an automatic choice into a fixed one at the next save.
    cue.role = in.optional<SoundRole>("role");
    return cue;
}

void AudioCue::writeJSON(ShowJSONWriter& out) const {
    out.put("mediaID", mediaID);
    out.put("inPoint", inPoint);
    out.putOptional("outPoint", outPoint);
    out.put("fadeIn", fadeIn);
    out.put("fadeOut", fadeOut);
    out.put("level", level);
    out.put("loops", loops);
    out.putOptional("crossfadesLoop", crossfadesLoop);
    out.put("bus", bus);
    out.putOptional("role", role);
}

// A crossfade of 25 becomes 20 and -1 becomes 0, whereas fadeIn has no upper limit. The list is
// taken over by move and may be empty.
PlaylistCue::PlaylistCue(std::vector<UUID> mediaIDs, bool shuffle, bool repeats, double crossfade,
                         double fadeIn, double level, AudioBus bus)
    : mediaIDs(std::move(mediaIDs)), shuffle(shuffle), repeats(repeats), crossfade(zeroTo(crossfade, 20)),
      fadeIn(atLeastZero(fadeIn)), level(zeroTo(level, 1)), bus(bus) {}

PlaylistCue PlaylistCue::readJSON(const ShowJSONReader& in) {
    PlaylistCue cue;
    cue.mediaIDs = in.required<std::vector<UUID>>("mediaIDs");
    cue.shuffle = in.required<bool>("shuffle");
    cue.repeats = in.required<bool>("repeats");
    cue.crossfade = in.required<double>("crossfade");
    cue.fadeIn = in.required<double>("fadeIn");
    cue.level = in.required<double>("level");
    cue.bus = in.required<AudioBus>("bus");
    return cue;
}

// No field of this cue is optional, so every key written here is one that readJSON asks for as
// required.
void PlaylistCue::writeJSON(ShowJSONWriter& out) const {
    out.put("mediaIDs", mediaIDs);
    out.put("shuffle", shuffle);
    out.put("repeats", repeats);
    out.put("crossfade", crossfade);
    out.put("fadeIn", fadeIn);
    out.put("level", level);
    out.put("bus", bus);
}

} // namespace QRVNLiveModel
