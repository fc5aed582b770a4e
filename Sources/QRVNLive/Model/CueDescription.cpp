/*
 * Turns one cue, read against its show, into the texts of its row. `describe` takes the operator's
 * own wording first and falls back to `built`, which switches on the kind of cue, gathers phrases
 * in a fixed order and joins them with the separator; kinds that read as a sentence return their
 * text straight away. `length` switches on the kind again and answers only for cues whose running
 * time can be told from their settings or their library item. Nothing is stored, and the show is
 * only read.
 */
#include "QRVNLive/Model/CueDescription.hpp"

#include "QRVNShowStage/TimeText.hpp"
#include "QRVNSupport/NumberText.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <cmath>
#include <vector>

namespace QRVNLive::CueDescription {

namespace {

using namespace QRVNLiveModel;
using Case = CueKind::Case;

const std::string separator = " · ";

// The separator goes in front of every phrase but the first, so a single phrase stands bare and an
// empty list gives "". "Music", "Intro" and "loops" become "Music · Intro · loops".
std::string joined(const std::vector<std::string>& phrases) {
    std::string text;
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        text += (index ? separator : std::string()) + phrases[index];
    }
    return text;
}

std::string duration(double seconds) { return QRVNShowStage::TimeText::duration(seconds).toStdString(); }

// A cue keeps only the item's ID, so the lookup can come back null; the row then still gets a
// text.
std::string mediaName(const Show& show, const QRVNSupport::UUID& id) {
    const auto* item = show.media(id);
    return item ? item->name : "missing media";
}

std::string clearWord(ClearTarget target) {
    switch (target) {
    case ClearTarget::slides: return "slides";
    case ClearTarget::media: return "media";
    case ClearTarget::graphics: return "graphics";
    case ClearTarget::music: return "music";
    case ClearTarget::messages: return "messages";
    case ClearTarget::everything: return "everything";
    }
    // Reached only by a value outside the enumerators. With no `default` above, a compiler that
    // checks switches can point out a target added later.
    return "everything";
}

// Each case dereferences `kind.get` unchecked, so the case asked for must be the one the label
// names. Text that depends on the show or on the cue's music hand-off is why both come in whole
// and not just the kind.
std::string built(const Cue& cue, const Show& show) {
    const auto& kind = cue.kind;
    std::vector<std::string> phrases;
    switch (kind.kind()) {
    case Case::slides: {
        const auto& slides = *kind.get<Case::slides>();
        phrases.push_back(mediaName(show, slides.deckID));
        const auto* item = show.media(slides.deckID);
        // An item that is gone, or that has no deck, counts as 0: "missing media · 0 slides". Only
        // exactly 1 takes the singular.
        const std::int64_t count = item && item->deck ? item->deck->slideCount() : 0;
        phrases.push_back(std::to_string(count) + (count == 1 ? " slide" : " slides"));
        break;
    }
    case Case::video: {
        const auto& video = *kind.get<Case::video>();
        phrases.push_back(mediaName(show, video.mediaID));
        if (video.loops) phrases.push_back("loops");
        if (video.layer == LayerKind::background) phrases.push_back("background");
        if (video.fadeIn > 0) phrases.push_back("fade in " + number(video.fadeIn) + " s");
        // At most one music phrase is added. The cue's hand-off is looked at only when the video's
        // rule is neither dip nor leave, so a dipping video with a cut hand-off says just "dips
        // music".
        if (video.musicRule == VideoMusicRule::dip) {
            phrases.push_back("dips music");
        } else if (video.musicRule == VideoMusicRule::leave) {
            phrases.push_back("leaves music");
        } else if (cue.musicHandoff == MusicHandoff::cut) {
            phrases.push_back("cuts music");
        }
        break;
    }
    case Case::image: {
        const auto& image = *kind.get<Case::image>();
        phrases.push_back(mediaName(show, image.mediaID));
        if (image.layer == LayerKind::background) phrases.push_back("background");
        break;
    }
    case Case::audio: {
        const auto& audio = *kind.get<Case::audio>();
        // The role is the show's answer for the whole cue, not a field of the audio settings;
        // whatever isn't an effect reads as music.
        phrases.push_back(show.soundRole(cue) == SoundRole::effect ? "Effect" : "Music");
        phrases.push_back(mediaName(show, audio.mediaID));
        if (audio.inPoint > 0) phrases.push_back("starts " + duration(audio.inPoint));
        if (audio.loops) phrases.push_back("loops");
        if (audio.bus == AudioBus::headphones) phrases.push_back("headphones only");
        break;
    }
    case Case::playlist: {
        const auto& playlist = *kind.get<Case::playlist>();
        // Counts the IDs as listed without looking them up, so songs gone from the library still
        // count. An empty list with everything off reads "0 songs · in order · plays once".
        const auto count = playlist.mediaIDs.size();
        phrases.push_back(std::to_string(count) + (count == 1 ? " song" : " songs"));
        phrases.push_back(playlist.shuffle ? "shuffle" : "in order");
        if (playlist.crossfade > 0) phrases.push_back("crossfade " + number(playlist.crossfade) + " s");
        phrases.push_back(playlist.repeats ? "repeats" : "plays once");
        if (playlist.bus == AudioBus::headphones) phrases.push_back("headphones only");
        break;
    }
    case Case::spotifyTrack:
    case Case::musicTrack: {
        // Both kinds share this body, but `get` has to be asked for the one the cue holds, hence
        // the choice before the dereference.
        const auto& track = kind.kind() == Case::spotifyTrack ? *kind.get<Case::spotifyTrack>() : *kind.get<Case::musicTrack>();
        phrases.push_back("“" + track.title + "”");
        if (track.startAt > 0) phrases.push_back("starts " + duration(track.startAt));
        if (track.fadeIn > 0) phrases.push_back("fade in " + number(track.fadeIn) + " s");
        if (track.playFor) phrases.push_back("plays " + duration(*track.playFor));
        if (cue.musicHandoff == MusicHandoff::cut) phrases.push_back("hard cut");
        break;
    }
    case Case::timer: {
        const auto& mode = kind.get<Case::timer>()->mode;
        // Any mode that is neither a countdown nor a count to a time of day falls through to
        // "Counts up", and so would a mode added later.
        if (const auto* countdown = std::get_if<TimerMode::Countdown>(&mode.value)) {
            phrases.push_back(duration(countdown->seconds) + " countdown");
        } else if (const auto* countTo = std::get_if<TimerMode::CountTo>(&mode.value)) {
            phrases.push_back("Counts to " + QRVNShowStage::TimeText::clock(countTo->minuteOfDay).toStdString());
        } else {
            phrases.push_back("Counts up");
        }
        break;
    }
    case Case::graphic: {
        const auto& graphic = *kind.get<Case::graphic>();
        // Empty lines are left out so that no stray separator appears; with both empty the
        // description is "".
        if (!graphic.title.empty()) phrases.push_back(graphic.title);
        if (!graphic.subtitle.empty()) phrases.push_back(graphic.subtitle);
        break;
    }
    case Case::spotifyPlaylist: {
        const auto& playlist = *kind.get<Case::spotifyPlaylist>();
        return playlist.title + separator + (playlist.shuffle ? "shuffle" : "in order") + separator + "level " +
               std::to_string(playlist.level);
    }
    case Case::message: {
        const auto& message = *kind.get<Case::message>();
        return std::string(message.target == MessageTarget::stage ? "To the speaker" : "To the audience") + ": " +
               message.text;
    }
    case Case::clear: {
        const auto& clear = *kind.get<Case::clear>();
        // A cue to stop outranks the target, which isn't read then. Stopping "Intro" with a fade
        // of 1.5 gives "Stops Intro · fade 1.5 s"; a fade of 0 is left out.
        if (clear.cueID) {
            const auto* stopped = show.cue(*clear.cueID);
            auto text = "Stops " + (stopped ? stopped->name : std::string("a removed cue"));
            if (clear.fade > 0) text += separator + "fade " + number(clear.fade) + " s";
            return text;
        }
        return "Clears " + clearWord(clear.target);
    }
    }
    return joined(phrases);
}

} // namespace

