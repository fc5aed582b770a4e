#pragma once

// The engine's published state: one value saying what plays, what comes next and how the
// outputs are. The engine replaces it as a whole and only when it differs, so observers see a
// new value only when something changed. Plain values, compared field by field.

#include "QRVNLiveModel/Live/ConfidenceState.hpp"
#include "QRVNLiveModel/Editing/HistoryEntry.hpp"
#include "QRVNLiveModel/Outputs/OutputHealth.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNLiveModel/Live/TimerState.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveModel {

// One run as the operator sees it.
struct RunningCue {
    QRVNSupport::UUID id; // the run
    QRVNSupport::UUID cueID;
    std::string name;
    std::string kindLabel;
    double elapsed = 0;
    std::optional<double> duration;
    bool isPaused = false;
    bool isOnScreen = false;
    bool isOpening = false; // its file is still opening; it may yet fail to play
    std::string openingFile; // while it opens: the file it waits on, when it has one
    std::string detail;
    bool canSeek = false;

    // elapsed ÷ duration within 0...1; nothing without a duration above 0.
    std::optional<double> progress() const;

    friend bool operator==(const RunningCue&, const RunningCue&) = default;
};

// The music that plays.
struct NowPlayingMusic {
    enum class Source { file, spotify, music };

    Source source = Source::file;
    std::string title;
    std::string artist;
    double position = 0;
    double duration = 0;
    bool isPlaying = false;
    bool isPlaylist = false;
    bool isSimulated = false; // no music application is driven

    friend bool operator==(const NowPlayingMusic&, const NowPlayingMusic&) = default;
};

template <> struct RawEnum<NowPlayingMusic::Source> {
    static constexpr std::string_view typeName = "NowPlayingMusic.Source";
    static constexpr std::array<std::string_view, 3> rawValues{"file", "spotify", "music"};
};

// Whether a panic fade is under way; `until` ends the window in which a second panic stops at once.
struct PanicState {
    std::optional<QRVNSupport::WallTime> fadingUntil; // absent: idle

    static PanicState idle() { return {}; }
    static PanicState fading(QRVNSupport::WallTime until) { return {until}; }
    bool isIdle() const { return !fadingUntil; }

    friend bool operator==(const PanicState&, const PanicState&) = default;
};

// The layout of the speaker's view.
enum class SpeakerLayout { slides, timer, standby };

// The cue group in playback.
struct CueGroupPlaybackState {
    QRVNSupport::UUID groupID;
    std::string name;
    QRVNSupport::UUID cueID; // first cue of the current step
    int step = 1;            // from 1
    int stepCount = 0;
    bool repeats = false;
    bool waitingForGO = false;
    // The step's time runs: its driver was started and is not paused (also once it has ended, when
    // its group duration times the step), and no step waits for GO.
    bool stepClockRuns = false;

    friend bool operator==(const CueGroupPlaybackState&, const CueGroupPlaybackState&) = default;
};

struct EngineState {
    static constexpr std::string_view compositionPreviewName = "Composition preview — no output";

    std::optional<CueGroupPlaybackState> cueGroup;
    std::optional<QRVNSupport::UUID> nextCueID;
    std::optional<QRVNSupport::UUID> lastFiredCueID;
    std::set<QRVNSupport::UUID> firedCueIDs;
    std::vector<RunningCue> running; // in start order
    std::optional<TimerState> timer;
    std::optional<NowPlayingMusic> music;
    std::optional<std::string> stageMessage;
    std::optional<std::string> audienceMessage;
    bool isHeld = false;     // automatic follows wait for GO
    bool holdingOn = false;  // the safe slide is up
    PanicState panic;
    double masterLevel = 1.0;
    bool isMuted = false;
    bool isTalkingOver = false;
    std::optional<int> scheduleDelta; // minutes late (positive) or early
    std::vector<OutputHealth> outputs;
    std::vector<HistoryEntry> history; // the newest 200, oldest first
    ConfidenceState confidence;
    std::optional<QRVNSupport::UUID> activeDeckCueID;
    std::optional<int> activeSlide;
    bool isDeckBackgroundOnly = false;
    std::optional<QRVNSupport::UUID> programRunID;
    bool programCoveredByHolding = false;
    std::optional<std::string> programOutputID;
    std::string programOutputName{compositionPreviewName};
    std::optional<std::string> programOutputSelection;
    std::vector<QRVNSupport::UUID> heldCueIDs; // in the order they were held

    // Some output that is not a placeholder is not connected.
    bool hasDisconnectedOutput() const;
    // Slides win over a running timer.
    SpeakerLayout speakerLayout() const;

    friend bool operator==(const EngineState&, const EngineState&) = default;
};

} // namespace QRVNLiveModel
