/*
 * Builds message, lower third and clear cues and moves them to and from show JSON. Constructors
 * replace numbers that are not finite, but readJSON assigns fields directly and applies no such
 * rule. Keys must stay the same in each pair of readJSON and writeJSON.
 */
#include "QRVNLiveModel/Show/MessageCue.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Show/NumberLimits.hpp"

namespace QRVNLiveModel {

using namespace NumberLimits;
using QRVNSupport::UUID;

// Only finiteness is tested: infinity becomes absent, which means the message stays until cleared,
// and a finite value is kept whatever its sign.
MessageCue::MessageCue(std::string text, MessageTarget target, std::optional<double> duration)
    : text(std::move(text)), target(target), duration(finiteOrAbsent(duration)) {}

MessageCue MessageCue::readJSON(const ShowJSONReader& in) {
    MessageCue cue;
    cue.text = in.required<std::string>("text");
    cue.target = in.required<MessageTarget>("target");
    cue.duration = in.optional<double>("duration");
    return cue;
}

void MessageCue::writeJSON(ShowJSONWriter& out) const {
    out.put("text", text);
    out.put("target", target);
    out.putOptional("duration", duration);
}

// Title and subtitle are moved in as passed, and either may be empty.
GraphicCue::GraphicCue(std::string title, std::string subtitle, std::optional<double> duration)
    : title(std::move(title)), subtitle(std::move(subtitle)), duration(finiteOrAbsent(duration)) {}

GraphicCue GraphicCue::readJSON(const ShowJSONReader& in) {
    GraphicCue cue;
    cue.title = in.required<std::string>("title");
    cue.subtitle = in.required<std::string>("subtitle");
    cue.duration = in.optional<double>("duration");
    return cue;
}

void GraphicCue::writeJSON(ShowJSONWriter& out) const {
    out.put("title", title);
    out.put("subtitle", subtitle);
    out.putOptional("duration", duration);
}

// Unlike a duration, a fade has no absent state, so NaN becomes 0.
ClearCue::ClearCue(ClearTarget target, double fade, std::optional<UUID> cueID)
    : target(target), fade(atLeastZero(fade)), cueID(cueID) {}

ClearCue ClearCue::readJSON(const ShowJSONReader& in) {
    ClearCue cue;
    cue.target = in.required<ClearTarget>("target");
    cue.fade = in.required<double>("fade");
    // Read independently of target, which is required even when a single cue is named.
    cue.cueID = in.optional<UUID>("cueID");
    return cue;
}

void ClearCue::writeJSON(ShowJSONWriter& out) const {
    out.put("target", target);
    out.put("fade", fade);
    out.putOptional("cueID", cueID);
}

} // namespace QRVNLiveModel