std::string number(double value) {
    // NaN and the infinities end here, so the formatting below only gets finite values.
    if (!std::isfinite(value)) {
        return "0";
    }
    // Below 1e15 a whole double fits a `long long` exactly, so 2.0 gives "2". The test is on the
    // unrounded value: 1.96 isn't whole and goes on to the one-digit form.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    // One digit, rounded half away from zero, in the C locale's form whatever the process locale.
    return QRVNSupport::NumberText::fixed(value, 1);
}

std::string describe(const QRVNLiveModel::Cue& cue, const QRVNLiveModel::Show* show) {
    // An override of nothing but whitespace trims to "" and counts as none. One with text is used
    // even when no show is open.
    if (cue.descriptionOverride) {
        auto trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(*cue.descriptionOverride);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    return show ? built(cue, *show) : std::string();
}

std::string length(const QRVNLiveModel::Cue& cue, const QRVNLiveModel::Show* show) {
    if (!show) {
        return "";
    }
    const auto& kind = cue.kind;
    // One pass from in point to out point, the item's end standing in for a missing out point: 200
    // s long, in at 30 and no out gives 170 s; out at 90 gives 60 s. An item without a known
    // duration gives "", even if an out point is set.
    auto mediaLength = [&](const QRVNSupport::UUID& id, double inPoint, std::optional<double> outPoint) -> std::string {
        const auto* item = show->media(id);
        if (!item || !item->duration) {
            return "";
        }
        return duration(outPoint.value_or(*item->duration) - inPoint);
    };
    switch (kind.kind()) {
    case Case::video: {
        const auto& video = *kind.get<Case::video>();
        return mediaLength(video.mediaID, video.inPoint, video.outPoint);
    }
    case Case::audio: {
        const auto& audio = *kind.get<Case::audio>();
        return mediaLength(audio.mediaID, audio.inPoint, audio.outPoint);
    }
    case Case::spotifyTrack:
    case Case::musicTrack: {
        const auto& track = kind.kind() == Case::spotifyTrack ? *kind.get<Case::spotifyTrack>() : *kind.get<Case::musicTrack>();
        return track.playFor ? duration(*track.playFor) : "";
    }
    case Case::timer: {
        const auto& mode = kind.get<Case::timer>()->mode;
        // Only a countdown has a length of its own; the other modes give "".
        const auto* countdown = std::get_if<TimerMode::Countdown>(&mode.value);
        return countdown ? duration(countdown->seconds) : "";
    }
    case Case::graphic: {
        const auto& graphic = *kind.get<Case::graphic>();
        return graphic.duration ? duration(*graphic.duration) : "";
    }
    // Slides, images, playlists, messages and clears end here, as would a kind added later.
    default:
        return "";
    }
}

} // namespace QRVNLive::CueDescription
