/*
 * Builds the values the rail's tests start from, so that a test names only what matters to it.
 * Cues go through showOf into a blank show, setScreens adds its outputs, and runOf makes the runs
 * of a hand-filled state. Ids are random, so tests keep the returned values to refer to them
 * later.
 */
#pragma once

// Shows, runs and states for the rail's tests: a small show of named cues, screens and media.

#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <QString>

#include <ostream>
#include <string>
#include <vector>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace RailTesting {

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

inline Cue namedCue(std::string name, CueKind kind = CueKind::message(MessageCue("Hello", MessageTarget::stage, std::nullopt)),
                    bool enabled = true) {
    return Cue(UUID::random(), std::move(name), "", std::move(kind), Follow::manual, 0, enabled, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

inline CueKind soundKind(const UUID& mediaID) {
    return CueKind::audio(AudioCue(mediaID, 0, std::nullopt, 0, 0, 1, false, AudioBus::house, std::nullopt));
}

// The media id need not be in the show's library; a test that plays real files adds the item
// itself.
inline CueKind videoKind(const UUID& mediaID) {
    VideoCue video;
    video.mediaID = mediaID;
    return CueKind::video(video);
}

// A show of one section holding these cues, in order.
inline Show showOf(std::vector<Cue> cues) {
    // Assigning the sections drops whatever the template brought, leaving exactly one.
    auto show = ShowTemplates::makeShow(ShowTemplate::blank, "Rail");
    show.sections = QRVNSupport::SharedList<Section>(std::vector<Section>{Section(UUID::random(), "Main", std::nullopt, std::nullopt, std::move(cues))});
    return show;
}

inline LogicalScreen screenOf(std::string id, std::string name, ScreenDestination destination) {
    return LogicalScreen(std::move(id), std::move(name), ScreenRole::audience, std::move(destination), {}, std::nullopt,
                         std::nullopt);
}

inline void setScreens(Show& show, std::vector<LogicalScreen> screens) {
    show.outputs.screens = std::move(screens);
    // The flag is set along with the list so that the show uses these screens.
    show.outputs.usesLogicalScreens = true;
}

// The default cue id is drawn anew on each call, so such runs match no cue. Runs of other kinds
// overwrite the "Video" label.
inline RunningCue runOf(std::string name, const UUID& cueID = UUID::random(), bool canSeek = false) {
    RunningCue run;
    run.id = UUID::random();
    run.cueID = cueID;
    run.name = std::move(name);
    run.kindLabel = "Video";
    run.canSeek = canSeek;
    return run;
}

} // namespace RailTesting
